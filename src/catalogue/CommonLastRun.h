#pragma once

#include "config/HashTable.h"
#include "runtime/KivDate.h"
#include "runtime/KivVariant.h"

#include <QString>

class KivConnection;

// The last-run dates (where an unattended import of each facility continues)
// and the lock dates (before which no value of a facility may change) of one
// import run. Facility IDs are upper-cased on lookup.
class CommonLastRun final
{
public:
    CommonLastRun();

    // Loads this collector's last-run dates from z8_server_run; only a
    // service run does, so interactive runs start every facility at
    // DefaultStart.
    bool ReadNorvTAMO(qint32 interface_id, KivConnection &aRootCNN);
    // Reads the lock date of each facility of a "~"-separated list; stops
    // with false at the first that cannot be read.
    bool ReadNorvTAMOFacilLockDates(const QString &RequestedFacilityTilda);

    // The facility's last-run date (DefaultStart when it has none), never
    // earlier than its lock date. Raises 13 when the stored date is no date.
    KivDate StartDate(const QString &FacilityID);
    KivDate enddate(const QString &FacilityID) const;
    // Day zero when no lock date was read for the facility.
    KivDate LockDate(const QString &FacilityID) const;
    // True when the whole range lies before the lock date.
    bool ViolatesLockDate(const QString &FacilityID) const;

    void DefaultStart(const KivDate &date) { m_defaultStart = date; }
    void DefaultEnd(const KivDate &date) { m_defaultEnd = date; }

    // Stores the facility's new last-run date in z8_server_run (with the
    // audit and host columns) and, when configured, queues a recalculation
    // request for the imported range.
    bool PersistLastRunDate(qint32 interface_id, const QString &facilID, const KivDate &LastRun);

private:
    bool ReadFacilityLockDate(const QString &facilityID, KivDate &lockDate);
    void SubmitCalcRequest(KivConnection &rootCnn, const QString &facility, const KivDate &end);

    KivDate m_defaultStart;
    KivDate m_defaultEnd;
    // Facility file name -> last-run date (text as read, or a date).
    HashTable<KivVariant> m_lastRun;
    // Facility ID -> lock date as text.
    HashTable<KivVariant> m_lockDates;
};
