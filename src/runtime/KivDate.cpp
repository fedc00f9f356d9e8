/*
 * Converts KivDate values, which count milliseconds since 1899-12-30 in m_ms, to and from calendar
 * parts, QDate/QDateTime, fractional day counts and text. Whole days are taken with floorDiv, so a
 * negative value falls on an earlier day and still has a positive time of day. Calendar parts come
 * from the era-based civil conversions for year 1 onward, and from QDate's Julian days before
 * that. format and parse handle the classic pattern letters and several date texts. Now reads the
 * KivClock given to SetClock when one is set, and the current local date and time otherwise.
 */
#include "runtime/KivDate.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVarLengthArray>

#include <cmath>

namespace {

constexpr qint64 kMsPerDay = 86400000;

qint64 baseJulianDay()
{
    // The Julian day of the epoch, computed once on first use.
    static const qint64 base = QDate(1899, 12, 30).toJulianDay();
    return base;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    // C++ division truncates toward zero, and this rounds toward minus infinity instead:
    // floorDiv(-1, 86400000) is -1, so one millisecond before the epoch falls on day -1 at
    // 23:59:59.999.
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back: the era-based conversions (eras of 400 years, 146097 days), which
// need no tables. QDate's own conversions cost several calls each, and
// these run for every reading read and every date written.
constexpr qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // January and February count as the end of the previous year, so a leap day is the last day of
    // its computed year and the month formula needs no leap case.
    y -= m <= 2;
    // Rounds the era toward minus infinity for negative years.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Gives the day within a year that starts in March, where (153*mp+2)/5 is the number of days
    // before month mp; for example, 1 March is mp 0 and doy 0.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Makes 1970-01-01 day 0: there y is 1969, era 4 and doe 135080, and 4*146097+135080 is
    // exactly 719468.
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

// The epoch of KivDate (1899-12-30) and the first day the conversions here
// serve (1 January of year 1; QDate has no year 0 and takes the days before).
constexpr qint64 kEpochDays = daysFromCivil(1899, 12, 30);
constexpr qint64 kFirstCivilDays = daysFromCivil(1, 1, 1);

// The date of day `dayIndex` (days since 1899-12-30); the time fields stay 0.
KivDate::Parts partsOfDay(qint64 dayIndex)
{
    // z counts days from 1970-01-01.
    qint64 z = dayIndex + kEpochDays;
    // Days before year 1 go through QDate, whose dayOfWeek also runs from 1 (Monday) to 7.
    if (z < kFirstCivilDays) {
        const QDate d = QDate::fromJulianDay(baseJulianDay() + dayIndex);
        return {d.year(), d.month(), d.day(), d.dayOfWeek(), 0, 0, 0, 0};
    }
    // z=0 gives (0+3)%7+1 = 4, Thursday, with Monday as 1; the second modulo keeps negative z in
    // 0..6.
    const int dayOfWeek = static_cast<int>(((z + 3) % 7 + 7) % 7) + 1; // 1970-01-01 was a Thursday
    z += 719468;
    // z is not negative here because only year 1 onward reaches this point, so plain division
    // gives the era.
    const qint64 era = z / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Gives the year of the era, 0..399, correcting the 365-day division for the leap days at the
    // 4-, 100- and 400-year marks.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const auto day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // yoe counts March-based years, so January and February belong to the next calendar year.
    const auto year = static_cast<int>(static_cast<qint64>(yoe) + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day, dayOfWeek, 0, 0, 0, 0};
}

// The text of KivDate::format, gathered on the stack and made a QString
// once: appending to a QString character by character checks its capacity
// and sharing at every character, and format runs for every date of a
// query text, an output line and a log line.
class TextBuffer
{
public:
    TextBuffer &operator+=(QChar c)
    {
        m_chars.append(c.unicode());
        return *this;
    }
    TextBuffer &operator+=(QLatin1Char c) { return *this += QChar(c); }
    TextBuffer &operator+=(QLatin1String s)
    {
        // Each Latin-1 byte maps to the same code point; the cast to unsigned char keeps bytes
        // above 127 from turning negative.
        for (const char c : s)
            m_chars.append(static_cast<char16_t>(static_cast<unsigned char>(c)));
        return *this;
    }
    TextBuffer &operator+=(QStringView s)
    {
        m_chars.append(s.utf16(), s.size());
        return *this;
    }
    QString text() const
    {
        return QString(reinterpret_cast<const QChar *>(m_chars.constData()), m_chars.size());
    }

private:
    // Up to 64 units are stored on the stack; longer texts move to the heap.
    QVarLengthArray<char16_t, 64> m_chars;
};

const char *const kMonthShort[]
    = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const kMonthLong[] = {"January", "February", "March", "April", "May", "June", "July", "August",
    "September", "October", "November", "December"};
const char *const kDayShort[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const kDayLong[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// The clock set by SetClock; null makes Now read the system clock.
const KivClock *g_clock = nullptr;

} // namespace

KivDate KivDate::fromParts(int year, int month, int day, int hour, int minute, int second, int msec)
{
    // Out-of-range months and days carry over as the classic DateSerial does:
    // month 13 is January of the next year, 31 April is 1 May, day 0 is the
    // last day of the previous month.
    const qint64 monthIndex = static_cast<qint64>(year) * 12 + (month - 1);
    // floorDiv carries months into the year: year 2024 with month 13 gives monthIndex 24300, so y
    // is 2025 and m is 1; month 0 gives December 2023.
    const int y = static_cast<int>(floorDiv(monthIndex, 12));
    const int m = static_cast<int>(monthIndex - static_cast<qint64>(y) * 12) + 1;
    qint64 days = 0;
    // Extra days are added as an offset from the first of the month, so no day check is needed in
    // this range.
    if (y >= 1 && y <= 9999) {
        days = daysFromCivil(y, static_cast<unsigned>(m), 1) - kEpochDays + (day - 1);
    } else {
        const QDate d = QDate(y, m, 1).addDays(day - 1);
        days = d.toJulianDay() - baseJulianDay();
    }
    // Time fields are not range-checked, so hour 25 adds a day; the LL constants keep the sum in
    // 64 bits.
    return KivDate(days * kMsPerDay + ((hour * 60LL + minute) * 60LL + second) * 1000LL + msec);
}

KivDate KivDate::fromQDate(const QDate &date)
{
    return KivDate((date.toJulianDay() - baseJulianDay()) * kMsPerDay);
}

KivDate KivDate::fromQDateTime(const QDateTime &dt)
{
    const QTime t = dt.time();
    // Only the date and the wall-clock time are kept; the time zone is dropped.
    return fromQDate(dt.date()).addMSecs(t.msecsSinceStartOfDay());
}

KivDate KivDate::fromOADate(double days)
{
    // Rounds to the nearest millisecond: 0.5 becomes 43200000 ms, which is noon on 1899-12-30.
    return KivDate(static_cast<qint64>(std::llround(days * static_cast<double>(kMsPerDay))));
}

double KivDate::toOADate() const
{
    return static_cast<double>(m_ms) / static_cast<double>(kMsPerDay);
}

QDate KivDate::date() const
{
    return QDate::fromJulianDay(baseJulianDay() + floorDiv(m_ms, kMsPerDay));
}

KivDate::Parts KivDate::parts() const
{
    const qint64 dayIndex = floorDiv(m_ms, kMsPerDay);
    Parts p = partsOfDay(dayIndex);
    // ms lies in 0..86399999 because dayIndex was floored.
    const auto ms = static_cast<int>(m_ms - dayIndex * kMsPerDay);
    // For example, ms 45296789 splits into 12:34:56.789.
    p.hour = ms / 3600000;
    p.minute = ms / 60000 % 60;
    p.second = ms / 1000 % 60;
    p.msec = ms % 1000;
    return p;
}

int KivDate::year() const
{
    // Each of these accessors recomputes the whole date; parts() gives all the fields in one pass.
    return partsOfDay(floorDiv(m_ms, kMsPerDay)).year;
}
int KivDate::month() const
{
    return partsOfDay(floorDiv(m_ms, kMsPerDay)).month;
}
int KivDate::day() const
{
    return partsOfDay(floorDiv(m_ms, kMsPerDay)).day;
}
int KivDate::dayOfWeek() const
{
    return partsOfDay(floorDiv(m_ms, kMsPerDay)).dayOfWeek;
}

QTime KivDate::time() const
{
    // Gives the millisecond of the day, 0..86399999, even for negative values.
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(m_ms - floorDiv(m_ms, kMsPerDay) * kMsPerDay));
}

QDateTime KivDate::toQDateTime() const
{
    // Marked as UTC, so the parts stay as stored, with no time-zone or daylight-saving shift.
    return QDateTime(date(), time(), Qt::UTC);
}

int KivDate::hour() const
{
    return time().hour();
}
int KivDate::minute() const
{
    return time().minute();
}
int KivDate::second() const
{
    return time().second();
}
int KivDate::msec() const
{
    return time().msec();
}

KivDate KivDate::dateOnly() const
{
    // Moves back to midnight, toward earlier time, for negative values as well.
    return KivDate(floorDiv(m_ms, kMsPerDay) * kMsPerDay);
}

KivDate KivDate::addMonths(int n) const
{
    // QDate::addMonths clamps to the end of a shorter month, so 31 January plus one month is the
    // last day of February; the time of day is kept.
    return fromQDate(date().addMonths(n)).addMSecs(time().msecsSinceStartOfDay());
}

KivDate KivDate::addYears(int n) const
{
    return fromQDate(date().addYears(n)).addMSecs(time().msecsSinceStartOfDay());
}

qint64 KivDate::diffSeconds(const KivDate &a, const KivDate &b)
{
    // Counts the second boundaries crossed rather than the time elapsed: 00:00:00.900 to
    // 00:00:01.100 is 1 second, though only 200 ms passed.
    return floorDiv(b.m_ms, 1000) - floorDiv(a.m_ms, 1000);
}

qint64 KivDate::diffMinutes(const KivDate &a, const KivDate &b)
{
    return floorDiv(b.m_ms, 60000) - floorDiv(a.m_ms, 60000);
}

qint64 KivDate::diffHours(const KivDate &a, const KivDate &b)
{
    return floorDiv(b.m_ms, 3600000) - floorDiv(a.m_ms, 3600000);
}

qint64 KivDate::diffDays(const KivDate &a, const KivDate &b)
{
    // Counts the midnights crossed in the same way: 23:59 to 00:01 on the next day is 1.
    return floorDiv(b.m_ms, kMsPerDay) - floorDiv(a.m_ms, kMsPerDay);
}

QString KivDate::format(const QString &pattern) const
{
    const Parts d = parts();
    // A pass over the pattern first finds whether a 12-hour designator is
    // present; each designator begins with an "a", so only those places are
    // compared (this runs for every slot of an import).
    const QStringView view(pattern);
    bool twelveHour = false;
    // Stops at the first designator found; designators match in any case.
    for (qsizetype i = 0; i < view.size() && !twelveHour; ++i) {
        if (view[i] != QLatin1Char('a') && view[i] != QLatin1Char('A'))
            continue;
        const QStringView rest = view.mid(i);
        twelveHour = rest.startsWith(QLatin1String("AM/PM"), Qt::CaseInsensitive)
            || rest.startsWith(QLatin1String("A/P"), Qt::CaseInsensitive)
            || rest.startsWith(QLatin1String("AMPM"), Qt::CaseInsensitive);
    }
    // Hours 0 and 12 both show as 12, so hour 0 is 12 AM and hour 13 is 1 PM.
    const int h12 = d.hour % 12 == 0 ? 12 : d.hour % 12;
    const int hourShown = twelveHour ? h12 : d.hour;

    TextBuffer out;
    bool lastWasHour = false;
    const int n = pattern.size();
    // Letters of a pattern are ASCII as a rule: lowered without the Unicode tables.
    auto lower = [](QChar c) {
        const char16_t u = c.unicode();
        // Only A..Z are shifted by 32; other ASCII characters stay as they are, and non-ASCII
        // characters go through QChar::toLower.
        return u < 0x80 ? QChar(u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + 32) : u) : c.toLower();
    };
    auto run = [&](int i, QChar c) {
        // Gives the length of the run of one letter, in any case: "yyyy" gives 4.
        int k = i;
        while (k < n && lower(pattern[k]) == c)
            ++k;
        return k - i;
    };
    // Numbers are appended digit by digit: this runs for every slot of an
    // import (query texts, output lines, log lines).
    auto number = [&out](int v, int width) {
        char digits[12];
        int k = 0;
        // The magnitude is taken as unsigned so the most negative int does not overflow; digits
        // come out least significant first and are written in reverse.
        unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
        do {
            digits[k++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (v < 0)
            out += QLatin1Char('-');
        // Zero padding goes after the sign: number(-5, 2) gives "-05".
        for (int pad = k; pad < width; ++pad)
            out += QLatin1Char('0');
        while (k > 0)
            out += QLatin1Char(digits[--k]);
    };
    auto two = [&number](int v) { number(v, 2); };
    auto one = [&number](int v) { number(v, 1); };

    for (int i = 0; i < n;) {
        const QChar ch = pattern[i];
        const QChar lc = lower(ch);
        // A backslash copies the next character literally; a trailing backslash is handled as an
        // ordinary character.
        if (ch == QLatin1Char('\\') && i + 1 < n) {
            out += pattern[i + 1];
            i += 2;
            continue;
        }
        if (ch == QLatin1Char('"')) {
            // Text between double quotes is copied; an unclosed quote copies the rest of the
            // pattern and ends the loop.
            const int close = pattern.indexOf(QLatin1Char('"'), i + 1);
            const int end = close < 0 ? n : close;
            out += pattern.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        // An "a" that does not start a designator falls through and is copied like a separator.
        if (lc == QLatin1Char('a')) {
            const QString rest = pattern.mid(i, 5);
            if (rest.compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
                // The case of the first letter picks the output case; "AMPM" always prints in
                // upper case.
                const bool lowerCase = pattern[i] == QLatin1Char('a');
                QString s = d.hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
                out += lowerCase ? s.toLower() : s;
                i += 5;
                continue;
            }
            if (pattern.mid(i, 4).compare(QLatin1String("AMPM"), Qt::CaseInsensitive) == 0) {
                out += d.hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
                i += 4;
                continue;
            }
            if (pattern.mid(i, 3).compare(QLatin1String("A/P"), Qt::CaseInsensitive) == 0) {
                const bool lowerCase = pattern[i] == QLatin1Char('a');
                QString s = d.hour < 12 ? QStringLiteral("A") : QStringLiteral("P");
                out += lowerCase ? s.toLower() : s;
                i += 3;
                continue;
            }
        }
        // A run ends when the letter changes, so "ddmm" is two fields.
        const int len = run(i, lc);
        if (lc == QLatin1Char('d')) {
            // One or two letters give the day number, three give the short weekday name and four
            // or more give the long one.
            if (len == 1)
                one(d.day);
            else if (len == 2)
                two(d.day);
            else if (len == 3)
                out += QLatin1String(kDayShort[d.dayOfWeek - 1]);
            else
                out += QLatin1String(kDayLong[d.dayOfWeek - 1]);
            lastWasHour = false;
        } else if (lc == QLatin1Char('m')) {
            // After an h field, even with separators between them, "m" or "mm" means minutes: in
            // "hh:mm" the colon keeps lastWasHour, so the mm is read as minutes; "mmm" is still a
            // month name.
            if (lastWasHour && len <= 2) {
                len == 1 ? one(d.minute) : two(d.minute);
            } else if (len == 1) {
                one(d.month);
            } else if (len == 2) {
                two(d.month);
            } else if (len == 3) {
                out += QLatin1String(kMonthShort[d.month - 1]);
            } else {
                out += QLatin1String(kMonthLong[d.month - 1]);
            }
            lastWasHour = false;
        } else if (lc == QLatin1Char('y')) {
            // Three or more letters print at least four digits; one or two print the last two
            // digits, so 2024 prints as 24.
            if (len >= 3)
                number(d.year, 4);
            else
                two(d.year % 100);
            lastWasHour = false;
        } else if (lc == QLatin1Char('h')) {
            len == 1 ? one(hourShown) : two(hourShown);
            lastWasHour = true;
        } else if (lc == QLatin1Char('n')) {
            len == 1 ? one(d.minute) : two(d.minute);
            lastWasHour = false;
        } else if (lc == QLatin1Char('s')) {
            len == 1 ? one(d.second) : two(d.second);
            lastWasHour = false;
        } else {
            // Separators keep the "after an hour" state so "hh:mm" reads minutes.
            for (int k = 0; k < len; ++k)
                out += ch;
        }
        i += len;
    }
    return out.text();
}

QString KivDate::toDefaultString() const
{
    // Day 0 is 1899-12-30, so a value on that day prints as a time only and midnight prints as a
    // date only; the epoch itself has neither and prints as 12:00:00 AM.
    const bool hasDate = floorDiv(m_ms, kMsPerDay) != 0;
    const bool hasTime = time().msecsSinceStartOfDay() != 0;
    if (hasDate && hasTime)
        return format(QStringLiteral("m/d/yyyy h:nn:ss AM/PM"));
    if (!hasDate)
        return format(QStringLiteral("h:nn:ss AM/PM"));
    return format(QStringLiteral("m/d/yyyy"));
}

namespace {

// Reads "yyyy-mm-dd", "yyyy-mm-dd hh:nn" or "yyyy-mm-dd hh:nn:ss" (a space
// or a "T" between date and time), the form databases give dates in as text,
// without the general pattern; false for anything else.
bool ParseIsoForm(QStringView t, int &year, int &month, int &day, int &hour, int &minute, int &second)
{
    // Reads count ASCII digits at a fixed offset into out; any other character rejects the text.
    auto digits = [&t](qsizetype at, qsizetype count, int &out) {
        int v = 0;
        for (qsizetype i = at; i < at + count; ++i) {
            const char16_t c = t[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            v = v * 10 + (c - u'0');
        }
        out = v;
        return true;
    };
    const qsizetype n = t.size();
    // The length alone picks the form: 10 for a date, 16 with minutes, 19 with seconds.
    if (n != 10 && n != 16 && n != 19)
        return false;
    if (t[4] != QLatin1Char('-') || t[7] != QLatin1Char('-') || !digits(0, 4, year) || !digits(5, 2, month)
        || !digits(8, 2, day))
        return false;
    hour = minute = second = 0;
    if (n == 10)
        return true;
    if ((t[10] != QLatin1Char(' ') && t[10] != QLatin1Char('T')) || t[13] != QLatin1Char(':')
        || !digits(11, 2, hour) || !digits(14, 2, minute))
        return false;
    return n == 16 || (t[16] == QLatin1Char(':') && digits(17, 2, second));
}

} // namespace

std::optional<KivDate> KivDate::parse(const QString &input)
{
    // Surrounding whitespace is ignored, and an empty or blank text gives no date.
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;

    {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
        // A text in the fixed ISO form that is out of range is rejected without trying the general
        // forms.
        if (ParseIsoForm(text, y, mo, d, h, mi, sec)) {
            if (!QDate::isValid(y, mo, d) || h > 23 || mi > 59 || sec > 59)
                return std::nullopt;
            return fromParts(y, mo, d, h, mi, sec, 0);
        }
    }

    // The captures are: 1 the first number, 2 the separator (repeated by \2, so "2024-05/01"
    // fails), 3 a number or month name, 4 the last number, 5-7 the time, 8 up to three fraction
    // digits with any more dropped, and 9 the AM/PM mark.
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{1,4})([-/.])(\d{1,2}|[A-Za-z]{3,9})\2(\d{1,4})(?:[ T]+(\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.(\d{1,3})\d*)?)?\s*([AaPp][Mm]?)?)?$)"));
    static const QRegularExpression timeOnly(
        QStringLiteral(R"(^(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?\s*([AaPp][Mm]?)?$)"));

    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    QString ampm;

    auto monthFromName = [](const QString &name) {
        for (int i = 0; i < 12; ++i) {
            // Any prefix of at least three letters matches, so "Sept" and "sep" give 9; shorter or
            // unknown names give 0, which the final date check rejects.
            if (QLatin1String(kMonthLong[i]).startsWith(name, Qt::CaseInsensitive) && name.size() >= 3)
                return i + 1;
        }
        return 0;
    };

    const auto m = re.match(text);
    if (m.hasMatch()) {
        const QString a = m.captured(1), b = m.captured(3), c = m.captured(4);
        bool bIsNumber = false;
        const int bNum = b.toInt(&bIsNumber);
        // A four-digit first number means year-month-day; otherwise a month name in the middle
        // means day-month-year, and three numbers read month first, so "5/6/2024" is 6 May.
        if (a.size() == 4) { // year first
            year = a.toInt();
            month = bIsNumber ? bNum : monthFromName(b);
            day = c.toInt();
        } else if (!bIsNumber) { // dd-Mon-yyyy
            day = a.toInt();
            month = monthFromName(b);
            year = c.toInt();
        } else { // month first
            month = a.toInt();
            day = bNum;
            year = c.toInt();
        }
        // Two-digit years below 30 map to 2000..2029 and the rest to 1930..1999; "05" becomes
        // 2005.
        if (c.size() <= 2 && a.size() != 4)
            year += year < 30 ? 2000 : 1900;
        if (!m.captured(5).isEmpty()) {
            hour = m.captured(5).toInt();
            minute = m.captured(6).toInt();
            second = m.captured(7).toInt();
            if (!m.captured(8).isEmpty())
                msec = m.captured(8).leftJustified(3, QLatin1Char('0')).toInt();
            ampm = m.captured(9);
        }
    } else {
        const auto t = timeOnly.match(text);
        if (!t.hasMatch())
            return std::nullopt;
        // A time alone goes on day 0, the KivDate epoch, which toDefaultString prints as a time
        // only.
        year = 1899;
        month = 12;
        day = 30;
        hour = t.captured(1).toInt();
        minute = t.captured(2).toInt();
        second = t.captured(3).toInt();
        ampm = t.captured(4);
    }
    if (!ampm.isEmpty()) {
        // With a mark, the hour must be 1..12: 12 AM becomes 0, 12 PM stays 12, and "13:00 PM" is
        // rejected.
        if (hour < 1 || hour > 12)
            return std::nullopt;
        const bool pm = ampm.startsWith(QLatin1Char('p'), Qt::CaseInsensitive);
        hour = hour % 12 + (pm ? 12 : 0);
    }
    // Checked after the two-digit year and AM/PM adjustments; 29 February passes only in leap
    // years.
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return fromParts(year, month, day, hour, minute, second, msec);
}

KivDate Now()
{
    if (g_clock)
        return g_clock->now();
    return KivDate::fromQDateTime(QDateTime::currentDateTime());
}

void SetClock(const KivClock *clock)
{
    // Passing null brings back the system clock; the pointer is stored as given and must stay
    // valid while it is set.
    g_clock = clock;
}
