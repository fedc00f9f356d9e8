// The tag filter against a real MariaDB source: minutes paired by the
// minute query, the filter value carried over gaps, range and operator
// filters, the statistics over the kept minutes.

#include "SourceCacheCompare.h"
#include "SourceTestDb.h"
#include "support/TestServers.h"

#include "source/CustomSource.h"

#include "runtime/db/KivDb.h"
#include "runtime/KivError.h"
#include "runtime/TimeUtils.h"
#include "support/TestApp.h"
#include "support/TestPrinters.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using SourceTestDb::setKey;

namespace {

// Name of the MariaDB database that configure() points the source at and that initTestCase opens
// and fills.
const QString kDatabase = QStringLiteral("nt_tst_tagfilter_mariadb");
const QString kDsn = QStringLiteral("nt_tst_tagfilter_mariadb");
// Admin DSN, passed only to openFreshMariaDatabase together with kDsn.
const QString kAdminDsn = QStringLiteral("nt_tst_tagfilter_mariadb_admin");

KivDate at(int h, int mi, int sec = 0)
{
    // Every fixture reading falls on one fixed day and only the clock time varies, so fixture
    // times and request bounds are all built through this helper.
    return KivDate::fromParts(2021, 3, 5, h, mi, sec);
}

// The slot bound from which a slot reads the readings of minute h:mi on: a
// slot reads the rows an hour later less a second, so the slot 08:50-09:15
// reads the readings of 09:50 to 10:14.
KivDate slotAt(int h, int mi)
{
    return at(h, mi).addHours(-1);
}

// Builds one parenthesised VALUES tuple for the TF insert: the tag goes between quotes as given
// and the value through QString::number, so row(at(11, 2), "GF", 3) ends in "11:02:00', 'GF', 3)".
QString row(const KivDate &d, const char *tag, double value)
{
    return QStringLiteral("('") + d.format(QStringLiteral("yyyy-mm-dd hh:nn:ss")) + QStringLiteral("', '")
        + QString::fromLatin1(tag) + QStringLiteral("', ") + QString::number(value) + QLatin1Char(')');
}

// FLOW/PUMP: every minute 09:40-10:20, FLOW = minutes after 09:00, PUMP 0 then 1 from 10:03.
// GS/GF: 11:00-11:05, GS 1..6, GF 0,0,3,0,0,0.
// CS/CF: 12:00-12:04, CS 1..5, CF 1 at 11:59 then 0,1,1,0,1.
// NS 13:00-13:02 1,2,3; NSF only 13:02 = 1; NSF2 12:59 = 1, 13:02 = 0.
// MT 14:00-14:03 5,9,9,1 with MTF 1 throughout; AM 01:05 = 5 with PMF 13:05 = 1.
// ES/EF at the edges of the window of the slot 15:00-16:00, [15:59:59, 16:59:59):
// ES 1000 at 15:59:00, 1 at 15:59:59, 2 at 16:30, 500 at 16:59:59; EF 1 at
// 15:59:00 (before the window: the seed) and at 16:30.
QStringList fixtureRows()
{
    QStringList rows;
    // m runs from 40 to 80, 41 minutes from 09:40 to 10:20, and FLOW takes m as its value, so FLOW
    // at 10:15 is 75.
    for (int m = 40; m <= 80; ++m) {
        const KivDate d = at(9, 0).addMinutes(m);
        // PUMP switches to 1 at 10:03 (m = 63). This is the single 0-to-1 change that the ACT, BCT
        // and CYCLESTO rows of filtered_data count from.
        rows << row(d, "FLOW", m) << row(d, "PUMP", d >= at(10, 3) ? 1 : 0);
    }
    // Only 11:02 (GS 3) has a non-zero GF. So "=" 0 keeps GS 1, 2, 4, 5 and 6 (total 18), and "<>"
    // 0 keeps only GS 3.
    const double gf[] = {0, 0, 3, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
        rows << row(at(11, i), "GS", i + 1) << row(at(11, i), "GF", gf[i]);
    const double cf[] = {0, 1, 1, 0, 1};
    // This CF row at 11:59 lies before the first CS reading and is the seed that the 12:00
    // minute's filter state comes from.
    rows << row(at(11, 59), "CF", 1);
    for (int i = 0; i < 5; ++i)
        rows << row(at(12, i), "CS", i + 1) << row(at(12, i), "CF", cf[i]);
    for (int i = 0; i < 3; ++i)
        rows << row(at(13, i), "NS", i + 1);
    // NSF starts only at 13:02, so 13:00 and 13:01 have no seed. NSF2 has a seed of 1 at 12:59
    // that carries over those two minutes, then turns 0 at 13:02.
    rows << row(at(13, 2), "NSF", 1) << row(at(12, 59), "NSF2", 1) << row(at(13, 2), "NSF2", 0);
    const double mt[] = {5, 9, 9, 1};
    for (int i = 0; i < 4; ++i)
        rows << row(at(14, i), "MT", mt[i]) << row(at(14, i), "MTF", 1);
    // AM and PMF are twelve hours apart, at the same minute on opposite halves of the day.
    rows << row(at(1, 5), "AM", 5) << row(at(13, 5), "PMF", 1);
    // ES 1000 and ES 500 sit just outside the slot's window at either end, so a TOTAL of 3 shows
    // that neither edge reading was taken.
    rows << row(at(15, 59), "ES", 1000) << row(at(15, 59, 59), "ES", 1) << row(at(16, 30), "ES", 2)
         << row(at(16, 59, 59), "ES", 500) << row(at(15, 59), "EF", 1) << row(at(16, 30), "EF", 1);
    return rows;
}

// One filtered request as the source receives it. low and high stay null unless a row sets a range
// filter.
struct Request
{
    QString tag;
    QString filter;
    QString op;
    KivVariant value;
    QString stat;
    KivDate start;
    KivDate end;
    KivVariant low = KivVariant::null();
    KivVariant high = KivVariant::null();
};

KivVariant run(CustomSource &src, const Request &r, bool &error)
{
    // The per-variable state is cleared first, then every request field is set, so each request's
    // settings replace the previous ones on a reused CustomSource. The dead band is always null
    // here.
    src.PrepareForNextVariable();
    src.setDeadBand(KivVariant::null());
    src.setFilterOp(KivVariant(r.op));
    src.setFilterTag(KivVariant(r.filter));
    src.setFilterValue(r.value);
    src.setHighRangeFilter(r.high);
    src.setLowRangeFilter(r.low);
    src.setSourceStatistic(KivVariant(r.stat));
    src.setSourceTag(KivVariant(r.tag));
    src.setStartDate(r.start);
    src.setenddate(r.end);
    // error is set to true before the call, so the later !error checks pass only if
    // GetDoubleResult clears it.
    error = true;
    return src.GetDoubleResult(error);
}

void configure()
{
    // Points the source at the MariaDB server with connection type 7 and declares two table
    // mappings. TF uses its default columns; TFBAD names a value column NOPE that its table lacks,
    // and failingMinuteQuerySetsTheErrorFlag reads through it.
    SourceTestDb::configureSource(
        7, kDsn, testservers::host(), kDatabase, testservers::mariaUser(), testservers::mariaPassword());
    // The count must match the two setMapping calls below.
    setKey(QStringLiteral("TABLE_COUNT"), QStringLiteral("2"));
    SourceTestDb::Mapping tf;
    tf.Name = QStringLiteral("TF");
    SourceTestDb::setMapping(1, tf);
    SourceTestDb::Mapping bad;
    bad.Name = QStringLiteral("TFBAD");
    bad.ValueCol = QStringLiteral("NOPE");
    SourceTestDb::setMapping(2, bad);
    // The unfiltered statistics read the same table under its own name.
    setKey(QStringLiteral("MONTHLY_TABLES"), QStringLiteral("FALSE"));
    setKey(QStringLiteral("DATA_TYPE_FILTER"), QStringLiteral("FALSE"));
}

} // namespace

// Lets Request serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Request)

class tst_TagFilterMariaDb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void filtered_data();
    void filtered();
    void filteredBothWays_data();
    void filteredBothWays();
    void bctAtTheLastSlotBothWays();
    void filteredReadsTheWindowOfTheStatistics_data();
    void filteredReadsTheWindowOfTheStatistics();
    void actFiresAtTheSlotsFirstMinute();
    void noSeedWarning();
    void minutesPairOnTheTwentyFourHourClock();
    void invalidOperatorSyntax();
    void unsupportedStatistic();
    void failingMinuteQuerySetsTheErrorFlag();
    void textResultIsAnError();

private:
    // Holds the ODBC configuration written by openFreshMariaDatabase. It lives as long as the test
    // object, so it spans every test function.
    QTemporaryDir m_odbcDir;
};

void tst_TagFilterMariaDb::initTestCase()
{
    QVERIFY(m_odbcDir.isValid());
    try {
        KivConnection cnn;
        SourceTestDb::openFreshMariaDatabase(cnn, m_odbcDir.path(), kDsn, kAdminDsn, kDatabase);
        // TF's primary key (TAG, TS) forbids two readings of one tag at the same second. If
        // fixtureRows repeated a pair, the insert would fail and the whole test case with it.
        SourceTestDb::exec(cnn,
            QStringLiteral("CREATE TABLE TF (TS DATETIME NOT NULL, TAG VARCHAR(20) NOT NULL, "
                           "VAL DOUBLE NULL, PRIMARY KEY (TAG, TS))"));
        // TFBAD stays empty and has no NOPE column.
        SourceTestDb::exec(cnn,
            QStringLiteral("CREATE TABLE TFBAD (TS DATETIME NOT NULL, TAG VARCHAR(20) NOT NULL, "
                           "VAL DOUBLE NULL)"));
        // All fixture rows go in with a single INSERT statement.
        SourceTestDb::exec(cnn,
            QStringLiteral("INSERT INTO TF (TS, TAG, VAL) VALUES ")
                + fixtureRows().join(QStringLiteral(",\n")));
        cnn.Close();
    } catch (const KivError &e) {
        // Any KivError during setup fails the whole test case, with the server host and port in
        // the message.
        QFAIL(qPrintable(QStringLiteral("MariaDB test server (%1:%2) not usable: ")
                             .arg(testservers::host(), testservers::mariaPort())
            + e.description()));
    }
}

void tst_TagFilterMariaDb::filtered_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<KivVariant>("expected");
    const KivVariant one(1.0);
    // Slot bounds run an hour ahead of the readings (see slotAt). s1..e1 reads 09:50 to 10:14,
    // FLOW 50..74; s2..e2 reads 11:00 to 11:05, GS 1..6.
    const KivDate s1 = slotAt(9, 50), e1 = slotAt(10, 15);
    const KivDate s2 = slotAt(11, 0), e2 = slotAt(11, 6);
    // flow filters FLOW by PUMP against 1. g filters GS by GF, named through the TF@@ mapping
    // prefix, against a given value.
    auto flow = [&](const char *op, const char *stat) {
        return Request{QStringLiteral("FLOW"), QStringLiteral("PUMP"), QString::fromLatin1(op), one,
            QString::fromLatin1(stat), s1, e1};
    };
    auto g = [&](const char *op, double fv, const char *stat) {
        return Request{QStringLiteral("GS"), QStringLiteral("TF@@GF"), QString::fromLatin1(op),
            KivVariant(fv), QString::fromLatin1(stat), s2, e2};
    };
    // The pump starts at 10:03.
    QTest::newRow("ACT(5): five minutes after the start") << flow("ACT(5)", "AVERAGE") << KivVariant(68.0);
    // BCT(5) keeps the minute five minutes before the change, 09:58 (FLOW 58). The lowercase
    // spelling of the operator is accepted too.
    QTest::newRow("BCT(5): five minutes before the start") << flow("bct(5)", "TOTAL") << KivVariant(58.0);
    // The slot ends at 10:00, before the pump starts: its row of 09:58 fires
    // on the minutes after the slot.
    Request beforeTheEnd = flow("BCT(5)", "TOTAL");
    beforeTheEnd.end = slotAt(10, 0);
    QTest::newRow("BCT(5): a change after the slot's end") << beforeTheEnd << KivVariant(58.0);
    // Its last minutes have no minutes after them yet: kept is nothing.
    Request atTheEnd = flow("BCT(5)", "TOTAL");
    atTheEnd.start = slotAt(10, 15);
    atTheEnd.end = slotAt(10, 21);
    QTest::newRow("BCT(5): no minutes after the data") << atTheEnd << KivVariant::null();
    // CYCLESTO keeps the minute PUMP turns 1, which is 10:03 (FLOW 63).
    QTest::newRow("CYCLESTO: the minute it starts") << flow("CYCLESTO", "TOTAL") << KivVariant(63.0);
    // PUMP is 1 from 10:03 to 10:14, FLOW 63..74: twelve values, average 68.5, total 822. "<>"
    // keeps 09:50 to 10:02, FLOW 50..62, average 56.
    QTest::newRow("= while running") << flow("=", "AVERAGE") << KivVariant(68.5);
    QTest::newRow("= while running, TOTAL of minute values") << flow("=", "TOTAL") << KivVariant(822.0);
    QTest::newRow("<> while stopped") << flow("<>", "AVERAGE") << KivVariant(56.0);
    // GF: 0, 0, 3, 0, 0, 0 over GS 1..6.
    QTest::newRow("GOES>(2)") << g("GOES>(2)", 1, "TOTAL") << KivVariant(11.0);
    QTest::newRow("GOES<(1)") << g("GOES<(1)", 1, "TOTAL") << KivVariant(20.0);
    QTest::newRow("=") << g("=", 0, "TOTAL") << KivVariant(18.0);
    QTest::newRow("<>") << g("<>", 0, "TOTAL") << KivVariant(3.0);
    QTest::newRow(">") << g(">", 0, "TOTAL") << KivVariant(3.0);
    QTest::newRow("<") << g("<", 3, "TOTAL") << KivVariant(18.0);
    QTest::newRow(">=") << g(">=", 3, "TOTAL") << KivVariant(3.0);
    QTest::newRow("<=") << g("<=", 0, "TOTAL") << KivVariant(18.0);
    // An operator the filter does not know yields null, not an error.
    QTest::newRow("unknown operator keeps nothing") << g("LIKE", 0, "TOTAL") << KivVariant::null();
    // GF never reaches 99, so "<>" 99 keeps every minute and these rows are the plain statistics
    // of GS 1..6. RANGE and DIFF both come to 6 less 1.
    QTest::newRow("AVERAGE") << g("<>", 99, "AVERAGE") << KivVariant(3.5);
    QTest::newRow("MAXIMUM") << g("<>", 99, "MAXIMUM") << KivVariant(6.0);
    QTest::newRow("MINIMUM") << g("<>", 99, "MINIMUM") << KivVariant(1.0);
    QTest::newRow("FIRST") << g("<>", 99, "FIRST") << KivVariant(1.0);
    QTest::newRow("LAST") << g("<>", 99, "LAST") << KivVariant(6.0);
    QTest::newRow("RANGE") << g("<>", 99, "RANGE") << KivVariant(5.0);
    QTest::newRow("DIFF") << g("<>", 99, "DIFF") << KivVariant(5.0);
    Request range = g("<>", 99, "TOTAL");
    range.low = KivVariant(2.0);
    range.high = KivVariant(6.0);
    // The exclusive bounds 2 and 6 keep GS 3, 4 and 5, for a total of 12.
    QTest::newRow("range filter, bounds exclusive") << range << KivVariant(12.0);
    // CF: seed 1, then 0, 1, 1, 0, 1 over CS 1..5.
    QTest::newRow("CYCLESTO with a seed") << Request{QStringLiteral("CS"), QStringLiteral("CF"),
        QStringLiteral("cyclesto"), one, QStringLiteral("TOTAL"), slotAt(12, 0), slotAt(12, 5)}
                                          << KivVariant(7.0);
    // The seed 1 at 12:59 covers 13:00 and 13:01 (NS 1 and 2), then NSF2 is 0 at 13:02: 1 + 2 = 3.
    QTest::newRow("gap filled from the seed") << Request{QStringLiteral("NS"), QStringLiteral("NSF2"),
        QStringLiteral("="), one, QStringLiteral("TOTAL"), slotAt(13, 0), slotAt(13, 3)}
                                              << KivVariant(3.0);
    // MAXTIME and MINTIME give text times rather than doubles, so filtered compares these rows
    // exactly.
    QTest::newRow("MAXTIME: first of equal maxima") << Request{QStringLiteral("MT"), QStringLiteral("MTF"),
        QStringLiteral("="), one, QStringLiteral("MAXTIME"), slotAt(14, 0), slotAt(14, 4)}
                                                    << KivVariant(QStringLiteral("03/05/2021 14:01:00"));
    QTest::newRow("MINTIME") << Request{QStringLiteral("MT"), QStringLiteral("MTF"), QStringLiteral("="), one,
        QStringLiteral("MINTIME"), slotAt(14, 0), slotAt(14, 4)}
                             << KivVariant(QStringLiteral("03/05/2021 14:03:00"));
    // Each reading is gated by the filter's state in its own minute: the one
    // at the window's first second by the filter's value before the window.
    QTest::newRow("one-second edges of the window") << Request{QStringLiteral("ES"), QStringLiteral("EF"),
        QStringLiteral("="), one, QStringLiteral("TOTAL"), at(15, 0), at(16, 0)}
                                                    << KivVariant(3.0);
}

void tst_TagFilterMariaDb::filteredReadsTheWindowOfTheStatistics_data()
{
    // utc decides the SOURCE_DATES_UTC key for the row.
    QTest::addColumn<bool>("utc");
    QTest::addColumn<QString>("stat");
    QTest::addColumn<KivDate>("start");
    QTest::addColumn<KivDate>("end");
    QTest::addColumn<double>("expected");
    // Local dates: 09:00-10:00 reads FLOW 60..80 (10:00-10:20).
    QTest::newRow("local, AVERAGE") << false << QStringLiteral("AVERAGE") << at(9, 0) << at(10, 0) << 70.0;
    QTest::newRow("local, FIRST") << false << QStringLiteral("FIRST") << at(9, 0) << at(10, 0) << 60.0;
    // UTC dates two hours behind local time: 10:00-11:00 reads 08:59:59-09:59:59, FLOW 40..59.
    QTest::newRow("UTC, AVERAGE") << true << QStringLiteral("AVERAGE") << at(10, 0) << at(11, 0) << 49.5;
    QTest::newRow("UTC, LAST") << true << QStringLiteral("LAST") << at(10, 0) << at(11, 0) << 59.0;
}

void tst_TagFilterMariaDb::filteredReadsTheWindowOfTheStatistics()
{
    QFETCH(bool, utc);
    QFETCH(QString, stat);
    QFETCH(KivDate, start);
    QFETCH(KivDate, end);
    QFETCH(double, expected);
    TestApp app;
    configure();
    // Puts local time two hours ahead of UTC, the offset that the UTC rows' expected readings
    // assume.
    const TimeZoneInfo utcPlusTwo{-120, QStringLiteral("E. Europe Standard Time"), -60, true, false};
    SetTimeZoneInfo(&utcPlusTwo);
    setKey(QStringLiteral("SOURCE_DATES_UTC"), utc ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    CustomSource src;
    bool error = true;
    // A filter that keeps every minute gives what the unfiltered statistic gives.
    const KivVariant filtered = run(src,
        Request{QStringLiteral("FLOW"), QStringLiteral("PUMP"), QStringLiteral("<>"), KivVariant(99.0), stat,
            start, end},
        error);
    QVERIFY2(!error, qPrintable(app.logText()));
    // The same src is reused; run resets the variable, and the empty filter tag makes this an
    // unfiltered read.
    const KivVariant unfiltered = run(src,
        Request{QStringLiteral("FLOW"), QString(), QString(), KivVariant::null(), stat, start, end}, error);
    QVERIFY2(!error, qPrintable(app.logText()));
    // Both results must equal the row's figure, so a shifted window in either path fails, not just
    // a mismatch between the two paths.
    QCOMPARE(unfiltered, KivVariant(expected));
    QCOMPARE(filtered, KivVariant(expected));
}

void tst_TagFilterMariaDb::actFiresAtTheSlotsFirstMinute()
{
    TestApp app;
    configure();
    CustomSource src;
    bool error = true;
    // The pump starts at 10:03; the slot's first minute is 10:08, whose
    // firing test reads 10:03 and 10:02 from the look-back.
    const KivVariant v = run(src,
        Request{QStringLiteral("FLOW"), QStringLiteral("PUMP"), QStringLiteral("ACT(5)"), KivVariant(1.0),
            QStringLiteral("AVERAGE"), slotAt(10, 8), slotAt(10, 20)},
        error);
    QVERIFY(!error);
    QVERIFY2(v == KivVariant(68.0), qPrintable(v.toString() + QLatin1Char('\n') + app.logText()));
    // The firing test at 10:08 must have found its look-back minutes, so no ACT_Fire error may be
    // logged.
    QVERIFY2(!app.logText().contains(QStringLiteral("Error in 'ACT_Fire'")), qPrintable(app.logText()));
}

void tst_TagFilterMariaDb::filtered()
{
    QFETCH(Request, request);
    QFETCH(KivVariant, expected);
    TestApp app;
    configure();
    CustomSource src;
    // Facility-level state is reset with nulls first, since run resets only the per-variable
    // state.
    src.PrepareForNextFacility(KivVariant::null(), KivVariant::null(), KivVariant::null());
    bool error = true;
    const KivVariant v = run(src, request, error);
    QVERIFY2(!error, qPrintable(app.logText()));
    // A firing test with all its minutes at hand reports no error.
    QVERIFY2(!app.logText().contains(QStringLiteral("Error in 'ACT_Fire'")), qPrintable(app.logText()));
    // Doubles compare within 1e-9. Null results and the MAXTIME/MINTIME text compare exactly.
    if (expected.kind() == KivVariant::Kind::Double) {
        QVERIFY2(v.hasValue(), qPrintable(app.logText()));
        QVERIFY2(std::fabs(v.toDouble() - expected.toDouble()) < 1e-9, qPrintable(v.toString()));
        // After a numeric result, HoldLastRundate must be false.
        QVERIFY(!src.HoldLastRundate());
    } else {
        QCOMPARE(v, expected);
    }
}

// The same requests through the source cache, each over five slots of its
// length (the table's slot in the middle), compared slot for slot with the
// slots' own queries.
void tst_TagFilterMariaDb::filteredBothWays_data()
{
    // Reuses filtered_data, so both tests run over the same rows and expectations.
    filtered_data();
}

void tst_TagFilterMariaDb::filteredBothWays()
{
    QFETCH(Request, request);
    QFETCH(KivVariant, expected);
    TestApp app;
    configure();
    SourceCacheCompare::Variable v;
    v.ref = request.tag;
    v.stat = request.stat;
    v.low = request.low;
    v.high = request.high;
    v.filterTag = request.filter;
    v.filterOp = request.op;
    v.filterValue = request.value;
    // minutes is each slot's length. Starting two lengths early puts the row's own slot at index 2
    // of five; for 08:50-09:15 (25 minutes) the slots begin at 08:00, 08:25, 08:50, 09:15 and
    // 09:40.
    const qint64 minutes = KivDate::diffMinutes(request.start, request.end);
    SourceCacheCompare::Run cached;
    SourceCacheCompare::Run own;
    SourceCacheCompare::CompareBothWays(app, v,
        SourceCacheCompare::Slots(request.start.addMinutes(-2 * minutes), 5, static_cast<int>(minutes)),
        &cached, &own);
    if (QTest::currentTestFailed())
        return;
    // Statistics the source does not accept (MAXTIME, MINTIME) are read by their own queries.
    const bool accepted = !request.stat.endsWith(QLatin1String("TIME"));
    // For accepted statistics, all five slots must be served from the cache, using fewer
    // statements than the slot-by-slot queries. The TIME statistics leave the cache summary empty.
    if (accepted)
        QVERIFY2(SourceCacheCompare::SummaryNumber(cached.summary, QStringLiteral("served")) == 5,
            qPrintable(cached.summary));
    else
        QVERIFY2(cached.summary.isEmpty(), qPrintable(cached.summary));
    if (accepted)
        QVERIFY2(cached.statements < own.statements, qPrintable(cached.summary));
    // Index 2 is the row's own slot, checked against the table's figure.
    if (expected.kind() == KivVariant::Kind::Double)
        QVERIFY2(std::fabs(cached.values[2].toDouble() - expected.toDouble()) < 1e-9,
            qPrintable(cached.values[2].toString()));
    else
        QCOMPARE(cached.values[2], expected);
}

void tst_TagFilterMariaDb::noSeedWarning()
{
    TestApp app;
    configure();
    CustomSource src;
    bool error = true;
    // NSF has no row before 13:02, so 13:00 and 13:01 have no filter value to carry. The result is
    // null with a warning, and the error flag stays clear.
    const KivVariant v = run(src,
        Request{QStringLiteral("NS"), QStringLiteral("NSF"), QStringLiteral("="), KivVariant(1.0),
            QStringLiteral("TOTAL"), slotAt(13, 0), slotAt(13, 3)},
        error);
    QVERIFY(v.isNull());
    QVERIFY(!error);
    // The warning names the first unseeded minute and NS's value there, 1.
    QVERIFY2(app.logLines().contains(QStringLiteral(
                 "Warning: No seed value to process records: Date: 2021-03-05 13:00:00 - Source AVG: 1")),
        qPrintable(app.logText()));
}

void tst_TagFilterMariaDb::minutesPairOnTheTwentyFourHourClock()
{
    TestApp app;
    configure();
    CustomSource src;
    bool error = true;
    // 01:05 and 13:05 are different minutes: the source minute has no filter value and no seed.
    const KivVariant v = run(src,
        Request{QStringLiteral("AM"), QStringLiteral("PMF"), QStringLiteral("="), KivVariant(1.0),
            QStringLiteral("TOTAL"), slotAt(1, 0), slotAt(14, 0)},
        error);
    // Had 13:05 been paired with 01:05, the filter would have kept AM 5. A null result shows that
    // no pairing happened.
    QVERIFY(v.isNull());
    QVERIFY(!error);
    QVERIFY2(app.logText().contains(
                 QStringLiteral("Warning: No seed value to process records: Date: 2021-03-05 01:05:00")),
        qPrintable(app.logText()));
}

void tst_TagFilterMariaDb::invalidOperatorSyntax()
{
    TestApp app;
    configure();
    CustomSource src;
    bool error = true;
    const KivVariant v = run(src,
        Request{QStringLiteral("FLOW"), QStringLiteral("PUMP"), QStringLiteral("act(x)"), KivVariant(1.0),
            QStringLiteral("TOTAL"), slotAt(9, 50), slotAt(10, 15)},
        error);
    // A malformed operator gives null and a log line with the operator upper-cased, but no error
    // flag.
    QVERIFY(v.isNull());
    QVERIFY(!error);
    QVERIFY2(app.logLines().contains(QStringLiteral("TAGfilter : Invalid Syntax (FilterOp =ACT(X))")),
        qPrintable(app.logText()));
}

void tst_TagFilterMariaDb::unsupportedStatistic()
{
    TestApp app;
    configure();
    CustomSource src;
    bool error = true;
    const KivVariant v = run(src,
        Request{QStringLiteral("GS"), QStringLiteral("GF"), QStringLiteral("<>"), KivVariant(9.0),
            QStringLiteral("TWA"), slotAt(11, 0), slotAt(11, 6)},
        error);
    // TWA is refused with a log line; the result is null and the error flag stays clear.
    QVERIFY(v.isNull());
    QVERIFY(!error);
    QVERIFY(app.logLines().contains(QStringLiteral("TAGFilter does not support statistic TWA")));
}

void tst_TagFilterMariaDb::failingMinuteQuerySetsTheErrorFlag()
{
    TestApp app;
    configure();
    CustomSource src;
    bool error = false;
    // TFBAD@@ routes both tags through the TFBAD mapping, whose value column NOPE the table lacks.
    // The minute query therefore fails: null result with the error flag set.
    const KivVariant v = run(src,
        Request{QStringLiteral("TFBAD@@GS"), QStringLiteral("TFBAD@@GF"), QStringLiteral("="),
            KivVariant(0.0), QStringLiteral("TOTAL"), slotAt(11, 0), slotAt(11, 6)},
        error);
    QVERIFY(v.isNull());
    QVERIFY(error);
    QVERIFY(app.logText().contains(QStringLiteral("Error in 'LoadRecordSet': ")));
    // The log also shows the text of the minute query that failed.
    QVERIFY(app.logText().contains(
        QStringLiteral("Filtering: LoadRecordSet: select source.timestamp,savg,favg from ")));
}

void tst_TagFilterMariaDb::textResultIsAnError()
{
    TestApp app;
    // A CustomTagFilter built directly, with no source configured, yields no text result and
    // raises the error flag.
    CustomTagFilter filter;
    bool error = false;
    QVERIFY(filter.GetFilteredTextResult(error).isNull());
    QVERIFY(error);
}

// The import's last slot ends before the pump starts at 10:03: BCT(5)
// keeps its row of 09:58 through the source cache too, which reads the
// minutes after the last slot as the slot's own query does.
void tst_TagFilterMariaDb::bctAtTheLastSlotBothWays()
{
    TestApp app;
    configure();
    SourceCacheCompare::Variable v;
    v.ref = QStringLiteral("FLOW");
    v.stat = QStringLiteral("TOTAL");
    v.filterTag = QStringLiteral("PUMP");
    v.filterOp = QStringLiteral("BCT(5)");
    v.filterValue = KivVariant(1.0);
    SourceCacheCompare::Run cached;
    SourceCacheCompare::Run own;
    // Slots start at 08:10, five of ten minutes each. The last, 08:50-09:00, reads 09:50 to 09:59,
    // which ends before PUMP turns 1 at 10:03, so BCT(5) can only fire on its 09:58 (FLOW 58) by
    // reading minutes past the last slot.
    SourceCacheCompare::CompareBothWays(
        app, v, SourceCacheCompare::Slots(slotAt(9, 10), 5, 10), &cached, &own);
    if (QTest::currentTestFailed())
        return;
    // Index 4 is the last slot.
    QCOMPARE(cached.values[4], KivVariant(58.0));
}

QTEST_GUILESS_MAIN(tst_TagFilterMariaDb)
#include "tst_tagfilter_mariadb.moc"
