// The statistics engine of CustomSource: one source series, one statistic,
// one slot -> one value.

#include "source/CustomSource.h"

#include "source/CustomSourceSettings.h"
#include "source/SourceDefinition.h"
#include "source/SourceEvaluation.h"
#include "source/SourceKeys.h"
#include "source/SourceQueries.h"

#include "runtime/db/KivDb.h"
#include "runtime/KivError.h"
#include "runtime/LogSafe.h"
#include "runtime/TimeUtils.h"

#include <cmath>

namespace {

// A value as the engine hands it on: numbers that arrive as text (decimal
// columns on some drivers) become numbers; Null stays Null.
KivVariant numericResult(const KivVariant &v)
{
    // An empty variant is handed on as Null, before any kind is looked at.
    if (v.isEmpty())
        return KivVariant::null();
    if (v.kind() == KivVariant::Kind::Text || v.kind() == KivVariant::Kind::Int) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok)
            return d;
    }
    return v;
}

} // namespace

// Writes one level-0 log line for a failed fetch; getNativeResult calls it from its catch block
// with the KivError's number and description.
void CustomSource::reportFetchError(long number, const QString &description)
{
    QString source;
    QString catalog;
    // If either key lookup throws, the names stay empty and the message is still logged rather
    // than the error escaping the handler.
    try {
        source = SourceKeys::text(QStringLiteral("DB_CONN_SOURCE"));
        catalog = SourceKeys::text(QStringLiteral("DB_CONN_NAME"));
    } catch (const KivError &) { }
    SourceLog(QStringLiteral("Could not fetch data from ") + source + QLatin1Char('\\') + catalog
            + QStringLiteral(" for tag ") + LogSafe(m_sourceTag.toString())
            + QStringLiteral(" for time period starting at ") + m_startDate.toDefaultString()
            + QStringLiteral(" and ending at ") + m_enddate.toDefaultString() + QStringLiteral("\r\n")
            + QStringLiteral("Error reported was: ") + LogSafe(description) + QLatin1Char('(')
            + QString::number(number) + QLatin1Char(')'),
        0);
}

// Overwrites m_sourceStatistic and runs the full getNativeResult path for that statistic, so the
// caller must restore the statistic afterwards; getNativeResult also leaves m_lastStart and
// m_lastEnd set to the inner request's range.
KivVariant CustomSource::innerResult(const QString &statistic, bool &executionErrorOccured)
{
    m_sourceStatistic = KivVariant(statistic);
    KivVariant value;
    getNativeResult(executionErrorOccured, value);
    return value;
}

// Computes a two-part statistic from two inner requests run in order, restoring m_sourceStatistic
// on every return path so the outer request still names RANGE, DIFFMAXMIN or DIFF.
void CustomSource::composite(const QString &name, const char *firstInner, const char *secondInner,
    bool &executionErrorOccured, KivVariant &result)
{
    const KivVariant saved = m_sourceStatistic;
    auto nullMessage = [&](const char *inner) {
        SourceLog(QStringLiteral("Could not calculate '") + name + QStringLiteral("' statistic for tag ")
                + LogSafe(m_sourceTag.toString()) + QStringLiteral(" for date range '") + m_lastStart
                + QStringLiteral("' to '") + m_lastEnd + QStringLiteral("': '") + QString::fromLatin1(inner)
                + QStringLiteral("' calculation returned null!"),
            0);
    };
    // The flag stays as the inner request left it: an inner request that
    // failed asks the caller to retry, an inner Null without error does not.
    const KivVariant a = innerResult(QString::fromLatin1(firstInner), executionErrorOccured);
    // A Null first value ends the work: the second inner query is never run.
    if (!a.hasValue()) {
        m_sourceStatistic = saved;
        nullMessage(firstInner);
        result = KivVariant::null();
        return;
    }
    const KivVariant b = innerResult(QString::fromLatin1(secondInner), executionErrorOccured);
    // Restored before the Null check so both the early return and the arithmetic below see the
    // outer statistic.
    m_sourceStatistic = saved;
    if (!b.hasValue()) {
        nullMessage(secondInner);
        result = KivVariant::null();
        return;
    }
    const double x = RowNumber(a);
    const double y = RowNumber(b);
    // Example: MINIMUM 3 and MAXIMUM 8 give RANGE |8 - 3| = 5; MAXIMUM 8 and MINIMUM 3 give
    // DIFFMAXMIN 8 - 3 = 5.
    if (name == QLatin1String("RANGE"))
        result = std::fabs(y - x); // MINIMUM, then MAXIMUM
    else if (name == QLatin1String("DIFFMAXMIN"))
        result = x - y; // MAXIMUM, then MINIMUM
    else
        result = CounterDifference(x, y); // FIRST, then LAST
}

// Returns the value column (field 1) of the first row of the previous-value query, or an empty
// optional when there is no recordset, it is not open, or it has no rows; the SQL is logged even
// when the answer comes from the cache.
std::optional<KivVariant> CustomSource::previousValue(const StatisticQueryParts &q)
{
    const QString sql = SourceQueries::PreviousValueQuery(q);
    if (SourceLogOn(2))
        SourceLog(QStringLiteral("EXECUTING SQL to find previous value before requested date range: ")
                + LogSafe(sql),
            2);
    if (m_fromCache)
        return cachePrevious(q);
    // One row at most: read row by row, without setting up a block read.
    ++m_statements;
    const std::unique_ptr<KivRecordset> rs = m_connection->Execute(sql);
    std::optional<KivVariant> value;
    if (rs && rs->isOpen() && !rs->isEOF())
        value = rs->field(1);
    return value;
}

// Turns the tag reference into query parts, the table name and a starting result. The result is
// Null when the request can be served and a default KivVariant when it cannot; the return value is
// the same Found flag.
bool CustomSource::resolveRequest(StatisticQueryParts &q, QString &table, KivVariant &result)
{
    const QString ref = m_sourceTag.toString();
    const int dbType = dbTypeSetting();
    // The escaping rule depends on the DBMS name only while the connection is open; otherwise an
    // empty name is passed with the configured database type.
    const bool escapes = SourceBackslashEscapes(
        m_connection && m_connection->isOpen() ? m_connection->DbmsName() : QString(), dbType);
    std::optional<Settings::Resolution> &memo = m_settings->Resolved;
    // The memo is reused only while settings are held and both the tag reference and the escaping
    // rule match; a change in either forces a fresh resolution.
    if (!m_holdSettings || !memo || memo->Ref != ref || memo->Escapes != escapes) {
        Settings::Resolution r;
        r.Ref = ref;
        r.Escapes = escapes;
        r.Table = SourceTagTable(ref);
        qint16 n = SourceTagTableIndex(ref);
        // A table index of 0 leaves the parts default and Found as the Resolution's default.
        if (n != 0) {
            StatisticQueryParts &p = r.Parts;
            p.DbType = dbType;
            // The layout key is built from the index, e.g. index 2 reads "TABLE2\FORMAT".
            p.Layout = SourceKeys::number(
                QStringLiteral("TABLE") + QString::number(n) + QStringLiteral("\\FORMAT"));
            p.DateCol = SourceKeys::table(n, QStringLiteral("DATE_COL"));
            p.TagCol = SourceKeys::table(n, QStringLiteral("TAG_COL"));
            p.ValCol = SourceKeys::table(n, QStringLiteral("VALUE_COL"));
            p.SrcCol = SourceKeys::table(n, QStringLiteral("SOURCE_COL"));
            p.StatusCol = SourceKeys::table(n, QStringLiteral("STATUS_COL"));
            p.ConfiguredTable = r.Table;
            const QString statusType = SourceKeys::text(QStringLiteral("STATUS_TYPE"));
            const QString statusValues = SourceKeys::text(QStringLiteral("STATUS_VALUES"));
            p.Owner = SourceTableOwnerPrefix(ref, n);
            const QString tag = SourceTagName(ref).trimmed();
            const QString src = SourceTagSource(ref).trimmed();
            p.BackslashEscapes = escapes;
            p.Tag = SqlTextValue(tag, escapes);
            p.Src = SqlTextValue(src, escapes);
            // A status list that cannot be turned into a condition drops the status filter instead
            // of failing the request.
            try {
                p.Status = SourceQueries::StatusCondition(p.StatusCol, statusValues, statusType, escapes);
            } catch (const KivError &) {
                p.Status.clear();
            }
            // Only layout 1 may have an empty source name: layout 1 with no source is found,
            // layout 2 with no source is not.
            r.Found = !(src.isEmpty() && p.Layout != 1);
        }
        // Without held settings the resolution is used once and never stored in the memo.
        if (!m_holdSettings) {
            q = r.Parts;
            table = r.Table;
            result = r.Found ? KivVariant::null() : KivVariant();
            return r.Found;
        }
        memo = std::move(r);
    }
    q = memo->Parts;
    table = memo->Table;
    result = memo->Found ? KivVariant::null() : KivVariant();
    return memo->Found;
}

// Fills the per-request parts (range filter, optional data-type filter, select list, read window,
// table name, date literals) on top of the resolved parts, and returns the time condition parsed
// from the statistic name.
TimeCondition CustomSource::buildStatisticQuery(
    const QString &stat, StatisticQueryParts &q, const KivDate &start)
{
    q.Range = SourceQueries::RangeCondition(
        q.DbType, q.ValCol, m_lowRangeFilter, m_highRangeFilter, q.BackslashEscapes);
    q.DType = dataTypeFilterSetting() ? SourceQueries::DataTypeCondition(SourceQueries::DataTypeCode(stat))
                                      : QString();
    SourceQueries::SetStatisticSelect(stat, q);
    // Bounds: an hour later, less a second; the table of the moved start's month.
    const bool utc = datesUtcSetting();
    q.WindowStart = SourceReadBound(start, utc);
    q.WindowEnd = SourceReadBound(m_enddate, utc);
    // The monthly table is chosen from WindowStart alone, so a window that crosses into the next
    // month still reads only the start month's table.
    q.Table = monthlyTablesSetting() ? MonthlyTableName(q.ConfiguredTable, q.WindowStart) : q.ConfiguredTable;
    // Bracketing comes after the monthly name so the whole name is quoted, e.g. Data becomes
    // [Data].
    if (q.DbType == SourceDbSqlServer)
        q.Table = QLatin1Char('[') + q.Table + QLatin1Char(']');
    q.Start = SourceDateLiteral(q.WindowStart, q.DbType);
    q.End = SourceDateLiteral(q.WindowEnd, q.DbType);
    return ParseTimeCondition(stat);
}

// Only a non-empty Text value counts; Null or a number means no filter tag.
bool CustomSource::hasFilterTag() const
{
    return m_filterTag.kind() == KivVariant::Kind::Text && !m_filterTag.toString().isEmpty();
}

// Copies the resolved table layout and connection into m_tagFilter; the dates-UTC flag is passed
// only when settings are held.
void CustomSource::prepareTagFilter(const StatisticQueryParts &q, const QString &table)
{
    m_tagFilter.setConnection(m_connection.get());
    m_tagFilter.setSchemaOwner(q.Owner);
    m_tagFilter.setDBTableName(table);
    m_tagFilter.setDBDateCol(q.DateCol);
    m_tagFilter.setDBsourceCol(q.SrcCol);
    m_tagFilter.setDBTableType(q.Layout);
    m_tagFilter.setDBTagCol(q.TagCol);
    m_tagFilter.setdbType(q.DbType);
    m_tagFilter.setDBValCol(q.ValCol);
    if (m_holdSettings)
        m_tagFilter.setSourceDatesUtc(datesUtcSetting());
}

// These statistics have no single query of their own, so the query-text methods return empty for
// them.
bool CustomSource::isComposite(const QString &stat)
{
    return stat == QLatin1String("RANGE") || stat == QLatin1String("DIFFMAXMIN")
        || stat == QLatin1String("DIFF");
}

// Returns the SQL the native path would run, without executing it. For MA10M the start is moved
// back only locally (10:00 becomes 09:50), leaving m_startDate untouched; the text is empty when
// resolution fails or the statistic is composite.
QString CustomSource::StatisticQueryText()
{
    StatisticQueryParts q;
    QString table;
    KivVariant unused;
    const QString stat = m_sourceStatistic.toString();
    if (!resolveRequest(q, table, unused) || isComposite(stat))
        return {};
    const KivDate start = stat == QLatin1String("MA10M") ? m_startDate.addMinutes(-10) : m_startDate;
    buildStatisticQuery(stat, q, start);
    return SourceQueries::StatisticQuery(q);
}

// Builds with m_startDate as it stands, with no MA10M shift.
QString CustomSource::PreviousValueQueryText()
{
    StatisticQueryParts q;
    QString table;
    KivVariant unused;
    const QString stat = m_sourceStatistic.toString();
    if (!resolveRequest(q, table, unused) || isComposite(stat))
        return {};
    buildStatisticQuery(stat, q, m_startDate);
    return SourceQueries::PreviousValueQuery(q);
}

void CustomSource::getNativeResult(bool &executionErrorOccured, KivVariant &result)
{
    std::unique_ptr<KivRecordset> rs;
    // Cleared first so a request that fails before building its query leaves no range from an
    // earlier request for composite's log message.
    m_lastStart.clear();
    m_lastEnd.clear();
    try {
        StatisticQueryParts q;
        QString table;
        // An unresolved request returns its default result with the error flag untouched and no
        // log.
        if (!resolveRequest(q, table, result))
            return;

        if (hasFilterTag()) {
            prepareTagFilter(q, table);
            // The filter-tag path returns before SourceYield and before the flag is cleared, so
            // the flag is whatever GetFilteredDoubleResult set.
            result = m_tagFilter.GetFilteredDoubleResult(executionErrorOccured);
            if (!result.isNull())
                m_holdLastRundate = false;
            return;
        }

        const QString stat = m_sourceStatistic.toString();
        if (stat == QLatin1String("RANGE")) {
            composite(stat, "MINIMUM", "MAXIMUM", executionErrorOccured, result);
            return;
        }
        if (stat == QLatin1String("DIFFMAXMIN")) {
            composite(stat, "MAXIMUM", "MINIMUM", executionErrorOccured, result);
            return;
        }
        if (stat == QLatin1String("DIFF")) {
            composite(stat, "FIRST", "LAST", executionErrorOccured, result);
            return;
        }
        if (stat == QLatin1String("MA10M"))
            setStartDate(m_startDate.addMinutes(-10));
        const TimeCondition cond = buildStatisticQuery(stat, q, m_startDate);
        // Kept for composite's Null message about this request's range.
        m_lastStart = q.Start;
        m_lastEnd = q.End;

        // Any statistic whose name contains HOLD takes the hold path.
        const bool hold = stat.contains(QLatin1String("HOLD"));
        const bool twa = stat == QLatin1String("TWA");
        const bool inventory = stat == QLatin1String("INVENTORY");
        // No value for the slot: not an error, and not a value that ends the
        // facility's hold on its last-run date.
        auto noResults = [&]() {
            SourceLog(QStringLiteral("Got no results for tag '") + LogSafe(m_sourceTag.toString())
                    + QStringLiteral("' for interval '") + q.Start + QStringLiteral("' to '") + q.End
                    + QStringLiteral("'"),
                1);
            result = KivVariant::null();
            // Callers return right after this, so the error flag is left as it was.
            rs.reset();
        };

        if (m_fromCache) {
            bool none = false;
            cacheEvaluate(stat, cond, q, none, result);
            if (none) {
                noResults();
                return;
            }
        } else {
            const QString sql = SourceQueries::StatisticQuery(q);
            m_lastQuery = sql;
            if (SourceLogOn(2))
                SourceLog(QStringLiteral("EXECUTING SQL: ") + LogSafe(sql), 2);
            // Reaches the catch below, which logs it and sets the error flag.
            if (!m_connection)
                throw KivError(91, QStringLiteral("Object variable or With block variable not set"));
            ++m_statements;
            if (twa || inventory || !cond.Condition.isEmpty()) {
                // The readings themselves, many rows: read in blocks.
                rs = std::make_unique<KivRecordset>();
                rs->Open(sql, *m_connection, adOpenForwardOnly, adLockReadOnly);
            } else {
                rs = m_connection->Execute(sql);
            }
            // A missing or closed recordset counts the same as an empty one.
            const bool noRows = !rs || !rs->isOpen() || rs->isEOF();

            // A plain aggregate with no rows has nothing to report; hold statistics instead fall
            // back to the previous value below.
            if (!twa && cond.Condition.isEmpty() && !hold && noRows) {
                noResults();
                return;
            }
            if (!inventory && !twa && cond.Condition.isEmpty() && !hold) {
                result = numericResult(rs->field(0));
            } else if (hold) {
                if (noRows) {
                    // Released before previousValue because that lookup uses the same connection.
                    rs.reset();
                    const auto prev = previousValue(q);
                    result = prev ? numericResult(*prev) : KivVariant::null();
                } else {
                    result = numericResult(rs->field(1));
                }
            } else if (!cond.isEvaluated() && inventory) {
                // Each row is fed as (field 0, field 1) in the order the query returns them.
                DrawdownAccumulator drawdown(DeadBandValue(m_deadBand));
                for (; !rs->isEOF(); rs->MoveNext())
                    drawdown.add(rs->field(0), rs->field(1));
                result = drawdown.result();
            } else {
                // The previous-value lookup runs on the same connection, so the
                // forward-only rows are read first.
                std::vector<std::pair<KivVariant, KivVariant>> rows;
                // Copied into memory, with noRows guarding a missing recordset, so the connection
                // is free for the previous-value query.
                for (; !noRows && !rs->isEOF(); rs->MoveNext())
                    rows.emplace_back(rs->field(0), rs->field(1));
                rs.reset();
                const auto prev = previousValue(q);
                std::optional<double> start;
                // A previous row whose value is Null gives no starting value.
                if (prev && prev->hasValue())
                    start = RowNumber(*prev);
                // The weights run over the window the rows were read from.
                if (!cond.isEvaluated() && twa) {
                    TwaAccumulator twaSum(start, q.WindowStart);
                    for (const auto &[date, value] : rows)
                        twaSum.add(date, value);
                    const std::optional<double> average = twaSum.result(q.WindowEnd);
                    if (!average) {
                        noResults();
                        return;
                    }
                    result = *average;
                } else {
                    // Every remaining case: a non-empty time condition, or an evaluated one, is
                    // counted over the same window, starting from the previous value.
                    TimeInConditionAccumulator minutes(cond, start, q.WindowStart);
                    for (const auto &[date, value] : rows)
                        minutes.add(date, value);
                    result = minutes.result(q.WindowEnd);
                }
            }
        }

        // Only a real value ends the hold on the last-run date; Null leaves it as it was.
        if (!result.isNull())
            m_holdLastRundate = false;
        SourceYield();
        // The flag is cleared only when the whole path completes; each earlier return keeps the
        // caller's value.
        executionErrorOccured = false;
        if (rs)
            rs->Close();
    } catch (const KivError &e) {
        // Any KivError thrown along the way, including error 91 above, yields Null with the error
        // flag set, asking the caller to retry.
        reportFetchError(e.number(), e.description());
        result = KivVariant::null();
        executionErrorOccured = true;
        if (rs)
            rs->Close();
    }
}
