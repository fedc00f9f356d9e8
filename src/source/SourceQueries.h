#pragma once

#include "runtime/KivDate.h"
#include "runtime/KivVariant.h"

#include <QString>
#include <QStringList>

// Every SQL text the source sends, per DBMS type and table layout, in one
// place. The texts are part of the source's contract with the databases it
// reads (blanks included); values from outside arrive here already escaped.

// The working values of one statistics request.
struct StatisticQueryParts
{
    int DbType = 0;
    int Layout = 1;
    QString Table; // as queried: monthly form, bracketed for type 2
    QString ConfiguredTable; // the mapping's name (the Oracle inner query uses it)
    QString Owner; // owner "." or empty
    QString DateCol;
    QString TagCol;
    QString ValCol;
    QString SrcCol;
    QString StatusCol;
    QString Tag; // escaped
    QString Src; // escaped
    bool BackslashEscapes = false; // how outside values are escaped (SqlTextValue)
    QString Sel;
    QString Order;
    QString From;
    QString Rownum;
    QString Range;
    QString Status;
    QString DType;
    QString Start;
    QString End;
    // The bounds the rows are read between (SourceReadBound); Start and End
    // are their literals.
    KivDate WindowStart;
    KivDate WindowEnd;
};

namespace SourceQueries {

// True when the statistic takes unbracketed column names for the type.
bool IsPlainType(const QString &statistic, int dbType);
// Sets Sel, Order, From and Rownum for a statistic other than RANGE, DIFF and
// DIFFMAXMIN and returns its data-type code. Unknown statistics are treated
// like the time and hold statistics. Status and DType must be set already
// when the Oracle inner query is to expose the columns they name.
int SetStatisticSelect(const QString &statistic, StatisticQueryParts &q);
int DataTypeCode(const QString &statistic);
// " AND data_type = " code.
QString DataTypeCondition(int code);
// " AND " VALCOL " > " low and " AND " VALCOL " < " high for the bounds that
// are set; a bound that is not a number is quoted as text (see SqlTextValue).
QString RangeCondition(
    int dbType, const QString &valCol, const KivVariant &low, const KivVariant &high, bool backslashEscapes);
// " and " STATUS_COL " IN (" list ") ", or empty when either input is empty.
QString StatusCondition(
    const QString &statusCol, const QString &statusValues, const QString &statusType, bool backslashEscapes);

QString StatisticQuery(const StatisticQueryParts &q);
QString PreviousValueQuery(const StatisticQueryParts &q);

// The one-statement check of a kept connection.
QString ConnectionCheckQuery(int dbType, bool topStrategy, const QString &customQuery,
    const QString &table1Name, const QString &table1Owner);

// Listing the tags of a table and testing its mapping.
QString NewestDateQuery(int dbType, const QString &table, const QString &owner, const QString &dateCol);
QString DistinctTagsQuery(int dbType, int layout, const QString &table, const QString &owner,
    const QString &tagCol, const QString &sourceCol, const QString &dateCol, const QString &cutOffLiteral);
QString VerifyMappingQuery(int dbType, const QString &table, const QString &owner, const QString &dateCol,
    const QString &tagCol, const QString &valueCol, const QString &sourceCol, const QString &statusCol,
    const QString &ip21NowLiteral);

// The tag filter's minute query and seed lookup.
struct TagFilterQueryParts
{
    int DbType = 2;
    int Layout = 1;
    QString Owner;
    QString Table;
    QString DateCol;
    QString TagCol;
    QString ValCol;
    QString SrcCol;
    QString Statistic;
    QString Tag; // escaped
    QString Src;
    QString FilterTag;
    QString FilterSrc;
};
QString TagFilterAggregate(const QString &statistic);
QString TagFilterMinuteExpression(int dbType, const QString &dateCol);
QString TagFilterMinuteQuery(
    const TagFilterQueryParts &q, const QString &startLiteral, const QString &endLiteral);
QString TagFilterSeedQuery(const TagFilterQueryParts &q, const QString &startLiteral);

// The source cache's reads, in the MySQL dialect (type 7), the only one the
// cache reads. The readings of the request's tag with from <= date < to in
// date order: date, value, and per condition text (the range, status and
// data-type conditions of a statistic, as its own query writes them) a
// column that is 1 when the reading meets them.
QString CacheReadingsQuery(const StatisticQueryParts &q, const QStringList &conditions,
    const QString &fromLiteral, const QString &toLiteral);
// The two newest readings with a value at or before the literal: the
// previous-value look-up, told whether its first row is one of a tie.
QString CachePreviousQuery(const StatisticQueryParts &q, const QString &atLiteral);
// The readings of one tag of a tag filter (the source tag, or the filter
// tag with `filterTag`) with from <= date < to in date order: date, value
// and the minute of the minute query (its text read back by the server as
// whole minutes since 1899-12-30). One tag per statement, so that the
// server walks its (tag, date) key in order instead of sorting two tags'
// readings together.
QString CacheTagFilterQuery(
    const TagFilterQueryParts &q, bool filterTag, const QString &fromLiteral, const QString &toLiteral);
// The two newest readings of the filter tag before the literal (the seed).
QString CacheSeedQuery(const TagFilterQueryParts &q, const QString &beforeLiteral);

} // namespace SourceQueries
