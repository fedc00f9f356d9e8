#pragma once

#include "source/CustomTagFilter.h"
#include "source/SourceEvaluation.h"
#include "source/SourceQueries.h"

#include "runtime/KivDate.h"
#include "runtime/KivVariant.h"

#include <QString>

#include <memory>
#include <optional>

class KivConnection;
class KivRecordset;

// The one object through which the import reads values from the narrow-table
// source: the request (variable, statistic, slot, filter), validation, and
// the source connection it keeps open between requests. Each slot costs one
// query (two for the statistics that look up the value before the slot).
class CustomSource final
{
public:
    CustomSource();
    ~CustomSource();
    CustomSource(const CustomSource &) = delete;
    CustomSource &operator=(const CustomSource &) = delete;

    void setStartDate(const KivDate &date);
    void setenddate(const KivDate &date);
    void setSourceTag(const KivVariant &tag);
    void setSourceStatistic(const KivVariant &statistic);
    void setFilterTag(const KivVariant &tag);
    void setFilterOp(const KivVariant &op);
    void setFilterValue(const KivVariant &value);
    void setHighRangeFilter(const KivVariant &value);
    void setLowRangeFilter(const KivVariant &value);
    void setDeadBand(const KivVariant &value);

    void PrepareForNextVariable();
    bool HoldLastRundate() const { return m_holdLastRundate; }
    void setHoldLastRundate(bool bHold) { m_holdLastRundate = bHold; }
    void PrepareForNextFacility(const KivVariant &FacilityTimeZoneOffset,
        const KivVariant &CollectorTimeZoneOffset, const KivVariant &InterfaceTimezoneOffset);
    bool Validate();
    bool CacheFill(bool &executionErrorOccured);
    KivVariant GetTextResult(bool &executionErrorOccured);
    KivVariant GetDoubleResult(bool &executionErrorOccured);
    void DestroyConnection();
    QString LogCustomSourceQuery() const;
    QString GenerateSourceConnString(bool MaskPassword) const;
    double Ceil(double x) const;

    // Read access for the caller's logs and for checks.
    KivDate StartDate() const { return m_startDate; }
    KivDate enddate() const { return m_enddate; }
    KivVariant SourceTag() const { return m_sourceTag; }
    KivVariant SourceStatistic() const { return m_sourceStatistic; }
    bool hasConnection() const { return m_connection != nullptr; }
    // The statistics query of the last request (empty before the first).
    QString LastQuery() const { return m_lastQuery; }
    // The statistics query and the previous-value lookup that the current
    // request would send (empty when the reference names no configured
    // table or a composite statistic is set); nothing is executed.
    QString StatisticQueryText();
    QString PreviousValueQueryText();

private:
    void getNativeResult(bool &executionErrorOccured, KivVariant &result);
    // Reads the mapping of the reference into q; false (result Empty) when
    // the reference names no configured table or lacks a needed source part.
    bool resolveRequest(StatisticQueryParts &q, QString &table, KivVariant &result);
    // Range, data type, select list, bounds and table of the statistic.
    TimeCondition buildStatisticQuery(const QString &stat, StatisticQueryParts &q, const KivDate &start);
    static bool isComposite(const QString &stat);
    void composite(const QString &name, const char *firstInner, const char *secondInner,
        bool &executionErrorOccured, KivVariant &result);
    KivVariant innerResult(const QString &statistic, bool &executionErrorOccured);
    // The newest value at or before the moved start; nullopt when no row.
    std::optional<KivVariant> previousValue(const StatisticQueryParts &q);
    bool openConnection();
    bool connectionAlive();
    void reportFetchError(long number, const QString &description);

    KivDate m_startDate;
    KivDate m_enddate;
    KivVariant m_sourceTag = KivVariant::null();
    KivVariant m_sourceStatistic = KivVariant::null();
    KivVariant m_filterTag = KivVariant::null();
    KivVariant m_filterOp = KivVariant::null();
    KivVariant m_filterValue = KivVariant::null();
    KivVariant m_highRangeFilter = KivVariant::null();
    KivVariant m_lowRangeFilter = KivVariant::null();
    KivVariant m_deadBand = KivVariant::null();
    bool m_holdLastRundate = false;
    std::unique_ptr<KivConnection> m_connection;
    CustomTagFilter m_tagFilter;
    // Bounds of the last statistics query, for the composite messages.
    QString m_lastStart;
    QString m_lastEnd;
    QString m_lastQuery;
};
