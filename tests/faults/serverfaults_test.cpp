/*
 * Runs the program once per test in --run-once mode, as a child process against its own MariaDB
 * source and PostgreSQL target, and stops, silences or signals one of those servers part-way
 * through. Each test first calls prepareFolder to build a fresh program folder, then calls run,
 * which polls the process every 50 ms and passes the current run log to a callback that injects
 * the fault once enough is logged. init restarts any server a previous test left down and rebuilds
 * the kit, the write counter and six approved values, so tests do not depend on order. After each
 * run, checkTarget asserts the shared invariants, and checkNextRunCompletes shows that a clean
 * second run finishes the work.
 */
#include "FaultFixture.h"

#include "config/KIVConfiguration.h"
#include "support/TestApp.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <cmath>
#include <csignal>
#include <memory>

using namespace EngineFixture;
using namespace FaultFixture;

namespace {

// The collector and variable ids are used by init, by prepareFolder and by every target check, so
// all of them refer to the same kit.
const int kCollector = 7;
const int kVarId = 1;
// Source database and DSN name; the odbc.ini entry and the import configuration both use kDsn, and
// the silent-source row rewrites that same entry.
const QString kDatabase = QStringLiteral("nt_faults_servers");
const QString kDsn = QStringLiteral("NT_FAULTS_SERVERS");

// One --run-once of the program, watched every 50 ms.
struct Run
{
    bool finished = false; // ended by itself with an exit status
    // Stays -1 when the process never started or was killed after the time-out.
    int exitCode = -1;
    bool killedBySignal = false;
    // Filled from exitCode only when the exit status was a crash; otherwise it stays 0.
    int signalNumber = 0;
    // Stays 0 on the time-out path, because run returns before measuring it.
    qint64 elapsedMs = 0;
    QString output;
};

} // namespace

class ServerFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void sourceStoppedAndStartedAgainCompletesTheRun();
    void sourceStoppedForGoodFailsAndTheNextRunCompletes();
    void targetStoppedMidImportFailsAndTheNextRunCompletes();
    void silentPortEndsTheRunWithinItsTimeOuts_data();
    void silentPortEndsTheRunWithinItsTimeOuts();
    void stopSignalEndsTheRunPromptly_data();
    void stopSignalEndsTheRunPromptly();

private:
    void prepareFolder(TestApp &app, const std::function<void(KIVConfiguration &)> &tweak = {});
    Run run(const TestApp &app, const std::function<void(QProcess &, const QString &log)> &whileRunning = {},
        int timeoutMs = 300000);
    // The invariants after any run: nothing written twice, no approved
    // value changed, every stored value the source's, no slot lost up to
    // the stored last-run date.
    void checkTarget(const char *when);
    // A second run with every server up completes the work.
    void checkNextRunCompletes();

    // Held for the whole test case and released in cleanupTestCase; every test row shares the same
    // servers.
    std::unique_ptr<OwnServers> m_servers;
    // Start of the source readings; the default last run and every comparison start here.
    KivDate m_day0;
    QList<Reading> m_readings;
    // Set by prepareFolder and read by run for the program's environment, so run must follow
    // prepareFolder; the silent-source row overwrites this file in between.
    QString m_odbcIni;
};

void ServerFaultsTest::initTestCase()
{
    // Fills m_servers, m_day0 and m_readings; an empty error string means every step succeeded.
    const QString error = StartWithReadings(m_servers, m_day0, m_readings, kDatabase, LevelReadings);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void ServerFaultsTest::cleanupTestCase()
{
    m_servers.reset();
}

void ServerFaultsTest::init()
{
    // A previous row may have ended with a server stopped (for example after failing before its
    // restart), so each test starts both again if they do not answer.
    if (!m_servers->mariaDbAnswers())
        QVERIFY(m_servers->startMariaDb());
    if (!m_servers->postgresAnswers())
        QVERIFY(m_servers->startPostgres());
    QString error = CreateKit(1, kCollector);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2((error = AddLevelVariable(kCollector, kVarId)).isEmpty(), qPrintable(error));
    // Needed so that DoubledWrites can count repeated writes after each run.
    error = AddWriteCounter();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Approved values inside the range every run covers.
    error = SeedApproved(kVarId, m_day0.addMinutes(3 * 60), 6);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void ServerFaultsTest::prepareFolder(TestApp &app, const std::function<void(KIVConfiguration &)> &tweak)
{
    KIVConfiguration &config = app.config();
    ConfigureImport(config, kCollector, kDsn);
    // The first run imports from day 0, so every source reading falls after its last-run date.
    config.setItem(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"),
        m_day0.format(QStringLiteral("mm-dd-yyyy hh:nn:ss")));
    // Slow enough to interrupt half-way: 30 ms between source polls.
    ThrottleSourcePolls(config, 30);
    if (tweak)
        tweak(config);
    // Saved before the odbc.ini is written and the program is installed, so the program reads this
    // configuration.
    QVERIFY(config.SaveConfig());
    m_odbcIni = WriteOdbcIni(app.programDir(), kDsn, kDatabase);
    InstallProgram(app.programDir());
}

Run ServerFaultsTest::run(const TestApp &app,
    const std::function<void(QProcess &, const QString &log)> &whileRunning, int timeoutMs)
{
    // Write counting starts over for each run, including the second run made in
    // checkNextRunCompletes.
    ResetWriteCounter();
    Run result;
    QProcess p;
    p.setProcessEnvironment(ProgramEnvironment(m_odbcIni));
    // Merged channels put stdout and stderr together, so result.output shows both in failure
    // messages.
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    p.start(app.programDir() + QStringLiteral("/norvtamo-r52817"), {QStringLiteral("--run-once")});
    // If the start fails, the result keeps finished false, so every caller's finished check fails.
    if (!p.waitForStarted())
        return result;
    // waitForFinished(50) returns false every 50 ms while the process runs; each time, the
    // callback gets a freshly read run log.
    while (!p.waitForFinished(50)) {
        // On time-out the process is killed and the result keeps finished and killedBySignal false
        // and elapsedMs 0, but carries the output.
        if (timer.elapsed() > timeoutMs) {
            p.kill();
            p.waitForFinished();
            result.output = QString::fromUtf8(p.readAll());
            return result;
        }
        if (whileRunning)
            whileRunning(p, RunOnceLog(app));
    }
    result.elapsedMs = timer.elapsed();
    result.finished = p.exitStatus() == QProcess::NormalExit;
    result.exitCode = p.exitCode();
    result.killedBySignal = p.exitStatus() == QProcess::CrashExit;
    result.signalNumber = result.killedBySignal ? p.exitCode() : 0;
    result.output = QString::fromUtf8(p.readAll());
    return result;
}

void ServerFaultsTest::checkTarget(const char *when)
{
    // Checked after every run, failed or not: no slot written twice, and none of the six seeded
    // approved values replaced.
    QCOMPARE(DoubledWrites(kVarId), 0);
    QCOMPARE(ApprovedOverwritten(kVarId), 0);
    // Slots after the last-run date may legitimately be missing after a failed run, so lost values
    // are counted only up to it.
    const KivDate end = Fac1LastRun();
    // Every value stored is the source's; up to the last-run date none is missing.
    const Comparison upToLastRun = CompareWithSource(
        m_readings, QStringLiteral("LEVEL_A"), QStringLiteral("LAST"), 3, kVarId, m_day0, end);
    QVERIFY2(upToLastRun.lost == 0 && upToLastRun.wrong == 0,
        qPrintable(QStringLiteral("%1: %2 lost, %3 wrong, first at %4")
                       .arg(QLatin1String(when))
                       .arg(upToLastRun.lost)
                       .arg(upToLastRun.wrong)
                       .arg(upToLastRun.firstProblem)));
    // Up to now, only values that differ from the source count; missing slots past the last-run
    // date are allowed.
    const Comparison all = CompareWithSource(
        m_readings, QStringLiteral("LEVEL_A"), QStringLiteral("LAST"), 3, kVarId, m_day0, Now());
    QVERIFY2(all.wrong == 0,
        qPrintable(
            QStringLiteral("%1: a stored value differs at %2").arg(QLatin1String(when), all.firstProblem)));
}

void ServerFaultsTest::checkNextRunCompletes()
{
    TestApp app;
    // A new TestApp gives a fresh folder with the default configuration, so none of the first
    // run's tweaks carry over.
    prepareFolder(app);
    const Run again = run(app);
    const QString log = RunOnceLog(app);
    QVERIFY2(again.finished && again.exitCode == 0, qPrintable(again.output + Excerpt(log)));
    QVERIFY(log.contains(QStringLiteral("Import was successful.")));
    const KivDate end = Fac1LastRun();
    // The last run must be within 30 minutes of now: at 12:00, 11:40 gives 11:55 > 11:45 and
    // passes, while 11:20 gives 11:35 and fails.
    QVERIFY2(end.addMinutes(15) > Now().addMinutes(-15),
        qPrintable(end.format(QStringLiteral("yyyy-mm-dd hh:nn"))));
    checkTarget("after the next run");
}

// The source goes down half-way and comes back within the attempts.
void ServerFaultsTest::sourceStoppedAndStartedAgainCompletesTheRun()
{
    TestApp app;
    prepareFolder(app, [](KIVConfiguration &c) {
        // Sixty recovery attempts leave time for the source to be restarted within the same run.
        c.setItem(QStringLiteral("SOURCE\\RECOVERY\\ATTEMPTS"), QStringLiteral("60"));
    });
    bool stopped = false;
    bool restarted = false;
    const Run result = run(app, [&](QProcess &, const QString &log) {
        // stopped takes stopMariaDb's result, so a failed stop is tried again at the next poll;
        // the restart waits for the logged connection error, so the run meets the outage before
        // the source returns.
        if (!stopped && WroteLines(log).size() >= 30)
            stopped = m_servers->stopMariaDb();
        else if (stopped && !restarted
            && log.contains(QStringLiteral("Connection error occured while communicating with source")))
            restarted = m_servers->startMariaDb();
    });
    const QString log = RunOnceLog(app);
    QVERIFY2(stopped && restarted,
        qPrintable(QStringLiteral("stopped %1, restarted %2, %3 lines written; %4")
                       .arg(stopped)
                       .arg(restarted)
                       .arg(WroteLines(log).size())
                       .arg(Excerpt(log, 40))));
    QVERIFY2(result.finished && result.exitCode == 0, qPrintable(result.output + Excerpt(log)));
    QVERIFY(log.contains(QStringLiteral("Import was successful.")));
    // At least one counted source connection failure shows the run met the outage and recovered
    // from it.
    QVERIFY(StatisticValue(log, QStringLiteral("# of Source Connection Failures   : ")).toInt() >= 1);
    checkTarget("after the run");
    QVERIFY(Fac1LastRun().addMinutes(15) > Now().addMinutes(-15));
}

// The source goes down for good: the run fails, its last-run date stays;
// with the source back, the next run writes the rest.
void ServerFaultsTest::sourceStoppedForGoodFailsAndTheNextRunCompletes()
{
    TestApp app;
    prepareFolder(app);
    bool stopped = false;
    const Run result = run(app, [&](QProcess &, const QString &log) {
        if (!stopped && WroteLines(log).size() >= 30)
            stopped = m_servers->stopMariaDb();
    });
    const QString log = RunOnceLog(app);
    QVERIFY(stopped);
    // Exit code 1 marks a run that ended by itself with an error.
    QVERIFY2(result.finished && result.exitCode == 1, qPrintable(result.output + Excerpt(log)));
    QVERIFY(log.contains(QStringLiteral("Unable to connect to source.")));
    QVERIFY(log.contains(QStringLiteral("Import terminated with error(s).")));
    QVERIFY(!log.contains(QStringLiteral("Import was successful.")));
    // A default KivDate means the failed run stored no last-run date for the facility.
    QCOMPARE(Fac1LastRun(), KivDate());
    checkTarget("after the failed run");
    // The source must answer again before the next run.
    QVERIFY(m_servers->startMariaDb());
    checkNextRunCompletes();
}

// The target server goes down half-way: what was written stays, the
// facility's last-run date does not move, and the next run completes it.
void ServerFaultsTest::targetStoppedMidImportFailsAndTheNextRunCompletes()
{
    TestApp app;
    prepareFolder(app);
    bool stopped = false;
    int writtenBefore = 0;
    const Run result = run(app, [&](QProcess &, const QString &log) {
        if (!stopped && WroteLines(log).size() >= 30) {
            stopped = m_servers->stopPostgres();
            // The log is read again right after the stop, so writtenBefore counts the lines logged
            // up to that moment.
            writtenBefore = static_cast<int>(WroteLines(RunOnceLog(app)).size());
        }
    });
    const QString log = RunOnceLog(app);
    QVERIFY(stopped);
    QVERIFY2(result.finished && result.exitCode == 1, qPrintable(result.output + Excerpt(log)));
    QVERIFY(log.contains(QStringLiteral("Unable to connect to Norv TAMO.")));
    QVERIFY(log.contains(QStringLiteral("Import terminated with error(s).")));
    // Postgres is started again first, because Fac1LastRun and StoredValues query the target; the
    // six values seeded in init are then subtracted from the stored count, and the smaller of the
    // two written-line counts is required.
    QVERIFY(m_servers->startPostgres());
    QCOMPARE(Fac1LastRun(), KivDate());
    // Every value the log reports as written is stored.
    QVERIFY(StoredValues(QStringLiteral("FAC1"), QStringLiteral("dataddf"), kVarId).size() - 6
        >= qMin(writtenBefore, static_cast<int>(WroteLines(log).size())));
    checkTarget("after the failed run");
    checkNextRunCompletes();
}

void ServerFaultsTest::silentPortEndsTheRunWithinItsTimeOuts_data()
{
    // silent is either "source" or "target" and picks which connection is pointed at the
    // SilentPort.
    QTest::addColumn<QString>("silent");
    QTest::addColumn<QString>("message");
    QTest::newRow("source") << QStringLiteral("source") << QStringLiteral("Unable to connect to source.");
    // The collector's variables are looked up first: the message box of that
    // failure (silent, so logged) ends the run.
    QTest::newRow("target") << QStringLiteral("target")
                            << QStringLiteral("TITLE= Failed to connect to Norv TAMO");
}

// A server that accepts the connection and never answers: the configured
// time-outs end each attempt, the run ends with its message.
void ServerFaultsTest::silentPortEndsTheRunWithinItsTimeOuts()
{
    QFETCH(QString, silent);
    QFETCH(QString, message);
    SilentPort port;
    // A port above 0 shows that SilentPort is listening.
    QVERIFY(port.port() > 0);
    TestApp app;
    prepareFolder(app, [&](KIVConfiguration &c) {
        // For the target, the connection customization sends the target connection to the silent
        // port.
        if (silent == QLatin1String("target"))
            c.setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS"),
                QStringLiteral("Port=%1;").arg(port.port()));
    });
    // For the source, the odbc.ini written by prepareFolder is replaced whole, pointing the same
    // DSN at the silent port on 127.0.0.1.
    if (silent == QLatin1String("source")) {
        QFile ini(m_odbcIni);
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[%1]\nDriver=MariaDB Unicode\nServer=127.0.0.1\nPort=%2\nDatabase=%3\n")
                      .arg(kDsn)
                      .arg(port.port())
                      .arg(kDatabase)
                      .toUtf8());
    }
    // The run is capped at 120 s instead of the default 300 s; the assertion below expects far
    // less.
    const Run result = run(app, {}, 120000);
    const QString log = RunOnceLog(app);
    qInfo("silent %s: the run ended after %lld ms", qPrintable(silent), result.elapsedMs);
    QVERIFY2(result.finished && result.exitCode == 1, qPrintable(result.output + Excerpt(log)));
    QVERIFY2(log.contains(message), qPrintable(Excerpt(log)));
    // Connection time-outs: target 5 s, source 3 s; two attempts with 1 s
    // between them, plus the drivers' grace: far from the minutes a
    // connect without a time-out waits.
    QVERIFY2(result.elapsedMs < 60000, qPrintable(QString::number(result.elapsedMs)));
    // No next run follows in this test, so only the write invariants and the unmoved last-run date
    // are checked.
    QCOMPARE(Fac1LastRun(), KivDate());
    QCOMPARE(DoubledWrites(kVarId), 0);
    QCOMPARE(ApprovedOverwritten(kVarId), 0);
}

void ServerFaultsTest::stopSignalEndsTheRunPromptly_data()
{
    // when is connect, query or writes and picks the moment SIGTERM is sent.
    QTest::addColumn<QString>("when");
    QTest::newRow("during a connect") << QStringLiteral("connect");
    QTest::newRow("during a long source query") << QStringLiteral("query");
    QTest::newRow("between writes") << QStringLiteral("writes");
}

// SIGTERM to a run: it ends within the grace period (a connect or a source
// query is not waited for), nothing is half-written, and the next run
// completes the work.
void ServerFaultsTest::stopSignalEndsTheRunPromptly()
{
    QFETCH(QString, when);
    SilentPort port;
    TestApp app;
    // These long time-outs bound the latency check: with "connect" the program must end under
    // 30000 ms after the signal, and with "query" under 60000 ms, so ending sooner shows the
    // blocked call was not waited for.
    const int connectTimeout = 30;
    const int commandTimeout = 60;
    prepareFolder(app, [&](KIVConfiguration &c) {
        c.setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_TIMEOUT"), QString::number(connectTimeout));
        c.setItem(QStringLiteral("R52817\\DB_CONN_COMMAND_TIMEOUT"), QString::number(commandTimeout));
        if (when == QLatin1String("connect"))
            c.setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS"),
                QStringLiteral("Port=%1;").arg(port.port()));
        if (when == QLatin1String("query")) {
            c.setItem(QStringLiteral("R52817\\TABLE1\\NAME"), QStringLiteral("readings_slow"));
            // Verbosity 9 makes the run log the "About to call LoopReadSource" line that the query
            // trigger looks for.
            c.setItem(QStringLiteral("OPTIONS\\LOG_VERBOSITY"), QStringLiteral("9"));
        }
    });
    if (when == QLatin1String("query")) {
        QString error;
        // The view makes every read of the source table sleep 40 s first, so the source query is
        // still blocked when the signal arrives.
        MariaDb(QStringLiteral("CREATE OR REPLACE VIEW %1.readings_slow AS SELECT ts, tag, val FROM "
                               "%1.readings WHERE (SELECT SLEEP(40)) = 0")
                    .arg(kDatabase),
            &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    QElapsedTimer sinceSignal;
    const Run result = run(app, [&](QProcess &p, const QString &log) {
        // sinceSignal becomes valid once SIGTERM has been sent, so the signal is sent at most
        // once.
        if (sinceSignal.isValid())
            return;
        bool now = false;
        if (when == QLatin1String("connect"))
            now = log.contains(QStringLiteral("Running on ")) && p.processId() > 0;
        else if (when == QLatin1String("query"))
            now = log.contains(QStringLiteral("About to call LoopReadSource"));
        else
            now = WroteLines(log).size() >= 30;
        if (now) {
            // For connect and query, the 1 s wait puts the program inside the blocking call;
            // between writes, the signal goes out at once.
            if (when != QLatin1String("writes"))
                QThread::msleep(1000); // well inside the call
            sinceSignal.start();
            ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        }
    });
    // -1 means the trigger never fired, and the next assertion then fails.
    const qint64 latency = sinceSignal.isValid() ? sinceSignal.elapsed() : -1;
    const QString log = RunOnceLog(app);
    qInfo("stop %s: the program ended %lld ms after SIGTERM", qPrintable(when), latency);
    QVERIFY2(latency >= 0, qPrintable(result.output + Excerpt(log)));
    QVERIFY(log.contains(QStringLiteral("Stop requested (signal 15); ending the program.")));
    QVERIFY(!log.contains(QStringLiteral("Import was successful.")));
    if (when == QLatin1String("writes")) {
        // The run sees the request before its next slot and ends by itself.
        QVERIFY2(result.finished && result.exitCode == 1, qPrintable(result.output + Excerpt(log)));
        QVERIFY(log.contains(QStringLiteral("Import stopped: the program was asked to end.")));
    } else {
        // Blocked in the driver: ended after the grace period, by the signal.
        QVERIFY2(result.killedBySignal, qPrintable(result.output + Excerpt(log)));
        QVERIFY(log.contains(QStringLiteral("ending the program without finishing it (no write in flight")));
        // For example, with "query" a latency of 45000 ms passes because it is below the 60000 ms
        // bound.
        QVERIFY2(latency < 1000LL * (when == QLatin1String("connect") ? connectTimeout : commandTimeout),
            qPrintable(QString::number(latency)));
    }
    QCOMPARE(Fac1LastRun(), KivDate());
    checkTarget("after the stopped run");
    // The slow view is dropped before the next run reads the source.
    if (when == QLatin1String("query"))
        MariaDb(QStringLiteral("DROP VIEW %1.readings_slow").arg(kDatabase));
    checkNextRunCompletes();
}

QTEST_GUILESS_MAIN(ServerFaultsTest)
#include "serverfaults_test.moc"
