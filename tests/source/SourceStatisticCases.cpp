/*
 * Shared fixture helpers for the statistic tests over readings.sql. defineReadingsMappings writes
 * the table mappings into the source configuration. addStatisticColumns and addStatisticRows build
 * a data-driven QTest table of reference, statistic, dead band and expected value for the
 * fixture's one-hour slot. request drives a CustomSource through one slot with every filter
 * cleared. The column order declared by addStatisticColumns must match the order in which the row
 * lambda streams its values.
 */
#include "SourceStatisticCases.h"

#include "SourceTestDb.h"

#include "source/CustomSource.h"
#include "support/TestPrinters.h"

#include <QTest>

namespace SourceStatisticCases {

void defineReadingsMappings()
{
    using SourceTestDb::Mapping;
    // TABLE_COUNT has to cover the four mappings set below.
    SourceTestDb::setKey(QStringLiteral("TABLE_COUNT"), QStringLiteral("4"));
    Mapping rd;
    rd.Name = QStringLiteral("RD_1_2020");
    rd.StatusCol = QStringLiteral("Q");
    SourceTestDb::setMapping(1, rd);
    Mapping rs;
    rs.Name = QStringLiteral("RS_1_2020");
    // Layout 2 adds a source column; the rows below expect a reference on this table without a
    // "::source" part to give Empty.
    rs.Layout = 2;
    rs.SourceCol = QStringLiteral("SRC");
    SourceTestDb::setMapping(2, rs);
    Mapping plain;
    plain.Name = QStringLiteral("READINGS");
    SourceTestDb::setMapping(3, plain);
    Mapping bad;
    bad.Name = QStringLiteral("BAD_1_2020");
    // This value column does not exist in the table, which gives an unreadable mapping to the
    // tests that use it.
    bad.ValueCol = QStringLiteral("NOPE");
    SourceTestDb::setMapping(4, bad);
    // The data-type filter is off, so readings of every data type count.
    SourceTestDb::setKey(QStringLiteral("DATA_TYPE_FILTER"), QStringLiteral("FALSE"));
}

KivDate slotStart()
{
    // Together with slotEnd, this is the one-hour slot whose values the expected column gives.
    return KivDate::fromParts(2021, 3, 5, 0, 0);
}

KivDate slotEnd()
{
    return KivDate::fromParts(2021, 3, 5, 1, 0);
}

void addStatisticColumns()
{
    QTest::addColumn<QString>("ref");
    QTest::addColumn<QString>("stat");
    QTest::addColumn<KivVariant>("deadBand");
    QTest::addColumn<KivVariant>("expected");
}

void addStatisticRows()
{
    const KivVariant none = KivVariant::null();
    // Values are streamed in column order ref, stat, deadBand, expected. The band comes last among
    // the parameters only so that it can default to Null.
    auto row = [&](const char *name, const char *ref, const char *stat, const KivVariant &expected,
                   const KivVariant &band = KivVariant::null()) {
        QTest::newRow(name) << QString::fromUtf8(ref) << QString::fromUtf8(stat) << band << expected;
    };
    // FLOW in the window: 10, 20, 30, 40 (7 before it, 99 after it).
    row("AVERAGE", "FLOW", "AVERAGE", 25.0);
    // Over 10, 20, 30, 40 the total is 100, so AVERAGE above is 100 / 4 = 25. RANGE, DIFFMAXMIN
    // and DIFF are 40 - 10 = 30, and the readings 7 and 99 outside the window never count.
    row("TOTAL", "FLOW", "TOTAL", 100.0);
    row("MINIMUM", "FLOW", "MINIMUM", 10.0);
    row("MAXIMUM", "FLOW", "MAXIMUM", 40.0);
    row("FIRST", "FLOW", "FIRST", 10.0);
    row("LAST", "FLOW", "LAST", 40.0);
    row("RANGE", "FLOW", "RANGE", 30.0);
    row("DIFFMAXMIN", "FLOW", "DIFFMAXMIN", 30.0);
    row("DIFF without roll-over", "FLOW", "DIFF", 30.0);
    // A table-qualified reference with a lower-case statistic must read the same rows as plain
    // FLOW.
    row("lower-case statistic", "RD_1_2020@@FLOW", "average", 25.0);
    // TWA and the time statistics weigh over the window the rows are read
    // from, [00:59:59, 01:59:59): a previous value counts from its start, the
    // last row up to its end; with no previous value the time before the
    // first reading is unknown and does not count.
    row("TWA previous value only", "TW1", "TWA", 2.0);
    // A previous value of 2 counts for 1801 s and the row of 4 for the other 1799 s: (3602 + 7196)
    // / 3600 = 2.9994...
    row("TWA previous value and a row", "TW2", "TWA", (2.0 * 1801 + 4.0 * 1799) / 3600);
    row("TWA without previous value", "TW3", "TWA", 4.0);
    row("TWA over Null rows holds the value", "TW4", "TWA", 4.0);
    row("TWA of nothing is Null", "NONE", "TWA", none);
    row("TWA of Null rows without previous value is Null", "TWN", "TWA", none);
    // Time statistics come out in minutes: a previous value 6 above 5 over the whole 3600 s window
    // gives 60.
    row("TIMEGT previous 6", "TG1", "TIMEGT(5)", 60.0);
    row("TIMEGT previous 2", "TW1", "TIMEGT(5)", 0.0);
    row("TIMELT previous 2", "TW1", "TIMELT(5)", 60.0);
    // 1801 s above the threshold is 1801 / 60 = 30.0166... minutes.
    row("TIMEGT until a low row", "TG2", "TIMEGT(5)", 1801.0 / 60);
    row("TIMEEQ", "TG2", "TIMEEQ(6)", 1801.0 / 60);
    row("TIMEGT from a row up to the end", "TW2", "TIMEGT(3)", 1799.0 / 60);
    // EDGE: 1000 at 00:59:58, 1 at 00:59:59, 2 at 01:59:58, 500 at 01:59:59:
    // a window moved by one second either way reads another total.
    row("one-second edges of the window", "EDGE", "TOTAL", 3.0);
    // Only 1 and 2 fall inside [00:59:59, 01:59:59), so TOTAL on the line above is 3. The readings
    // 1000 and 500 sit one second outside each edge.
    row("TWA at the one-second edges", "EDGE", "TWA", 3601.0 / 3600);
    // The same readings give 3.5 with a band of 0.5 and 2.5 with 1.5. An empty-text band and a
    // Null band both give the 3.5 of 0.5.
    row("INVENTORY band 0.5", "INV1", "INVENTORY", 3.5, 0.5);
    row("INVENTORY band 1.5", "INV1", "INVENTORY", 2.5, 1.5);
    row("INVENTORY empty-text band", "INV1", "INVENTORY", 3.5, KivVariant(QString()));
    row("INVENTORY Null band", "INV1", "INVENTORY", 3.5);
    row("INVENTORY ten minutes apart", "INV2", "INVENTORY", 0.0, 0.5);
    row("HOLD empty slot takes the newest earlier non-null", "HLD", "MAXHOLD", 5.0);
    row("HOLD with a row", "HL2", "LASTHOLD", 8.0);
    row("HOLD with nothing", "NONE", "MINHOLD", none);
    row("DIFF across a roll-over", "CNT", "DIFF", 25.0);
    row("DIFF roll-over, Ceil(1) is 2", "CN2", "DIFF", 95.0);
    row("quote in the tag", "RD_1_2020@@O'BRIEN", "AVERAGE", 3.0);
    // The quote stays inside the tag literal, so no rows match and TOTAL is Null.
    row("quote cannot widen the statement", "RD_1_2020@@x' OR '1'='1", "TOTAL", none);
    // On a layout-2 table the source is chosen by the part after "::"; T2 and T1 read different
    // rows.
    row("layout 2, source T2", "RS_1_2020::T2@@FLOW", "AVERAGE", 20.0);
    row("layout 2, source T1", "RS_1_2020::T1@@FLOW", "TOTAL", 4.0);
    // Empty, a default KivVariant, is expected where a reference cannot be resolved; Null is
    // expected where resolved rows give no value.
    row("layout 2 without source is Empty", "RS_1_2020@@FLOW", "AVERAGE", KivVariant());
    row("unmapped table is Empty", "OTHER@@FLOW", "AVERAGE", KivVariant());
    row("aggregate over no rows is Null", "NONE", "AVERAGE", none);
    row("no row for FIRST is Null", "NONE", "FIRST", none);
}

KivVariant request(CustomSource &src, const QString &ref, const QString &stat, bool &error,
    const KivVariant &deadBand, KivDate start, KivDate end)
{
    // Every filter is reset to Null on each call, so nothing from an earlier request on the same
    // source carries over. Only the dead band, statistic, tag and window vary.
    src.PrepareForNextVariable();
    src.setDeadBand(deadBand);
    src.setFilterOp(KivVariant::null());
    src.setFilterTag(KivVariant::null());
    src.setFilterValue(KivVariant::null());
    src.setHighRangeFilter(KivVariant::null());
    src.setLowRangeFilter(KivVariant::null());
    src.setSourceStatistic(KivVariant(stat));
    src.setSourceTag(KivVariant(ref));
    src.setStartDate(start);
    src.setenddate(end);
    // error is cleared before the call, so the flag reflects only this request.
    error = false;
    return src.GetDoubleResult(error);
}

} // namespace SourceStatisticCases
