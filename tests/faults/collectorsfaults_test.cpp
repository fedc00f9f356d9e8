// Several collectors into one target kit at once: four program folders with
// four collector ids import at the same time (two of them into the same
// facility, each its own variable); one folder runs as the service, and an
// "import" action in that folder meets the service's run and is refused by
// the folder's import lock. Afterwards every variable is checked against the
// source: nothing lost or wrong, nothing written twice within a run, no
// approved value changed, each collector's last-run rows its own, and no run
// met a deadlock or a lock time-out.

#include "FaultFixture.h"

#include "config/KIVConfiguration.h"
#include "support/TestApp.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <cmath>
#include <memory>

using namespace EngineFixture;
using namespace FaultFixture;

namespace {

// MariaDB source database that StartWithReadings loads, reached by every folder through the DSN
// below, written into each folder's odbc.ini.
const QString kDatabase = QStringLiteral("nt_faults_collectors");
const QString kDsn = QStringLiteral("NT_FAULTS_COLLECTORS");

// One collector's target: its id, the facility and variable id it writes, and the source tag it
// reads.
struct Collector
{
    int id;
    QString facility;
    int varid;
    QString tag;
};

// Collectors 7 and 8 share FAC1; collector 7's folder runs as the service.
const QList<Collector> kCollectors{{7, QStringLiteral("FAC1"), 1, QStringLiteral("LEVEL_A")},
    {8, QStringLiteral("FAC1"), 2, QStringLiteral("LEVEL_B")},
    {9, QStringLiteral("FAC2"), 1, QStringLiteral("LEVEL_C")},
    {10, QStringLiteral("FAC3"), 1, QStringLiteral("LEVEL_D")}};

// Three days of five-minute readings of the four tags.
QList<Reading> Readings(const KivDate &day0)
{
    // 864 five-minute timestamps times four tags give 3456 readings; the t * 1.1 offset makes each
    // tag's values differ, all within 2 to 7.
    QList<Reading> out;
    for (int i = 0; i < 3 * 1440; i += 5)
        for (int t = 0; t < kCollectors.size(); ++t)
            out << Reading{day0.addMinutes(i), kCollectors[t].tag, 2.0 + std::fmod(i * 0.37 + t * 1.1, 5.0)};
    return out;
}

// Joins every log file whose path contains postfix; ".log" takes all of them, "_ntservice" only
// the service's.
QString LogsOf(const TestApp &app, const QString &postfix)
{
    QString text;
    for (const QString &path : app.logFiles()) {
        QFile f(path);
        if (path.contains(postfix) && f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

} // namespace

class CollectorsFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fourCollectorsAtOnce();

private:
    // Kept for the whole test case; cleanupTestCase resets it so both servers stop and the
    // environment is restored before the process ends.
    std::unique_ptr<OwnServers> m_servers;
    KivDate m_day0;
    QList<Reading> m_readings;
};

void CollectorsFaultsTest::initTestCase()
{
    // Readings is passed as the make function, so the readings start from the same day0 that the
    // checks use.
    const QString error = StartWithReadings(m_servers, m_day0, m_readings, kDatabase, Readings);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void CollectorsFaultsTest::cleanupTestCase()
{
    m_servers.reset();
}

void CollectorsFaultsTest::fourCollectorsAtOnce()
{
    // The loop below inserts z8_server rows only for ids other than 7, leaving collector 7 to this
    // kit.
    QString error = CreateKit(3, 7);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (const Collector &c : kCollectors) {
        if (c.id != 7) {
            // The three rows share every setting and differ only in interface_id and name.
            Psql(QStringLiteral("KIVROOT"),
                QStringLiteral(
                    "INSERT INTO z8_server (interface_id, name, description, enabled, "
                    "override_audituser, audituser, collector_dateadjust, collector_kivtimezoneid, "
                    "lu_id, lu_version) VALUES (%1, 'Collector %1', 'One of four', -1, 'COLLECTOR7', "
                    "'ADMIN', 0, 99, 52817, '8.0.0');")
                    .arg(c.id),
                &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        Variable v;
        v.varid = c.varid;
        // varnum 1000 + id keeps the numbers apart, also for the two variables that share FAC1.
        v.varnum = 1000 + c.id;
        v.name = QStringLiteral("Level of collector %1").arg(c.id);
        v.vartype = QStringLiteral("F");
        v.units = QStringLiteral("m");
        v.decplaces = QStringLiteral("3");
        v.scadatag = c.tag;
        v.statistic = QStringLiteral("LAST");
        v.collector = c.id;
        QVERIFY2((error = AddVariables(c.facility, {v})).isEmpty(), qPrintable(error));
    }
    // Each facility gets its own write counter, since DoubledWrites counts per facility.
    for (const QString &facility : {QStringLiteral("FAC1"), QStringLiteral("FAC2"), QStringLiteral("FAC3")}) {
        Psql(facility, QStringLiteral("INSERT INTO settings VALUES ('LockDate', '2000-01-01 00:00:00');"));
        QVERIFY2((error = AddWriteCounter(facility)).isEmpty(), qPrintable(error));
    }
    // Approved values for both variables of FAC1, in the same slots.
    QVERIFY2((error = SeedApproved(1, m_day0.addMinutes(3 * 60), 6)).isEmpty(), qPrintable(error));
    // Reuses the slots SeedApproved just stored, so varid 2 gets approved rows in the same six
    // slots (03:00 to 08:00 of day0), and ApprovedOverwritten(2) checks against the same table.
    Psql(QStringLiteral("FAC1"),
        QStringLiteral(
            "INSERT INTO dataddf (varid, datestamp, curvalue, status, forced, audituser, audittimestamp) "
            "SELECT 2, datestamp, -777, 200, 0, 'APPROVER', localtimestamp FROM nt_approved_slots"),
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // The four folders; slow enough that all four overlap.
    std::vector<std::unique_ptr<TestApp>> apps;
    QStringList odbcInis;
    for (const Collector &c : kCollectors) {
        apps.push_back(std::make_unique<TestApp>());
        KIVConfiguration &config = apps.back()->config();
        ConfigureImport(config, c.id, kDsn);
        // Every folder starts from day0, so all four runs import the same three days at once.
        config.setItem(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"),
            m_day0.format(QStringLiteral("mm-dd-yyyy hh:nn:ss")));
        ThrottleSourcePolls(config, 20);
        config.setItem(
            QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY"), QStringLiteral("YES"));
        config.setItem(
            QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY_MINUTE"), QStringLiteral("60"));
        QVERIFY(config.SaveConfig());
        odbcInis << WriteOdbcIni(apps.back()->programDir(), kDsn, kDatabase);
        InstallProgram(apps.back()->programDir());
    }

    // Index i matches kCollectors and apps: i 0 is collector 7, started as the service; the others
    // run once and exit.
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < kCollectors.size(); ++i) {
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->setProcessEnvironment(ProgramEnvironment(odbcInis[i]));
        runs.back()->setProcessChannelMode(QProcess::MergedChannels);
        EndWithTheTest(*runs.back());
        runs.back()->start(apps[i]->programDir() + QStringLiteral("/norvtamo-r52817"),
            {i == 0 ? QStringLiteral("NTSERVICE") : QStringLiteral("--run-once")});
        QVERIFY(runs.back()->waitForStarted());
    }
    QProcess &service = *runs.front();
    // Only the service needs stopping; the run-once processes end by themselves.
    const auto stopService = qScopeGuard([&service] {
        service.terminate();
        if (!service.waitForFinished(30000))
            service.kill();
        service.waitForFinished();
    });

    // Half-way through the service's run, an import in its folder.
    QElapsedTimer t;
    t.start();
    // Waits up to two minutes until the service's log shows at least 30 written lines, so its run
    // is well under way; t keeps running for the later waits.
    while (WroteLines(LogsOf(*apps[0], QStringLiteral("_ntservice"))).size() < 30) {
        QVERIFY2(t.elapsed() < 120000 && service.state() == QProcess::Running, service.readAll().constData());
        QThread::msleep(50);
    }
    QProcess import;
    QProcessEnvironment env = ProgramEnvironment(odbcInis[0]);
    // The import runs in folder 0, the service's folder, so it meets the same import lock.
    env.insert(QStringLiteral("NORVTAMO_PROGRAM_DIR"), apps[0]->programDir());
    import.setProcessEnvironment(env);
    import.start(apps[0]->programDir() + QStringLiteral("/norvtamo-r52817"),
        {QStringLiteral("import"), QStringLiteral("--from"),
            m_day0.format(QStringLiteral("yyyy-mm-dd hh:nn")), QStringLiteral("--to"),
            m_day0.addHours(6).format(QStringLiteral("yyyy-mm-dd hh:nn")), QStringLiteral("--yes")});
    // Asks for six hours from day0; the refusal text is read from its standard error.
    QVERIFY(import.waitForFinished(60000));
    const QString refusal = QString::fromLocal8Bit(import.readAllStandardError());
    // The service must not have reached its sleep line yet, or the refusal would not show that the
    // import met a running import.
    QVERIFY2(!LogsOf(*apps[0], QStringLiteral("_ntservice")).contains(QStringLiteral("Going to Sleep mode.")),
        "the service's run ended before the import met it");
    // 75 is the exit code this check expects for a refused import.
    QCOMPARE(import.exitCode(), 75);
    QVERIFY2(refusal.contains(QStringLiteral("Import refused: another import of the program folder ")),
        qPrintable(refusal));

    // Every run ends by itself, successful.
    for (int i = 1; i < kCollectors.size(); ++i) {
        // Up to five minutes each; a failure message carries the process output and an excerpt of
        // its run-once log.
        QVERIFY(runs[i]->waitForFinished(300000));
        const QString log = RunOnceLog(*apps[i]);
        QVERIFY2(runs[i]->exitStatus() == QProcess::NormalExit && runs[i]->exitCode() == 0,
            qPrintable(QString::fromUtf8(runs[i]->readAll()) + Excerpt(log)));
        QVERIFY(log.contains(QStringLiteral("Import was successful.")));
    }
    // The 300 s limit counts from t's start, before the import, not from here.
    while (!LogsOf(*apps[0], QStringLiteral("_ntservice")).contains(QStringLiteral("Going to Sleep mode."))) {
        QVERIFY2(t.elapsed() < 300000 && service.state() == QProcess::Running, service.readAll().constData());
        QThread::msleep(200);
    }
    qInfo("four collectors: all runs ended %lld s after the start", t.elapsed() / 1000);
    QVERIFY(
        LogsOf(*apps[0], QStringLiteral("_ntservice")).contains(QStringLiteral("Import was successful.")));
    // No log of any folder may mention a deadlock or a lock time-out, in any letter case.
    for (int i = 0; i < kCollectors.size(); ++i) {
        const QString log = LogsOf(*apps[i], QStringLiteral(".log"));
        QVERIFY2(!log.contains(QStringLiteral("deadlock"), Qt::CaseInsensitive)
                && !log.contains(QStringLiteral("lock timeout"), Qt::CaseInsensitive),
            qPrintable(Excerpt(log)));
    }

    // Against the source.
    int lost = 0;
    int doubled = 0;
    int wrong = 0;
    for (const Collector &c : kCollectors) {
        // The collector's last-run row for its facility; a missing or unparsable value becomes a
        // default KivDate and fails the check below.
        const KivDate lastRun
            = KivDate::parse(Psql(QStringLiteral("KIVROOT"),
                                 QStringLiteral("select to_char(lastrun, 'YYYY-MM-DD HH24:MI:SS') "
                                                "from z8_server_run where interface_id = %1 "
                                                "and filename = '%2'")
                                     .arg(c.id)
                                     .arg(c.facility))
                                 .trimmed())
                  .value_or(KivDate());
        // lastRun + 15 min > now - 15 min: the last run must be less than 30 minutes before now.
        QVERIFY2(lastRun.addMinutes(15) > Now().addMinutes(-15),
            qPrintable(QStringLiteral("collector %1: last run %2")
                           .arg(c.id)
                           .arg(lastRun.format(QStringLiteral("yyyy-mm-dd hh:nn")))));
        // Each variable is checked from day0 up to its own collector's last run.
        const Comparison cmp = CompareWithSource(
            m_readings, c.tag, QStringLiteral("LAST"), 3, c.varid, m_day0, lastRun, c.facility);
        lost += cmp.lost;
        wrong += cmp.wrong;
        doubled += DoubledWrites(c.varid, c.facility);
    }
    // Only FAC1 holds approved rows, for varids 1 and 2.
    const int overwritten = ApprovedOverwritten(1) + ApprovedOverwritten(2);
    qInfo("four collectors: %d lost, %d wrong, %d written twice, %d approved overwritten", lost, wrong,
        doubled, overwritten);
    QCOMPARE(lost, 0);
    QCOMPARE(wrong, 0);
    QCOMPARE(doubled, 0);
    QCOMPARE(overwritten, 0);
    // Each collector's last-run rows: its own facilities, one row each.
    QCOMPARE(
        Psql(QStringLiteral("KIVROOT"),
            QStringLiteral("select string_agg(interface_id || ':' || filename, ',' order by interface_id, "
                           "filename) from z8_server_run"))
            .trimmed(),
        QStringLiteral("7:FAC1,8:FAC1,9:FAC2,10:FAC3"));
}

QTEST_GUILESS_MAIN(CollectorsFaultsTest)
#include "collectorsfaults_test.moc"
