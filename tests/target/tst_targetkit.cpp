// The PostgreSQL target kit as the collector meets it: every statement the
// collector sends to the target runs on it, the default account reaches
// every database, facility data sources replace the configured one, rows
// are added through recordsets, and the server clock is measured.

#include "catalogue/CommonVarGatherer.h"
#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "support/TestApp.h"
#include "target/ConnectionManager.h"
#include "target/ServerTime.h"
#include "TargetKit.h"

#include <QTcpServer>
#include <QTest>

#include <memory>

// Qt runs these private slots in declaration order against one kit built in initTestCase, so later
// slots see what earlier ones left behind. Each test opens its own connections, and each
// data-driven slot runs once for every row of its matching _data slot.
class TestTargetKit : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestApp> m_app;

    // Builds a fresh ConnectionManager for each call. The exact, case-sensitive string "KIVROOT"
    // selects the root configuration; any other text, padded or lower-case ids included, goes to
    // the facility path. QVERIFY and QFAIL here return only from this helper: the test is marked
    // failed, but the caller keeps running.
    void openWithManager(KivConnection &cn, const QString &who)
    {
        ConnectionManager cm;
        QVERIFY(InitConnectionManager(cm));
        if (who == QLatin1String("KIVROOT"))
            cm.ConfigCnn4KIVROOT(cn);
        else
            cm.ConfigCnn4FACILITY(cn, who);
        try {
            // A KivError on open becomes a test failure whose message starts with the database
            // asked for.
            cn.Open();
        } catch (const KivError &e) {
            QFAIL(qPrintable(who + QLatin1String(": ") + e.description()));
        }
    }

    // Opens a separate connection with the kit's superuser string, so changes to the kit do not
    // depend on the account under test. Errors are not caught and propagate to the caller as
    // exceptions.
    static void superExec(const QString &database, const QString &sql)
    {
        KivConnection cn;
        cn.setConnectionString(targetkit::superuserConnectionString(database));
        cn.Open();
        cn.Execute(sql);
    }

    // A change to the kit that is undone when the test ends.
    class RootRow
    {
    public:
        // The change runs at once, and the undo runs when the object goes out of scope. If the
        // change throws, the object is never constructed, so its undo never runs. Locals are
        // destroyed in reverse order, so a later RootRow is undone before an earlier one.
        RootRow(const QString &change, QString undo, QString database = QStringLiteral("KIVROOT"))
            : m_undo(std::move(undo))
            , m_database(std::move(database))
        {
            superExec(m_database, change);
        }
        ~RootRow() { superExec(m_database, m_undo); }
        // Copying is deleted so that each undo runs exactly once.
        RootRow(const RootRow &) = delete;
        RootRow &operator=(const RootRow &) = delete;

    private:
        QString m_undo;
        QString m_database;
    };

private slots:
    // The kit is built once for the whole class. On failure the error text becomes the failure
    // message. configure writes the kit's settings into the app configuration before any
    // ConnectionManager reads them.
    void initTestCase()
    {
        m_app = std::make_unique<TestApp>();
        QString error;
        QVERIFY2(targetkit::create(2, QStringLiteral("basic"), &error), qPrintable(error));
        targetkit::configure(m_app->config());
    }
    void cleanupTestCase() { m_app.reset(); }

    void defaultAccountReachesEveryDatabase_data()
    {
        QTest::addColumn<QString>("who");
        QTest::newRow("root") << QStringLiteral("KIVROOT");
        QTest::newRow("facility") << QStringLiteral("FAC1");
        // Covers the facility path with surrounding blanks and lower case, which
        // ConfigCnn4FACILITY is expected to accept.
        QTest::newRow("facility id in lower case") << QStringLiteral(" fac2 ");
    }
    void defaultAccountReachesEveryDatabase()
    {
        QFETCH(QString, who);
        KivConnection cn;
        openWithManager(cn, who);
        QVERIFY(cn.isOpen());
        // The target type recorded in App() must match the 2 passed to targetkit::create.
        QCOMPARE(App().TargetDbType, 2);
    }

    // Each row names the database, the statement and the expected row count. The counts follow the
    // kit's basic data, for example two facilities and eight enabled variables of interface 1. The
    // 0 counts on z8_server_run hold only because this slot runs before
    // rowsAreAddedAndChangedThroughRecordsets, which adds a row there.
    void statementsOfTheCollectorRunOnTheKit_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("rows"); // -1: no result set expected
        const QString root = QStringLiteral("KIVROOT");
        const QString fac = QStringLiteral("FAC1");
        auto row = [](const char *name, const QString &db, const char *sql, int rows) {
            QTest::newRow(name) << db << QString::fromUtf8(sql) << rows;
        };
        row("facility data sources", root,
            "select filename, directory from facility order by lower(filename)", 2);
        row("facility list", root, "Select upper(filename),name from Facility order by upper(filename)", 2);
        row("limited facility list", root,
            "Select upper(filename),name from Facility where upper(filename) = 'FAC1' order by "
            "upper(filename)",
            1);
        row("collector row", root,
            "Select audituser, audittimestamp, "
            "name,description,enabled,override_audituser,collector_dateadjust, "
            "collector_kivtimezoneid from z8_server where interface_id=1",
            1);
        row("collector version", root, "select lu_version from z8_server where interface_id=1", 1);
        row("collectors of this program", root,
            "select interface_id, name, lu_version from z8_server where lu_id=52817 order by lower(name)", 2);
        row("zone biases", root,
            "select bias_standard, bias_daylight , start_standard, start_daylight from kivtimezone_bias "
            "where "
            "kivtimezoneid = 2 and yearid=2024",
            1);
        row("zone name", root, "SELECT TIMEZONENAME FROM KIVTIMEZONE WHERE  (KIVTIMEZONEID = '2')", 1);
        row("last runs", root, "Select Filename,lastrun from z8_server_run where interface_id = 1", 0);
        row("last-run row", root,
            "Select AUDITUSER,AUDITTIMESTAMP,interface_id,FileName,LASTRUN,WorkStation,NetUser,IP,LOCALPATH "
            "from "
            "z8_server_run where interface_id = 1 and filename='FAC1'",
            0);
        row("last-run date", root,
            "Select INTERFACE_ID, FILENAME, LASTRUN from z8_server_run where interface_id = 1 and "
            "filename='FAC1'",
            0);
        row("last-run viewer", root,
            "Select AUDITUSER, FILENAME, LASTRUN, WORKSTATION, NETUSER, IP, LOCALPATH from z8_server_run "
            "where "
            "interface_id = 1 and filename='FAC1'",
            0);
        row("calculation queue", root, "select * from CALCQUEUE where ID=0", 0);
        // USER is a reserved word in PostgreSQL, so the table name must be quoted.
        row("super user", root, "select * from \"USER\" WHERE USERNAME='SUPER'", 1);
        row("definition exists", root,
            "Select lu_ID from Z8_SERVER_LU where LU_ID = 'r52817' and LU_LOCALE_ID = '1033' and LU_Version "
            "= "
            "'8.0.0'",
            0);
        row("stored file", root, "SELECT * FROM FILES WHERE DIRNAME='R52817' AND FILENAME='HELP.CHM'", 0);
        // Rows with -1 go through Execute, so only the absence of an error is checked; no
        // affected-row count is compared.
        row("definition insert", root,
            "insert into z8_Server_LU(LU_ID, LU_VERSION, LU_LOCALE_ID, QUICK_DESC, COLLECTOR_CONTEXT, "
            "COLLECTOR_TYPE, COLLECTOR_COM, BROWSER_IMPLEMENTED, CHM_FILE_ID, UD_REQ1, UD_REQ2, UD_REQ3, "
            "UD_REQ4, "
            "UD_REQ5, UD_CAPTION1, UD_CAPTION2, UD_CAPTION3, UD_CAPTION4, UD_CAPTION5, "
            "BROWSER_PLUGIN_FILE_ID, "
            "BROWSER_CHM_ARTICLE_ID, BROWSER_REQ1, BROWSER_REQ2, BROWSER_REQ3, BROWSER_REQ4, BROWSER_REQ5, "
            "BROWSER_CAPTION1, BROWSER_CAPTION2, BROWSER_CAPTION3, BROWSER_CAPTION4, BROWSER_CAPTION5, "
            "COLLECTOR_DATEADJUST_IMP, COLLECTOR_DATEADJUST_CAPTION) values ('r52817', '8.0.0', '1033', "
            "'Quick', "
            "'Context', 'Type', 'Com', '-1', '5', '-1', '0', '0', '0', '0', 'Caption 1', '', null, null, "
            "null, "
            "'6', 'A12', '0', '0', '0', '0', '0', 'B1', null, null, null, null, -1, '')",
            -1);
        row("feature insert", root,
            "insert into z8_LU_F_LU(LU_ID, LU_VERSION, LU_LOCALE_ID, KEYVALUE, CURVALUE, KEY_DESC) values "
            "('r52817', '8.0.0', '1033', 'KEY', 'VALUE', 'Description')",
            -1);
        row("definition delete", root,
            "delete from z8_server_lu where lu_id = 'x' and lu_locale_id = 'y' and lu_version = 'z'", -1);
        row("feature delete", root,
            "delete from z8_lu_f_lu where lu_id = 'x' and lu_locale_id = 'y' and lu_version = 'z'", -1);
        row("file delete", root, "delete from files where ID = '0'", -1);
        row("variable record", fac,
            "select varid,varnum,name,vartype,units,decplaces,description,scadatag,statistic,scalefactor,"
            "SOURCE_CNN_APPROVAL,DEADBAND,FILTERTAG,FILTEROP,FILTERVAL,HIGHRANGE,INTERFACETYPE,LOWRANGE,"
            "STARTTIME,"
            "STOPTIME from vardesc where varid=3",
            1);
        row("variables of the collector", fac,
            "Select Varid from Vardesc where Z8_Interface_ID = 1 and Z8_Enabled = -1 order by varid", 8);
        row("variable picker details", fac,
            "select varnum,name,vartype,units,decplaces,description,scadatag,statistic,scalefactor,LOCID "
            "FROM "
            "VarDesc where varid=3",
            1);
        row("lock date", fac, "Select curvalue from Settings Where Setting = 'LockDate'", 1);
        row("connection alive", fac, "select count(id) from approvalini", 1);
    }
    // A negative count sends the statement through Execute. Otherwise it opens as a static
    // read-only recordset and its RecordCount is compared. Any KivError becomes a failure with its
    // description.
    void statementsOfTheCollectorRunOnTheKit()
    {
        QFETCH(QString, database);
        QFETCH(QString, sql);
        QFETCH(int, rows);
        KivConnection cn;
        openWithManager(cn, database);
        try {
            if (rows < 0) {
                cn.Execute(sql);
            } else {
                KivRecordset rs;
                rs.Open(sql, cn, adOpenStatic, adLockReadOnly);
                QCOMPARE(rs.RecordCount(), rows);
            }
        } catch (const KivError &e) {
            QFAIL(qPrintable(e.description()));
        }
    }

    void facilityDataSourcesReplaceTheConfiguredOne()
    {
        // The padding around the value tests trimming. These updates use superExec, not RootRow,
        // so they stay in the kit for the later slots.
        superExec(QStringLiteral("KIVROOT"),
            QStringLiteral("update facility set directory = ' 127.0.0.1,%1 ' where filename = 'FAC1'")
                .arg(targetkit::port()));
        superExec(QStringLiteral("KIVROOT"),
            QStringLiteral("update facility set directory = 'elsewhere' where filename = 'FAC2'"));
        KivConnection root;
        openWithManager(root, QStringLiteral("KIVROOT"));
        ConnectionManager cm;
        QVERIFY(InitConnectionManager(cm));
        QVERIFY(cm.RefreshDsHASH(root)); // off: nothing read
        QVERIFY(cm.BuildConnectionString(QStringLiteral("fac2"))
                    .contains(QLatin1String("Data Source=127.0.0.1,")));
        cm.setDataSourceReplace(true);
        QVERIFY(cm.RefreshDsHASH(root));
        QVERIFY(cm.BuildConnectionString(QStringLiteral("fac1"))
                    .contains(QStringLiteral("Data Source=127.0.0.1,%1;").arg(targetkit::port())));
        QVERIFY(cm.BuildConnectionString(QStringLiteral("FAC2"))
                    .contains(QLatin1String("Data Source=elsewhere;")));
        // A facility without a row gets an empty data source. The root string stays on the
        // configured source either way.
        QVERIFY(cm.BuildConnectionString(QStringLiteral("FAC9")).contains(QLatin1String("Data Source=;")));
        QVERIFY(cm.BuildConnectionString(QStringLiteral("KIVROOT"))
                    .contains(QLatin1String("Data Source=127.0.0.1,")));
        KivConnection fac1;
        cm.ConfigCnn4FACILITY(fac1, QStringLiteral("fac1"));
        // Opening proves the replaced data source actually reaches the kit.
        fac1.Open();
        root.Close();
        // Closing root before refreshing shows that a refresh over a closed connection returns
        // false.
        QVERIFY(!cm.RefreshDsHASH(root)); // a closed connection fails
    }

    // Facility ids come from the target's facility table and end up in a
    // connection string: an id that would name another server (or a driver
    // library) is skipped with a line that names it, and nothing connects
    // anywhere else. A listener on another loopback address stands for the
    // other server.
    void hostileFacilityIdsAreSkipped()
    {
        // Port 0 lets the system pick a free port, which serverPort() then reports for building
        // the hostile strings.
        QTcpServer elsewhere;
        QVERIFY(elsewhere.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        // Upper-cased so it compares with the gathered ids and the log line in the same case as
        // the stored row.
        const QString hostile
            = QStringLiteral("FAC1;Servername=127.0.0.2;Port=%1").arg(elsewhere.serverPort()).toUpper();
        // Since QVERIFY failures return normally, the destructor still deletes the inserted row
        // when an assertion fails.
        const RootRow row(
            QStringLiteral("insert into facility(filename, name) values ('%1', 'Hostile')").arg(hostile),
            QStringLiteral("delete from facility where filename = '%1'").arg(hostile));

        KivConnection root;
        openWithManager(root, QStringLiteral("KIVROOT"));
        CommonVarGatherer gatherer;
        QVERIFY(gatherer.ReadNorvTAMO(1, root));
        // The wait gives the event loop time to accept any connection attempt, so a pending
        // connection would show here.
        QTest::qWait(200);
        QVERIFY(!elsewhere.hasPendingConnections());
        QStringList gathered;
        for (gatherer.MoveFirst(); !gatherer.EOF_Facility(); gatherer.MoveNext_Facility())
            gathered.append(gatherer.Current_Facility());
        QVERIFY2(gathered.contains(QStringLiteral("FAC1")), qPrintable(gathered.join(QLatin1Char(','))));
        QVERIFY(!gathered.contains(hostile));
        QVERIFY2(m_app->logContains(QStringLiteral("Facility '") + hostile
                     + QStringLiteral(
                         "' is skipped: a facility id holds only letters, digits, '_', '$' and '-'.")),
            qPrintable(m_app->logText()));

        // A facility's own data source from the target stays one value:
        // psqlODBC cannot take it whole, so it is not opened.
        const RootRow directory(
            QStringLiteral("update facility set directory = "
                           "'127.0.0.1;Servername=127.0.0.2;Port=%1' where filename = 'FAC2'")
                .arg(elsewhere.serverPort()),
            QStringLiteral("update facility set directory = NULL where filename = 'FAC2'"));
        // A new manager with replacement on reads FAC2's directory, which embeds another server
        // and port after a ';'.
        ConnectionManager cm;
        QVERIFY(InitConnectionManager(cm));
        cm.setDataSourceReplace(true);
        QVERIFY(cm.RefreshDsHASH(root));
        KivConnection fac2;
        cm.ConfigCnn4FACILITY(fac2, QStringLiteral("FAC2"));
        // Opening must throw, and the wait that follows shows the listener was never reached.
        QVERIFY_THROWS_EXCEPTION(KivError, fac2.Open());
        QTest::qWait(200);
        QVERIFY(!elsewhere.hasPendingConnections());
    }

    // The account's password may hold ";", braces and "=": it reaches the
    // server whole, through the manager's string and the layer's mapping.
    void hostilePasswordLogsIn()
    {
        QTcpServer elsewhere;
        QVERIFY(elsewhere.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        // The password holds no single quote, so it sits unchanged inside the SQL literal below.
        const QString password
            = QStringLiteral("x}{;Servername=127.0.0.2;Port=%1;Driver=/tmp/x.so").arg(elsewhere.serverPort());
        const QString usual = DefaultKivdbaPassword();
        // ALTER ROLE acts on the whole cluster, so this runs on the postgres database. The undo
        // restores DefaultKivdbaPassword.
        const RootRow role(QStringLiteral("ALTER ROLE \"KIVDBA\" PASSWORD '%1'").arg(password),
            QStringLiteral("ALTER ROLE \"KIVDBA\" PASSWORD '%1'").arg(usual), QStringLiteral("postgres"));
        // The variable carries the hostile password only around openWithManager, and it is set
        // back before any later connection is configured.
        qputenv("NORVTAMO_KIVDBA_PASSWORD", password.toUtf8());
        KivConnection root;
        openWithManager(root, QStringLiteral("KIVROOT"));
        qputenv("NORVTAMO_KIVDBA_PASSWORD", usual.toUtf8());
        // A statement that runs proves the session logged in with the full password.
        QVERIFY(root.Execute(QStringLiteral("select count(*) from facility"))->isOpen());
        QTest::qWait(200);
        QVERIFY(!elsewhere.hasPendingConnections());
    }

    void rowsAreAddedAndChangedThroughRecordsets()
    {
        KivConnection root;
        openWithManager(root, QStringLiteral("KIVROOT"));
        const KivDate start = KivDate::fromParts(2024, 5, 1);
        const KivDate end = KivDate::fromParts(2024, 5, 2, 6);
        {
            KivRecordset rs;
            // ID=0 selects no rows, so the recordset starts empty and AddNew followed by Update
            // inserts one row.
            rs.Open(
                QStringLiteral("select * from CALCQUEUE where ID=0"), root, adOpenStatic, adLockPessimistic);
            rs.AddNew();
            rs.setField(QStringLiteral("status"), 0);
            // An empty QString is set here, and the check below counts vlist = '', so it must be
            // stored as an empty string.
            rs.setField(QStringLiteral("vlist"), QString());
            rs.setField(QStringLiteral("datestart"), start);
            rs.setField(QStringLiteral("dateend"), end);
            rs.setField(QStringLiteral("facility"), QStringLiteral("FAC1"));
            rs.setField(QStringLiteral("audituser"), QStringLiteral("COLLECTOR1"));
            rs.Update();
        }
        const QString lastRun
            = QStringLiteral("Select AUDITUSER,AUDITTIMESTAMP,interface_id,FileName,LASTRUN,"
                             "WorkStation,NetUser,IP,LOCALPATH from z8_server_run where "
                             "interface_id = 1 and filename='FAC1'");
        // On the first pass z8_server_run is empty, so AddNew inserts a row. The second pass finds
        // that row and updates it in place. The result is one run, with LASTRUN equal to end
        // (2024-05-02 06:00).
        for (const KivDate &when : {start, end}) {
            KivRecordset rs;
            rs.Open(lastRun, root, adOpenStatic, adLockOptimistic);
            if (rs.isEOF())
                rs.AddNew();
            rs.setField(QStringLiteral("AUDITUSER"), QStringLiteral("COLLECTOR1"));
            rs.setField(QStringLiteral("interface_id"), 1);
            rs.setField(QStringLiteral("FileName"), QStringLiteral("FAC1"));
            rs.setField(QStringLiteral("LASTRUN"), when);
            rs.setField(QStringLiteral("LOCALPATH"), QStringLiteral("/opt/collector"));
            rs.Update();
        }
        KivRecordset check;
        // A single row with three subqueries; datestart '2024-05-01' matches start, which has no
        // time part.
        check.Open(
            QStringLiteral("select (select count(*) from calcqueue where datestart = '2024-05-01' and "
                           "vlist = '') as queued, (select count(*) from z8_server_run) as runs, (select "
                           "lastrun from z8_server_run) as lastrun"),
            root, adOpenStatic, adLockReadOnly);
        QCOMPARE(check.field(QStringLiteral("queued")).toInt(), 1);
        QCOMPARE(check.field(QStringLiteral("runs")).toInt(), 1);
        QCOMPARE(check.field(QStringLiteral("lastrun")).toDate(), end);
    }

    void serverClockOffsetIsMeasured()
    {
        KivConnection fac;
        openWithManager(fac, QStringLiteral("FAC1"));
        // Presetting 77 shows whether a failed sync leaves the offset alone.
        App().ServerClockOffset = 77;
        SetServerTimeConnection(nullptr);
        QVERIFY(!SyncServerTime()); // the slot is empty: the offset stays
        QCOMPARE(App().ServerClockOffset, 77);

        QVERIFY(SyncServerTime(&fac));
        const int measured = App().ServerClockOffset; // server zone vs local zone
        // A manual clock one hour behind should raise the server-minus-local offset by about 3600
        // seconds. The 2-second tolerance covers the time between the two measurements.
        ManualClock behind(Now().addSecs(-3600));
        SetClock(&behind);
        SetServerTimeConnection(&fac);
        const bool ok = SyncServerTime();
        // The global clock and the connection slot are cleared before any assertion, because a
        // failing QVERIFY returns early and would leave them set for later slots.
        SetClock(nullptr);
        SetServerTimeConnection(nullptr);
        QVERIFY(ok);
        QVERIFY2(qAbs(App().ServerClockOffset - (measured + 3600)) <= 2,
            qPrintable(QString::number(App().ServerClockOffset)));
        fac.Close();
        // A closed connection makes the sync fail.
        QVERIFY(!SyncServerTime(&fac));
    }
};

QTEST_GUILESS_MAIN(TestTargetKit)
#include "tst_targetkit.moc"
