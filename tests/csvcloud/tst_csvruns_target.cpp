// The CSV-output run of the target's variables end to end: "--run-once" of
// the built program with "CSV\CSV_OUTPUT" = "YES", the variables and lock
// dates from the PostgreSQL target kit, the readings from MariaDB.

#include "CsvRunFixture.h"
#include "EngineFixture.h"

#include "config/KIVConfiguration.h"
#include "support/TestApp.h"

#include <QFile>
#include <QTest>

using namespace EngineFixture;
using namespace CsvRunFixture;

namespace {

// The same id goes to CreateKit, ConfigureImport and each variable's collector field.
const int kCollector = 7;
// MariaDB database holding the readings; kDsn is the ODBC name WriteOdbcIni gives it.
const QString kDatabase = QStringLiteral("nt_csvruns_target");
const QString kDsn = QStringLiteral("NT_CSVRUNS_TARGET");

// The form the output's StartTime and StopTime columns carry, as the expected lines compare.
QString Stamp(const KivDate &d)
{
    return d.format(QStringLiteral("yyyy/m/d h:nn"));
}

QString Count(const QString &database, const QString &sql)
{
    // Trimmed, so a single-value query compares as a plain string; a query with no rows gives the
    // empty string.
    return Psql(database, sql).trimmed();
}

} // namespace

class TestCsvRunsTarget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writesTheFileAndNothingToTheTargetAlsoInTestMode();
    void csvInputRunStoresItsLastRunDate();
};

void TestCsvRunsTarget::initTestCase()
{
    // Runs once, before both tests, and stops them early when the program is missing.
    QVERIFY2(QFile::exists(qEnvironmentVariable("NT_BINARY_DIR") + QStringLiteral("/src/norvtamo-r52817")),
        "the program is not built");
}

// FAC1's hourly variable goes to the file; FAC2 lies before its lock date
// and is skipped, although the CSV writer would take its values. The target
// receives no value in either mode; the normal run stores FAC1's last-run
// date (a service run does), the test run does not.
void TestCsvRunsTarget::writesTheFileAndNothingToTheTargetAlsoInTestMode()
{
    const KivDate day0 = Now().dateOnly().addDays(-1);
    const auto at = [&day0](int h, int m) { return day0.addMinutes(h * 60 + m); };
    // For the expected lines: the 00:00 slot averages FLOW 10 and 30 to 20, then scales it by 2 to
    // 40; the 01:00 slot takes 99 x 2 = 198. LEVEL 4 belongs to FAC2, which the lock date blocks.
    QString error = LoadReadings(kDatabase,
        {{at(1, 0), QStringLiteral("FLOW"), 10}, {at(1, 30), QStringLiteral("FLOW"), 30},
            {at(2, 0), QStringLiteral("FLOW"), 99}, {at(1, 0), QStringLiteral("LEVEL"), 4}});
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // The kit addressed below as FAC1, FAC2 and KIVROOT.
    error = CreateKit(2, kCollector);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    Variable flow;
    flow.varid = 101;
    flow.varnum = 1101;
    flow.name = QStringLiteral("Inflow hourly");
    flow.vartype = QStringLiteral("H");
    flow.units = QStringLiteral("L/s");
    flow.decplaces = QStringLiteral("1");
    flow.scadatag = QStringLiteral("FLOW");
    flow.statistic = QStringLiteral("AVERAGE");
    flow.scalefactor = QStringLiteral("2");
    flow.collector = kCollector;
    // Copying flow keeps units, decplaces, scalefactor and collector; only the fields set below
    // differ.
    Variable level = flow;
    level.varid = 201;
    level.varnum = 2201;
    level.name = QStringLiteral("Level daily");
    level.vartype = QStringLiteral("P");
    level.scadatag = QStringLiteral("LEVEL");
    level.statistic = QStringLiteral("MAXIMUM");
    QVERIFY2((error = AddVariables(QStringLiteral("FAC1"), {flow})).isEmpty(), qPrintable(error));
    QVERIFY2((error = AddVariables(QStringLiteral("FAC2"), {level})).isEmpty(), qPrintable(error));
    Psql(QStringLiteral("FAC1"),
        QStringLiteral("INSERT INTO settings VALUES ('LockDate', '2000-01-01 00:00:00');"));
    Psql(QStringLiteral("FAC2"),
        QStringLiteral("INSERT INTO settings VALUES ('LockDate', '2999-01-01 00:00:00');"));

    TestApp app;
    KIVConfiguration &config = app.config();
    ConfigureImport(config, kCollector, kDsn);
    config.setItem(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"),
        day0.format(QStringLiteral("yyyy-mm-dd hh:nn:ss")));
    // No input file name, so the variables come from the target kit, not from a CSV file.
    ConfigureCsv(config, app.programDir(), QString());
    QVERIFY(config.SaveConfig());
    const QString odbcIni = WriteOdbcIni(app.programDir(), kDsn, kDatabase);
    InstallProgram(app.programDir());

    const auto line = [](const KivDate &start, const char *value) {
        // Hourly slots: the stop is the start plus 59 minutes.
        return QStringLiteral("\"%1\",\"%2\",\"FLOW\",\"%3\"\r\n")
            .arg(Stamp(start), Stamp(start.addMinutes(59)), QString::fromLatin1(value));
    };
    const QString expected = QStringLiteral("\"StartTime\",\"StopTime\",\"Tag\",\"Value\"\r\n")
        + line(day0, "40") // (10 + 30) / 2 x 2
        + line(day0.addHours(1), "198");
    const QString out = app.filePath(QStringLiteral("out/out.csv"));
    const auto valuesInTarget = [] {
        // The two counts are joined as strings, so "00" means zero in both tables; 1 and 0 would
        // give "10".
        return Count(QStringLiteral("FAC1"), QStringLiteral("select count(*) from dataddh"))
            + Count(QStringLiteral("FAC2"), QStringLiteral("select count(*) from datatbl"));
    };

    // The test run goes first on the same app and folder. Each run must leave exactly the expected
    // file, so the normal run's file holds one copy, not two.
    for (const bool testMode : {true, false}) {
        const RunResult run
            = RunOnce(app, odbcIni, testMode ? QStringList{QStringLiteral("--test")} : QStringList{});
        const QString log = RunOnceLog(app);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output + Excerpt(log)));
        QCOMPARE(QString::fromUtf8(ReadFile(out)), expected);
        QCOMPARE(valuesInTarget(), QStringLiteral("00"));
        QVERIFY(log.contains(QStringLiteral("Import started. Output to CSV.")));
        QVERIFY(log.contains(QStringLiteral(
            "Unable to import into 'Facility 2' because selected date range violates Lock Date of ")));
        QCOMPARE(
            StatisticValue(log, QStringLiteral("# of Logical Write Transactions   : ")), QStringLiteral("2"));
        // string_agg over no rows is NULL, which Count returns as the empty string.
        QCOMPARE(Count(QStringLiteral("KIVROOT"),
                     QStringLiteral("select string_agg(filename, ',') from z8_server_run")),
            testMode ? QString() : QStringLiteral("FAC1"));
        // The next run's log checks must not see this run's lines.
        app.clearLog();
    }
}

// The CSV-variables run needs no target, but a service run stores the
// last-run date of its one facility "CSVSCADA" (collector id 0: the CSV
// gatherer has no collector) in the target when one is configured; a test
// run stores none.
void TestCsvRunsTarget::csvInputRunStoresItsLastRunDate()
{
    const KivDate day0 = Now().dateOnly().addDays(-1);
    // A single FLOW reading at 01:10 yesterday, in the 00:00 hourly slot.
    QString error = LoadReadings(kDatabase, {{day0.addMinutes(70), QStringLiteral("FLOW"), 10}});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = CreateKit(1, kCollector);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    TestApp app;
    KIVConfiguration &config = app.config();
    ConfigureImport(config, kCollector, kDsn);
    config.setItem(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"),
        day0.format(QStringLiteral("yyyy-mm-dd hh:nn:ss")));
    ConfigureCsv(config, app.programDir(), QStringLiteral("variables.csv"));
    QVERIFY(config.SaveConfig());
    WriteFile(app.filePath(QStringLiteral("variables.csv")),
        "ScadaTag,StartTime,StopTime,InterfaceType,ScadaStat,ScadaFactor,DecPlaces,Vartype\r\n"
        "FLOW,00:00,01:00,SAME,AVERAGE,1,1,H\r\n");
    const QString odbcIni = WriteOdbcIni(app.programDir(), kDsn, kDatabase);
    InstallProgram(app.programDir());
    const QString lastRun = QStringLiteral("select interface_id || '|' || filename from z8_server_run");

    // The test run goes first, so an empty table afterwards shows that it stored nothing.
    RunResult run = RunOnce(app, odbcIni, {QStringLiteral("--test")});
    QString log = RunOnceLog(app);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output + Excerpt(log)));
    QCOMPARE(Count(QStringLiteral("KIVROOT"), lastRun), QString());

    app.clearLog();
    // Lower bound for the stored last-run time.
    const KivDate before = Now();
    run = RunOnce(app, odbcIni);
    log = RunOnceLog(app);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output + Excerpt(log)));
    QCOMPARE(
        QString::fromUtf8(ReadFile(app.filePath(QStringLiteral("out/out.csv")))).count(QLatin1Char('\n')), 2);
    QCOMPARE(Count(QStringLiteral("KIVROOT"), lastRun), QStringLiteral("0|CSVSCADA"));
    const KivDate stored = KivDate::parse(
        Count(QStringLiteral("KIVROOT"),
            QStringLiteral("select to_char(lastrun, 'YYYY-MM-DD HH24:MI:SS') from z8_server_run")))
                               .value_or(KivDate());
    // to_char drops fractions of a second, so the stored time can read up to a second before
    // "before"; hence the one-second slack.
    QVERIFY(stored >= before.addSecs(-1) && stored <= Now());
    QVERIFY(log.contains(QStringLiteral("Updated Last Run Date for facility CSVSCADA to ")));
}

QTEST_GUILESS_MAIN(TestCsvRunsTarget)
#include "tst_csvruns_target.moc"
