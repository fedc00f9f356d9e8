/*
 * Wraps four target stored procedures keyed by a single date and variable id, with no slot window.
 * Connect keeps the connection and prepares the seek, delete, write and set-forced commands, and
 * every other method throws error 91 until it has run. Seeks report a miss in m_NoMatch. SetStatus
 * builds a status change from a seek followed by a write. Writes, deletes and flag changes stamp
 * the row with CurrentAuditUser.
 */
#include "target/DatatblInt.h"

#include "runtime/SharedHelpers.h"
#include "target/StoredProcedure.h"

using namespace procparam;

DatatblInt::DatatblInt() = default;
DatatblInt::~DatatblInt() = default;

void DatatblInt::Connect(KivConnection *aCnn)
{
    m_cnn = aCnn;
    // Parameters are later addressed by these names. The procedure names are fixed, and a second
    // Connect replaces the earlier commands.
    m_cmdSeek = MakeProcedure(aCnn, QStringLiteral("seekddatevarid"),
        {dateIn("datestamp_1"), integerIn("varid_2"), doubleOut("curvalue_3"), wtextOut("textvalue_4", 255),
            integerOut("varid_5"), textOut("audituser", 50), dateOut("audittimestamp"), integerOut("forced"),
            integerOut("status")});
    m_cmdDelete = MakeProcedure(
        aCnn, QStringLiteral("deletedtbl"), {dateIn("date"), integerIn("varid"), textIn("audituser", 50)});
    m_cmdWrite = MakeProcedure(aCnn, QStringLiteral("writedtbl"),
        {dateIn("date"), integerIn("varid"), doubleIn("value"), wtextIn("textvalue", 255),
            textIn("audituser", 50), integerIn("status")});
    m_cmdSetForced = MakeProcedure(aCnn, QStringLiteral("SETFORCED"),
        {dateIn("date"), integerIn("varid"), textIn("audituser", 50), integerIn("forced")});
}

// Returns the prepared command, or throws before any parameter is set when Connect has not run.
static KivCommand &connected(const std::unique_ptr<KivCommand> &cmd)
{
    if (!cmd)
        throw KivError(91, QStringLiteral("Object variable or With block variable not set"));
    return *cmd;
}

void DatatblInt::SeekDateVarId(const KivDate &DateValue, qint32 VarId, KivVariant &value, QString &TextValue,
    QString *AuditUser, KivDate *AuditTimeStamp, qint32 *FORCED, qint32 *Status)
{
    KivCommand &cmd = connected(m_cmdSeek);
    cmd.setValue(QStringLiteral("varid_2"), VarId);
    cmd.setValue(QStringLiteral("datestamp_1"), DateValue);
    // FORCED is reset before executing, so a miss or an error thrown by Execute leaves it 0, while
    // every other output keeps its old value.
    if (FORCED)
        *FORCED = 0;
    cmd.Execute();
    // A null id output is the only miss signal.
    if (cmd.value(QStringLiteral("varid_5")).isNull()) {
        m_NoMatch = true;
        return;
    }
    m_NoMatch = false;
    const KivVariant v = cmd.value(QStringLiteral("curvalue_3"));
    value = v.isNull() ? KivVariant::null() : KivVariant(v.toDouble());
    TextValue = TextOf(cmd.value(QStringLiteral("textvalue_4"))).trimmed();
    if (AuditUser)
        *AuditUser = TextOf(cmd.value(QStringLiteral("audituser"))).trimmed();
    if (AuditTimeStamp)
        *AuditTimeStamp = DateOrZero(cmd.value(QStringLiteral("audittimestamp")));
    if (FORCED)
        *FORCED = static_cast<qint32>(cmd.value(QStringLiteral("forced")).toInt());
    if (Status)
        *Status = static_cast<qint32>(cmd.value(QStringLiteral("status")).toInt());
}

void DatatblInt::WriteData(
    const KivDate &DateValue, qint32 VarId, const KivVariant &value, const QString &TextValue, qint32 Status)
{
    KivCommand &cmd = connected(m_cmdWrite);
    cmd.setValue(QStringLiteral("date"), DateValue);
    cmd.setValue(QStringLiteral("varid"), VarId);
    // The value may be Null, and the stored date is DateValue exactly, with no snapping.
    cmd.setValue(QStringLiteral("value"), value);
    cmd.setValue(QStringLiteral("textvalue"), TextValue);
    cmd.setValue(QStringLiteral("audituser"), CurrentAuditUser());
    cmd.setValue(QStringLiteral("status"), Status);
    cmd.Execute();
}

void DatatblInt::deletedtbl(const KivDate &DateValue, qint32 VarId)
{
    KivCommand &cmd = connected(m_cmdDelete);
    cmd.setValue(QStringLiteral("date"), DateValue);
    cmd.setValue(QStringLiteral("varid"), VarId);
    cmd.setValue(QStringLiteral("audituser"), CurrentAuditUser());
    cmd.Execute();
}

void DatatblInt::SetForced(const KivDate &DateValue, qint32 VarId, qint32 FORCED)
{
    KivCommand &cmd = connected(m_cmdSetForced);
    cmd.setValue(QStringLiteral("date"), DateValue);
    cmd.setValue(QStringLiteral("varid"), VarId);
    cmd.setValue(QStringLiteral("audituser"), CurrentAuditUser());
    cmd.setValue(QStringLiteral("forced"), FORCED);
    cmd.Execute();
}

void DatatblInt::SetStatus(const KivDate &DateValue, qint32 VarId, qint32 Status)
{
    KivVariant value;
    QString text, auditUser;
    KivDate auditTime;
    qint32 forced = 0, status = 0;
    // Unlike DataDDInt::SetStatus, errors propagate to the caller and the date is used as given,
    // not snapped.
    SeekDateVarId(DateValue, VarId, value, text, &auditUser, &auditTime, &forced, &status);
    // Only an existing row with a different status is rewritten, with its value and text passed
    // back unchanged.
    if (!m_NoMatch && status != Status)
        WriteData(DateValue, VarId, value, text, Status);
}
