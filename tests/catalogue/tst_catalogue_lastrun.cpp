// Last-run and lock dates against the target kit: the service-only load,
// the lock dates with their 1970 default, the start never before the lock
// date, the persisted last-run row with its audit and host columns and log
// lines, the calculation request, and the last-run row reader and writer.

#include "catalogue/CommonLastRun.h"
#include "catalogue/CommonLastRunReadWrite.h"
#include "CatalogueKit.h"
#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/NetInfo.h"
#include "runtime/SharedHelpers.h"
#include "support/TestApp.h"

#include <QtTest>

using cataloguekit::Column;

namespace {

// Builds a KivDate from its parts; hour and minute default to zero, so D(2000, 1, 1) is midnight,
// the form in which lock dates and starts are compared.
KivDate D(int y, int mo, int d, int h = 0, int mi = 0)
{
    return KivDate::fromParts(y, mo, d, h, mi);
}

// Selects one expression from a facility's last-run rows. The filename is pasted between quotes,
// so callers pass plain ids. Ordering by interface_id gives the rows of several interfaces a fixed
// order, which the interface 1 then 2 check in readWriteOneRow relies on.
QString Sql(const QString &column, const QString &filename)
{
    return QStringLiteral("SELECT ") + column + QStringLiteral(" FROM z8_server_run WHERE filename = '")
        + filename + QStringLiteral("' ORDER BY interface_id");
}

} // namespace

// Each test starts from the rows reset in init and an interactive app built there. Service-mode
// tests call makeApp(true), which replaces that app.
class TestLastRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lockDates();
    void lockDatesStopAtTheFirstFailure();
    void violatesLockDate_data();
    void violatesLockDate();
    void serviceRunContinuesFromTheLastRun_data();
    void serviceRunContinuesFromTheLastRun();
    void interactiveRunStartsAtTheDefault();
    void persistCreatesThenUpdatesTheRow();
    void calcRequest_data();
    void calcRequest();
    void quotedFacilityIdStaysInItsLiteral();
    void readWriteOneRow();

private:
    void makeApp(bool serviceMode);

    // Replaced whenever makeApp runs, and dropped in cleanup before the clock.
    std::unique_ptr<TestApp> m_app;
    // Passed to SetClock as a raw pointer, so it must stay alive while the app may read the clock;
    // tests move it with set() to control the audit timestamp.
    std::unique_ptr<ManualClock> m_clock;
};

void TestLastRun::initTestCase()
{
    QString error;
    // The kit is built once for the whole run; if building fails, the run stops with the kit's own
    // error text.
    QVERIFY2(targetkit::create(3, QStringLiteral("basic"), &error), qPrintable(error));
}

void TestLastRun::init()
{
    // FAC1 locked at 2000-01-01 (the kit's row), FAC2's lock date is no
    // date, FAC3 has none; no last-run rows and no calculation requests.
    KIT_EXEC("FAC1",
        QStringLiteral("UPDATE settings SET curvalue = '2000-01-01 00:00:00' WHERE setting = 'LockDate'"));
    KIT_EXEC("FAC2", QStringLiteral("UPDATE settings SET curvalue = 'none yet' WHERE setting = 'LockDate'"));
    KIT_EXEC("FAC3", QStringLiteral("DELETE FROM settings WHERE setting = 'LockDate'"));
    KIT_EXEC("KIVROOT", QStringLiteral("DELETE FROM z8_server_run"), QStringLiteral("DELETE FROM calcqueue"));
    // 11:00 on 2 June is what audittimestamp should hold after the first persist, one hour after
    // the 10:00 last run written there.
    m_clock = std::make_unique<ManualClock>(D(2021, 6, 2, 11));
    makeApp(false);
}

void TestLastRun::cleanup()
{
    m_app.reset();
    m_clock.reset();
}

void TestLastRun::makeApp(bool serviceMode)
{
    // Drops the previous app before the new one is built, so two apps never exist together.
    m_app.reset();
    TestApp::Options options;
    options.serviceMode = serviceMode;
    m_app = std::make_unique<TestApp>(options);
    // Applies the kit's settings to the new app's configuration, so it has to follow construction;
    // the clock is likewise set again for each new app.
    targetkit::configure(AppConfiguration());
    SetClock(m_clock.get());
}

void TestLastRun::lockDates()
{
    CommonLastRun l;
    // Facility ids are joined by '~'; all three exist in the kit, so the read succeeds.
    QVERIFY(l.ReadNorvTAMOFacilLockDates(QStringLiteral("FAC1~FAC2~FAC3")));
    // The lookup ignores case: the lower-case fac1 finds FAC1's date.
    QCOMPARE(l.LockDate(QStringLiteral("fac1")), D(2000, 1, 1));
    QCOMPARE(l.LockDate(QStringLiteral("FAC2")), D(1970, 1, 1)); // not a date
    QCOMPARE(l.LockDate(QStringLiteral("FAC3")), D(1970, 1, 1)); // no row
    // A facility that was never read gives an empty KivDate, not the 1970 default.
    QCOMPARE(l.LockDate(QStringLiteral("FAC9")), KivDate()); // never read
    const QStringList lines = m_app->logLines();
    // Log lines write dates as month/day/year without leading zeros.
    QVERIFY(lines.contains(QStringLiteral("Facility FAC1 lockdate set to 1/1/2000")));
    QVERIFY(lines.contains(QStringLiteral("Facility FAC3 lockdate set to 1/1/1970")));
}

void TestLastRun::lockDatesStopAtTheFirstFailure()
{
    CommonLastRun l;
    // The read fails at NOSUCHFAC and stops there. FAC1, read before it, keeps its date; FAC2,
    // listed after it, is never read and gives an empty KivDate.
    QVERIFY(!l.ReadNorvTAMOFacilLockDates(QStringLiteral("FAC1~NOSUCHFAC~FAC2")));
    QCOMPARE(l.LockDate(QStringLiteral("FAC1")), D(2000, 1, 1));
    QCOMPARE(l.LockDate(QStringLiteral("FAC2")), KivDate());
}

void TestLastRun::violatesLockDate_data()
{
    // An end on the lock date itself is allowed; only an earlier end violates it, as the row one
    // minute before 2000-01-01 00:00 shows.
    QTest::addColumn<KivDate>("end");
    QTest::addColumn<bool>("violates");
    QTest::newRow("end at the lock date") << D(2000, 1, 1) << false;
    QTest::newRow("end a minute before") << D(1999, 12, 31, 23, 59) << true;
    QTest::newRow("end after") << D(2021, 6, 1) << false;
}

void TestLastRun::violatesLockDate()
{
    QFETCH(KivDate, end);
    QFETCH(bool, violates);
    CommonLastRun l;
    QVERIFY(l.ReadNorvTAMOFacilLockDates(QStringLiteral("FAC1")));
    // DefaultEnd gives every facility the same end, which enddate then reports for FAC1.
    l.DefaultEnd(end);
    QCOMPARE(l.enddate(QStringLiteral("FAC1")), end);
    QCOMPARE(l.ViolatesLockDate(QStringLiteral("fac1")), violates);
}

void TestLastRun::serviceRunContinuesFromTheLastRun_data()
{
    // A service run starts at the later of the last run and the lock date (2021-05-03). A last run
    // of 05-05 08:00 wins; one of 05-01 08:00 gives way to the lock date at midnight.
    QTest::addColumn<QString>("lastRun");
    QTest::addColumn<KivDate>("start");
    QTest::newRow("last run after the lock date") << "2021-05-05 08:00" << D(2021, 5, 5, 8);
    QTest::newRow("last run before the lock date") << "2021-05-01 08:00" << D(2021, 5, 3);
}

void TestLastRun::serviceRunContinuesFromTheLastRun()
{
    QFETCH(QString, lastRun);
    QFETCH(KivDate, start);
    // Only a service-mode app uses the last run as the start; interactiveRunStartsAtTheDefault
    // shows the other case.
    makeApp(true);
    KIT_EXEC(
        "FAC1", QStringLiteral("UPDATE settings SET curvalue = '2021-05-03' WHERE setting = 'LockDate'"));
    // FAC2's row is stored under interface 2, which the ReadNorvTAMO(1) call below does not read.
    KIT_EXEC("KIVROOT",
        QStringLiteral("INSERT INTO z8_server_run (interface_id, filename, lastrun) VALUES (1, 'FAC1', '")
            + lastRun + QStringLiteral("'), (2, 'FAC2', '2021-01-01')"));
    OPEN_ROOT(root);
    CommonLastRun l;
    l.DefaultStart(D(2021, 6, 1));
    // Here the last runs are read before the lock dates, and StartDate still applies the lock date
    // read afterwards.
    QVERIFY(l.ReadNorvTAMO(1, *root));
    QVERIFY(l.ReadNorvTAMOFacilLockDates(QStringLiteral("FAC1~FAC2")));
    QCOMPARE(l.StartDate(QStringLiteral("fac1")), start);
    // FAC2's row belongs to another collector: FAC2 starts at the default.
    QCOMPARE(l.StartDate(QStringLiteral("FAC2")), D(2021, 6, 1));
    // The detection line shows the last run in KivDate's default string form.
    QVERIFY(m_app->logLines().contains(QStringLiteral("Last Run Date for facility FAC1 was detected to be ")
        + KivDate::parse(lastRun)->toDefaultString()));
}

void TestLastRun::interactiveRunStartsAtTheDefault()
{
    // The app built in init is interactive. The row exists, yet the start stays at the default and
    // no detection line is logged.
    KIT_EXEC("KIVROOT",
        QStringLiteral("INSERT INTO z8_server_run (interface_id, filename, lastrun) VALUES "
                       "(1, 'FAC1', '2021-05-05 08:00')"));
    OPEN_ROOT(root);
    CommonLastRun l;
    l.DefaultStart(D(2021, 6, 1));
    QVERIFY(l.ReadNorvTAMO(1, *root));
    QCOMPARE(l.StartDate(QStringLiteral("FAC1")), D(2021, 6, 1));
    QVERIFY(!m_app->logContains(QStringLiteral("Last Run Date for facility")));
}

void TestLastRun::persistCreatesThenUpdatesTheRow()
{
    makeApp(true);
    // The audit user written to the row comes from this field.
    App().LastAuditUserDetected = QStringLiteral("OPERATOR7");
    // Gathers the workstation, user and IP values that the persisted row and its log lines are
    // expected to hold.
    NetInfo host;
    host.GetNetInfo();
    CommonLastRun l;
    l.DefaultStart(D(2021, 6, 1, 6, 30));
    // No FAC2 row exists yet, so this call inserts one.
    QVERIFY(l.PersistLastRunDate(1, QStringLiteral("FAC2"), D(2021, 6, 2, 10)));

    QCOMPARE(Column(QStringLiteral("KIVROOT"), Sql(QStringLiteral("interface_id"), QStringLiteral("FAC2"))),
        Strings({"1"}));
    // lastrun holds the end passed in (10:00), while audittimestamp below holds the clock's 11:00.
    QCOMPARE(Column(QStringLiteral("KIVROOT"),
                 Sql(QStringLiteral("to_char(lastrun, 'YYYY-MM-DD HH24:MI')"), QStringLiteral("FAC2"))),
        Strings({"2021-06-02 10:00"}));
    // All audit and host columns are joined into one string so a single comparison checks them;
    // localpath must be the program directory.
    QCOMPARE(
        Column(QStringLiteral("KIVROOT"),
            Sql(QStringLiteral("audituser || '|' || to_char(audittimestamp, 'YYYY-MM-DD HH24:MI') || '|' || "
                               "workstation || '|' || netuser || '|' || ip || '|' || localpath"),
                QStringLiteral("FAC2"))),
        QStringList{QStringLiteral("OPERATOR7|2021-06-02 11:00|") + host.WorkStation() + QLatin1Char('|')
            + host.NetUser() + QLatin1Char('|') + host.IPAddrs() + QLatin1Char('|') + m_app->programDir()});

    const QStringList lines = m_app->logLines();
    const QStringList expected{
        QStringLiteral("PersistLastRunDate: About to Setup connection"),
        QStringLiteral("PersistLastRunDate: About to get NetInfo"),
        QStringLiteral("NetInfo Complete: IP=") + host.IPAddrs(),
        QStringLiteral("KIVROOT Connection Opened"),
        QStringLiteral(
            "SQL Select AUDITUSER,AUDITTIMESTAMP,interface_id,FileName,LASTRUN,WorkStation,NetUser,IP,"
            "LOCALPATH from z8_server_run where interface_id = 1 and filename='FAC2'"),
        QStringLiteral("Record not found, adding"),
        QStringLiteral("Audit Fields set"),
        QStringLiteral("InterfaceID,FileName, LastRun set1 FAC2 6/2/2021 10:00:00 AM"),
        QStringLiteral("PC Info Set"),
        QStringLiteral("Rec Updated"),
        QStringLiteral("Updated Last Run Date for facility FAC2 to 6/2/2021 10:00:00 AM"),
    };
    // Earlier log lines, such as those written at app start, are skipped. The expected lines must
    // then appear as one consecutive block, in this order, starting at the first of them.
    const qsizetype first = lines.indexOf(expected.first());
    QVERIFY(first >= 0);
    QCOMPARE(lines.mid(first, expected.size()), expected);

    // A second run updates the same row.
    m_app->clearLog();
    // Moves the clock on a day, so the second persist must rewrite both lastrun (to 10:00) and
    // audittimestamp (to 11:00 on 3 June).
    m_clock->set(D(2021, 6, 3, 11));
    QVERIFY(l.PersistLastRunDate(1, QStringLiteral("FAC2"), D(2021, 6, 3, 10)));
    QCOMPARE(Column(QStringLiteral("KIVROOT"),
                 Sql(QStringLiteral("to_char(lastrun, 'YYYY-MM-DD HH24:MI') || ' ' || "
                                    "to_char(audittimestamp, 'YYYY-MM-DD HH24:MI')"),
                     QStringLiteral("FAC2"))),
        Strings({"2021-06-03 10:00 2021-06-03 11:00"}));
    QVERIFY(m_app->logLines().contains(QStringLiteral("Rec Updated")));
    // An update must not take the insert path.
    QVERIFY(!m_app->logLines().contains(QStringLiteral("Record not found, adding")));
}

void TestLastRun::calcRequest_data()
{
    QTest::addColumn<QString>("submit");
    QTest::addColumn<QString>("shift");
    QTest::addColumn<QStringList>("rows");
    // Each expected row joins status, vlist, datestart, dateend, facility and audit user with '|'.
    // The empty field after the status is an empty vlist, since a null one would show as NULL.
    const QString end = QStringLiteral("2021-06-02 10:00");
    // The run started at 06:30 on 1 June, yet datestart comes out as midnight of that day; dateend
    // is the 10:00 end passed to the persist.
    QTest::newRow("YES") << "YES"
                         << "0"
                         << QStringList{QStringLiteral("0||2021-06-01 00:00|") + end
                                + QStringLiteral("|FAC2|OPERATOR7")};
    // A shift of 90 minutes moves datestart from 00:00 to 01:30.
    QTest::newRow("YES, start shifted")
        << "YES"
        << "90"
        << QStringList{QStringLiteral("0||2021-06-01 01:30|") + end + QStringLiteral("|FAC2|OPERATOR7")};
    // Only the exact text YES submits a request; the mixed-case value queues nothing.
    QTest::newRow("mixed-case yes") << "Yes"
                                    << "0" << QStringList();
    QTest::newRow("NO") << "NO"
                        << "0" << QStringList();
}

void TestLastRun::calcRequest()
{
    QFETCH(QString, submit);
    QFETCH(QString, shift);
    QFETCH(QStringList, rows);
    makeApp(true);
    App().LastAuditUserDetected = QStringLiteral("OPERATOR7");
    // Both options are set after makeApp, on the configuration of the app just built.
    AppConfiguration().setItem(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SUBMIT_CALC_REQUEST"), submit);
    AppConfiguration().setItem(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\STARTDATE_SHIFT_MINUTE"), shift);
    CommonLastRun l;
    l.DefaultStart(D(2021, 6, 1, 6, 30)); // the start of the run just finished
    QVERIFY(l.PersistLastRunDate(1, QStringLiteral("FAC2"), D(2021, 6, 2, 10)));
    QCOMPARE(
        Column(QStringLiteral("KIVROOT"),
            QStringLiteral("SELECT status || '|' || coalesce(vlist, 'NULL') || '|' || "
                           "to_char(datestart, 'YYYY-MM-DD HH24:MI') || '|' || "
                           "to_char(dateend, 'YYYY-MM-DD HH24:MI') || '|' || facility || '|' || audituser "
                           "FROM calcqueue")),
        rows);
    const QString line = QStringLiteral("Submitted Calc Request for facility FAC2 for dates from ");
    if (rows.isEmpty()) {
        QVERIFY(!m_app->logContains(line));
    } else {
        // The request line writes dates as MM/DD/YYYY HH:MM:SS with leading zeros, unlike the
        // last-run lines.
        const QString start = shift == QLatin1String("0") ? QStringLiteral("06/01/2021 00:00:00")
                                                          : QStringLiteral("06/01/2021 01:30:00");
        QVERIFY(m_app->logLines().contains(line + start + QStringLiteral(" to 06/02/2021 10:00:00")));
    }
}

void TestLastRun::quotedFacilityIdStaysInItsLiteral()
{
    makeApp(true);
    KIT_EXEC("KIVROOT",
        QStringLiteral("INSERT INTO z8_server_run (interface_id, filename, lastrun) VALUES "
                       "(1, 'FAC1', '2021-05-01 08:00')"));
    // Put between quotes as it stands, this id would select FAC1's row and
    // overwrite its last run.
    const QString id = QStringLiteral("FAC1' or 'a'='a");
    CommonLastRun l;
    // The whole quoted text is taken as one facility id: the call succeeds and leaves FAC1's row
    // untouched.
    QVERIFY(l.PersistLastRunDate(1, id, D(2021, 6, 2, 10)));
    QCOMPARE(Column(QStringLiteral("KIVROOT"),
                 Sql(QStringLiteral("to_char(lastrun, 'YYYY-MM-DD HH24:MI')"), QStringLiteral("FAC1"))),
        Strings({"2021-05-01 08:00"}));
    // FAC1 sorts first because it is a prefix of the quoted id, which has a row of its own.
    QCOMPARE(Column(QStringLiteral("KIVROOT"),
                 QStringLiteral("SELECT filename FROM z8_server_run ORDER BY filename")),
        (QStringList{QStringLiteral("FAC1"), id}));

    OPEN_ROOT(root);
    CommonLastRunReadWrite rw;
    // Sets the interface that later calls use when they pass none.
    rw.InterfaceID(1);
    // The reader and writer also keep the quoted id to its own row: after writing 5 June there,
    // reading each row returns that row's own date.
    QVERIFY(rw.SetLastRunDate(id, D(2021, 6, 5), *root));
    KivDate read;
    QVERIFY(rw.ReadLastRunInfo(id, *root, read));
    QCOMPARE(read, D(2021, 6, 5));
    QVERIFY(rw.ReadLastRunInfo(QStringLiteral("FAC1"), *root, read));
    QCOMPARE(read, D(2021, 5, 1, 8));
}

void TestLastRun::readWriteOneRow()
{
    OPEN_ROOT(root);
    CommonLastRunReadWrite rw;
    KivDate read;
    // No interface ID anywhere: nothing is read or written.
    QVERIFY(!rw.SetLastRunDate(QStringLiteral("FAC3"), D(2021, 6, 1), *root));
    QVERIFY(!rw.ReadLastRunInfo(QStringLiteral("FAC3"), *root, read));

    rw.InterfaceID(1);
    QVERIFY(!rw.ReadLastRunInfo(QStringLiteral("FAC3"), *root, read)); // no row yet
    // The second write updates the row the first one created, leaving a single row that holds
    // 13:00.
    QVERIFY(rw.SetLastRunDate(QStringLiteral("FAC3"), D(2021, 6, 1), *root));
    QVERIFY(rw.SetLastRunDate(QStringLiteral("FAC3"), D(2021, 6, 4, 13), *root));
    QCOMPARE(Column(QStringLiteral("KIVROOT"),
                 Sql(QStringLiteral("to_char(lastrun, 'YYYY-MM-DD HH24:MI')"), QStringLiteral("FAC3"))),
        Strings({"2021-06-04 13:00"}));
    QVERIFY(rw.ReadLastRunInfo(QStringLiteral("FAC3"), *root, read));
    QCOMPARE(read, D(2021, 6, 4, 13));
    // A successful read also loads the row's columns into the object's getters.
    QCOMPARE(rw.LastRun(), D(2021, 6, 4, 13));
    QCOMPARE(rw.FacilityID(), QStringLiteral("FAC3"));
    QCOMPARE(rw.AuditUser(), QString()); // Null
    QCOMPARE(rw.WorkStation(), QString());

    // An interface ID given to the call wins over the object's.
    QVERIFY(!rw.ReadLastRunInfo(QStringLiteral("FAC3"), *root, read, 2));
    QVERIFY(rw.SetLastRunDate(QStringLiteral("FAC3"), D(2020, 1, 1), *root, 2));
    QCOMPARE(Column(QStringLiteral("KIVROOT"),
                 Sql(QStringLiteral("interface_id || ' ' || to_char(lastrun, "
                                    "'YYYY-MM-DD')"),
                     QStringLiteral("FAC3"))),
        Strings({"1 2021-06-04", "2 2020-01-01"}));

    // A row the service wrote has every column.
    makeApp(true);
    CommonLastRun l;
    // The service app's persist fills the audit and host columns that SetLastRunDate leaves null.
    QVERIFY(l.PersistLastRunDate(1, QStringLiteral("FAC2"), D(2021, 6, 2, 10)));
    QVERIFY(rw.ReadLastRunInfo(QStringLiteral("FAC2"), *root, read));
    // The row's audit user matches CurrentAuditUser() in this app.
    QCOMPARE(rw.AuditUser(), CurrentAuditUser());
    QCOMPARE(rw.LocalPath(), m_app->programDir());
    QVERIFY(!rw.WorkStation().isEmpty());
}

QTEST_GUILESS_MAIN(TestLastRun)
#include "tst_catalogue_lastrun.moc"
