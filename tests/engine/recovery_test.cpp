/*
 * Runs the installed program once over two days of level readings while the MariaDB source or
 * facility FAC1 is cut part-way through, then checks how the run recovers or ends. The checks
 * cover the reconnect lines, the session statistics, the exit status, whether a z8_server_run row
 * was written, and that each stored value equals the readings' LAST for its slot. Each test gets a
 * fresh kit (init), then prepareFolder sets the attempt counts and slows source polls, and run
 * starts the program. The callback passed to run sees the run-once log as it grows and makes the
 * cut once 30 Wrote lines appear. The RAII helpers, and cleanupTestCase for MariaDB, bring the
 * servers back however a test ends.
 */
#include "EngineFixture.h"

#include "config/KIVConfiguration.h"
#include "runtime/SharedHelpers.h"
#include "support/TestApp.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <cmath>
#include <csignal>

using namespace EngineFixture;

namespace {

const int kCollector = 7;
const QString kDatabase = QStringLiteral("nt_engine_recovery");
const QString kDsn = QStringLiteral("NT_ENGINE_RECOVERY");

QString ServerDir()
{
    const QString dir = qEnvironmentVariable("NT_SERVER_DIR");
    // The default used when NT_SERVER_DIR is not set.
    return dir.isEmpty() ? QStringLiteral("/tmp/norvtamo-test-servers") : dir;
}

bool MariaDbAnswers()
{
    // Any error from a trivial query counts as the server not answering.
    QString error;
    MariaDb(QStringLiteral("select 1"), &error);
    return error.isEmpty();
}

// Stops the test MariaDB server (its pid file names it) and waits until the
// process is gone.
bool StopMariaDb()
{
    QFile pidFile(ServerDir() + QStringLiteral("/mariadb.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return false;
    // A missing, non-positive or unsignalable pid counts as a failed stop.
    const pid_t pid = static_cast<pid_t>(QString::fromLatin1(pidFile.readAll()).trimmed().toLongLong());
    if (pid <= 0 || ::kill(pid, SIGTERM) != 0)
        return false;
    QElapsedTimer timer;
    timer.start();
    // Signal 0 only probes: the loop waits until the probe fails with ESRCH (the process is gone).
    // Any other failure, such as EPERM, keeps waiting, for up to 60 seconds.
    while (::kill(pid, 0) == 0 || errno != ESRCH) {
        if (timer.elapsed() > 60000)
            return false;
        QThread::msleep(100);
    }
    return true;
}

bool StartMariaDb()
{
    QProcess p;
    // Success is judged by whether MariaDB answers afterwards, not by the script's exit status;
    // the script gets up to two minutes.
    p.start(QStringLiteral("bash"),
        {qEnvironmentVariable("NT_SOURCE_DIR") + QStringLiteral("/scripts/test-servers"),
            QStringLiteral("start-mariadb")});
    p.waitForFinished(120000);
    return MariaDbAnswers();
}

// Starts MariaDB again however the test case ends.
class MariaDbRestarter final
{
public:
    MariaDbRestarter() = default;
    MariaDbRestarter(const MariaDbRestarter &) = delete;
    MariaDbRestarter &operator=(const MariaDbRestarter &) = delete;
    ~MariaDbRestarter()
    {
        // Starts the server only if it is down, so a test that already restarted it does not start
        // a second one.
        if (!MariaDbAnswers())
            StartMariaDb();
    }
};

// Lets facility FAC1 accept connections again however the test case ends.
class TargetRestorer final
{
public:
    TargetRestorer() = default;
    TargetRestorer(const TargetRestorer &) = delete;
    TargetRestorer &operator=(const TargetRestorer &) = delete;
    ~TargetRestorer()
    {
        // Runs unconditionally, since allowing connections again is harmless when they were never
        // refused.
        Psql(QStringLiteral("postgres"), QStringLiteral("ALTER DATABASE \"FAC1\" ALLOW_CONNECTIONS true"));
    }
};

void TerminateFacilityConnections()
{
    Psql(QStringLiteral("postgres"),
        QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where datname = 'FAC1'"));
}

} // namespace

class RecoveryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void sourceBackWithinTheAttemptsContinuesTheRun();
    void sourceGoneForGoodEndsTheRunWithoutMovingTheLastRun();
    void lostTargetConnectionIsReopened();
    void targetGoneForGoodEndsTheRunWithoutMovingTheLastRun();

private:
    void prepareFolder(TestApp &app, int sourceAttempts, int targetAttempts);
    RunResult run(const TestApp &app, const std::function<void(const QString &log)> &whileRunning);
    // Every stored value is one the readings give for its slot; with
    // `complete` every slot of the range is there.
    void checkStored(const KivDate &end, bool complete);

    // Midnight two days back; both the run's start and the first slot checkStored expects.
    KivDate m_day0;
    // Kept so the expected value of every slot can be recomputed.
    QList<Reading> m_readings;
    // Set by prepareFolder and read by run, so prepareFolder must be called first.
    QString m_odbcIni;
};

void RecoveryTest::initTestCase()
{
    QVERIFY2(MariaDbAnswers(), "the test MariaDB server does not answer");
    m_day0 = Now().dateOnly().addDays(-2);
    m_readings = LevelReadings(m_day0);
    const QString error = LoadReadings(kDatabase, m_readings);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void RecoveryTest::init()
{
    // A new kit for each test, so the z8_server_run count and the stored values are that test's
    // alone.
    QString error = CreateKit(1, kCollector);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2((error = AddLevelVariable(kCollector, 1)).isEmpty(), qPrintable(error));
}

void RecoveryTest::cleanupTestCase()
{
    if (!MariaDbAnswers())
        QVERIFY(StartMariaDb());
}

void RecoveryTest::prepareFolder(TestApp &app, int sourceAttempts, int targetAttempts)
{
    KIVConfiguration &config = app.config();
    ConfigureImport(config, kCollector, kDsn);
    // Makes the run start at m_day0.
    config.setItem(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"),
        m_day0.format(QStringLiteral("mm-dd-yyyy hh:nn:ss")));
    config.setItem(QStringLiteral("SOURCE\\RECOVERY\\ATTEMPTS"), QString::number(sourceAttempts));
    config.setItem(QStringLiteral("TARGET\\RECOVERY\\ATTEMPTS"), QString::number(targetAttempts));
    // Slow enough to interrupt half-way: 30 ms between source polls.
    ThrottleSourcePolls(config, 30);
    QVERIFY(config.SaveConfig());
    // The ini lives in the program folder; its path goes into the program's environment in run.
    m_odbcIni = WriteOdbcIni(app.programDir(), kDsn, kDatabase);
    InstallProgram(app.programDir());
}

RunResult RecoveryTest::run(const TestApp &app, const std::function<void(const QString &log)> &whileRunning)
{
    // Five minutes at most. The callback is given the current run-once log each time it is called.
    return RunProgram(app.programDir() + QStringLiteral("/norvtamo-r52817"), {QStringLiteral("--run-once")},
        ProgramEnvironment(m_odbcIni), 300000, [&] { whileRunning(RunOnceLog(app)); });
}

void RecoveryTest::checkStored(const KivDate &end, bool complete)
{
    // Varid 1 is the level variable; its 15-minute values go to dataddf.
    const QMap<KivDate, double> stored = StoredValues(QStringLiteral("FAC1"), QStringLiteral("dataddf"), 1);
    QVERIFY(!stored.isEmpty());
    int slotCount = 0;
    // Counts only slots that end by `end`: for an end of 10:07 the last slot is 09:45 to 10:00.
    for (KivDate t = m_day0; t.addMinutes(15) <= end; t = t.addMinutes(15)) {
        ++slotCount;
        if (!stored.contains(t)) {
            QVERIFY2(!complete,
                qPrintable(QStringLiteral("slot %1 missing").arg(t.format(QStringLiteral("hh:nn")))));
            continue;
        }
        // The expected value is LEVEL_A's last reading in [t, t + 15 minutes), rounded half away
        // from zero to 3 decimals.
        const auto value
            = Reduce(m_readings, QStringLiteral("LEVEL_A"), QStringLiteral("LAST"), t, t.addMinutes(15));
        QVERIFY(value);
        QCOMPARE(stored.value(t), RoundHalfAway(*value, 3));
    }
    // No value is stored outside the counted slots.
    QVERIFY(stored.size() <= slotCount);
}

// MariaDB goes down half-way and comes back within the attempts: the
// re-connect lines, then the run completes with every slot written once.
void RecoveryTest::sourceBackWithinTheAttemptsContinuesTheRun()
{
    MariaDbRestarter restarter;
    TestApp app;
    prepareFolder(app, 30, 2);
    bool stopped = false;
    bool restarted = false;
    QElapsedTimer down;
    const RunResult result = run(app, [&](const QString &log) {
        // Stops the source after 30 written slots, part-way through the range, and starts the
        // down-time clock.
        if (!stopped && WroteLines(log).size() >= 30) {
            stopped = StopMariaDb();
            down.start();
        } else if (stopped && !restarted && down.elapsed() > 3000
            && log.contains(QStringLiteral("Connection error occured while communicating with source"))) {
            restarted = MariaDbAnswers() || StartMariaDb();
        }
    });
    const QString log = RunOnceLog(app);
    QVERIFY2(stopped && restarted, "the server was not stopped and started again during the run");
    QVERIFY2(result.finished && result.exitCode == 0, qPrintable(result.output + Excerpt(log)));
    QVERIFY(log.contains(
        QStringLiteral("Connection error occured while communicating with source. Will attempt to "
                       "re-connect to source for 30 times")));
    QVERIFY(log.contains(QStringLiteral("Waiting for 1 seconds before attempting to re-connect ... ")));
    QVERIFY(log.contains(QStringLiteral("Import was successful.")));
    QVERIFY(StatisticValue(log, QStringLiteral("# of Source Connection Failures   : ")).toInt() >= 1);

    const QStringList wrote = WroteLines(log);
    // A slot written twice would give a duplicate Wrote line.
    QCOMPARE(QSet<QString>(wrote.cbegin(), wrote.cend()).size(), wrote.size()); // no slot written twice
    // The range the run covered ends at FAC1's last-run stamp.
    const KivDate end = Fac1LastRun();
    QVERIFY(end > m_day0);
    checkStored(end, true);
}

// MariaDB stays down: after the configured attempts "Unable to connect to
// source." ends the run with a failure exit status; what was written stays,
// and the facility's last-run date does not move.
void RecoveryTest::sourceGoneForGoodEndsTheRunWithoutMovingTheLastRun()
{
    MariaDbRestarter restarter;
    TestApp app;
    // With 2 source attempts the log counts down "2 times" and then "1 times", and exactly 2
    // failures are counted.
    prepareFolder(app, 2, 2);
    bool stopped = false;
    const RunResult result = run(app, [&](const QString &log) {
        if (!stopped && WroteLines(log).size() >= 30)
            stopped = StopMariaDb();
    });
    const QString log = RunOnceLog(app);
    QVERIFY(stopped);
    QVERIFY2(result.finished && result.exitCode == 1, qPrintable(result.output + Excerpt(log)));
    QVERIFY(log.contains(QStringLiteral("re-connect to source for 2 times")));
    QVERIFY(log.contains(QStringLiteral("re-connect to source for 1 times")));
    QVERIFY(log.contains(QStringLiteral("Unable to connect to source.")));
    QVERIFY(log.contains(QStringLiteral("Session Statistics :")));
    QVERIFY(log.contains(QStringLiteral("Import terminated with error(s).")));
    QCOMPARE(
        StatisticValue(log, QStringLiteral("# of Source Connection Failures   : ")), QStringLiteral("2"));
    // No z8_server_run row means the last-run date did not move.
    QCOMPARE(Psql(QStringLiteral("KIVROOT"), QStringLiteral("select count(*) from z8_server_run")).trimmed(),
        QStringLiteral("0"));
    // Each Wrote line matches one stored value, so the values written before the failure stay.
    QCOMPARE(StoredValues(QStringLiteral("FAC1"), QStringLiteral("dataddf"), 1).size(),
        static_cast<int>(WroteLines(log).size()));
    checkStored(Now(), false);
}

// The facility connection is cut under the writer: the write fails, the
// engine drops the connection, waits, and the next attempt reconnects.
void RecoveryTest::lostTargetConnectionIsReopened()
{
    TestApp app;
    // Three target attempts; the line expected below is the engine's exact text.
    prepareFolder(app, 2, 3);
    bool cut = false;
    const RunResult result = run(app, [&](const QString &log) {
        if (!cut && WroteLines(log).size() >= 30) {
            TerminateFacilityConnections();
            cut = true;
        }
    });
    const QString log = RunOnceLog(app);
    QVERIFY(cut);
    QVERIFY2(result.finished && result.exitCode == 0, qPrintable(result.output + Excerpt(log)));
    QVERIFY(log.contains(
        QStringLiteral("Connection error occured while communicating with Norv TAMO. Will attempt "
                       "to re-connect to source for 3 times")));
    QVERIFY(StatisticValue(log, QStringLiteral("# of Target Connection Failures   : ")).toInt() >= 1);
    const QStringList wrote = WroteLines(log);
    QCOMPARE(QSet<QString>(wrote.cbegin(), wrote.cend()).size(), wrote.size());
    const KivDate end = Fac1LastRun();
    checkStored(end, true);
}

// The facility refuses connections from half-way on: after the attempts
// "Unable to connect to Norv TAMO." ends the run, the last-run date stays.
void RecoveryTest::targetGoneForGoodEndsTheRunWithoutMovingTheLastRun()
{
    TargetRestorer restorer;
    TestApp app;
    prepareFolder(app, 2, 2);
    bool cut = false;
    const RunResult result = run(app, [&](const QString &log) {
        if (!cut && WroteLines(log).size() >= 30) {
            // New connections are refused first, then the open ones are cut, so every reconnect
            // attempt fails.
            Psql(QStringLiteral("postgres"),
                QStringLiteral("ALTER DATABASE \"FAC1\" ALLOW_CONNECTIONS false"));
            TerminateFacilityConnections();
            cut = true;
        }
    });
    const QString log = RunOnceLog(app);
    QVERIFY(cut);
    QVERIFY2(result.finished && result.exitCode == 1, qPrintable(result.output + Excerpt(log)));
    QVERIFY(log.contains(QStringLiteral("Unable to Open Connection to Norv TAMO. Error : ")));
    QVERIFY(log.contains(QStringLiteral("Unable to connect to Norv TAMO.")));
    QVERIFY(log.contains(QStringLiteral("Import terminated with error(s).")));
    QCOMPARE(
        StatisticValue(log, QStringLiteral("# of Target Connection Failures   : ")), QStringLiteral("2"));
    // Allowed again here because StoredValues below must connect to FAC1.
    Psql(QStringLiteral("postgres"), QStringLiteral("ALTER DATABASE \"FAC1\" ALLOW_CONNECTIONS true"));
    QCOMPARE(Psql(QStringLiteral("KIVROOT"), QStringLiteral("select count(*) from z8_server_run")).trimmed(),
        QStringLiteral("0"));
    QCOMPARE(StoredValues(QStringLiteral("FAC1"), QStringLiteral("dataddf"), 1).size(),
        static_cast<int>(WroteLines(log).size()));
    checkStored(Now(), false);
}

QTEST_GUILESS_MAIN(RecoveryTest)
#include "recovery_test.moc"
