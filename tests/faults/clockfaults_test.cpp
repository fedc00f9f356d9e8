// The clock steps under a running service: the wall clock (libfaketime, an
// offset from the real clock changed between the service's minute ticks; its
// monotonic clock stays real, so the ticks come every real minute) jumps back one hour and
// forward one day, and the host's time zone changes between two runs (a bind
// mount over /etc/localtime in the service's own mount namespace; the
// machine's file is never touched). The scheduler runs no slot twice and
// skips no day, and the last-run date stays true after every step.

#include "FaultFixture.h"

#include "config/KIVConfiguration.h"
#include "support/TestApp.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <cmath>
#include <memory>

#include <unistd.h>

using namespace EngineFixture;
using namespace FaultFixture;

namespace {

const int kCollector = 7;
const int kVarId = 1;
const QString kDatabase = QStringLiteral("nt_faults_clock");
const QString kDsn = QStringLiteral("NT_FAULTS_CLOCK");
const QString kZone = QStringLiteral("/usr/share/zoneinfo/Asia/Riyadh"); // UTC+3, no daylight saving

void WriteText(const QString &path, const QString &text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text.toUtf8() + '\n');
}

} // namespace

class ClockFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void clockStepsUnderARunningService();
};

void ClockFaultsTest::clockStepsUnderARunningService()
{
    if (!QFile::exists(FakeTimeLibrary()))
        QSKIP("libfaketime (package faketime) is not installed");
    if (::geteuid() != 0)
        QSKIP("the time-zone change needs a mount namespace of the service's own (root)");
    OwnServers servers;
    QVERIFY2(servers.error().isEmpty(), qPrintable(servers.error()));
    const KivDate day0 = Now().dateOnly().addDays(-4);
    QList<Reading> readings;
    for (int i = 0; i < 4 * 1440; i += 5)
        readings << Reading{day0.addMinutes(i), QStringLiteral("LEVEL_A"), 2.0 + std::fmod(i * 0.37, 5.0)};
    QString error = LoadReadings(kDatabase, readings);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2((error = CreateKit(1, kCollector)).isEmpty(), qPrintable(error));
    QVERIFY2((error = AddLevelVariable(kCollector, kVarId)).isEmpty(), qPrintable(error));
    QVERIFY2((error = AddWriteCounter()).isEmpty(), qPrintable(error));

    TestApp app;
    KIVConfiguration &config = app.config();
    ConfigureImport(config, kCollector, kDsn);
    ScheduleMinutely(config, day0, 15);
    QVERIFY(config.SaveConfig());
    const QString odbcIni = WriteOdbcIni(app.programDir(), kDsn, kDatabase);
    InstallProgram(app.programDir());

    // The instant (UTC) at each tick, the local time the service should see
    // then, and whether the tick runs an import. The fake clock is an offset
    // from the real one, so the zone the service believes in decides the
    // local time it sees: a service that missed the zone change would see
    // the old local time.
    struct Step
    {
        const char *what;
        KivDate instant;
        KivDate local;
        bool runs;
        bool newZone;
    };
    const KivDate d1 = day0.addDays(1);
    const auto at = [](const char *what, const KivDate &instant, bool runs) {
        return Step{what, instant, instant, runs, false};
    };
    const QList<Step> steps{
        at("start", d1.addHours(12), true),
        at("a quarter later", d1.addHours(12).addMinutes(16), true),
        at("back one hour", d1.addHours(11).addMinutes(16), false),
        at("past the planned wake", d1.addHours(12).addMinutes(32), true),
        at("forward one day", d1.addDays(1).addHours(12).addMinutes(32), true),
        // A quarter later, shown three hours later in the new zone.
        {"zone UTC+3", d1.addDays(1).addHours(12).addMinutes(48), d1.addDays(1).addHours(15).addMinutes(48),
            true, true},
    };
    const QString clockFile = app.filePath(QStringLiteral("faketime"));
    const auto setClock = [&](const KivDate &instant) {
        const qint64 offset = instant.toQDateTime().toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch();
        WriteText(clockFile, (offset >= 0 ? QStringLiteral("+%1") : QStringLiteral("%1")).arg(offset));
    };
    setClock(steps.first().instant);

    QProcess service;
    QProcessEnvironment env = ProgramEnvironment(odbcIni);
    env.insert(QStringLiteral("LD_PRELOAD"), FakeTimeLibrary());
    env.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), clockFile);
    env.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
    env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    service.setProcessEnvironment(env);
    service.setProcessChannelMode(QProcess::MergedChannels);
    EndWithTheTest(service);
    service.start(QStringLiteral("unshare"),
        {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
            QStringLiteral("--"), app.programDir() + QStringLiteral("/norvtamo-r52817"),
            QStringLiteral("NTSERVICE")});
    QVERIFY(service.waitForStarted());
    const auto stopService = qScopeGuard([&service] {
        service.terminate();
        if (!service.waitForFinished(30000))
            service.kill();
        service.waitForFinished();
    });

    const QString sleepLine = QStringLiteral("Going to Sleep mode.");
    QElapsedTimer armed; // the minute timer starts when the first run ends
    KivDate lastRun;
    int runs = 0;
    for (int s = 0; s < steps.size(); ++s) {
        const Step &step = steps[s];
        if (s > 0) {
            // Half-way between two ticks: the clock (and the zone) for the next one.
            while (armed.elapsed() < (s - 1) * 60000LL + 30000)
                QThread::msleep(200);
            if (step.newZone)
                QCOMPARE(QProcess::execute(QStringLiteral("nsenter"),
                             {QStringLiteral("-t"), QString::number(service.processId()),
                                 QStringLiteral("-m"), QStringLiteral("mount"), QStringLiteral("--bind"),
                                 kZone, QStringLiteral("/etc/localtime")}),
                    0);
            setClock(step.instant);
        }
        if (step.runs)
            ++runs;
        // The tick and its run: until the run's sleep line, or 25 s past a tick that runs nothing.
        QElapsedTimer wait;
        wait.start();
        while (ServiceLog(app).count(sleepLine) < runs) {
            QVERIFY2(wait.elapsed() < 150000 && service.state() == QProcess::Running,
                qPrintable(QStringLiteral("%1: ").arg(QLatin1String(step.what))
                    + QString::fromUtf8(service.readAll()) + Excerpt(ServiceLog(app))));
            QThread::msleep(200);
        }
        if (s == 0)
            armed.start();
        if (!step.runs)
            while (armed.elapsed() < s * 60000LL + 25000)
                QThread::msleep(200);
        const QString log = ServiceLog(app);
        QVERIFY2(log.count(sleepLine) == runs,
            qPrintable(QStringLiteral("%1: %2 runs, %3 expected")
                           .arg(QLatin1String(step.what))
                           .arg(log.count(sleepLine))
                           .arg(runs)));
        QCOMPARE(log.count(QStringLiteral("Import was successful.")), runs);
        const KivDate now = Fac1LastRun();
        qInfo("%s: clock %s, last run %s", step.what,
            qPrintable(step.local.format(QStringLiteral("yyyy-mm-dd hh:nn"))),
            qPrintable(now.format(QStringLiteral("yyyy-mm-dd hh:nn"))));
        if (step.runs) {
            // True: not past the clock (which ran on for up to a minute
            // since it was set), and the work up to it done.
            QVERIFY2(now <= step.local.addSecs(90) && now.addMinutes(30) > step.local, step.what);
        } else {
            QCOMPARE(now, lastRun);
        }
        QVERIFY2(now >= lastRun, step.what);
        lastRun = now;
    }
    // No slot written twice over all the runs, none missing up to the last run.
    QCOMPARE(DoubledWrites(kVarId), 0);
    const Comparison c = CompareWithSource(
        readings, QStringLiteral("LEVEL_A"), QStringLiteral("LAST"), 3, kVarId, day0, lastRun);
    QVERIFY2(c.lost == 0 && c.wrong == 0,
        qPrintable(
            QStringLiteral("%1 lost, %2 wrong, first at %3").arg(c.lost).arg(c.wrong).arg(c.firstProblem)));
}

QTEST_GUILESS_MAIN(ClockFaultsTest)
#include "clockfaults_test.moc"
