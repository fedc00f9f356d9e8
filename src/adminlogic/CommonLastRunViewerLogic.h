#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The last-run viewer without its grid: one row per facility of this
// collector with the last-run record the target keeps for it, and the save
// of edited last-run dates. A command-line action uses the same object:
//
//     CommonLastRunViewerLogic lastRun;
//     lastRun.Load();                       // rows
//     lastRun.rows[0].lastRunDate = "2024-05-01 06:00";
//     bool saved = lastRun.SaveDates();
class CommonLastRunViewerLogic final
{
public:
    struct Row
    {
        QString facility;
        QString facilityId;
        QString lastRunDate; // as shown and edited; empty when there is no record
        QString auditUser;
        QString workstation;
        QString netUser;
        QString ip;
        QString localPath;
    };

    // The grid's column captions, in order.
    static QStringList ColumnNames();
    // How a stored last-run date is shown (and how a typed one may be written).
    static QString DateFormat() { return QStringLiteral("yyyy-mm-dd hh:nn:ss"); }

    QList<Row> rows;

    // Reads the facilities and their records; no rows when the target cannot
    // be reached or the collector has none. Unexpected errors show "Unable to
    // read last run dates from Norv TAMO" and leave no rows.
    void Load();
    // Writes the last-run date of every row with a date; rows whose date is
    // no date are skipped and make the result false, as does any row the
    // target refuses. False without rows or without a connection manager.
    bool SaveDates();
    // "Save Changes": SaveDates with its message.
    void SaveCommand();
};
