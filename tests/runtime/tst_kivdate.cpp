/*
 * Checks KivDate formatting, default text, parsing, unit differences, OA day numbers and calendar
 * arithmetic through Qt data-driven tests. Each `_data` slot declares columns and adds named rows.
 * Its paired slot fetches one row's columns with QFETCH and compares the result of a single
 * KivDate call. The last two slots use fixed values instead of tables. Together they show that
 * parts out of range carry over and that wall-clock values are never shifted around daylight
 * changes.
 */
#include "runtime/KivDate.h"
#include "support/TestPrinters.h"

#include <QTest>

#include <optional>

class tst_KivDate : public QObject
{
    Q_OBJECT

private slots:
    void format_data();
    void format();
    void defaultString_data();
    void defaultString();
    void parse_data();
    void parse();
    void diff_data();
    void diff();
    void oaDate_data();
    void oaDate();
    void calendarArithmetic();
    void neverNormalisesDaylightGaps();
};

void tst_KivDate::format_data()
{
    QTest::addColumn<KivDate>("date");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    // d has one-digit month, day, hour, minute and second, so the rows show zero padding against
    // the short fields. pm is in the afternoon (13:45), so the 12-hour rows show the conversion.
    const KivDate d = KivDate::fromParts(2022, 3, 1, 7, 5, 9);
    const KivDate pm = KivDate::fromParts(2021, 12, 24, 13, 45, 0);
    // Here "mm" is the month and "nn" the minute. Rows 41 and 59 show "mm" read as minutes when it
    // follows an hour field.
    QTest::newRow("activity form") << d << "mm/dd/yyyy HH:nn:ss"
                                   << "03/01/2022 07:05:09";
    QTest::newRow("configuration form") << d << "MM-dd-yyyy HH:mm:ss"
                                        << "03-01-2022 07:05:09";
    QTest::newRow("log file name") << d << "mm_dd_yyyy__hh_nn_ss"
                                   << "03_01_2022__07_05_09";
    // With no AM/PM marker, "hh" gives the 24-hour value 13. Row 47 shows it turning into 01 once
    // a marker is present.
    QTest::newRow("log line") << pm << "hh:mm:ss"
                              << "13:45:00";
    QTest::newRow("sql") << d << "yyyy-mm-dd hh:mm:ss"
                         << "2022-03-01 07:05:09";
    // Digits that are not field letters pass through unchanged, which gives a time cut to the
    // whole hour.
    QTest::newRow("hour cut") << pm << "yyyy/mm/dd hh:00:00"
                              << "2021/12/24 13:00:00";
    // "AMPM" prints "PM" and makes "hh" 12-hour: 13 becomes 01.
    QTest::newRow("oracle pm") << pm << "dd-mmm-yyyy hh:mm:ss AMPM"
                               << "24-Dec-2021 01:45:00 PM";
    // Noon prints as 12 PM and midnight as 12 am. The marker keeps the case it was written in
    // ("am/pm" gives "am").
    QTest::newRow("am/pm noon") << KivDate::fromParts(2022, 1, 1, 12, 0, 0) << "h:nn AM/PM"
                                << "12:00 PM";
    QTest::newRow("am/pm midnight") << KivDate::fromParts(2022, 1, 1) << "h:nn am/pm"
                                    << "12:00 am";
    // "h" is unpadded and "A/P" gives one letter: 13:45 becomes "1P".
    QTest::newRow("a/p") << pm << "hA/P"
                         << "1P";
    QTest::newRow("short fields") << d << "m/d/yy h:n:s"
                                  << "3/1/22 7:5:9";
    QTest::newRow("names") << d << "ddd dddd mmm mmmm"
                           << "Tue Tuesday Mar March";
    QTest::newRow("minutes after hour with separator") << pm << "hh mm"
                                                       << "13 45";
    // With no hour before it, "mm" is the month (12), even though an hour follows.
    QTest::newRow("month when no hour before") << pm << "mm hh"
                                               << "12 13";
    // Text in double quotes and a character after a backslash are copied literally, so "d" inside
    // them is not a day field.
    QTest::newRow("quoted literal") << d << "\"day\" d"
                                    << "day 1";
    QTest::newRow("escaped literal") << d << "\\d d"
                                     << "d 1";
    // With a day field between the hour and "mm", "mm" goes back to meaning the month: 24/12, not
    // 24/45.
    QTest::newRow("hour then month later") << pm << "hh:nn dd/mm"
                                           << "13:45 24/12";
}

void tst_KivDate::format()
{
    QFETCH(KivDate, date);
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    QCOMPARE(date.format(pattern), expected);
}

void tst_KivDate::defaultString_data()
{
    QTest::addColumn<KivDate>("date");
    QTest::addColumn<QString>("expected");
    // The default form is M/D/YYYY followed by a 12-hour h:mm:ss with AM/PM. A value at midnight
    // drops the time, and a value on day zero drops the date.
    QTest::newRow("date and time") << KivDate::fromParts(2022, 3, 1, 13, 5, 9) << "3/1/2022 1:05:09 PM";
    QTest::newRow("midnight") << KivDate::fromParts(2022, 3, 1) << "3/1/2022";
    QTest::newRow("time only") << KivDate().addHours(7) << "7:00:00 AM";
    // Day zero at midnight still prints its time, so the text is never empty.
    QTest::newRow("day zero") << KivDate() << "12:00:00 AM";
}

void tst_KivDate::defaultString()
{
    QFETCH(KivDate, date);
    QFETCH(QString, expected);
    QCOMPARE(date.toDefaultString(), expected);
}

void tst_KivDate::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<KivDate>>("expected");
    // Wraps fromParts in std::optional so valid rows sit in the same column as the refusals, which
    // are empty optionals.
    const auto d = [](int y, int mo, int da, int h = 0, int mi = 0, int s = 0, int ms = 0) {
        return std::optional<KivDate>(KivDate::fromParts(y, mo, da, h, mi, s, ms));
    };
    QTest::newRow("configuration form") << "03-01-2022 07:05:09" << d(2022, 3, 1, 7, 5, 9);
    QTest::newRow("slashes") << "3/1/2022 7:05:09" << d(2022, 3, 1, 7, 5, 9);
    QTest::newRow("year first") << "2022-03-01 07:05:09" << d(2022, 3, 1, 7, 5, 9);
    // The fraction after the seconds is read as milliseconds: .250 gives 250.
    QTest::newRow("year first, milliseconds") << "2021-03-05 00:59:59.250" << d(2021, 3, 5, 0, 59, 59, 250);
    QTest::newRow("year first, slashes") << "2022/03/01 13:00:00" << d(2022, 3, 1, 13);
    QTest::newRow("ISO T") << "2022-03-01T07:05" << d(2022, 3, 1, 7, 5);
    QTest::newRow("year first, minutes") << "2022-03-01 07:05" << d(2022, 3, 1, 7, 5);
    QTest::newRow("year first, date alone") << "2022-03-01" << d(2022, 3, 1);
    // PM adds 12 to an hour below 12: 07 becomes 19.
    QTest::newRow("year first, PM after minutes") << "2022-03-01 07:05 PM" << d(2022, 3, 1, 19, 5);
    QTest::newRow("year first, one-digit fields") << "2022-3-1 7:05" << d(2022, 3, 1, 7, 5);
    // Parsing refuses a day that does not exist instead of carrying it over the way fromParts does
    // (row 203).
    QTest::newRow("year first, 30 February") << "2022-02-30 00:00" << std::optional<KivDate>();
    QTest::newRow("year first, minute 60") << "2022-03-01 07:60:00" << std::optional<KivDate>();
    QTest::newRow("month name") << "01-Mar-2022 07:05:09 PM" << d(2022, 3, 1, 19, 5, 9);
    // 12 AM maps to hour 0, and 12 PM (row 117) stays 12.
    QTest::newRow("12 AM") << "3/1/2022 12:30:00 AM" << d(2022, 3, 1, 0, 30);
    QTest::newRow("12 PM") << "3/1/2022 12:30:00 PM" << d(2022, 3, 1, 12, 30);
    QTest::newRow("default form round trip") << "3/1/2022 1:05:09 PM" << d(2022, 3, 1, 13, 5, 9);
    QTest::newRow("date alone") << "12/31/2021" << d(2021, 12, 31);
    // A two-digit year is placed in a century: 22 gives 2022 and 45 gives 1945.
    QTest::newRow("two-digit year") << "3/1/22" << d(2022, 3, 1);
    QTest::newRow("two-digit year 1900s") << "3/1/45" << d(1945, 3, 1);
    QTest::newRow("surrounding blanks") << "  03-01-2022 07:05:09 " << d(2022, 3, 1, 7, 5, 9);
    // A time with no date yields the day-zero value plus that time: 13*60+45 = 825 minutes.
    QTest::newRow("time alone") << "13:45" << std::optional<KivDate>(KivDate().addMinutes(13 * 60 + 45));
    QTest::newRow("empty") << "" << std::optional<KivDate>();
    QTest::newRow("garbage") << "yesterday" << std::optional<KivDate>();
    // Text that does not start with the year is read month first, so 13 is refused as a month.
    QTest::newRow("month 13") << "13-01-2022" << std::optional<KivDate>();
    QTest::newRow("30 February") << "02-30-2022" << std::optional<KivDate>();
    QTest::newRow("hour 24") << "03-01-2022 24:00:00" << std::optional<KivDate>();
    // An hour above 12 combined with a PM marker is refused.
    QTest::newRow("13 PM") << "03-01-2022 13:00:00 PM" << std::optional<KivDate>();
    // The date parts must share one separator, so "-" and "/" together are refused.
    QTest::newRow("mixed separators") << "03-01/2022" << std::optional<KivDate>();
}

void tst_KivDate::parse()
{
    QFETCH(QString, text);
    QFETCH(std::optional<KivDate>, expected);
    const std::optional<KivDate> got = KivDate::parse(text);
    // Comparing presence first makes the test return before *got is dereferenced when a value was
    // expected but none came back.
    QCOMPARE(got.has_value(), expected.has_value());
    if (expected)
        QCOMPARE(*got, *expected);
}

void tst_KivDate::diff_data()
{
    QTest::addColumn<KivDate>("a");
    QTest::addColumn<KivDate>("b");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<qint64>("hours");
    QTest::addColumn<qint64>("days");
    // Differences count the unit boundaries crossed, not whole elapsed units: 10:00:59 to 10:01:00
    // is 1 second but also 1 minute.
    QTest::newRow("minute boundary") << KivDate::fromParts(2022, 3, 1, 10, 0, 59)
                                     << KivDate::fromParts(2022, 3, 1, 10, 1, 0) << qint64(1) << qint64(1)
                                     << qint64(0) << qint64(0);
    // Crossing midnight one second away counts 1 in every unit.
    QTest::newRow("midnight boundary")
        << KivDate::fromParts(2022, 3, 1, 23, 59, 59) << KivDate::fromParts(2022, 3, 2) << qint64(1)
        << qint64(1) << qint64(1) << qint64(1);
    // Negative when b is earlier: 00:30 back to 23:30 the day before is -3600 s, -60 min, -1 h and
    // -1 day, because it crosses midnight.
    QTest::newRow("backwards") << KivDate::fromParts(2022, 3, 2, 0, 30)
                               << KivDate::fromParts(2022, 3, 1, 23, 30) << qint64(-3600) << qint64(-60)
                               << qint64(-1) << qint64(-1);
    // 58 seconds inside one minute count as 0 minutes.
    QTest::newRow("same minute") << KivDate::fromParts(2022, 3, 1, 10, 0, 1)
                                 << KivDate::fromParts(2022, 3, 1, 10, 0, 59) << qint64(58) << qint64(0)
                                 << qint64(0) << qint64(0);
    // Spans day zero: 23:00 on the 29th to 01:00 on the 30th is 7200 s, 120 min, 2 h and 1 day
    // boundary.
    QTest::newRow("before 1899-12-30")
        << KivDate::fromParts(1899, 12, 29, 23, 0) << KivDate::fromParts(1899, 12, 30, 1, 0) << qint64(7200)
        << qint64(120) << qint64(2) << qint64(1);
}

void tst_KivDate::diff()
{
    QFETCH(KivDate, a);
    QFETCH(KivDate, b);
    QFETCH(qint64, seconds);
    QFETCH(qint64, minutes);
    QFETCH(qint64, hours);
    QFETCH(qint64, days);
    QCOMPARE(KivDate::diffSeconds(a, b), seconds);
    QCOMPARE(KivDate::diffMinutes(a, b), minutes);
    QCOMPARE(KivDate::diffHours(a, b), hours);
    QCOMPARE(KivDate::diffDays(a, b), days);
}

void tst_KivDate::oaDate_data()
{
    QTest::addColumn<double>("days");
    QTest::addColumn<KivDate>("date");
    // OA day 0 is 1899-12-30. The whole part counts days from it and the fraction is the time of
    // day: 44621.25 gives 0.25*24 = 6:00.
    QTest::newRow("zero") << 0.0 << KivDate::fromParts(1899, 12, 30);
    QTest::newRow("1900-01-01") << 2.0 << KivDate::fromParts(1900, 1, 1);
    QTest::newRow("2022-03-01 06:00") << 44621.25 << KivDate::fromParts(2022, 3, 1, 6);
    // One second is 1/86400 of a day. QCOMPARE compares doubles fuzzily, so tiny rounding in
    // toOADate does not fail the row.
    QTest::newRow("one second") << 44621.0 + 1.0 / 86400.0 << KivDate::fromParts(2022, 3, 1, 0, 0, 1);
}

void tst_KivDate::oaDate()
{
    QFETCH(double, days);
    QFETCH(KivDate, date);
    QCOMPARE(KivDate::fromOADate(days), date);
    // Checks the conversion in both directions with the same row.
    QCOMPARE(date.toOADate(), days);
}

void tst_KivDate::calendarArithmetic()
{
    // Out-of-range parts carry over.
    QCOMPARE(KivDate::fromParts(2022, 2, 30), KivDate::fromParts(2022, 3, 2));
    // Month 13 rolls into January of the next year, and month 0 (row 205) into December of the
    // year before.
    QCOMPARE(KivDate::fromParts(2022, 13, 1), KivDate::fromParts(2023, 1, 1));
    QCOMPARE(KivDate::fromParts(2022, 0, 15), KivDate::fromParts(2021, 12, 15));
    // Day 0 is the last day of the month before, and hour 25 (row 207) becomes 01:00 on the next
    // day.
    QCOMPARE(KivDate::fromParts(2022, 3, 0), KivDate::fromParts(2022, 2, 28));
    QCOMPARE(KivDate::fromParts(2022, 3, 1, 25, 0, 0), KivDate::fromParts(2022, 3, 2, 1, 0, 0));

    const KivDate d = KivDate::fromParts(2022, 1, 31, 7, 5, 9);
    // addMonths clamps to the last day of the month instead of carrying over: Jan 31 plus one
    // month is Feb 28. In the leap year 2024 (row 211) it is Feb 29.
    QCOMPARE(d.addMonths(1), KivDate::fromParts(2022, 2, 28, 7, 5, 9));
    QCOMPARE(d.addYears(2).addMonths(1), KivDate::fromParts(2024, 2, 29, 7, 5, 9));
    QCOMPARE(d.dateOnly(), KivDate::fromParts(2022, 1, 31));
    // 2022-01-31 is a Monday and gives 1.
    QCOMPARE(d.dayOfWeek(), 1);
    // Before day zero, dateOnly still keeps the 29th rather than moving to another day, and the
    // hour stays 18.
    QCOMPARE(KivDate::fromParts(1899, 12, 29, 18).dateOnly(), KivDate::fromParts(1899, 12, 29));
    QCOMPARE(KivDate::fromParts(1899, 12, 29, 18).hour(), 18);
    // Converting from a UTC QDateTime keeps the wall-clock fields. toQDateTime (row 218) returns a
    // UTC value.
    QCOMPARE(KivDate::fromQDateTime(QDateTime(QDate(2022, 3, 1), QTime(7, 5, 9), Qt::UTC)),
        KivDate::fromParts(2022, 3, 1, 7, 5, 9));
    QCOMPARE(d.toQDateTime(), QDateTime(QDate(2022, 1, 31), QTime(7, 5, 9), Qt::UTC));
}

void tst_KivDate::neverNormalisesDaylightGaps()
{
    // 02:30 on a spring-forward day exists as a value and formats as itself.
    const KivDate gap = KivDate::fromParts(2022, 3, 13, 2, 30);
    // No time zone applies: 02:30 formats as itself, 01:30 to 02:30 is 60 minutes, and adding 24
    // hours keeps 02:30.
    QCOMPARE(gap.format(QStringLiteral("hh:nn")), QStringLiteral("02:30"));
    QCOMPARE(KivDate::diffMinutes(KivDate::fromParts(2022, 3, 13, 1, 30), gap), qint64(60));
    QCOMPARE(gap.addHours(24).format(QStringLiteral("hh:nn")), QStringLiteral("02:30"));
}

// QTEST_GUILESS_MAIN supplies main with a QCoreApplication. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(tst_KivDate)
#include "tst_kivdate.moc"
