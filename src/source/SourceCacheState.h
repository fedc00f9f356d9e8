#pragma once

#include "source/CustomSourceSettings.h"
#include "source/CustomTagFilter.h"
#include "source/SourceCache.h"

#include "runtime/KivError.h"

#include <QList>
#include <QString>

#include <limits>
#include <optional>
#include <utility>
#include <vector>

// The state of the source cache for one variable (CustomSourceCache.cpp).

constexpr size_t kNoSlot = std::numeric_limits<size_t>::max();

// The window of one slot as its queries bound it (the literals' seconds).
struct PlannedSlot
{
    qint64 From = 0; // the moved start
    qint64 To = 0; // the moved end
    qint64 ReadFrom = 0; // from here on the slot's look-ups read (ACT/BCT look back)
    qint64 ReadTo = 0; // up to here they read (BCT looks past the end)
    QString Table; // the table its queries name
};

// The moment a Quoted literal ('2021-03-05 00:59:59') names.
inline qint64 LiteralMs(const QString &literal)
{
    QString text = literal;
    text.remove(QLatin1Char('\''));
    const auto d = KivDate::parse(text.trimmed());
    if (!d)
        throw KivError(13, QStringLiteral("Type mismatch"));
    return d->msecs();
}

// One variable's cache: its plan, the chunk in memory and what it cost.
struct SourceCacheState final : TagFilterRows
{
    // The plan.
    CustomSource::Settings::Cache Keys;
    QString Reference;
    QString Statistic;
    bool Filtered = false;
    qint64 LookBackMinutes = 0; // ACT(n)/BCT(n): n + 1
    qint64 LookAheadMinutes = 0; // BCT(n): n + 1
    SourceCacheRows::Aggregate MinuteAggregate = SourceCacheRows::Aggregate::Avg;
    std::vector<SourceSlot> Slots;
    std::vector<PlannedSlot> Plan;

    // The chunk in memory: slots [First, Last) of the plan.
    size_t First = 0;
    size_t Last = 0;
    qint64 From = 0;
    CachedReadings Rows;
    // Per inner statistic, the flag its readings carry.
    QList<std::pair<QString, quint8>> Masks;
    // The newest reading before the chunk (previous value or seed), read
    // when a slot first needs it.
    std::optional<CachedLookup> BeforeChunk;
    QString BeforeChunkSql;
    std::vector<bool> OwnQuery; // slots read by their own query
    size_t Cursor = 0;
    size_t Current = 0; // the slot being served
    size_t SpanHint = kNoSlot;
    QString Dropped; // why the rest of the variable is read slot by slot

    // What it cost and saved.
    qint64 Served = 0;
    qint64 ReadOwn = 0;
    qint64 Reads = 0;
    qint64 ReadingsRead = 0;
    qint64 PeakReadings = 0;
    qint64 WouldSend = 0; // statements the slots' own queries would have sent
    qint64 StatementsAtFill = 0;

    // The tag filter's reads over the chunk.
    void records(
        const QString &startLiteral, const QString &endLiteral, std::vector<TagFilterRecord> &out) override
    {
        ++WouldSend;
        out = SourceCacheRows::MinuteRecords(
            Rows, LiteralMs(startLiteral), LiteralMs(endLiteral), MinuteAggregate);
    }

    KivVariant lastValueBefore(const QString &beforeLiteral) override
    {
        ++WouldSend;
        const CachedLookup seed = seedBefore(LiteralMs(beforeLiteral));
        return seed.Found && seed.Value ? KivVariant(*seed.Value) : KivVariant::null();
    }

    CachedLookup seedBefore(qint64 ms) const
    {
        const CachedLookup inChunk = SourceCacheRows::Newest(Rows, ms, CachedReading::OfFilter, false, true);
        return inChunk.Found || !BeforeChunk ? inChunk : *BeforeChunk;
    }

    CachedLookup previousAt(qint64 ms) const
    {
        const CachedLookup inChunk = SourceCacheRows::Newest(Rows, ms, 0, true, false);
        return inChunk.Found || !BeforeChunk ? inChunk : *BeforeChunk;
    }

    quint8 maskOf(const QString &inner) const
    {
        for (const auto &[name, mask] : Masks) {
            if (name == inner)
                return mask;
        }
        throw KivError(5, QStringLiteral("Invalid procedure call or argument"));
    }

    bool holds(size_t slot) const { return slot >= First && slot < Last; }
};
