#pragma once

#include "runtime/KivDate.h"
#include "runtime/KivVariant.h"

#include <QString>

#include <vector>

class CustomTagFilter;

// One minute of the paired series.
struct CommonTagFilterRowType
{
    KivDate TimeStamp;
    double SourceValue = 0.0;
    double FilterValue = 0.0;
};

// One record of the minute query as the database returned it: the minute,
// the source tag's and the filter tag's aggregate (Null where a tag had no
// reading in that minute).
struct TagFilterRecord
{
    KivVariant Minute;
    KivVariant Source;
    KivVariant Filter;
};

// The request and the in-memory pipeline of a tag-filtered statistic: pair
// the minutes, carry the filter value over gaps, drop values outside the
// range, keep the minutes that the filter operator selects and reduce them.
class CommonTAGFilter final
{
public:
    void setCustomTagFilter(CustomTagFilter *owner) { m_owner = owner; }
    CustomTagFilter *customTagFilter() const { return m_owner; }

    void setHighRangeFilter(const KivVariant &value) { m_high = value; }
    void setLowRangeFilter(const KivVariant &value) { m_low = value; }
    // The slot bounds as SQL literals of the source's type, and the slot
    // start as a date (the look-back of ACT/BCT counts back from it).
    void setStartDate(const QString &literal, const KivDate &date)
    {
        m_startDate = literal;
        m_startDateValue = date;
    }
    QString StartDate() const { return m_startDate; }
    void setEnddate(const QString &literal) { m_enddate = literal; }
    QString enddate() const { return m_enddate; }
    void setSourceTag(const QString &tag) { m_sourceTag = tag; }
    QString SourceTag() const { return m_sourceTag; }
    void setSourceStatistic(const QString &statistic) { m_sourceStatistic = statistic.toUpper(); }
    QString SourceStatistic() const { return m_sourceStatistic; }
    void setFilterTag(const QString &tag) { m_filterTag = tag; }
    QString FilterTag() const { return m_filterTag; }
    void setFilterOp(const QString &op) { m_filterOp = op; }
    QString FilterOp() const { return m_filterOp; }
    void setFilterValue(const QString &value) { m_filterValue = value; }

    // The filtered statistic: a number, a text for MAXTIME/MINTIME, or Null.
    KivVariant GetResult(bool &executionErrorOccured);
    // The same over minute records already loaded, in the order the minute
    // query returned them.
    KivVariant ResultOf(const std::vector<TagFilterRecord> &records, bool &executionErrorOccured);
    double Ceil(double x) const;

    // Pipeline steps over in-memory data (public so each can be checked on
    // its own). They log their own lines and return false on failure;
    // error is set only when the step ran into an error. CarryLastValue
    // walks the records in the order of their minutes.
    bool CarryLastValue(const std::vector<TagFilterRecord> &records,
        std::vector<CommonTagFilterRowType> &rows, const QString &seedBeforeLiteral, bool &error);
    bool ApplyFilter(std::vector<CommonTagFilterRowType> &rows, bool &error) const;
    bool ApplyPostFilter(std::vector<CommonTagFilterRowType> &rows, bool &error);
    KivVariant Statistic(const std::vector<CommonTagFilterRowType> &rows) const;

private:
    enum class Op { Compare, CyclesTo, Act, Bct, GoesBelow, GoesAbove, Unknown };
    bool loadLookBack(int minutes, std::vector<CommonTagFilterRowType> &lookBack);
    bool fires(const std::vector<CommonTagFilterRowType> &rows,
        const std::vector<CommonTagFilterRowType> &lookBack, const KivDate &t, double fv) const;
    KivVariant seed(const QString &beforeLiteral);

    CustomTagFilter *m_owner = nullptr;
    KivVariant m_high = KivVariant::null();
    KivVariant m_low = KivVariant::null();
    QString m_startDate;
    KivDate m_startDateValue;
    QString m_enddate;
    QString m_sourceTag;
    QString m_sourceStatistic;
    QString m_filterTag;
    QString m_filterOp;
    QString m_filterValue;
    // The seed of the current request, looked up once when first needed.
    bool m_seedLoaded = false;
    QString m_seedLiteral;
    KivVariant m_seed = KivVariant::null();
};
