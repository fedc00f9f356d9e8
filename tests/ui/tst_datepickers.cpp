/*
 * Checks the date-range pickers at three levels: the shortcut table of CommonUIDatePickerLogic as
 * pure computations from a given present time, the UTC picker logic's conversions between its
 * display zones and UTC, and the CommonUIDatePicker dialog driven through its named child widgets
 * and actions. Data-driven slots pair a _data function that adds rows with a slot that QFETCHes
 * each column in the same order. Slots that depend on the zone or clock create a TestApp first,
 * then install a TimeZoneInfo or ManualClock before building the logic or dialog, so both read
 * that zone and time.
 */
#include "adminlogic/CommonUIDatePickerLogic.h"
#include "adminlogic/CommonUIDatePickerUTCLogic.h"
#include "runtime/TimeUtils.h"
#include "support/TestApp.h"
#include "ui/CommonUIDatePicker.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QTest>

// The named ranges of the date pickers, the UTC picker's zone conversions,
// and the local picker as a real dialog.
class tst_DatePickers : public QObject
{
    Q_OBJECT

private slots:
    void shortcutTable_data();
    void shortcutTable();
    void unknownShortcutChangesNothing_data();
    void unknownShortcutChangesNothing();
    void shortcutListOrder();
    void utcConversions_data();
    void utcConversions();
    void utcShortcutsTakeNowInTheDisplayZone_data();
    void utcShortcutsTakeNowInTheDisplayZone();
    void pickerStartsWithYesterdayAndToday();
    void pickerHandsBackTheChosenRange();
    void pickerCancels_data();
    void pickerCancels();
};

namespace {

// Hour, minute and second default to zero, so D(2026, 3, 10) is midnight at the start of March 10,
// the form the day-boundary rows below use.
KivDate D(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return KivDate::fromParts(y, mo, d, h, mi, s);
}

// Chooses a list entry the way a user's pick does: the entry becomes current
// and the list reports it as activated.
void Choose(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(text);
    // On a missing entry QVERIFY2 records the failure, named by the text, and returns from this
    // helper before the list is touched.
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, which Qt sends only for user picks; emitting
    // it reaches slots connected to activated as a real choice would.
    emit combo->activated(index);
}

} // namespace

void tst_DatePickers::shortcutTable_data()
{
    QTest::addColumn<KivDate>("now");
    QTest::addColumn<QString>("name");
    QTest::addColumn<KivDate>("start");
    QTest::addColumn<KivDate>("end");

    // At 14:37:25 the rows show the rules: LAST HOUR spans the previous whole hour (13:00 to
    // 14:00), ranges ending now drop the seconds (14:37), and whole-day ranges end at midnight
    // today.
    const KivDate march10 = D(2026, 3, 10, 14, 37, 25);
    QTest::newRow("LAST HOUR at 14:37") << march10 << "LAST HOUR" << D(2026, 3, 10, 13) << D(2026, 3, 10, 14);
    // Names are matched without regard to case.
    QTest::newRow("last hour, lower case")
        << march10 << "last hour" << D(2026, 3, 10, 13) << D(2026, 3, 10, 14);
    QTest::newRow("TODAY") << march10 << "TODAY" << D(2026, 3, 10) << D(2026, 3, 10, 14, 37);
    QTest::newRow("YESTERDAY") << march10 << "YESTERDAY" << D(2026, 3, 9) << D(2026, 3, 10);
    QTest::newRow("YESTERDAY AND TODAY")
        << march10 << "YESTERDAY AND TODAY" << D(2026, 3, 9) << D(2026, 3, 10, 14, 37);
    // March 10 minus 7 days gives March 3; the end is midnight of March 10, not the present
    // minute.
    QTest::newRow("LAST 7 DAYS") << march10 << "LAST 7 DAYS" << D(2026, 3, 3) << D(2026, 3, 10);
    QTest::newRow("MONTH TO DATE") << march10 << "MONTH TO DATE" << D(2026, 3, 1) << D(2026, 3, 10);

    const KivDate may15 = D(2026, 5, 15, 10, 20);
    // In May the current quarter began April 1, so the last one runs January 1 to April 1; both
    // the QUATER and QUARTER spellings are accepted.
    QTest::newRow("LAST QUATER in May") << may15 << "LAST QUATER" << D(2026, 1, 1) << D(2026, 4, 1);
    QTest::newRow("LAST QUARTER, the other spelling")
        << may15 << "Last Quarter" << D(2026, 1, 1) << D(2026, 4, 1);
    QTest::newRow("QUATER TO DATE in May") << may15 << "QUATER TO DATE" << D(2026, 4, 1) << D(2026, 5, 15);
    QTest::newRow("QUARTER TO DATE, the other spelling")
        << may15 << "QUARTER TO DATE" << D(2026, 4, 1) << D(2026, 5, 15);
    QTest::newRow("LAST 30 DAYS") << may15 << "LAST 30 DAYS" << D(2026, 4, 15) << D(2026, 5, 15);
    // The end moves back 3 days from midnight May 15 to May 12, and the start is 30 days before
    // that, April 12.
    QTest::newRow("30 DAYS 3 DAYS AGO") << may15 << "30 DAYS 3 DAYS AGO" << D(2026, 4, 12) << D(2026, 5, 12);
    // Same rule over a year end: May 15 less 7 days is May 8, and 180 days before that is November
    // 9, 2025.
    QTest::newRow("180 DAYS 7 DAYS AGO") << may15 << "180 DAYS 7 DAYS AGO" << D(2025, 11, 9) << D(2026, 5, 8);

    // 08:00:59 checks that seconds are dropped even at 59, and January puts the previous month,
    // quarter and year in 2021; ALL starts at 1970-01-01.
    const KivDate january10 = D(2022, 1, 10, 8, 0, 59);
    QTest::newRow("LAST MONTH across the year")
        << january10 << "LAST MONTH" << D(2021, 12, 1) << D(2022, 1, 1);
    QTest::newRow("LAST YEAR") << january10 << "LAST YEAR" << D(2021, 1, 1) << D(2022, 1, 1);
    QTest::newRow("YEAR TO DATE") << january10 << "YEAR TO DATE" << D(2022, 1, 1) << D(2022, 1, 10);
    QTest::newRow("LAST QUATER in January") << january10 << "LAST QUATER" << D(2021, 10, 1) << D(2022, 1, 1);
    QTest::newRow("ALL") << january10 << "ALL" << D(1970, 1, 1) << D(2022, 1, 10, 8, 0);

    // From March 31 the previous month is February, which has no 31st; the range still runs from
    // the first of February to the first of March.
    QTest::newRow("LAST MONTH from March 31")
        << D(2026, 3, 31, 12) << "LAST MONTH" << D(2026, 2, 1) << D(2026, 3, 1);
}

void tst_DatePickers::shortcutTable()
{
    QFETCH(KivDate, now);
    QFETCH(QString, name);
    QFETCH(KivDate, start);
    QFETCH(KivDate, end);
    KivDate gotStart;
    KivDate gotEnd;
    // A known name makes ApplyShortcut return true and write both ends through its reference
    // arguments.
    QVERIFY(CommonUIDatePickerLogic::ApplyShortcut(name, now, gotStart, gotEnd));
    QCOMPARE(gotStart, start);
    QCOMPARE(gotEnd, end);
}

void tst_DatePickers::unknownShortcutChangesNothing_data()
{
    QTest::addColumn<QString>("name");
    // Only the listed counts are recognised, so a well-formed but unlisted count is refused like
    // free text.
    QTest::newRow("a day count that is not listed") << "LAST 10 DAYS";
    QTest::newRow("an ago count that is not listed") << "30 DAYS 4 DAYS AGO";
    QTest::newRow("free text") << "NEXT WEEK";
    QTest::newRow("empty") << "";
}

void tst_DatePickers::unknownShortcutChangesNothing()
{
    QFETCH(QString, name);
    // Both ends start as distinct values so that any write by a refused name would show in the
    // comparisons below.
    KivDate start = D(2020, 2, 2, 2);
    KivDate end = D(2020, 3, 3, 3);
    QVERIFY(!CommonUIDatePickerLogic::ApplyShortcut(name, D(2026, 5, 15, 10), start, end));
    QCOMPARE(start, D(2020, 2, 2, 2));
    QCOMPARE(end, D(2020, 3, 3, 3));
}

void tst_DatePickers::shortcutListOrder()
{
    const QStringList names = CommonUIDatePickerLogic::ShortcutNames();
    // 36 names in four groups, as the indexes below fix them: 11 fixed names at 0 to 10, LAST N
    // DAYS at 11 to 16, N DAYS M DAYS AGO at 17 to 34, and ALL last at 35.
    QCOMPARE(names.size(), 11 + 6 + 18 + 1);
    // The dialog opens on this entry, which the dialog slot below expects at index 3.
    QCOMPARE(names.at(CommonUIDatePickerLogic::DefaultShortcutIndex), QStringLiteral("YESTERDAY AND TODAY"));
    QCOMPARE(names.at(11), QStringLiteral("LAST 30 DAYS"));
    QCOMPARE(names.at(16), QStringLiteral("LAST 180 DAYS"));
    QCOMPARE(names.at(17), QStringLiteral("30 DAYS 3 DAYS AGO"));
    QCOMPARE(names.at(20), QStringLiteral("45 DAYS 3 DAYS AGO"));
    QCOMPARE(names.at(34), QStringLiteral("180 DAYS 7 DAYS AGO"));
    QCOMPARE(names.last(), QStringLiteral("ALL"));
    QVERIFY(names.contains(QStringLiteral("LAST QUATER")));
    // Only the QUATER spelling is listed, even though ApplyShortcut also accepts QUARTER.
    QVERIFY(!names.contains(QStringLiteral("LAST QUARTER")));
    // Each listed name must be accepted and give a range whose start is strictly before its end at
    // May 15, 10:00.
    for (const QString &name : names) {
        KivDate start;
        KivDate end;
        QVERIFY2(
            CommonUIDatePickerLogic::ApplyShortcut(name, D(2026, 5, 15, 10), start, end), qPrintable(name));
        QVERIFY2(start < end, qPrintable(name));
    }
}

// This computer in US Eastern time (UTC-5, UTC-4 in summer), the collector
// at UTC-6 all year.
void tst_DatePickers::utcConversions_data()
{
    QTest::addColumn<int>("zone");
    QTest::addColumn<KivDate>("value");
    QTest::addColumn<KivDate>("display");
    QTest::addColumn<KivDate>("utc");
    using L = CommonUIDatePickerUTCLogic;
    const KivDate winter = D(2026, 1, 10, 8);
    const KivDate summer = D(2026, 7, 10, 8);
    // Display maps a value in this computer's zone to the chosen zone and ToUtc maps a value in
    // the chosen zone to UTC; for UTC itself 08:00 Eastern shows as 13:00 in winter and 12:00 in
    // summer, while ToUtc keeps 08:00.
    QTest::newRow("UTC, winter") << int(L::Utc) << winter << D(2026, 1, 10, 13) << winter;
    QTest::newRow("UTC, summer") << int(L::Utc) << summer << D(2026, 7, 10, 12) << summer;
    // Collector at UTC-6: 08:00 Eastern (13:00 UTC) shows as 07:00, and 08:00 collector time is
    // 14:00 UTC.
    QTest::newRow("Collector") << int(L::Collector) << winter << D(2026, 1, 10, 7) << D(2026, 1, 10, 14);
    QTest::newRow("Interface, winter") << int(L::Interface) << winter << winter << D(2026, 1, 10, 13);
    QTest::newRow("Interface, summer") << int(L::Interface) << summer << summer << D(2026, 7, 10, 12);
}

void tst_DatePickers::utcConversions()
{
    QFETCH(int, zone);
    QFETCH(KivDate, value);
    QFETCH(KivDate, display);
    QFETCH(KivDate, utc);
    TestApp app;
    TimeZoneInfo eastern;
    // A bias of 300 minutes with a daylight bias of -60 gives UTC-5 in winter and UTC-4 in summer,
    // as the winter and summer rows expect.
    eastern.bias = 300;
    eastern.standardName = QStringLiteral("Eastern Standard Time");
    eastern.daylightBias = -60;
    eastern.hasDaylightDate = true;
    SetTimeZoneInfo(&eastern);

    CommonUIDatePickerUTCLogic logic;
    logic.Init(QStringLiteral("99"), -360, -300);
    const auto z = static_cast<CommonUIDatePickerUTCLogic::Zone>(zone);
    QCOMPARE(logic.Display(value, z), display);
    QCOMPARE(logic.ToUtc(value, z), utc);

    // After ChangeZone the start and end setters take values in the chosen zone, so UtcStartText
    // shows the same UTC time that ToUtc gave.
    logic.ChangeZone(z);
    logic.setStart(value);
    // The end is 1.5 seconds past the start, yet after Finish the UTC end is only 1 second past,
    // so the half second is dropped.
    logic.setEnd(value.addMSecs(1500));
    QCOMPARE(logic.UtcStartText(), utc.format(QStringLiteral("mm/dd/yyyy HH:nn:ss")));
    logic.Finish();
    // InteractiveStart and InteractiveEnd are read after Finish, which turns the shown range into
    // UTC.
    QCOMPARE(logic.InteractiveStart(), utc);
    QCOMPARE(logic.InteractiveEnd(), utc.addSecs(1));
    QCOMPARE(CommonUIDatePickerUTCLogic::InterfaceZoneName(), QStringLiteral("Eastern Standard Time"));
}

// At 10:39 on this computer in US Eastern time (15:39 UTC), with the
// collector at UTC-6: whatever zone the pickers show, LAST HOUR is the hour
// that ended at 15:00 UTC, never one in the future.
void tst_DatePickers::utcShortcutsTakeNowInTheDisplayZone_data()
{
    QTest::addColumn<int>("zone");
    QTest::addColumn<KivDate>("shownStart");
    using L = CommonUIDatePickerUTCLogic;
    // Now is 15:39 UTC, shown as 15:39, 09:39 collector time or 10:39 Eastern; the last whole hour
    // in each starts at 14:00, 08:00 or 09:00, all of them 14:00 UTC.
    QTest::newRow("UTC") << int(L::Utc) << D(2026, 1, 10, 14);
    QTest::newRow("Collector") << int(L::Collector) << D(2026, 1, 10, 8);
    QTest::newRow("Interface") << int(L::Interface) << D(2026, 1, 10, 9);
}

void tst_DatePickers::utcShortcutsTakeNowInTheDisplayZone()
{
    QFETCH(int, zone);
    QFETCH(KivDate, shownStart);
    TestApp app;
    TimeZoneInfo eastern;
    eastern.bias = 300;
    eastern.standardName = QStringLiteral("Eastern Standard Time");
    eastern.daylightBias = -60;
    eastern.hasDaylightDate = true;
    SetTimeZoneInfo(&eastern);
    // The manual clock reads in this computer's zone: 10:39:12 Eastern is 15:39:12 UTC.
    ManualClock clock(D(2026, 1, 10, 10, 39, 12));
    SetClock(&clock);

    CommonUIDatePickerUTCLogic logic;
    logic.Init(QStringLiteral("99"), -360, -300);
    logic.ChangeZone(static_cast<CommonUIDatePickerUTCLogic::Zone>(zone));
    // ChooseShortcut comes after ChangeZone, and start() reports its result in the display zone.
    QVERIFY(logic.ChooseShortcut(QStringLiteral("LAST HOUR")));
    QCOMPARE(logic.start(), shownStart);
    logic.Finish();
    QCOMPARE(logic.InteractiveStart(), D(2026, 1, 10, 14));
    QCOMPARE(logic.InteractiveEnd(), D(2026, 1, 10, 15));
}

void tst_DatePickers::pickerStartsWithYesterdayAndToday()
{
    TestApp app;
    ManualClock clock(D(2026, 3, 10, 14, 37, 25));
    SetClock(&clock);
    // The dialog is built after SetClock, so its opening range is computed from the manual time.
    CommonUIDatePicker dialog;
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Select Date Range to Import"));
    auto *list = dialog.findChild<QComboBox *>(QStringLiteral("cboRelDateSetting"));
    auto *start = dialog.findChild<QDateTimeEdit *>(QStringLiteral("dtStart"));
    auto *end = dialog.findChild<QDateTimeEdit *>(QStringLiteral("dtEnd"));
    QVERIFY(list && start && end);
    // Index 3 is DefaultShortcutIndex's YESTERDAY AND TODAY, and the dates match that row of the
    // shortcut table: March 9 to 14:37 today.
    QCOMPARE(list->currentIndex(), 3);
    QCOMPARE(list->currentText(), QStringLiteral("YESTERDAY AND TODAY"));
    QCOMPARE(KivDate::fromQDateTime(start->dateTime()), D(2026, 3, 9));
    QCOMPARE(KivDate::fromQDateTime(end->dateTime()), D(2026, 3, 10, 14, 37));
    // Parallel lists: the action named keys[i] must carry the caption captions[i].
    const QStringList captions{QStringLiteral("Import"), QStringLiteral("Help"), QStringLiteral("Cancel")};
    const QStringList keys{QStringLiteral("wizard"), QStringLiteral("help"), QStringLiteral("cancel")};
    for (int i = 0; i < keys.size(); ++i) {
        auto *action = dialog.findChild<QAction *>(keys[i]);
        QVERIFY2(action, qPrintable(keys[i]));
        QCOMPARE(action->text(), captions[i]);
    }
}

// A shortcut chosen later takes the present time then, and a date changed by
// hand is what the caller gets.
void tst_DatePickers::pickerHandsBackTheChosenRange()
{
    TestApp app;
    ManualClock clock(D(2026, 3, 10, 14, 37, 25));
    SetClock(&clock);
    CommonUIDatePicker dialog;
    dialog.show();
    // The clock moves after the dialog is shown, so LAST HOUR at 16:05 giving 15:00 to 16:00 shows
    // the shortcut reads the clock when chosen.
    clock.set(D(2026, 3, 10, 16, 5));
    Choose(dialog.findChild<QComboBox *>(QStringLiteral("cboRelDateSetting")), QStringLiteral("LAST HOUR"));
    auto *start = dialog.findChild<QDateTimeEdit *>(QStringLiteral("dtStart"));
    QCOMPARE(KivDate::fromQDateTime(start->dateTime()), D(2026, 3, 10, 15));
    // A hand edit replaces only the start; the end keeps the shortcut's 16:00.
    start->setDateTime(D(2026, 3, 10, 14, 30).toQDateTime());
    // The wizard action is the Import button: it hides the dialog and leaves WasCancelled false.
    dialog.findChild<QAction *>(QStringLiteral("wizard"))->trigger();
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.WasCancelled());
    QCOMPARE(dialog.start(), D(2026, 3, 10, 14, 30));
    QCOMPARE(dialog.end(), D(2026, 3, 10, 16));
}

void tst_DatePickers::pickerCancels_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "cancel";
    QTest::newRow("close box") << "close";
    QTest::newRow("Escape") << "escape";
}

void tst_DatePickers::pickerCancels()
{
    QFETCH(QString, how);
    TestApp app;
    CommonUIDatePicker dialog;
    dialog.show();
    // Waiting for exposure lets the close request and the Escape key reach a shown window.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (how == QLatin1String("cancel"))
        dialog.findChild<QAction *>(QStringLiteral("cancel"))->trigger();
    else if (how == QLatin1String("close"))
        dialog.close();
    else
        QTest::keyClick(&dialog, Qt::Key_Escape);
    // Each of the three ways must hide the dialog and mark it cancelled.
    QVERIFY(!dialog.isVisible());
    QVERIFY(dialog.WasCancelled());
}

// QTEST_MAIN supplies main and runs each private slot; the moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(tst_DatePickers)
#include "tst_datepickers.moc"
