#pragma once

#include "runtime/KivDate.h"

#include <QString>

// What a variable's one-character type code stands for: its interval kind
// (slot length and target value table), its class, and the start of the slot
// that holds a given date. Each routine tests the code sets in its own fixed
// order and takes the first match; the sets are disjoint, so the order only
// shows for the empty code, which every set contains.
namespace VarTypeFunctions {

// Slots per day: 1, 6, 24, 48, 96, 288, 1440 or 86400 (an empty code: 24).
qint32 IntervalsPerDay(const QString &code);
// "Day", "4 Hours", "Hour", "30 Minutes", "15 Minutes", "5 Minutes", "Minute", "Second".
QString IntervalName(const QString &code);
// The target's value table of the kind ("DATATBL", "DATADD4", ... "DATADDX").
QString IntervalTableCode(const QString &code);
bool IsDailyType(const QString &code);
bool IsTextType(const QString &code);
// "Parameter", "Calculated" or "Text Parameter".
QString VarTypeClassName(const QString &code);
// 1440 / IntervalsPerDay rounded to the nearest whole number, ties to even
// (0 for the Second kind).
qint32 MinutesPerSlot(const QString &code);

// The start of the slot that contains the date.
KivDate AlignToSlot(const KivDate &date, const QString &code);
// For a date in UTC and a local time of UTC + offset (minutes): the start of
// the local slot that contains the date, given back in UTC. So a daily slot
// runs from local midnight to local midnight and a 4-hour slot of a zone at
// -5:00 from 20:00 to 24:00 local (01:00 to 05:00 UTC). A code of no known
// kind gives its UTC midnight plus the offset.
KivDate AlignToSlotShifted(const KivDate &date, const QString &code, double offsetMinutes);

} // namespace VarTypeFunctions
