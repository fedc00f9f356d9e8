// Power cuts: the program is killed (SIGKILL) at points spread over a
// --run-once and over a service's run, each point reached by progress: the
// write-counting trigger holds the k-th write on a lock that this test owns,
// and the program is killed while that write waits. Afterwards the facility's
// last-run date never stands past a slot without its value, and a run that
// completes leaves the value table equal to an uninterrupted run's (values,
// statuses, audit users; nothing extra).

#include "FaultFixture.h"

#include "config/KIVConfiguration.h"
#include "support/TestApp.h"
#include "support/TestServers.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <csignal>
#include <memory>

using namespace EngineFixture;
using namespace FaultFixture;

namespace {

// Collector number used both for the kit created in initTestCase and for the import configuration,
// so the two must match.
const int kCollector = 7;
const int kVarId = 1;
// The advisory lock key appears both in the trigger function's text and in GateHolder's lock and
// unlock statements. Both places must use the same value.
const int kGateLock = 4242;
const QString kDatabase = QStringLiteral("nt_faults_powercut");
const QString kDsn = QStringLiteral("NT_FAULTS_POWERCUT");

// Every row of the value table but its time of writing.
QStringList ValueRows()
{
    // Each row becomes "varid|minute|value or NULL|status|audituser" and is ordered by varid and
    // datestamp, so two runs' lists can be compared line by line. SkipEmptyParts drops the
    // trailing empty line.
    return Psql(QStringLiteral("FAC1"),
        QStringLiteral("select varid || '|' || to_char(datestamp, 'YYYY-MM-DD HH24:MI') || '|' || "
                       "coalesce(curvalue::text, 'NULL') || '|' || coalesce(status::text, '') || '|' || "
                       "coalesce(audituser, '') from dataddf order by varid, datestamp"))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A psql session that holds the gate's lock while it lives.
class GateHolder final
{
public:
    // Keeps a single psql session open so that a session-level advisory lock taken by one say()
    // call stays held until unlocked or until the session ends. A one-shot psql per statement
    // would drop the lock on exit.
    GateHolder()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSWORD"), testservers::pgPassword());
        m_psql.setProcessEnvironment(env);
        m_psql.start(QStringLiteral("psql"),
            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-At"), QStringLiteral("-h"),
                QStringLiteral("127.0.0.1"), QStringLiteral("-p"), testservers::pgPort(),
                QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-d"),
                QStringLiteral("FAC1")});
        // The result is not checked here; a psql that failed to start shows up as say() returning
        // false.
        m_psql.waitForStarted();
    }
    ~GateHolder()
    {
        // Closing standard input ends the psql session, which in PostgreSQL releases any session
        // lock it still holds. The process is killed if it has not ended within 10 s.
        m_psql.closeWriteChannel();
        if (!m_psql.waitForFinished(10000))
            m_psql.kill();
    }
    GateHolder(const GateHolder &) = delete;
    GateHolder &operator=(const GateHolder &) = delete;
    // Sends the SQL followed by a SELECT of a marker, then reads standard output until that marker
    // appears. Since psql runs statements in order, seeing the marker means the statement before
    // it has run. Returns false after 60 s, or if psql has stopped.
    bool say(const QByteArray &sql)
    {
        // The counter makes each marker unique ("ok1", "ok2", …), so output left over from an
        // earlier call cannot satisfy a later one.
        const QByteArray answer = "ok" + QByteArray::number(++m_said);
        m_psql.write(sql + "\nSELECT '" + answer + "';\n");
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains(answer) && t.elapsed() < 60000 && m_psql.state() == QProcess::Running) {
            m_psql.waitForReadyRead(200);
            out += m_psql.readAllStandardOutput();
        }
        return out.contains(answer);
    }

private:
    QProcess m_psql;
    int m_said = 0;
};

} // namespace

class PowerCutTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void killedAtTheKthWrite_data();
    void killedAtTheKthWrite();

private:
    void prepareFolder(TestApp &app, bool service);
    bool runToTheEnd(const TestApp &app, QString *why);

    std::unique_ptr<OwnServers> m_servers;
    KivDate m_day0;
    QList<Reading> m_readings;
    QString m_odbcIni;
    // Value rows of the uninterrupted run. After each power cut, a completed run must reproduce
    // them exactly.
    QStringList m_reference;
    // Number of trigger-counted writes in the uninterrupted run; the kill points are spread over
    // this range.
    int m_writes = 0;
};

void PowerCutTest::initTestCase()
{
    QString error = StartWithReadings(m_servers, m_day0, m_readings, kDatabase, LevelReadings);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2((error = CreateKit(1, kCollector)).isEmpty(), qPrintable(error));
    QVERIFY2((error = AddLevelVariable(kCollector, kVarId)).isEmpty(), qPrintable(error));
    QVERIFY2((error = AddWriteCounter()).isEmpty(), qPrintable(error));
    QVERIFY2((error = SeedApproved(kVarId, m_day0.addMinutes(3 * 60), 6)).isEmpty(), qPrintable(error));
    // The gate: with nt_gate.k > 0 the k-th write of a run waits for the
    // advisory lock that the test holds.
    Psql(QStringLiteral("FAC1"),
        QStringLiteral("CREATE TABLE nt_gate (k integer); INSERT INTO nt_gate VALUES (0);\n"
                       "CREATE OR REPLACE FUNCTION nt_count_write() RETURNS trigger LANGUAGE plpgsql "
                       "SECURITY DEFINER AS $$\n"
                       "DECLARE gate integer;\n"
                       "BEGIN INSERT INTO nt_writes VALUES (NEW.varid, NEW.datestamp);\n"
                       "  SELECT k INTO gate FROM nt_gate;\n"
                       "  IF gate > 0 AND (SELECT count(*) FROM nt_writes) >= gate THEN\n"
                       "    PERFORM pg_advisory_xact_lock(%1); END IF;\n"
                       "  RETURN NEW; END $$;")
            .arg(kGateLock),
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // The uninterrupted run.
    TestApp app;
    prepareFolder(app, false);
    QVERIFY2(runToTheEnd(app, &error), qPrintable(error));
    m_reference = ValueRows();
    m_writes
        = Psql(QStringLiteral("FAC1"), QStringLiteral("select count(*) from nt_writes")).trimmed().toInt();
    const Comparison c = CompareWithSource(
        m_readings, QStringLiteral("LEVEL_A"), QStringLiteral("LAST"), 3, kVarId, m_day0, Fac1LastRun());
    QVERIFY2(c.lost == 0 && c.wrong == 0, qPrintable(c.firstProblem));
    // Needing more than 40 writes keeps the 20 points apart. For example, with 42 writes the
    // formula in killedAtTheKthWrite gives k = 2 for point 1 and k = 40 for point 20.
    QVERIFY2(m_writes > 40, qPrintable(QString::number(m_writes)));
}

void PowerCutTest::cleanupTestCase()
{
    m_servers.reset();
}

void PowerCutTest::prepareFolder(TestApp &app, bool service)
{
    KIVConfiguration &config = app.config();
    ConfigureImport(config, kCollector, kDsn);
    config.setItem(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"),
        m_day0.format(QStringLiteral("mm-dd-yyyy hh:nn:ss")));
    // Service mode adds a minutely schedule with a one-minute step. The run-once mode leaves
    // scheduling unset.
    if (service) {
        config.setItem(
            QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY"), QStringLiteral("YES"));
        config.setItem(
            QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY_MINUTE"), QStringLiteral("1"));
    }
    QVERIFY(config.SaveConfig());
    m_odbcIni = WriteOdbcIni(app.programDir(), kDsn, kDatabase);
    InstallProgram(app.programDir());
}

bool PowerCutTest::runToTheEnd(const TestApp &app, QString *why)
{
    // Resets the counter so that nt_writes holds only this run's writes; m_writes depends on this.
    ResetWriteCounter();
    const RunResult r = RunProgram(app.programDir() + QStringLiteral("/norvtamo-r52817"),
        {QStringLiteral("--run-once")}, ProgramEnvironment(m_odbcIni), 300000);
    if (!r.finished || r.exitCode != 0) {
        *why = r.output + Excerpt(RunOnceLog(app));
        return false;
    }
    return true;
}

void PowerCutTest::killedAtTheKthWrite_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("point"); // of 20, spread over the run's writes
    // Odd points run with --run-once and even points as a service: ten of each.
    for (int i = 1; i <= 20; ++i)
        QTest::addRow("%s, point %d of 20", i % 2 ? "run-once" : "service", i)
            << (i % 2 ? QStringLiteral("run-once") : QStringLiteral("service")) << i;
}

void PowerCutTest::killedAtTheKthWrite()
{
    QFETCH(QString, mode);
    QFETCH(int, point);
    // Dividing by 21 keeps every k below m_writes, since point is at most 20. For example, with
    // m_writes = 84, point 7 gives 588 / 21 = 28. qMax keeps k at least 1 when m_writes is small.
    const int k = qMax(1, point * m_writes / 21);
    // Every point starts from the same target: no values but the approved ones, no last-run row.
    Psql(QStringLiteral("FAC1"),
        QStringLiteral("DELETE FROM dataddf WHERE audituser IS DISTINCT FROM 'APPROVER'"));
    Psql(QStringLiteral("KIVROOT"), QStringLiteral("DELETE FROM z8_server_run"));
    ResetWriteCounter();

    TestApp app;
    const bool service = mode == QLatin1String("service");
    prepareFolder(app, service);
    // The lock is taken, and k set, before the program starts. This way the k-th write is sure to
    // block in the trigger instead of slipping through.
    GateHolder gate;
    QVERIFY(gate.say(QByteArrayLiteral("SELECT pg_advisory_lock(") + QByteArray::number(kGateLock) + ");"));
    Psql(QStringLiteral("FAC1"), QStringLiteral("UPDATE nt_gate SET k = %1").arg(k));

    QProcess p;
    p.setProcessEnvironment(ProgramEnvironment(m_odbcIni));
    p.setProcessChannelMode(QProcess::MergedChannels);
    EndWithTheTest(p);
    p.start(app.programDir() + QStringLiteral("/norvtamo-r52817"),
        {service ? QStringLiteral("NTSERVICE") : QStringLiteral("--run-once")});
    QVERIFY(p.waitForStarted());
    QElapsedTimer t;
    t.start();
    // Waits until exactly one advisory lock request is ungranted, meaning the trigger's wait at
    // the k-th write; the test's own lock is already granted. It fails after 120 s, or if the
    // program ends first, for example after fewer than k writes.
    while (Psql(QStringLiteral("FAC1"),
               QStringLiteral("select count(*) from pg_locks where locktype = 'advisory' and not granted"))
               .trimmed()
        != QLatin1String("1")) {
        QVERIFY2(t.elapsed() < 120000 && p.state() == QProcess::Running,
            qPrintable(QString::fromUtf8(p.readAll()) + Excerpt(RunOnceLog(app))));
        QThread::msleep(20);
    }
    ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
    QVERIFY(p.waitForFinished(30000));
    // k is set back to 0 before the lock is released, so the gate cannot hold any write of the
    // later run.
    Psql(QStringLiteral("FAC1"), QStringLiteral("UPDATE nt_gate SET k = 0"));
    QVERIFY(gate.say(QByteArrayLiteral("SELECT pg_advisory_unlock(") + QByteArray::number(kGateLock) + ");"));

    // The cut: nothing doubled or overwritten, and the last-run date (if
    // any) stands on written values only.
    QCOMPARE(DoubledWrites(kVarId), 0);
    QCOMPARE(ApprovedOverwritten(kVarId), 0);
    const KivDate lastRun = Fac1LastRun();
    // Compares the source readings with the stored values only up to the last-run date found after
    // the cut, so an earlier date, or none, is allowed.
    const Comparison cut = CompareWithSource(
        m_readings, QStringLiteral("LEVEL_A"), QStringLiteral("LAST"), 3, kVarId, m_day0, lastRun);
    QVERIFY2(cut.lost == 0 && cut.wrong == 0,
        qPrintable(QStringLiteral("k = %1, last run %2: %3 lost, %4 wrong, first at %5")
                       .arg(k)
                       .arg(lastRun.format(QStringLiteral("yyyy-mm-dd hh:nn")))
                       .arg(cut.lost)
                       .arg(cut.wrong)
                       .arg(cut.firstProblem)));

    // A run that completes: the uninterrupted run's table, nothing extra.
    TestApp next;
    // The recovery run uses a fresh folder in run-once mode and starts from whatever the cut left
    // in the tables.
    prepareFolder(next, false);
    QString why;
    QVERIFY2(runToTheEnd(next, &why), qPrintable(why));
    QCOMPARE(DoubledWrites(kVarId), 0);
    const QStringList rows = ValueRows();
    if (rows != m_reference) {
        QString first;
        // Finds the first index where the two lists differ. value() returns an empty string past
        // the end, so a missing or extra row shows against an empty side.
        for (qsizetype i = 0; i < qMax(rows.size(), m_reference.size()) && first.isEmpty(); ++i)
            if (rows.value(i) != m_reference.value(i))
                first = rows.value(i) + QStringLiteral(" / ") + m_reference.value(i);
        QFAIL(qPrintable(QStringLiteral("k = %1: %2 rows, %3 uninterrupted; first difference %4")
                             .arg(k)
                             .arg(rows.size())
                             .arg(m_reference.size())
                             .arg(first)));
    }
}

QTEST_GUILESS_MAIN(PowerCutTest)
#include "powercut_test.moc"
