/*
 * Defines command-line actions against the Norv TAMO target. "target test" checks the connection;
 * "collector list" and "collector set" show and change which collector this installation is
 * designated as; "last-run list" and "last-run set" show the facilities' last-run records and move
 * one facility's date. Each loads its data through a logic class and maps the result to an
 * AdminExit code. Table output goes through Cells, which passes every cell through LogSafe and
 * joins the cells with a tab in TSV mode or two spaces otherwise.
 */
#include "cli/AdminActions.h"

#include "adminlogic/CommonConfigCollectorLogic.h"
#include "adminlogic/CommonLastRunViewerLogic.h"
#include "adminlogic/CommonUILogic.h"
#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/KivDate.h"
#include "runtime/LogSafe.h"

#include <QRegularExpression>

namespace {

const QString kInterfaceIdKey = QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID");

QString Cells(const AdminContext &context, const QStringList &cells)
{
    QStringList safe;
    for (const QString &c : cells)
        safe << LogSafe(c);
    return safe.join(context.tsv() ? QStringLiteral("\t") : QStringLiteral("  "));
}

} // namespace

AdminAction TargetTestAction()
{
    AdminAction a;
    a.words = QStringList{QStringLiteral("target"), QStringLiteral("test")};
    a.summary = QStringLiteral("opens and closes a connection to the target's root schema");
    a.run = [](AdminContext &context) {
        // The data source is read only to name it in the messages; TestTargetConnection makes the
        // connection itself.
        const QString dataSource
            = AppConfiguration().item(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE"));
        if (!CommonUILogic::TestTargetConnection()) {
            context.error(QStringLiteral("cannot connect to the target at '") + LogSafe(dataSource)
                + QStringLiteral("' (NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE)"));
            return AdminExit::Failure;
        }
        context.print(QStringLiteral("Connected to Norv TAMO at ") + LogSafe(dataSource) + QLatin1Char('.'));
        return AdminExit::Success;
    };
    return a;
}

AdminAction CollectorListAction()
{
    AdminAction a;
    a.words = QStringList{QStringLiteral("collector"), QStringLiteral("list")};
    a.summary = QStringLiteral("this program's collectors in the target (id, name, version; * designated)");
    a.options = {TsvFormatOption()};
    a.run = [](AdminContext &context) {
        CommonConfigCollectorLogic collectors;
        collectors.Load();
        if (!collectors.listLoaded()) {
            context.error(QStringLiteral("the collectors could not be read from the target"));
            return AdminExit::Failure;
        }
        const QList<CommonConfigCollectorLogic::Entry> &entries = collectors.entries();
        // The loop starts at index 1, so entry 0 of the loaded list is never printed;
        // selectedIndex is compared against the same indices.
        for (int i = 1; i < entries.size(); ++i) {
            const bool designated = i == collectors.selectedIndex();
            context.printRaw(Cells(context,
                {designated ? QStringLiteral("*") : (context.tsv() ? QString() : QStringLiteral(" ")),
                    QString::number(entries[i].interfaceId), entries[i].name, entries[i].version}));
        }
        return AdminExit::Success;
    };
    return a;
}

AdminAction CollectorSetAction()
{
    AdminAction a;
    a.words = QStringList{QStringLiteral("collector"), QStringLiteral("set")};
    a.arguments = QStringList{QStringLiteral("ID")};
    a.summary = QStringLiteral("designates this installation as the collector ID (0: none) and saves");
    a.run = [](AdminContext &context) {
        // One to nine digits keeps toInt within qint32, since 999999999 is below 2147483647.
        // Leading zeros are accepted, so "007" selects collector 7, and "0" passes.
        static const QRegularExpression number(QStringLiteral("^[0-9]{1,9}$"));
        if (!number.match(context.argument(0)).hasMatch()) {
            context.error(
                QStringLiteral("ID '") + context.argument(0) + QStringLiteral("' is no collector id"));
            return AdminExit::Usage;
        }
        const qint32 id = context.argument(0).toInt();
        CommonConfigCollectorLogic collectors;
        collectors.Load();
        // A failed load stops before anything is saved, which is why the message can say the key
        // is unchanged.
        if (!collectors.listLoaded()) {
            context.error(QStringLiteral("the collectors could not be read from the target; ")
                + kInterfaceIdKey + QStringLiteral(" is unchanged"));
            return AdminExit::Failure;
        }
        // An id not in the loaded list fails here, before SaveCommand, so nothing is written;
        // success prints nothing.
        if (!collectors.selectInterfaceId(id)) {
            context.error(QStringLiteral("collector ") + context.argument(0)
                + QStringLiteral(" is not one of this program's collectors (\"collector list\" lists them)"));
            return AdminExit::Failure;
        }
        if (!collectors.SaveCommand()) {
            context.error(kInterfaceIdKey + QStringLiteral(" not saved"));
            return AdminExit::Failure;
        }
        return AdminExit::Success;
    };
    return a;
}

AdminAction LastRunListAction()
{
    AdminAction a;
    a.words = QStringList{QStringLiteral("last-run"), QStringLiteral("list")};
    a.summary = QStringLiteral("each facility of the collector with its last-run record in the target");
    a.options = {TsvFormatOption()};
    a.run = [](AdminContext &context) {
        CommonLastRunViewerLogic lastRun;
        lastRun.Load();
        // An empty row list is the only sign of failure here, and it covers both an unreachable
        // target and a collector without facilities, so the message names both.
        if (lastRun.rows.isEmpty()) {
            context.error(QStringLiteral("no facilities: the target cannot be reached, or the collector ")
                + AppConfiguration().item(kInterfaceIdKey) + QStringLiteral(" (") + kInterfaceIdKey
                + QStringLiteral(") has none"));
            return AdminExit::Failure;
        }
        // The header goes only to the aligned output; TSV output is data rows alone, in the fixed
        // column order below.
        if (!context.tsv())
            context.printRaw(CommonLastRunViewerLogic::ColumnNames().join(QStringLiteral("  ")));
        for (const CommonLastRunViewerLogic::Row &r : std::as_const(lastRun.rows))
            context.printRaw(Cells(context,
                {r.facility, r.facilityId, r.lastRunDate, r.auditUser, r.workstation, r.netUser, r.ip,
                    r.localPath}));
        return AdminExit::Success;
    };
    return a;
}

AdminAction LastRunSetAction()
{
    AdminAction a;
    a.words = QStringList{QStringLiteral("last-run"), QStringLiteral("set")};
    a.arguments = QStringList{QStringLiteral("FACILITY"), QStringLiteral("DATE")};
    a.summary = QStringLiteral("moves a facility's (name or id) last-run date to DATE (yyyy-mm-dd hh:nn)");
    a.run = [](AdminContext &context) {
        const QString facility = context.argument(0);
        // The date is parsed before the target is loaded, so a bad date fails without reading it.
        const std::optional<KivDate> date = KivDate::parse(context.argument(1));
        if (!date) {
            context.error(QStringLiteral("DATE '") + context.argument(1)
                + QStringLiteral("' is not a date (yyyy-mm-dd hh:nn)"));
            return AdminExit::Usage;
        }
        CommonLastRunViewerLogic lastRun;
        lastRun.Load();
        int found = -1;
        for (int i = 0; i < lastRun.rows.size(); ++i) {
            CommonLastRunViewerLogic::Row &row = lastRun.rows[i];
            // A facility matches by id ignoring case or by name exactly; when several rows match,
            // the last one wins, since found is overwritten.
            if (row.facilityId.compare(facility, Qt::CaseInsensitive) == 0 || row.facility == facility)
                found = i;
            // Only the named facility is written: the others keep their records.
            row.lastRunDate.clear();
        }
        if (found < 0) {
            context.error(QStringLiteral("facility '") + facility
                + QStringLiteral("' is not one of collector ") + AppConfiguration().item(kInterfaceIdKey)
                + QStringLiteral("'s facilities (\"last-run list\" lists them)"));
            return AdminExit::Failure;
        }
        // The stored text uses the longer format with seconds, and the success message echoes that
        // stored text.
        lastRun.rows[found].lastRunDate = date->format(QStringLiteral("yyyy-mm-dd hh:nn:ss"));
        if (!lastRun.SaveDates()) {
            context.error(
                QStringLiteral("the last-run date of ") + facility + QStringLiteral(" was not saved"));
            return AdminExit::Failure;
        }
        context.print(QStringLiteral("Last run of ") + LogSafe(lastRun.rows[found].facility)
            + QStringLiteral(" (") + lastRun.rows[found].facilityId + QStringLiteral(") set to ")
            + lastRun.rows[found].lastRunDate + QLatin1Char('.'));
        return AdminExit::Success;
    };
    return a;
}
