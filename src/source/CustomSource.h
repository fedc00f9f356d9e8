#pragma once

#include "source/CustomTagFilter.h"
#include "source/SourceCache.h"
#include "source/SourceEvaluation.h"
#include "source/SourceQueries.h"

#include "runtime/KivDate.h"
#include "runtime/KivVariant.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class KivConnection;
class KivRecordset;
struct SourceCacheState;

// The one object through which the import reads values from the narrow-table
// source: the request (variable, statistic, slot, filter), validation, and
// the source connection it keeps open between requests. Each slot costs one
// query (two for the statistics that look up the value before the slot),
// unless the source cache serves the variable's slots from readings it read
// for many slots at once (CacheFill).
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

    // The settings the requests read ("R52817\" keys, the source cache's
    // keys) are read once and kept from here until the next call, or read
    // anew at every request after HoldSettings(false). An import holds them
    // for its run, so edits made meanwhile apply from the next run.
    void HoldSettings(bool hold);

    // The source cache ("SOURCE\CACHE\ENABLED"). Per variable, after
    // Validate: the slots the caller will request, in order; then CacheFill,
    // the requests, and CacheRelease, which logs what the cache saved and
    // frees its readings. Without the slots (or with the cache off) every
    // slot is read by its own query.
    bool CacheEnabled();
    void setCacheSlots(std::vector<SourceSlot> slotList);
    bool CacheFill(bool &executionErrorOccured);
    void CacheRelease();
    // The readings the cache holds now, and the most it held since CacheFill.
    qint64 cachedReadings() const;
    qint64 cachePeakReadings() const;

    // Statements sent to the source by this object so far.
    qint64 statementsSent() const;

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
    // The settings of the requests: read at each use, or once while they
    // are held (CustomSourceSettings.h).
    struct Settings;
    int dbTypeSetting();
    bool datesUtcSetting();
    bool dataTypeFilterSetting();
    bool monthlyTablesSetting();

    void getNativeResult(bool &executionErrorOccured, KivVariant &result);
    // Reads the mapping of the reference into q; false (result Empty) when
    // the reference names no configured table or lacks a needed source part.
    bool resolveRequest(StatisticQueryParts &q, QString &table, KivVariant &result);
    // Range, data type, select list, bounds and table of the statistic.
    TimeCondition buildStatisticQuery(const QString &stat, StatisticQueryParts &q, const KivDate &start);
    static bool isComposite(const QString &stat);
    bool hasFilterTag() const;
    // Hands the mapping of the request to the tag filter.
    void prepareTagFilter(const StatisticQueryParts &q, const QString &table);
    void composite(const QString &name, const char *firstInner, const char *secondInner,
        bool &executionErrorOccured, KivVariant &result);
    KivVariant innerResult(const QString &statistic, bool &executionErrorOccured);
    // The newest value at or before the moved start; nullopt when no row.
    std::optional<KivVariant> previousValue(const StatisticQueryParts &q);
    friend struct SourceCacheState;
    bool openConnection();
    bool connectionAlive();
    // Opens the connection when there is none, then checks it (as a request does).
    bool connectionUsable();
    void reportFetchError(long number, const QString &description);

    // The source cache (CustomSourceCache.cpp).
    enum class CacheAnswer { Served, ConnectionFailed, PerSlot };
    CacheAnswer cacheRequest(bool &executionErrorOccured, KivVariant &result);
    bool cacheLoad(size_t slot, bool &connectionFailed);
    bool cacheServable(size_t slot);
    // A slot read by its own request sent this many statements.
    void cacheCountOwn(qint64 statements);
    void cacheDrop(const QString &reason);
    // The statistic over the cached readings of the current slot, for
    // getNativeResult in place of the statistics query.
    void cacheEvaluate(const QString &stat, const TimeCondition &cond, const StatisticQueryParts &q,
        bool &noResults, KivVariant &result);
    std::optional<KivVariant> cachePrevious(const StatisticQueryParts &q);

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
    bool m_holdSettings = false;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<SourceCacheState> m_cache;
    std::vector<SourceSlot> m_cacheSlots;
    // Set while the cache serves the current request.
    bool m_fromCache = false;
    qint64 m_statements = 0;
    std::unique_ptr<KivConnection> m_connection;
    CustomTagFilter m_tagFilter;
    // Bounds of the last statistics query, for the composite messages.
    QString m_lastStart;
    QString m_lastEnd;
    QString m_lastQuery;
};
