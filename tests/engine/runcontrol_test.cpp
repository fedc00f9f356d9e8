/*
 * Tests the import run control against a shared test kit: collector version checks, picking
 * variables, choosing the date range, the per-folder import lock, gathering a collector's
 * variables, connection progress, session statistics and throttling. Each slot builds a fresh
 * TestApp, in interactive or service mode, and edits its configuration. Where a prompt would
 * appear it installs ScriptedUi to answer the pickers and record the progress window. It then
 * calls the engine's free functions and checks their results and log lines. initTestCase runs once
 * before every other slot and creates the rows they rely on: collectors 8 and 9, and variables 11
 * in FAC1 and 12 in FAC2 linked to collector 7.
 */
#include "EngineFixture.h"

#include "catalogue/CommonVarGatherer.h"
#include "config/CommonKeys.h"
#include "config/KIVConfiguration.h"
#include "engine/CommonImport.h"
#include "runcontrol/ImportLock.h"
#include "runcontrol/ImportRunControl.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/UserInterface.h"
#include "support/TestApp.h"
#include "support/TestServers.h"
#include "target/ConnectionManager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>

using namespace EngineFixture;

namespace {

// Collector id passed to CreateKit, the variables and ConfigureImport; the expected "Collector 7"
// log lines depend on this value.
const int kCollector = 7;
const QString kRangeFormat = QStringLiteral("mm/dd/yyyy HH:nn:ss");

// The widgets' side, scripted: answers the pickers and records the
// progress window.
class ScriptedUi final : public UserInterface
{
public:
    // Reports itself as interactive to whatever asks the UI.
    bool isInteractive() const override { return true; }
    bool pickDateRange(KivDate &start, KivDate &end) override
    {
        // Counted on every call, cancelled or not, so a test can tell whether the picker was
        // reached at all.
        ++pickerShown;
        // On cancel the out-parameters are left untouched and false is returned.
        if (cancel)
            return false;
        start = pickStart;
        end = pickEnd;
        return true;
    }
    // Picks like the variable picker: the chosen variables in a gatherer of
    // their own that shares the facility names and the last-run dates.
    bool pickVariables(CommonVarGatherer &all, std::unique_ptr<CommonVarGatherer> &picked) override
    {
        if (cancel)
            return false;
        // Answers success while leaving picked empty; importSelectedVariablesImportsThePick
        // expects "Nothing returned. Unable to import." for this case.
        if (nothingReturned)
            return true;
        picked = std::make_unique<CommonVarGatherer>();
        for (const auto &[facility, varid] : pick)
            picked->ADHOCAddVariable(facility, varid);
        // The facility names, last-run lookup and collector info come from the full gatherer, so
        // the picked gatherer reads the same dates and collector as the scan did.
        picked->FacilID2FacilNameHash = all.FacilID2FacilNameHash;
        picked->LookupLastRun = all.LookupLastRun;
        picked->CopyCollectorInfo(all);
        return true;
    }
    void showConnectProgress(const QString &dataSource) override
    {
        // Entries are appended in call order, so a test can check that one "show" is followed by
        // one "hide".
        progress << QStringLiteral("show ") + dataSource;
    }
    void hideConnectProgress() override { progress << QStringLiteral("hide"); }

    bool cancel = false;
    // The picker answers "not cancelled" without a gatherer.
    bool nothingReturned = false;
    int pickerShown = 0;
    // Facility name and varid pairs, added to the picked gatherer in this order.
    QList<std::pair<QString, int>> pick;
    // Returned by pickDateRange unless cancel is set.
    KivDate pickStart;
    KivDate pickEnd;
    QStringList progress;
};

} // namespace

// QTest runs these slots in declaration order, each *_data slot supplying the rows for the slot of
// the same name.
class RunControlTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void compareCollectorVersion_data();
    void compareCollectorVersion();
    void importSelectedVariablesIsRefusedInServiceMode();
    void importSelectedVariablesImportsThePick();
    void selectImportDateRange_data();
    void selectImportDateRange();
    void rangeThatImportsNothingIsRefused_data();
    void rangeThatImportsNothingIsRefused();
    void secondImportOfTheFolderIsRefused_data();
    void secondImportOfTheFolderIsRefused();
    void indirectCollectorRangeIsShiftedByTheOffsets();
    void gatherReportsWhatItFound();
    void gatherStopsForMissingOrDisabledCollector_data();
    void gatherStopsForMissingOrDisabledCollector();
    void interactiveConnectShowsProgress_data();
    void interactiveConnectShowsProgress();
    void importWithoutVariablesReportsZeroStatistics();
    void collectorWithoutVariablesHasNoLockDatesToRead();
    void interactiveImportMovesNoLastRun();
    void throttleChecksTheWait_data();
    void throttleChecksTheWait();

private:
    void configureTarget();
};

void RunControlTest::initTestCase()
{
    // CreateKit returns an error text, which is empty on success; the same convention holds for
    // AddVariables, Psql's error argument and LoadReadings.
    QString error = CreateKit(2, kCollector);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // A disabled collector, and collector 7 in US Eastern time (bias 300,
    // daylight 240) for the indirect-type range.
    Psql(QStringLiteral("KIVROOT"),
        QStringLiteral("INSERT INTO z8_server (interface_id, name, enabled, audituser, audittimestamp, "
                       "collector_kivtimezoneid, lu_version) VALUES (8, 'Switched off', 0, 'OPERATOR2', "
                       "timestamp '2025-03-04 05:06:07', 99, '8.0.0');"
                       "INSERT INTO z8_server (interface_id, name, enabled, collector_kivtimezoneid, "
                       "lu_version) VALUES (9, 'Nothing linked', -1, 99, '8.0.0');"
                       "INSERT INTO kivtimezone_bias (kivtimezoneid, yearid, bias_standard, bias_daylight, "
                       "start_standard, start_daylight) SELECT 99, y, 300, NULL, NULL, NULL "
                       "FROM generate_series(2000, 2060) AS y;"),
        &error);
    // Psql reports a failed statement through the error argument rather than by its return value.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // One Variable is reused for both facilities with only varid changed, so FAC1 holds 11 and
    // FAC2 holds 12, both tagged FLOW on collector 7.
    Variable v;
    v.varid = 11;
    v.varnum = 1011;
    v.name = QStringLiteral("Flow");
    v.vartype = QStringLiteral("H");
    v.scadatag = QStringLiteral("FLOW");
    v.statistic = QStringLiteral("AVERAGE");
    v.collector = kCollector;
    error = AddVariables(QStringLiteral("FAC1"), {v});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    v.varid = 12;
    error = AddVariables(QStringLiteral("FAC2"), {v});
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void RunControlTest::configureTarget()
{
    // Points the import at collector 7 with the source "UNUSED"; the slots that use it either stop
    // before any source query or only need the target side.
    ConfigureImport(AppConfiguration(), kCollector, QStringLiteral("UNUSED"));
}

void RunControlTest::compareCollectorVersion_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("warns");
    // No stored version and the running 8.0.0 both stay silent; only a different version such as
    // 7.5.0 warns.
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("the running version") << QStringLiteral("8.0.0") << false;
    QTest::newRow("an older version") << QStringLiteral("7.5.0") << true;
}

void RunControlTest::compareCollectorVersion()
{
    QFETCH(QString, version);
    QFETCH(bool, warns);
    // A fresh TestApp per row, so the log holds only this row's lines.
    TestApp app;
    CompareCollectorVersion(version);
    const QString warning
        = QStringLiteral("The collector that you selected links to a different version (7.5.0)  of "
                         "the interface than the inteface that is current running (8.0.0)");
    // The warning text and the message box's buttons, title and context lines are all expected
    // together, or all absent.
    QCOMPARE(app.logContains(QStringLiteral("Warning : ") + warning), warns);
    QCOMPARE(app.logContains(QStringLiteral("BUTTONS= 16432")), warns);
    QCOMPARE(app.logContains(QStringLiteral("TITLE= Version Validation Failed")), warns);
    QCOMPARE(app.logContains(QStringLiteral("CONTEXT= 12230")), warns);
}

void RunControlTest::importSelectedVariablesIsRefusedInServiceMode()
{
    TestApp::Options options;
    options.serviceMode = true;
    TestApp app(options);
    configureTarget();
    // Refused in service mode, and the refusal is the only line logged.
    QVERIFY(!ImportSelectedVariables(false));
    QCOMPARE(app.logLines(), QStringList{QStringLiteral("Operation is not supported in NTSERVICE mode.")});
}

// The interactive import of picked variables: only the picked facility is
// processed. With "SOURCE\RECOVERY\ATTEMPTS" 0 the first slot ends the run
// with "Unable to connect to source." before any query.
void RunControlTest::importSelectedVariablesImportsThePick()
{
    TestApp app;
    configureTarget();
    KIVConfiguration &config = AppConfiguration();
    // HIDE_UI TRUE skips the date picker and uses the fixed dates, read month first: "01-10-2026
    // 07:00:00" is January 10, logged below as "01/10/2026 07:00:00".
    config.setItem(QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\HIDE_UI"), QStringLiteral("TRUE"));
    config.setItem(
        QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\FIX_STARTDATE"), QStringLiteral("01-10-2026 07:00:00"));
    config.setItem(
        QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\FIX_ENDDATE"), QStringLiteral("01-11-2026 07:00:00"));
    // No recovery attempts, so the first failed source connection ends the run.
    config.setItem(QStringLiteral("SOURCE\\RECOVERY\\ATTEMPTS"), QStringLiteral("0"));
    ScriptedUi ui;
    // Only FAC2~12 is picked, which is why no FAC1 date range may appear in the log.
    ui.pick = {{QStringLiteral("FAC2"), 12}};
    app.setUi(&ui);

    // The run fails because the source cannot be reached, after the pick and the date range are
    // already logged.
    QVERIFY(!ImportSelectedVariables(false));
    const QStringList lines = app.logLines();
    const auto has = [&lines](const QString &line) { return lines.contains(line); };
    QVERIFY(
        has(QStringLiteral("User selected 1 variable(s) in 1 facility(s) that are linked to Collector 7")));
    QVERIFY(has(QStringLiteral("User Selected Variable Detail : FAC2~12")));
    QVERIFY(has(QStringLiteral("Import started.")));
    QVERIFY(has(QStringLiteral(
        "Date Range for import into FAC2 is set to 01/10/2026 07:00:00 to 01/11/2026 07:00:00")));
    QVERIFY(!app.logContains(QStringLiteral("Date Range for import into FAC1")));
    QVERIFY(has(QStringLiteral("Unable to connect to source.")));
    QVERIFY(!app.logContains(QStringLiteral("DBL_Query(): ")));
    QVERIFY(!app.logContains(QStringLiteral("Connection to source: ")));
    QVERIFY(has(QStringLiteral("Import terminated with error(s).")));

    // Second run on the same app: a cancelled picker ends the run and its last log line says so.
    app.clearLog();
    ui.cancel = true;
    QVERIFY(!ImportSelectedVariables(false));
    QCOMPARE(app.logLines().last(), QStringLiteral("Import cancelled by user."));

    app.clearLog();
    ui.cancel = false;
    // Third run: the picker succeeds but returns no gatherer.
    ui.nothingReturned = true;
    QVERIFY(!ImportSelectedVariables(false));
    QCOMPARE(app.logLines().last(), QStringLiteral("Nothing returned. Unable to import."));
}

void RunControlTest::selectImportDateRange_data()
{
    QTest::addColumn<bool>("serviceMode");
    QTest::addColumn<QString>("hideUi");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("pickerShown");
    QTest::addColumn<QString>("range"); // "default", "fixed", "picked" or "none"
    QTest::addColumn<QString>("report");

    // In service mode the picker is never shown: the range runs from DEFAULT_LAST_RUN to now, and
    // no "Date Range selected" line is written.
    QTest::newRow("service: default last run to now")
        << true << QStringLiteral("FALSE") << false << true << 0 << QStringLiteral("default") << QString();
    QTest::newRow("interactive, picker")
        << false << QStringLiteral("FALSE") << false << true << 1 << QStringLiteral("picked")
        << QStringLiteral("Date Range selected : from ");
    QTest::newRow("interactive, picker cancelled")
        << false << QStringLiteral("FALSE") << true << false << 1 << QStringLiteral("none")
        << QStringLiteral("Import cancelled by user.");
    QTest::newRow("interactive, HIDE_UI TRUE: the fixed dates")
        << false << QStringLiteral("TRUE") << false << true << 0 << QStringLiteral("fixed") << QString();
    // HIDE_UI is matched case-sensitively: only "TRUE" hides the picker, so "true" still shows it.
    QTest::newRow("interactive, HIDE_UI true in lower case: the picker")
        << false << QStringLiteral("true") << false << true << 1 << QStringLiteral("picked")
        << QStringLiteral("Date Range selected : from ");
}

void RunControlTest::selectImportDateRange()
{
    QFETCH(bool, serviceMode);
    QFETCH(QString, hideUi);
    QFETCH(bool, cancel);
    QFETCH(bool, result);
    QFETCH(int, pickerShown);
    QFETCH(QString, range);
    QFETCH(QString, report);

    TestApp::Options options;
    options.serviceMode = serviceMode;
    TestApp app(options);
    // The clock is pinned to 2026-03-05 14:20:30 so the "default" row can compare its end date
    // with Now().
    ManualClock clock(KivDate::fromParts(2026, 3, 5, 14, 20, 30));
    SetClock(&clock);
    ScriptedUi ui;
    ui.cancel = cancel;
    ui.pickStart = KivDate::fromParts(2026, 2, 1, 6);
    ui.pickEnd = KivDate::fromParts(2026, 2, 3, 18, 30);
    app.setUi(&ui);
    KIVConfiguration &config = AppConfiguration();
    config.setItem(QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\HIDE_UI"), hideUi);
    // Read month first, so the default start is March 1 2026 at midnight, the value checked for
    // the "default" row.
    config.setItem(
        QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"), QStringLiteral("03-01-2026 00:00:00"));
    config.setItem(
        QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\FIX_STARTDATE"), QStringLiteral("01-10-2026 07:00:00"));
    config.setItem(
        QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\FIX_ENDDATE"), QStringLiteral("01-11-2026 07:00:00"));
    // Drops the setup lines so the "Date Range selected" and waiting checks see only
    // SelectImportDateRange's output.
    app.clearLog();

    CommonVarGatherer gatherer;
    QCOMPARE(SelectImportDateRange(gatherer), result);
    QCOMPARE(ui.pickerShown, pickerShown);
    // The gatherer holds no variables, yet the range can be read for FAC1: the range is looked up
    // per facility name.
    CommonLastRun &L = *gatherer.LookupLastRun;
    if (range == QLatin1String("default")) {
        QCOMPARE(L.StartDate(QStringLiteral("FAC1")), KivDate::fromParts(2026, 3, 1));
        QCOMPARE(L.enddate(QStringLiteral("FAC1")), Now());
    } else if (range == QLatin1String("fixed")) {
        QCOMPARE(L.StartDate(QStringLiteral("FAC1")), KivDate::fromParts(2026, 1, 10, 7));
        QCOMPARE(L.enddate(QStringLiteral("FAC1")), KivDate::fromParts(2026, 1, 11, 7));
    } else if (range == QLatin1String("picked")) {
        QCOMPARE(L.StartDate(QStringLiteral("FAC1")), ui.pickStart);
        QCOMPARE(L.enddate(QStringLiteral("FAC1")), ui.pickEnd);
        // Picked dates are logged as MM/dd/yyyy HH:mm:ss, so February 1 06:00 becomes "02/01/2026
        // 06:00:00".
        QVERIFY(app.logContains(QStringLiteral("Date Range selected : from 02/01/2026 06:00:00 to 02/03/2026 "
                                               "18:30:00")));
    }
    if (report.isEmpty())
        QVERIFY(!app.logContains(QStringLiteral("Date Range selected")));
    else
        QVERIFY(app.logContains(report));
    // The waiting line appears exactly when the picker was shown once.
    QCOMPARE(app.logContains(QStringLiteral("Waiting for user to select import date range ...")),
        pickerShown == 1);
}

// A picked (or fixed) range whose start is not before its end would import
// nothing and report success: it is refused with a message instead.
void RunControlTest::rangeThatImportsNothingIsRefused_data()
{
    QTest::addColumn<QString>("hideUi");
    QTest::addColumn<KivDate>("start");
    QTest::addColumn<KivDate>("end");
    QTest::addColumn<QString>("message");
    QTest::newRow("picked start after end")
        << QStringLiteral("FALSE") << KivDate::fromParts(2026, 2, 3, 6) << KivDate::fromParts(2026, 2, 1)
        << QStringLiteral(
               "The date range imports nothing: its start 02/03/2026 06:00:00 is not before its end "
               "02/01/2026 00:00:00.");
    // Equal start and end are refused too: the start must be strictly before the end.
    QTest::newRow("picked start equal to end")
        << QStringLiteral("FALSE") << KivDate::fromParts(2026, 2, 3) << KivDate::fromParts(2026, 2, 3)
        << QStringLiteral(
               "The date range imports nothing: its start 02/03/2026 00:00:00 is not before its end "
               "02/03/2026 00:00:00.");
    // With HIDE_UI TRUE the same check applies to the fixed configured dates.
    QTest::newRow("fixed start after end")
        << QStringLiteral("TRUE") << KivDate::fromParts(2026, 1, 11, 7) << KivDate::fromParts(2026, 1, 10, 7)
        << QStringLiteral(
               "The date range imports nothing: its start 01/11/2026 07:00:00 is not before its end "
               "01/10/2026 07:00:00.");
}

void RunControlTest::rangeThatImportsNothingIsRefused()
{
    QFETCH(QString, hideUi);
    QFETCH(KivDate, start);
    QFETCH(KivDate, end);
    QFETCH(QString, message);
    TestApp app;
    ScriptedUi ui;
    ui.pickStart = start;
    ui.pickEnd = end;
    app.setUi(&ui);
    KIVConfiguration &config = AppConfiguration();
    config.setItem(QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\HIDE_UI"), hideUi);
    // ConfigDateText writes the row's dates in the configuration's format, so the fixed path sees
    // the same range the picker would return.
    config.setItem(QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\FIX_STARTDATE"), ConfigDateText(start));
    config.setItem(QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\FIX_ENDDATE"), ConfigDateText(end));
    app.clearLog();

    CommonVarGatherer gatherer;
    QVERIFY(!SelectImportDateRange(gatherer));
    // The refusal reaches the user as a prompt; on failure the whole log is printed.
    QVERIFY2(app.logContains(QStringLiteral("PROMPT= ") + message), qPrintable(app.logText()));
    QVERIFY(!app.logContains(QStringLiteral("Date Range selected")));
}

// One import per program folder across processes: while another handle
// holds the folder's lock (as another process's would), an import command
// does not run and says what holds the lock; once it is free, imports run.
void RunControlTest::secondImportOfTheFolderIsRefused_data()
{
    QTest::addColumn<bool>("serviceMode");
    QTest::addColumn<QString>("shown"); // how the refusal reaches the user
    QTest::newRow("the window") << false << QStringLiteral("PROMPT= ");
    // In service mode the refusal is only logged, so an empty prefix matches the bare line.
    QTest::newRow("the service") << true << QString();
}

void RunControlTest::secondImportOfTheFolderIsRefused()
{
    QFETCH(bool, serviceMode);
    QFETCH(QString, shown);
    TestApp::Options options;
    options.serviceMode = serviceMode;
    TestApp app(options);
    ScriptedUi ui;
    app.setUi(&ui);
    configureTarget();

    // This handle keeps the folder's lock for the slot until other.reset().
    std::unique_ptr<ImportLock> other = ImportLock::TryAcquire(app.programDir());
    QVERIFY(other && other->held());
    // A second acquire returns null while the lock is held, even inside the same process.
    QVERIFY(!ImportLock::TryAcquire(app.programDir()));
    bool ran = false;
    // When refused, RunExclusiveImport returns false and never calls the callback, so ran stays
    // false.
    QVERIFY(!RunExclusiveImport([&ran] { return ran = true; }));
    QVERIFY(!ran);
    // The message names the holder's pid and executable file name, here this test process. Only
    // the prefix up to the open parenthesis is fixed, hence startsWith.
    const QString refusal = QStringLiteral("Import refused: another import of the program folder ")
        + app.programDir()
        + QStringLiteral(" is running (pid %1: %2")
              .arg(QCoreApplication::applicationPid())
              .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QVERIFY2(LastImportRefusal().value_or(QString()).startsWith(refusal),
        qPrintable(LastImportRefusal().value_or(QString())));
    QVERIFY2(app.logContains(shown + refusal), qPrintable(app.logText()));
    // The service's run reports the refusal as such, not as a failed import.
    QVERIFY(!ImportAll(false));
    QVERIFY(LastImportRefusal());
    QVERIFY(!app.logContains(QStringLiteral("Import started.")));

    other.reset();
    // With the lock released the callback runs, its true becomes the result, and the recorded
    // refusal is cleared.
    QVERIFY(RunExclusiveImport([&ran] { return ran = true; }));
    QVERIFY(ran);
    QVERIFY(!LastImportRefusal());
}

// An indirect-type collector reads the source in UTC: the service range
// starts at DEFAULT_LAST_RUN minus the collector's offset and ends at the
// server's present whole hour minus this computer's offset.
void RunControlTest::indirectCollectorRangeIsShiftedByTheOffsets()
{
    TestApp::Options options;
    options.serviceMode = true;
    TestApp app(options);
    configureTarget();
    ManualClock clock(KivDate::fromParts(2026, 3, 5, 14, 20, 30));
    SetClock(&clock);
    // TRUE selects the indirect-type range, read in UTC.
    AppConfiguration().setItem(QStringLiteral("NORVTAMO\\Z8_INDIRECT_TYPE"), QStringLiteral("TRUE"));
    AppConfiguration().setItem(
        QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"), QStringLiteral("03-01-2026 00:00:00"));
    // A zero server clock offset makes the server's present equal the manual clock, 14:20:30.
    App().ServerClockOffset = 0;

    std::unique_ptr<CommonVarGatherer> gatherer = GatherCollectorVariables();
    QVERIFY(gatherer);
    // Comes from the bias of 300 stored for time zone 99 in initTestCase, as minus 300 minutes.
    QCOMPARE(gatherer->CollectorTimeZoneOffset(), -300.0);
    QVERIFY(SelectImportDateRange(*gatherer));
    const CommonLastRun &L = *gatherer->LookupLastRun;
    // DEFAULT_LAST_RUN March 1 00:00 minus minus 300 minutes gives 05:00. The facility name does
    // not matter: even "NOSUCH" gets this start.
    QCOMPARE(gatherer->LookupLastRun->StartDate(QStringLiteral("NOSUCH")), KivDate::fromParts(2026, 3, 1, 5));
    const double interfaceOffset = gatherer->InterfaceTimezoneOffset();
    QCOMPARE(L.enddate(QStringLiteral("FAC1")),
        KivDate::fromParts(2026, 3, 5, 14).addMSecs(qRound64(-interfaceOffset * 60000.0)));
    // This line uses the M/d/yyyy h:mm:ss AM/PM form, unlike the zero-padded range lines.
    QVERIFY(app.logContains(QStringLiteral("NT Service UTC Dates from: 3/1/2026 5:00:00 AM to ")));
}

void RunControlTest::gatherReportsWhatItFound()
{
    TestApp::Options options;
    options.serviceMode = true;
    TestApp app(options);
    configureTarget();
    std::unique_ptr<CommonVarGatherer> gatherer = GatherCollectorVariables();
    QVERIFY(gatherer);
    // The two variables added by initTestCase, one in each facility.
    QCOMPARE(gatherer->TotalVariable(), 2);
    const QStringList lines = app.logLines();
    QVERIFY(
        lines.contains(QStringLiteral("Scanning all facilities for variables that are linked to Collector "
                                      "'Engine test collector' ...")));
    QVERIFY(lines.contains(QStringLiteral("Found 2 variable(s) in 2 facility(s) that are linked to Collector "
                                          "'Engine test collector'")));
    QVERIFY(lines.contains(QStringLiteral("Found Variable Detail : FAC1~11")));
    QVERIFY(lines.contains(QStringLiteral("Found Variable Detail : FAC2~12")));
    // A lock date is read for every facility found, so neither is the default KivDate.
    QVERIFY(gatherer->LookupLastRun->LockDate(QStringLiteral("FAC1")) != KivDate());
    QVERIFY(gatherer->LookupLastRun->LockDate(QStringLiteral("FAC2")) != KivDate());
}

void RunControlTest::gatherStopsForMissingOrDisabledCollector_data()
{
    QTest::addColumn<QString>("collector");
    QTest::addColumn<QStringList>("lines");

    const QString missing
        = QStringLiteral("Collector (id=0) does not exist or has been deleted. Use 'Configuration "
                         "\\ Collector Configuration' to select a collector.");
    // Collector id 0 is missing: the message is logged, then shown as a prompt with its buttons
    // line.
    QTest::newRow("collector id 0") << QStringLiteral("0")
                                    << QStringList{missing, QStringLiteral("Unable to import at this time"),
                                           QStringLiteral("PROMPT= ") + missing,
                                           QStringLiteral("BUTTONS= 48")};
    // The disabled row's audit user and timestamp are those inserted for collector 8 in
    // initTestCase, here formatted "3/4/2025 5:06:07 AM".
    const QString disabled
        = QStringLiteral("Collector 'Switched off' was marked as DISABLED by Norv TAMO user "
                         "'OPERATOR2' on '3/4/2025 5:06:07 AM'");
    QTest::newRow("disabled collector")
        << QStringLiteral("8")
        << QStringList{disabled, QStringLiteral("Unable to import at this time"),
               QStringLiteral("PROMPT= ") + disabled};
}

void RunControlTest::gatherStopsForMissingOrDisabledCollector()
{
    QFETCH(QString, collector);
    QFETCH(QStringList, lines);
    TestApp::Options options;
    options.serviceMode = true;
    TestApp app(options);
    configureTarget();
    // Replaces collector 7, set by configureTarget, with the row's collector id.
    AppConfiguration().setItem(QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID"), collector);
    QVERIFY(!ImportAll(false));
    const QStringList log = app.logLines();
    for (const QString &line : lines)
        QVERIFY2(
            log.contains(line), qPrintable(line + QStringLiteral("\n---\n") + log.join(QLatin1Char('\n'))));
    // The gather stops the run before any import begins.
    QVERIFY(!app.logContains(QStringLiteral("Import started.")));
}

void RunControlTest::interactiveConnectShowsProgress_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("opens");
    // The kit's database port opens; port 1 is expected to refuse the connection.
    QTest::newRow("the kit") << testservers::pgPort() << true;
    QTest::newRow("a closed port") << QStringLiteral("1") << false;
}

void RunControlTest::interactiveConnectShowsProgress()
{
    QFETCH(QString, port);
    QFETCH(bool, opens);
    TestApp app;
    configureTarget();
    // The port is given through the connection customizations as "Port=<port>;".
    AppConfiguration().setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS"),
        QStringLiteral("Port=") + port + QStringLiteral(";"));
    ScriptedUi ui;
    app.setUi(&ui);
    ConnectionManager manager;
    // The manager must be initialised before ConfigCnn4KIVROOT fills the target connection.
    QVERIFY(InitConnectionManager(manager));
    KivConnection connection;
    manager.ConfigCnn4KIVROOT(connection);
    QString error;
    QCOMPARE(OpenTargetConnection(connection, error, false, nullptr), opens);
    // The progress window is shown for the server and hidden once, whether or not the connection
    // opens.
    QCOMPARE(ui.progress, Strings({"show 127.0.0.1", "hide"}));
    const QStringList lines = app.logLines();
    QCOMPARE(lines.first(), QStringLiteral("Connecting to Norv TAMO server '127.0.0.1' ..."));
    QCOMPARE(lines.last(),
        opens ? QStringLiteral("Connection to Norv TAMO was established.")
              : QStringLiteral("Failed to Connect to Norv TAMO."));
    // The error text is set exactly when opening fails, and then contains " - ".
    QCOMPARE(error.isEmpty(), opens);
    if (!opens)
        QVERIFY2(error.contains(QStringLiteral(" - ")), qPrintable(error));
}

// A gatherer without variables: the EOF line says so, and the statistics
// block comes with zeros.
void RunControlTest::importWithoutVariablesReportsZeroStatistics()
{
    TestApp app;
    CommonVarGatherer empty;
    CommonImport engine;
    // StartImport succeeds on a gatherer with no variables.
    QVERIFY(engine.StartImport(empty, false));
    const QStringList lines = app.logLines();
    QVERIFY(lines.contains(QStringLiteral("myVarGatgerer EOF =True     varcount=0")));
    const qsizetype at = lines.indexOf(QStringLiteral("Session Statistics :"));
    QVERIFY(at >= 0);
    const QStringList expected{
        QStringLiteral(" # of Physical Read Transactions   : \t0"),
        QStringLiteral(" # of Logical Write Transactions   : \t0"),
        QStringLiteral(" # of Physical Write Transactions  : \t0"),
        QStringLiteral(" # of Skipped Write Transactions   : \t0"),
        QStringLiteral(" # of Source Connection Failures   : \t0"),
        QStringLiteral(" # of Target Connection Failures   : \t0"),
        QStringLiteral(" # of Attempted Variables          : \t0"),
        QStringLiteral(" # of Variables to Fail Validation : \t0"),
    };
    // The eight counters follow the header directly, in this order.
    QCOMPARE(lines.mid(at + 1, expected.size()), expected);
    // Elapsed seconds vary between runs, so only the label is checked; the two rates after it are
    // zero.
    QVERIFY(lines.at(at + 9).startsWith(QStringLiteral(" # Seconds Elapsed                 : \t")));
    QCOMPARE(lines.at(at + 10), QStringLiteral(" # Read Transactions per Second    : \t0"));
    QCOMPARE(lines.at(at + 11), QStringLiteral(" # Write Transactions  per Second  : \t0"));
}

// A collector with no variables has an empty facility list: no lock date
// is read and none fails; the run just has nothing to do.
void RunControlTest::collectorWithoutVariablesHasNoLockDatesToRead()
{
    TestApp::Options options;
    options.serviceMode = true;
    TestApp app(options);
    configureTarget();
    // Collector 9 was inserted in initTestCase with no variables linked to it.
    AppConfiguration().setItem(QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID"), QStringLiteral("9"));
    // Having nothing to import still counts as success.
    QVERIFY(ImportAll(false));
    QVERIFY(app.logContains(QStringLiteral("Nothing to import into at this time.")));
    QVERIFY2(!app.logContains(QStringLiteral("Failed to read Lock Dates")),
        qPrintable(app.logLines().join(QLatin1Char('\n'))));
    QVERIFY(!app.logContains(QStringLiteral("lockdate set to")));
}

// An interactive import writes values but never moves a last-run date: the
// rows an earlier service run stored stay as they were.
void RunControlTest::interactiveImportMovesNoLastRun()
{
    // This slot has its own source database and DSN, so its readings do not mix with the other
    // slots.
    const QString database = QStringLiteral("nt_engine_runcontrol");
    const QString dsn = QStringLiteral("NT_ENGINE_RUNCONTROL");
    const KivDate day0 = KivDate::fromParts(2026, 1, 10);
    // Two FLOW readings at 01:10 and 02:10 on January 10, both inside the fixed range of January
    // 10 to January 11 set below.
    QString error = LoadReadings(database,
        {{day0.addMinutes(70), QStringLiteral("FLOW"), 10},
            {day0.addMinutes(130), QStringLiteral("FLOW"), 20}});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The expected table after the run, identical to the rows inserted next.
    const QString rows = QStringLiteral("FAC1|2025-12-01 00:00:00|EARLIER\nFAC2|2025-12-02 00:00:00|EARLIER");
    // Deleting first leaves exactly these two last-run rows to compare at the end.
    Psql(QStringLiteral("KIVROOT"),
        QStringLiteral(
            "DELETE FROM z8_server_run; INSERT INTO z8_server_run (interface_id, filename, lastrun, "
            "audituser) VALUES (7, 'FAC1', '2025-12-01', 'EARLIER'), (7, 'FAC2', '2025-12-02', "
            "'EARLIER');"),
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    TestApp app;
    // The current ODBCINI is kept so it can be restored after the run.
    const QByteArray oldIni = qgetenv("ODBCINI");
    // ODBCINI is pointed at an ini in the program folder that maps the DSN to this slot's
    // database.
    qputenv("ODBCINI", WriteOdbcIni(app.programDir(), dsn, database).toLocal8Bit());
    ConfigureImport(AppConfiguration(), kCollector, dsn);
    KIVConfiguration &config = AppConfiguration();
    config.setItem(QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\HIDE_UI"), QStringLiteral("TRUE"));
    config.setItem(
        QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\FIX_STARTDATE"), QStringLiteral("01-10-2026 00:00:00"));
    config.setItem(
        QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\FIX_ENDDATE"), QStringLiteral("01-11-2026 00:00:00"));
    ScriptedUi ui;
    app.setUi(&ui);
    const bool imported = ImportAll(false);
    // The environment is restored before any QVERIFY, because a failed check returns from the slot
    // and would leave ODBCINI changed.
    if (oldIni.isNull())
        qunsetenv("ODBCINI");
    else
        qputenv("ODBCINI", oldIni);
    QVERIFY2(imported, qPrintable(app.logLines().join(QLatin1Char('\n'))));

    // Values were written for both variables, so the import really ran.
    QVERIFY(!StoredValues(QStringLiteral("FAC1"), QStringLiteral("dataddh"), 11).isEmpty());
    QVERIFY(!StoredValues(QStringLiteral("FAC2"), QStringLiteral("dataddh"), 12).isEmpty());
    // The last-run rows, including their audit user, are unchanged by the interactive import.
    QCOMPARE(
        Psql(QStringLiteral("KIVROOT"),
            QStringLiteral("select filename || '|' || to_char(lastrun, 'YYYY-MM-DD HH24:MI:SS') || '|' || "
                           "audituser from z8_server_run order by filename"))
            .trimmed(),
        rows);
}

void RunControlTest::throttleChecksTheWait_data()
{
    QTest::addColumn<QString>("pollWait");
    QTest::addColumn<QString>("line");
    const QString prefix
        = QStringLiteral("Error in ThrottlePerformance : Artificial Wait between Source Polling ");
    QTest::newRow("2.5") << QStringLiteral("2.5")
                         << prefix
            + QStringLiteral("needs to be a whole number. Artificial Wait between Source "
                             "Polling is: 2.5");
    // The wait must be a whole number from 1 to 9999: 10000 and 0 are rejected with their own
    // messages.
    QTest::newRow("10000") << QStringLiteral("10000")
                           << prefix
            + QStringLiteral("is not less than 10,000. Artificial Wait between Source "
                             "Polling is: 10000");
    QTest::newRow("0") << QStringLiteral("0")
                       << prefix
            + QStringLiteral("is not greater than 0. Artificial Wait between Source Polling "
                             "is: 0");
    // A value that is not a number is reported as 0.
    QTest::newRow("not a number") << QStringLiteral("soon")
                                  << prefix
            + QStringLiteral("needs to be a whole number between 1 and 9999. "
                             "Artificial Wait between Source Polling is: 0");
    QTest::newRow("20 ms") << QStringLiteral(
        "20") << QStringLiteral("Throttle = True. System will sleep 20 milliseconds between queries.");
}

void RunControlTest::throttleChecksTheWait()
{
    QFETCH(QString, pollWait);
    QFETCH(QString, line);
    TestApp app;
    AppConfiguration().setItem(QStringLiteral("OPTIONS\\PERFORMANCE\\THROTTLE"), QStringLiteral("TRUE"));
    AppConfiguration().setItem(QStringLiteral("OPTIONS\\PERFORMANCE\\POLL_WAIT"), pollWait);
    // MSG_AFTER FALSE produces the "Skipping DoEvents after" line in the valid row.
    AppConfiguration().setItem(QStringLiteral("OPTIONS\\PERFORMANCE\\MSG_AFTER"), QStringLiteral("FALSE"));
    CommonImport engine;
    engine.ThrottlePerformance();
    const QStringList lines = app.logLines();
    QCOMPARE(lines.first(), line);
    if (pollWait == QLatin1String("20")) {
        QCOMPARE(lines.mid(1),
            Strings({"Processing DoEvents before putting the system to sleep. MsgBefore = True",
                "Program will sleep for 20 milliseconds.",
                "Skipping DoEvents after putting the system to sleep. MsgAfter = False"}));
    } else {
        // An invalid wait logs only the error line and does not sleep.
        QCOMPARE(lines.size(), 1);
    }

    // Switched off, it does nothing at all.
    app.clearLog();
    // With THROTTLE FALSE the same engine logs nothing at all.
    AppConfiguration().setItem(QStringLiteral("OPTIONS\\PERFORMANCE\\THROTTLE"), QStringLiteral("FALSE"));
    engine.ThrottlePerformance();
    QVERIFY(app.logLines().isEmpty());
}

// Runs the tests with a QCoreApplication and no GUI. The .moc include below is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(RunControlTest)
#include "runcontrol_test.moc"
