#include "catalogue/VarTypeFunctions.h"

#include <cmath>

namespace VarTypeFunctions {

namespace {

const QString kDay = QStringLiteral("PCT");
const QString kFourHours = QStringLiteral("4GE");
const QString kHour = QStringLiteral("HNB");
const QString kThirtyMinutes = QStringLiteral("3WQ");
const QString kFifteenMinutes = QStringLiteral("FVX");
const QString kFiveMinutes = QStringLiteral("5YR");
const QString kMinute = QStringLiteral("1SA");
const QString kSecond = QStringLiteral("908");

const QString kParameterClass = QStringLiteral("P4H3F519");
const QString kCalculatedClass = QStringLiteral("CGNWVYS0");
const QString kTextClass = QStringLiteral("TEBQXRA8");

// Membership is a case-sensitive search of the code in the set, so the
// empty code is in every set.
bool In(const QString &set, const QString &code)
{
    return code.isEmpty() || set.contains(code, Qt::CaseSensitive);
}

KivDate Midnight(const KivDate &date)
{
    return date.dateOnly();
}

qint64 HoursMs(const KivDate &date)
{
    return static_cast<qint64>(date.hour()) * 3600000;
}

} // namespace

qint32 IntervalsPerDay(const QString &code)
{
    if (In(kHour, code))
        return 24;
    if (In(kFifteenMinutes, code))
        return 96;
    if (In(kMinute, code))
        return 1440;
    if (In(kFiveMinutes, code))
        return 288;
    if (In(kThirtyMinutes, code))
        return 48;
    if (In(kFourHours, code))
        return 6;
    if (In(kDay, code))
        return 1;
    if (In(kSecond, code))
        return 86400;
    return 1;
}

QString IntervalTableCode(const QString &code)
{
    if (In(kHour, code))
        return QStringLiteral("DATADDH");
    if (In(kFifteenMinutes, code))
        return QStringLiteral("DATADDF");
    if (In(kMinute, code))
        return QStringLiteral("DATADD1");
    if (In(kFiveMinutes, code))
        return QStringLiteral("DATADD5");
    if (In(kThirtyMinutes, code))
        return QStringLiteral("DATADD3");
    if (In(kFourHours, code))
        return QStringLiteral("DATADD4");
    if (In(kDay, code))
        return QStringLiteral("DATATBL");
    if (In(kSecond, code))
        return QStringLiteral("DATADDX");
    return QStringLiteral("DATATBL");
}

QString IntervalName(const QString &code)
{
    if (In(kDay, code))
        return QStringLiteral("Day");
    if (In(kFourHours, code))
        return QStringLiteral("4 Hours");
    if (In(kHour, code))
        return QStringLiteral("Hour");
    if (In(kThirtyMinutes, code))
        return QStringLiteral("30 Minutes");
    if (In(kFifteenMinutes, code))
        return QStringLiteral("15 Minutes");
    if (In(kFiveMinutes, code))
        return QStringLiteral("5 Minutes");
    if (In(kMinute, code))
        return QStringLiteral("Minute");
    if (In(kSecond, code))
        return QStringLiteral("Second");
    return QStringLiteral("Day");
}

bool IsDailyType(const QString &code)
{
    return In(kDay, code);
}

bool IsTextType(const QString &code)
{
    return In(kTextClass, code);
}

QString VarTypeClassName(const QString &code)
{
    if (In(kParameterClass, code))
        return QStringLiteral("Parameter");
    if (In(kTextClass, code))
        return QStringLiteral("Text Parameter");
    if (In(kCalculatedClass, code))
        return QStringLiteral("Calculated");
    return QStringLiteral("Parameter");
}

qint32 MinutesPerSlot(const QString &code)
{
    return static_cast<qint32>(std::nearbyint(1440.0 / static_cast<double>(IntervalsPerDay(code))));
}

namespace {

// Aligns by the kind; otherShift is what a code of no known kind adds to
// midnight.
KivDate Align(const KivDate &date, const QString &code, qint64 otherShiftMs)
{
    const KivDate d = Midnight(date);
    const qint64 m = date.minute();
    if (In(kFourHours, code))
        return d.addHours(date.hour() / 4 * 4);
    if (In(kDay, code))
        return d;
    if (In(kHour, code))
        return d.addMSecs(HoursMs(date));
    if (In(kThirtyMinutes, code))
        return d.addMSecs(HoursMs(date)).addMinutes(m / 30 * 30);
    if (In(kFifteenMinutes, code))
        return d.addMSecs(HoursMs(date)).addMinutes(m / 15 * 15);
    if (In(kFiveMinutes, code))
        return d.addMSecs(HoursMs(date)).addMinutes(m / 5 * 5);
    if (In(kMinute, code))
        return d.addMSecs(HoursMs(date)).addMinutes(m);
    if (In(kSecond, code))
        return d.addMSecs(HoursMs(date)).addMinutes(m).addSecs(date.second());
    return d.addMSecs(otherShiftMs);
}

qint64 MinutesToMs(double minutes)
{
    return std::llround(minutes * 60000.0);
}

bool KnownKind(const QString &code)
{
    for (const QString *set :
        {&kDay, &kFourHours, &kHour, &kThirtyMinutes, &kFifteenMinutes, &kFiveMinutes, &kMinute, &kSecond}) {
        if (In(*set, code))
            return true;
    }
    return false;
}

} // namespace

KivDate AlignToSlot(const KivDate &date, const QString &code)
{
    return Align(date, code, 0);
}

KivDate AlignToSlotShifted(const KivDate &date, const QString &code, double offsetMinutes)
{
    const qint64 offsetMs = MinutesToMs(offsetMinutes);
    if (!KnownKind(code))
        return Align(date, code, offsetMs);
    // Align in local time, where the slots of the collector's day lie, and
    // come back to UTC. Aligning the UTC date instead loses the local day
    // that holds a start west of UTC before local midnight (its UTC midnight
    // minus the offset lies after the start), and puts sub-daily slots
    // whose length does not divide the offset across two local slots.
    return Align(date.addMSecs(offsetMs), code, 0).addMSecs(-offsetMs);
}

} // namespace VarTypeFunctions
