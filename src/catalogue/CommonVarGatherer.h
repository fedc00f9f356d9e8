#pragma once

#include "catalogue/CommonLastRun.h"
#include "catalogue/GathererCursor.h"
#include "config/HashTable.h"
#include "runtime/KivDate.h"

#include <QString>
#include <QStringList>

#include <memory>

class KivConnection;

// The variables linked to this collector (vardesc.Z8_Interface_ID, enabled by
// Z8_Enabled = -1), gathered facility by facility, with the collector's own
// description and time zone. Presents them as a two-level cursor:
//
//     g.MoveFirst();
//     while (!g.EOF_Facility()) {
//         while (!g.EOF_Variable()) { use(g.Current_Facility(), g.Current_Variable()); g.MoveNext_Variable();
//         } g.MoveNext_Facility();
//     }
//
// Facilities come in the enumeration order of the facility table.
class CommonVarGatherer final
{
public:
    CommonVarGatherer();

    // Upper-cased facility ID -> facility name. Shared, so that a gatherer
    // built from a selection can carry the names of the one it came from.
    std::shared_ptr<HashTable<QString>> FacilID2FacilNameHash;
    // Created empty by ReadNorvTAMO; nothing fills it.
    std::shared_ptr<HashTable<QString>> FacilID2ainfoHash;
    // Last-run and lock dates of the facilities.
    std::shared_ptr<CommonLastRun> LookupLastRun;

    // Gathers every facility (or only "OPTIONS\NOIU\LIMITFACILITY") and its
    // enabled variables of this collector.
    bool ReadNorvTAMO(qint32 interface_id, KivConnection &aRootCNN);
    // Adds one variable; a variable already listed for the facility is
    // counted once.
    bool ADHOCAddVariable(const QString &FacilityID, qint32 VarId);
    void Clear();

    qint32 TotalFacility() const { return m_cursor.TotalFacility(); }
    qint32 TotalVariable() const { return m_cursor.TotalVariable(); }

    void MoveFirst();
    bool EOF_Facility() const;
    void MoveNext_Facility();
    // Raise 9 (Subscript out of range) when no facility or variable is current.
    QString Current_Facility() const;
    bool EOF_Variable() const;
    void MoveNext_Variable();
    qint32 Current_Variable() const;

    // Reads this collector's z8_server row and its time-zone offsets; false
    // when there is no row or on any error.
    bool ReadAboutCollector(qint32 interface_id, KivConnection &aRootCNN);
    // Copies every collector field and InterfaceTimezoneOffset.
    void CopyCollectorInfo(const CommonVarGatherer &aVarGatherer);

    QString CollectorName() const { return m_collectorName; }
    QString CollectorDescription() const { return m_collectorDescription; }
    bool CollectorEnabled() const { return m_collectorEnabled; }
    QString CollectorWriteAsUser() const { return m_collectorWriteAsUser; }
    QString CollectorChangedAuditUSer() const { return m_collectorChangedAuditUser; }
    KivDate CollectorChangedTimeStamp() const { return m_collectorChangedTimeStamp; }
    qint32 CollectorID() const { return m_collectorID; }
    qint32 CollectorTimeZoneID() const { return m_collectorTimeZoneID; }
    // Minutes, positive east of UTC (local = UTC + offset).
    double CollectorTimeZoneOffset() const { return m_collectorTimeZoneOffset; }
    double CollectorDateAdjust() const { return m_collectorDateAdjust; }
    // This computer's offset from UTC in minutes.
    double InterfaceTimezoneOffset() const { return m_interfaceTimezoneOffset; }

private:
    void GatherFacility(qint32 interface_id, const QString &facilityID);
    double ZoneOffset(qint32 timeZoneID, KivConnection &rootCnn);

    GathererCursor m_cursor;

    QString m_collectorName;
    QString m_collectorDescription;
    bool m_collectorEnabled = false;
    QString m_collectorWriteAsUser;
    QString m_collectorChangedAuditUser;
    KivDate m_collectorChangedTimeStamp;
    qint32 m_collectorID = 0;
    qint32 m_collectorTimeZoneID = 0;
    double m_collectorTimeZoneOffset = 0;
    double m_collectorDateAdjust = 0;
    double m_interfaceTimezoneOffset = 0;
};
