/*
 * Wraps the target's sub-daily stored procedures for one interval size. ConnectTo must run first:
 * it fixes the interval, the minutes per slot and the code that ends each procedure name, and
 * prepares the eight commands. Until then every other method throws error 91. Each call fills
 * named parameters, derives the slot end as start plus the interval's minutes, and executes. The
 * seeks read outputs back and record a miss in m_NoMatch. SetStatus and SetForced first snap the
 * date to its slot start with GetSlotStartDateTime, and SetStatus combines a seek with a write.
 */
#include "target/DataDDInt.h"

#include "runtime/SharedHelpers.h"
#include "target/StoredProcedure.h"

#include <cmath>

using namespace procparam;

DataDDInt::DataDDInt() = default;
DataDDInt::~DataDDInt() = default;

// Only 6, 48, 96, 288 and 1440 slots have their own code; 24 and every other count, including
// negative ones, fall to "H".
QString DataDDInt::IntervalCodeFor(qint32 IntervalsInDay)
{
    switch (IntervalsInDay) {
    case 6:
        return QStringLiteral("4");
    case 48:
        return QStringLiteral("3");
    case 96:
        return QStringLiteral("F");
    case 288:
        return QStringLiteral("5");
    case 1440:
        return QStringLiteral("1");
    default:
        return QStringLiteral("H");
    }
}

void DataDDInt::ConnectTo(KivConnection *aCnn, qint32 IntervalsInDay)
{
    // Checked before any member changes, so a failed call leaves an earlier connection and its
    // commands in place; negative counts are not rejected here.
    if (IntervalsInDay == 0)
        throw KivError(11, QStringLiteral("Division by zero"));
    m_cnn = aCnn;
    m_IntervalsInDay = IntervalsInDay;
    m_IntervalCode = IntervalCodeFor(IntervalsInDay);
    // Rounded to the nearest minute: 96 slots give 15, 288 give 5, and 7 would give 1440/7 =
    // 205.7, so 206, whose slots do not tile a day exactly.
    m_MinutesPerInterval = static_cast<qint32>(std::nearbyint(1440.0 / IntervalsInDay));
    const QString c = m_IntervalCode;

    // Each list gives a parameter's name, direction and, for text, its length; setValue and value
    // below address parameters by these names, so a renamed parameter must change in both places.
    // Reassigning the unique_ptrs destroys any commands prepared by an earlier ConnectTo.
    m_cmdWrite = MakeProcedure(aCnn, QStringLiteral("WRITEDD") + c,
        {dateIn("date"), integerIn("varid"), doubleIn("value"), wtextIn("textvalue", 255),
            textIn("audituser", 50), dateIn("slotstarttime"), dateIn("slotendtime"), integerIn("status")});
    m_cmdSeek = MakeProcedure(aCnn, QStringLiteral("SEEKFDD") + c,
        {dateIn("datestamp_1"), integerIn("varid_2"), doubleOut("curvalue_3"), wtextOut("textvalue_4", 255),
            integerOut("varid_5"), textOut("audituser", 50), dateOut("audittimestamp"),
            dateOut("datestamp_out"), dateIn("slotstarttime"), dateIn("slotendtime"), integerOut("status"),
            integerOut("forced")});
    m_cmdSeekNext = MakeProcedure(aCnn, QStringLiteral("SEEKNEXTDD") + c,
        {integerIn("varid_in"), dateIn("slotstart_in"), dateIn("slotend_in"), integerIn("topnum_in"),
            integerOut("varid_out"), dateOut("datestamp_out"), doubleOut("curvalue_out"),
            wtextOut("textvalue_out", 255), textOut("audituser_out", 50), dateOut("audittimestamp_out"),
            integerOut("status_out"), integerOut("forced_out")});
    m_cmdDelete = MakeProcedure(aCnn, QStringLiteral("DELETEDD") + c,
        {dateIn("slotstarttime"), integerIn("varid"), textIn("audituser", 50), dateIn("slotendtime")});
    m_cmdSetForced = MakeProcedure(aCnn, QStringLiteral("SETFDD") + c,
        {dateIn("slotstarttime"), dateIn("slotendtime"), integerIn("varid"), textIn("audituser", 50),
            integerIn("forced")});
    // The comment procedures reuse the data procedures' names with "_C" appended, e.g. "SEEKDD" +
    // code + "_C".
    m_cmdSeekComment = MakeProcedure(aCnn, QStringLiteral("SEEKDD") + c + QStringLiteral("_C"),
        {integerIn("varid_in"), wtextOut("comment_out", 2000), textOut("audituser", 50),
            dateOut("audittimestamp"), dateIn("slotstarttime"), dateIn("slotendtime")});
    m_cmdWriteComment = MakeProcedure(aCnn, QStringLiteral("WRITEDD") + c + QStringLiteral("_C"),
        {dateIn("datestamp_1"), integerIn("varid_2"), wtextIn("comment_in", 2000), textIn("audituser", 50),
            dateIn("slotstarttime"), dateIn("slotendtime")});
    m_cmdDeleteComment = MakeProcedure(aCnn, QStringLiteral("DELETEDD") + c + QStringLiteral("_C"),
        {dateIn("slotstarttime"), integerIn("varid_2"), dateIn("slotendtime"), textIn("audituser", 50)});
}

static void requireConnected(const std::unique_ptr<KivCommand> &cmd)
{
    // Reached when ConnectTo has not run, before any parameter is set or the database is touched.
    if (!cmd)
        throw KivError(91, QStringLiteral("Object variable or With block variable not set"));
}

void DataDDInt::SeekData(const KivDate &DateTimeStamp, qint32 VarId, KivDate &DateOut, KivVariant &CurValue,
    QString &TextValue, QString *AuditUser, KivDate *AuditTimeStamp, qint32 *Status, qint32 *FORCED)
{
    requireConnected(m_cmdSeek);
    KivCommand &cmd = *m_cmdSeek;
    // Both the date stamp and the slot start take the caller's date unchanged. It is not snapped
    // here, so callers must pass a slot start. With 96 slots, 10:15 queries 10:15 to 10:30.
    cmd.setValue(QStringLiteral("datestamp_1"), DateTimeStamp);
    cmd.setValue(QStringLiteral("slotstarttime"), DateTimeStamp);
    cmd.setValue(QStringLiteral("slotendtime"), DateTimeStamp.addMinutes(m_MinutesPerInterval));
    cmd.setValue(QStringLiteral("varid_2"), VarId);
    cmd.Execute();
    // A null id output is the only miss signal; on a miss DateOut, CurValue, TextValue and the
    // optional outputs keep their old values.
    if (cmd.value(QStringLiteral("varid_5")).isNull()) {
        m_NoMatch = true;
        return;
    }
    m_NoMatch = false;
    const KivVariant value = cmd.value(QStringLiteral("curvalue_3"));
    CurValue = value.isNull() ? KivVariant::null() : KivVariant(value.toDouble());
    DateOut = cmd.value(QStringLiteral("datestamp_out")).toDate();
    TextValue = TextOf(cmd.value(QStringLiteral("textvalue_4"))).trimmed();
    // Each optional output is written only when the caller passes a pointer for it.
    if (AuditUser)
        *AuditUser = TextOf(cmd.value(QStringLiteral("audituser"))).trimmed();
    if (AuditTimeStamp)
        *AuditTimeStamp = DateOrZero(cmd.value(QStringLiteral("audittimestamp")));
    if (Status)
        *Status = static_cast<qint32>(cmd.value(QStringLiteral("status")).toInt());
    if (FORCED)
        *FORCED = static_cast<qint32>(cmd.value(QStringLiteral("forced")).toInt());
}

void DataDDInt::SeekNext(const KivDate &SlotStartDatetime, const KivDate &SlotEndDatetime, qint32 VarId,
    KivDate &DateOut, KivVariant &CurValue, QString &TextValue, qint32 GetNthRecord, QString *AuditUser,
    KivDate *AuditTimeStamp, qint32 *Status, qint32 *FORCED)
{
    requireConnected(m_cmdSeekNext);
    // Zero and negative positions are treated as the first record.
    if (GetNthRecord < 1)
        GetNthRecord = 1;
    KivCommand &cmd = *m_cmdSeekNext;
    cmd.setValue(QStringLiteral("varid_in"), VarId);
    cmd.setValue(QStringLiteral("slotstart_in"), SlotStartDatetime);
    // The window comes from the caller and is not derived from the interval, so it may span many
    // slots.
    cmd.setValue(QStringLiteral("slotend_in"), SlotEndDatetime);
    cmd.setValue(QStringLiteral("topnum_in"), GetNthRecord);
    cmd.Execute();
    if (cmd.value(QStringLiteral("varid_out")).isNull()) {
        m_NoMatch = true;
        return;
    }
    m_NoMatch = false;
    const KivVariant value = cmd.value(QStringLiteral("curvalue_out"));
    CurValue = value.isNull() ? KivVariant::null() : KivVariant(value.toDouble());
    DateOut = cmd.value(QStringLiteral("datestamp_out")).toDate();
    // Unlike SeekData, the text and the audit user are returned untrimmed.
    TextValue = TextOf(cmd.value(QStringLiteral("textvalue_out")));
    if (AuditUser)
        *AuditUser = TextOf(cmd.value(QStringLiteral("audituser_out")));
    if (AuditTimeStamp)
        *AuditTimeStamp = DateOrZero(cmd.value(QStringLiteral("audittimestamp_out")));
    if (Status)
        *Status = static_cast<qint32>(cmd.value(QStringLiteral("status_out")).toInt());
    if (FORCED)
        *FORCED = static_cast<qint32>(cmd.value(QStringLiteral("forced_out")).toInt());
}

void DataDDInt::WriteData(const KivDate &DateTimeStamp, const KivDate &NewDateTime, qint32 VarId,
    const KivVariant &CurValue, const QString &TextValue, qint32 Status)
{
    requireConnected(m_cmdWrite);
    KivCommand &cmd = *m_cmdWrite;
    // The row's date comes from NewDateTime while the slot bounds come from DateTimeStamp, so a
    // caller can keep a slot and change its stamp; CurValue may be Null.
    cmd.setValue(QStringLiteral("date"), NewDateTime);
    cmd.setValue(QStringLiteral("varid"), VarId);
    cmd.setValue(QStringLiteral("value"), CurValue);
    cmd.setValue(QStringLiteral("textvalue"), TextValue);
    cmd.setValue(QStringLiteral("audituser"), CurrentAuditUser());
    cmd.setValue(QStringLiteral("slotstarttime"), DateTimeStamp);
    cmd.setValue(QStringLiteral("slotendtime"), DateTimeStamp.addMinutes(m_MinutesPerInterval));
    cmd.setValue(QStringLiteral("status"), Status);
    cmd.Execute();
}

void DataDDInt::DeleteData(const KivDate &DateTimeStamp, qint32 VarId)
{
    requireConnected(m_cmdDelete);
    KivCommand &cmd = *m_cmdDelete;
    // DateTimeStamp is used as given; only SetStatus and SetForced snap it to a slot start.
    cmd.setValue(QStringLiteral("slotstarttime"), DateTimeStamp);
    cmd.setValue(QStringLiteral("varid"), VarId);
    cmd.setValue(QStringLiteral("audituser"), CurrentAuditUser());
    cmd.setValue(QStringLiteral("slotendtime"), DateTimeStamp.addMinutes(m_MinutesPerInterval));
    cmd.Execute();
}

void DataDDInt::SetStatus(const KivDate &DateTimeStamp, qint32 VarId, qint32 Status)
{
    // Any KivError is swallowed, including error 91 when ConnectTo has not run, so the caller
    // cannot tell a failed update from a missing slot.
    try {
        const KivDate S = GetSlotStartDateTime(DateTimeStamp);
        KivDate dateOut;
        KivVariant curValue;
        QString textValue, auditUser;
        KivDate auditTime;
        qint32 status = 0, forced = 0;
        SeekData(S, VarId, dateOut, curValue, textValue, &auditUser, &auditTime, &status, &forced);
        // Only an existing slot whose status differs is rewritten. Its value, text and stored date
        // are passed back, so only the status changes; a miss writes nothing.
        if (!m_NoMatch && status != Status)
            WriteData(S, dateOut, VarId, curValue, textValue, Status);
    } catch (const KivError &) { }
}

void DataDDInt::SetForced(const KivDate &DateTimeStamp, qint32 VarId, qint32 FORCED)
{
    requireConnected(m_cmdSetForced);
    // The date is snapped first, so with 96 slots 10:17 sets the flag on the 10:15 to 10:30 slot.
    const KivDate S = GetSlotStartDateTime(DateTimeStamp);
    KivCommand &cmd = *m_cmdSetForced;
    cmd.setValue(QStringLiteral("slotstarttime"), S);
    cmd.setValue(QStringLiteral("slotendtime"), S.addMinutes(m_MinutesPerInterval));
    cmd.setValue(QStringLiteral("varid"), VarId);
    cmd.setValue(QStringLiteral("audituser"), CurrentAuditUser());
    cmd.setValue(QStringLiteral("forced"), FORCED);
    cmd.Execute();
}

void DataDDInt::DeleteComment(const KivDate &DateTimeStamp, qint32 VarId)
{
    requireConnected(m_cmdDeleteComment);
    KivCommand &cmd = *m_cmdDeleteComment;
    cmd.setValue(QStringLiteral("slotstarttime"), DateTimeStamp);
    cmd.setValue(QStringLiteral("varid_2"), VarId);
    cmd.setValue(QStringLiteral("slotendtime"), DateTimeStamp.addMinutes(m_MinutesPerInterval));
    cmd.setValue(QStringLiteral("audituser"), CurrentAuditUser());
    cmd.Execute();
}

void DataDDInt::WriteComment(
    const KivDate &DateTimeStamp, const KivDate &NewDateTime, qint32 VarId, const QString &Comment)
{
    requireConnected(m_cmdWriteComment);
    KivCommand &cmd = *m_cmdWriteComment;
    // As in WriteData, NewDateTime is the stored date while the slot comes from DateTimeStamp.
    cmd.setValue(QStringLiteral("datestamp_1"), NewDateTime);
    cmd.setValue(QStringLiteral("varid_2"), VarId);
    cmd.setValue(QStringLiteral("comment_in"), Comment);
    cmd.setValue(QStringLiteral("audituser"), CurrentAuditUser());
    cmd.setValue(QStringLiteral("slotstarttime"), DateTimeStamp);
    cmd.setValue(QStringLiteral("slotendtime"), DateTimeStamp.addMinutes(m_MinutesPerInterval));
    cmd.Execute();
}

void DataDDInt::SeekComment(const KivDate &DateTimeStamp, qint32 VarId, QString &comment_out,
    QString *AuditUser, KivDate *AuditTimeStamp)
{
    requireConnected(m_cmdSeekComment);
    KivCommand &cmd = *m_cmdSeekComment;
    cmd.setValue(QStringLiteral("varid_in"), VarId);
    cmd.setValue(QStringLiteral("slotstarttime"), DateTimeStamp);
    cmd.setValue(QStringLiteral("slotendtime"), DateTimeStamp.addMinutes(m_MinutesPerInterval));
    cmd.Execute();
    const KivVariant comment = cmd.value(QStringLiteral("comment_out"));
    // A null or empty comment counts as a miss and leaves comment_out and the optional outputs
    // unchanged; a found comment is returned untrimmed.
    if (!comment.isNull() && !comment.toString().isEmpty()) {
        m_NoMatch = false;
        comment_out = comment.toString();
        if (AuditUser)
            *AuditUser = TextOf(cmd.value(QStringLiteral("audituser")));
        if (AuditTimeStamp)
            *AuditTimeStamp = DateOrZero(cmd.value(QStringLiteral("audittimestamp")));
    } else {
        m_NoMatch = true;
    }
}

KivDate DataDDInt::GetSlotStartDateTime(const KivDate &SlotStartDatetime) const
{
    // Hour and minute are read from the date rounded to whole seconds; when
    // that rounding carries it into the next day, the date moves one second
    // on so that the day and the time agree.
    auto roundedToSecond = [](const KivDate &x) {
        const qint64 ms = x.msecs();
        // Halves round upward on both sides of zero: 1500 ms gives 2 s, -1500 ms gives -1 s, and
        // -1501 ms gives -2 s.
        const qint64 s = ms >= 0 ? (ms + 500) / 1000 : -((-ms + 499) / 1000);
        return KivDate::fromMSecs(s * 1000);
    };
    KivDate d = SlotStartDatetime;
    KivDate r = roundedToSecond(d);
    // Example: 23:59:59.600 rounds to 00:00:00 of the next day. d then becomes 00:00:00.600 of
    // that day and r becomes 00:00:01, giving hour 0 and minute 0 on the new date.
    if (r.day() != d.dateOnly().day()) {
        d = d.addSecs(1);
        r = roundedToSecond(d);
    }
    // Seconds are dropped; the slot start is midnight plus the rounded hour and the snapped
    // minute.
    const KivDate D = d.dateOnly();
    const int h = r.hour();
    const int m = r.minute();
    switch (m_IntervalsInDay) {
    case 6:
        // Four-hour blocks: 10:40 gives 08:00.
        return D.addHours((h / 4) * 4);
    // Here 24 slots snap hourly, though IntervalCodeFor gives them "H".
    case 24:
        return D.addHours(h);
    case 48:
        return D.addHours(h).addMinutes(m >= 30 ? 30 : 0);
    case 96:
        // With 96 slots, 10:44 gives 10:30; with 288 slots, it gives 10:40.
        return D.addHours(h).addMinutes((m / 15) * 15);
    case 288:
        return D.addHours(h).addMinutes((m / 5) * 5);
    case 1440:
        return D.addHours(h).addMinutes(m);
    // Any other count, including -1 before ConnectTo, returns midnight of the day.
    default:
        return D;
    }
}
