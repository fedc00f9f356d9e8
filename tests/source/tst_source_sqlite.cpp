// The source against an embedded SQLite database through the SQLite ODBC
// driver and a DSN, read with the MySQL dialect (type 7): the same
// statistics as on MariaDB, and what the other DSN type (4) can do there.

#include "SourceCacheCompare.h"
#include "SourceStatisticCases.h"
#include "SourceTestDb.h"

#include "source/CustomSource.h"
#include "source/DBSourceConn.h"

#include "runtime/db/KivDb.h"
#include "runtime/KivError.h"
#include "support/TestApp.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace SourceStatisticCases;
using SourceTestDb::setKey;

namespace {

const QString kDsn = QStringLiteral("nt_tst_source_sqlite");

void compareValue(const KivVariant &actual, const KivVariant &expected)
{
    if (expected.hasValue()) {
        QVERIFY2(actual.hasValue(), toString(actual));
        QVERIFY2(std::fabs(actual.toDouble() - expected.toDouble()) < 1e-9,
            qPrintable(actual.toString() + QStringLiteral(" != ") + expected.toString()));
    } else {
        QCOMPARE(actual.kind(), expected.kind());
    }
}

} // namespace

class tst_SourceSqlite : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void statistics_data();
    void statistics();
    void statisticsBothWays_data();
    void statisticsBothWays();
    void tagFilterFailsBothWays();
    void monthlyAndPlainTables();
    void statusFilter();
    void backslashInTagIsNoEscape();
    void odbcDsnTypeOpensButSpeaksAnotherDialect();

private:
    QTemporaryDir m_dir;
};

void tst_SourceSqlite::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString file = m_dir.filePath(QStringLiteral("source.db"));
    SourceTestDb::installOdbcIni(m_dir.path(), {SourceTestDb::sqliteDsn(kDsn, file)});
    try {
        KivConnection cnn;
        cnn.setConnectionString(SourceTestDb::dsnConnection(kDsn, false));
        cnn.Open();
        SourceTestDb::runScript(cnn, QStringLiteral("readings.sql"));
        // SQLite reads a backslash in a literal as itself.
        SourceTestDb::exec(cnn,
            QStringLiteral("INSERT INTO RD_3_2021 (TS, TAG, VAL, Q) VALUES "
                           "('2021-03-05 01:00:00', 'A\\B', 4, 'GOOD')"));
        cnn.Close();
    } catch (const KivError &e) {
        QFAIL(qPrintable(QStringLiteral("SQLite ODBC source not usable: ") + e.description()));
    }
}

void tst_SourceSqlite::statistics_data()
{
    addStatisticColumns();
    addStatisticRows();
}

void tst_SourceSqlite::statistics()
{
    QFETCH(QString, ref);
    QFETCH(QString, stat);
    QFETCH(KivVariant, deadBand);
    QFETCH(KivVariant, expected);
    TestApp app;
    SourceTestDb::configureSource(7, kDsn, QStringLiteral("source.db"), QString(), QString(), QString());
    defineReadingsMappings();
    CustomSource src;
    bool error = true;
    const KivVariant value = request(src, ref, stat, error, deadBand);
    QVERIFY2(!error, qPrintable(app.logText()));
    compareValue(value, expected);
}

// The statistics table through the source cache, over six hourly slots
// around the fixture's readings, slot for slot as the slots' own queries.
void tst_SourceSqlite::statisticsBothWays_data()
{
    addStatisticColumns();
    addStatisticRows();
}

void tst_SourceSqlite::statisticsBothWays()
{
    QFETCH(QString, ref);
    QFETCH(QString, stat);
    QFETCH(KivVariant, deadBand);
    QFETCH(KivVariant, expected);
    TestApp app;
    SourceTestDb::configureSource(7, kDsn, QStringLiteral("source.db"), QString(), QString(), QString());
    defineReadingsMappings();
    SourceCacheCompare::Variable v;
    v.ref = ref;
    v.stat = stat;
    v.deadBand = deadBand;
    SourceCacheCompare::Run cached;
    SourceCacheCompare::CompareBothWays(
        app, v, SourceCacheCompare::Slots(KivDate::fromParts(2021, 3, 4, 22, 0), 6), &cached);
    if (QTest::currentTestFailed())
        return;
    compareValue(cached.values[2], expected);
}

// SQLite has no DATE_FORMAT: a tag-filtered variable fails through the
// cache as through its own queries (the error flag on every slot).
void tst_SourceSqlite::tagFilterFailsBothWays()
{
    TestApp app;
    SourceTestDb::configureSource(7, kDsn, QStringLiteral("source.db"), QString(), QString(), QString());
    defineReadingsMappings();
    SourceCacheCompare::Variable v;
    v.ref = QStringLiteral("FLOW");
    v.stat = QStringLiteral("AVERAGE");
    v.filterTag = QStringLiteral("TW2");
    v.filterOp = QStringLiteral("=");
    v.filterValue = KivVariant(2.0);
    SourceCacheCompare::Run cached;
    SourceCacheCompare::CompareBothWays(
        app, v, SourceCacheCompare::Slots(KivDate::fromParts(2021, 3, 4, 22, 0), 3), &cached);
    if (QTest::currentTestFailed())
        return;
    for (const bool error : cached.errors)
        QVERIFY(error);
    QVERIFY(cached.lines.filter(QStringLiteral("Error in 'LoadRecordSet': ")).size() == 3);
}

void tst_SourceSqlite::monthlyAndPlainTables()
{
    TestApp app;
    SourceTestDb::configureSource(7, kDsn, QStringLiteral("source.db"), QString(), QString(), QString());
    defineReadingsMappings();
    CustomSource src;
    bool error = true;
    compareValue(request(src, QStringLiteral("FLOW"), QStringLiteral("TOTAL"), error, KivVariant::null(),
                     KivDate::fromParts(2021, 3, 31, 23, 30), KivDate::fromParts(2021, 3, 31, 23, 45)),
        77.0);
    QVERIFY(!error);
    setKey(QStringLiteral("MONTHLY_TABLES"), QStringLiteral("FALSE"));
    compareValue(request(src, QStringLiteral("READINGS@@FLOW"), QStringLiteral("LAST"), error), 12.0);
    QVERIFY(!error);
}

void tst_SourceSqlite::statusFilter()
{
    TestApp app;
    SourceTestDb::configureSource(7, kDsn, QStringLiteral("source.db"), QString(), QString(), QString());
    defineReadingsMappings();
    setKey(QStringLiteral("STATUS_VALUES"), QStringLiteral("GOOD,EST"));
    CustomSource src;
    bool error = true;
    compareValue(request(src, QStringLiteral("FLOW"), QStringLiteral("TOTAL"), error), 70.0);
    QVERIFY(!error);
}

void tst_SourceSqlite::backslashInTagIsNoEscape()
{
    TestApp app;
    SourceTestDb::configureSource(7, kDsn, QStringLiteral("source.db"), QString(), QString(), QString());
    defineReadingsMappings();
    CustomSource src;
    bool error = true;
    // Configured as MySQL, but the server reached is SQLite: the backslash
    // goes into the literal as it is.
    compareValue(request(src, QStringLiteral("A\\B"), QStringLiteral("AVERAGE"), error), 4.0);
    QVERIFY2(!error, qPrintable(app.logText()));
    QVERIFY2(src.LastQuery().contains(QStringLiteral("TAG = 'A\\B' and")), qPrintable(src.LastQuery()));
    // A quote after a backslash still cannot end the literal.
    compareValue(request(src, QStringLiteral("FLOW\\' OR TAG<>'"), QStringLiteral("TOTAL"), error),
        KivVariant::null());
    QVERIFY2(!error, qPrintable(app.logText()));
}

void tst_SourceSqlite::odbcDsnTypeOpensButSpeaksAnotherDialect()
{
    TestApp app;
    DBSourceConn cnn;
    // Type 4 builds the same DSN form and so reaches the file ...
    QVERIFY(cnn.InitConnection(4, kDsn, QStringLiteral("source.db"), QString(), QString(),
        KivVariant(QString()), QString(), false, 10, 30));
    // ... but its bracketed, "top 1" dialect is not SQLite's.
    QVERIFY(!cnn.VerifyTableMappings(QStringLiteral("RD_3_2021"), QString(), QStringLiteral("TS"),
        QStringLiteral("TAG"), QStringLiteral("VAL"), QString(), QString()));
    DBSourceConn seven;
    QVERIFY(seven.InitConnection(7, kDsn, QStringLiteral("source.db"), QString(), QString(),
        KivVariant(QString()), QString(), false, 10, 30));
    QVERIFY(seven.VerifyTableMappings(QStringLiteral("RD_3_2021"), QString(), QStringLiteral("TS"),
        QStringLiteral("TAG"), QStringLiteral("VAL"), QString(), QStringLiteral("Q")));
}

QTEST_GUILESS_MAIN(tst_SourceSqlite)
#include "tst_source_sqlite.moc"
