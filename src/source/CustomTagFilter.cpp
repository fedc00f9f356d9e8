/*
 * Supplies a CommonTAGFilter request with its database side. The constructor hands this object to
 * the embedded filter, and the setters record the table layout, the database type and the slot
 * bounds. Before a result is computed, passSlotLiterals renders the stored bounds as literals of
 * the database type current at that moment, not the type current when the bounds were set.
 * LoadRecordSet and LookUpLastValue answer from a TagFilterRows when one is set; otherwise each
 * sends one statement and counts it in m_statements.
 */
#include "source/CustomTagFilter.h"

#include "source/SourceDefinition.h"
#include "source/SourceKeys.h"

#include "runtime/db/KivDb.h"
#include "runtime/KivError.h"
#include "runtime/LogSafe.h"

CustomTagFilter::CustomTagFilter()
{
    // The filter keeps a pointer to this object, and copying is deleted, so that pointer stays
    // valid for the object's lifetime.
    m_filter.setCustomTagFilter(this);
}

void CustomTagFilter::setdbType(int type)
{
    m_dbType = type;
}

void CustomTagFilter::setStartTime(const KivDate &date)
{
    m_startTime = date;
    // The flag, not the date, records that a bound was given, so passSlotLiterals leaves the
    // filter's literal for a bound that was never set untouched.
    m_startSet = true;
}

void CustomTagFilter::setEndTime(const KivDate &date)
{
    m_endTime = date;
    m_endSet = true;
}

void CustomTagFilter::passSlotLiterals()
{
    // Rendered when a filtered request runs, in the type's form at that
    // moment. The minutes are those the unfiltered statistics read: the
    // bounds moved (and converted to UTC for a UTC source) the same way, so
    // the seed and the look-back count back from the moved start too.
    const bool utc = m_datesUtc ? *m_datesUtc : SourceKeys::sourceDatesUtc();
    // The moved date is passed along with its literal, so the filter holds both the text and the
    // date for the same moved bound.
    if (m_startSet) {
        const KivDate start = SourceReadBound(m_startTime, utc);
        m_filter.setStartDate(DateLiteral(start), start);
    }
    if (m_endSet) {
        const KivDate end = SourceReadBound(m_endTime, utc);
        m_filter.setEnddate(DateLiteral(end), end);
    }
}

QString CustomTagFilter::DateLiteral(const KivDate &date) const
{
    // SourceDbAccess and SourceDbOdbcDsn are not listed, so they take the hash form with every
    // other unlisted type.
    switch (m_dbType) {
    case SourceDbOracle:
        return OracleDateLiteral(date);
    case SourceDbSqlServer:
    case SourceDbMySql:
        return QuotedDateLiteral(date);
    case SourceDbIp21:
        return Ip21DateLiteral(date);
    default:
        return HashDateLiteral(date);
    }
}

SourceQueries::TagFilterQueryParts CustomTagFilter::queryParts() const
{
    SourceQueries::TagFilterQueryParts q;
    q.DbType = m_dbType;
    q.Layout = m_dbTableType;
    q.Owner = m_schemaOwner;
    q.Table = m_dbTableName;
    q.DateCol = m_dbDateCol;
    q.TagCol = m_dbTagCol;
    q.ValCol = m_dbValCol;
    q.SrcCol = m_dbSourceCol;
    q.Statistic = m_filter.SourceStatistic();
    const QString source = m_filter.SourceTag();
    const QString filter = m_filter.FilterTag();
    // The DBMS name is asked only of an open connection; when it is closed or absent, an empty
    // name is passed together with the type.
    const bool escapes = SourceBackslashEscapes(
        m_connection && m_connection->isOpen() ? m_connection->DbmsName() : QString(), m_dbType);
    // Each tag reference is split into its name and its source, and each part is escaped as a SQL
    // text value before it reaches the statement builder.
    q.Tag = SqlTextValue(SourceTagName(source), escapes);
    q.Src = SqlTextValue(SourceTagSource(source), escapes);
    q.FilterTag = SqlTextValue(SourceTagName(filter), escapes);
    q.FilterSrc = SqlTextValue(SourceTagSource(filter), escapes);
    return q;
}

bool CustomTagFilter::LoadRecordSet(
    const QString &startLiteral, const QString &endLiteral, std::vector<TagFilterRecord> &records)
{
    // Cleared first, so neither a failed read nor a cached read leaves rows from an earlier call.
    records.clear();
    // Cached rows answer without a statement and without counting one, and this path always
    // reports success.
    if (m_rows) {
        m_rows->records(startLiteral, endLiteral, records);
        return true;
    }
    try {
        const QString sql = SourceQueries::TagFilterMinuteQuery(queryParts(), startLiteral, endLiteral);
        SourceLog(QStringLiteral("Filtering: LoadRecordSet: ") + LogSafe(sql), 3);
        // Checked after the statement is built and logged, so the statement still shows in the log
        // when no connection is set; the error becomes a false result below.
        if (!m_connection)
            throw KivError(91, QStringLiteral("Object variable or With block variable not set"));
        m_connection->setCursorLocation(adUseClient);
        KivRecordset rs;
        // Counted before Open, so a statement that fails at the server still counts as sent.
        ++m_statements;
        rs.Open(sql, *m_connection, adOpenStatic, adLockReadOnly);
        while (!rs.isEOF()) {
            // Columns 0 to 2 fill TagFilterRecord in its order: minute, source value, filter
            // value.
            records.push_back({rs.field(0), rs.field(1), rs.field(2)});
            rs.MoveNext();
        }
        rs.Close();
        return true;
    } catch (const KivError &e) {
        SourceLog(QStringLiteral("Error in 'LoadRecordSet': ") + LogSafe(e.description()), 0);
        // Rows read before the error are dropped, so a false result always comes with an empty
        // vector.
        records.clear();
        return false;
    }
}

KivVariant CustomTagFilter::LookUpLastValue(bool &errorOccured)
{
    // The literals are refreshed first, so the seed bound is the moved slot start in the current
    // type's form.
    passSlotLiterals();
    return LookUpLastValue(errorOccured, m_filter.StartDate());
}

KivVariant CustomTagFilter::LookUpLastValue(bool &errorOccured, const QString &beforeLiteral)
{
    Q_UNUSED(errorOccured);
    if (m_rows)
        return m_rows->lastValueBefore(beforeLiteral);
    try {
        const QString sql = SourceQueries::TagFilterSeedQuery(queryParts(), beforeLiteral);
        if (!m_connection)
            throw KivError(91, QStringLiteral("Object variable or With block variable not set"));
        // An empty statement is raised as error 3709 before it is counted, and the method then
        // returns Null.
        if (sql.isEmpty())
            throw KivError(3709, QStringLiteral("The command text is empty"));
        ++m_statements;
        auto rs = m_connection->Execute(sql);
        KivVariant value = KivVariant::null();
        // A missing or closed recordset, or one with no row, leaves Null.
        if (rs && rs->isOpen() && !rs->isEOF())
            value = rs->field(0);
        if (rs)
            rs->Close();
        // A field that reads as Empty is turned into Null, so callers see a single form for no
        // value.
        return value.isEmpty() ? KivVariant::null() : value;
    } catch (const KivError &e) {
        SourceLog(QStringLiteral("Error in 'LookupLastValue:") + LogSafe(e.description()), 0);
        return KivVariant::null();
    }
}

KivVariant CustomTagFilter::GetFilteredDoubleResult(bool &errorOccured)
{
    try {
        passSlotLiterals();
        return m_filter.GetResult(errorOccured);
    } catch (const KivError &) {
        // Any KivError raised while rendering the literals or computing the result sets the flag
        // and returns Null, so no KivError leaves this method.
        errorOccured = true;
        return KivVariant::null();
    }
}

KivVariant CustomTagFilter::GetFilteredTextResult(bool &errorOccured)
{
    errorOccured = true;
    return KivVariant::null();
}
