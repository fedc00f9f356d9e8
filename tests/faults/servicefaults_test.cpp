// Faults under a running service (the program started as NTSERVICE, an import
// every minute): the target server restarted mid-run, and the program's
// target connections ended from the server side mid-run. The service lives
// on, the run reports what happened, and the next scheduled run completes
// the work; the target is checked against the source afterwards.

#include "FaultFixture.h"

#include "config/KIVConfiguration.h"
#include "support/TestApp.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <memory>

using namespace EngineFixture;
using namespace FaultFixture;

namespace {

// Same collector and variable ids as the --run-once tests, but with a separate database and DSN.
const int kCollector = 7;
const int kVarId = 1;
const QString kDatabase = QStringLiteral("nt_faults_service");
const QString kDsn = QStringLiteral("NT_FAULTS_SERVICE");

} // namespace

class ServiceFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void serviceOutlivesATargetFaultMidRun_data();
    void serviceOutlivesATargetFaultMidRun();

private:
    // Kept across both rows; init restarts only Postgres, because only the target is faulted here.
    std::unique_ptr<OwnServers> m_servers;
    KivDate m_day0;
    QList<Reading> m_readings;
};

void ServiceFaultsTest::initTestCase()
{
    const QString error = StartWithReadings(m_servers, m_day0, m_readings, kDatabase, LevelReadings);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void ServiceFaultsTest::cleanupTestCase()
{
    m_servers.reset();
}

void ServiceFaultsTest::init()
{
    if (!m_servers->postgresAnswers())
        QVERIFY(m_servers->startPostgres());
    QString error = CreateKit(1, kCollector);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2((error = AddLevelVariable(kCollector, kVarId)).isEmpty(), qPrintable(error));
    QVERIFY2((error = AddWriteCounter()).isEmpty(), qPrintable(error));
    QVERIFY2((error = SeedApproved(kVarId, m_day0.addMinutes(3 * 60), 6)).isEmpty(), qPrintable(error));
}

void ServiceFaultsTest::serviceOutlivesATargetFaultMidRun_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("target server restarted") << QStringLiteral("restart");
    QTest::newRow("connections ended by the server") << QStringLiteral("terminate");
}

void ServiceFaultsTest::serviceOutlivesATargetFaultMidRun()
{
    QFETCH(QString, fault);
    TestApp app;
    KIVConfiguration &config = app.config();
    ConfigureImport(config, kCollector, kDsn);
    ScheduleMinutely(config, m_day0, 1);
    // Slow enough to meet the fault half-way: 30 ms between source polls.
    ThrottleSourcePolls(config, 30);
    QVERIFY(config.SaveConfig());
    const QString odbcIni = WriteOdbcIni(app.programDir(), kDsn, kDatabase);
    InstallProgram(app.programDir());
    // Reset once before the service starts, because one service process performs both the failed
    // run and the completing run.
    ResetWriteCounter();

    QProcess service;
    service.setProcessEnvironment(ProgramEnvironment(odbcIni));
    service.setProcessChannelMode(QProcess::MergedChannels);
    EndWithTheTest(service);
    service.start(app.programDir() + QStringLiteral("/norvtamo-r52817"), {QStringLiteral("NTSERVICE")});
    QVERIFY(service.waitForStarted());
    // On every exit path, including a failed QVERIFY, the service is sent terminate and given 30 s
    // before it is killed.
    const auto stopService = qScopeGuard([&service] {
        service.terminate();
        if (!service.waitForFinished(30000))
            service.kill();
        service.waitForFinished();
    });

    // The fault once the first run has written 30 values.
    QElapsedTimer t;
    t.start();
    // Polls every 50 ms until the first run has logged 30 written lines, failing after 120 s or if
    // the service exits.
    while (WroteLines(ServiceLog(app)).size() < 30) {
        QVERIFY2(t.elapsed() < 120000 && service.state() == QProcess::Running,
            qPrintable(QString::fromUtf8(service.readAll()) + Excerpt(ServiceLog(app))));
        QThread::msleep(50);
    }
    // restart stops and starts Postgres; terminate ends, from the server side, every session whose
    // user is kivdba and counts them.
    if (fault == QLatin1String("restart")) {
        QVERIFY(m_servers->stopPostgres());
        QVERIFY(m_servers->startPostgres());
    } else {
        QString error;
        const QString ended = Psql(QStringLiteral("postgres"),
            QStringLiteral("select count(*) from (select pg_terminate_backend(pid) from pg_stat_activity "
                           "where lower(usename) = 'kivdba') e"),
            &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // A count above zero shows the fault actually cut a connection the program held.
        QVERIFY2(ended.trimmed().toInt() > 0, "the program held no target connection");
    }
    // The first run ends and reports; the next scheduled run completes it.
    while (ServiceLog(app).count(QStringLiteral("Going to Sleep mode.")) < 2
        || Fac1LastRun().addMinutes(15) <= Now().addMinutes(-15)) {
        QVERIFY2(t.elapsed() < 300000 && service.state() == QProcess::Running,
            qPrintable(QString::fromUtf8(service.readAll()) + Excerpt(ServiceLog(app), 80)));
        QThread::msleep(500);
    }
    const QString log = ServiceLog(app);
    qInfo("%s: the work completed %lld s after the service started", qPrintable(fault), t.elapsed() / 1000);
    // The service still running shows it outlived the fault.
    QCOMPARE(service.state(), QProcess::Running);
    // The first run said what happened.
    const qsizetype firstEnd = log.indexOf(QStringLiteral("Going to Sleep mode."));
    const QString firstRun = log.left(firstEnd);
    QVERIFY2(firstRun.contains(QStringLiteral("Import terminated with error(s)."))
            || StatisticValue(firstRun, QStringLiteral("# of Target Connection Failures   : ")).toInt() >= 1,
        qPrintable(Excerpt(firstRun, 80)));
    QVERIFY(log.contains(QStringLiteral("Import was successful.")));

    QCOMPARE(DoubledWrites(kVarId), 0);
    QCOMPARE(ApprovedOverwritten(kVarId), 0);
    // Compared only up to the final last-run date, so every slot in that range must be present and
    // equal to the source.
    const Comparison c = CompareWithSource(
        m_readings, QStringLiteral("LEVEL_A"), QStringLiteral("LAST"), 3, kVarId, m_day0, Fac1LastRun());
    QVERIFY2(c.lost == 0 && c.wrong == 0,
        qPrintable(
            QStringLiteral("%1 lost, %2 wrong, first at %3").arg(c.lost).arg(c.wrong).arg(c.firstProblem)));
}

QTEST_GUILESS_MAIN(ServiceFaultsTest)
#include "servicefaults_test.moc"
