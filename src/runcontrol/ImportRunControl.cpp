/*
 * Takes an import from a command to the engine. RunExclusiveImport guards it with the in-process
 * flag and the folder's ImportLock. Guarded turns a KivError raised while preparing into an
 * "Import Error" activity line. The body then gathers the collector's variables over a root
 * connection, sets the range of the gatherer's LookupLastRun and runs either the engine or the
 * CSV-output run. The date selection must set DefaultStart and DefaultEnd before RunImport or
 * RunImportToCsv is called. The two file-scope variables g_importInProgress and g_lockRefusal
 * carry state between calls. Service mode replaces dialogs with activity lines and takes its
 * ranges from settings and the clock.
 */
#include "runcontrol/ImportRunControl.h"

#include "catalogue/CommonLastRun.h"
#include "catalogue/CommonVarGatherer.h"
#include "config/KIVConfiguration.h"
#include "csvcloud/CommonVarGathererCSV.h"
#include "csvcloud/CsvSettings.h"
#include "engine/CommonImport.h"
#include "runcontrol/ImportLock.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/KivVariant.h"
#include "runtime/LogSafe.h"
#include "runtime/ProgramIdentity.h"
#include "runtime/RunHealth.h"
#include "runtime/SharedHelpers.h"
#include "runtime/TimeUtils.h"
#include "runtime/UserInterface.h"
#include "target/ConnectionManager.h"

#include <cmath>
#include <optional>

namespace {

constexpr int kExclamation = 48;
// Used by both the picked-range report and the range refusal, so that both show dates the same
// way.
const QString kRangeFormat = QStringLiteral("mm/dd/yyyy HH:nn:ss");

QString Setting(const QString &key)
{
    return AppConfiguration().item(key);
}

// A configured date; an unreadable one raises 13 (Type mismatch), as the
// classic date conversion does.
KivDate SettingDate(const QString &key)
{
    const auto date = KivDate::parse(Setting(key));
    if (!date)
        throw KivError(13, QStringLiteral("Type mismatch"));
    return *date;
}

qint32 ConfiguredCollectorId()
{
    const KivVariant id(Setting(QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID")));
    if (!id.isNumeric())
        throw KivError(13, QStringLiteral("Type mismatch"));
    // The value is rounded to the nearest integer (halves to even under the default rounding mode)
    // and then checked against the 32-bit range: 2147483647.4 becomes 2147483647 and passes, while
    // 2147483648 raises 6 (Overflow).
    const double rounded = std::nearbyint(id.toDouble());
    if (rounded < -2147483648.0 || rounded > 2147483647.0)
        throw KivError(6, QStringLiteral("Overflow"));
    return static_cast<qint32>(rounded);
}

KivDate AddMinutes(const KivDate &date, double minutes)
{
    // Minutes become whole milliseconds, rounded: 90.5 minutes adds 5430000 ms, and a negative
    // count moves the date back.
    return date.addMSecs(qRound64(minutes * 60000.0));
}

bool HideDatePicker()
{
    // Only the exact, case-sensitive text TRUE hides the picker; "true" or "YES" leave it shown.
    return Setting(QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\HIDE_UI")) == QStringLiteral("TRUE");
}

// Works for both gatherer types, as long as each exposes LookupLastRun with DefaultStart and
// DefaultEnd.
template <typename Gatherer> void SetRange(Gatherer &gatherer, const KivDate &start, const KivDate &end)
{
    gatherer.LookupLastRun->DefaultStart(start);
    gatherer.LookupLastRun->DefaultEnd(end);
}

void ReportPickedRange(const KivDate &start, const KivDate &end)
{
    ShowActivity(QStringLiteral("Date Range selected : from ") + start.format(kRangeFormat)
            + QStringLiteral(" to ") + end.format(kRangeFormat),
        0);
}

// Opens a root-schema connection configured by an initialised manager; the
// failure message of the run control when it cannot.
bool OpenRootConnection(ConnectionManager &manager, KivConnection &connection)
{
    // The manager fills in the connection's settings before the open, which never uses the dialog.
    manager.ConfigCnn4KIVROOT(connection);
    QString errorText;
    if (OpenTargetConnection(connection, errorText, false, nullptr))
        return true;
    // The failure is recorded as a target failure before the error box is raised.
    ReportFailure(RunHealthSink::Failure::Target);
    KivMsgBox(QStringLiteral("Error :\n") + LogSafe(errorText), kExclamation,
        QStringLiteral("Failed to connect to Norv TAMO"));
    return false;
}

// Set and cleared only by the Hold guard in RunExclusiveImport; read through ImportInProgress.
bool g_importInProgress = false;
// The refusal text of the last command that another process's lock kept from running. It is reset
// when a command gets the lock, even a lock that holds nothing. It is left untouched when the
// command is skipped because this process is already importing.
std::optional<QString> g_lockRefusal;

// Declared ahead so that ImportAll and ImportSelectedVariables can wrap them before their
// definitions further down.
bool ImportAllBody(bool testMode);
bool ImportSelectedVariablesBody(bool testMode);

// An error that escapes a preparation step (a configuration value that is no
// number or date) ends the command with a line naming it.
template <typename Body> bool Guarded(Body body)
{
    try {
        // Only KivError is caught here; exceptions of other types pass to the caller.
        return body();
    } catch (const KivError &e) {
        ShowActivity(QStringLiteral("Import Error: ") + QString::number(e.number()) + QStringLiteral(" - ")
                + LogSafe(e.description()),
            0);
        return false;
    }
}

} // namespace

std::optional<QString> ImportRangeRefusal(const KivDate &start, const KivDate &end)
{
    // Equal dates are refused as well: a start and end both at 01/01/2024 00:00:00 select no time
    // and produce the message.
    if (start < end)
        return std::nullopt;
    return QStringLiteral("The date range imports nothing: its start ") + start.format(kRangeFormat)
        + QStringLiteral(" is not before its end ") + end.format(kRangeFormat) + QLatin1Char('.');
}

bool ImportInProgress()
{
    return g_importInProgress;
}

std::optional<QString> LastImportRefusal()
{
    return g_lockRefusal;
}

bool RunExclusiveImport(const std::function<bool()> &command)
{
    // A nested call made while this process imports returns false at once, with no message and no
    // change to g_lockRefusal.
    if (g_importInProgress)
        return false;
    // The folder's lock, across processes: a second import of the folder is
    // refused, naming what holds it.
    QString holder;
    QString error;
    // The lock is on the program folder, so imports of different program folders do not exclude
    // each other.
    const std::unique_ptr<ImportLock> lock = ImportLock::TryAcquire(App().ProgramDir, &holder, &error);
    if (!lock) {
        g_lockRefusal = ImportLock::RefusalText(App().ProgramDir, holder);
        // In service mode the refusal goes to the activity log instead of a message box.
        if (NTServiceMode())
            ShowActivity(*g_lockRefusal, 0);
        else
            KivMsgBox(*g_lockRefusal, kExclamation);
        return false;
    }
    // A lock that holds nothing still lets the command run: the earlier refusal is cleared, and
    // the only trace is the warning below when a logger exists.
    g_lockRefusal.reset();
    if (!lock->held() && App().logger)
        AppLogger().WriteLog(QStringLiteral("WARNING : The import lock could not be taken (") + LogSafe(error)
                + QStringLiteral("); the import runs without it."),
            0);
    // Hold is declared after lock, so it is destroyed first. The flag is cleared when command
    // returns or throws, and only then is the folder's lock released.
    struct Hold
    {
        Hold() { g_importInProgress = true; }
        ~Hold() { g_importInProgress = false; }
        Q_DISABLE_COPY_MOVE(Hold)
    } hold;
    return command();
}

bool OpenTargetConnection(KivConnection &connection, QString &errorText, bool useDialog, QObject *owner)
{
    Q_UNUSED(owner);
    // The connect dialog is used only interactively and only when asked for; in service mode
    // useDialog has no effect.
    if (!NTServiceMode() && useDialog) {
        try {
            return AppUi().connectDialog(connection, errorText);
        } catch (const KivError &e) {
            errorText = QString::number(e.number()) + QStringLiteral(" - ") + e.description();
            return false;
        }
    }
    if (NTServiceMode()) {
        try {
            // Service mode opens directly, with no progress window and no activity lines.
            connection.Open();
            return true;
        } catch (const KivError &e) {
            errorText = QString::number(e.number()) + QStringLiteral(" - ") + e.description();
            return false;
        }
    }
    // Read before the try so that both the activity line and the progress window can name the
    // server.
    const QString dataSource = connection.Property(QStringLiteral("Data Source"));
    try {
        ShowActivity(QStringLiteral("Connecting to Norv TAMO server '") + LogSafe(dataSource)
                + QStringLiteral("' ..."),
            0);
        AppUi().showConnectProgress(dataSource);
        AppUi().runResponsive([&connection] { connection.Open(); });
        AppUi().hideConnectProgress();
        ShowActivity(QStringLiteral("Connection to Norv TAMO was established."), 0);
        return true;
    } catch (const KivError &e) {
        errorText = QString::number(e.number()) + QStringLiteral(" - ") + e.description();
        // The throw skipped the hide call in the try block, so the progress window is hidden here.
        AppUi().hideConnectProgress();
        ShowActivity(QStringLiteral("Failed to Connect to Norv TAMO."), 0);
        return false;
    }
}

std::unique_ptr<CommonVarGatherer> GatherCollectorVariables()
{
    AppLogger().LSM_Run();

    ConnectionManager manager;
    if (!InitConnectionManager(manager)) {
        KivMsgBox(QStringLiteral("Unable to init Norv TAMO Connection Manager"), kExclamation);
        return nullptr;
    }
    // Default settings name no server of this site: the account's password
    // must not go there.
    const QString unconfigured = UnconfiguredTargetReason();
    if (!unconfigured.isEmpty()) {
        KivMsgBox(unconfigured, kExclamation);
        return nullptr;
    }
    // Once per run: every run gathers its variables once.
    if (manager.UsesBuiltInPassword()) {
        ShowActivity(
            QStringLiteral("WARNING : The Norv TAMO account KIVDBA logs in with the program's built-in "
                           "password. Set NORVTAMO_KIVDBA_PASSWORD in the service's environment file, "
                           "or deploy tzpo.pzt, and give the account that password."),
            0);
    }

    KivConnection connection;
    if (!OpenRootConnection(manager, connection))
        return nullptr;

    // Interactive imports may need a super-user's login; the collector's
    // version is checked but never stops the import.
    if (!NTServiceMode()) {
        // Only the exact text YES asks for the super-user login; a cancelled login ends the gather
        // with nothing.
        if (Setting(QStringLiteral("OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT"))
            == QStringLiteral("YES")) {
            ShowActivity(
                QStringLiteral("Waiting for user to provide Norv TAMO Super User credentials ..."), 0);
            QString userName;
            if (!AppUi().superUserLogin(connection, userName)) {
                ShowActivity(QStringLiteral("Import cancelled by user."), 0);
                return nullptr;
            }
            ShowActivity(QStringLiteral("Norv TAMO user '") + LogSafe(userName.toUpper())
                    + QStringLiteral("' credentials were provided."),
                0);
        }
        // Runs only interactively, over its own manager and second root connection, separate from
        // the one used here.
        ValidateCollectorVersion();
    }

    auto gatherer = std::make_unique<CommonVarGatherer>();
    // A configured id that is not numeric, or is out of range, throws KivError 13 or 6, which
    // Guarded reports as an Import Error line.
    const qint32 collectorId = ConfiguredCollectorId();
    if (!gatherer->ReadAboutCollector(collectorId, connection)) {
        // The message depends on what ReadAboutCollector left in CollectorID. A nonzero value gets
        // the invalid-information message; 0 gets the missing-collector message, which names the
        // configured id.
        if (gatherer->CollectorID() != 0) {
            const QString text = QStringLiteral("Cannot import without valid collector information.");
            ShowActivity(text, 0);
            KivMsgBox(text, kExclamation);
        } else {
            const QString text = QStringLiteral("Collector (id=") + QString::number(collectorId)
                + QStringLiteral(") does not exist or has been deleted. Use 'Configuration \\ "
                                 "Collector Configuration' to select a collector.");
            ShowActivity(text, 0);
            ShowActivity(QStringLiteral("Unable to import at this time"), 0);
            KivMsgBox(text, kExclamation);
        }
        return nullptr;
    }

    // A disabled collector stops the gather, and its name, the auditing user and the time of the
    // change are reported.
    if (!gatherer->CollectorEnabled()) {
        const QString text = QStringLiteral("Collector '") + LogSafe(gatherer->CollectorName())
            + QStringLiteral("' was marked as DISABLED by Norv TAMO user '")
            + LogSafe(gatherer->CollectorChangedAuditUSer()) + QStringLiteral("' on '")
            + gatherer->CollectorChangedTimeStamp().toDefaultString() + QStringLiteral("'");
        ShowActivity(text, 0);
        ShowActivity(QStringLiteral("Unable to import at this time"), 0);
        KivMsgBox(text, kExclamation);
        return nullptr;
    }

    ShowActivity(QStringLiteral("Scanning all facilities for variables that are linked to Collector '")
            + LogSafe(gatherer->CollectorName()) + QStringLiteral("' ..."),
        0);
    if (!gatherer->ReadNorvTAMO(collectorId, connection)) {
        KivMsgBox(
            QStringLiteral("Failed to read Norv TAMO for list of variables to import into."), kExclamation);
        return nullptr;
    }

    // Without its last-run dates the run starts every facility at the default.
    if (!gatherer->LookupLastRun->ReadNorvTAMO(gatherer->CollectorID(), connection))
        ShowActivity(QStringLiteral("WARNING : Unable to read Last Run Settings from Norv TAMO"), 0);

    // From here on the gatherer is the result, whatever follows.
    connection.Close();

    ShowActivity(QStringLiteral("Found ") + QString::number(gatherer->TotalVariable())
            + QStringLiteral(" variable(s) in ") + QString::number(gatherer->TotalFacility())
            + QStringLiteral(" facility(s) that are linked to Collector '")
            + LogSafe(gatherer->CollectorName()) + QStringLiteral("'"),
        0);

    QStringList facilities;
    // Walks every facility and its variables, logging each variable as facility~variable and
    // collecting the facility names in walk order for the lock-date read.
    gatherer->MoveFirst();
    while (!gatherer->EOF_Facility()) {
        const QString facility = gatherer->Current_Facility();
        facilities.append(facility);
        while (!gatherer->EOF_Variable()) {
            ShowActivity(QStringLiteral("Found Variable Detail : ") + LogSafe(facility) + QStringLiteral("~")
                    + QString::number(gatherer->Current_Variable()),
                1);
            gatherer->MoveNext_Variable();
        }
        gatherer->MoveNext_Facility();
    }

    // A failed lock-date read is reported, yet the import still runs: the
    // engine skips the facilities whose lock date it lacks.
    if (!gatherer->LookupLastRun->ReadNorvTAMOFacilLockDates(facilities.join(QLatin1Char('~'))))
        KivMsgBox(QStringLiteral("Failed to read Lock Dates for Norv TAMO facilites."), kExclamation);
    else
        AppUi().processEvents();

    return gatherer;
}

bool ImportAll(bool testMode)
{
    // Guarded sits inside RunExclusiveImport, so a preparation error is reported while the flag
    // and the folder lock are still held.
    return RunExclusiveImport([testMode] { return Guarded([testMode] { return ImportAllBody(testMode); }); });
}

bool ImportSelectedVariables(bool testMode)
{
    return RunExclusiveImport(
        [testMode] { return Guarded([testMode] { return ImportSelectedVariablesBody(testMode); }); });
}

namespace {

bool ImportAllBody(bool testMode)
{
    const std::unique_ptr<CommonVarGatherer> gatherer = GatherCollectorVariables();
    if (!gatherer)
        return false;
    // A collector with no linked variables counts as a successful import.
    if (gatherer->TotalVariable() <= 0) {
        ShowActivity(QStringLiteral("Nothing to import into at this time."), 0);
        return true;
    }
    if (!SelectImportDateRange(*gatherer))
        return false;
    // CsvSettings.OutputEnabled, read from CSV\CSV_OUTPUT at start-up, chooses between the
    // CSV-output run and the engine run.
    return AppCsv().CsvSettings.OutputEnabled ? RunImportToCsv(*gatherer, testMode)
                                              : RunImport(*gatherer, testMode);
}

bool ImportSelectedVariablesBody(bool testMode)
{
    // Refused before any connection is opened, since picking variables needs the window.
    if (NTServiceMode()) {
        ShowActivity(QStringLiteral("Operation is not supported in NTSERVICE mode."), 0);
        return false;
    }

    const std::unique_ptr<CommonVarGatherer> gatherer = GatherCollectorVariables();
    if (!gatherer)
        return false;
    if (gatherer->TotalVariable() <= 0) {
        ShowActivity(QStringLiteral("Nothing to import into at this time."), 0);
        return true;
    }

    std::unique_ptr<CommonVarGatherer> picked;
    // False means the user cancelled; on acceptance picked may still be empty, and that case is
    // refused separately below.
    if (!AppUi().pickVariables(*gatherer, picked)) {
        ShowActivity(QStringLiteral("Import cancelled by user."), 0);
        return false;
    }
    if (!picked) {
        ShowActivity(QStringLiteral("Nothing returned. Unable to import."), 0);
        return false;
    }
    // From here on only the picked gatherer is used; the full gatherer serves only as the source
    // for the picker.
    CommonVarGatherer &selected = *picked;
    if (selected.TotalVariable() <= 0) {
        ShowActivity(QStringLiteral("Nothing to import into at this time."), 0);
        return true;
    }

    ShowActivity(QStringLiteral("User selected ") + QString::number(selected.TotalVariable())
            + QStringLiteral(" variable(s) in ") + QString::number(selected.TotalFacility())
            + QStringLiteral(" facility(s) that are linked to Collector ")
            + Setting(QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID")),
        0);
    selected.MoveFirst();
    while (!selected.EOF_Facility()) {
        const QString facility = selected.Current_Facility();
        while (!selected.EOF_Variable()) {
            ShowActivity(QStringLiteral("User Selected Variable Detail : ") + LogSafe(facility)
                    + QStringLiteral("~") + QString::number(selected.Current_Variable()),
                1);
            selected.MoveNext_Variable();
        }
        selected.MoveNext_Facility();
    }

    // The range is set on the picked gatherer, because only that gatherer is imported.
    if (!SelectImportDateRange(selected))
        return false;
    return AppCsv().CsvSettings.OutputEnabled ? RunImportToCsv(selected, testMode)
                                              : RunImport(selected, testMode);
}

} // namespace

namespace {

// The fixed dates of the settings when the date picker is hidden (only then
// are they read: a bad fixed date must not stop the picker); otherwise the
// range the user picks (`pick` shows the picker and returns false when the
// user cancels).
template <typename Gatherer, typename Pick> bool FixedOrPickedRange(Gatherer &gatherer, Pick pick)
{
    if (HideDatePicker()) {
        // Both fixed dates are read before the range check, and an unreadable one throws KivError
        // 13 out to Guarded.
        const KivDate start = SettingDate(QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\FIX_STARTDATE"));
        const KivDate end = SettingDate(QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\FIX_ENDDATE"));
        // Fixed dates are checked like picked ones, but no "Date Range selected" line is written
        // for them.
        if (const std::optional<QString> refused = ImportRangeRefusal(start, end)) {
            ShowActivity(*refused, 0);
            KivMsgBox(*refused, kExclamation);
            return false;
        }
        SetRange(gatherer, start, end);
        return true;
    }
    ShowActivity(QStringLiteral("Waiting for user to select import date range ..."), 0);
    KivDate start;
    KivDate end;
    if (!pick(start, end)) {
        ShowActivity(QStringLiteral("Import cancelled by user."), 0);
        return false;
    }
    // A range that selects no time would import nothing and still report
    // success: it is refused instead.
    if (const std::optional<QString> refused = ImportRangeRefusal(start, end)) {
        ShowActivity(*refused, 0);
        KivMsgBox(*refused, kExclamation);
        return false;
    }
    SetRange(gatherer, start, end);
    ReportPickedRange(start, end);
    return true;
}

// The date selection over the target's gatherer and the CSV gatherer alike.
template <typename Gatherer> bool SelectRange(Gatherer &gatherer)
{
    // A true NORVTAMO\Z8_INDIRECT_TYPE sends both gatherer types to the UTC selection, through the
    // public overloads, which lead back to SelectRangeUTC.
    if (KivVariant(Setting(QStringLiteral("NORVTAMO\\Z8_INDIRECT_TYPE"))).toBool())
        return SelectImportDateRangeUTC(gatherer);
    if (NTServiceMode()) {
        // A service run starts at the configured default last run and ends at Now(); neither the
        // picker nor the fixed dates are used.
        SetRange(gatherer, SettingDate(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN")), Now());
        return true;
    }
    return FixedOrPickedRange(
        gatherer, [](KivDate &start, KivDate &end) { return AppUi().pickDateRange(start, end); });
}

template <typename Gatherer> bool SelectRangeUTC(Gatherer &gatherer)
{
    if (NTServiceMode()) {
        // The configured start is moved back by the collector's offset in minutes: with an offset
        // of 60, 10:00 becomes 09:00.
        const KivDate start
            = AddMinutes(SettingDate(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN")),
                -gatherer.CollectorTimeZoneOffset());
        const KivDate serverNow = ServerNow();
        // The end is the server's current time cut down to the whole hour, then moved by minus the
        // interface offset. For example, server time 14:37 with an interface offset of -300 gives
        // 14:00 plus 300 minutes, which is 19:00.
        const KivDate wholeHour = serverNow.dateOnly().addHours(serverNow.hour());
        const KivDate end = AddMinutes(wholeHour, -gatherer.InterfaceTimezoneOffset());
        AppLogger().WriteLog(QStringLiteral("NT Service UTC Dates from: ") + start.toDefaultString()
                + QStringLiteral(" to ") + end.toDefaultString(),
            5);
        SetRange(gatherer, start, end);
        return true;
    }
    return FixedOrPickedRange(gatherer, [&gatherer](KivDate &start, KivDate &end) {
        // The picker receives the collector's time zone id as text and both offsets, and fills
        // start and end in place.
        return AppUi().pickDateRangeUtc(QString::number(gatherer.CollectorTimeZoneID()),
            gatherer.CollectorTimeZoneOffset(), gatherer.InterfaceTimezoneOffset(), start, end);
    });
}

} // namespace

// Plain functions over the templates, one for each gatherer type and kind of range, so that other
// files can call them.
bool SelectImportDateRange(CommonVarGatherer &gatherer)
{
    return SelectRange(gatherer);
}

bool SelectImportDateRangeUTC(CommonVarGatherer &gatherer)
{
    return SelectRangeUTC(gatherer);
}

bool SelectImportDateRange(CommonVarGathererCSV &gatherer)
{
    return SelectRange(gatherer);
}

bool SelectImportDateRangeUTC(CommonVarGathererCSV &gatherer)
{
    return SelectRangeUTC(gatherer);
}

bool RunImport(CommonVarGatherer &gatherer, bool testMode)
{
    ShowActivity(QStringLiteral("Import started."), 0);
    CommonImport engine;
    // testMode is passed straight to the engine; its result decides both the final activity line
    // and the return value.
    const bool ok = engine.StartImport(gatherer, testMode);
    ShowActivity(
        ok ? QStringLiteral("Import was successful.") : QStringLiteral("Import terminated with error(s)."),
        0);
    return ok;
}

void ValidateCollectorVersion()
{
    try {
        // Uses its own manager and connection, separate from those of the gather, and closes the
        // connection itself.
        ConnectionManager manager;
        if (!InitConnectionManager(manager)) {
            KivMsgBox(QStringLiteral("Unable to init Norv TAMO Connection Manager"), kExclamation);
            return;
        }
        KivConnection connection;
        if (!OpenRootConnection(manager, connection))
            return;
        const qint32 collectorId = ConfiguredCollectorId();
        // An id of 0 skips the query, but the connection is still closed.
        if (collectorId != 0) {
            auto result
                = connection.Execute(QStringLiteral("select lu_version from z8_server where interface_id=")
                    + QString::number(collectorId));
            // Only the first field of the first row is compared; an empty result means no
            // comparison is made.
            if (result && result->isOpen() && !result->isEOF())
                CompareCollectorVersion(result->field(0).toString());
            if (result)
                result->Close();
        }
        connection.Close();
    } catch (const std::exception &) {
        // The version check never stops an import.
    }
}

void CompareCollectorVersion(const QString &version)
{
    try {
        const QString running = ProgramIdentity::VersionText();
        // No version on the collector row, or the same version as this program's, gives no
        // warning.
        if (version.isEmpty() || version == running)
            return;
        const QString warning
            = QStringLiteral("The collector that you selected links to a different version (")
            + LogSafe(version)
            + QStringLiteral(")  of the interface than the inteface that is current running (") + running
            + QStringLiteral(")");
        ShowActivity(QStringLiteral("Warning : ") + warning, 0);
        KivMsgBox(QStringLiteral("Warning :\n") + warning
                + QStringLiteral("\nYou need to update your z8_server_lu file or link the collector to the "
                                 "correct version in Norv TAMO client."),
            16432, QStringLiteral("Version Validation Failed"), App().HelpFile, 12230);
    } catch (const std::exception &) { }
}
