#pragma once

#include "runtime/KivDate.h"

#include <QString>

#include <optional>

class QDateTime;
class QTimeZone;

// What the conversions need to know of the computer's time zone, in the
// classic form: bias = minutes to add to local time to get UTC (so UTC+10 is
// -600); daylightBias = minutes added during daylight saving (usually -60,
// 0 for a zone without it); standardName = the Windows name of the zone
// ("AUS Eastern Standard Time" for Australia/Sydney).
struct TimeZoneInfo
{
    int bias = 0;
    QString standardName;
    int daylightBias = 0;
    bool hasDaylightDate = false;
    // Daylight saving is in effect at the present moment.
    bool daylightNow = false;
};

// The zone information of the system (QTimeZone::systemTimeZone()), or the
// one a test installed.
TimeZoneInfo CurrentTimeZoneInfo();
// The zone information derived from a Qt zone at a moment.
TimeZoneInfo TimeZoneInfoFor(const QTimeZone &zone, const QDateTime &at);
// Installs fixed zone information; nullptr restores the system's. The caller
// keeps ownership.
void SetTimeZoneInfo(const TimeZoneInfo *info);

// The present time corrected by the measured offset of the target server's clock.
KivDate ServerNow();
// Local time minus UTC in seconds: at the present moment, or at a given local date-time.
qint32 LocalUtcOffsetSeconds(const std::optional<KivDate> &date = std::nullopt);
KivDate LocalToUTC(const std::optional<KivDate> &date = std::nullopt);
bool IsAustralianSummerTime(const KivDate &d);
bool IsNorthAmericanSummerTime(const KivDate &d);
