/*
 * Builds the SQL text of every source request from parts the caller fills in. SetStatisticSelect
 * writes the select list, and for FIRST and LAST also the From, Rownum and Order parts, into a
 * StatisticQueryParts. The condition builders supply the trailing range, status and data-type
 * text. StatisticQuery or PreviousValueQuery join everything in the dialect of the DBMS type
 * number. The tag-filter builders pair a tag with its filter tag per minute, and the Cache
 * builders read whole ranges in the type 7 dialect. A builder with no form for a type returns
 * empty text.
 */
#include "source/SourceQueries.h"

#include "source/SourceDefinition.h"

#include <QStringBuilder>
#include <QStringList>

namespace SourceQueries {

namespace {

QString s(const char *text)
{
    // Query fragments are ASCII literals, so the Latin-1 conversion keeps them byte for byte.
    return QString::fromLatin1(text);
}

bool isPlainAggregateType(int dbType)
{
    // Type 6 counts as plain for aggregates here; IsPlainType drops it for MA10M and INVENTORY.
    return dbType == 1 || dbType == 2 || dbType == 5 || dbType == 6 || dbType == 7;
}

QString firstLastSelect(const QString &statistic, StatisticQueryParts &q)
{
    // Besides the select list, this writes q.From, q.Rownum and q.Order, which StatisticQuery
    // reads; SetStatisticSelect clears them before calling it.
    const bool first = statistic == QLatin1String("FIRST");
    const QString &d = q.DateCol;
    const QString &v = q.ValCol;
    switch (q.DbType) {
    case 1: {
        // Type 1 also selects the tag, and in a two-key layout the source, because
        // StatisticQuery's outer where clause names those columns on the inner query's rows.
        QString list = v + s(", ") + q.TagCol + s(", ") + d;
        if (q.Layout != 1)
            list += s(", ") + q.SrcCol;
        // The outer conditions also name the status column and data_type:
        // the inner query exposes them without changing the selected fields.
        QString inner = list;
        if (!q.Status.isEmpty() && !q.StatusCol.isEmpty())
            inner += s(", ") + q.StatusCol;
        if (!q.DType.isEmpty())
            inner += s(", data_type");
        // The inner select reads ConfiguredTable, not q.Table, ordered by date, and the outer
        // "rownum<=1" keeps its first row. The ordering lives inside, so q.Order is cleared.
        q.From = s(" FROM (SELECT ") + inner + s(" from ") + q.Owner + q.ConfiguredTable + s(" ORDER BY ") + d
            + (first ? s(" asc) ") : s(" DESC) "));
        q.Rownum = s("rownum<=1 and ");
        q.Order.clear();
        return list;
    }
    case 2:
    case 5:
        // Types 2 and 5 take one row with top 1. Type 6 sets only the order. Type 7 puts LIMIT 1
        // after the order. Other types bracket every name.
        q.Order = first ? s(" order by ") + d + s(" asc") : s(" order by ") + d + s(" desc ");
        return s(" top 1 ") + v + s(", ") + d + s(" ");
    case 6:
        q.Order = first ? s(" order by ") + d + s(" asc") : s(" order by ") + d + s(" desc");
        return s(" ") + v + s(", ") + d + s(" ");
    case 7:
        q.Order = first ? s(" order by ") + d + s(" asc LIMIT 1") : s(" order by ") + d + s(" desc limit 1");
        return v + s(", ") + d + s(" ");
    default:
        q.Order = first ? s(" order by [") + d + s("] asc") : s(" order by [") + d + s("] desc ");
        return s(" top 1 [") + v + s("], [") + d + s("] ");
    }
}

} // namespace

bool IsPlainType(const QString &statistic, int dbType)
{
    // MA10M and INVENTORY are plain only for types 1, 2, 5 and 7, so type 6 gets bracketed names
    // for them.
    if (statistic == QLatin1String("MA10M") || statistic == QLatin1String("INVENTORY"))
        return dbType == 1 || dbType == 2 || dbType == 5 || dbType == 7;
    // For every other statistic, types 1, 2, 5, 6 and 7 are plain.
    return isPlainAggregateType(dbType);
}

int DataTypeCode(const QString &statistic)
{
    if (statistic == QLatin1String("AVERAGE") || statistic == QLatin1String("MA10M"))
        return 4;
    if (statistic == QLatin1String("MINIMUM"))
        return 2;
    if (statistic == QLatin1String("MAXIMUM"))
        return 3;
    // Every statistic but the four named ones, FIRST and LAST included, gives code 1.
    return 1;
}

int SetStatisticSelect(const QString &statistic, StatisticQueryParts &q)
{
    // Only FIRST and LAST set From, Rownum and Order, so these are cleared first. Otherwise a
    // previous FIRST would leave its ordered sub-select in the next statement.
    q.Sel.clear();
    q.Order.clear();
    q.From.clear();
    q.Rownum.clear();
    const bool plain = IsPlainType(statistic, q.DbType);
    const QString &v = q.ValCol;
    auto aggregate = [&](const char *fn) {
        // Example: AVERAGE on column val gives " Avg(val) " when plain and " Avg([val]) "
        // otherwise.
        return plain ? s(" ") + s(fn) + s("(") + v + s(") ") : s(" ") + s(fn) + s("([") + v + s("]) ");
    };
    // The statistics not named here, INVENTORY, TWA and the time statistics among them, read raw
    // date and value pairs instead of an aggregate.
    if (statistic == QLatin1String("AVERAGE") || statistic == QLatin1String("MA10M"))
        q.Sel = aggregate("Avg");
    else if (statistic == QLatin1String("MINIMUM"))
        q.Sel = aggregate("Min");
    else if (statistic == QLatin1String("MAXIMUM"))
        q.Sel = aggregate("Max");
    else if (statistic == QLatin1String("TOTAL"))
        q.Sel = aggregate("Sum");
    else if (statistic == QLatin1String("FIRST") || statistic == QLatin1String("LAST"))
        q.Sel = firstLastSelect(statistic, q);
    else // INVENTORY, TWA, the time and hold statistics, and any other text
        q.Sel = plain ? s(" ") + q.DateCol + s(",") + v + s(" ")
                      : s(" [") + q.DateCol + s("], [") + v + s("] ");
    // The code returned is the number DataTypeCondition writes into its condition.
    return DataTypeCode(statistic);
}

QString DataTypeCondition(int code)
{
    // The text begins with " AND ", like the range condition, so it can follow the key and date
    // conditions or a "CASE WHEN 1=1".
    return s(" AND data_type = ") + QString::number(code);
}

QString RangeCondition(
    int dbType, const QString &valCol, const KivVariant &low, const KivVariant &high, bool backslashEscapes)
{
    // Type 6 is not plain here, so its column is bracketed along with types 3 and 4.
    const bool plain = dbType == 1 || dbType == 2 || dbType == 5 || dbType == 7;
    const QString col = plain ? valCol : s("[") + valCol + s("]");
    auto bound = [&](const KivVariant &v) {
        const QString text = v.toString().trimmed();
        // A bound comes from the variable's definition: a number goes in as
        // written, anything else only as a quoted text value.
        if (v.isNumeric())
            return text;
        return s("'") + SqlTextValue(text, backslashEscapes) + s("'");
    };
    QString out;
    // A Null or Empty bound adds nothing, and both bounds are strict. Example: low 0 and high "x"
    // give " AND val > 0 AND val < 'x'".
    if (!low.isNull() && !low.isEmpty())
        out += s(" AND ") + col + s(" > ") + bound(low);
    if (!high.isNull() && !high.isEmpty())
        out += s(" AND ") + col + s(" < ") + bound(high);
    return out;
}

QString StatusCondition(
    const QString &statusCol, const QString &statusValues, const QString &statusType, bool backslashEscapes)
{
    // An empty column or value list gives no condition at all, not an empty IN list.
    if (statusCol.isEmpty() || statusValues.isEmpty())
        return {};
    const bool number = statusType == QLatin1String("NUMBER");
    QStringList items;
    // Values are split on commas and each is emitted as written, spaces included; only the numeric
    // test trims. Example: type NUMBER with "1, 2,A" gives " and st IN (1, 2,'A') ".
    for (const QString &value : statusValues.split(QLatin1Char(','))) {
        bool numeric = false;
        value.trimmed().toDouble(&numeric);
        // A NUMBER value that does not read as a number is quoted so it
        // cannot change the statement.
        if (number && numeric)
            items << value;
        else
            items << s("'") + SqlTextValue(value, backslashEscapes) + s("'");
    }
    return s(" and ") + statusCol + s(" IN (") + items.join(QLatin1Char(',')) + s(") ");
}

QString StatisticQuery(const StatisticQueryParts &q)
{
    // Built with QStringBuilder: one allocation per statement, not one per piece.
    const QString tail = QLatin1String(" ") % q.Range % q.Status % q.DType % q.Order;
    const QString &d = q.DateCol;
    const bool one = q.Layout == 1;
    switch (q.DbType) {
    case 1: {
        // For FIRST and LAST on type 1, q.From holds the ordered sub-select and q.Rownum its
        // "rownum<=1 and " prefix. Otherwise From is built from owner and table, and Rownum is
        // empty.
        const QString from = !q.From.isEmpty()
            ? q.From
            : QString((one ? QLatin1String(" FROM ") : QLatin1String(" from ")) % q.Owner % q.Table);
        // Layout 1 matches the tag alone; any other layout matches tag and source together in
        // parentheses. The date range is half-open: start included, end excluded.
        if (one)
            return QLatin1String("select ") % q.Sel % from % QLatin1String(" where ") % q.Rownum % q.TagCol
                % QLatin1String(" = '") % q.Tag % QLatin1String("' and ") % d % QLatin1String(" >=") % q.Start
                % QLatin1String(" and  ") % d % QLatin1String(" < ") % q.End % tail;
        return QLatin1String("select ") % q.Sel % from % QLatin1String(" where ") % q.Rownum
            % QLatin1String("(") % q.TagCol % QLatin1String(" = '") % q.Tag % QLatin1String("' and ")
            % q.SrcCol % QLatin1String(" = '") % q.Src % QLatin1String("') and ") % d % QLatin1String(" >= ")
            % q.Start % QLatin1String(" and  ") % d % QLatin1String(" < ") % q.End % tail;
    }
    case 2:
    case 5:
    case 7: {
        // Type 5 always compares the SampleDateTime column, whatever DateCol names.
        const QString d2 = q.DbType == 5 ? QLatin1String("SampleDateTime") : d;
        const QString head = QLatin1String("select ") % q.Sel % QLatin1String(" from ") % q.Owner % q.Table;
        if (one)
            return head % QLatin1String(" where ") % q.TagCol % QLatin1String(" = '") % q.Tag
                % QLatin1String("' and ") % d2 % QLatin1String(" >=") % q.Start % QLatin1String(" and  ") % d2
                % QLatin1String(" < ") % q.End % tail;
        return head % QLatin1String(" where (") % q.TagCol % QLatin1String(" = '") % q.Tag
            % QLatin1String("' and ") % q.SrcCol % QLatin1String(" = '") % q.Src % QLatin1String("') and ")
            % d2 % QLatin1String(" >= ") % q.Start % QLatin1String(" and  ") % d2 % QLatin1String(" < ")
            % q.End % tail;
    }
    case 6: {
        // Type 6 puts no owner before the table.
        const QString head = QLatin1String("select ") % q.Sel % QLatin1String(" from ") % q.Table;
        if (one)
            return head % QLatin1String("  where ") % q.TagCol % QLatin1String(" = '") % q.Tag
                % QLatin1String("' and ") % d % QLatin1String(" >=") % q.Start % QLatin1String(" and  ") % d
                % QLatin1String(" < ") % q.End % tail;
        return head % QLatin1String("  where (") % q.TagCol % QLatin1String(" = '") % q.Tag
            % QLatin1String("' and ") % q.SrcCol % QLatin1String(" = '") % q.Src % QLatin1String("') and ")
            % d % QLatin1String(" >= ") % q.Start % QLatin1String(" and ") % d % QLatin1String(" < ") % q.End
            % tail;
    }
    default: {
        // Other types bracket table and columns and write no owner.
        const QString head
            = QLatin1String("select ") % q.Sel % QLatin1String(" from [") % q.Table % QLatin1String("]");
        if (one)
            return head % QLatin1String("  where [") % q.TagCol % QLatin1String("] = '") % q.Tag
                % QLatin1String("' and [") % d % QLatin1String("] >=") % q.Start % QLatin1String(" and  [")
                % d % QLatin1String("] < ") % q.End % tail;
        return head % QLatin1String("  where ([") % q.TagCol % QLatin1String("] = '") % q.Tag
            % QLatin1String("' and [") % q.SrcCol % QLatin1String("] = '") % q.Src % QLatin1String("') and [")
            % d % QLatin1String("] >= ") % q.Start % QLatin1String(" and  [") % d % QLatin1String("] < ")
            % q.End % tail;
    }
    }
}

QString PreviousValueQuery(const StatisticQueryParts &q)
{
    const QString &d = q.DateCol;
    const QString &v = q.ValCol;
    const QString &k = q.TagCol;
    // key1 and key2 are the one-key and two-key tag conditions. Every form then takes the newest
    // row dated at or before q.Start, ordering by date descending.
    const QString key1 = k % QLatin1String(" = '") % q.Tag % QLatin1String("'");
    const QString key2 = QLatin1String("(") % k % QLatin1String(" = '") % q.Tag % QLatin1String("' and ")
        % q.SrcCol % QLatin1String(" = '") % q.Src % QLatin1String("')");
    const QString from = QLatin1String(" from ") % q.Owner % q.Table;
    const bool one = q.Layout == 1;
    switch (q.DbType) {
    case 1:
        if (one) {
            // In layout 1, a From set by FIRST or LAST replaces the plain table, so the same
            // ordered sub-select is read; the outer ROWNUM =1 keeps one row.
            const QString f1
                = !q.From.isEmpty() ? q.From : QString(QLatin1String(" FROM ") % q.Owner % q.Table);
            return QLatin1String("SELECT * FROM (select ") % q.Sel % f1 % QLatin1String(" where ") % key1
                % QLatin1String(" and ") % d % QLatin1String(" <=") % q.Start % QLatin1String(" AND ") % v
                % QLatin1String(" IS NOT NULL ORDER BY ") % d % QLatin1String(" DESC) WHERE ROWNUM =1");
        }
        return QLatin1String("SELECT * FROM (select ") % q.Sel % from % QLatin1String(" where ") % key2
            % QLatin1String(" and ") % d % QLatin1String(" <= ") % q.Start % QLatin1String(" ORDER BY ") % d
            % QLatin1String(" DESC) WHERE ROWNUM =1");
    case 2:
        // Types 2 and 7 differ only in how they keep one row: TOP 1 before the list, or LIMIT 1 at
        // the end.
        return QLatin1String("select TOP 1 ") % q.Sel % from % QLatin1String(" where ") % (one ? key1 : key2)
            % QLatin1String(" and ") % d % QLatin1String(" <= ") % q.Start % QLatin1String(" AND ") % v
            % QLatin1String(" IS NOT NULL ORDER BY ") % d % QLatin1String(" DESC");
    case 5:
        // Type 5 compares SampleDateTime instead of DateCol, as it does in StatisticQuery.
        if (one)
            return QLatin1String("select TOP 1 ") % q.Sel % from % QLatin1String(" where ") % key1
                % QLatin1String(" and SampleDateTime <= ") % q.Start % QLatin1String(" AND ") % v
                % QLatin1String(" IS NOT NULL ORDER BY SampleDateTime DESC");
        return QLatin1String("select TOP 1 ") % q.Sel % from % QLatin1String(" where ") % key2
            % QLatin1String(" and SampleDateTime <= ") % q.Start
            % QLatin1String(" ORDER BY SampleDateTime DESC");
    case 7:
        return QLatin1String("select ") % q.Sel % from % QLatin1String(" where ") % (one ? key1 : key2)
            % QLatin1String(" and ") % d % QLatin1String(" <= ") % q.Start % QLatin1String(" AND ") % v
            % QLatin1String(" IS NOT NULL ORDER BY ") % d % QLatin1String(" DESC LIMIT 1");
    default:
        if (one)
            return QLatin1String("select TOP 1 ") % q.Sel % QLatin1String(" from [") % q.Table
                % QLatin1String("]  where [") % k % QLatin1String("] = '") % q.Tag % QLatin1String("' and [")
                % d % QLatin1String("] <=") % q.Start % QLatin1String(" ORDER BY [") % d
                % QLatin1String("] DESC");
        return QLatin1String("select ") % q.Sel % QLatin1String(" from [") % q.Table
            % QLatin1String("]  where ([") % k % QLatin1String("] = '") % q.Tag % QLatin1String("' and [")
            % q.SrcCol % QLatin1String("] = '") % q.Src % QLatin1String("') and [") % d
            % QLatin1String("] <= ") % q.Start % QLatin1String(" ORDER BY [") % d % QLatin1String("] DESC");
    }
}

QString ConnectionCheckQuery(int dbType, bool topStrategy, const QString &customQuery,
    const QString &table1Name, const QString &table1Owner)
{
    // MySQL knows neither "top" nor brackets: its check reads one row with LIMIT.
    const QString mySql = s("select * from ") + (table1Owner.isEmpty() ? QString() : table1Owner + s("."))
        + table1Name + s(" limit 1");
    const QString bracket = s("select top 1 * from [") + table1Name + s("]");
    // With topStrategy the check reads one row of table 1. Otherwise a custom query, when given,
    // takes the place of each type's built-in check.
    if (topStrategy) {
        switch (dbType) {
        case 1:
            // Types 1 and 2 join owner and name with "." even when the owner is empty; the type 7
            // text leaves the dot out then.
            return s("select * from ") + table1Owner + s(".") + table1Name + s(" WHERE rownum<=1");
        case 2:
            return s("select top 1 * from ") + table1Owner + s(".") + table1Name;
        case 7:
            return mySql;
        default:
            return bracket;
        }
    }
    if (!customQuery.isEmpty())
        return customQuery;
    switch (dbType) {
    case 1:
        // Without topStrategy, types 1 and 2 ask the server for its time and read no table.
        return s("select SYSDATE from dual");
    case 2:
        return s("select getdate()");
    case 7:
        return mySql;
    default:
        return bracket;
    }
}

QString NewestDateQuery(int dbType, const QString &table, const QString &owner, const QString &dateCol)
{
    const QString &d = dateCol;
    switch (dbType) {
    // Type 1 orders inside a sub-select and keeps the first row, type 7 asks for MAX, and the
    // others take TOP 1 by descending date. Type 6 and unknown types get empty text.
    case 1:
        return s("SELECT ") + d + s(" FROM (SELECT ") + d + s(" from ") + owner + s(".") + table
            + s(" ORDER BY ") + d + s(" desc) Where ROWNUM <= 1");
    case 3:
    case 4:
        return s("SELECT TOP 1 [") + d + s("] FROM [") + table + s("] ORDER BY [") + d + s("] DESC");
    case 7:
        // For type 7 the owner and its dot are left out when no owner is set.
        if (owner.isEmpty())
            return s("SELECT MAX(") + d + s(") FROM ") + table;
        return s("SELECT MAX(") + d + s(") FROM ") + owner + s(".") + table;
    case 2:
    case 5:
        return s("SELECT TOP 1 ") + d + s(" FROM ") + (owner.isEmpty() ? QString() : owner + s(".")) + table
            + s(" ORDER BY ") + d + s(" DESC");
    default:
        return {};
    }
}

QString DistinctTagsQuery(int dbType, int layout, const QString &table, const QString &owner,
    const QString &tagCol, const QString &sourceCol, const QString &dateCol, const QString &cutOffLiteral)
{
    const QString &k = tagCol;
    const QString &d = dateCol;
    const QString &l = cutOffLiteral;
    switch (dbType) {
    // Type 6 lists the tag names of its TAGS table under the tag column's name and ignores the
    // cut-off.
    case 6:
        return s("SELECT TAGNAME as ") + k + s(" FROM TAGS");
    case 3:
    case 4:
        // Layout 1 lists distinct tags, and other layouts list distinct tag and source pairs. Only
        // tags with a reading after the cut-off literal appear.
        if (layout == 1)
            return s("SELECT DISTINCT [") + k + s("] FROM [") + table + s("] WHERE [") + d + s("] > ") + l;
        return s("SELECT DISTINCT [") + k + s("], [") + sourceCol + s("] FROM  [") + table + s("] WHERE [")
            + d + s("] >") + l;
    case 1:
    case 2:
    case 5:
    case 7: {
        // Type 1 always writes the owner and "."; the other three write them only when an owner is
        // set.
        const QString o = dbType == 1 || !owner.isEmpty() ? owner + s(".") : QString();
        if (layout == 1)
            return s("SELECT DISTINCT ") + k + s(" FROM ") + o + table + s(" WHERE ") + d + s(">") + l;
        return s("SELECT DISTINCT ") + k + s(", ") + sourceCol + s(" FROM  ") + o + table + s(" WHERE ") + d
            + s(">") + l;
    }
    default:
        return {};
    }
}

QString VerifyMappingQuery(int dbType, const QString &table, const QString &owner, const QString &dateCol,
    const QString &tagCol, const QString &valueCol, const QString &sourceCol, const QString &statusCol,
    const QString &ip21NowLiteral)
{
    // The source and status columns join the list only when their names are set.
    QString list = dateCol + s(", ") + tagCol + s(", ") + valueCol;
    if (!sourceCol.isEmpty())
        list += s(", ") + sourceCol;
    if (!statusCol.isEmpty())
        list += s(", ") + statusCol;
    switch (dbType) {
    case 1:
        // Each form reads a single row, except type 6, which instead keeps the dates after the
        // literal it is given.
        return s("SELECT ") + list + s(" FROM ") + owner + s(".") + table + s(" WHERE ROWNUM=1");
    case 3:
    case 4: {
        QString q = s("SELECT top 1 [") + dateCol + s("], [") + tagCol + s("], [") + valueCol + s("]");
        if (!sourceCol.isEmpty())
            q += s(", [") + sourceCol + s("]");
        if (!statusCol.isEmpty())
            q += s(", [") + statusCol + s("]");
        return q + s(" FROM [") + table + s("]");
    }
    case 6:
        return s("SELECT ") + list + s(" FROM ") + table + s(" WHERE ") + dateCol + s(" > ") + ip21NowLiteral;
    case 7:
        return s("SELECT ") + list + s(" FROM ") + (owner.isEmpty() ? QString() : owner + s(".")) + table
            + s(" LIMIT 1");
    case 2:
    case 5:
        // Types 2 and 5 bracket only the table name.
        return s("SELECT top 1 ") + list + s(" FROM ") + owner + s(".[") + table + s("]");
    default:
        return {};
    }
}

QString TagFilterAggregate(const QString &statistic)
{
    // Any statistic but MAXIMUM and MINIMUM is averaged per minute.
    if (statistic == QLatin1String("MAXIMUM"))
        return s("MAX");
    if (statistic == QLatin1String("MINIMUM"))
        return s("MIN");
    return s("AVG");
}

QString TagFilterMinuteExpression(int dbType, const QString &dateCol)
{
    const QString &d = dateCol;
    switch (dbType) {
    // Type 1 casts the column DateStamp, whatever dateCol names.
    case 1:
        return s("cast (DateStamp as timestamp)");
    case 2:
        // Type 2 and the default build a month/day/year hour:minute text with seconds of 00; type
        // 2 casts it back to datetime. Every form truncates a date to its minute, so readings of
        // the same minute group together.
        return s("cast (cast(month(") + d + s(") as varchar) + '/' + datename(day,") + d
            + s(") + '/' +datename(year,") + d + s(") + ' ' +  datename(hour,") + d
            + s(") + ':' + datename(minute,") + d + s(") + ':00' as datetime)");
    case 7:
        // A 24-hour clock and a four-digit year, so that two readings pair
        // only when they fall into the same minute.
        return s("DATE_FORMAT(") + d + s(",\"%Y-%m-%d %H:%i:00\")");
    default:
        return s("cstr (cstr(month([") + d + s("])) + '/' + cstr(day([") + d + s("])) + '/' + cstr(year([")
            + d + s("])) + ' ' +  cstr(hour([") + d + s("])) + ':' + cstr(minute([") + d + s("])) + ':00')");
    }
}

QString TagFilterMinuteQuery(
    const TagFilterQueryParts &q, const QString &startLiteral, const QString &endLiteral)
{
    const QString agg = TagFilterAggregate(q.Statistic);
    const QString &d = q.DateCol;
    const QString &k = q.TagCol;
    const QString &v = q.ValCol;
    // Type 6 does not group by minute. It joins the raw history rows of tag and filter tag on
    // equal timestamps, so only timestamps both tags have are returned.
    if (q.DbType == 6) {
        return s("select cast(s.TS as CHAR format 'MM/DD/YYYY HH:MI:SS') AS \"timestamp\", savg, favg from ")
            + s("(select TS, value AS savg from history where name = '") + q.Tag + s("' ") + s("and TS >= ")
            + startLiteral + s(" and TS < ") + endLiteral + s(") s ") + s("Join ")
            + s("(select TS, value AS favg from history where name = '") + q.FilterTag + s("' ")
            + s("and TS >= ") + startLiteral + s(" and TS < ") + endLiteral + s(") f ") + s("on s.TS=f.TS");
    }
    const QString m = TagFilterMinuteExpression(q.DbType, d);
    // Here types 1, 2 and 7 are plain, while type 5 and the rest take the bracketed form, which
    // writes no owner.
    const bool plain = q.DbType == 1 || q.DbType == 2 || q.DbType == 7;
    if (plain) {
        const QString w
            = s(" where ") + d + s(" >= ") + startLiteral + s(" and ") + d + s(" < ") + endLiteral + s(" ");
        auto key = [&](const QString &tag, const QString &src) {
            if (q.Layout == 1)
                return k + s("='") + tag + s("' ");
            return s("(") + k + s("='") + tag + s("' AND ") + q.SrcCol + s("='") + src + s("') ");
        };
        // Each side aggregates its tag's readings per minute. The left outer join keeps every
        // minute of the source tag, with favg Null where the filter tag has no reading in that
        // minute, oldest minute first.
        return s("select source.timestamp,savg,favg from ") + s("(select ") + agg + s("(") + v
            + s(") as savg, ") + m + s(" as timestamp ") + s("from ") + q.Owner + q.Table + s(" ") + w
            + s("and ") + key(q.Tag, q.Src) + s("group by ") + m + s(") source") + s(" left outer join ")
            + s("(select ") + agg + s("(") + v + s(") as favg, ") + m + s(" as timestamp ") + s("from ")
            + q.Owner + q.Table + s(" ") + w + s("and ") + key(q.FilterTag, q.FilterSrc) + s("group by ") + m
            + s(") filter") + s(" on source.timestamp=filter.timestamp")
            + s(" ORDER BY source.timestamp ASC");
    }
    const QString w
        = s(" where [") + d + s("] >= ") + startLiteral + s(" and [") + d + s("] < ") + endLiteral + s(" ");
    // filterSide only adds a leading space to the filter's one-key condition.
    auto key = [&](const QString &tag, const QString &src, bool filterSide) {
        if (q.Layout == 1)
            return (filterSide ? s(" ") : QString()) + s("[") + k + s("]='") + tag + s("' ");
        return s("([") + k + s("]='") + tag + s("' AND [") + q.SrcCol + s("]='") + src + s("') ");
    };
    return s("select source.stimestamp,savg,favg from ") + s("(select ") + agg + s("([") + v
        + s("]) as savg, ") + m + s(" as stimestamp ") + s("from [") + q.Table + s("] ") + w + s("and ")
        + key(q.Tag, q.Src, false) + s("group by ") + m + s(") source") + s(" left outer join ")
        + s("(select ") + agg + s("([") + v + s("]) as favg, ") + m + s(" as stimestamp ") + s("from [")
        + q.Table + s("] ") + w + s("and ") + key(q.FilterTag, q.FilterSrc, true) + s("group by ") + m
        + s(") filter") + s(" on source.stimestamp=filter.stimestamp") + s(" ORDER BY source.stimestamp ASC");
}

QString TagFilterSeedQuery(const TagFilterQueryParts &q, const QString &startLiteral)
{
    const QString &v = q.ValCol;
    const QString &d = q.DateCol;
    // Only the filter tag is keyed: the seed is its newest value strictly before the start.
    const QString key = q.Layout == 1 ? q.TagCol + s("='") + q.FilterTag + s("' ")
                                      : s("(") + q.TagCol + s("='") + q.FilterTag + s("' AND ") + q.SrcCol
            + s("='") + q.FilterSrc + s("') ");
    switch (q.DbType) {
    // Type 1 keeps one row with an ordered sub-select and ROWNUM <= 1, type 2 with top 1, and type
    // 7 with LIMIT 1.
    case 1:
        return s("SELECT ") + v + s(" FROM (SELECT ") + v + s(" from ") + q.Owner + q.Table + s(" WHERE ")
            + key + s(" and ") + d + s(" < ") + startLiteral + s(" ORDER BY ") + d
            + s(" desc) Where ROWNUM <= 1");
    case 2:
        return s("select top 1 ") + v + s(" from ") + q.Owner + q.Table + s(" where ") + key + s("and ") + d
            + s(" < ") + startLiteral + s(" ORDER BY ") + d + s(" DESC");
    case 7:
        return s("select ") + v + s(" from ") + q.Owner + q.Table + s(" where ") + key + s("and ") + d
            + s(" < ") + startLiteral + s(" ORDER BY ") + d + s(" DESC LIMIT 1");
    // Types other than 1, 2 and 7 have no seed query and get empty text.
    default:
        return {};
    }
}

namespace {

// The same tag or tag-and-source condition as StatisticQuery's, unbracketed, for the Cache
// queries.
QString cacheKey(const StatisticQueryParts &q)
{
    if (q.Layout == 1)
        return q.TagCol + s(" = '") + q.Tag + s("'");
    return s("(") + q.TagCol + s(" = '") + q.Tag + s("' and ") + q.SrcCol + s(" = '") + q.Src + s("')");
}

QString filterKey(const TagFilterQueryParts &q, const QString &tag, const QString &src)
{
    if (q.Layout == 1)
        return q.TagCol + s("='") + tag + s("'");
    return s("(") + q.TagCol + s("='") + tag + s("' AND ") + q.SrcCol + s("='") + src + s("')");
}

} // namespace

QString CacheReadingsQuery(const StatisticQueryParts &q, const QStringList &conditions,
    const QString &fromLiteral, const QString &toLiteral)
{
    // Each condition adds a 0/1 column. The condition text starts with " AND ", so 1=1 gives it
    // something to follow. Example: " AND data_type = 4" becomes "CASE WHEN 1=1 AND data_type = 4
    // THEN 1 ELSE 0 END".
    QString sel = q.DateCol + s(", ") + q.ValCol;
    for (const QString &c : conditions)
        sel += s(", CASE WHEN 1=1") + c + s(" THEN 1 ELSE 0 END");
    // Rows of the half-open range come oldest first. The Range, Status and Order parts of q are
    // not used here.
    return s("select ") + sel + s(" from ") + q.Owner + q.Table + s(" where ") + cacheKey(q) + s(" and ")
        + q.DateCol + s(" >= ") + fromLiteral + s(" and ") + q.DateCol + s(" < ") + toLiteral
        + s(" ORDER BY ") + q.DateCol;
}

QString CachePreviousQuery(const StatisticQueryParts &q, const QString &atLiteral)
{
    // Returns up to the two newest non-Null readings at or before the literal, newest first. LIMIT
    // makes this type 7 text whatever q.DbType is.
    return s("select ") + q.DateCol + s(", ") + q.ValCol + s(" from ") + q.Owner + q.Table + s(" where ")
        + cacheKey(q) + s(" and ") + q.DateCol + s(" <= ") + atLiteral + s(" AND ") + q.ValCol
        + s(" IS NOT NULL ORDER BY ") + q.DateCol + s(" DESC LIMIT 2");
}

QString CacheTagFilterQuery(
    const TagFilterQueryParts &q, bool filterTag, const QString &fromLiteral, const QString &toLiteral)
{
    // filterTag chooses between the filter tag's key and the variable's own tag key. Example for
    // the third column: a reading at 1899-12-30 01:05:40 has the minute text 01:05:00 and gives
    // 65.
    const QString key = filterTag ? filterKey(q, q.FilterTag, q.FilterSrc) : filterKey(q, q.Tag, q.Src);
    // The minute query's minute text, as whole minutes since 1899-12-30 (Null
    // where the text is Null): a number reads without a text conversion.
    return s("select ") + q.DateCol + s(", ") + q.ValCol
        + s(", TIMESTAMPDIFF(MINUTE, '1899-12-30 00:00:00', ") + TagFilterMinuteExpression(7, q.DateCol)
        + s(") from ") + q.Owner + q.Table + s(" where ") + key + s(" and ") + q.DateCol + s(" >= ")
        + fromLiteral + s(" and ") + q.DateCol + s(" < ") + toLiteral + s(" ORDER BY ") + q.DateCol;
}

QString CacheSeedQuery(const TagFilterQueryParts &q, const QString &beforeLiteral)
{
    // Unlike CachePreviousQuery, this one is strictly before the literal and keeps Null values; it
    // returns up to two filter-tag rows, newest first.
    return s("select ") + q.DateCol + s(", ") + q.ValCol + s(" from ") + q.Owner + q.Table + s(" where ")
        + filterKey(q, q.FilterTag, q.FilterSrc) + s(" and ") + q.DateCol + s(" < ") + beforeLiteral
        + s(" ORDER BY ") + q.DateCol + s(" DESC LIMIT 2");
}

} // namespace SourceQueries
