// Recordsets, statements and row edits of the database layer against every
// engine the program meets: PostgreSQL (the target kit's server, through
// psqlODBC), MariaDB (a source, through a DSN of a private odbc.ini) and
// SQLite (a source, through its ODBC driver and a DSN).

#include "DbFixtures.h"
#include "runtime/db/KivDb.h"

#include <QTemporaryDir>
#include <QTest>

using namespace dbfixtures;

namespace {
// Both servers get a database of this name, recreated in initTestCase, and the MariaDB DSN in the
// private odbc.ini points at it as well; SQLite uses the file src.db in m_dir instead.
const QString kDb = QStringLiteral("nt_tst_dbrecordset");
}

// The data-driven tests run once per engine from engines(). initTestCase builds the same two
// tables on every engine, so all tests share the three rows of readings, and each test that writes
// to edits empties it first.
class TestDbRecordset : public QObject
{
    Q_OBJECT

private:
    // Holds the private odbc.ini and the SQLite file src.db for the whole run, so both DSNs stay
    // usable until this object is destroyed.
    QTemporaryDir m_dir;
    // PostgreSQL is reached through the fixture's classic string to kDb, and the other two through
    // DSNs of the private odbc.ini. Any name other than postgresql or mariadb falls to the SQLite
    // DSN, which has an empty user and password.
    QString classicFor(const QString &engine) const
    {
        if (engine == QLatin1String("postgresql"))
            return pgClassic(kDb);
        if (engine == QLatin1String("mariadb"))
            return QStringLiteral("DSN=nt_tst_maria;User ID=nt;Password=%1;OLE DB Services =-2;")
                .arg(mariaPassword());
        return QStringLiteral("DSN=nt_tst_sqlite;User ID=;Password=;OLE DB Services =-2;");
    }
    // A failed open is reported with QFAIL, which only returns from this helper, so a caller that
    // must stop checks QTest::currentTestFailed(), as initTestCase does. The default is a
    // server-side cursor; tests that edit rows pass adUseClient.
    void openFor(KivConnection &cn, const QString &engine, int cursorLocation = adUseServer)
    {
        cn.setConnectionString(classicFor(engine));
        cn.setConnectionTimeout(10);
        cn.setCursorLocation(cursorLocation);
        try {
            cn.Open();
        } catch (const KivError &e) {
            QFAIL(qPrintable(engine + QLatin1String(": ") + e.description()));
        }
    }
    // The common data function: each row tag is the engine name, and each _data slot below calls
    // this.
    void engines()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
        QTest::newRow("mariadb") << QStringLiteral("mariadb");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // This must run before any openFor for mariadb or sqlite, because both of those are opened
        // only through the DSNs written here.
        writeOdbcIni(m_dir.path(),
            QStringLiteral("[nt_tst_maria]\nDriver=MariaDB Unicode\nServer=127.0.0.1\nPort=%1\n"
                           "Database=%2\n\n[nt_tst_sqlite]\nDriver=SQLite3\nDatabase=%3\n")
                .arg(mariaPort(), kDb, m_dir.filePath(QStringLiteral("src.db"))));
        // Dropping and recreating the databases clears the rows left by an earlier run, so the
        // primary-key inserts below cannot collide.
        recreatePgDatabase(kDb);
        recreateMariaDatabase(kDb);
        // The fixture helpers report through QTest, so the failure is checked here rather than
        // letting the table creation run against a missing database.
        QVERIFY(!QTest::currentTestFailed());
        const QStringList engineNames{
            QStringLiteral("postgresql"), QStringLiteral("mariadb"), QStringLiteral("sqlite")};
        for (const QString &engine : engineNames) {
            KivConnection cn;
            openFor(cn, engine);
            QVERIFY(!QTest::currentTestFailed());
            // PostgreSQL takes double precision and the others take double; MariaDB gets
            // datetime(3) and the others take timestamp.
            const QString dbl = engine == QLatin1String("postgresql") ? QStringLiteral("double precision")
                                                                      : QStringLiteral("double");
            const QString ts = engine == QLatin1String("mariadb") ? QStringLiteral("datetime(3)")
                                                                  : QStringLiteral("timestamp");
            exec(cn,
                QStringLiteral("CREATE TABLE readings (id integer primary key, tag varchar(40) not null, "
                               "val %1, txt varchar(40), stamp %2)")
                    .arg(dbl, ts));
            // Row 1 fills every column, with a time inside a spring-forward hour; row 2 has a NULL
            // val and an empty txt; row 3 has a negative val and a NULL txt and stamp. The reads
            // below rely on this order by id.
            exec(cn,
                QStringLiteral("INSERT INTO readings VALUES (1, 'T1', 1.5, 'one', '2021-03-28 02:30:00')"));
            exec(
                cn, QStringLiteral("INSERT INTO readings VALUES (2, 'T1', NULL, '', '2021-03-28 03:00:00')"));
            exec(cn, QStringLiteral("INSERT INTO readings VALUES (3, 'T2', -7.25, NULL, NULL)"));
            // The two-column key lets the edit tests locate a row by a compound key.
            exec(cn,
                QStringLiteral("CREATE TABLE edits (k1 integer not null, k2 varchar(20) not null, "
                               "lastrun %1, note varchar(40), primary key (k1, k2))")
                    .arg(ts));
            QVERIFY(!QTest::currentTestFailed());
        }
    }

    void staticRecordsetHoldsEveryRow_data() { engines(); }
    void staticRecordsetHoldsEveryRow()
    {
        QFETCH(QString, engine);
        KivConnection cn;
        openFor(cn, engine);
        KivRecordset rs;
        rs.Open(QStringLiteral("select id, tag, val, txt, stamp from readings order by id"), cn, adOpenStatic,
            adLockReadOnly);
        // A static set counts every row up front and stands on the first one, so it is not at BOF.
        QCOMPARE(rs.RecordCount(), 3);
        QVERIFY(!rs.isBOF());
        QCOMPARE(rs.fieldCount(), 5);
        QCOMPARE(rs.fieldName(1).toLower(), QStringLiteral("tag"));
        // by name without regard to case, and by position
        QCOMPARE(rs.field(QStringLiteral("ID")).toInt(), 1);
        QCOMPARE(rs.field(1).toString(), QStringLiteral("T1"));
        QCOMPARE(rs.field(QStringLiteral("Val")).toDouble(), 1.5);
        QCOMPARE(rs.field(QStringLiteral("txt")).toString(), QStringLiteral("one"));
        // a naive date-time: 02:30 on a spring-forward day is an ordinary value
        QCOMPARE(rs.field(QStringLiteral("stamp")).kind(), KivVariant::Kind::Date);
        QCOMPARE(rs.field(QStringLiteral("stamp")).toDate(), KivDate::fromParts(2021, 3, 28, 2, 30));
        rs.MoveNext();
        QVERIFY(rs.field(QStringLiteral("val")).isNull());
        // an empty text is not a Null
        QCOMPARE(rs.field(QStringLiteral("txt")).kind(), KivVariant::Kind::Text);
        QCOMPARE(rs.field(QStringLiteral("txt")).toString(), QString());
        rs.MoveNext();
        QVERIFY(rs.field(QStringLiteral("txt")).isNull());
        QVERIFY(rs.field(QStringLiteral("stamp")).isNull());
        QCOMPARE(rs.field(QStringLiteral("val")).toDouble(), -7.25);
        rs.MoveNext();
        QVERIFY(rs.isEOF());
        // Past the last row, both reading a field and moving further raise a KivError, while
        // MoveFirst on a static set goes back to row 1.
        QVERIFY_THROWS_EXCEPTION(KivError, rs.field(0));
        QVERIFY_THROWS_EXCEPTION(KivError, rs.MoveNext());
        rs.MoveFirst();
        QVERIFY(!rs.isEOF());
        QCOMPARE(rs.field(0).toInt(), 1);
        try {
            rs.field(QStringLiteral("nosuchfield"));
            QFAIL("a missing field must raise");
        } catch (const KivError &e) {
            QCOMPARE(e.number(), 3265L);
        }
    }

    void forwardOnlyRecordsetStreams_data() { engines(); }
    void forwardOnlyRecordsetStreams()
    {
        QFETCH(QString, engine);
        KivConnection cn;
        openFor(cn, engine);
        KivRecordset rs;
        rs.Open(QStringLiteral("select tag, val from readings where tag = 'T1' order by id"), cn,
            adOpenForwardOnly, adLockReadOnly);
        // A forward-only set gives -1 for RecordCount instead of a count.
        QCOMPARE(rs.RecordCount(), -1);
        QStringList seen;
        while (!rs.isEOF()) {
            seen << (rs.field(QStringLiteral("val")).isNull() ? QStringLiteral("null")
                                                              : rs.field(QStringLiteral("val")).toString());
            rs.MoveNext();
        }
        // Row 1 reads as "1.5" and row 2 has a NULL val, so exactly the two T1 rows are seen, in
        // id order.
        QCOMPARE(seen, QStringList({QStringLiteral("1.5"), QStringLiteral("null")}));
        // A forward-only set cannot go back, so MoveFirst raises.
        QVERIFY_THROWS_EXCEPTION(KivError, rs.MoveFirst());
    }

    void clientCursorLocationGivesStaticSets_data() { engines(); }
    void clientCursorLocationGivesStaticSets()
    {
        QFETCH(QString, engine);
        KivConnection cn;
        openFor(cn, engine, adUseClient);
        KivRecordset rs;
        rs.Open(QStringLiteral("select id from readings"), cn, adOpenForwardOnly, adLockReadOnly);
        // With a client cursor, even a forward-only open yields a static set, so the count is
        // known: 3.
        QCOMPARE(rs.RecordCount(), 3);
        // Execute also yields a readable set
        std::unique_ptr<KivRecordset> counted = cn.Execute(QStringLiteral("select count(id) from readings"));
        QVERIFY(counted->isOpen());
        QCOMPARE(counted->field(0).toInt(), 3);
    }

    void emptyResultIsBothBofAndEof_data() { engines(); }
    void emptyResultIsBothBofAndEof()
    {
        QFETCH(QString, engine);
        KivConnection cn;
        openFor(cn, engine);
        // Both cursor kinds are checked, because no row has the tag 'none'.
        for (int cursor : {int(adOpenStatic), int(adOpenForwardOnly)}) {
            KivRecordset rs;
            rs.Open(QStringLiteral("select id from readings where tag = 'none'"), cn, cursor, adLockReadOnly);
            QVERIFY(rs.isBOF());
            QVERIFY(rs.isEOF());
        }
    }

    void executeWithoutRowsGivesClosedSetAndCount_data() { engines(); }
    void executeWithoutRowsGivesClosedSetAndCount()
    {
        QFETCH(QString, engine);
        KivConnection cn;
        openFor(cn, engine);
        qint64 affected = 0;
        // The first update moves ids 1 and 2 to 101 and 102, clear of id 3, so the key never
        // collides. The second update (id > 100) moves them back, so later tests still find ids 1
        // to 3.
        std::unique_ptr<KivRecordset> rs
            = cn.Execute(QStringLiteral("update readings set id = id + 100 where tag = 'T1'"), &affected);
        QVERIFY(!rs->isOpen());
        QCOMPARE(affected, 2);
        affected = 0;
        cn.Execute(QStringLiteral("update readings set id = id - 100 where id > 100"), &affected);
        QCOMPARE(affected, 2);
    }

    void addNewAndUpdateWriteThroughTheSet_data() { engines(); }
    void addNewAndUpdateWriteThroughTheSet()
    {
        QFETCH(QString, engine);
        KivConnection cn;
        openFor(cn, engine, adUseClient);
        exec(cn, QStringLiteral("delete from edits"));
        // The column names are written in mixed case, and setField below uses yet other cases.
        // Nothing matches at first, so the set is at EOF and AddNew inserts the row (7, 'FAC1').
        const QString select = QStringLiteral("Select K1, K2, LASTRUN from edits where k1 = 7 and k2='FAC1'");
        {
            KivRecordset rs;
            rs.Open(select, cn, adOpenStatic, adLockOptimistic);
            QVERIFY(rs.isEOF());
            rs.AddNew();
            rs.setField(QStringLiteral("k1"), 7);
            rs.setField(QStringLiteral("K2"), QStringLiteral("FAC1"));
            rs.setField(QStringLiteral("lastrun"), KivDate::fromParts(2022, 1, 2, 3, 4, 5));
            rs.Update();
            QCOMPARE(rs.field(QStringLiteral("k2")).toString(), QStringLiteral("FAC1"));
        }
        {
            KivRecordset rs;
            // The row inserted above is reopened with a pessimistic lock and changed in place, so
            // the count of 1 shows the insert happened exactly once.
            rs.Open(select, cn, adOpenStatic, adLockPessimistic);
            QCOMPARE(rs.RecordCount(), 1);
            QCOMPARE(rs.field(QStringLiteral("lastrun")).toDate(), KivDate::fromParts(2022, 1, 2, 3, 4, 5));
            rs.setField(QStringLiteral("LASTRUN"), KivDate::fromParts(2022, 2, 3, 4, 5, 6));
            rs.Update();
        }
        // a table without a selected key is located by the original values
        {
            KivRecordset rs;
            rs.Open(QStringLiteral("select lastrun, note from edits where k1 = 7"), cn, adOpenStatic,
                adLockOptimistic);
            QCOMPARE(rs.field(QStringLiteral("lastrun")).toDate(), KivDate::fromParts(2022, 2, 3, 4, 5, 6));
            QVERIFY(rs.field(QStringLiteral("note")).isNull());
            // The note holds both quote characters, so the write must carry the text without
            // breaking the statement.
            rs.setField(QStringLiteral("note"), QStringLiteral("it's \"quoted\""));
            rs.Update();
        }
        KivRecordset check;
        // A count of 1 shows that none of the three updates added a row, and max(note) reads back
        // the quoted text unchanged.
        check.Open(QStringLiteral("select count(*) as n, max(note) as note from edits"), cn, adOpenStatic,
            adLockReadOnly);
        QCOMPARE(check.field(QStringLiteral("n")).toInt(), 1);
        QCOMPARE(check.field(QStringLiteral("note")).toString(), QStringLiteral("it's \"quoted\""));
    }

    void readOnlySetRefusesEdits()
    {
        KivConnection cn;
        openFor(cn, QStringLiteral("postgresql"));
        KivRecordset rs;
        rs.Open(QStringLiteral("select id from readings"), cn, adOpenStatic, adLockReadOnly);
        // A read-only set raises on AddNew before anything is written.
        QVERIFY_THROWS_EXCEPTION(KivError, rs.AddNew());
    }

    void boundTextMatchesStoredText_data() { engines(); }
    void boundTextMatchesStoredText()
    {
        // A value written through a bound parameter compares equal to a
        // literal: no terminator travels with the text.
        QFETCH(QString, engine);
        KivConnection cn;
        openFor(cn, engine, adUseClient);
        exec(cn, QStringLiteral("delete from edits"));
        {
            KivRecordset rs;
            rs.Open(QStringLiteral("select * from edits where k1 = 0"), cn, adOpenStatic, adLockOptimistic);
            rs.AddNew();
            rs.setField(QStringLiteral("k1"), 1);
            rs.setField(QStringLiteral("k2"), QStringLiteral("T1"));
            rs.setField(QStringLiteral("note"), QStringLiteral("Zürich ✓"));
            rs.Update();
        }
        KivRecordset rs;
        rs.Open(QStringLiteral("select note from edits where k2 = 'T1'"), cn, adOpenStatic, adLockReadOnly);
        QCOMPARE(rs.RecordCount(), 1);
        // The stored text holds non-ASCII characters, and the select matched it against a literal,
        // so no extra character came with it.
        QCOMPARE(rs.field(0).toString(), QStringLiteral("Zürich ✓"));
    }

    void statementsAfterEachOtherStartClean_data() { engines(); }
    void statementsAfterEachOtherStartClean()
    {
        // One connection runs a bound save, a refused statement, a cursor
        // left half-read and statements of other shapes after each other:
        // none of them sees the columns, parameters or rows of an earlier one.
        QFETCH(QString, engine);
        KivConnection cn;
        openFor(cn, engine, adUseClient);
        exec(cn, QStringLiteral("delete from edits"));
        // Each round inserts k1 = round, so count(*) equals the round number, and the refused
        // statement and the half-read cursor between them must leave nothing behind.
        for (int round = 1; round <= 3; ++round) {
            {
                KivRecordset rs;
                rs.Open(
                    QStringLiteral("select * from edits where k1 = 0"), cn, adOpenStatic, adLockOptimistic);
                rs.AddNew();
                rs.setField(QStringLiteral("k1"), round);
                rs.setField(QStringLiteral("k2"), QStringLiteral("R%1").arg(round));
                rs.Update();
            }
            QVERIFY_THROWS_EXCEPTION(KivError, cn.Execute(QStringLiteral("selec nothing from nowhere")));
            KivRecordset streamed;
            streamed.Open(QStringLiteral("select id, tag from readings order by id"), cn, adOpenForwardOnly,
                adLockReadOnly);
            // The streamed set stays open on its first row while the count runs on the same
            // connection.
            QCOMPARE(streamed.field(0).toInt(), 1);
            {
                std::unique_ptr<KivRecordset> count
                    = cn.Execute(QStringLiteral("select count(*) from edits"));
                QCOMPARE(count->fieldCount(), 1);
                QCOMPARE(count->field(0).toInt(), round);
            }
            streamed.Close();
            // Starting at -1 shows whether Execute wrote a count at all.
            qint64 affected = -1;
            cn.Execute(QStringLiteral("update edits set note = 'seen' where k1 = %1").arg(round), &affected);
            QCOMPARE(affected, 1);
            KivRecordset rs;
            rs.Open(
                QStringLiteral("select k2, note from edits order by k1"), cn, adOpenStatic, adLockReadOnly);
            QCOMPARE(rs.RecordCount(), round);
            QCOMPARE(rs.fieldCount(), 2);
            // The rows are in k1 order, so row 1 is R1, and it has the note 'seen' from round 1's
            // update.
            QCOMPARE(rs.field(0).toString(), QStringLiteral("R1"));
            QCOMPARE(rs.field(1).toString(), QStringLiteral("seen"));
        }
    }

    void closingTheConnectionEndsItsSets()
    {
        // Held in a unique_ptr so the connection can be destroyed while the set and the command
        // still refer to it.
        auto cn = std::make_unique<KivConnection>();
        openFor(*cn, QStringLiteral("postgresql"));
        KivRecordset streamed;
        streamed.Open(
            QStringLiteral("select id from readings order by id"), *cn, adOpenForwardOnly, adLockReadOnly);
        KivCommand cmd;
        cmd.setActiveConnection(cn.get());
        cmd.setCommandText(QStringLiteral("pg_sleep"));
        // After the connection is destroyed, the streamed set reads as EOF and the command raises
        // instead of running.
        cn.reset();
        QVERIFY(streamed.isEOF());
        QVERIFY_THROWS_EXCEPTION(KivError, cmd.Execute());
    }
};

// The tests need an event loop but no GUI, so the main runs without a GUI application.
QTEST_GUILESS_MAIN(TestDbRecordset)
#include "tst_dbrecordset.moc"
