// The source cache against a real MariaDB source: every statistic, filter,
// monthly table and time basis read through the cache gives what the slots'
// own queries give, slot for slot; chunks honour the limits; slots whose
// result would depend on the server's row order, and tables the cache cannot
// read, are read by their own queries with the same results and errors.

#include "SourceCacheCompare.h"
#include "SourceStatisticCases.h"
#include "SourceTestDb.h"
#include "support/TestServers.h"

#include "source/CustomSource.h"

#include "runtime/db/KivDb.h"
#include "runtime/KivError.h"
#include "runtime/TimeUtils.h"
#include "support/TestApp.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace SourceCacheCompare;
using SourceTestDb::setKey;

namespace {

const QString kDatabase = QStringLiteral("nt_tst_source_cache_mariadb");
const QString kDsn = QStringLiteral("nt_tst_cache_maria");
const QString kAdminDsn = QStringLiteral("nt_tst_cache_maria_admin");

// DENSE: one reading a minute from 2021-03-10 00:00 for three days (4320).
const KivDate kDenseStart = KivDate::fromParts(2021, 3, 10);

void configureMaria()
{
    SourceTestDb::configureSource(
        7, kDsn, testservers::host(), kDatabase, testservers::mariaUser(), testservers::mariaPassword());
    SourceStatisticCases::defineReadingsMappings();
    setKey(QStringLiteral("TABLE_COUNT"), QStringLiteral("5"));
    SourceTestDb::Mapping ties;
    ties.Name = QStringLiteral("TIES_1_2020");
    SourceTestDb::setMapping(5, ties);
}

// The slots around the fixture's readings: 2021-03-04 22:00 to 2021-03-05 04:00.
std::vector<SourceSlot> FixtureSlots()
{
    return Slots(KivDate::fromParts(2021, 3, 4, 22, 0), 6);
}

Variable Var(const QString &ref, const QString &stat)
{
    Variable v;
    v.ref = ref;
    v.stat = stat;
    return v;
}

} // namespace

Q_DECLARE_METATYPE(Variable)

class tst_SourceCacheMariaDb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void statisticsBothWays_data();
    void statisticsBothWays();
    void filtersBothWays_data();
    void filtersBothWays();
    void monthlyTablesAndUtcBothWays_data();
    void monthlyTablesAndUtcBothWays();
    void chunksHonourTheLimits_data();
    void chunksHonourTheLimits();
    void orderDependentSlotsReadTheirOwnQueries_data();
    void orderDependentSlotsReadTheirOwnQueries();
    void lostConnectionIsReportedAsBySlot();
    void settingsHeldUntilTheNextRun();

private:
    QTemporaryDir m_odbcDir;
};

void tst_SourceCacheMariaDb::initTestCase()
{
    QVERIFY(m_odbcDir.isValid());
    try {
        KivConnection cnn;
        SourceTestDb::openFreshMariaDatabase(cnn, m_odbcDir.path(), kDsn, kAdminDsn, kDatabase);
        SourceTestDb::runScript(cnn, QStringLiteral("readings.sql"));
        SourceTestDb::exec(cnn,
            QStringLiteral("INSERT INTO RD_3_2021 (TS, TAG, VAL, Q, data_type) SELECT TIMESTAMP '2021-03-10 "
                           "00:00:00' + INTERVAL seq MINUTE, 'DENSE', 10 + MOD(seq * 7, 97) * 0.37, "
                           "IF(MOD(seq, 11) = 0, 'BAD', 'GOOD'), 1 + MOD(seq, 4) FROM seq_0_to_4319"));
        // No key: readings of one stamp may come twice, in the order they were written.
        SourceTestDb::exec(cnn,
            QStringLiteral("CREATE TABLE TIES_3_2021 (TS DATETIME NOT NULL, TAG VARCHAR(40) NOT NULL, VAL "
                           "DOUBLE NULL, data_type INT NOT NULL DEFAULT 1)"));
        SourceTestDb::exec(cnn,
            QStringLiteral("INSERT INTO TIES_3_2021 (TS, TAG, VAL) VALUES "
                           "('2021-03-05 01:00:00', 'T', 1), ('2021-03-05 01:00:00', 'T', 2), "
                           "('2021-03-05 01:30:00', 'T', 3), ('2021-03-05 02:10:00', 'T', 4), "
                           "('2021-03-05 02:30:00', 'T', 5), ('2021-03-05 02:30:00', 'T', 6), "
                           "('2021-03-05 00:30:00', 'U', 7), ('2021-03-05 00:30:00', 'U', 8)"));
        cnn.Close();
    } catch (const KivError &e) {
        QFAIL(qPrintable(QStringLiteral("MariaDB test server (%1:%2) not usable: ")
                             .arg(testservers::host(), testservers::mariaPort())
            + e.description()));
    }
}

// The whole statistics table of the per-slot tests, over six hourly slots
// around its readings; the fixture's slot must also give the table's value.
void tst_SourceCacheMariaDb::statisticsBothWays_data()
{
    SourceStatisticCases::addStatisticColumns();
    SourceStatisticCases::addStatisticRows();
}

void tst_SourceCacheMariaDb::statisticsBothWays()
{
    QFETCH(QString, ref);
    QFETCH(QString, stat);
    QFETCH(KivVariant, deadBand);
    QFETCH(KivVariant, expected);
    TestApp app;
    configureMaria();
    Variable v = Var(ref, stat);
    v.deadBand = deadBand;
    Run cached;
    Run own;
    CompareBothWays(app, v, FixtureSlots(), &cached, &own);
    if (QTest::currentTestFailed())
        return;
    // A reference the cache can read costs one read (and a look-up before
    // it) instead of the slots' queries.
    if (!cached.summary.isEmpty())
        QVERIFY2(cached.statements < own.statements, qPrintable(cached.summary));
    const KivVariant &fixtureSlot = cached.values[2];
    if (expected.hasValue())
        QVERIFY2(fixtureSlot.hasValue() && std::fabs(fixtureSlot.toDouble() - expected.toDouble()) < 1e-9,
            qPrintable(fixtureSlot.toString()));
    else
        QCOMPARE(fixtureSlot.kind(), expected.kind());
}

void tst_SourceCacheMariaDb::filtersBothWays_data()
{
    QTest::addColumn<Variable>("variable");
    QTest::addColumn<QString>("statusValues");
    QTest::addColumn<QString>("dataTypeFilter");
    auto v = [](const char *ref, const char *stat, const KivVariant &low, const KivVariant &high) {
        Variable x = Var(QString::fromLatin1(ref), QString::fromLatin1(stat));
        x.low = low;
        x.high = high;
        return x;
    };
    const KivVariant none = KivVariant::null();
    for (const char *stat : {"AVERAGE", "TOTAL", "FIRST", "LAST", "TWA", "TIMEGT(20)", "RANGE", "DIFF",
             "DIFFMAXMIN", "INVENTORY", "MAXHOLD"}) {
        const QByteArray name(stat);
        QTest::newRow(name + ", status GOOD,EST")
            << v("FLOW", stat, none, none) << QStringLiteral("GOOD,EST") << QStringLiteral("FALSE");
        QTest::newRow(name + ", range 15..35")
            << v("FLOW", stat, KivVariant(15.0), KivVariant(35.0)) << QString() << QStringLiteral("FALSE");
        QTest::newRow(name + ", data types")
            << v("DT", stat, none, none) << QString() << QStringLiteral("TRUE");
        QTest::newRow(name + ", dense, all three")
            << v("DENSE", stat, KivVariant(12.0), none) << QStringLiteral("GOOD") << QStringLiteral("TRUE");
    }
    QTest::newRow("text range bound")
        << v("FLOW", "TOTAL", KivVariant(QStringLiteral("15")), none) << QString() << QStringLiteral("FALSE");
}

void tst_SourceCacheMariaDb::filtersBothWays()
{
    QFETCH(Variable, variable);
    QFETCH(QString, statusValues);
    QFETCH(QString, dataTypeFilter);
    TestApp app;
    configureMaria();
    setKey(QStringLiteral("STATUS_VALUES"), statusValues);
    setKey(QStringLiteral("DATA_TYPE_FILTER"), dataTypeFilter);
    const std::vector<SourceSlot> slotList
        = variable.ref == QLatin1String("DENSE") ? Slots(kDenseStart.addHours(-2), 30) : FixtureSlots();
    CompareBothWays(app, variable, slotList);
}

void tst_SourceCacheMariaDb::monthlyTablesAndUtcBothWays_data()
{
    QTest::addColumn<QString>("stat");
    QTest::addColumn<bool>("utc");
    for (const char *stat : {"AVERAGE", "LAST", "TWA", "TIMELT(50)", "MINHOLD"}) {
        QTest::newRow(stat) << QString::fromLatin1(stat) << false;
        QTest::newRow(QByteArray(stat) + ", UTC") << QString::fromLatin1(stat) << true;
    }
}

// Quarter hours across the end of March: the slots from 23:15 on read
// April's table (their windows start an hour later); the last hours of
// February read a table that does not exist.
void tst_SourceCacheMariaDb::monthlyTablesAndUtcBothWays()
{
    QFETCH(QString, stat);
    QFETCH(bool, utc);
    TestApp app;
    configureMaria();
    const TimeZoneInfo utcPlusOne{-60, QStringLiteral("W. Europe Standard Time"), -60, true, false};
    SetTimeZoneInfo(&utcPlusOne);
    setKey(QStringLiteral("SOURCE_DATES_UTC"), utc ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    CompareBothWays(
        app, Var(QStringLiteral("FLOW"), stat), Slots(KivDate::fromParts(2021, 3, 31, 22, 0), 12, 15));
    if (QTest::currentTestFailed())
        return;
    // A missing monthly table fails both ways alike.
    Run cached;
    CompareBothWays(
        app, Var(QStringLiteral("FLOW"), stat), Slots(KivDate::fromParts(2021, 2, 28, 21, 0), 5), &cached);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(cached.errors[0]);
    QVERIFY(!cached.errors[4]);
}

void tst_SourceCacheMariaDb::chunksHonourTheLimits_data()
{
    QTest::addColumn<QStringList>("limits"); // datapoints, days, bytes ("-" switches one off)
    QTest::addColumn<int>("reads");
    QTest::addColumn<int>("served");
    QTest::addColumn<int>("maxHeld");
    // 72 hourly slots over DENSE (4320 readings, the first window an hour in).
    // The most held is the most read at once, by a read cut short included.
    QTest::newRow("defaults: one chunk") << Strings({"60480", "14", "483840"}) << 1 << 72 << 4320;
    QTest::newRow("limits off") << Strings({"-", "-", "-"}) << 1 << 72 << 4320;
    QTest::newRow("a day per chunk") << Strings({"-", "1", "-"}) << 3 << 72 << 1440;
    // 1000 readings: 72 slots halve to 36, 18 and 9 (540 readings); the
    // next chunks start at 9 slots (4 reads, then 7 of 9 slots each).
    QTest::newRow("value count halves the chunk") << Strings({"1000", "-", "-"}) << 11 << 72 << 1000;
    // 2400 bytes are 100 readings of 24 bytes: halved down to one slot (60),
    // then one slot per chunk.
    QTest::newRow("bytes halve the chunk") << Strings({"-", "-", "2400"}) << 78 << 72 << 100;
    // 59 readings: a slot alone holds more (after 7 halving reads), so the
    // variable's slots read their own queries.
    QTest::newRow("a slot over the limit reads its own query") << Strings({"59", "-", "-"}) << 7 << 0 << 59;
    QTest::newRow("zero days: own queries") << Strings({"-", "0", "-"}) << 0 << 0 << 0;
}

void tst_SourceCacheMariaDb::chunksHonourTheLimits()
{
    QFETCH(QStringList, limits);
    QFETCH(int, reads);
    QFETCH(int, served);
    QFETCH(int, maxHeld);
    TestApp app;
    configureMaria();
    const char *keys[] = {"DATAPOINTS", "DAYS", "BYTES"};
    for (int i = 0; i < 3; ++i) {
        const QString key = QStringLiteral("SOURCE\\CACHE\\LIMIT_BY_") + QString::fromLatin1(keys[i]);
        app.config().setItem(
            key, limits[i] == QLatin1String("-") ? QStringLiteral("FALSE") : QStringLiteral("TRUE"));
        if (limits[i] != QLatin1String("-"))
            app.config().setItem(key + QStringLiteral("_SETPOINT"), limits[i]);
    }
    for (const char *stat : {"AVERAGE", "TWA"}) {
        Run cached;
        CompareBothWays(app, Var(QStringLiteral("DENSE"), QString::fromLatin1(stat)),
            Slots(kDenseStart.addHours(-1), 72), &cached);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(SummaryNumber(cached.summary, QStringLiteral("served")), served);
        QCOMPARE(SummaryNumber(cached.summary, QStringLiteral("from")), reads);
        QCOMPARE(SummaryNumber(cached.summary, QStringLiteral("readings (")), maxHeld);
    }
}

void tst_SourceCacheMariaDb::orderDependentSlotsReadTheirOwnQueries_data()
{
    QTest::addColumn<Variable>("variable");
    QTest::addColumn<int>("served"); // of the six fixture slots
    const auto v = [](const char *ref, const char *stat) {
        return Var(QString::fromLatin1(ref), QString::fromLatin1(stat));
    };
    // TIES_1_2020 T: 1 and 2 at 01:00, 3 at 01:30, 4 at 02:10, 5 and 6 at
    // 02:30 (windows of the slots 00:00 and 01:00); U: 7 and 8 at 00:30.
    QTest::newRow("AVERAGE over ties: every slot") << v("TIES_1_2020@@T", "AVERAGE") << 6;
    QTest::newRow("FIRST: a tie at the first stamp") << v("TIES_1_2020@@T", "FIRST") << 5;
    QTest::newRow("LAST: a tie at the last stamp") << v("TIES_1_2020@@T", "LAST") << 5;
    QTest::newRow("DIFF: both ends") << v("TIES_1_2020@@T", "DIFF") << 4;
    QTest::newRow("TWA: ties in the window") << v("TIES_1_2020@@T", "TWA") << 2;
    QTest::newRow("INVENTORY: ties in the window") << v("TIES_1_2020@@T", "INVENTORY") << 4;
    // U's previous value is one of two of the same stamp for every later slot.
    QTest::newRow("TWA: a tied previous value") << v("TIES_1_2020@@U", "TWA") << 1;
    // A hold statistic takes whichever row the server returns first.
    QTest::newRow("hold with readings") << v("TIES_1_2020@@T", "MAXHOLD") << 2;
    QTest::newRow("hold of FLOW") << v("FLOW", "LASTHOLD") << 3;
    // The cache cannot read this mapping (no such value column): own queries, same errors.
    QTest::newRow("a table the cache cannot read") << v("BAD_1_2020@@FLOW", "AVERAGE") << 0;
}

void tst_SourceCacheMariaDb::orderDependentSlotsReadTheirOwnQueries()
{
    QFETCH(Variable, variable);
    QFETCH(int, served);
    TestApp app;
    configureMaria();
    Run cached;
    CompareBothWays(app, variable, FixtureSlots(), &cached);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(SummaryNumber(cached.summary, QStringLiteral("served")), served);
}

// A connection that cannot be opened fails the slot as its own query
// would: the error flag and Empty, with the same activity line.
void tst_SourceCacheMariaDb::lostConnectionIsReportedAsBySlot()
{
    TestApp app;
    configureMaria();
    setKey(QStringLiteral("DB_CONN_PASSWORD"), QStringLiteral("wrong"));
    Run cached;
    CompareBothWays(app, Var(QStringLiteral("FLOW"), QStringLiteral("AVERAGE")), FixtureSlots(), &cached);
    if (QTest::currentTestFailed())
        return;
    for (size_t i = 0; i < cached.values.size(); ++i) {
        QVERIFY(cached.errors[i]);
        QVERIFY(cached.values[i].isEmpty());
    }
    QVERIFY(
        cached.lines.filter(QStringLiteral("Unable to Open Connection to database. Error : ")).size() >= 1);
}

// Held settings are read once: a change made meanwhile applies after the
// next HoldSettings (the next run); without holding, at the next request.
void tst_SourceCacheMariaDb::settingsHeldUntilTheNextRun()
{
    TestApp app;
    configureMaria();
    auto request = [](CustomSource &src) {
        bool error = true;
        return SourceStatisticCases::request(src, QStringLiteral("FLOW"), QStringLiteral("TOTAL"), error);
    };
    CustomSource held;
    held.HoldSettings(true);
    QCOMPARE(request(held), KivVariant(100.0));
    setKey(QStringLiteral("STATUS_VALUES"), QStringLiteral("GOOD"));
    QCOMPARE(request(held), KivVariant(100.0));
    held.HoldSettings(true);
    QCOMPARE(request(held), KivVariant(30.0));

    CustomSource live;
    QCOMPARE(request(live), KivVariant(30.0));
    setKey(QStringLiteral("STATUS_VALUES"), QString());
    QCOMPARE(request(live), KivVariant(100.0));
}

QTEST_GUILESS_MAIN(tst_SourceCacheMariaDb)
#include "tst_source_cache_mariadb.moc"
