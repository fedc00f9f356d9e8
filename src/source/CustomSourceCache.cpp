// The source cache of CustomSource: a variable's readings for many slots read
// with one statement, and its slots evaluated in memory with the results the
// slot's own queries give.
//
// What it reads: for each stretch ("chunk") of consecutive slots that read
// the same table, the readings of the variable's tag from the first slot's
// window start to the last one's window end, in date order, with a column
// per statistic telling whether a reading meets the range, status and
// data-type conditions of that statistic's query (the server evaluates them,
// with its own comparison rules). A tag-filtered variable reads the source
// tag and the filter tag once per chunk, each tag by its own statement in
// date order, with the server's minute of each reading, and evaluates the
// minute gate of each slot in memory.
// The previous-value and seed look-ups that reach back before a chunk read
// the newest readings before it once per chunk.
//
// Row order: the cache walks readings in date order. The slot queries have
// no ORDER BY; the servers the cache reads (MariaDB, MySQL and SQLite read
// in the MySQL dialect) return them by their (tag, date) key, so in date
// order too. Where the order among readings of equal stamps would decide a
// result (FIRST and LAST at a shared first or last stamp, the time-weighted
// loops, the drawdown, a look-up whose newest stamp is shared) and for a
// hold statistic over a slot with readings (its query takes whichever row
// comes first), the slot is read by its own query.

#include "source/CustomSource.h"

#include "source/CustomSourceSettings.h"
#include "source/SourceCache.h"
#include "source/SourceCacheState.h"
#include "source/SourceDefinition.h"
#include "source/SourceKeys.h"
#include "source/SourceQueries.h"

#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/KivError.h"
#include "runtime/LogSafe.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr qint64 kMsPerDay = 86400000;

// The statistics a request for `stat` computes: the composites' inner ones.
QStringList InnerStatistics(const QString &stat)
{
    if (stat == QLatin1String("RANGE"))
        return {QStringLiteral("MINIMUM"), QStringLiteral("MAXIMUM")};
    if (stat == QLatin1String("DIFFMAXMIN"))
        return {QStringLiteral("MAXIMUM"), QStringLiteral("MINIMUM")};
    if (stat == QLatin1String("DIFF"))
        return {QStringLiteral("FIRST"), QStringLiteral("LAST")};
    return {stat};
}

bool IsAggregate(const QString &stat)
{
    return stat == QLatin1String("AVERAGE") || stat == QLatin1String("MINIMUM")
        || stat == QLatin1String("MAXIMUM") || stat == QLatin1String("TOTAL");
}

// The statistics the cache evaluates: those that pass validation and whose
// evaluation it reproduces (a time statistic only with one of the three
// conditions the engine weighs).
bool Cacheable(const QString &stat)
{
    for (const QString &inner : InnerStatistics(stat)) {
        if (IsAggregate(inner) || inner == QLatin1String("FIRST") || inner == QLatin1String("LAST")
            || inner == QLatin1String("TWA") || inner == QLatin1String("INVENTORY")
            || inner == QLatin1String("MAXHOLD") || inner == QLatin1String("MINHOLD")
            || inner == QLatin1String("FIRSTHOLD") || inner == QLatin1String("LASTHOLD"))
            continue;
        const QString head = inner.left(7);
        if ((head == QLatin1String("TIMEEQ(") || head == QLatin1String("TIMEGT(")
                || head == QLatin1String("TIMELT("))
            && ParseTimeCondition(inner).isEvaluated())
            continue;
        return false;
    }
    return true;
}

bool NeedsPrevious(const QString &inner)
{
    return inner == QLatin1String("TWA") || inner.contains(QLatin1String("HOLD"))
        || ParseTimeCondition(inner).isEvaluated();
}

QString DayText(qint64 ms)
{
    return KivDate::fromMSecs(ms).format(QStringLiteral("yyyy-mm-dd hh:nn:ss"));
}

// A whole number of a "SOURCE\CACHE\" key (KivError 13 when it is none).
qint64 CacheNumber(const QString &name)
{
    const QString key = QStringLiteral("SOURCE\\CACHE\\") + name;
    const QString text = AppConfiguration().item(key);
    const KivVariant value(text);
    if (!value.isNumeric())
        throw KivError(13, key + QStringLiteral(" is not a whole number: '") + text + QLatin1Char('\''));
    return static_cast<qint64>(std::nearbyint(value.toDouble()));
}

bool CacheFlag(const QString &name)
{
    return KivVariant(AppConfiguration().item(QStringLiteral("SOURCE\\CACHE\\") + name)).toBool();
}

} // namespace

CustomSource::Settings::Cache CustomSource::Settings::readCache()
{
    Cache c;
    c.Enabled = CacheFlag(QStringLiteral("ENABLED"));
    if (!c.Enabled)
        return c;
    if (CacheFlag(QStringLiteral("LIMIT_BY_DATAPOINTS")))
        c.MaxReadings = std::max<qint64>(0, CacheNumber(QStringLiteral("LIMIT_BY_DATAPOINTS_SETPOINT")));
    if (CacheFlag(QStringLiteral("LIMIT_BY_DAYS")))
        c.MaxDays = std::max<qint64>(0, CacheNumber(QStringLiteral("LIMIT_BY_DAYS_SETPOINT")));
    if (CacheFlag(QStringLiteral("LIMIT_BY_BYTES")))
        c.MaxBytes = std::max<qint64>(0, CacheNumber(QStringLiteral("LIMIT_BY_BYTES_SETPOINT")));
    return c;
}

bool CustomSource::CacheEnabled()
{
    try {
        return Remembered(m_holdSettings, m_settings->CacheKeys, [] {
            return Settings::readCache();
        }).Enabled;
    } catch (const KivError &) {
        return CacheFlag(QStringLiteral("ENABLED"));
    }
}

void CustomSource::setCacheSlots(std::vector<SourceSlot> slotList)
{
    m_cache.reset();
    m_cacheSlots = std::move(slotList);
}

bool CustomSource::CacheFill(bool &executionErrorOccured)
{
    executionErrorOccured = false;
    m_cache.reset();
    std::vector<SourceSlot> slotList = std::move(m_cacheSlots);
    m_cacheSlots.clear();
    if (slotList.empty() || !CacheEnabled())
        return true;
    const QString ref = m_sourceTag.toString();
    const QString stat = m_sourceStatistic.toString();
    auto readOwn = [&](const QString &why) {
        SourceLog(QStringLiteral("Source cache: ") + LogSafe(ref) + QLatin1Char(' ') + LogSafe(stat)
                + QStringLiteral(" is read slot by slot: ") + why,
            0);
        return true;
    };
    try {
        const Settings::Cache keys
            = Remembered(m_holdSettings, m_settings->CacheKeys, [] { return Settings::readCache(); });
        const int dbType = dbTypeSetting();
        if (dbType != SourceDbMySql)
            return readOwn(
                QStringLiteral("the cache reads MySQL-dialect sources (DBMS type 7), this one is type ")
                + QString::number(dbType));
        if (!Cacheable(stat))
            return readOwn(QStringLiteral("the cache does not evaluate this statistic"));
        StatisticQueryParts q;
        QString table;
        KivVariant empty;
        if (!resolveRequest(q, table, empty))
            return readOwn(QStringLiteral("the reference names no configured table"));

        auto state = std::make_unique<SourceCacheState>();
        state->Keys = keys;
        state->Reference = ref;
        state->Statistic = stat;
        state->Filtered = hasFilterTag();
        if (state->Filtered) {
            state->MinuteAggregate = stat == QLatin1String("MAXIMUM") ? SourceCacheRows::Aggregate::Max
                : stat == QLatin1String("MINIMUM")                    ? SourceCacheRows::Aggregate::Min
                                                                      : SourceCacheRows::Aggregate::Avg;
            // ACT(n) and BCT(n) read n + 1 minutes before the slot too.
            const QString op = m_filterOp.toString().toUpper();
            for (const char *name : {"ACT(", "BCT("}) {
                if (op.startsWith(QLatin1String(name)) && op.endsWith(QLatin1Char(')'))) {
                    bool ok = false;
                    const double n = std::nearbyint(op.mid(4, op.size() - 5).trimmed().toDouble(&ok));
                    if (ok && n < 0)
                        return readOwn(QStringLiteral("the filter looks forward from the slot"));
                    if (ok)
                        state->LookBackMinutes = static_cast<qint64>(n) + 1;
                    // BCT(n) reads as many minutes after the slot.
                    if (ok && QLatin1String(name) == QLatin1String("BCT("))
                        state->LookAheadMinutes = static_cast<qint64>(n) + 1;
                }
            }
        }
        const bool utc = datesUtcSetting();
        const bool monthly = monthlyTablesSetting();
        for (const SourceSlot &slot : slotList) {
            PlannedSlot p;
            const KivDate from = SourceReadBound(slot.Start, utc);
            p.From = LiteralMs(SourceDateLiteral(from, dbType));
            const KivDate to = SourceReadBound(slot.End, utc);
            p.To = LiteralMs(SourceDateLiteral(to, dbType));
            p.ReadTo = state->LookAheadMinutes > 0
                ? std::max(p.To, LiteralMs(SourceDateLiteral(to.addMinutes(state->LookAheadMinutes), dbType)))
                : p.To;
            p.ReadFrom = state->LookBackMinutes > 0 ? std::min(p.From,
                             LiteralMs(SourceDateLiteral(from.addMinutes(-state->LookBackMinutes), dbType)))
                                                    : p.From;
            p.Table = state->Filtered || !monthly ? table : MonthlyTableName(table, from);
            state->Plan.push_back(p);
        }
        state->Slots = std::move(slotList);
        state->OwnQuery.assign(state->Slots.size(), false);
        state->StatementsAtFill = statementsSent();
        if (SourceLogOn(1)) {
            SourceLog(QStringLiteral("Source cache: ") + LogSafe(ref) + QLatin1Char(' ') + LogSafe(stat)
                    + QStringLiteral(": ") + QString::number(state->Slots.size())
                    + QStringLiteral(" slots, readings from ") + DayText(state->Plan.front().ReadFrom)
                    + QStringLiteral(" to ") + DayText(state->Plan.back().To),
                1);
        }
        m_cache = std::move(state);
    } catch (const KivError &e) {
        return readOwn(LogSafe(e.description()));
    }
    return true;
}

void CustomSource::CacheRelease()
{
    if (!m_cache)
        return;
    const SourceCacheState &c = *m_cache;
    const qint64 sent = statementsSent() - c.StatementsAtFill;
    SourceLog(QStringLiteral("Source cache: ") + LogSafe(c.Reference) + QLatin1Char(' ')
            + LogSafe(c.Statistic) + QStringLiteral(" served ") + QString::number(c.Served)
            + QStringLiteral(" of ") + QString::number(c.Slots.size()) + QStringLiteral(" slots from ")
            + QString::number(c.Reads) + QStringLiteral(" reads of ") + QString::number(c.ReadingsRead)
            + QStringLiteral(" readings (") + QString::number(c.PeakReadings)
            + QStringLiteral(" held at most, ")
            + QString::number(c.PeakReadings * static_cast<qint64>(sizeof(CachedReading)))
            + QStringLiteral(" bytes); ") + QString::number(sent)
            + QStringLiteral(" source statements instead of ") + QString::number(c.WouldSend)
            + QStringLiteral(", ") + QString::number(c.WouldSend - sent) + QStringLiteral(" saved")
            + (c.Dropped.isEmpty() ? QString() : QStringLiteral("; then slot by slot: ") + c.Dropped),
        0);
    m_cache.reset();
}

qint64 CustomSource::cachedReadings() const
{
    return m_cache ? static_cast<qint64>(m_cache->Rows.size()) : 0;
}

qint64 CustomSource::cachePeakReadings() const
{
    return m_cache ? m_cache->PeakReadings : 0;
}

void CustomSource::cacheCountOwn(qint64 statements)
{
    if (!m_cache)
        return;
    m_cache->WouldSend += statements;
    ++m_cache->ReadOwn;
}

void CustomSource::cacheDrop(const QString &reason)
{
    SourceCacheState &c = *m_cache;
    if (c.Dropped.isEmpty()) {
        c.Dropped = reason;
        SourceLog(QStringLiteral("Source cache: ") + LogSafe(c.Reference) + QLatin1Char(' ')
                + LogSafe(c.Statistic) + QStringLiteral(": ") + reason
                + QStringLiteral("; the variable's other slots are read slot by slot"),
            0);
    }
    c.Rows = CachedReadings();
    c.First = c.Last = 0;
}

CustomSource::CacheAnswer CustomSource::cacheRequest(bool &executionErrorOccured, KivVariant &result)
{
    SourceCacheState &c = *m_cache;
    if (!c.Dropped.isEmpty())
        return CacheAnswer::PerSlot;
    // The slot asked for: normally the one after the last.
    size_t k = kNoSlot;
    for (size_t i = c.Cursor; i < c.Slots.size(); ++i) {
        if (c.Slots[i].Start == m_startDate && c.Slots[i].End == m_enddate) {
            k = i;
            break;
        }
        if (c.Slots[i].Start > m_startDate)
            break;
    }
    if (k == kNoSlot)
        return CacheAnswer::PerSlot;
    c.Cursor = k;
    if (c.OwnQuery[k])
        return CacheAnswer::PerSlot;
    if (!c.holds(k)) {
        bool connectionFailed = false;
        const qint64 before = statementsSent();
        if (!cacheLoad(k, connectionFailed)) {
            if (connectionFailed) {
                // As the slot's own request: it would have opened and checked the connection.
                c.WouldSend += statementsSent() - before;
                return CacheAnswer::ConnectionFailed;
            }
            return CacheAnswer::PerSlot;
        }
    }
    if (!cacheServable(k))
        return CacheAnswer::PerSlot;

    // Served from memory: the slot's own request would have checked the
    // connection and sent the statistic's statements (counted as evaluated).
    ++c.WouldSend;
    ++c.Served;
    c.Current = k;
    struct Serving
    {
        CustomSource &src;
        Serving(CustomSource &s, bool filtered)
            : src(s)
        {
            src.m_fromCache = true;
            if (filtered)
                src.m_tagFilter.setRows(src.m_cache.get());
        }
        ~Serving()
        {
            src.m_fromCache = false;
            src.m_tagFilter.setRows(nullptr);
        }
    } serving(*this, c.Filtered);
    executionErrorOccured = false;
    getNativeResult(executionErrorOccured, result);
    return CacheAnswer::Served;
}

bool CustomSource::cacheLoad(size_t slot, bool &connectionFailed)
{
    SourceCacheState &c = *m_cache;
    const std::vector<PlannedSlot> &plan = c.Plan;
    // The stretch from `slot` on: one table, at most the days limit.
    size_t end = slot;
    const qint64 maxSpan
        = c.Keys.MaxDays < 0 ? std::numeric_limits<qint64>::max() : c.Keys.MaxDays * kMsPerDay;
    qint64 readFrom = plan[slot].ReadFrom;
    while (end < plan.size() && end - slot < c.SpanHint && plan[end].Table == plan[slot].Table) {
        const qint64 from = std::min(readFrom, plan[end].ReadFrom);
        if (plan[end].ReadTo - from > maxSpan)
            break;
        readFrom = from;
        ++end;
    }
    if (end == slot) {
        cacheDrop(
            QStringLiteral("a slot spans more than a chunk may (SOURCE\\CACHE\\LIMIT_BY_DAYS_SETPOINT)"));
        return false;
    }
    if (!connectionUsable()) {
        connectionFailed = true;
        return false;
    }
    const qint64 maxRows
        = std::min(c.Keys.MaxReadings < 0 ? std::numeric_limits<qint64>::max() : c.Keys.MaxReadings,
            c.Keys.MaxBytes < 0 ? std::numeric_limits<qint64>::max()
                                : c.Keys.MaxBytes / static_cast<qint64>(sizeof(CachedReading)));

    try {
        // The request's mapping and conditions as its own queries write them
        // on this connection.
        StatisticQueryParts q;
        QString table;
        KivVariant empty;
        if (!resolveRequest(q, table, empty)) {
            cacheDrop(QStringLiteral("the reference names no configured table"));
            return false;
        }
        q.Table = plan[slot].Table;
        // Per distinct condition text of the statistics a flag; a column of
        // the read for each text that is not empty.
        QStringList conditions;
        QStringList columns;
        std::vector<int> columnOf;
        QList<std::pair<QString, quint8>> masks;
        SourceQueries::TagFilterQueryParts fq;
        if (c.Filtered) {
            prepareTagFilter(q, table);
            fq = m_tagFilter.queryParts();
        } else {
            for (const QString &inner : InnerStatistics(c.Statistic)) {
                const QString condition = SourceQueries::RangeCondition(q.DbType, q.ValCol, m_lowRangeFilter,
                                              m_highRangeFilter, q.BackslashEscapes)
                    + q.Status
                    + (dataTypeFilterSetting()
                            ? SourceQueries::DataTypeCondition(SourceQueries::DataTypeCode(inner))
                            : QString());
                qsizetype at = conditions.indexOf(condition);
                if (at < 0) {
                    conditions << condition;
                    at = conditions.size() - 1;
                    columnOf.push_back(condition.isEmpty() ? -1 : static_cast<int>(2 + columns.size()));
                    if (!condition.isEmpty())
                        columns << condition;
                }
                masks.append({inner, static_cast<quint8>(CachedReading::Counts0 << at)});
            }
        }

        bool fitted = true;
        for (;;) {
            qint64 from = plan[slot].ReadFrom;
            qint64 to = plan[slot].To;
            for (size_t i = slot; i < end; ++i) {
                from = std::min(from, plan[i].ReadFrom);
                to = std::max(to, plan[i].ReadTo);
            }
            const QString fromLiteral = SourceDateLiteral(KivDate::fromMSecs(from), q.DbType);
            const QString toLiteral = SourceDateLiteral(KivDate::fromMSecs(to), q.DbType);
            // A tag-filtered variable reads its two tags by statements of
            // their own, each in date order, and merges them by date.
            std::vector<std::pair<QString, quint8>> reads;
            if (c.Filtered) {
                reads.emplace_back(SourceQueries::CacheTagFilterQuery(fq, false, fromLiteral, toLiteral),
                    static_cast<quint8>(CachedReading::OfSource));
                reads.emplace_back(SourceQueries::CacheTagFilterQuery(fq, true, fromLiteral, toLiteral),
                    static_cast<quint8>(CachedReading::OfFilter));
            } else {
                reads.emplace_back(SourceQueries::CacheReadingsQuery(q, columns, fromLiteral, toLiteral), 0);
            }

            CachedReadings rows;
            bool exceeded = false;
            QString unusable;
            size_t firstOfRead = 0;
            for (const auto &[sql, tagFlag] : reads) {
                if (exceeded || !unusable.isEmpty())
                    break;
                if (SourceLogOn(2))
                    SourceLog(QStringLiteral("Source cache: EXECUTING SQL: ") + LogSafe(sql), 2);
                firstOfRead = rows.size();
                // Streamed, so that a chunk over the limits stops being read.
                struct ServerCursor
                {
                    KivConnection &cnn;
                    explicit ServerCursor(KivConnection &k)
                        : cnn(k)
                    {
                        cnn.setCursorLocation(adUseServer);
                    }
                    ~ServerCursor() { cnn.setCursorLocation(adUseClient); }
                } cursor(*m_connection);
                KivRecordset rs;
                ++m_statements;
                ++c.Reads;
                rs.Open(sql, *m_connection, adOpenForwardOnly, adLockReadOnly);
                for (; !rs.isEOF(); rs.MoveNext()) {
                    if (static_cast<qint64>(rows.size()) >= maxRows) {
                        exceeded = true;
                        break;
                    }
                    CachedReading r;
                    bool ok = false;
                    const KivDate date = rs.field(0).toDate(&ok);
                    if (!ok) {
                        unusable = QStringLiteral("a reading's date does not read as a date");
                        break;
                    }
                    r.Ms = date.msecs();
                    if (rows.size() > firstOfRead && rows.back().Ms > r.Ms) {
                        unusable = QStringLiteral("the server did not return the readings in date order");
                        break;
                    }
                    const KivVariant value = rs.field(1);
                    if (!value.hasValue()) {
                        r.Flags |= CachedReading::IsNull;
                    } else {
                        r.Value = value.toDouble(&ok);
                        if (!ok || !std::isfinite(r.Value)) {
                            unusable = QStringLiteral("a reading's value is not a number");
                            break;
                        }
                    }
                    if (c.Filtered) {
                        const KivVariant minute = rs.field(2);
                        const qint64 m = minute.hasValue() ? minute.toInt(&ok) : 0;
                        if (minute.hasValue() && ok && m >= std::numeric_limits<qint32>::min()
                            && m <= std::numeric_limits<qint32>::max())
                            r.Minute = static_cast<qint32>(m);
                        else
                            r.Flags |= CachedReading::NoMinute;
                        r.Flags |= tagFlag;
                    } else {
                        for (size_t i = 0; i < columnOf.size(); ++i) {
                            if (columnOf[i] < 0 || rs.field(columnOf[i]).toDouble() != 0)
                                r.Flags |= static_cast<quint8>(CachedReading::Counts0 << i);
                        }
                    }
                    rows.push_back(r);
                }
                rs.Close();
            }
            if (c.Filtered && !exceeded && unusable.isEmpty()) {
                // The source tag's readings, then the filter tag's: merged by
                // date, each tag's own order kept (a source reading first at
                // an equal date).
                const auto middle = rows.begin() + static_cast<std::ptrdiff_t>(firstOfRead);
                std::inplace_merge(rows.begin(), middle, rows.end(),
                    [](const CachedReading &a, const CachedReading &b) { return a.Ms < b.Ms; });
            }
            c.ReadingsRead += static_cast<qint64>(rows.size());
            c.PeakReadings = std::max(c.PeakReadings, static_cast<qint64>(rows.size()));
            if (!unusable.isEmpty()) {
                cacheDrop(unusable);
                return false;
            }
            if (exceeded) {
                fitted = false;
                if (end - slot == 1) {
                    cacheDrop(
                        QStringLiteral("a slot holds more readings than a chunk may (SOURCE\\CACHE\\LIMIT_BY_"
                                       "DATAPOINTS_SETPOINT, LIMIT_BY_BYTES_SETPOINT)"));
                    return false;
                }
                end = slot + (end - slot) / 2;
                continue;
            }
            c.Rows = std::move(rows);
            c.First = slot;
            c.Last = end;
            c.From = from;
            c.Masks = masks;
            c.BeforeChunk.reset();
            c.BeforeChunkSql = c.Filtered ? SourceQueries::CacheSeedQuery(fq, fromLiteral)
                                          : SourceQueries::CachePreviousQuery(q, fromLiteral);
            // A stretch that had to be halved tells the next one where to
            // start; one that fitted at once in half the limit lets the next
            // one grow again.
            if (!fitted)
                c.SpanHint = end - slot;
            else if (c.SpanHint != kNoSlot && static_cast<qint64>(c.Rows.size()) <= maxRows / 2)
                c.SpanHint *= 2;
            return true;
        }
    } catch (const KivError &e) {
        // The slots of this table read their own queries, which meet the
        // same error (or not) and report it as they always do.
        const QString failed = plan[slot].Table;
        for (size_t i = 0; i < plan.size(); ++i)
            c.OwnQuery[i] = c.OwnQuery[i] || plan[i].Table == failed;
        SourceLog(QStringLiteral("Source cache: ") + LogSafe(c.Reference) + QLatin1Char(' ')
                + LogSafe(c.Statistic) + QStringLiteral(": reading ") + LogSafe(failed)
                + QStringLiteral(" failed: ") + LogSafe(e.description())
                + QStringLiteral("; its slots are read slot by slot"),
            0);
        return false;
    }
}

bool CustomSource::cacheServable(size_t slot)
{
    SourceCacheState &c = *m_cache;
    const PlannedSlot &p = c.Plan[slot];
    // The newest reading before the chunk, when a look-up reaches back that far.
    auto beforeChunk = [&](const CachedLookup &inChunk) -> std::optional<CachedLookup> {
        if (inChunk.Found)
            return inChunk;
        if (!c.BeforeChunk) {
            try {
                if (!m_connection || !m_connection->isOpen())
                    return std::nullopt;
                KivRecordset rs;
                ++m_statements;
                rs.Open(c.BeforeChunkSql, *m_connection, adOpenForwardOnly, adLockReadOnly);
                CachedLookup found;
                std::optional<KivDate> stamp;
                for (int row = 0; row < 2 && !rs.isEOF(); ++row, rs.MoveNext()) {
                    bool ok = false;
                    const KivDate d = rs.field(0).toDate(&ok);
                    if (!ok)
                        return std::nullopt;
                    if (row == 0) {
                        const KivVariant v = rs.field(1);
                        found.Found = true;
                        if (v.hasValue()) {
                            found.Value = v.toDouble(&ok);
                            if (!ok)
                                return std::nullopt;
                        }
                        stamp = d;
                    } else {
                        found.Tied = d == *stamp;
                    }
                }
                rs.Close();
                c.BeforeChunk = found;
            } catch (const KivError &e) {
                cacheDrop(QStringLiteral("reading the newest readings before ") + DayText(c.From)
                    + QStringLiteral(" failed: ") + LogSafe(e.description()));
                return std::nullopt;
            }
        }
        return c.BeforeChunk;
    };
    auto clear = [](const std::optional<CachedLookup> &lookup) { return lookup && !lookup->Tied; };

    if (c.Filtered) {
        if (SourceCacheRows::MissingMinutes(c.Rows, p.ReadFrom, p.To))
            return false;
        // The seeds the filter may ask for: before the slot and before its look-back.
        for (const qint64 at : {p.From, p.ReadFrom}) {
            if (!clear(
                    beforeChunk(SourceCacheRows::Newest(c.Rows, at, CachedReading::OfFilter, false, true))))
                return false;
        }
        return true;
    }
    const auto [first, last] = SourceCacheRows::Window(c.Rows, p.From, p.To);
    for (const QString &inner : InnerStatistics(c.Statistic)) {
        const quint8 mask = c.maskOf(inner);
        const auto rows = SourceCacheRows::Select(c.Rows, first, last, mask);
        if (inner == QLatin1String("FIRST") && rows.size() > 1 && rows[0]->Ms == rows[1]->Ms)
            return false;
        if (inner == QLatin1String("LAST") && rows.size() > 1
            && rows[rows.size() - 1]->Ms == rows[rows.size() - 2]->Ms)
            return false;
        const bool hold = inner.contains(QLatin1String("HOLD"));
        if (hold && !rows.empty())
            return false;
        if (!IsAggregate(inner) && !hold && inner != QLatin1String("FIRST") && inner != QLatin1String("LAST")
            && SourceCacheRows::EqualStamps(c.Rows, first, last, mask))
            return false;
        if (NeedsPrevious(inner)
            && !clear(beforeChunk(SourceCacheRows::Newest(c.Rows, p.From, 0, true, false))))
            return false;
    }
    return true;
}

std::optional<KivVariant> CustomSource::cachePrevious(const StatisticQueryParts &q)
{
    SourceCacheState &c = *m_cache;
    ++c.WouldSend;
    Q_UNUSED(q);
    const CachedLookup found = c.previousAt(c.Plan[c.Current].From);
    if (!found.Found)
        return std::nullopt;
    return found.Value ? KivVariant(*found.Value) : KivVariant::null();
}

void CustomSource::cacheEvaluate(const QString &stat, const TimeCondition &cond, const StatisticQueryParts &q,
    bool &noResults, KivVariant &result)
{
    SourceCacheState &c = *m_cache;
    ++c.WouldSend;
    const PlannedSlot &p = c.Plan[c.Current];
    const auto [first, last] = SourceCacheRows::Window(c.Rows, p.From, p.To);
    const auto rows = SourceCacheRows::Select(c.Rows, first, last, c.maskOf(stat));
    const bool hold = stat.contains(QLatin1String("HOLD"));
    const bool twa = stat == QLatin1String("TWA");
    const bool inventory = stat == QLatin1String("INVENTORY");
    // An aggregate's statement returns its one row (Null) even over no readings.
    const bool none = rows.empty() && !IsAggregate(stat);
    noResults = false;

    if (!twa && cond.Condition.isEmpty() && !hold && none) {
        noResults = true;
        return;
    }
    auto number = [](std::optional<double> v) { return v ? KivVariant(*v) : KivVariant::null(); };
    if (!inventory && !twa && cond.Condition.isEmpty() && !hold) {
        using SourceCacheRows::Aggregate;
        if (stat == QLatin1String("AVERAGE"))
            result = number(SourceCacheRows::Reduce(rows, Aggregate::Avg));
        else if (stat == QLatin1String("TOTAL"))
            result = number(SourceCacheRows::Reduce(rows, Aggregate::Sum));
        else if (stat == QLatin1String("MINIMUM"))
            result = number(SourceCacheRows::Reduce(rows, Aggregate::Min));
        else if (stat == QLatin1String("MAXIMUM"))
            result = number(SourceCacheRows::Reduce(rows, Aggregate::Max));
        else if (stat == QLatin1String("FIRST"))
            result = number(rows.front()->value());
        else
            result = number(rows.back()->value());
    } else if (hold) {
        // Served only when the slot has no reading (cacheServable).
        const auto prev = previousValue(q);
        result = prev ? *prev : KivVariant::null();
    } else if (!cond.isEvaluated() && inventory) {
        DrawdownAccumulator drawdown(DeadBandValue(m_deadBand));
        for (const CachedReading *r : rows)
            drawdown.add(KivDate::fromMSecs(r->Ms), r->value());
        result = drawdown.result();
    } else {
        const auto prev = previousValue(q);
        std::optional<double> start;
        if (prev && prev->hasValue())
            start = RowNumber(*prev);
        if (!cond.isEvaluated() && twa) {
            TwaAccumulator twaSum(start, q.WindowStart);
            for (const CachedReading *r : rows)
                twaSum.add(KivDate::fromMSecs(r->Ms), r->value());
            const std::optional<double> average = twaSum.result(q.WindowEnd);
            if (!average) {
                noResults = true;
                return;
            }
            result = *average;
        } else {
            TimeInConditionAccumulator minutes(cond, start, q.WindowStart);
            for (const CachedReading *r : rows)
                minutes.add(KivDate::fromMSecs(r->Ms), r->value());
            result = minutes.result(q.WindowEnd);
        }
    }
}
