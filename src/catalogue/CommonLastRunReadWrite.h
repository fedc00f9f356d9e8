#pragma once

#include "runtime/KivDate.h"

#include <QString>

class KivConnection;

// Reads and writes one z8_server_run row (the last-run record of one
// collector and facility) over a connection the caller opened.
class CommonLastRunReadWrite final
{
public:
    qint32 InterfaceID() const { return m_interfaceID; }
    void InterfaceID(qint32 id) { m_interfaceID = id; }

    KivDate LastRun() const { return m_lastRun; }
    QString AuditUser() const { return m_auditUser; }
    QString FacilityID() const { return m_facilityID; }
    QString WorkStation() const { return m_workStation; }
    QString NetUser() const { return m_netUser; }
    QString IP() const { return m_ip; }
    QString LocalPath() const { return m_localPath; }

    // The interface ID is the argument when non-zero, else InterfaceID;
    // both false when it is 0.
    bool SetLastRunDate(
        const QString &facilID, const KivDate &LastRun, KivConnection &aCnn, qint32 interfaceId = 0);
    // False when there is no row; otherwise LastRun and the text fields are
    // read ("" for Null).
    bool ReadLastRunInfo(
        const QString &facilID, KivConnection &aCnn, KivDate &LastRun, qint32 interfaceId = 0);

private:
    qint32 ChooseInterfaceID(qint32 interfaceId) const
    {
        return interfaceId != 0 ? interfaceId : m_interfaceID;
    }

    qint32 m_interfaceID = 0;
    KivDate m_lastRun;
    QString m_auditUser;
    QString m_facilityID;
    QString m_workStation;
    QString m_netUser;
    QString m_ip;
    QString m_localPath;
};
