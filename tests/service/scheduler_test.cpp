#include "config/KIVConfiguration.h"
#include "runcontrol/ImportLock.h"
#include "runtime/AppContext.h"
#include "runtime/KIVLoggerTXT.h"
#include "service/CommonNTSERVICE.h"
#include "service/ScheduledRun.h"
#include "support/TestApp.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <initializer_list>
#include <memory>
#include <stdexcept>

namespace {

const QString kSleepLine = QStringLiteral("Going to Sleep mode. Will next wake up at : ");

// A moment of today (the clock is manual; "today" is only the base of the
// relative times the cases use).
KivDate Today(int hour, int minute, int second = 0)
{
    return Now().dateOnly().addHours(hour).addMinutes(minute).addSecs(second);
}

QStringList Keys(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out << QString::fromLatin1(item);
    return out;
}

void SetSchedule(const QStringList &assignments)
{
    for (const QString &assignment : assignments) {
        const QString key = assignment.section(QLatin1Char('='), 0, 0);
        const QString value = assignment.section(QLatin1Char('='), 1);
        AppConfiguration().setItem(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\") + key, value);
    }
}

} // namespace

class SchedulerTest : public QObject
{
    Q_OBJECT

private slots:
    void firstCheckAfterStart_data();
    void firstCheckAfterStart();
    void minuteTicksRunAtTheScheduledMoments_data();
    void minuteTicksRunAtTheScheduledMoments();
    void longRunSkipsTicksAndDoesNotCatchUp();
    void runNTServiceChecksAtOnceAndStartsTheMinuteTimer();
    void stopDisablesFurtherChecks();
    void sleepLineNamesTheNextWake();
    void unreadableConfigurationSkipsTheRunAndTheSleepLine();
    void runThatFindsTheImportLockHeldWaits();
    void eachRunRereadsVerbosityWithoutClamping_data();
    void eachRunRereadsVerbosityWithoutClamping();
    void errorEscapingTheRunKeepsTheScheduler();
    void starterChecksFromTheEventLoop();
};

// The Part's examples of the first check right after the service starts
// (the form computes the base moment, RunNTService checks at once).
void SchedulerTest::firstCheckAfterStart_data()
{
    QTest::addColumn<QStringList>("schedule");
    QTest::addColumn<KivDate>("started");
    QTest::addColumn<bool>("runsAtOnce");
    QTest::addColumn<KivDate>("nextWake");

    QTest::newRow("daily 00:01, started 10:00: runs now, next tomorrow 00:01")
        << Keys({"DAILY_HOUR=0", "DAILY_MINUTE=1"}) << Today(10, 0) << true << Today(0, 1).addDays(1);
    QTest::newRow("daily 23:30, started 10:00: waits for 23:30")
        << Keys({"DAILY_HOUR=23", "DAILY_MINUTE=30"}) << Today(10, 0) << false << Today(23, 30);
    QTest::newRow("hourly at :30, started 10:05: waits for 10:30")
        << Keys({"HOURLY=YES", "HOURLY_MINUTE=30"}) << Today(10, 5) << false << Today(10, 30);
    QTest::newRow("hourly at :30, started 10:45: this hour's moment passed, runs now, next 11:30")
        << Keys({"HOURLY=YES", "HOURLY_MINUTE=30"}) << Today(10, 45) << true << Today(11, 30);
    QTest::newRow("every 10 minutes, started 10:05:20: runs now, next 10:15:20")
        << Keys({"MINUTELY=YES", "MINUTELY_MINUTE=10"}) << Today(10, 5, 20) << true << Today(10, 15, 20);
    QTest::newRow("HOURLY 'yes' in lower case is not hourly: daily")
        << Keys({"HOURLY=yes", "HOURLY_MINUTE=30", "DAILY_HOUR=23", "DAILY_MINUTE=30"}) << Today(10, 5)
        << false << Today(23, 30);
    QTest::newRow("HOURLY wins over MINUTELY")
        << Keys({"HOURLY=YES", "HOURLY_MINUTE=30", "MINUTELY=YES", "MINUTELY_MINUTE=1"}) << Today(10, 5)
        << false << Today(10, 30);
    QTest::newRow("DAILY NO with HOURLY and MINUTELY NO is still daily")
        << Keys({"DAILY=NO", "HOURLY=NO", "MINUTELY=NO", "DAILY_HOUR=23", "DAILY_MINUTE=30"}) << Today(10, 0)
        << false << Today(23, 30);
}

void SchedulerTest::firstCheckAfterStart()
{
    QFETCH(QStringList, schedule);
    QFETCH(KivDate, started);
    QFETCH(bool, runsAtOnce);
    QFETCH(KivDate, nextWake);

    TestApp app;
    ManualClock clock(started);
    SetClock(&clock);
    SetSchedule(schedule);

    int runs = 0;
    CommonNTSERVICE service;
    service.setRunBody([&runs] {
        ++runs;
        return ScheduledRunOutcome::ImportSucceeded;
    });
    service.RunNTService();

    QCOMPARE(runs, runsAtOnce ? 1 : 0);
    QCOMPARE(service.NextWake(), nextWake);
}

void SchedulerTest::minuteTicksRunAtTheScheduledMoments_data()
{
    QTest::addColumn<QStringList>("schedule");
    QTest::addColumn<KivDate>("started");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QList<KivDate>>("runTimes");

    QTest::newRow("hourly at :30 from 10:05 for 2 h 40 min")
        << Keys({"HOURLY=YES", "HOURLY_MINUTE=30"}) << Today(10, 5) << 160
        << QList<KivDate>{Today(10, 30), Today(11, 30), Today(12, 30)};
    QTest::newRow("MINUTELY_MINUTE 0 runs at every tick")
        << Keys({"MINUTELY=YES", "MINUTELY_MINUTE=0"}) << Today(10, 0) << 3
        << QList<KivDate>{Today(10, 0), Today(10, 1), Today(10, 2), Today(10, 3)};
    QTest::newRow("every 25 minutes from 08:00:30")
        << Keys({"MINUTELY=YES", "MINUTELY_MINUTE=25"}) << Today(8, 0, 30) << 60
        << QList<KivDate>{Today(8, 0, 30), Today(8, 25, 30), Today(8, 50, 30)};
    QTest::newRow("daily at 06:15 over two days from 23:00")
        << Keys({"DAILY_HOUR=6", "DAILY_MINUTE=15"}) << Today(23, 0) << 60 * 32
        << QList<KivDate>{Today(23, 0), Today(6, 15).addDays(1), Today(6, 15).addDays(2)};
}

// The timer ticks every minute; the runs fall on the first tick at or after
// each scheduled moment.
void SchedulerTest::minuteTicksRunAtTheScheduledMoments()
{
    QFETCH(QStringList, schedule);
    QFETCH(KivDate, started);
    QFETCH(int, minutes);
    QFETCH(QList<KivDate>, runTimes);

    TestApp app;
    ManualClock clock(started);
    SetClock(&clock);
    SetSchedule(schedule);

    QList<KivDate> runs;
    CommonNTSERVICE service;
    service.setRunBody([&runs] {
        runs << Now();
        return ScheduledRunOutcome::ImportSucceeded;
    });
    service.RunNTService();
    for (int i = 0; i < minutes; ++i) {
        clock.advanceSecs(60);
        service.MyMinuteTimer().RaiseTimer();
    }
    QCOMPARE(runs, runTimes);
}

// An import that outlasts the period: the ticks during it return at once,
// and the next run is at the first tick at or after the NextWake computed
// when the long run began (missed runs are not caught up).
void SchedulerTest::longRunSkipsTicksAndDoesNotCatchUp()
{
    TestApp app;
    ManualClock clock(Today(10, 29));
    SetClock(&clock);
    SetSchedule(Keys({"HOURLY=YES", "HOURLY_MINUTE=30"}));

    CommonNTSERVICE service;
    QList<KivDate> runs;
    int ticksDuringRun = 0;
    service.setRunBody([&] {
        runs << Now();
        if (runs.size() == 1) {
            // Two and a half hours of import, with the timer firing each
            // minute while the import lets events through.
            for (int i = 0; i < 150; ++i) {
                clock.advanceSecs(60);
                ++ticksDuringRun;
                service.MyMinuteTimer_Timer();
                if (!service.Busy())
                    throw std::logic_error("busy flag cleared during the run");
            }
        }
        return ScheduledRunOutcome::ImportSucceeded;
    });
    service.RunNTService();
    QVERIFY(runs.isEmpty());

    clock.set(Today(10, 30));
    service.MyMinuteTimer_Timer();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(ticksDuringRun, 150);
    QVERIFY(!service.Busy());
    // Computed when the run began; 11:30 and 12:30 have passed meanwhile.
    QCOMPARE(service.NextWake(), Today(11, 30));
    QVERIFY(app.logContains(kSleepLine + Today(11, 30).format(QStringLiteral("mm/dd/yyyy HH:nn:ss"))));

    clock.advanceSecs(60); // 13:01, the first tick after the run
    service.MyMinuteTimer_Timer();
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs.last(), Today(13, 1));
    QCOMPARE(service.NextWake(), Today(14, 30));
}

void SchedulerTest::runNTServiceChecksAtOnceAndStartsTheMinuteTimer()
{
    TestApp app;
    ManualClock clock(Today(10, 0));
    SetClock(&clock);

    int runs = 0;
    CommonNTSERVICE service;
    service.setRunBody([&runs] {
        ++runs;
        return ScheduledRunOutcome::ImportSucceeded;
    });
    QVERIFY(!service.MyMinuteTimer().Enabled());
    service.RunNTService();
    QCOMPARE(runs, 1); // daily 00:01 by default: due at once
    QVERIFY(service.MyMinuteTimer().Enabled());
    QVERIFY(service.MyMinuteTimer().isRunning());
    QCOMPARE(service.MyMinuteTimer().Interval(), 60000);
    QCOMPARE(service.MyMinuteTimer().id(), QStringLiteral("NTService_Scheduler"));
}

void SchedulerTest::stopDisablesFurtherChecks()
{
    TestApp app;
    ManualClock clock(Today(10, 0));
    SetClock(&clock);
    CommonNTSERVICE service;
    service.setRunBody([] { return ScheduledRunOutcome::ImportSucceeded; });
    service.RunNTService();
    service.Command1_Click();
    QVERIFY(!service.MyMinuteTimer().Enabled());
    QVERIFY(!service.MyMinuteTimer().isRunning());
}

void SchedulerTest::sleepLineNamesTheNextWake()
{
    TestApp app;
    ManualClock clock(Today(9, 59, 59));
    SetClock(&clock);
    SetSchedule(Keys({"MINUTELY=YES", "MINUTELY_MINUTE=10"}));
    CommonNTSERVICE service;
    service.setRunBody([] { return ScheduledRunOutcome::ImportFailed; });
    service.RunNTService();
    // The line follows a failed import too: only the schedule is reported.
    QVERIFY(
        app.logLines().contains(kSleepLine + Today(10, 9, 59).format(QStringLiteral("mm/dd/yyyy HH:nn:ss"))));
}

// The real run body: a configuration file that cannot be read skips the
// import and writes no sleep line; NextWake has already moved on.
void SchedulerTest::unreadableConfigurationSkipsTheRunAndTheSleepLine()
{
    TestApp app;
    ManualClock clock(Today(10, 0));
    SetClock(&clock);
    QFile file(app.configPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("<notkivconfiguration/>");
    file.close();

    CommonNTSERVICE service;
    QSignalSpy finished(&service, &CommonNTSERVICE::runFinished);
    service.RunNTService();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(
        finished.first().first().value<ScheduledRunOutcome>(), ScheduledRunOutcome::ConfigurationUnreadable);
    QVERIFY(!app.logContains(kSleepLine));
    QVERIFY(!app.logContains(QStringLiteral("Scanning all facilities")));
    QCOMPARE(service.NextWake(), Today(0, 1).addDays(1));
}

// The real run body, while another import of the program folder holds its
// lock: the due run waits, is tried again at every tick (each logged) and
// runs once the lock is free, saying how long it waited; no scheduled run is
// lost.
void SchedulerTest::runThatFindsTheImportLockHeldWaits()
{
    TestApp app;
    ManualClock clock(Today(10, 0));
    SetClock(&clock);
    SetSchedule(Keys({"DAILY=YES", "DAILY_HOUR=10", "DAILY_MINUTE=0"}));
    QVERIFY(app.config().SaveConfig());
    std::unique_ptr<ImportLock> other = ImportLock::TryAcquire(app.programDir());
    QVERIFY(other && other->held());

    CommonNTSERVICE service;
    QSignalSpy finished(&service, &CommonNTSERVICE::runFinished);
    service.RunNTService();
    const QString waits
        = QStringLiteral("Scheduled import waits: Import refused: another import of the program "
                         "folder ")
        + app.programDir() + QStringLiteral(" is running (pid ");
    auto waited = [&app, &waits] {
        int n = 0;
        for (const QString &line : app.logLines())
            n += line.startsWith(waits) && line.endsWith(QStringLiteral(". Trying again in a minute."));
        return n;
    };
    QCOMPARE(waited(), 1);
    QCOMPARE(finished.size(), 0);
    QVERIFY(!app.logContains(kSleepLine));
    QCOMPARE(service.NextWake(), Today(10, 0).addDays(1));

    clock.advanceSecs(60);
    service.MyMinuteTimer_Timer();
    QCOMPARE(waited(), 2);

    other.reset();
    clock.advanceSecs(60);
    service.MyMinuteTimer_Timer();
    QCOMPARE(finished.size(), 1);
    QVERIFY(app.logLines().contains(
        QStringLiteral("Scheduled import ran after waiting 2 minute(s) for another import "
                       "of the program folder to end.")));
    QVERIFY(app.logContains(kSleepLine));
    // Ran: the next tick waits for tomorrow's moment again.
    clock.advanceSecs(60);
    service.MyMinuteTimer_Timer();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(waited(), 2);
}

void SchedulerTest::eachRunRereadsVerbosityWithoutClamping_data()
{
    QTest::addColumn<QString>("fileVerbosity");
    QTest::addColumn<int>("verbosity");
    QTest::addColumn<bool>("linesWritten");

    QTest::newRow("12 lets every line through") << QStringLiteral("12") << 12 << true;
    QTest::newRow("-1 drops every line, level 0 too") << QStringLiteral("-1") << -1 << false;
    QTest::newRow("3") << QStringLiteral("3") << 3 << true;
}

// The real run body: re-read the file, set the verbosity from it without the
// start-up's clamping, run ImportAll of the run control (here against a
// target port that refuses connections, so the gathering fails at once),
// then the sleep line.
void SchedulerTest::eachRunRereadsVerbosityWithoutClamping()
{
    QFETCH(QString, fileVerbosity);
    QFETCH(int, verbosity);
    QFETCH(bool, linesWritten);

    TestApp app;
    ManualClock clock(Today(10, 0));
    SetClock(&clock);
    KIVConfiguration &config = AppConfiguration();
    config.setItem(
        QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_PROVIDER"), QStringLiteral("PostgreSQL Unicode"));
    config.setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE"), QStringLiteral("127.0.0.1"));
    config.setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS"), QStringLiteral("Port=1;"));
    config.setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_TIMEOUT"), QStringLiteral("3"));
    config.setItem(QStringLiteral("OPTIONS\\LOG_VERBOSITY"), fileVerbosity);
    QVERIFY(config.SaveConfig());
    app.clearLog();

    CommonNTSERVICE service;
    QSignalSpy finished(&service, &CommonNTSERVICE::runFinished);
    service.RunNTService();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().value<ScheduledRunOutcome>(), ScheduledRunOutcome::ImportFailed);
    QCOMPARE(AppLogger().Verbosity(), verbosity);
    QCOMPARE(app.logContains(QStringLiteral("PROMPT= Error :")), linesWritten);
    QCOMPARE(app.logContains(QStringLiteral("TITLE= Failed to connect to Norv TAMO")), linesWritten);
    QCOMPARE(app.logContains(kSleepLine + service.NextWake().format(QStringLiteral("mm/dd/yyyy HH:nn:ss"))),
        linesWritten);
}

void SchedulerTest::errorEscapingTheRunKeepsTheScheduler()
{
    TestApp app;
    ManualClock clock(Today(10, 0));
    SetClock(&clock);
    SetSchedule(Keys({"MINUTELY=YES", "MINUTELY_MINUTE=10"}));
    CommonNTSERVICE service;
    int runs = 0;
    service.setRunBody([&runs]() -> ScheduledRunOutcome {
        if (++runs == 1)
            throw KivError(6, QStringLiteral("Overflow"));
        return ScheduledRunOutcome::ImportSucceeded;
    });
    service.RunNTService();
    QVERIFY(!service.Busy());
    QVERIFY(app.logContains(QStringLiteral("Scheduled run ended by an unexpected error: Overflow")));
    clock.set(Today(10, 10));
    service.MyMinuteTimer().RaiseTimer();
    QCOMPARE(runs, 2);
}

// The service's starter leaves the first check to the event loop, so that a
// stop request during the first import is not lost: the import runs at the
// loop's first turn, and ends the program's loop when it returns.
void SchedulerTest::starterChecksFromTheEventLoop()
{
    TestApp app;
    ManualClock clock(Today(10, 0));
    SetClock(&clock);
    KIVConfiguration &config = AppConfiguration();
    config.setItem(
        QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_PROVIDER"), QStringLiteral("PostgreSQL Unicode"));
    config.setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE"), QStringLiteral("127.0.0.1"));
    config.setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS"), QStringLiteral("Port=1;"));
    QVERIFY(config.SaveConfig());
    app.clearLog();

    StartNTService();
    std::unique_ptr<CommonNTSERVICE> service(QCoreApplication::instance()->findChild<CommonNTSERVICE *>());
    QVERIFY(service);
    QCOMPARE(service->Caption(), QStringLiteral("52817"));
    QVERIFY(!service->MyMinuteTimer().Enabled());
    QVERIFY(!app.logContains(kSleepLine));

    QTRY_VERIFY(service->MyMinuteTimer().Enabled());
    QVERIFY(app.logContains(QStringLiteral("TITLE= Failed to connect to Norv TAMO")));
    QVERIFY(app.logContains(kSleepLine));
}

QTEST_GUILESS_MAIN(SchedulerTest)
#include "scheduler_test.moc"
