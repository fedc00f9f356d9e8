// The service over many scheduled runs: the program runs as NTSERVICE under
// libfaketime, and before each of its minute ticks the test moves the fake
// wall clock (an offset from the real one, so time-outs keep their length)
// to the next due moment, after a feeder has stamped the source readings of
// the time in between. The span passes the log keep-days setting. After
// warm-up the process's open descriptors, resident memory and database
// connections are measured after every run; at the end the log folder holds
// nothing older than the keep-days, the metrics file counts every run, and
// every slot of the range has its value.
//
// NT_SOAK_RUNS sets the number of runs (default 4, about three minutes: a
// tick is a real minute); a full soak is NT_SOAK_RUNS=500 (about eight and a
// half hours).

#include "FaultFixture.h"

#include "config/KIVConfiguration.h"
#include "support/TestApp.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <cmath>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace EngineFixture;
using namespace FaultFixture;

namespace {

const int kCollector = 7;
const int kVarId = 1;
const QString kDatabase = QStringLiteral("nt_soak");
const QString kDsn = QStringLiteral("NT_SOAK");

double Level(const KivDate &ts)
{
    const qint64 minutes = ts.toQDateTime().toSecsSinceEpoch() / 60;
    return 2.0 + std::fmod(minutes * 0.37, 5.0);
}

// The runs the metrics file counts, by result ("" for all).
qint64 RunsCounted(const TestApp &app, const QByteArray &result = {})
{
    QFile metrics(app.logDir() + QStringLiteral("/norvtamo-r52817.prom"));
    if (!metrics.open(QIODevice::ReadOnly))
        return 0;
    qint64 counted = 0;
    for (const QByteArray &line : metrics.readAll().split('\n'))
        if (line.startsWith("norvtamo_runs_total{") && line.contains(result))
            counted += line.split(' ').last().toLongLong();
    return counted;
}

qint64 OpenDescriptors(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid))
        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
        .size();
}

qint64 ResidentKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Least-squares slope of y over x.
double Slope(const QList<double> &y)
{
    const qsizetype n = y.size();
    if (n < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (qsizetype i = 0; i < n; ++i) {
        sx += i;
        sy += y[i];
        sxx += double(i) * i;
        sxy += i * y[i];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

} // namespace

class SoakTest : public QObject
{
    Q_OBJECT

private slots:
    void serviceOverManyScheduledRuns();
};

void SoakTest::serviceOverManyScheduledRuns()
{
    if (!QFile::exists(FakeTimeLibrary()))
        QSKIP("libfaketime (package faketime) is not installed");
    const int runs = qMax(
        3, qEnvironmentVariableIntValue("NT_SOAK_RUNS") ? qEnvironmentVariableIntValue("NT_SOAK_RUNS") : 4);
    const int warmUp = runs >= 20 ? 10 : 1;
    // Each run a step of whole quarters, the steps together over eight days.
    const int stepMinutes = qMax(15, int(std::ceil(8.0 * 1440 / (runs - 1) / 15)) * 15);
    OwnServers servers;
    QVERIFY2(servers.error().isEmpty(), qPrintable(servers.error()));

    const KivDate start = Now().dateOnly().addDays(-1);
    QList<Reading> readings;
    for (KivDate t = start.addDays(-1); t < start.addHours(1); t = t.addMinutes(5))
        readings << Reading{t, QStringLiteral("LEVEL_A"), Level(t)};
    QString error = LoadReadings(kDatabase, readings);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2((error = CreateKit(1, kCollector)).isEmpty(), qPrintable(error));
    QVERIFY2((error = AddLevelVariable(kCollector, kVarId)).isEmpty(), qPrintable(error));

    TestApp app;
    KIVConfiguration &config = app.config();
    ConfigureImport(config, kCollector, kDsn);
    ScheduleMinutely(config, start, 15);
    config.setItem(QStringLiteral("OPTIONS\\KEEP_LOGS_FOR"), QStringLiteral("7"));
    config.setItem(QStringLiteral("OPTIONS\\LOG_VERBOSITY"), QStringLiteral("1"));
    QVERIFY(config.SaveConfig());
    const QString odbcIni = WriteOdbcIni(app.programDir(), kDsn, kDatabase);
    InstallProgram(app.programDir());

    const QString clockFile = app.filePath(QStringLiteral("faketime"));
    const auto setClock = [&](const KivDate &instant) {
        const qint64 offset = instant.toQDateTime().toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch();
        QFile f(clockFile);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(
            QStringLiteral("%1%2\n").arg(offset >= 0 ? QStringLiteral("+") : QString()).arg(offset).toUtf8());
    };
    // The log files carry the fake time of their last write (the program
    // reads real modification times: NO_FAKE_STAT), as on a host whose clock
    // really moved.
    const qint64 realStart = QDateTime::currentSecsSinceEpoch() - 5;
    const auto stampLogs = [&](const KivDate &instant) {
        const qint64 secs = instant.toQDateTime().toSecsSinceEpoch();
        for (const QFileInfo &info : QDir(app.logDir()).entryInfoList(QDir::Files)) {
            if (info.lastModified().toSecsSinceEpoch() < realStart)
                continue;
            utimbuf times{secs, secs};
            ::utime(QFile::encodeName(info.filePath()).constData(), &times);
        }
    };

    KivDate now = start.addMinutes(1);
    setClock(now);
    QProcess service;
    QProcessEnvironment env = ProgramEnvironment(odbcIni);
    env.insert(QStringLiteral("LD_PRELOAD"), FakeTimeLibrary());
    env.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), clockFile);
    env.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
    env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    env.insert(QStringLiteral("NO_FAKE_STAT"), QStringLiteral("1"));
    service.setProcessEnvironment(env);
    service.setProcessChannelMode(QProcess::MergedChannels);
    EndWithTheTest(service);
    service.start(app.programDir() + QStringLiteral("/norvtamo-r52817"), {QStringLiteral("NTSERVICE")});
    QVERIFY(service.waitForStarted());
    const auto stopService = qScopeGuard([&service] {
        service.terminate();
        if (!service.waitForFinished(30000))
            service.kill();
        service.waitForFinished();
    });
    const qint64 pid = service.processId();

    QList<double> fds, rss, connections;
    QElapsedTimer armed;
    KivDate fed = start.addHours(1);
    for (int r = 1; r <= runs; ++r) {
        if (r > 1) {
            while (armed.elapsed() < (r - 2) * 60000LL + 30000)
                QThread::msleep(200);
            // The feeder: readings up to an hour past the new clock, stamped in fake time.
            now = now.addMinutes(stepMinutes);
            QList<Reading> fresh;
            for (; fed < now.addHours(1); fed = fed.addMinutes(5))
                fresh << Reading{fed, QStringLiteral("LEVEL_A"), Level(fed)};
            QString values;
            for (const Reading &x : std::as_const(fresh))
                values += QStringLiteral("%1('%2','LEVEL_A',%3)")
                              .arg(values.isEmpty() ? QString() : QStringLiteral(","))
                              .arg(x.ts.format(QStringLiteral("yyyy-mm-dd hh:nn:ss")))
                              .arg(x.value, 0, 'g', 17);
            MariaDb(QStringLiteral("INSERT INTO %1.readings (ts, tag, val) VALUES %2").arg(kDatabase, values),
                &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            readings += fresh;
            setClock(now);
        }
        QElapsedTimer wait;
        wait.start();
        // The run has ended when the metrics file counts it (the logs of old
        // days are pruned on the way).
        while (RunsCounted(app) < r) {
            QVERIFY2(wait.elapsed() < 150000 && service.state() == QProcess::Running,
                qPrintable(QStringLiteral("run %1: ").arg(r) + QString::fromUtf8(service.readAll())
                    + Excerpt(ServiceLog(app))));
            QThread::msleep(200);
        }
        if (r == 1)
            armed.start();
        stampLogs(now);
        if (r > warmUp) {
            fds << OpenDescriptors(pid);
            rss << ResidentKiB(pid);
            connections << Psql(QStringLiteral("postgres"),
                               QStringLiteral(
                                   "select count(*) from pg_stat_activity where lower(usename) = 'kivdba'"))
                               .trimmed()
                               .toInt()
                    + MariaDb(QStringLiteral(
                                  "select count(*) from information_schema.processlist where user = 'nt' "
                                  "and id <> connection_id()"))
                          .trimmed()
                          .toInt();
        }
    }
    const QString log = ServiceLog(app);
    // The metrics file counts every run, each a success.
    QCOMPARE(RunsCounted(app, "result=\"success\""), qint64(runs));
    QCOMPARE(RunsCounted(app), qint64(runs));
    const double fdSlope = Slope(fds);
    const double rssSlope = Slope(rss); // KiB per run
    const double connectionSlope = Slope(connections);
    qInfo(
        "soak: %d runs over %d fake days; per run after warm-up: descriptors %+.3f (%g..%g), resident memory "
        "%+.1f KiB (%g..%g KiB), database connections %+.3f (%g..%g)",
        runs, int(std::ceil(double(stepMinutes) * (runs - 1) / 1440)), fdSlope,
        *std::min_element(fds.cbegin(), fds.cend()), *std::max_element(fds.cbegin(), fds.cend()), rssSlope,
        *std::min_element(rss.cbegin(), rss.cend()), *std::max_element(rss.cbegin(), rss.cend()),
        connectionSlope, *std::min_element(connections.cbegin(), connections.cend()),
        *std::max_element(connections.cbegin(), connections.cend()));
    QCOMPARE(*std::max_element(fds.cbegin(), fds.cend()), *std::min_element(fds.cbegin(), fds.cend()));
    QCOMPARE(*std::max_element(connections.cbegin(), connections.cend()),
        *std::min_element(connections.cbegin(), connections.cend()));
    if (runs >= 100)
        QVERIFY2(rssSlope * 100 < 1024, qPrintable(QString::number(rssSlope)));

    // Old logs pruned: nothing older than the keep-days (plus the hour between prunings).
    const qint64 cutOff = now.addDays(-7).addHours(-1).toQDateTime().toSecsSinceEpoch();
    for (const QFileInfo &info : QDir(app.logDir()).entryInfoList(QDir::Files))
        QVERIFY2(info.lastModified().toSecsSinceEpoch() >= cutOff, qPrintable(info.fileName()));
    static const QRegularExpression removed(QStringLiteral("Removed [1-9][0-9]* logs\\."));
    QVERIFY2(log.contains(removed), qPrintable(Excerpt(log)));
    // Every slot of the range has its value.
    const Comparison c = CompareWithSource(
        readings, QStringLiteral("LEVEL_A"), QStringLiteral("LAST"), 3, kVarId, start, Fac1LastRun());
    QVERIFY2(c.lost == 0 && c.wrong == 0,
        qPrintable(
            QStringLiteral("%1 lost, %2 wrong, first at %3").arg(c.lost).arg(c.wrong).arg(c.firstProblem)));
    QVERIFY2(Fac1LastRun().addMinutes(30) > now,
        qPrintable(Fac1LastRun().format(QStringLiteral("yyyy-mm-dd hh:nn"))));
}

QTEST_GUILESS_MAIN(SoakTest)
#include "soak_test.moc"
