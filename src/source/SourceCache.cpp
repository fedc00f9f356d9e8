/*
 * Answers the statistics' and the tag filter's reads from an in-memory vector of readings instead
 * of the server. Window and Newest find readings by binary search on Ms. Select and EqualStamps
 * filter a window by flag mask. Reduce and MinuteRecords fold the values by Avg, Sum, Min or Max
 * and leave Null values out. Every search assumes the rows are sorted by Ms; on an unsorted vector
 * the results do not match that order, and no error is raised.
 */
#include "source/SourceCache.h"

#include "runtime/KivVariant.h"
#include "source/SourceDefinition.h"

#include <algorithm>
#include <map>

// If CachedReading's fields change, its size must stay 24 bytes, or the cache's byte limit counts
// readings of the wrong size.
static_assert(sizeof(CachedReading) == 24, "the cache's byte limit counts readings of 24 bytes");

namespace SourceCacheRows {

namespace {

constexpr qint64 kMsPerMinute = 60000;

// True only when every bit of the mask is set, so a mask of 0 matches every reading.
bool carries(const CachedReading &r, quint8 mask)
{
    return (r.Flags & mask) == mask;
}

// Folds the values in the order given, as the server's aggregate does.
struct Fold
{
    Aggregate aggregate;
    double acc = 0.0;
    qint64 count = 0;

    void add(double v)
    {
        // The first value seeds Min and Max, so no sentinel is needed; Avg and Sum start from
        // zero. Min over 3, 1, 2 gives 3, then 1, then 1.
        if (count == 0)
            acc = aggregate == Aggregate::Avg || aggregate == Aggregate::Sum ? 0.0 : v;
        switch (aggregate) {
        case Aggregate::Avg:
        case Aggregate::Sum:
            acc += v;
            break;
        case Aggregate::Min:
            acc = std::min(acc, v);
            break;
        case Aggregate::Max:
            acc = std::max(acc, v);
            break;
        }
        ++count;
    }
    std::optional<double> result() const
    {
        if (count == 0)
            return std::nullopt;
        // Avg divides the running sum by the number of values: 2, 4 and 9 give 15 / 3 = 5.
        return aggregate == Aggregate::Avg ? acc / static_cast<double>(count) : acc;
    }
};

} // namespace

std::pair<size_t, size_t> Window(const CachedReadings &rows, qint64 fromMs, qint64 toMs)
{
    const auto below = [](const CachedReading &r, qint64 ms) { return r.Ms < ms; };
    const auto first = std::lower_bound(rows.begin(), rows.end(), fromMs, below);
    // A reversed or equal range gives an empty window. Stamps 10, 20, 30 with from 15 and to 30
    // give [1, 2), which holds only 20.
    const auto last = toMs <= fromMs ? first : std::lower_bound(first, rows.end(), toMs, below);
    return {static_cast<size_t>(first - rows.begin()), static_cast<size_t>(last - rows.begin())};
}

CachedLookup Newest(const CachedReadings &rows, qint64 ms, quint8 mask, bool needValue, bool strict)
{
    const auto after = [](qint64 bound, const CachedReading &r) { return bound < r.Ms; };
    const auto below = [](const CachedReading &r, qint64 bound) { return r.Ms < bound; };
    // Readings past the bound end at `end`.
    const auto end = strict ? std::lower_bound(rows.begin(), rows.end(), ms, below)
                            : std::upper_bound(rows.begin(), rows.end(), ms, after);
    CachedLookup out;
    qint64 stamp = 0;
    // Walks back from the bound. With strict, a reading at exactly ms is left out; otherwise it is
    // included. For stamps 10, 20, 20 and a bound of 20 (not strict), the last 20 is found, and
    // the other 20 sets Tied.
    for (auto it = end; it != rows.begin();) {
        --it;
        if (!carries(*it, mask) || (needValue && !it->hasValue()))
            continue;
        if (!out.Found) {
            out.Found = true;
            out.Value = it->value();
            stamp = it->Ms;
            continue;
        }
        // Rows are in date order, so only the next qualifying reading can share the stamp, and one
        // comparison settles Tied.
        out.Tied = it->Ms == stamp;
        break;
    }
    return out;
}

bool EqualStamps(const CachedReadings &rows, size_t first, size_t last, quint8 mask)
{
    // Only consecutive qualifying readings are compared, which is enough because the rows are in
    // date order; readings without the mask are skipped.
    std::optional<qint64> previous;
    for (size_t i = first; i < last; ++i) {
        if (!carries(rows[i], mask))
            continue;
        if (previous && *previous == rows[i].Ms)
            return true;
        previous = rows[i].Ms;
    }
    return false;
}

std::vector<const CachedReading *> Select(const CachedReadings &rows, size_t first, size_t last, quint8 mask)
{
    std::vector<const CachedReading *> out;
    for (size_t i = first; i < last; ++i) {
        if (carries(rows[i], mask))
            out.push_back(&rows[i]);
    }
    return out;
}

std::optional<double> Reduce(const std::vector<const CachedReading *> &rows, Aggregate aggregate)
{
    Fold fold{aggregate};
    for (const CachedReading *r : rows) {
        // Null readings are skipped, so rows that are all Null give nullopt.
        if (r->hasValue())
            fold.add(r->Value);
    }
    return fold.result();
}

std::vector<TagFilterRecord> MinuteRecords(
    const CachedReadings &rows, qint64 fromMs, qint64 toMs, Aggregate aggregate)
{
    const auto [first, last] = Window(rows, fromMs, toMs);
    // Per minute: the source tag's and the filter tag's fold (a minute with
    // readings but no value gives Null, as the server's aggregate does).
    std::map<qint32, std::pair<std::optional<Fold>, std::optional<Fold>>> minutes;
    for (size_t i = first; i < last; ++i) {
        const CachedReading &r = rows[i];
        // operator[] creates the minute's entry on first sight, so a reading with neither flag
        // still leaves an entry with two empty folds, which the source check below drops.
        auto &[source, filter] = minutes[r.Minute];
        for (auto [flag, fold] :
            {std::pair{CachedReading::OfSource, &source}, std::pair{CachedReading::OfFilter, &filter}}) {
            if (!(r.Flags & flag))
                continue;
            // The fold is created as soon as the tag has any reading in the minute, even a Null
            // one, so such a minute gives a record holding Null instead of no record.
            if (!*fold)
                *fold = Fold{aggregate};
            if (r.hasValue())
                (*fold)->add(r.Value);
        }
    }
    std::vector<TagFilterRecord> out;
    // std::map keeps the minutes ascending, so the records come out in minute order.
    for (const auto &[minute, folds] : minutes) {
        const auto &[source, filter] = folds;
        if (!source)
            continue; // the minute query keeps the source tag's minutes only
        const auto s = source->result();
        const auto f = filter ? filter->result() : std::nullopt;
        out.push_back({KivVariant(MinuteText(minute)), s ? KivVariant(*s) : KivVariant::null(),
            f ? KivVariant(*f) : KivVariant::null()});
    }
    return out;
}

bool MissingMinutes(const CachedReadings &rows, qint64 fromMs, qint64 toMs)
{
    const auto [first, last] = Window(rows, fromMs, toMs);
    for (size_t i = first; i < last; ++i) {
        // A single NoMinute reading anywhere in the window is enough to return true.
        if (rows[i].Flags & CachedReading::NoMinute)
            return true;
    }
    return false;
}

// The minute is widened to 64 bits before it is multiplied by 60000; a 32-bit product would
// overflow past 35791 minutes.
QString MinuteText(qint32 minute)
{
    // "yyyy-mm-dd hh:nn:00": a minute's date has no seconds.
    return PlainDateLiteral(KivDate::fromMSecs(static_cast<qint64>(minute) * kMsPerMinute));
}

} // namespace SourceCacheRows
