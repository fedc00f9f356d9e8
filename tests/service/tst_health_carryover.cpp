// The metrics file that "--run-once" processes of the built program leave:
// a CSV-variables run against a MariaDB source (no target database), run
// three times in one program folder. Each process adds its counts to the
// previous file's; the numbers agree with the session statistics of the
// run's own log.

#include "CsvRunFixture.h"
#include "EngineFixture.h"

#include "config/KIVConfiguration.h"
#include "service/HealthMetrics.h"
#include "support/TestApp.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

using namespace EngineFixture;
using namespace CsvRunFixture;

namespace {

// The database that initTestCase fills and that the DSN's ODBC entry names for the two successful
// runs; the failing run points the same DSN at a database name that is never loaded.
const QString kDatabase = QStringLiteral("nt_health_runonce");
const QString kDsn = QStringLiteral("NT_HEALTH_RUNONCE");

// What one process's log says it did.
struct Statistics
{
    qint64 reads = 0;
    qint64 writes = 0;
    qint64 sourceFailures = 0;
};

// Each label must match the log's statistics line exactly, padding spaces included. A label that
// is not found, or a value that is no number, gives 0, since toLongLong returns 0 when it fails.
Statistics RunStatistics(const QString &log)
{
    return {StatisticValue(log, QStringLiteral("# of Physical Read Transactions   : ")).toLongLong(),
        StatisticValue(log, QStringLiteral("# of Physical Write Transactions  : ")).toLongLong(),
        StatisticValue(log, QStringLiteral("# of Source Connection Failures   : ")).toLongLong()};
}

// Keeps only the log files whose file name contains "_runonce", the ones the run-once processes
// write, out of all the files in the app's log folder.
QStringList RunLogs(const TestApp &app)
{
    QStringList out;
    for (const QString &path : app.logFiles()) {
        if (QFileInfo(path).fileName().contains(QStringLiteral("_runonce")))
            out << path;
    }
    return out;
}

// Joins those logs in the order logFiles gives. Each run's logs are removed before the next run,
// so the text holds just one run's statistics.
QString RunLogText(const TestApp &app)
{
    QString text;
    for (const QString &path : RunLogs(app))
        text += QString::fromUtf8(ReadFile(path));
    return text;
}

// Removes the single runs' logs, so that the next run's statistics stand alone.
void RemoveRunLogs(const TestApp &app)
{
    for (const QString &path : RunLogs(app))
        QFile::remove(path);
}

// Warns with the path and the reason when the file could not be read, but still returns
// read.metrics. The comparisons that follow then fail with that warning beside them, instead of
// the test stopping here.
HealthMetrics Metrics(const QString &path)
{
    const MetricsFileRead read = ReadMetricsFile(path);
    if (read.state != MetricsFileRead::State::Read)
        qWarning("metrics file %s: %s", qPrintable(path), qPrintable(read.error));
    return read.metrics;
}

} // namespace

class tst_HealthCarryOver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void countersCarryOverAcrossRunOnceProcesses();
};

// Fails at once when the built binary is missing under NT_BINARY_DIR. It then loads one reading of
// FLOW every 15 minutes over yesterday: 1440 / 15 = 96 readings, whose value cycles 10, 25, 40, 55
// each hour (10 + minute % 60).
void tst_HealthCarryOver::initTestCase()
{
    QVERIFY2(QFile::exists(qEnvironmentVariable("NT_BINARY_DIR") + QStringLiteral("/src/norvtamo-r52817")),
        "the program is not built");
    const KivDate day0 = Now().dateOnly().addDays(-1);
    QList<Reading> readings;
    for (int minute = 0; minute < 24 * 60; minute += 15)
        readings << Reading{day0.addMinutes(minute), QStringLiteral("FLOW"), 10.0 + minute % 60};
    const QString error = LoadReadings(kDatabase, readings);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_HealthCarryOver::countersCarryOverAcrossRunOnceProcesses()
{
    TestApp app;
    KIVConfiguration &config = app.config();
    ConfigureImport(config, 7, kDsn);
    config.setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE"), QStringLiteral("127.0.0.1"));
    config.setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS"), QStringLiteral("Port=1;"));
    // The same midnight as day0 in initTestCase, where the loaded readings begin.
    config.setItem(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"),
        Now().dateOnly().addDays(-1).format(QStringLiteral("yyyy-mm-dd hh:nn:ss")));
    ConfigureCsv(config, app.programDir(), QStringLiteral("variables.csv"));
    QVERIFY(config.SaveConfig());
    WriteFile(app.filePath(QStringLiteral("variables.csv")),
        "ScadaTag,StartTime,StopTime,InterfaceType,ScadaStat,ScadaFactor,DecPlaces,Vartype\r\n"
        "FLOW,00:00,01:00,SAME,AVERAGE,1,2,H\r\n"
        "FLOW,00:00,23:59,SAME,MAXIMUM,1,2,P\r\n");
    // The failing run passes this same path after the DSN has been rewritten.
    const QString odbcIni = WriteOdbcIni(app.programDir(), kDsn, kDatabase);
    InstallProgram(app.programDir());
    // No METRICS_FOLDER is configured, so the file lies in the log folder.
    const QString metrics = app.logDir() + QStringLiteral("/norvtamo-r52817.prom");

    // Two successful runs.
    Statistics total;
    // Holds the success timestamp of the latest loop pass, so after the loop it is the second
    // run's.
    double firstSuccess = 0;
    for (int run = 1; run <= 2; ++run) {
        // before and after bracket the whole process in milliseconds. Divided by 1000 they bound
        // the file's timestamps, which are in seconds.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const RunResult result = RunOnce(app, odbcIni);
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        const QString log = RunLogText(app);
        QVERIFY2(result.finished && result.exitCode == 0, qPrintable(result.output + Excerpt(log)));
        const Statistics s = RunStatistics(log);
        QVERIFY2(s.reads > 20 && s.writes > 20, qPrintable(Excerpt(log)));
        total.reads += s.reads;
        total.writes += s.writes;

        const HealthMetrics m = Metrics(metrics);
        // Equals the pass number: 1 after the first process and 2 after the second. This holds
        // only when the second process added its run to the first one's file.
        QVERIFY2(m.runsTotal.value(QStringLiteral("success")) == run, qPrintable(Excerpt(log, 12)));
        QCOMPARE(m.runsTotal.value(QStringLiteral("failure")), 0);
        // total sums every run so far, because the file accumulates across processes.
        QCOMPARE(m.sourceReadsTotal, total.reads);
        QCOMPARE(m.valuesWrittenTotal, total.writes);
        QCOMPARE(m.lastRunSuccess, std::optional<bool>(true));
        QVERIFY(m.healthy);
        QVERIFY(m.lastRunTimestamp && *m.lastRunTimestamp >= before / 1000.0
            && *m.lastRunTimestamp <= after / 1000.0);
        QCOMPARE(m.lastSuccessTimestamp, m.lastRunTimestamp);
        // The recorded duration cannot be longer than the wall time measured around the process.
        QVERIFY(m.lastRunDurationSeconds && *m.lastRunDurationSeconds <= (after - before) / 1000.0);
        QCOMPARE(m.facilityLastRunTimestamp.keys(), QStringList{QStringLiteral("CSVSCADA")});
        firstSuccess = *m.lastSuccessTimestamp;
        // Without this, the next pass's RunLogText would also hold this run's statistics, and the
        // sums would double count them.
        RemoveRunLogs(app);
    }
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(metrics).constData(), &st), 0);
    // Only the permission bits are compared.
    QCOMPARE(st.st_mode & 0777, 0644u);

    // A run whose source database is gone: counted as a failed run with its
    // source failures; the last success stays the second run's.
    WriteOdbcIni(app.programDir(), kDsn, QStringLiteral("nt_health_runonce_missing"));
    const RunResult failed = RunOnce(app, odbcIni);
    const QString log = RunLogText(app);
    // A run that cannot reach its source has to end the process with exit code 1.
    QVERIFY2(failed.finished && failed.exitCode == 1, qPrintable(failed.output + Excerpt(log)));
    const Statistics s = RunStatistics(log);
    QCOMPARE(s.sourceFailures, 2); // the configured two attempts

    const HealthMetrics m = Metrics(metrics);
    QCOMPARE(m.runsTotal.value(QStringLiteral("success")), 2);
    QCOMPARE(m.runsTotal.value(QStringLiteral("failure")), 1);
    QCOMPARE(m.failuresTotal.value(QStringLiteral("source")), 2);
    // Unchanged from the second run, so the failing run added no reads or writes.
    QCOMPARE(m.sourceReadsTotal, total.reads);
    QCOMPARE(m.valuesWrittenTotal, total.writes);
    QCOMPARE(m.lastRunSuccess, std::optional<bool>(false));
    // The failed run leaves the last success where it was, while its own end time, checked next,
    // moves past it.
    QCOMPARE(m.lastSuccessTimestamp, std::optional<double>(firstSuccess));
    QVERIFY(*m.lastRunTimestamp > firstSuccess);
}

QTEST_GUILESS_MAIN(tst_HealthCarryOver)
#include "tst_health_carryover.moc"
