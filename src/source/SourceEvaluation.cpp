/*
 * Numeric helpers and three running accumulators that the statistics engine feeds one row at a
 * time. RowNumber and RowDate convert row values and raise KivError 13 on failure. DeadBandValue
 * and ParseTimeCondition turn the variable's settings into a dead band and a TimeCondition for the
 * accumulators to hold. Each accumulator keeps the last non-Null value and its date and adds one
 * stretch when the next row arrives, so rows must come in date order. The KivVariant overloads
 * only convert and forward to the date and optional overloads.
 */
#include "source/SourceEvaluation.h"

#include "runtime/KivError.h"

#include <cmath>

namespace {
KivError typeMismatch()
{
    return KivError(13, QStringLiteral("Type mismatch"));
}
} // namespace

// Example: 2.977 gives nearbyint(3.477) = 3, while exactly 2.0 gives nearbyint(2.5) = 2, the tie
// going to the even value.
double Ceil(double x)
{
    // nearbyint rounds half to even in the default rounding mode.
    return std::nearbyint(x + 0.5);
}

double CounterDifference(double first, double last)
{
    const double d = last - first;
    if (d >= 0)
        return d;
    // The negated test also rejects NaN. Example: first 950 and last 20 give log10 of about 2.98
    // and Ceil of 3, so the result is 1000 - 950 + 20 = 70. A first of 100 (log10 exactly 2) gives
    // 100 - 100 + last.
    if (!(first > 0))
        throw KivError(5, QStringLiteral("Invalid procedure call or argument"));
    return std::pow(10.0, Ceil(std::log10(first))) - first + last;
}

double RowNumber(const KivVariant &value)
{
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok || !value.hasValue())
        throw typeMismatch();
    return d;
}

KivDate RowDate(const KivVariant &value)
{
    bool ok = false;
    const KivDate d = value.toDate(&ok);
    if (!ok)
        throw typeMismatch();
    return d;
}

double DeadBandValue(const KivVariant &deadBand)
{
    if (!deadBand.hasValue())
        return 0.0;
    // Blank text such as "  " counts as no dead band; any other text must read as a number.
    if (deadBand.kind() == KivVariant::Kind::Text && deadBand.toString().trimmed().isEmpty())
        return 0.0;
    return RowNumber(deadBand);
}

bool TimeCondition::isEvaluated() const
{
    return Condition == QLatin1String("TIMEEQ") || Condition == QLatin1String("TIMEGT")
        || Condition == QLatin1String("TIMELT");
}

bool TimeCondition::holds(double value) const
{
    if (Condition == QLatin1String("TIMEEQ"))
        return value == Threshold;
    if (Condition == QLatin1String("TIMEGT"))
        return value > Threshold;
    if (Condition == QLatin1String("TIMELT"))
        return value < Threshold;
    return false;
}

TimeCondition ParseTimeCondition(const QString &statistic)
{
    TimeCondition out;
    const qsizetype open = statistic.indexOf(QLatin1Char('('));
    if (open < 0)
        return out;
    const qsizetype close = statistic.indexOf(QLatin1Char(')'), open + 1);
    if (close < 0)
        return out;
    const QString name = statistic.left(open).trimmed();
    // The first four characters of the name are skipped unchecked and the rest is upper-cased, so
    // "timegt(5)" gives "GT". NE, LE and GE parse, but isEvaluated rejects them and holds returns
    // false for them.
    const QString part = name.mid(4).toUpper();
    static const QStringList parts = {QStringLiteral("EQ"), QStringLiteral("NE"), QStringLiteral("LT"),
        QStringLiteral("LE"), QStringLiteral("GT"), QStringLiteral("GE")};
    if (!parts.contains(part))
        return out;
    out.Condition = QStringLiteral("TIME") + part;
    bool ok = false;
    const double threshold = statistic.mid(open + 1, close - open - 1).trimmed().toDouble(&ok);
    // An unreadable threshold becomes 0.
    out.Threshold = ok ? threshold : 0.0;
    return out;
}

void DrawdownAccumulator::add(const KivVariant &date, const KivVariant &value)
{
    if (!value.hasValue())
        return;
    const double v = RowNumber(value);
    add(RowDate(date), v);
}

void DrawdownAccumulator::add(const KivDate &d, std::optional<double> value)
{
    if (!value)
        return;
    const double v = *value;
    if (m_prev) {
        const qint64 minutes = KivDate::diffMinutes(m_prevDate, d);
        // Example with dead band 2: 10 at 00:00 then 7 at 00:03 adds 3. A rise, a fall smaller
        // than 2, or a gap of six minutes or more adds nothing, yet the reading still becomes the
        // previous one.
        if (minutes < 6) {
            const double fall = v - *m_prev;
            if (fall < 0 && std::fabs(fall) >= m_deadBand)
                m_result += std::fabs(fall);
        }
    }
    m_prev = v;
    m_prevDate = d;
}

TwaAccumulator::TwaAccumulator(std::optional<double> previous, const KivDate &windowStart)
    : m_prev(previous)
    , m_prevDate(windowStart)
{
    // Without a previous value, the known time starts at the first non-Null row instead of at the
    // window start.
    if (m_prev)
        m_knownFrom = windowStart;
}

void TwaAccumulator::add(const KivVariant &date, const KivVariant &value)
{
    const KivDate d = RowDate(date);
    add(d, value.hasValue() ? std::optional<double>(RowNumber(value)) : std::nullopt);
}

void TwaAccumulator::add(const KivDate &d, std::optional<double> value)
{
    if (m_prev) {
        // Example: a previous value of 10 for the window 00:00 to 01:00 and a row of 20 at 00:30
        // add 10 x 1800 here. The result then adds 20 x 1800 and divides 54000 by 3600, giving 15.
        m_sum += *m_prev * static_cast<double>(KivDate::diffSeconds(m_prevDate, d));
        // A Null row keeps the value in force but its stretch is counted now,
        // so it must not be counted again from the older date.
        m_prevDate = d;
    }
    if (value) {
        m_prev = *value;
        m_prevDate = d;
        if (!m_knownFrom)
            m_knownFrom = d;
    }
}

std::optional<double> TwaAccumulator::result(const KivDate &windowEnd) const
{
    if (!m_prev)
        return std::nullopt;
    const double sum = m_sum + *m_prev * static_cast<double>(KivDate::diffSeconds(m_prevDate, windowEnd));
    const qint64 seconds = KivDate::diffSeconds(*m_knownFrom, windowEnd);
    // This happens when the known time begins at windowEnd itself.
    if (seconds == 0)
        throw KivError(11, QStringLiteral("Division by zero"));
    return sum / static_cast<double>(seconds);
}

TimeInConditionAccumulator::TimeInConditionAccumulator(
    TimeCondition condition, std::optional<double> previous, const KivDate &windowStart)
    : m_cond(std::move(condition))
    , m_prev(previous)
    , m_prevDate(windowStart)
{ }

void TimeInConditionAccumulator::add(const KivVariant &date, const KivVariant &value)
{
    const KivDate d = RowDate(date);
    add(d, value.hasValue() ? std::optional<double>(RowNumber(value)) : std::nullopt);
}

void TimeInConditionAccumulator::add(const KivDate &d, std::optional<double> value)
{
    if (m_prev) {
        // Example for TIMEGT(5): a previous 7 from 00:00, a row of 3 at 00:10 and an end of 00:30
        // give 600 s in the condition, so the result is 10 minutes.
        if (m_cond.holds(*m_prev))
            m_seconds += KivDate::diffSeconds(m_prevDate, d);
        m_prevDate = d; // counted up to here, whether or not the row has a value
    }
    if (value) {
        m_prev = *value;
        m_prevDate = d;
    }
}

double TimeInConditionAccumulator::result(const KivDate &windowEnd) const
{
    qint64 seconds = m_seconds;
    if (m_prev && m_cond.holds(*m_prev))
        seconds += KivDate::diffSeconds(m_prevDate, windowEnd);
    return static_cast<double>(seconds) / 60.0;
}
