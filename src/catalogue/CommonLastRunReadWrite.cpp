/*
 * Reads and upserts the single z8_server_run row that a collector's interface ID and a facility
 * file name pick out. It runs over a connection the caller opened. The interface ID comes from
 * ChooseInterfaceID, and both methods return false before any query when that ID is 0. Every
 * KivError raised inside either method is caught and returned as false, so callers see only
 * success or failure.
 */
#include "catalogue/CommonLastRunReadWrite.h"

#include "catalogue/CatalogueSupport.h"
#include "runtime/db/KivDb.h"

using CatalogueSupport::SqlText;

namespace {

// Builds the shared " from … where" tail of both queries. The facility ID goes through SqlText
// before it is put between the quotes, and the ID is written as a plain number.
QString RowFilter(qint32 id, const QString &facilID)
{
    return QStringLiteral(" from z8_server_run where interface_id = ") + QString::number(id)
        + QStringLiteral(" and filename='") + SqlText(facilID) + QStringLiteral("'");
}

} // namespace

bool CommonLastRunReadWrite::SetLastRunDate(
    const QString &facilID, const KivDate &LastRun, KivConnection &aCnn, qint32 interfaceId)
{
    const qint32 id = ChooseInterfaceID(interfaceId);
    if (id == 0)
        return false;
    try {
        KivRecordset rs;
        // Opens the recordset with a pessimistic lock because the same recordset is then written
        // through.
        rs.Open(QStringLiteral("Select INTERFACE_ID, FILENAME, LASTRUN") + RowFilter(id, facilID), aCnn,
            adOpenStatic, adLockPessimistic);
        // Together with the Update below, this makes the method an upsert: an existing row is
        // overwritten, and a missing row is added with the same key columns.
        if (rs.isEOF())
            rs.AddNew();
        rs.setField(QStringLiteral("interface_id"), KivVariant(id));
        rs.setField(QStringLiteral("FileName"), KivVariant(facilID));
        rs.setField(QStringLiteral("LASTRUN"), KivVariant(LastRun));
        rs.Update();
        rs.Close();
        return true;
    } catch (const KivError &) {
        return false;
    }
}

bool CommonLastRunReadWrite::ReadLastRunInfo(
    const QString &facilID, KivConnection &aCnn, KivDate &LastRun, qint32 interfaceId)
{
    const qint32 id = ChooseInterfaceID(interfaceId);
    if (id == 0)
        return false;
    try {
        KivRecordset rs;
        rs.Open(QStringLiteral("Select AUDITUSER, FILENAME, LASTRUN, WORKSTATION, NETUSER, IP, LOCALPATH")
                + RowFilter(id, facilID),
            aCnn, adOpenStatic, adLockReadOnly);
        if (rs.isEOF()) {
            rs.Close();
            return false;
        }
        const KivVariant lastRun = rs.field(QStringLiteral("LASTRUN"));
        bool ok = false;
        // The date is checked before any member is touched. A Null or non-date LASTRUN raises 94
        // or 13 and is caught as false, so the out-parameter and all members keep their earlier
        // values.
        const KivDate date = lastRun.toDate(&ok);
        if (!ok)
            throw KivError(lastRun.isNull() ? 94 : 13,
                lastRun.isNull() ? QStringLiteral("Invalid use of Null") : QStringLiteral("Type mismatch"));
        m_lastRun = date;
        LastRun = date;
        m_auditUser = rs.field(QStringLiteral("AUDITUSER")).toString();
        m_facilityID = rs.field(QStringLiteral("FILENAME")).toString();
        m_workStation = rs.field(QStringLiteral("WORKSTATION")).toString();
        m_netUser = rs.field(QStringLiteral("NETUSER")).toString();
        m_ip = rs.field(QStringLiteral("IP")).toString();
        m_localPath = rs.field(QStringLiteral("LOCALPATH")).toString();
        rs.Close();
        return true;
    } catch (const KivError &) {
        return false;
    }
}
