// Recordsets read in blocks of rows (bound column arrays) give exactly the
// values the row-by-row reads give, on every engine the program meets:
// results longer than a block, Nulls in every column type, text at the
// most its declared size allows and text longer than that (a SQLite column
// holds whatever it is given), and statement handles that serve a
// row-by-row statement after a block read.

#include "DbFixtures.h"
#include "runtime/db/KivDb.h"

#include <QTemporaryDir>
#include <QTest>

using namespace dbfixtures;

namespace {

const QString kDb = QStringLiteral("nt_tst_dbblockfetch");
constexpr int kRows = 1300; // more than the largest block the layer binds

// The fixture's value for row `id` of each column ("" stands for Null).
QString wideText(int id, bool basicPlaneOnly)
{
    // Twelve characters, the most the column holds; six of them outside the
    // basic plane (two UTF-16 units each) where the driver carries those
    // (SQLite's ODBC driver does not).
    if (id % 100)
        return QStringLiteral("v%1").arg(id);
    return (basicPlaneOnly ? QStringLiteral("\u00e9\u2713") : QStringLiteral("\U0001F600\u2713")).repeated(6);
}
QString looseText(int id)
{
    // Longer than the column's declared 8 characters only where the server
    // lets a value exceed its declared size (SQLite).
    return QStringLiteral("L%1-").arg(id).repeated(id % 250 == 0 ? 600 : 1).left(8);
}
QString bodyText(int id)
{
    return id % 500 == 0 ? QStringLiteral("b").repeated(20000) : QStringLiteral("body %1").arg(id);
}

} // namespace

class TestDbBlockFetch : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    void openFor(KivConnection &cn, const QString &engine, int cursorLocation = adUseServer)
    {
        if (engine == QLatin1String("postgresql"))
            cn.setConnectionString(pgClassic(kDb));
        else if (engine == QLatin1String("mariadb"))
            cn.setConnectionString(mariaClassic(kDb));
        else
            cn.setConnectionString(QStringLiteral("DSN=nt_tst_blk_sqlite;OLE DB Services =-2;"));
        cn.setConnectionTimeout(10);
        cn.setCursorLocation(cursorLocation);
        try {
            cn.Open();
        } catch (const KivError &e) {
            QFAIL(qPrintable(engine + QLatin1String(": ") + e.description()));
        }
    }

    static QString sqlText(const QString &text)
    {
        QString quoted = text;
        quoted.replace(QLatin1Char('\''), QLatin1String("''"));
        return QLatin1Char('\'') + quoted + QLatin1Char('\'');
    }

    void fill(KivConnection &cn, const QString &engine)
    {
        const bool pg = engine == QLatin1String("postgresql");
        const bool sqlite = engine == QLatin1String("sqlite");
        exec(cn, QStringLiteral("DROP TABLE IF EXISTS blk"));
        // SQLite stores the oversized text as given; the other servers hold
        // text to its declared size.
        exec(cn,
            QStringLiteral("CREATE TABLE blk (id integer primary key, i integer, r %1, t varchar(12), "
                           "ts %2, n numeric(10,3), loose varchar(8), body %3, flag %4)%5")
                .arg(pg ? QStringLiteral("double precision") : QStringLiteral("double"),
                    engine == QLatin1String("mariadb") ? QStringLiteral("datetime(3)")
                                                       : QStringLiteral("timestamp"),
                    engine == QLatin1String("mariadb") ? QStringLiteral("longtext") : QStringLiteral("text"),
                    pg ? QStringLiteral("boolean") : QStringLiteral("smallint"),
                    engine == QLatin1String("mariadb") ? QStringLiteral(" CHARACTER SET utf8mb4")
                                                       : QString()));
        QStringList values;
        for (int id = 1; id <= kRows; ++id) {
            const QString loose
                = sqlite && id % 250 == 0 ? QStringLiteral("L%1-").arg(id).repeated(600) : looseText(id);
            values << QStringLiteral("(%1, %2, %3, %4, %5, %6, %7, %8, %9)")
                          .arg(id)
                          .arg(id % 7 == 0 ? QStringLiteral("NULL") : QString::number(id * 3))
                          .arg(id % 5 == 0 ? QStringLiteral("NULL") : QString::number(id / 8.0, 'g', 17))
                          .arg(id % 11 == 0 ? QStringLiteral("NULL") : sqlText(wideText(id, sqlite)))
                          .arg(id % 13 == 0 ? QStringLiteral("NULL")
                                            : QStringLiteral("'2021-01-01 %1:%2:00'")
                                                  .arg(id / 60 % 24, 2, 10, QLatin1Char('0'))
                                                  .arg(id % 60, 2, 10, QLatin1Char('0')))
                          .arg(id % 17 == 0 ? QStringLiteral("NULL") : QString::number(id * 1.125, 'f', 3))
                          .arg(id % 19 == 0 ? QStringLiteral("NULL") : sqlText(loose))
                          .arg(id % 23 == 0 ? QStringLiteral("NULL") : sqlText(bodyText(id)))
                          .arg(id % 29 == 0 ? QStringLiteral("NULL")
                                  : pg      ? (id % 2 ? QStringLiteral("true") : QStringLiteral("false"))
                                            : QString::number(id % 2));
            if (values.size() == 100 || id == kRows) {
                exec(cn, QStringLiteral("INSERT INTO blk VALUES ") + values.join(QLatin1Char(',')));
                values.clear();
            }
        }
    }

    // Every row and column of `sql`, as "kind:value" texts.
    static QStringList cells(KivRecordset &rs)
    {
        QStringList out;
        for (; !rs.isEOF(); rs.MoveNext()) {
            for (int c = 0; c < rs.fieldCount(); ++c) {
                const KivVariant v = rs.field(c);
                out << QString::number(static_cast<int>(v.kind())) + QLatin1Char(':')
                        + (v.kind() == KivVariant::Kind::Double ? QString::number(v.toDouble(), 'g', 17)
                                                                : v.toString());
            }
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        writeOdbcIni(m_dir.path(),
            QStringLiteral("[nt_tst_blk_sqlite]\nDriver=SQLite3\nDatabase=%1\n")
                .arg(m_dir.filePath(QStringLiteral("blk.db"))));
        recreatePgDatabase(kDb);
        recreateMariaDatabase(kDb);
        QVERIFY(!QTest::currentTestFailed());
        for (const QString &engine :
            {QStringLiteral("postgresql"), QStringLiteral("mariadb"), QStringLiteral("sqlite")}) {
            KivConnection cn;
            openFor(cn, engine);
            QVERIFY(!QTest::currentTestFailed());
            fill(cn, engine);
            QVERIFY(!QTest::currentTestFailed());
        }
    }

    void blockReadsGiveTheRowReadsValues_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("columns");
        QTest::addColumn<bool>("inBlocks");
        // Long text (text, longtext) is read row by row on every driver, and
        // text of any size on SQLite, whose declared sizes limit nothing; the
        // rest is read in blocks.
        const struct
        {
            const char *name;
            const char *columns;
            bool inBlocks;
            bool inBlocksOnSqlite;
        } cases[] = {
            {"numbers, dates and Nulls", "id, i, r, ts, n, flag", true, true},
            {"bounded text", "id, t", true, false},
            {"text beyond its declared size", "id, loose", true, false},
            {"long text", "id, body", false, false},
            {"every column", "id, i, r, t, ts, n, loose, body, flag", false, false},
        };
        for (const char *engine : {"postgresql", "mariadb", "sqlite"}) {
            const bool sqlite = QLatin1String(engine) == QLatin1String("sqlite");
            for (const auto &c : cases)
                QTest::addRow("%s: %s", engine, c.name)
                    << QString::fromLatin1(engine) << QString::fromLatin1(c.columns)
                    << (sqlite ? c.inBlocksOnSqlite : c.inBlocks);
        }
    }
    void blockReadsGiveTheRowReadsValues()
    {
        QFETCH(QString, engine);
        QFETCH(QString, columns);
        QFETCH(bool, inBlocks);
        const QString sql = QStringLiteral("select %1 from blk order by id").arg(columns);

        // The oracle: the same statement read row by row with SQLGetData.
        KivConnection rowByRow;
        openFor(rowByRow, engine, adUseClient);
        std::unique_ptr<KivRecordset> expected = rowByRow.Execute(sql);
        QVERIFY(!expected->readsInBlocks());
        QCOMPARE(expected->RecordCount(), kRows);
        const QStringList want = cells(*expected);

        KivConnection cn;
        openFor(cn, engine);
        for (const int cursor : {adOpenStatic, adOpenForwardOnly}) {
            KivRecordset rs;
            rs.Open(sql, cn, cursor, adLockReadOnly);
            QCOMPARE(rs.readsInBlocks(), inBlocks);
            const QStringList got = cells(rs);
            QCOMPARE(got.size(), want.size());
            for (qsizetype i = 0; i < want.size(); ++i) {
                if (got[i] != want[i])
                    QFAIL(qPrintable(QStringLiteral("cell %1 (row %2): %3 instead of %4")
                                         .arg(i)
                                         .arg(i / rs.fieldCount() + 1)
                                         .arg(got[i].left(60), want[i].left(60))));
            }
        }
    }

    void valuesSurviveWhole_data()
    {
        QTest::addColumn<QString>("engine");
        for (const char *engine : {"postgresql", "mariadb", "sqlite"})
            QTest::newRow(engine) << QString::fromLatin1(engine);
    }
    void valuesSurviveWhole()
    {
        // The values themselves, not only their agreement: Nulls where the
        // fixture put them, wide and oversized text uncut.
        QFETCH(QString, engine);
        KivConnection cn;
        openFor(cn, engine);
        KivRecordset rs;
        rs.Open(QStringLiteral("select id, i, t, loose, ts from blk order by id"), cn, adOpenForwardOnly,
            adLockReadOnly);
        QCOMPARE(rs.readsInBlocks(), engine != QLatin1String("sqlite"));
        int id = 0;
        for (; !rs.isEOF(); rs.MoveNext()) {
            ++id;
            QCOMPARE(rs.field(0).toInt(), id);
            QCOMPARE(rs.field(1).isNull(), id % 7 == 0);
            if (id % 7)
                QCOMPARE(rs.field(1).toInt(), id * 3);
            QCOMPARE(rs.field(2).isNull(), id % 11 == 0);
            if (id % 11)
                QCOMPARE(rs.field(2).toString(), wideText(id, engine == QLatin1String("sqlite")));
            if (id % 19 == 0)
                QVERIFY(rs.field(3).isNull());
            else if (engine == QLatin1String("sqlite") && id % 250 == 0)
                QCOMPARE(rs.field(3).toString(), QStringLiteral("L%1-").arg(id).repeated(600));
            else
                QCOMPARE(rs.field(3).toString(), looseText(id));
            QCOMPARE(rs.field(4).isNull(), id % 13 == 0);
        }
        QCOMPARE(id, kRows);
    }

    void handlesServeRowReadsAfterBlockReads_data() { valuesSurviveWhole_data(); }
    void handlesServeRowReadsAfterBlockReads()
    {
        // A block read left half-way and one read to the end hand their
        // statement handles back; the next statements (one row, then many
        // through Execute) read every row and column as they should.
        QFETCH(QString, engine);
        KivConnection cn;
        openFor(cn, engine);
        for (int round = 0; round < 3; ++round) {
            {
                KivRecordset partial;
                partial.Open(QStringLiteral("select id, r from blk order by id"), cn, adOpenForwardOnly,
                    adLockReadOnly);
                QVERIFY(partial.readsInBlocks());
                partial.MoveNext();
                QCOMPARE(partial.field(0).toInt(), 2);
            }
            KivRecordset whole;
            whole.Open(QStringLiteral("select id from blk order by id"), cn, adOpenStatic, adLockReadOnly);
            QCOMPARE(whole.RecordCount(), kRows);
            std::unique_ptr<KivRecordset> one
                = cn.Execute(QStringLiteral("select count(*), max(id) from blk"));
            QCOMPARE(one->field(0).toInt(), kRows);
            QCOMPARE(one->field(1).toInt(), kRows);
            std::unique_ptr<KivRecordset> many
                = cn.Execute(QStringLiteral("select id, t from blk where id <= 40 order by id"));
            int seen = 0;
            for (; !many->isEOF(); many->MoveNext()) {
                ++seen;
                QCOMPARE(many->field(0).toInt(), seen);
            }
            QCOMPARE(seen, 40);
        }
    }
};

QTEST_GUILESS_MAIN(TestDbBlockFetch)
#include "tst_dbblockfetch.moc"
