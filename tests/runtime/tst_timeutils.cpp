/*
 * Tests the time helpers: converting local time to UTC under a TimeZoneInfo installed with
 * SetTimeZoneInfo, the Australian and North American daylight rules, offsets taken from the zone's
 * current daylight flag when no date is given, the server clock offset, and how TimeZoneInfoFor
 * reads a QTimeZone. Tests that need a fixed Now() install a ManualClock with SetClock.
 * TimeZoneInfo holds bias, standardName, daylightBias, hasDaylightDate and daylightNow, in that
 * order, with biases in minutes and UTC equal to local time plus the bias.
 */
#include "runtime/AppContext.h"
#include "runtime/TimeUtils.h"
#include "support/TestApp.h"

#include <QTest>
#include <QTimeZone>

namespace {

TimeZoneInfo Sydney()
{
    // Sydney is UTC+10; in summer the daylight bias adds another hour, so January 12:00 local plus
    // -600-60 minutes gives 01:00 UTC.
    return TimeZoneInfo{-600, QStringLiteral("AUS Eastern Standard Time"), -60, true, false};
}

TimeZoneInfo EasternUs()
{
    // A positive bias means behind UTC: 300 minutes is UTC-5, and UTC-4 in summer.
    return TimeZoneInfo{300, QStringLiteral("Eastern Standard Time"), -60, true, false};
}

} // namespace

class tst_TimeUtils : public QObject
{
    Q_OBJECT

private slots:
    void localToUtc_data();
    void localToUtc();
    void australianRule_data();
    void australianRule();
    void northAmericanRule_data();
    void northAmericanRule();
    void zoneWithoutDaylightIsNotShifted();
    void offsetWithoutDate();
    void serverNow();
    void systemZoneInformation();
};

void tst_TimeUtils::localToUtc_data()
{
    QTest::addColumn<bool>("australian");
    QTest::addColumn<KivDate>("local");
    QTest::addColumn<KivDate>("utc");
    QTest::newRow("Sydney summer") << true << KivDate::fromParts(2022, 1, 15, 12, 0, 0)
                                   << KivDate::fromParts(2022, 1, 15, 1, 0, 0);
    QTest::newRow("Sydney winter") << true << KivDate::fromParts(2022, 6, 15, 12, 0, 0)
                                   << KivDate::fromParts(2022, 6, 15, 2, 0, 0);
    // At the March switch, local 01:59 maps to 06:59 UTC (+5 h), while 02:00 already maps to 06:00
    // UTC (+4 h).
    QTest::newRow("UTC-5 before switch")
        << false << KivDate::fromParts(2022, 3, 13, 1, 59, 0) << KivDate::fromParts(2022, 3, 13, 6, 59, 0);
    QTest::newRow("UTC-5 at switch") << false << KivDate::fromParts(2022, 3, 13, 2, 0, 0)
                                     << KivDate::fromParts(2022, 3, 13, 6, 0, 0);
    // In November, local 01:59 is still summer time (05:59 UTC); 02:00 is standard time (07:00
    // UTC).
    QTest::newRow("UTC-5 last summer minute")
        << false << KivDate::fromParts(2022, 11, 6, 1, 59, 0) << KivDate::fromParts(2022, 11, 6, 5, 59, 0);
    QTest::newRow("UTC-5 back to standard")
        << false << KivDate::fromParts(2022, 11, 6, 2, 0, 0) << KivDate::fromParts(2022, 11, 6, 7, 0, 0);
}

void tst_TimeUtils::localToUtc()
{
    QFETCH(bool, australian);
    QFETCH(KivDate, local);
    QFETCH(KivDate, utc);
    TestApp app;
    const TimeZoneInfo zone = australian ? Sydney() : EasternUs();
    SetTimeZoneInfo(&zone);
    QCOMPARE(LocalToUTC(local), utc);
    // The offset in seconds must agree with the conversion just checked.
    QCOMPARE(LocalUtcOffsetSeconds(local), static_cast<qint32>(KivDate::diffSeconds(utc, local)));
}

void tst_TimeUtils::australianRule_data()
{
    QTest::addColumn<KivDate>("date");
    QTest::addColumn<bool>("summer");
    // 2021: first Sunday on or after 1 October is 3 October; 2022: first Sunday on or after 1 April is 3
    // April.
    QTest::newRow("2 Oct 2021 23:59") << KivDate::fromParts(2021, 10, 2, 23, 59, 0) << false;
    QTest::newRow("3 Oct 2021 00:00") << KivDate::fromParts(2021, 10, 3) << true;
    QTest::newRow("31 Dec 2021") << KivDate::fromParts(2021, 12, 31, 12, 0, 0) << true;
    // The Australian summer still holds at midnight on 3 April and has ended one minute later.
    QTest::newRow("3 Apr 2022 00:00") << KivDate::fromParts(2022, 4, 3) << true;
    QTest::newRow("3 Apr 2022 00:01") << KivDate::fromParts(2022, 4, 3, 0, 1, 0) << false;
    QTest::newRow("15 Jun 2022") << KivDate::fromParts(2022, 6, 15) << false;
}

void tst_TimeUtils::australianRule()
{
    QFETCH(KivDate, date);
    QFETCH(bool, summer);
    QCOMPARE(IsAustralianSummerTime(date), summer);
}

void tst_TimeUtils::northAmericanRule_data()
{
    QTest::addColumn<KivDate>("date");
    QTest::addColumn<bool>("summer");
    // For 2022 the rule runs from 02:00 on the second Sunday of March (13th) to 02:00 on the first
    // Sunday of November (6th).
    QTest::newRow("2022-03-13 01:59") << KivDate::fromParts(2022, 3, 13, 1, 59, 0) << false;
    QTest::newRow("2022-03-13 02:00") << KivDate::fromParts(2022, 3, 13, 2, 0, 0) << true;
    QTest::newRow("2022-11-06 01:59") << KivDate::fromParts(2022, 11, 6, 1, 59, 0) << true;
    QTest::newRow("2022-11-06 02:00") << KivDate::fromParts(2022, 11, 6, 2, 0, 0) << false;
    // For 2006 the boundaries are 2 April and 29 October instead, so the year selects the rule.
    QTest::newRow("2006-04-02 01:59") << KivDate::fromParts(2006, 4, 2, 1, 59, 0) << false;
    QTest::newRow("2006-04-02 02:00") << KivDate::fromParts(2006, 4, 2, 2, 0, 0) << true;
    QTest::newRow("2006-10-29 01:59") << KivDate::fromParts(2006, 10, 29, 1, 59, 0) << true;
    QTest::newRow("2006-10-29 02:00") << KivDate::fromParts(2006, 10, 29, 2, 0, 0) << false;
    // 13 March 2006 falls after that year's second Sunday of March (12th); expecting winter shows
    // the newer rule is not applied to 2006.
    QTest::newRow("2006-03-13 (old rule: winter)") << KivDate::fromParts(2006, 3, 13, 12, 0, 0) << false;
}

void tst_TimeUtils::northAmericanRule()
{
    QFETCH(KivDate, date);
    QFETCH(bool, summer);
    QCOMPARE(IsNorthAmericanSummerTime(date), summer);
}

void tst_TimeUtils::zoneWithoutDaylightIsNotShifted()
{
    TestApp app;
    // UTC+5:30 with no daylight date: 330 minutes is 19800 seconds, and 12:00 in July maps to
    // 06:30 UTC.
    const TimeZoneInfo zone{-330, QStringLiteral("India Standard Time"), 0, false, false};
    SetTimeZoneInfo(&zone);
    const KivDate july = KivDate::fromParts(2022, 7, 1, 12, 0, 0);
    QCOMPARE(LocalUtcOffsetSeconds(july), 19800);
    QCOMPARE(LocalToUTC(july), KivDate::fromParts(2022, 7, 1, 6, 30, 0));
}

void tst_TimeUtils::offsetWithoutDate()
{
    TestApp app;
    ManualClock clock(KivDate::fromParts(2022, 1, 15, 12, 0, 0));
    SetClock(&clock);
    TimeZoneInfo zone = Sydney();
    SetTimeZoneInfo(&zone);
    QCOMPARE(LocalUtcOffsetSeconds(), 36000); // the system says daylight time is not in effect
    // The zone is changed after SetTimeZoneInfo and the new value is seen, so the helpers read the
    // zone through the pointer at each call: 600+60 minutes gives 39600 seconds.
    zone.daylightNow = true;
    QCOMPARE(LocalUtcOffsetSeconds(), 39600);
    QCOMPARE(LocalToUTC(), KivDate::fromParts(2022, 1, 15, 1, 0, 0));
    // Without a daylight date, daylightNow is ignored and the offset falls back to 36000 seconds.
    zone.hasDaylightDate = false;
    QCOMPARE(LocalUtcOffsetSeconds(), 36000);
}

void tst_TimeUtils::serverNow()
{
    TestApp app;
    ManualClock clock(KivDate::fromParts(2022, 3, 1, 7, 5, 9));
    SetClock(&clock);
    // With no offset set, ServerNow equals Now.
    QCOMPARE(ServerNow(), Now());
    // A -90 second offset moves 07:05:09 back to 07:03:39.
    App().ServerClockOffset = -90;
    QCOMPARE(ServerNow(), KivDate::fromParts(2022, 3, 1, 7, 3, 39));
}

void tst_TimeUtils::systemZoneInformation()
{
    // The moment passed to TimeZoneInfoFor decides daylightNow, so January and June are given as
    // fixed UTC times.
    const QDateTime january(QDate(2022, 1, 15), QTime(12, 0), Qt::UTC);
    const QDateTime june(QDate(2022, 6, 15), QTime(12, 0), Qt::UTC);

    const TimeZoneInfo sydney = TimeZoneInfoFor(QTimeZone("Australia/Sydney"), january);
    QCOMPARE(sydney.bias, -600);
    QCOMPARE(sydney.standardName, QStringLiteral("AUS Eastern Standard Time"));
    QCOMPARE(sydney.daylightBias, -60);
    QVERIFY(sydney.hasDaylightDate);
    QVERIFY(sydney.daylightNow);
    QVERIFY(!TimeZoneInfoFor(QTimeZone("Australia/Sydney"), june).daylightNow);
    // daylightBias does not depend on whether daylight time is in effect at the given moment.
    QCOMPARE(TimeZoneInfoFor(QTimeZone("Australia/Sydney"), june).daylightBias, -60);

    const TimeZoneInfo adelaide = TimeZoneInfoFor(QTimeZone("Australia/Adelaide"), june);
    // Adelaide is UTC+9:30, a bias of -570 minutes.
    QCOMPARE(adelaide.bias, -570);
    QCOMPARE(adelaide.standardName, QStringLiteral("Cen. Australia Standard Time"));

    const TimeZoneInfo newYork = TimeZoneInfoFor(QTimeZone("America/New_York"), january);
    QCOMPARE(newYork.bias, 300);
    QCOMPARE(newYork.daylightBias, -60);
    QVERIFY(!newYork.daylightNow);

    const TimeZoneInfo utc = TimeZoneInfoFor(QTimeZone("UTC"), january);
    QCOMPARE(utc.bias, 0);
    QCOMPARE(utc.daylightBias, 0);
    QVERIFY(!utc.hasDaylightDate);
}

QTEST_GUILESS_MAIN(tst_TimeUtils)
#include "tst_timeutils.moc"
