#pragma once

#include "source/CommonTAGFilter.h"
#include "source/SourceQueries.h"

#include "runtime/KivDate.h"
#include "runtime/KivVariant.h"

#include <QString>

#include <optional>
#include <vector>

class KivConnection;

// Answers the tag filter's reads from readings already in memory (the source
// cache) instead of the database: the minute records between two literals
// and the filter tag's newest value before one.
class TagFilterRows
{
public:
    virtual ~TagFilterRows() = default;
    virtual void records(
        const QString &startLiteral, const QString &endLiteral, std::vector<TagFilterRecord> &records)
        = 0;
    virtual KivVariant lastValueBefore(const QString &beforeLiteral) = 0;

protected:
    TagFilterRows() = default;
    TagFilterRows(const TagFilterRows &) = default;
    TagFilterRows &operator=(const TagFilterRows &) = default;
};

// The database side of the tag filter: the table it reads, the minute query
// that pairs the source tag and the filter tag by minute, and the seed
// lookup of the filter tag's last value before the slot.
class CustomTagFilter final
{
public:
    CustomTagFilter();
    CustomTagFilter(const CustomTagFilter &) = delete;
    CustomTagFilter &operator=(const CustomTagFilter &) = delete;

    void setConnection(KivConnection *connection) { m_connection = connection; }
    KivConnection *Connection() const { return m_connection; }
    void setDBTableName(const QString &name) { m_dbTableName = name; }
    void setDBDateCol(const QString &col) { m_dbDateCol = col; }
    void setDBTagCol(const QString &col) { m_dbTagCol = col; }
    void setDBValCol(const QString &col) { m_dbValCol = col; }
    void setDBsourceCol(const QString &col) { m_dbSourceCol = col; }
    void setDBTableType(int layout) { m_dbTableType = layout; }
    void setdbType(int type);
    int dbType() const { return m_dbType; }
    void setSchemaOwner(const QString &ownerPrefix) { m_schemaOwner = ownerPrefix; }
    // Whether the source's dates are UTC; unset, the setting is read at each request.
    void setSourceDatesUtc(std::optional<bool> utc) { m_datesUtc = utc; }
    // Reads from memory instead of the connection while set (not owned).
    void setRows(TagFilterRows *rows) { m_rows = rows; }
    // Statements sent to the source so far.
    qint64 statementsSent() const { return m_statements; }

    void setSourceTag(const QString &tag) { m_filter.setSourceTag(tag); }
    void setSourceStat(const QString &statistic) { m_filter.setSourceStatistic(statistic); }
    void setStartTime(const KivDate &date);
    void setEndTime(const KivDate &date);
    void setFilterTag(const QString &tag) { m_filter.setFilterTag(tag); }
    void setFilterOp(const QString &op) { m_filter.setFilterOp(op); }
    void setFilterValue(const KivVariant &value) { m_filter.setFilterValue(value.toString()); }
    void setFilterHighRange(const KivVariant &value) { m_filter.setHighRangeFilter(value); }
    void setFilterLowRange(const KivVariant &value) { m_filter.setLowRangeFilter(value); }

    // The slot literal form: Oracle 1, Quoted 2 and 7, IP21 6, Hash others.
    QString DateLiteral(const KivDate &date) const;

    // Runs the minute query between the two literals and reads its records.
    bool LoadRecordSet(
        const QString &startLiteral, const QString &endLiteral, std::vector<TagFilterRecord> &records);
    // The newest filter-tag value before the slot start (or before the given
    // literal), Null when there is none or the lookup fails.
    KivVariant LookUpLastValue(bool &errorOccured);
    KivVariant LookUpLastValue(bool &errorOccured, const QString &beforeLiteral);
    KivVariant GetFilteredDoubleResult(bool &errorOccured);
    KivVariant GetFilteredTextResult(bool &errorOccured);

    // The query parts of the current request (values escaped).
    SourceQueries::TagFilterQueryParts queryParts() const;
    CommonTAGFilter &filter() { return m_filter; }

private:
    // Hands the slot bounds to the request as literals of the current type.
    void passSlotLiterals();

    KivConnection *m_connection = nullptr;
    TagFilterRows *m_rows = nullptr;
    std::optional<bool> m_datesUtc;
    qint64 m_statements = 0;
    QString m_dbTableName;
    QString m_dbDateCol;
    QString m_dbTagCol;
    QString m_dbValCol;
    QString m_dbSourceCol;
    int m_dbTableType = 1;
    int m_dbType = 2;
    QString m_schemaOwner;
    KivDate m_startTime;
    KivDate m_endTime;
    bool m_startSet = false;
    bool m_endSet = false;
    CommonTAGFilter m_filter;
};
