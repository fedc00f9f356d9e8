// The service's health report in-process: the notify protocol spoken to a
// local datagram socket named by NOTIFY_SOCKET (what the service manager
// listens on), the STATUS lines, the watchdog pings, the stall rule and the
// two optional configuration keys. Time comes from manual clocks.

#include "config/KIVConfiguration.h"
#include "csvcloud/CsvSettings.h"
#include "engine/ImportSettings.h"
#include "runtime/AppContext.h"
#include "runtime/RunHealth.h"
#include "service/CommonNTSERVICE.h"
#include "service/HealthClock.h"
#include "service/HealthMetrics.h"
#include "service/ServiceHealth.h"
#include "support/TestApp.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// 2026-03-14 09:00:00 UTC.
constexpr qint64 kStartUtc = 1773478800000;

// A datagram socket bound to a fresh path, named by NOTIFY_SOCKET while it
// lives: it receives what the program tells the service manager.
class NotifySocket final
{
public:
    NotifySocket()
    {
        const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("notify")));
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, path.constData(), sizeof(address.sun_path));
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
        qputenv("NOTIFY_SOCKET", path);
    }
    ~NotifySocket()
    {
        qunsetenv("NOTIFY_SOCKET");
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NotifySocket(const NotifySocket &) = delete;
    NotifySocket &operator=(const NotifySocket &) = delete;

    bool isBound() const { return m_bound; }

    // The datagrams received since the last call, in order, each as its
    // lines joined with "|".
    QStringList take()
    {
        QStringList out;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
            if (n < 0)
                break;
            out << QString::fromUtf8(buffer, n).split(QLatin1Char('\n')).join(QLatin1Char('|'));
        }
        return out;
    }

private:
    QTemporaryDir m_dir;
    int m_fd = -1;
    bool m_bound = false;
};

// Sets or unsets the variables the service manager gives a watched service,
// and restores them at the end of the test.
class WatchdogEnvironment final
{
public:
    explicit WatchdogEnvironment(const QByteArray &usec, const QByteArray &pid = {})
    {
        set("WATCHDOG_USEC", usec);
        set("WATCHDOG_PID", pid);
    }
    ~WatchdogEnvironment()
    {
        qunsetenv("WATCHDOG_USEC");
        qunsetenv("WATCHDOG_PID");
    }
    WatchdogEnvironment(const WatchdogEnvironment &) = delete;
    WatchdogEnvironment &operator=(const WatchdogEnvironment &) = delete;

private:
    static void set(const char *name, const QByteArray &value)
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
};

// A health report installed as the process's listener for one test.
class InstalledHealth final
{
public:
    InstalledHealth(const HealthClock &clock, bool notify)
        : m_health(clock, notify)
    {
        App().health = &m_health;
    }
    ~InstalledHealth() { App().health = nullptr; }
    InstalledHealth(const InstalledHealth &) = delete;
    InstalledHealth &operator=(const InstalledHealth &) = delete;
    ServiceHealth &operator*() { return m_health; }
    ServiceHealth *operator->() { return &m_health; }

private:
    ServiceHealth m_health;
};

QString Local(qint64 utcMSecs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMSecs, Qt::LocalTime)
        .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

KivDate Today(int hour, int minute)
{
    return Now().dateOnly().addHours(hour).addMinutes(minute);
}

HealthMetrics ReadMetrics(const QString &path)
{
    const MetricsFileRead read = ReadMetricsFile(path);
    if (read.state != MetricsFileRead::State::Read)
        qWarning("metrics file %s: %s", qPrintable(path), qPrintable(read.error));
    return read.metrics;
}

// Writes a configuration key into the file the way an administrator adds it
// (the default file does not hold the health keys) and reads the file again.
void AddToConfigurationFile(const QString &path, const QString &options)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    QVERIFY(text.contains(QStringLiteral("</OPTIONS>")));
    text.replace(QStringLiteral("</OPTIONS>"), options + QStringLiteral("</OPTIONS>"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    file.close();
    QVERIFY(AppConfiguration().ReadConfig());
}

// Counts what an import reports.
class CountingSink final : public RunHealthSink
{
public:
    void slotDone() override { ++slotCount; }
    void waiting() override { ++waitCount; }
    void facilityImported(const QString &) override { }
    void sessionCounted(const SessionCounts &) override { }
    void failed(Failure) override { }
    int slotCount = 0;
    int waitCount = 0;
};

} // namespace

class tst_ServiceHealth : public QObject
{
    Q_OBJECT

private slots:
    void schedulerSpeaksTheNotifyProtocolInOrder();
    void readyNamesAFirstRunThatIsNotDueYet();
    void statusAfterARun_data();
    void statusAfterARun();
    void watchdogPings_data();
    void watchdogPings();
    void singleRunSendsNothing();
    void stallMakesTheServiceUnhealthyInBothPlaces_data();
    void stallMakesTheServiceUnhealthyInBothPlaces();
    void aRunThatKeepsMovingStaysHealthy();
    void healthKeysAreReadWhenPresentAndNeverAdded();
    void longWaitsReportThatTheProcessLives();
};

// READY when the scheduler starts (before the first, due, import), a
// watchdog ping at the tick, "running" while the import runs and the
// run's summary after it.
void tst_ServiceHealth::schedulerSpeaksTheNotifyProtocolInOrder()
{
    TestApp app;
    ManualClock schedulerClock(KivDate::fromParts(2026, 3, 14, 10, 0, 0));
    SetClock(&schedulerClock);
    ManualHealthClock clock(kStartUtc);
    NotifySocket socket;
    QVERIFY(socket.isBound());
    WatchdogEnvironment watchdog("150000000");
    InstalledHealth health(clock, true);

    CommonNTSERVICE service;
    service.setHealth(&*health);
    service.setRunBody([&clock] {
        clock.advanceSecs(95);
        ReportFacilityImported(QStringLiteral("FAC1"));
        ReportSessionCounts({.sourceReads = 2000, .valuesWritten = 1234});
        return ScheduledRunOutcome::ImportSucceeded;
    });
    service.RunNTService();

    QCOMPARE(socket.take(),
        QStringList({QStringLiteral("READY=1|STATUS=starting, first run now"), QStringLiteral("WATCHDOG=1"),
            QStringLiteral("STATUS=running since ") + Local(kStartUtc),
            QStringLiteral("STATUS=last run ") + Local(kStartUtc)
                + QStringLiteral(" ok, 1,234 values, 0 failures")}));

    // A tick without a due run only pings.
    clock.advanceSecs(60);
    service.MyMinuteTimer_Timer();
    QCOMPARE(socket.take(), QStringList{QStringLiteral("WATCHDOG=1")});
}

void tst_ServiceHealth::readyNamesAFirstRunThatIsNotDueYet()
{
    TestApp app;
    ManualClock schedulerClock(KivDate::fromParts(2026, 3, 14, 10, 0, 0));
    SetClock(&schedulerClock);
    AppConfiguration().setItem(
        QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR"), QStringLiteral("23"));
    ManualHealthClock clock(kStartUtc);
    NotifySocket socket;
    WatchdogEnvironment watchdog("150000000");
    InstalledHealth health(clock, true);

    CommonNTSERVICE service;
    service.setHealth(&*health);
    service.RunNTService();
    QCOMPARE(socket.take(),
        QStringList({QStringLiteral("READY=1|STATUS=waiting, first run at 2026-03-14 23:01:00"),
            QStringLiteral("WATCHDOG=1")}));
}

void tst_ServiceHealth::statusAfterARun_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("csvRun");
    QTest::addColumn<int>("sourceFailures");
    QTest::addColumn<int>("targetFailures");
    QTest::addColumn<int>("failedValidation");
    QTest::addColumn<bool>("uploadFailed");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("failureKinds");

    const int ok = static_cast<int>(ScheduledRunOutcome::ImportSucceeded);
    const int failed = static_cast<int>(ScheduledRunOutcome::ImportFailed);
    const int unreadable = static_cast<int>(ScheduledRunOutcome::ConfigurationUnreadable);
    QTest::newRow("ok") << ok << false << 0 << 0 << 0 << false << " ok, 7 values, 0 failures"
                        << QStringList();
    QTest::newRow("ok with a variable that failed validation")
        << ok << false << 0 << 0 << 1 << false << " ok, 7 values, 1 failure (validation 1)"
        << Strings({"validation=1"});
    QTest::newRow("source lost") << failed << false << 6 << 0 << 0 << false
                                 << " failed, 7 values, 6 failures (source 6)" << Strings({"source=6"});
    QTest::newRow("target lost") << failed << false << 0 << 3 << 0 << false
                                 << " failed, 7 values, 3 failures (target 3)" << Strings({"target=3"});
    QTest::newRow("CSV file not writable: a write failure, no target's")
        << failed << true << 0 << 3 << 0 << false << " failed, 7 values, 3 failures (write 3)"
        << Strings({"write=3"});
    QTest::newRow("upload failed") << failed << true << 0 << 0 << 0 << true
                                   << " failed, 7 values, 1 failure (write 1)" << Strings({"write=1"});
    QTest::newRow("configuration unreadable")
        << unreadable << false << 0 << 0 << 0 << false << " failed: the configuration could not be read"
        << QStringList();
}

// The STATUS line after a run, and the failures the metrics file counts.
void tst_ServiceHealth::statusAfterARun()
{
    QFETCH(int, outcome);
    QFETCH(bool, csvRun);
    QFETCH(int, sourceFailures);
    QFETCH(int, targetFailures);
    QFETCH(int, failedValidation);
    QFETCH(bool, uploadFailed);
    QFETCH(QString, summary);
    QFETCH(QStringList, failureKinds);

    TestApp app;
    AppCsv().CsvSettings.OutputEnabled = csvRun;
    ManualHealthClock clock(kStartUtc);
    NotifySocket socket;
    InstalledHealth health(clock, true);

    health->runStarted();
    if (static_cast<ScheduledRunOutcome>(outcome) != ScheduledRunOutcome::ConfigurationUnreadable) {
        ReportSessionCounts({.sourceReads = 9,
            .valuesWritten = 7,
            .sourceFailures = sourceFailures,
            .targetFailures = targetFailures,
            .failedValidation = failedValidation});
    }
    if (uploadFailed)
        ReportFailure(RunHealthSink::Failure::Write);
    health->runFinished(static_cast<ScheduledRunOutcome>(outcome));

    const QString status = QStringLiteral("last run ") + Local(kStartUtc) + summary;
    QCOMPARE(health->status(), status);
    QCOMPARE(socket.take().constLast(), QStringLiteral("STATUS=") + status);

    const HealthMetrics m = ReadMetrics(health->metricsFilePath());
    QStringList counted;
    for (auto it = m.failuresTotal.constBegin(); it != m.failuresTotal.constEnd(); ++it) {
        if (it.value() != 0)
            counted << it.key() + QLatin1Char('=') + QString::number(it.value());
    }
    QCOMPARE(counted, failureKinds);
    QCOMPARE(m.lastRunSuccess,
        std::optional<bool>(
            static_cast<ScheduledRunOutcome>(outcome) == ScheduledRunOutcome::ImportSucceeded));
}

void tst_ServiceHealth::watchdogPings_data()
{
    QTest::addColumn<QByteArray>("usec");
    QTest::addColumn<QByteArray>("pid");
    QTest::addColumn<int>("pings");

    // 4 s asked: a ping at most every second from the slots; ticks always.
    // Slots for 10 s, one every 100 ms, then two ticks.
    const QByteArray self = QByteArray::number(::getpid());
    QTest::newRow("watchdog of 4 s") << QByteArray("4000000") << QByteArray() << 10 + 2;
    QTest::newRow("watchdog for this process") << QByteArray("4000000") << self << 10 + 2;
    QTest::newRow("watchdog for another process") << QByteArray("4000000") << QByteArray("1") << 0;
    QTest::newRow("no watchdog asked") << QByteArray() << QByteArray() << 0;
}

// Pinged from every slot, but not more often than a quarter of the interval
// (a slot can take microseconds); from every tick; never when the service
// manager did not ask for it.
void tst_ServiceHealth::watchdogPings()
{
    QFETCH(QByteArray, usec);
    QFETCH(QByteArray, pid);
    QFETCH(int, pings);

    TestApp app;
    ManualHealthClock clock(kStartUtc);
    NotifySocket socket;
    WatchdogEnvironment watchdog(usec, pid);
    InstalledHealth health(clock, true);
    health->runStarted();
    socket.take();

    // Read as it comes: the socket queues only a few datagrams, and the
    // sender waits when the queue is full (the service manager reads at once).
    QStringList received;
    for (int i = 0; i < 100; ++i) {
        ReportSlotDone();
        clock.advanceMSecs(100);
        received << socket.take();
    }
    health->tick();
    health->tick();
    received << socket.take();
    QCOMPARE(received.count(QStringLiteral("WATCHDOG=1")), pings);
}

// "--run-once" writes the metrics file but is no service: the service
// manager hears nothing from it, even when the variables are set.
void tst_ServiceHealth::singleRunSendsNothing()
{
    TestApp app;
    ManualHealthClock clock(kStartUtc);
    NotifySocket socket;
    WatchdogEnvironment watchdog("4000000");
    InstalledHealth health(clock, false);
    health->serviceStarted(Today(0, 1));
    health->runStarted();
    ReportSlotDone();
    health->tick();
    health->runFinished(ScheduledRunOutcome::ImportSucceeded);
    QCOMPARE(socket.take(), QStringList());
    QVERIFY(QFile::exists(health->metricsFilePath()));
}

void tst_ServiceHealth::stallMakesTheServiceUnhealthyInBothPlaces_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("limitMinutes");
    QTest::addColumn<bool>("warnsOfSetting");

    QTest::newRow("key absent: 30 minutes") << QString() << 30 << false;
    QTest::newRow("10 minutes") << QStringLiteral("10") << 10 << false;
    QTest::newRow("not a number: 30 minutes") << QStringLiteral("soon") << 30 << true;
    QTest::newRow("zero: 30 minutes") << QStringLiteral("0") << 30 << true;
}

// No slot done for longer than the stall time: STATUS "unhealthy" instead of
// "running" and norvtamo_healthy 0 in the file; a slot done makes it
// healthy again, in both places.
void tst_ServiceHealth::stallMakesTheServiceUnhealthyInBothPlaces()
{
    QFETCH(QString, setting);
    QFETCH(int, limitMinutes);
    QFETCH(bool, warnsOfSetting);

    TestApp app;
    if (!setting.isNull())
        AddToConfigurationFile(app.configPath(),
            QStringLiteral("<HEALTH><STALL_MINUTES>%1</STALL_MINUTES></HEALTH>").arg(setting));
    ManualHealthClock clock(kStartUtc);
    NotifySocket socket;
    InstalledHealth health(clock, true);
    const QString running = QStringLiteral("running since ") + Local(kStartUtc);

    health->runStarted();
    ReportSlotDone();
    // Waiting (retries) and ticks up to the limit: still running.
    for (int s = 0; s < limitMinutes * 60; s += 10) {
        clock.advanceSecs(10);
        ReportWaiting();
        if (s % 60 == 0)
            health->tick();
    }
    QVERIFY(health->healthy());
    QCOMPARE(health->status(), running);
    QVERIFY(!QFile::exists(health->metricsFilePath()));

    clock.advanceSecs(61);
    health->tick();
    QVERIFY(!health->healthy());
    const QString unhealthy = QStringLiteral("unhealthy: no progress for %1 minutes (run started %2)")
                                  .arg(limitMinutes + 1)
                                  .arg(Local(kStartUtc));
    QCOMPARE(health->status(), unhealthy);
    QCOMPARE(socket.take().constLast(), QStringLiteral("STATUS=") + unhealthy);
    QCOMPARE(ReadMetrics(health->metricsFilePath()).healthy, false);
    QVERIFY(app.logContains(
        QStringLiteral("WARNING : The import has made no progress for %1 minutes").arg(limitMinutes + 1)));
    QCOMPARE(app.logContains(QStringLiteral("is not a positive number of minutes: 30 minutes apply.")),
        warnsOfSetting);

    ReportSlotDone();
    QVERIFY(health->healthy());
    QCOMPARE(health->status(), running);
    QCOMPARE(socket.take().constLast(), QStringLiteral("STATUS=") + running);
    QCOMPARE(ReadMetrics(health->metricsFilePath()).healthy, true);

    // Stalled again, and the run ends: the file after the run is healthy.
    clock.advanceSecs((limitMinutes + 5) * 60);
    health->tick();
    QVERIFY(!health->healthy());
    health->runFinished(ScheduledRunOutcome::ImportFailed);
    QVERIFY(health->healthy());
    QCOMPARE(ReadMetrics(health->metricsFilePath()).healthy, true);
}

// Slots every few minutes for hours, and the idle time between runs, are
// no stall.
void tst_ServiceHealth::aRunThatKeepsMovingStaysHealthy()
{
    TestApp app;
    ManualHealthClock clock(kStartUtc);
    InstalledHealth health(clock, true);
    health->runStarted();
    for (int minute = 0; minute < 5 * 60; ++minute) {
        clock.advanceSecs(60);
        health->tick();
        if (minute % 29 == 0)
            ReportSlotDone();
        QVERIFY2(health->healthy(), qPrintable(health->status()));
    }
    health->runFinished(ScheduledRunOutcome::ImportSucceeded);
    clock.advanceSecs(24 * 3600);
    health->tick();
    QVERIFY(health->healthy());
}

// The health keys are read when the file holds them; the default file does
// not get them, and a file that holds them keeps them when saved.
void tst_ServiceHealth::healthKeysAreReadWhenPresentAndNeverAdded()
{
    TestApp app;
    KIVConfiguration &config = AppConfiguration();
    const auto fileText = [&app] {
        QFile file(app.configPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QVERIFY(!fileText().contains(QStringLiteral("HEALTH")));
    QCOMPARE(config.item(QStringLiteral("OPTIONS\\HEALTH\\STALL_MINUTES")), QStringLiteral("30"));
    QCOMPARE(config.item(QStringLiteral("OPTIONS\\HEALTH\\METRICS_FOLDER")), QString());
    QVERIFY(config.SaveConfig());
    QVERIFY(!fileText().contains(QStringLiteral("HEALTH")));

    const QString folder = app.filePath(QStringLiteral("metrics"));
    AddToConfigurationFile(app.configPath(),
        QStringLiteral(
            "<HEALTH><METRICS_FOLDER>%1</METRICS_FOLDER><STALL_MINUTES>12</STALL_MINUTES></HEALTH>")
            .arg(folder));
    QCOMPARE(config.item(QStringLiteral("OPTIONS\\HEALTH\\STALL_MINUTES")), QStringLiteral("12"));
    QCOMPARE(config.item(QStringLiteral("OPTIONS\\HEALTH\\METRICS_FOLDER")), folder);

    // A dialog's save keeps what the administrator added.
    config.setItem(QStringLiteral("OPTIONS\\LOG_VERBOSITY"), QStringLiteral("3"));
    QVERIFY(config.SaveConfig());
    QVERIFY(fileText().contains(QStringLiteral("<STALL_MINUTES>12</STALL_MINUTES>")));
    QVERIFY(config.ReadConfig());
    QCOMPARE(config.item(QStringLiteral("OPTIONS\\HEALTH\\STALL_MINUTES")), QStringLiteral("12"));

    ManualHealthClock clock(kStartUtc);
    ServiceHealth health(clock, false);
    QCOMPARE(health.metricsFilePath(), folder + QStringLiteral("/norvtamo-r52817.prom"));
}

// A retry wait longer than the watchdog's interval keeps telling the report
// that the process lives (the watchdog would otherwise restart a process
// that only waits as configured).
void tst_ServiceHealth::longWaitsReportThatTheProcessLives()
{
    TestApp app;
    CountingSink sink;
    App().health = &sink;
    ImportSettings::SleepMilliseconds(2300);
    QCOMPARE(sink.waitCount, 4); // at the start and after each of the three slices
    ImportSettings::SleepMilliseconds(0);
    QCOMPARE(sink.waitCount, 5);
    App().health = nullptr;
}

QTEST_GUILESS_MAIN(tst_ServiceHealth)
#include "tst_service_health.moc"
