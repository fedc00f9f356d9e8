#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <compare>
#include <optional>

// The program's date-time: a naive local date and time, counted in
// milliseconds from 30 December 1899 00:00 (the zero of the classic
// "days since 1899-12-30" date). It never knows a time zone and so never
// normalises across a daylight-saving change: 02:30 on a spring-forward day
// is an ordinary value. Convert at the edges only (SQL binding, formatting,
// the explicit UTC conversions of TimeUtils).
class KivDate final
{
public:
    constexpr KivDate() = default;

    static constexpr KivDate fromMSecs(qint64 ms) { return KivDate(ms); }
    // Months and days out of range carry over (month 13 = January of the next
    // year, day 0 = the last day of the previous month).
    static KivDate fromParts(
        int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);
    static KivDate fromQDate(const QDate &date);
    // Takes the date and time fields as they are, whatever the QDateTime's zone.
    static KivDate fromQDateTime(const QDateTime &dt);
    // Days since 1899-12-30 with the time as the fraction (values from 1900 on).
    static KivDate fromOADate(double days);

    // Reads the forms the program and its configuration use: month-first
    // "MM-dd-yyyy HH:mm:ss" and "mm/dd/yyyy hh:nn:ss", year-first
    // "yyyy-mm-dd hh:mm:ss[.zzz]" and "yyyy/mm/dd hh:mm:ss", "dd-Mon-yyyy",
    // an optional time with optional AM/PM; a date alone is midnight.
    static std::optional<KivDate> parse(const QString &text);

    constexpr qint64 msecs() const { return m_ms; }
    double toOADate() const;
    QDate date() const;
    QTime time() const;
    // A QDateTime in UTC carrying the same fields: safe for arithmetic
    // and formatting because UTC has no daylight-saving gaps.
    QDateTime toQDateTime() const;

    // Every field at once, for callers that write a whole date (query
    // literals, bound timestamps, formatted text): one conversion instead
    // of one per field.
    struct Parts
    {
        int year = 0;
        int month = 0;
        int day = 0;
        int dayOfWeek = 0; // 1 = Monday ... 7 = Sunday (ISO)
        int hour = 0;
        int minute = 0;
        int second = 0;
        int msec = 0;
    };
    Parts parts() const;

    int year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;
    int msec() const;
    // 1 = Monday ... 7 = Sunday (ISO).
    int dayOfWeek() const;

    KivDate dateOnly() const;
    KivDate addMSecs(qint64 ms) const { return KivDate(m_ms + ms); }
    KivDate addSecs(qint64 s) const { return KivDate(m_ms + s * 1000); }
    KivDate addMinutes(qint64 m) const { return KivDate(m_ms + m * 60000); }
    KivDate addHours(qint64 h) const { return KivDate(m_ms + h * 3600000); }
    KivDate addDays(qint64 d) const { return KivDate(m_ms + d * 86400000); }
    KivDate addMonths(int n) const;
    KivDate addYears(int n) const;

    // Calendar differences that count the boundaries passed between a and b,
    // as the classic DateDiff does: 10:00:59 to 10:01:00 is one minute.
    static qint64 diffSeconds(const KivDate &a, const KivDate &b);
    static qint64 diffMinutes(const KivDate &a, const KivDate &b);
    static qint64 diffHours(const KivDate &a, const KivDate &b);
    static qint64 diffDays(const KivDate &a, const KivDate &b);

    // Formats with the classic Format date pattern letters: d dd ddd dddd,
    // m mm mmm mmmm (minutes when straight after an hour token), yy yyyy,
    // h hh (H HH the same), n nn, s ss, AM/PM am/pm A/P a/p AMPM (12-hour
    // clock), any other character literal; "\\x" and "..." quote.
    QString format(const QString &pattern) const;

    // The general date form used where the program prints "a date in the
    // system's default form": "m/d/yyyy h:nn:ss AM/PM", the time left out at
    // midnight and the date left out on day zero (day zero at midnight is
    // "12:00:00 AM").
    QString toDefaultString() const;

    friend constexpr auto operator<=>(const KivDate &, const KivDate &) = default;
    friend constexpr bool operator==(const KivDate &, const KivDate &) = default;

private:
    constexpr explicit KivDate(qint64 ms)
        : m_ms(ms)
    { }
    qint64 m_ms = 0;
};

// The clock seam: every part that asks for "now" goes through Now(), so tests
// can set the time without waiting.
class KivClock
{
public:
    virtual ~KivClock() = default;
    virtual KivDate now() const = 0;
};

// The present local time from the installed clock (the system clock unless a
// test installed another).
KivDate Now();
// Installs a clock; nullptr restores the system clock. The caller keeps
// ownership and must outlive its use.
void SetClock(const KivClock *clock);

// A clock that tests move by hand.
class ManualClock final : public KivClock
{
public:
    explicit ManualClock(KivDate start = {})
        : m_now(start)
    { }
    KivDate now() const override { return m_now; }
    void set(KivDate d) { m_now = d; }
    void advanceSecs(qint64 s) { m_now = m_now.addSecs(s); }

private:
    KivDate m_now;
};
