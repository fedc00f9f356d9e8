/*
 * Reads one row per facility of this collector, each with its last-run record, over a root-schema
 * connection, and writes edited dates back. Load and SaveDates each open and close their own
 * connection through OpenRoot; rows is their only shared state, so SaveDates writes what Load
 * produced and the caller then edited.
 */
#include "adminlogic/CommonLastRunViewerLogic.h"

#include "adminlogic/UiCoreSupport.h"

#include "catalogue/CommonLastRunReadWrite.h"
#include "catalogue/CommonVarGatherer.h"
#include "runtime/db/KivDb.h"
#include "runtime/KivError.h"
#include "runtime/KivMessage.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "target/ConnectionManager.h"

#include <memory>

namespace {

// A root-schema connection opened directly; nullptr when the connection
// manager cannot be initialised. Raises KivError when the open fails.
std::unique_ptr<KivConnection> OpenRoot()
{
    ConnectionManager manager;
    if (!InitConnectionManager(manager))
        return nullptr;
    auto connection = std::make_unique<KivConnection>();
    manager.ConfigCnn4KIVROOT(*connection);
    connection->Open();
    return connection;
}

} // namespace

QStringList CommonLastRunViewerLogic::ColumnNames()
{
    return {QStringLiteral("Facility"), QStringLiteral("Facility ID"), QStringLiteral("Last Run Date"),
        QStringLiteral("Audit User"), QStringLiteral("Workstation"), QStringLiteral("Netuser"),
        QStringLiteral("IP"), QStringLiteral("Local Path")};
}

void CommonLastRunViewerLogic::Load()
{
    // Cleared first so that every early return and every caught error leaves no rows rather than
    // stale ones.
    rows.clear();
    try {
        const auto connection = OpenRoot();
        if (!connection)
            return;
        CommonLastRunReadWrite record;
        record.InterfaceID(UiCore::CollectorId());
        CommonVarGatherer gatherer;
        // When the collector's facilities cannot be read, the connection is closed and the rows
        // stay empty.
        if (!gatherer.ReadNorvTAMO(record.InterfaceID(), *connection)) {
            connection->Close();
            return;
        }
        for (gatherer.MoveFirst(); !gatherer.EOF_Facility(); gatherer.MoveNext_Facility()) {
            const QString id = gatherer.Current_Facility();
            Row row;
            // The upper-cased id keys the facility-name table and fills the Facility ID column,
            // while ReadLastRunInfo gets the id as the gatherer returned it.
            row.facility = gatherer.FacilID2FacilNameHash->item(id.toUpper());
            row.facilityId = id.toUpper();
            KivDate lastRun;
            // Without a record the row keeps only its facility columns and an empty date, which
            // SaveDates later skips.
            if (record.ReadLastRunInfo(id, *connection, lastRun)) {
                row.lastRunDate = lastRun.format(DateFormat());
                row.auditUser = record.AuditUser();
                row.workstation = record.WorkStation();
                row.netUser = record.NetUser();
                row.ip = record.IP();
                row.localPath = record.LocalPath();
            }
            rows.append(row);
        }
        connection->Close();
    } catch (const KivError &e) {
        rows.clear();
        KivMsgBox(KivMessage(QStringLiteral("Unable to read last run dates from Norv TAMO\r\n")
                      + QString::number(e.number()) + QStringLiteral(" - "))
                      .outside(e.description()),
            UiCore::StyleExclamation);
    }
}

bool CommonLastRunViewerLogic::SaveDates()
{
    if (rows.isEmpty())
        return false;
    try {
        const auto connection = OpenRoot();
        if (!connection)
            return false;
        CommonLastRunReadWrite record;
        record.InterfaceID(UiCore::CollectorId());
        bool allSaved = true;
        for (const Row &row : std::as_const(rows)) {
            // An empty date is no failure; the row simply has nothing to write.
            if (row.lastRunDate.isEmpty())
                continue;
            const std::optional<KivDate> date = KivDate::parse(row.lastRunDate);
            // A date that does not parse makes the result false, but the remaining rows are still
            // written.
            if (!date) {
                allSaved = false;
                continue;
            }
            // The facility ID goes into the row filter escaped, the date as a bound value.
            if (!record.SetLastRunDate(row.facilityId, *date, *connection))
                allSaved = false;
        }
        connection->Close();
        return allSaved;
    } catch (const KivError &) {
        return false;
    }
}

void CommonLastRunViewerLogic::SaveCommand()
{
    if (SaveDates())
        KivMsgBox(QStringLiteral("Saved successfully"), UiCore::StyleInformation);
    else
        KivMsgBox(QStringLiteral("Unable to save last run dates"), UiCore::StyleExclamation);
}
