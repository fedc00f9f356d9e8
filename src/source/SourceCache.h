#pragma once

#include "source/CommonTAGFilter.h"

#include "runtime/KivDate.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

// The source cache's data: the readings of one variable over a stretch of
// the import range, read with one statement, and the look-ups the
// statistics make in them. Rows are held in date order (the read orders
// them by date); where the server's order among rows of equal stamps would
// decide a result, the look-ups say so and the slot is read by its own
// query instead.

// A slot as the import will request it: the bounds it sets as StartDate and
// enddate.
struct SourceSlot
{
    KivDate Start;
    KivDate End;
};

// One cached reading. The cache's limits count readings of this size.
struct CachedReading
{
    enum Flag : quint8 {
        IsNull = 1, // the value column is Null
        Counts0 = 2, // passes the range, status and data-type conditions of the first statistic
        Counts1 = 4, // ... of the second (the inner statistics of RANGE, DIFF, DIFFMAXMIN)
        OfSource = 8, // a reading of the source tag (tag-filtered variables)
        OfFilter = 16, // a reading of the filter tag
        NoMinute = 32, // the server gave no minute that reads as a date
    };
    qint64 Ms = 0; // the date, as KivDate milliseconds
    double Value = 0.0;
    qint32 Minute = 0; // the server's minute of the reading, in minutes since 1899-12-30
    quint8 Flags = 0;

    bool hasValue() const { return !(Flags & IsNull); }
    std::optional<double> value() const { return hasValue() ? std::optional<double>(Value) : std::nullopt; }
};

using CachedReadings = std::vector<CachedReading>;

// The newest reading at or before (or strictly before) a bound.
struct CachedLookup
{
    bool Found = false;
    // Another reading of the same stamp qualifies too: which one the
    // server returns first is its own choice.
    bool Tied = false;
    std::optional<double> Value;
};

namespace SourceCacheRows {

// [first, last) of the readings with from <= date < to.
std::pair<size_t, size_t> Window(const CachedReadings &rows, qint64 fromMs, qint64 toMs);

// Among the readings carrying every flag of `mask`: the newest one at or
// before `ms` (strictly before with `strict`), only readings with a value
// when `needValue`.
CachedLookup Newest(const CachedReadings &rows, qint64 ms, quint8 mask, bool needValue, bool strict);

// Whether two readings of [first, last) carrying `mask` share a stamp.
bool EqualStamps(const CachedReadings &rows, size_t first, size_t last, quint8 mask);

// The readings of [first, last) carrying `mask`, in order.
std::vector<const CachedReading *> Select(const CachedReadings &rows, size_t first, size_t last, quint8 mask);

// Avg, Sum, Min and Max of the values (Null rows left out) as the server
// computes them over the same rows; nullopt when no row has a value.
enum class Aggregate { Avg, Sum, Min, Max };
std::optional<double> Reduce(const std::vector<const CachedReading *> &rows, Aggregate aggregate);

// The tag filter's minute records over [from, to): per minute of the source
// tag (in minute order) the aggregate of its values and the filter tag's
// aggregate of the same minute (Null when it has none), as the minute query
// pairs them. `aggregate` is the statistic's (MAX, MIN or AVG).
std::vector<TagFilterRecord> MinuteRecords(
    const CachedReadings &rows, qint64 fromMs, qint64 toMs, Aggregate aggregate);
// Whether a reading of [from, to) has no usable minute.
bool MissingMinutes(const CachedReadings &rows, qint64 fromMs, qint64 toMs);

// The minute text the MySQL minute expression gives ("2021-03-05 13:05:00").
QString MinuteText(qint32 minute);

} // namespace SourceCacheRows
