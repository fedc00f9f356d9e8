/*
 * Writes single imported values into one facility of the target database. It opens the facility
 * connection on the first write and keeps it, along with the prepared row-table interface and one
 * value interface per interval count, until DestroyConnection drops them. WriteRecordValue and
 * WriteToNorvTAMO check the facility and lock date and make sure the connection answers. They then
 * send daily types to WriteDaily and all other types to WriteSubDaily. Both paths report a value
 * stamped before the lock date, or one whose stored counterpart has a higher status, as success
 * with ApprovalLevelDisabledWrite set. The Perfromed… result fields are cleared at the start of
 * every write, and the caller reads them afterwards.
 */
#include "engine/CommonFacilityWriter.h"

#include "catalogue/CommonTypeVarRec.h"
#include "catalogue/VarTypeFunctions.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/LogSafe.h"
#include "runtime/SharedHelpers.h"
#include "target/ConnectionManager.h"
#include "target/DataDDInt.h"
#include "target/DatatblInt.h"

// Starts with cleared result fields and no connection; DestroyConnection does nothing harmful here
// because every pointer is still empty.
CommonFacilityWriter::CommonFacilityWriter()
{
    ResetResultFields();
    DestroyConnection();
}

CommonFacilityWriter::~CommonFacilityWriter()
{
    ResetResultFields();
    DestroyConnection();
}

bool CommonFacilityWriter::OpenConnection()
{
    // Built in a local and stored only after Open succeeds, so a failed open leaves m_connection
    // empty and the next EnsureConnection tries again.
    auto connection = std::make_unique<KivConnection>();
    ConnectionManager manager;
    if (!InitConnectionManager(manager))
        return false;
    manager.ConfigCnn4FACILITY(*connection, m_facilID);
    try {
        connection->Open();
    } catch (const KivError &e) {
        // Prefers the provider's first listed error and falls back to the thrown error's number
        // and text when the provider lists none.
        const QList<KivProviderError> errors = connection->errors();
        const long number = errors.isEmpty() ? e.number() : errors.first().Number;
        const QString description = errors.isEmpty() ? e.description() : errors.first().Description;
        ShowActivity(QStringLiteral("Unable to Open Connection to Norv TAMO. Error : ")
                + QString::number(number) + QStringLiteral(" - ") + LogSafe(description),
            1);
        return false;
    }
    m_connection = std::move(connection);
    return true;
}

bool CommonFacilityWriter::EnsureConnection()
{
    // Even a freshly opened connection is probed, so one that opens but cannot query the target
    // counts as unusable and the write returns false.
    if (!m_connection && !OpenConnection())
        return false;
    return ConnectionAlive();
}

bool CommonFacilityWriter::ConnectionAlive()
{
    if (!m_connection)
        return false;
    try {
        // Liveness probe: a missing, closed or empty result, or any KivError while reading the
        // first field, means the connection is not alive.
        auto result = m_connection->Execute(QStringLiteral("select count(id) from approvalini"));
        if (!result || !result->isOpen() || result->isEOF())
            return false;
        (void)result->field(0);
        return true;
    } catch (const KivError &) {
        return false;
    }
}

void CommonFacilityWriter::DestroyConnection()
{
    // The interfaces go before the connection is closed because they were handed its raw pointer;
    // the next write reopens the connection and prepares them again.
    m_subDaily.clear();
    m_daily.reset();
    if (m_connection)
        m_connection->Close();
    m_connection.reset();
}

bool CommonFacilityWriter::WriteToNorvTAMO(const QString &Vartype, qint32 VarId, const KivDate &DateStamp,
    double CurValue, const QString &TextValue, qint32 ApprovalLevel)
{
    // Cleared first so the caller never sees flags from the previous value, even when this call
    // returns false early.
    ResetResultFields();
    // A default KivDate means no lock date was set; without one the lock-date comparison has
    // nothing to compare with, so nothing is written.
    if (m_facilID.isEmpty() || m_lockDate == KivDate())
        return false;
    if (!EnsureConnection())
        return false;
    // Daily values are keyed by date only. Sub-daily values go to the interface for their
    // intervals per day, stamped with AlignToSlot's result for the type.
    if (VarTypeFunctions::IsDailyType(Vartype))
        return WriteDaily(VarId, DateStamp.dateOnly(), CurValue, TextValue, ApprovalLevel);
    return WriteSubDaily(VarTypeFunctions::IntervalsPerDay(Vartype), VarId,
        VarTypeFunctions::AlignToSlot(DateStamp, Vartype), CurValue, TextValue, ApprovalLevel);
}

bool CommonFacilityWriter::WriteDaily(
    qint32 VarId, const KivDate &S, double CurValue, const QString &TextValue, qint32 ApprovalLevel)
{
    try {
        // Refused rather than failed: returning true keeps the caller's retry loop, which treats
        // false as a lost connection, from reconnecting and retrying.
        if (S < m_lockDate) {
            ApprovalLevelDisabledWrite = true;
            PerfromedWriteDateStamp = S;
            return true;
        }
        // Prepared on the first daily write and reused for the rest of the connection's life.
        if (!m_daily) {
            m_daily = std::make_unique<DatatblInt>();
            m_daily->Connect(m_connection.get());
        }
        DatatblInt &table = *m_daily;
        KivVariant storedValue;
        QString storedText;
        QString auditUser;
        KivDate auditTimeStamp;
        qint32 forced = 0;
        qint32 status = 0;
        table.SeekDateVarId(S, VarId, storedValue, storedText, &auditUser, &auditTimeStamp, &forced, &status);
        // Only a stored row with a higher status blocks the write. With stored status 2, an
        // incoming ApprovalLevel of 1 is refused, while 2 or 3 overwrites it.
        if (!table.NoMatch() && ApprovalLevel < status) {
            ApprovalLevelDisabledWrite = true;
            PerfromedWriteDateStamp = S;
            return true;
        }
        // In test mode every check runs and a logical write is reported, but
        // PerfromedPhysicalWrite stays false and the database is untouched.
        if (!m_testMode) {
            table.WriteData(S, VarId, KivVariant(CurValue), TextValue, ApprovalLevel);
            PerfromedPhysicalWrite = true;
        }
        PerfromedWriteDateStamp = S;
        PerfromedLogicalWrite = true;
        return true;
    } catch (const KivError &e) {
        // Any database error is logged and becomes false, which the caller handles by dropping the
        // connection and retrying.
        AppLogger().WriteLog(
            QString::number(e.number()) + QStringLiteral(" - ") + LogSafe(e.description()), 0);
        return false;
    }
}

bool CommonFacilityWriter::WriteSubDaily(
    qint32 N, qint32 VarId, const KivDate &S, double CurValue, const QString &TextValue, qint32 ApprovalLevel)
{
    try {
        if (S < m_lockDate) {
            ApprovalLevelDisabledWrite = true;
            PerfromedWriteDateStamp = S;
            return true;
        }
        // operator[] inserts an empty pointer for a new interval count, so each distinct N gets
        // its own interface, prepared on first use.
        std::unique_ptr<DataDDInt> &slot = m_subDaily[N];
        if (!slot) {
            slot = std::make_unique<DataDDInt>();
            slot->ConnectTo(m_connection.get(), N);
        }
        DataDDInt &values = *slot;
        KivDate dateOut;
        KivVariant storedValue;
        QString storedText;
        QString auditUser;
        KivDate auditTimeStamp;
        qint32 status = 0;
        qint32 forced = 0;
        values.SeekData(
            S, VarId, dateOut, storedValue, storedText, &auditUser, &auditTimeStamp, &status, &forced);
        if (!values.NoMatch() && ApprovalLevel < status) {
            ApprovalLevelDisabledWrite = true;
            PerfromedWriteDateStamp = S;
            return true;
        }
        if (!m_testMode) {
            AppLogger().WriteLog(QStringLiteral("Writing DD Value to database."), 9);
            // The aligned slot stamp is passed as both date arguments.
            values.WriteData(S, S, VarId, KivVariant(CurValue), TextValue, ApprovalLevel);
            PerfromedPhysicalWrite = true;
        }
        PerfromedWriteDateStamp = S;
        PerfromedLogicalWrite = true;
        return true;
    } catch (const KivError &e) {
        AppLogger().WriteLog(
            QString::number(e.number()) + QStringLiteral(" - ") + LogSafe(e.description()), 0);
        return false;
    }
}

bool CommonFacilityWriter::WriteRecordValue(
    const CommonTypeVarRec &R, const KivDate &stamp, double value, const QString &text)
{
    // Adapts the generic ImportWriter call: the record supplies the type, id and approval level.
    return WriteToNorvTAMO(R.gVarType(), R.gID(), stamp, value, text, R.gDataApproval());
}
