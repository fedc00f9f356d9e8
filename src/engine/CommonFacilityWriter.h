#pragma once

#include "engine/ImportWriter.h"
#include "runtime/KivDate.h"

#include <QString>

#include <map>
#include <memory>

class DataDDInt;
class DatatblInt;
class KivConnection;

// Writes imported values into one facility of the target. Keeps the facility
// connection open across writes, refuses values before the facility's lock
// date and values whose stored counterpart carries a higher approval status
// (an equal status is overwritten), writes daily values through the
// row-table interface and sub-daily ones through the value interface, and
// in test mode does every check but changes nothing.
//
// The interfaces' stored-procedure commands are prepared once per facility
// connection and interval, then reused for every value.
class CommonFacilityWriter final : public ImportWriter
{
public:
    CommonFacilityWriter();
    ~CommonFacilityWriter() override;

    void setFacilID(const QString &facilID) { m_facilID = facilID; }
    void setLockDate(const KivDate &lockDate) { m_lockDate = lockDate; }
    void setTestMode(bool testMode) { m_testMode = testMode; }

    // Writes one value. False: no facility, no lock date, no usable
    // connection or a database error. A refused write returns true with
    // ApprovalLevelDisabledWrite set.
    bool WriteToNorvTAMO(const QString &Vartype, qint32 VarId, const KivDate &DateStamp, double CurValue,
        const QString &TextValue, qint32 ApprovalLevel);
    bool ConnectionAlive();
    void DestroyConnection() override;

    bool WriteRecordValue(
        const CommonTypeVarRec &R, const KivDate &stamp, double value, const QString &text) override;

private:
    bool OpenConnection();
    bool EnsureConnection();
    bool WriteDaily(
        qint32 VarId, const KivDate &S, double CurValue, const QString &TextValue, qint32 ApprovalLevel);
    bool WriteSubDaily(qint32 N, qint32 VarId, const KivDate &S, double CurValue, const QString &TextValue,
        qint32 ApprovalLevel);

    QString m_facilID;
    KivDate m_lockDate;
    bool m_testMode = false;
    std::unique_ptr<KivConnection> m_connection;
    // The row-table and value interfaces of the open connection, prepared
    // once per connection (and interval) instead of once per value: each
    // preparation costs the target several round trips. Dropped with the
    // connection.
    std::unique_ptr<DatatblInt> m_daily;
    std::map<qint32, std::unique_ptr<DataDDInt>> m_subDaily;
};
