// The reductions over rows that SQL cannot do, fed with the rows a query
// would return.

#include "source/SourceCache.h"
#include "source/SourceEvaluation.h"

#include "runtime/KivError.h"
#include "support/TestPrinters.h"

#include <QTest>

namespace {

// Every reading falls on one fixed day, so tests give only the time; the time-weighted and
// time-in-condition windows run from at(0, 0) to at(1, 0).
KivDate at(int h, int mi, int s = 0)
{
    return KivDate::fromParts(2021, 3, 5, h, mi, s);
}

// One query result row: the reading's date and its value, which may be Null.
struct Row
{
    KivDate date;
    KivVariant value;
};

} // namespace

// Registered so that a vector of rows can serve as a QTest data column.
Q_DECLARE_METATYPE(std::vector<Row>)

class tst_SourceEvaluation : public QObject
{
    Q_OBJECT

private slots:
    void minuteTextAsTheMinuteQueryWritesIt_data();
    void minuteTextAsTheMinuteQueryWritesIt();
    void ceil_data();
    void ceil();
    void counterDifference_data();
    void counterDifference();
    void counterDifferenceOfNonPositiveFirstFails();
    void timeCondition_data();
    void timeCondition();
    void drawdown_data();
    void drawdown();
    void deadBandValue_data();
    void deadBandValue();
    void timeWeightedAverage_data();
    void timeWeightedAverage();
    void timeWeightedAverageOfEmptySlotFails();
    void timeInCondition_data();
    void timeInCondition();
};

void tst_SourceEvaluation::ceil_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("expected");
    // The rows pin where Ceil departs from plain rounding up: 1 gives 2 while 4 stays 4. Fractions
    // go up to the next integer, and -0.5 goes up to 0.
    QTest::newRow("odd integer goes up") << 1.0 << 2.0;
    QTest::newRow("even integer stays") << 4.0 << 4.0;
    QTest::newRow("fraction") << 3.99 << 4.0;
    QTest::newRow("small fraction") << 3.01 << 4.0;
    QTest::newRow("half") << 0.5 << 1.0;
    QTest::newRow("negative") << -0.5 << 0.0;
}

void tst_SourceEvaluation::ceil()
{
    QFETCH(double, x);
    QFETCH(double, expected);
    QCOMPARE(Ceil(x), expected);
}

void tst_SourceEvaluation::counterDifference_data()
{
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("last");
    QTest::addColumn<double>("expected");
    // When last is below first, the counter wrapped. 9990 to 15 gives 10000 − 9990 + 15 = 25. 10
    // to 5 gives 100 − 10 + 5 = 95, where the range of 100 for a first reading of 10 is the one
    // the row name ties to Ceil(1) being 2.
    QTest::newRow("roll-over at 10000") << 9990.0 << 15.0 << 25.0;
    QTest::newRow("Ceil(1) is 2") << 10.0 << 5.0 << 95.0;
    // Otherwise the result is last minus first, which is 0 when the two are equal.
    QTest::newRow("no roll-over") << 5.0 << 10.0 << 5.0;
    QTest::newRow("equal") << 7.0 << 7.0 << 0.0;
}

void tst_SourceEvaluation::counterDifference()
{
    QFETCH(double, first);
    QFETCH(double, last);
    QFETCH(double, expected);
    QCOMPARE(CounterDifference(first, last), expected);
}

void tst_SourceEvaluation::counterDifferenceOfNonPositiveFirstFails()
{
    // A first reading of 0 or below throws KivError, whatever last is.
    QVERIFY_THROWS_EXCEPTION(KivError, CounterDifference(0.0, -1.0));
    QVERIFY_THROWS_EXCEPTION(KivError, CounterDifference(-5.0, -6.0));
}

void tst_SourceEvaluation::timeCondition_data()
{
    QTest::addColumn<QString>("statistic");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<double>("threshold");
    // The text before ( names the condition, upper-cased and with blanks trimmed, and the number
    // inside the parentheses is the threshold.
    QTest::newRow("TIMEGT(5)") << QStringLiteral("TIMEGT(5)") << QStringLiteral("TIMEGT") << 5.0;
    QTest::newRow("blanks") << QStringLiteral("TIMELT ( 2.5 )") << QStringLiteral("TIMELT") << 2.5;
    QTest::newRow("lower-case part") << QStringLiteral("TIMEeq(1)") << QStringLiteral("TIMEEQ") << 1.0;
    // A number that does not parse gives threshold 0 but keeps the condition. A missing or
    // unclosed parenthesis, or an unknown suffix, gives an empty condition and threshold 0.
    QTest::newRow("malformed number") << QStringLiteral("TIMEEQ(x)") << QStringLiteral("TIMEEQ") << 0.0;
    QTest::newRow("no parenthesis") << QStringLiteral("AVERAGE") << QString() << 0.0;
    QTest::newRow("unknown part") << QStringLiteral("TIMEXX(1)") << QString() << 0.0;
    QTest::newRow("no closing") << QStringLiteral("TIMEGT(5") << QString() << 0.0;
}

void tst_SourceEvaluation::timeCondition()
{
    QFETCH(QString, statistic);
    QFETCH(QString, condition);
    QFETCH(double, threshold);
    const TimeCondition c = ParseTimeCondition(statistic);
    QCOMPARE(c.Condition, condition);
    QCOMPARE(c.Threshold, threshold);
}

void tst_SourceEvaluation::drawdown_data()
{
    QTest::addColumn<std::vector<Row>>("rows");
    QTest::addColumn<KivVariant>("deadBand");
    QTest::addColumn<double>("expected");
    // Falls between consecutive values add up: 10 to 9 falls 1, 9 to 9.5 is a rise, and 9.5 to 7
    // falls 2.5, for a total of 3.5.
    const std::vector<Row> minute = {{at(1, 0), 10.0}, {at(1, 1), 9.0}, {at(1, 2), 9.5}, {at(1, 3), 7.0}};
    const std::vector<Row> tenMinutes
        = {{at(1, 0), 10.0}, {at(1, 10), 9.0}, {at(1, 20), 9.5}, {at(1, 30), 7.0}};
    QTest::newRow("one-minute spacing, band 0.5") << minute << KivVariant(0.5) << 3.5;
    // A fall counts only when it reaches the band: 1.5 drops the fall of 1 and keeps 2.5, while a
    // band of 1.0 still counts the fall of 1.
    QTest::newRow("band 1.5 keeps only the big fall") << minute << KivVariant(1.5) << 2.5;
    QTest::newRow("band equal to the fall counts") << minute << KivVariant(1.0) << 3.5;
    // Null and empty-text bands become 0 through DeadBandValue.
    QTest::newRow("Null band") << minute << KivVariant::null() << 3.5;
    QTest::newRow("empty-text band counts as 0") << minute << KivVariant(QString()) << 3.5;
    // Readings ten minutes apart are too far apart for any fall to count, giving 0.
    QTest::newRow("ten minutes apart") << tenMinutes << KivVariant(0.5) << 0.0;
    // A Null value is skipped without replacing the last reading, so 10 at 1:00 and 8 at 1:05
    // still count a fall of 2.
    QTest::newRow("Null value skipped, gap still counts from the last value")
        << std::vector<Row>{{at(1, 0), 10.0}, {at(1, 1), KivVariant::null()}, {at(1, 5), 8.0}}
        << KivVariant(0.0) << 2.0;
    // Gaps count in whole minutes with seconds dropped. 1:00 to 1:05:59 is five minutes, so its
    // fall of 2 counts; 1:05:59 to 1:12 is six, so the fall to 5 is left out.
    QTest::newRow("five minutes 59 seconds is five minutes")
        << std::vector<Row>{{at(1, 0, 0), 10.0}, {at(1, 5, 59), 8.0}, {at(1, 12, 0), 5.0}} << KivVariant(0.0)
        << 2.0;
}

void tst_SourceEvaluation::drawdown()
{
    QFETCH(std::vector<Row>, rows);
    QFETCH(KivVariant, deadBand);
    QFETCH(double, expected);
    // The band is converted once and handed to the accumulator, and rows are added in date order
    // with each date wrapped in a KivVariant.
    DrawdownAccumulator acc(DeadBandValue(deadBand));
    for (const Row &r : rows)
        acc.add(KivVariant(r.date), r.value);
    QCOMPARE(acc.result(), expected);
}

void tst_SourceEvaluation::deadBandValue_data()
{
    QTest::addColumn<KivVariant>("band");
    QTest::addColumn<double>("expected");
    // Null, Empty, empty text and blank text all give 0; numeric text is parsed.
    QTest::newRow("Null") << KivVariant::null() << 0.0;
    QTest::newRow("Empty") << KivVariant() << 0.0;
    QTest::newRow("empty text") << KivVariant(QString()) << 0.0;
    QTest::newRow("blank text") << KivVariant(QStringLiteral("  ")) << 0.0;
    QTest::newRow("number text") << KivVariant(QStringLiteral("0.25")) << 0.25;
}

void tst_SourceEvaluation::deadBandValue()
{
    QFETCH(KivVariant, band);
    QFETCH(double, expected);
    QCOMPARE(DeadBandValue(band), expected);
}

void tst_SourceEvaluation::timeWeightedAverage_data()
{
    QTest::addColumn<std::vector<Row>>("rows");
    QTest::addColumn<KivVariant>("previous");
    QTest::addColumn<KivVariant>("expected");
    // The window 00:00-01:00 (the engine passes the bounds it read the rows between).
    const KivVariant none = KivVariant::null();
    // With no rows, the previous value holds over the whole hour.
    QTest::newRow("previous value only") << std::vector<Row>{} << KivVariant(2.0) << KivVariant(2.0);
    // 2 holds from 0:00 to 0:30 and 4 from 0:30 to 1:00, with equal weights: (2 × 30 + 4 × 30) /
    // 60 = 3.
    QTest::newRow("previous value from the start, the last row up to the end")
        << std::vector<Row>{{at(0, 30), 4.0}} << KivVariant(2.0) << KivVariant(3.0);
    // Without a previous value, averaging starts at the first reading, so 4 from 0:30 to the end
    // averages to 4.
    QTest::newRow("no previous value: the time before the first reading does not count")
        << std::vector<Row>{{at(0, 30), 4.0}} << none << KivVariant(4.0);
    // 2 holds from 0:15 to 0:45 (1800 s) and 4 from 0:45 to 1:00 (900 s), weighed over 2700 s; the
    // first 15 minutes are left out.
    QTest::newRow("no previous value, two readings") << std::vector<Row>{{at(0, 15), 2.0}, {at(0, 45), 4.0}}
                                                     << none << KivVariant((2.0 * 1800 + 4.0 * 900) / 2700);
    // A Null row keeps the earlier value in force rather than cutting its stretch.
    QTest::newRow("Null row holds the earlier value")
        << std::vector<Row>{{at(0, 30), 4.0}, {at(0, 45), none}} << none << KivVariant(4.0);
    QTest::newRow("Null rows before the first reading are unknown time")
        << std::vector<Row>{{at(0, 10), none}, {at(0, 30), 4.0}} << none << KivVariant(4.0);
    // With no known value at all, the result is Null rather than 0.
    QTest::newRow("nothing known is Null") << std::vector<Row>{} << none << none;
    QTest::newRow("only Null rows and no previous value is Null")
        << std::vector<Row>{{at(0, 10), none}, {at(0, 20), none}} << none << none;
}

void tst_SourceEvaluation::timeWeightedAverage()
{
    QFETCH(std::vector<Row>, rows);
    QFETCH(KivVariant, previous);
    QFETCH(KivVariant, expected);
    // A Null previous value is passed as nullopt; the window start is given here and the end only
    // at result.
    TwaAccumulator acc(
        previous.hasValue() ? std::optional<double>(previous.toDouble()) : std::nullopt, at(0, 0));
    for (const Row &r : rows)
        acc.add(KivVariant(r.date), r.value);
    const std::optional<double> average = acc.result(at(1, 0));
    // A Null expectation must match an empty optional, and only a present average is compared by
    // value.
    QCOMPARE(average.has_value(), expected.hasValue());
    if (average)
        QCOMPARE(*average, expected.toDouble());
}

void tst_SourceEvaluation::timeWeightedAverageOfEmptySlotFails()
{
    // A window whose end equals its start has no time to weigh, so result throws KivError even
    // with a previous value.
    TwaAccumulator acc(2.0, at(0, 0));
    QVERIFY_THROWS_EXCEPTION(KivError, acc.result(at(0, 0)));
}

void tst_SourceEvaluation::timeInCondition_data()
{
    QTest::addColumn<QString>("statistic");
    QTest::addColumn<std::vector<Row>>("rows");
    QTest::addColumn<KivVariant>("previous");
    QTest::addColumn<double>("expected");
    // The window 00:00-01:00.
    QTest::newRow("GT, previous 6") << QStringLiteral("TIMEGT(5)") << std::vector<Row>{} << KivVariant(6.0)
                                    << 60.0;
    QTest::newRow("GT, previous 2") << QStringLiteral("TIMEGT(5)") << std::vector<Row>{} << KivVariant(2.0)
                                    << 0.0;
    // 6 holds until the row of 2 at 0:30, so 30 minutes are above 5; TIMEEQ(6) likewise counts the
    // 30 minutes in which 6 holds.
    QTest::newRow("GT until a low row")
        << QStringLiteral("TIMEGT(5)") << std::vector<Row>{{at(0, 30), 2.0}} << KivVariant(6.0) << 30.0;
    QTest::newRow("EQ") << QStringLiteral("TIMEEQ(6)") << std::vector<Row>{{at(0, 30), 2.0}}
                        << KivVariant(6.0) << 30.0;
    // The row of 2 at 0:45 stays below 5 until the window end, giving 15.
    QTest::newRow("LT from a row up to the end")
        << QStringLiteral("TIMELT(5)") << std::vector<Row>{{at(0, 45), 2.0}} << KivVariant(6.0) << 15.0;
    // With no previous value, time counts from the first reading: 6 from 0:40 to 1:00 gives 20.
    QTest::newRow("no previous value: counts from the first reading")
        << QStringLiteral("TIMEGT(5)") << std::vector<Row>{{at(0, 40), 6.0}} << KivVariant::null() << 20.0;
    // A Null row keeps 6 in force, and the two stretches it splits add up to 60 in total, not
    // more.
    QTest::newRow("Null row: its stretch counts once")
        << QStringLiteral("TIMEGT(5)") << std::vector<Row>{{at(0, 30), KivVariant::null()}} << KivVariant(6.0)
        << 60.0;
    // TIMENE gives 0 even though 6 differs from 5.
    QTest::newRow("NE is not evaluated")
        << QStringLiteral("TIMENE(5)") << std::vector<Row>{} << KivVariant(6.0) << 0.0;
}

void tst_SourceEvaluation::timeInCondition()
{
    QFETCH(QString, statistic);
    QFETCH(std::vector<Row>, rows);
    QFETCH(KivVariant, previous);
    QFETCH(double, expected);
    TimeInConditionAccumulator acc(ParseTimeCondition(statistic),
        previous.hasValue() ? std::optional<double>(previous.toDouble()) : std::nullopt, at(0, 0));
    for (const Row &r : rows)
        acc.add(KivVariant(r.date), r.value);
    // The window end is passed only when the result is read.
    QCOMPARE(acc.result(at(1, 0)), expected);
}

// The cache's minute records carry the minute text the minute query gives
// ("yyyy-mm-dd hh:nn:00"); the cache writes it without a pattern, and must
// write exactly what the date's pattern form writes.
void tst_SourceEvaluation::minuteTextAsTheMinuteQueryWritesIt_data()
{
    QTest::addColumn<KivDate>("minute");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ordinary") << KivDate::fromParts(2021, 3, 5, 13, 5) << "2021-03-05 13:05:00";
    QTest::newRow("the epoch") << KivDate::fromParts(1899, 12, 30) << "1899-12-30 00:00:00";
    QTest::newRow("the minute before the epoch")
        << KivDate::fromParts(1899, 12, 29, 23, 59) << "1899-12-29 23:59:00";
    QTest::newRow("a leap day") << KivDate::fromParts(2024, 2, 29, 0, 1) << "2024-02-29 00:01:00";
    // Years below 1000 are padded to four digits.
    QTest::newRow("a three-digit year") << KivDate::fromParts(999, 7, 1, 9, 0) << "0999-07-01 09:00:00";
    QTest::newRow("a distant year") << KivDate::fromParts(5000, 12, 31, 23, 59) << "5000-12-31 23:59:00";
}

void tst_SourceEvaluation::minuteTextAsTheMinuteQueryWritesIt()
{
    QFETCH(KivDate, minute);
    QFETCH(QString, expected);
    const qint64 ms = minute.msecs();
    // The minute must be whole, so its milliseconds divide exactly by 60000 before becoming a
    // minute index.
    QCOMPARE(ms % 60000, 0);
    // The index counts minutes on the same scale as KivDate::msecs, so the rows on either side of
    // the epoch date test both sides of it.
    const QString text = SourceCacheRows::MinuteText(static_cast<qint32>(ms / 60000));
    QCOMPARE(text, expected);
    // The text must also equal what KivDate::format writes with the pattern that the minute
    // query's text follows.
    QCOMPARE(text, minute.format(QStringLiteral("yyyy-mm-dd hh:nn:00")));
}

// The moc include is needed because this .cpp declares the Q_OBJECT class.
QTEST_GUILESS_MAIN(tst_SourceEvaluation)
#include "tst_source_evaluation.moc"
