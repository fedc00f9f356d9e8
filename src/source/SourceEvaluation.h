#pragma once

#include "runtime/KivDate.h"
#include "runtime/KivVariant.h"

#include <QString>

#include <optional>

// The reductions that SQL alone cannot do, fed one row at a time in the order
// the database returns them. Conversions and arithmetic that fail raise
// KivError, which the statistics engine reports as a failed request.

// The integer nearest to x + 0.5, ties to even (so an exact odd integer gives
// itself plus one, an exact even integer itself).
double Ceil(double x);
// LAST − FIRST; when negative (a counter rolled over)
// 10^Ceil(log10(FIRST)) − FIRST + LAST. KivError 5 for a non-positive FIRST.
double CounterDifference(double first, double last);

// A value read from a row as a number (KivError 13 when it is not one).
double RowNumber(const KivVariant &value);
// A value read from a row as a date (KivError 13 when it is not one).
KivDate RowDate(const KivVariant &value);
// A dead band as the drawdown uses it: Null, Empty and empty text count as 0.
double DeadBandValue(const KivVariant &deadBand);

// A time condition parsed from a statistic such as "TIMEGT(5)": Condition
// "TIMEGT", Threshold 5. Condition is empty when the text names none.
struct TimeCondition
{
    QString Condition;
    double Threshold = 0.0;
    // True for the three conditions the engine evaluates.
    bool isEvaluated() const;
    bool holds(double value) const;
};
TimeCondition ParseTimeCondition(const QString &statistic);

// Drawdown: the sum of the falls between readings less than six minutes
// apart whose size reaches the dead band.
class DrawdownAccumulator final
{
public:
    explicit DrawdownAccumulator(double deadBand)
        : m_deadBand(deadBand)
    { }
    void add(const KivVariant &date, const KivVariant &value);
    // The same for a row already read: nullopt is a Null value.
    void add(const KivDate &date, std::optional<double> value);
    double result() const { return m_result; }

private:
    double m_deadBand;
    double m_result = 0.0;
    std::optional<double> m_prev;
    KivDate m_prevDate;
};

// Time-weighted average of a stepwise series over a window: each value holds
// from its date to the next row's date, the last one up to the window's end.
// A previous value (the newest before the window) holds from the window's
// start; without one, the time before the first reading is unknown and does
// not count.
class TwaAccumulator final
{
public:
    TwaAccumulator(std::optional<double> previous, const KivDate &windowStart);
    void add(const KivVariant &date, const KivVariant &value);
    void add(const KivDate &date, std::optional<double> value);
    // nullopt when no value was known at any time of the window; KivError 11
    // when the known time has no length.
    std::optional<double> result(const KivDate &windowEnd) const;

private:
    std::optional<double> m_prev;
    KivDate m_prevDate;
    std::optional<KivDate> m_knownFrom;
    double m_sum = 0.0;
};

// Minutes of a window during which the stepwise series satisfied the
// condition; a previous value holds from the window's start, the last value
// up to its end.
class TimeInConditionAccumulator final
{
public:
    TimeInConditionAccumulator(
        TimeCondition condition, std::optional<double> previous, const KivDate &windowStart);
    void add(const KivVariant &date, const KivVariant &value);
    void add(const KivDate &date, std::optional<double> value);
    double result(const KivDate &windowEnd) const;

private:
    TimeCondition m_cond;
    std::optional<double> m_prev;
    KivDate m_prevDate;
    qint64 m_seconds = 0;
};
