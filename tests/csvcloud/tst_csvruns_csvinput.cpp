// The CSV-variables run end to end: "--run-once" of the built program with
// CSV input and CSV output against a MariaDB source, and no target database
// (its address is a closed port).

#include "CsvRunFixture.h"
#include "EngineFixture.h"

#include "config/CommonKeys.h"
#include "config/KIVConfiguration.h"
#include "support/TestApp.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace EngineFixture;
using namespace CsvRunFixture;

namespace {

const QString kDatabase = QStringLiteral("nt_csvruns_csvinput");
const QString kDsn = QStringLiteral("NT_CSVRUNS_CSVINPUT");
const QByteArray kHeader
    = "ScadaTag,StartTime,StopTime,InterfaceType,ScadaStat,ScadaFactor,DecPlaces,Vartype";

QString Stamp(const KivDate &d)
{
    return d.format(QStringLiteral("yyyy/m/d h:nn"));
}

} // namespace

class TestCsvRunsCsvInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writesHandComputedLinesWithoutTarget();
    void defaultTargetIsNotContacted();
    void unusableInputFile_data();
    void unusableInputFile();

private:
    // A program folder for a CSV-variables run over the readings, its
    // target on a closed port.
    void prepareFolder(TestApp &app);

    KivDate m_day0;
    QString m_odbcIni;
};

// Readings of yesterday only, so the slots of the range (yesterday 00:00 to
// the run) that have rows are fixed. A slot reads from its start + 1 h - 1 s
// to its end + 1 h - 1 s.
void TestCsvRunsCsvInput::initTestCase()
{
    QVERIFY2(QFile::exists(qEnvironmentVariable("NT_BINARY_DIR") + QStringLiteral("/src/norvtamo-r52817")),
        "the program is not built");
    m_day0 = Now().dateOnly().addDays(-1);
    const auto at = [this](int h, int m) { return m_day0.addMinutes(h * 60 + m); };
    const QList<Reading> readings{
        {at(0, 50), QStringLiteral("FLOW"), 1000}, // before every window
        {at(1, 0), QStringLiteral("FLOW"), 10},
        {at(1, 15), QStringLiteral("FLOW"), 20},
        {at(1, 30), QStringLiteral("FLOW"), 30},
        {at(1, 45), QStringLiteral("FLOW"), 40},
        {at(2, 0), QStringLiteral("FLOW"), 99},
        {at(5, 10), QStringLiteral("FLOW"), 7.5},
        {at(1, 5), QStringLiteral("LEVEL"), 1.2345},
        {at(1, 50), QStringLiteral("LEVEL"), 2.0005},
    };
    const QString error = LoadReadings(kDatabase, readings);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestCsvRunsCsvInput::prepareFolder(TestApp &app)
{
    KIVConfiguration &config = app.config();
    ConfigureImport(config, 7, kDsn);
    // No target: a run that tried to reach it would fail or wait.
    config.setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE"), QStringLiteral("127.0.0.1"));
    config.setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS"), QStringLiteral("Port=1;"));
    config.setItem(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"),
        m_day0.format(QStringLiteral("yyyy-mm-dd hh:nn:ss")));
    ConfigureCsv(config, app.programDir(), QStringLiteral("variables.csv"));
    QVERIFY(config.SaveConfig());
    m_odbcIni = WriteOdbcIni(app.programDir(), kDsn, kDatabase);
    InstallProgram(app.programDir());
}

// The variables of the input file, each written once (a repeated line and a
// quoted copy count once; a line of two fields has no record and is passed
// over), slot by slot, scaled and rounded, into the output file.
void TestCsvRunsCsvInput::writesHandComputedLinesWithoutTarget()
{
    TestApp app;
    prepareFolder(app);
    WriteFile(app.filePath(QStringLiteral("variables.csv")),
        kHeader
            + "\r\n"
              "FLOW,00:00,01:00,SAME,AVERAGE,2,1,H\r\n"
              "\"FLOW\",\"00:00\",\"01:00\",\"SAME\",\"AVERAGE\",\"2\",\"1\",\"H\"\r\n"
              "FLOW,00:00,23:59,SAME,TOTAL,1,2,P\r\n"
              "\r\n"
              "LEVEL,00:00,01:00,SAME,MAXIMUM,1,3,H\r\n"
              "BROKEN,00:00\r\n"
              "FLOW,00:00,23:59,SAME,TOTAL,1,2,P\r\n");

    const RunResult run = RunOnce(app, m_odbcIni);
    const QString log = RunOnceLog(app);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output + Excerpt(log)));

    const KivDate d = m_day0;
    const auto line = [](const KivDate &start, int stopMinutes, const char *tag, const char *value) {
        return QStringLiteral("\"%1\",\"%2\",\"%3\",\"%4\"\r\n")
            .arg(Stamp(start), Stamp(start.addMinutes(stopMinutes - 1)), QString::fromLatin1(tag),
                QString::fromLatin1(value));
    };
    const QString expected = QStringLiteral("\"StartTime\",\"StopTime\",\"Tag\",\"Value\"\r\n")
        + line(d, 60, "FLOW", "50") // (10 + 20 + 30 + 40) / 4 x 2
        + line(d.addHours(1), 60, "FLOW", "198") // 99 x 2
        + line(d.addHours(4), 60, "FLOW", "15") // 7.5 x 2
        + line(d, 1440, "FLOW", "206.5") // 10 + 20 + 30 + 40 + 99 + 7.5
        + line(d, 60, "LEVEL", "2.001"); // max 2.0005, half away from zero
    QCOMPARE(QString::fromUtf8(ReadFile(app.filePath(QStringLiteral("out/out.csv")))), expected);

    QVERIFY(log.contains(QStringLiteral("Reading variables to process from csv file.")));
    QVERIFY(
        log.contains(QStringLiteral("Found 4 variable(s) in 1 facility(s) that are linked to Collector ''")));
    QVERIFY(
        log.contains(QStringLiteral("Found Variable Detail : CSVSCADA~FLOW;00:00;01:00;SAME;AVERAGE;2;1;H")));
    QVERIFY(log.contains(QStringLiteral("Import started. Output to CSV.")));
    QVERIFY(log.contains(QStringLiteral("Processing facility 'CSVSCADA' (CSVSCADA)")));
    QVERIFY(log.contains(QStringLiteral("Error in Sub ExpandVaridToRecord(VarId = BROKEN;00:00): Error 9")));
    QVERIFY(log.contains(QStringLiteral("Import was successful.")));
    QCOMPARE(
        StatisticValue(log, QStringLiteral("# of Logical Write Transactions   : ")), QStringLiteral("5"));
    QCOMPARE(
        StatisticValue(log, QStringLiteral("# of Attempted Variables          : ")), QStringLiteral("3"));
    QCOMPARE(
        StatisticValue(log, QStringLiteral("# of Target Connection Failures   : ")), QStringLiteral("0"));
    // A service run stores the last-run date of the facility it imported;
    // without a reachable target that is a warning, and the run goes on.
    QVERIFY2(
        log.contains(QStringLiteral("WARNING : Unable to persist Last Run Date ")), qPrintable(Excerpt(log)));
    QVERIFY2(!log.contains(QStringLiteral("Connecting to Norv TAMO")), qPrintable(Excerpt(log)));
    QVERIFY(!log.contains(QStringLiteral("File upload")));
}

// With the target's settings at their defaults there is no target to store the
// last-run date in: the run says so without trying to connect there.
void TestCsvRunsCsvInput::defaultTargetIsNotContacted()
{
    TestApp app;
    prepareFolder(app);
    KIVConfiguration &config = app.config();
    config.setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE"), DefaultTargetDataSource());
    config.setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS"), QString());
    QVERIFY(config.SaveConfig());
    WriteFile(app.filePath(QStringLiteral("variables.csv")),
        kHeader + "\r\nFLOW,00:00,01:00,SAME,AVERAGE,2,1,H\r\n");

    const RunResult run = RunOnce(app, m_odbcIni);
    const QString log = RunOnceLog(app);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output + Excerpt(log)));
    QVERIFY2(log.contains(QStringLiteral("Norv TAMO is not configured")), qPrintable(Excerpt(log)));
    QVERIFY2(
        log.contains(QStringLiteral("WARNING : Unable to persist Last Run Date ")), qPrintable(Excerpt(log)));
    QVERIFY2(!log.contains(QStringLiteral("PersistLastRunDate Error")), qPrintable(Excerpt(log)));
}

void TestCsvRunsCsvInput::unusableInputFile_data()
{
    QTest::addColumn<bool>("create");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("logLines");
    QTest::addColumn<int>("exitCode");

    const QString failedRead
        = QStringLiteral("Failed to read Norv TAMO for list of variables to import into.");
    QTest::newRow("missing") << false << QByteArray()
                             << QStringList{QStringLiteral("' Does not exist!"), failedRead} << 1;
    QTest::newRow("no line break") << true << kHeader
                                   << QStringList{QStringLiteral("' does not contain any variables!"),
                                          failedRead}
                                   << 1;
    QTest::newRow("only the header") << true << kHeader + "\r\n"
                                     << QStringList{QStringLiteral("Nothing to import into at this time.")}
                                     << 0;
}

// A missing input file and one without a line break fail the run with their
// messages and write no output; a header alone is nothing to import.
void TestCsvRunsCsvInput::unusableInputFile()
{
    QFETCH(bool, create);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, logLines);
    QFETCH(int, exitCode);

    TestApp app;
    prepareFolder(app);
    if (create)
        WriteFile(app.filePath(QStringLiteral("variables.csv")), content);

    const RunResult run = RunOnce(app, m_odbcIni);
    const QString log = RunOnceLog(app);
    QVERIFY2(run.finished, qPrintable(run.output));
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.output + Excerpt(log)));
    for (const QString &text : logLines)
        QVERIFY2(log.contains(text), qPrintable(text + Excerpt(log)));
    if (logLines.first().startsWith(QLatin1Char('\''))) {
        const QString path = app.programDir() + QStringLiteral("/variables.csv");
        QVERIFY(log.contains(QStringLiteral("Importfile '") + path + logLines.first()));
    }
    QVERIFY(!QFile::exists(app.filePath(QStringLiteral("out/out.csv"))));
    QVERIFY(!log.contains(QStringLiteral("Import started.")));
}

QTEST_GUILESS_MAIN(TestCsvRunsCsvInput)
#include "tst_csvruns_csvinput.moc"
