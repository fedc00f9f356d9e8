#pragma once

#include "catalogue/CommonLastRun.h"

#include <QString>

// What the import loop asks of a gatherer: the two-level cursor over
// facilities and variables, the facility names, the last-run and lock dates
// and the collector's user and time zone. The target's gatherer and the CSV
// gatherer offer the same members; ImportGathererOf adapts either.
class ImportGatherer
{
public:
    virtual ~ImportGatherer() = default;

    virtual void MoveFirst() = 0;
    virtual bool EOF_Facility() const = 0;
    virtual void MoveNext_Facility() = 0;
    virtual QString Current_Facility() const = 0;
    virtual bool EOF_Variable() const = 0;
    virtual void MoveNext_Variable() = 0;
    virtual qint32 TotalVariable() const = 0;
    virtual qint32 TotalFacility() const = 0;
    // The facility's name from FacilID2FacilNameHash ("" when unknown).
    virtual QString FacilityName(const QString &facilityID) const = 0;
    virtual CommonLastRun &LookupLastRun() = 0;
    virtual QString CollectorWriteAsUser() const = 0;
    virtual qint32 CollectorID() const = 0;
    virtual double CollectorTimeZoneOffset() const = 0;
    virtual double InterfaceTimezoneOffset() const = 0;

protected:
    ImportGatherer() = default;
    ImportGatherer(const ImportGatherer &) = default;
    ImportGatherer &operator=(const ImportGatherer &) = default;
};

template <typename Gatherer> class ImportGathererOf final : public ImportGatherer
{
public:
    explicit ImportGathererOf(Gatherer &gatherer)
        : m_g(gatherer)
    { }

    void MoveFirst() override { m_g.MoveFirst(); }
    bool EOF_Facility() const override { return m_g.EOF_Facility(); }
    void MoveNext_Facility() override { m_g.MoveNext_Facility(); }
    QString Current_Facility() const override { return m_g.Current_Facility(); }
    bool EOF_Variable() const override { return m_g.EOF_Variable(); }
    void MoveNext_Variable() override { m_g.MoveNext_Variable(); }
    qint32 TotalVariable() const override { return m_g.TotalVariable(); }
    qint32 TotalFacility() const override { return m_g.TotalFacility(); }
    QString FacilityName(const QString &facilityID) const override
    {
        return m_g.FacilID2FacilNameHash ? m_g.FacilID2FacilNameHash->item(facilityID) : QString();
    }
    CommonLastRun &LookupLastRun() override { return *m_g.LookupLastRun; }
    QString CollectorWriteAsUser() const override { return m_g.CollectorWriteAsUser(); }
    qint32 CollectorID() const override { return m_g.CollectorID(); }
    double CollectorTimeZoneOffset() const override { return m_g.CollectorTimeZoneOffset(); }
    double InterfaceTimezoneOffset() const override { return m_g.InterfaceTimezoneOffset(); }

private:
    Gatherer &m_g;
};
