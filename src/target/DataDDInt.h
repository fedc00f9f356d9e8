#pragma once

#include "runtime/KivDate.h"
#include "runtime/KivVariant.h"

#include <QString>

#include <memory>

class KivCommand;
class KivConnection;

// Client of the target's stored procedures for sub-daily values: bound to an
// open facility connection and an interval (slots per day), it prepares one
// command per procedure and seeks, writes, deletes and flags single slots.
// Procedure names end in the interval code ("WRITEDD" + "H"). Database
// errors propagate to the caller (KivError), except inside SetStatus.
class DataDDInt final
{
public:
    DataDDInt();
    ~DataDDInt();
    DataDDInt(const DataDDInt &) = delete;
    DataDDInt &operator=(const DataDDInt &) = delete;

    // Keeps the connection (not owned) and prepares every command.
    void ConnectTo(KivConnection *aCnn, qint32 IntervalsInDay);

    // A seek that finds nothing sets NoMatch and leaves the outputs alone.
    // CurValue comes back as a number, or Null when the slot stores none.
    void SeekData(const KivDate &DateTimeStamp, qint32 VarId, KivDate &DateOut, KivVariant &CurValue,
        QString &TextValue, QString *AuditUser = nullptr, KivDate *AuditTimeStamp = nullptr,
        qint32 *Status = nullptr, qint32 *FORCED = nullptr);
    void SeekNext(const KivDate &SlotStartDatetime, const KivDate &SlotEndDatetime, qint32 VarId,
        KivDate &DateOut, KivVariant &CurValue, QString &TextValue, qint32 GetNthRecord,
        QString *AuditUser = nullptr, KivDate *AuditTimeStamp = nullptr, qint32 *Status = nullptr,
        qint32 *FORCED = nullptr);
    void WriteData(const KivDate &DateTimeStamp, const KivDate &NewDateTime, qint32 VarId,
        const KivVariant &CurValue, const QString &TextValue, qint32 Status);
    void DeleteData(const KivDate &DateTimeStamp, qint32 VarId);
    void SetStatus(const KivDate &DateTimeStamp, qint32 VarId, qint32 Status);
    void SetForced(const KivDate &DateTimeStamp, qint32 VarId, qint32 FORCED);
    void DeleteComment(const KivDate &DateTimeStamp, qint32 VarId);
    void WriteComment(
        const KivDate &DateTimeStamp, const KivDate &NewDateTime, qint32 VarId, const QString &Comment);
    void SeekComment(const KivDate &DateTimeStamp, qint32 VarId, QString &comment_out,
        QString *AuditUser = nullptr, KivDate *AuditTimeStamp = nullptr);

    bool NoMatch() const { return m_NoMatch; }
    qint32 GetCurrentIntervalsInDay() const { return m_IntervalsInDay; }
    qint32 GetMinutesPerInterval() const { return m_MinutesPerInterval; }
    // The start of the slot containing the date, for the connected interval.
    KivDate GetSlotStartDateTime(const KivDate &SlotStartDatetime) const;

    // The code that completes every procedure name ("4", "3", "F", "5", "1", "H").
    QString IntervalCode() const { return m_IntervalCode; }
    static QString IntervalCodeFor(qint32 IntervalsInDay);

private:
    KivConnection *m_cnn = nullptr;
    qint32 m_IntervalsInDay = -1;
    qint32 m_MinutesPerInterval = 0;
    QString m_IntervalCode;
    bool m_NoMatch = true;
    std::unique_ptr<KivCommand> m_cmdWrite;
    std::unique_ptr<KivCommand> m_cmdSeek;
    std::unique_ptr<KivCommand> m_cmdSeekNext;
    std::unique_ptr<KivCommand> m_cmdDelete;
    std::unique_ptr<KivCommand> m_cmdSetForced;
    std::unique_ptr<KivCommand> m_cmdSeekComment;
    std::unique_ptr<KivCommand> m_cmdWriteComment;
    std::unique_ptr<KivCommand> m_cmdDeleteComment;
};
