// Slot arithmetic of the type codes and the slot manager: interval tables,
// alignment, slot counts and stamps, the daily window rules, the indirect
// shift, errors, and naive stamps across daylight-saving days.

#include "catalogue/CommonTypeDateManager.h"
#include "catalogue/CommonTypeVarRec.h"
#include "catalogue/VarTypeFunctions.h"
#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/KivError.h"
#include "support/TestApp.h"

#include <QtTest>

#include <ctime>

using namespace VarTypeFunctions;

// Registers both types with Qt's meta-type system so they can serve as data columns in addColumn
// and QFETCH.
Q_DECLARE_METATYPE(KivDate)
Q_DECLARE_METATYPE(CommonTypeVarRec)

namespace {

// Takes seconds as well, which the Second-type alignment needs.
KivDate D(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return KivDate::fromParts(y, mo, d, h, mi, s);
}

// A record as the loaders build it: type and interface type first, then the window.
CommonTypeVarRec Record(
    const QString &code, const KivVariant &interfaceType, const KivVariant &start, const KivVariant &stop)
{
    CommonTypeVarRec r;
    r.Vartype(code);
    r.InterfaceType(interfaceType);
    r.StartTime(start);
    r.StopTime(stop);
    return r;
}

// Walks the manager from its current slot to the end, which consumes it: a second call on the same
// manager returns an empty list.
QList<KivDate> Stamps(CommonTypeDateManager &m)
{
    QList<KivDate> out;
    while (!m.isEOF()) {
        out.append(m.NorvTAMOslotDateStamp());
        m.MoveNext();
    }
    return out;
}

// Stamp lists are compared as joined text, so a failing comparison prints both lists readably.
QString Show(const QList<KivDate> &dates)
{
    QStringList parts;
    for (const KivDate &d : dates)
        parts << d.format(QStringLiteral("yyyy-mm-dd hh:nn"));
    return parts.join(QLatin1Char(','));
}

} // namespace

// Covers the free VarTypeFunctions tables and alignment, and CommonTypeDateManager's slot walk
// with and without the indirect shift.
class TestTimeSlots : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void intervalTables_data();
    void intervalTables();
    void alignToSlot_data();
    void alignToSlot();
    void alignToLocalSlot_data();
    void alignToLocalSlot();

    void slotTables_data();
    void slotTables();
    void slotWindowOfFirstSlot_data();
    void slotWindowOfFirstSlot();
    void freshManagerIsAtEnd();
    void startAfterEndYieldsNothing();
    void daylightSavingDaysKeepEvenNaiveStamps_data();
    void daylightSavingDaysKeepEvenNaiveStamps();

    void secondTypeCannotBeSliced();
    void slotCountBeyond32BitsOverflows();
    void slotMinutesBeyond32BitsOverflow();

private:
    void setIndirect(bool on);
    std::unique_ptr<TestApp> m_app;
};

void TestTimeSlots::init()
{
    // Each test gets a fresh app; the slot tests set the indirect option on it as they need.
    m_app = std::make_unique<TestApp>();
}

void TestTimeSlots::cleanup()
{
    m_app.reset();
}

// Writes the Z8_INDIRECT_TYPE option as TRUE or FALSE; slotTables sets it on every row, either
// way.
void TestTimeSlots::setIndirect(bool on)
{
    AppConfiguration().setItem(
        QStringLiteral("NORVTAMO\\Z8_INDIRECT_TYPE"), on ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

void TestTimeSlots::intervalTables_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("perDay");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("className");
    QTest::addColumn<bool>("daily");
    QTest::addColumn<bool>("text");

    auto row = [](const char *code, int perDay, int minutes, const char *name, const char *table,
                   const char *cls, bool daily, bool text) {
        // An empty code cannot name a data row, so that row is called empty.
        QTest::newRow(*code ? code : "empty")
            << QString::fromLatin1(code) << perDay << minutes << QString::fromLatin1(name)
            << QString::fromLatin1(table) << QString::fromLatin1(cls) << daily << text;
    };
    // Each kind has three codes: Parameter, Calculated and Text Parameter. Slots per day times
    // minutes per slot is 1440 for every kind but Second. Only P, C and T are daily, and only the
    // third code of each kind is text.
    row("P", 1, 1440, "Day", "DATATBL", "Parameter", true, false);
    row("C", 1, 1440, "Day", "DATATBL", "Calculated", true, false);
    row("T", 1, 1440, "Day", "DATATBL", "Text Parameter", true, true);
    row("4", 6, 240, "4 Hours", "DATADD4", "Parameter", false, false);
    row("G", 6, 240, "4 Hours", "DATADD4", "Calculated", false, false);
    row("E", 6, 240, "4 Hours", "DATADD4", "Text Parameter", false, true);
    row("H", 24, 60, "Hour", "DATADDH", "Parameter", false, false);
    row("N", 24, 60, "Hour", "DATADDH", "Calculated", false, false);
    row("B", 24, 60, "Hour", "DATADDH", "Text Parameter", false, true);
    row("3", 48, 30, "30 Minutes", "DATADD3", "Parameter", false, false);
    row("W", 48, 30, "30 Minutes", "DATADD3", "Calculated", false, false);
    row("Q", 48, 30, "30 Minutes", "DATADD3", "Text Parameter", false, true);
    row("F", 96, 15, "15 Minutes", "DATADDF", "Parameter", false, false);
    row("V", 96, 15, "15 Minutes", "DATADDF", "Calculated", false, false);
    row("X", 96, 15, "15 Minutes", "DATADDF", "Text Parameter", false, true);
    row("5", 288, 5, "5 Minutes", "DATADD5", "Parameter", false, false);
    row("Y", 288, 5, "5 Minutes", "DATADD5", "Calculated", false, false);
    row("R", 288, 5, "5 Minutes", "DATADD5", "Text Parameter", false, true);
    row("1", 1440, 1, "Minute", "DATADD1", "Parameter", false, false);
    row("S", 1440, 1, "Minute", "DATADD1", "Calculated", false, false);
    row("A", 1440, 1, "Minute", "DATADD1", "Text Parameter", false, true);
    // A Second slot is shorter than a minute, so 86400 slots a day come with 0 minutes per slot.
    row("9", 86400, 0, "Second", "DATADDX", "Parameter", false, false);
    row("0", 86400, 0, "Second", "DATADDX", "Calculated", false, false);
    row("8", 86400, 0, "Second", "DATADDX", "Text Parameter", false, true);
    // No known kind: daily table and Day name, but not a daily type.
    row("Z", 1, 1440, "Day", "DATATBL", "Parameter", false, false);
    // The sets are matched case-sensitively.
    row("h", 1, 1440, "Day", "DATATBL", "Parameter", false, false);
    // The empty code is in every set: each routine answers with its first test.
    row("", 24, 60, "Day", "DATADDH", "Parameter", true, true);
}

void TestTimeSlots::intervalTables()
{
    QFETCH(QString, code);
    QFETCH(int, perDay);
    QFETCH(int, minutes);
    QFETCH(QString, name);
    QFETCH(QString, table);
    QFETCH(QString, className);
    QFETCH(bool, daily);
    QFETCH(bool, text);
    QCOMPARE(IntervalsPerDay(code), perDay);
    QCOMPARE(MinutesPerSlot(code), minutes);
    QCOMPARE(IntervalName(code), name);
    QCOMPARE(IntervalTableCode(code), table);
    QCOMPARE(VarTypeClassName(code), className);
    QCOMPARE(IsDailyType(code), daily);
    QCOMPARE(IsTextType(code), text);
}

void TestTimeSlots::alignToSlot_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<KivDate>("aligned");
    QTest::addColumn<KivDate>("shifted"); // offset -300 minutes

    const KivDate day = D(2021, 1, 1);
    // 10:17:42.250 is truncated to the start of its slot, and the milliseconds are dropped. That
    // gives midnight for a day, 08:00 for four hours, 10:00 for an hour or half hour, 10:15 for 15
    // or 5 minutes, 10:17 for a minute and 10:17:42 for a second. With the -300 shift, the daily
    // slot starts at local midnight, 05:00 UTC.
    QTest::newRow("day") << "P" << day << day.addMinutes(300);
    // 10:17 UTC is 05:17 local: the local slot 04:00 to 08:00 starts at 09:00 UTC.
    QTest::newRow("4 hours") << "G" << D(2021, 1, 1, 8) << D(2021, 1, 1, 9);
    // The shift leaves the shorter slots unchanged, since 300 minutes is a whole number of each of
    // them.
    QTest::newRow("hour") << "H" << D(2021, 1, 1, 10) << D(2021, 1, 1, 10);
    QTest::newRow("30 minutes") << "W" << D(2021, 1, 1, 10) << D(2021, 1, 1, 10);
    QTest::newRow("15 minutes") << "F" << D(2021, 1, 1, 10, 15) << D(2021, 1, 1, 10, 15);
    QTest::newRow("5 minutes") << "Y" << D(2021, 1, 1, 10, 15) << D(2021, 1, 1, 10, 15);
    QTest::newRow("minute") << "S" << D(2021, 1, 1, 10, 17) << D(2021, 1, 1, 10, 17);
    QTest::newRow("second") << "9" << D(2021, 1, 1, 10, 17, 42) << D(2021, 1, 1, 10, 17, 42);
    // No known kind: midnight, shifted the other way.
    QTest::newRow("unknown") << "Z" << day << day.addMinutes(-300);
    // The empty code is first tested against the four-hour set.
    QTest::newRow("empty") << "" << D(2021, 1, 1, 8) << D(2021, 1, 1, 9);
}

void TestTimeSlots::alignToSlot()
{
    QFETCH(QString, code);
    QFETCH(KivDate, aligned);
    QFETCH(KivDate, shifted);
    const KivDate date = D(2021, 1, 1, 10, 17, 42).addMSecs(250);
    QCOMPARE(AlignToSlot(date, code), aligned);
    // The shifted alignment takes the local offset in minutes, as a double.
    QCOMPARE(AlignToSlotShifted(date, code, -300.0), shifted);
}

// A UTC date aligned to the local slot that holds it (local = UTC + offset),
// given back in UTC.
void TestTimeSlots::alignToLocalSlot_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<double>("offset");
    QTest::addColumn<KivDate>("date");
    QTest::addColumn<KivDate>("shifted");

    // West of UTC: 03:00 UTC is 22:00 of the local day before, which began
    // at 05:00 UTC that day.
    QTest::newRow("day west, local evening") << "P" << -300.0 << D(2021, 1, 1, 3) << D(2020, 12, 31, 5);
    // 05:00 UTC is exactly local midnight, so it is already the start of its slot.
    QTest::newRow("day west, local midnight") << "P" << -300.0 << D(2021, 1, 1, 5) << D(2021, 1, 1, 5);
    // East of UTC: 16:00 UTC is 02:00 of the next local day, which began at
    // 14:00 UTC.
    QTest::newRow("day east, local morning") << "P" << 600.0 << D(2021, 1, 1, 16) << D(2021, 1, 1, 14);
    // 10:00 UTC is 20:00 local on 1 January, a local day that began at 14:00 UTC on 31 December.
    QTest::newRow("day east, local evening") << "P" << 600.0 << D(2021, 1, 1, 10) << D(2020, 12, 31, 14);
    // 02:00 UTC is 21:00 local: the local slot 20:00 to 24:00.
    QTest::newRow("4 hours west") << "4" << -300.0 << D(2021, 1, 1, 2) << D(2021, 1, 1, 1);
    // Offsets that are no whole hour: 10:17 UTC is 06:47 at -3:30 and 16:02 at +5:45.
    QTest::newRow("hour at -3:30") << "H" << -210.0 << D(2021, 1, 1, 10, 17) << D(2021, 1, 1, 9, 30);
    // Local 16:02 aligns to 16:00, which is 10:15 UTC.
    QTest::newRow("30 minutes at +5:45") << "3" << 345.0 << D(2021, 1, 1, 10, 17) << D(2021, 1, 1, 10, 15);
}

void TestTimeSlots::alignToLocalSlot()
{
    QFETCH(QString, code);
    QFETCH(double, offset);
    QFETCH(KivDate, date);
    QFETCH(KivDate, shifted);
    QCOMPARE(AlignToSlotShifted(date, code, offset), shifted);
}

void TestTimeSlots::slotTables_data()
{
    QTest::addColumn<CommonTypeVarRec>("record");
    QTest::addColumn<bool>("indirect");
    QTest::addColumn<KivDate>("start");
    QTest::addColumn<KivDate>("end");
    QTest::addColumn<int>("numberOfSlots");
    QTest::addColumn<QList<KivDate>>("stamps");

    // dailyNext has a null interface type, which counts as not SAME, so its window runs into the
    // next day.
    const KivVariant null = KivVariant::null();
    const KivVariant midnight(QStringLiteral("00:00"));
    const CommonTypeVarRec hourly = Record(QStringLiteral("H"), QStringLiteral("SAME"), midnight, null);
    const CommonTypeVarRec daily = Record(QStringLiteral("P"), QStringLiteral("SAME"), midnight, null);
    const CommonTypeVarRec dailyNext = Record(QStringLiteral("P"), null, midnight, null);
    const CommonTypeVarRec dailyMorning
        = Record(QStringLiteral("P"), null, QStringLiteral("07:00"), QStringLiteral("06:59"));

    // Builds n stamps spaced by the slot length from the first; the index is widened before the
    // multiplication.
    auto every = [](KivDate first, int n, int minutes) {
        QList<KivDate> out;
        for (int i = 0; i < n; ++i)
            out << first.addMinutes(static_cast<qint64>(i) * minutes);
        return out;
    };

    // From 00:00 to the next midnight there are 24 hourly slots, the last one ending exactly at
    // the end.
    QTest::newRow("24 hourly slots, last ends at the end")
        << hourly << false << D(2021, 1, 1) << D(2021, 1, 2) << 24 << every(D(2021, 1, 1), 24, 60);
    // The end aligns down to 23:00.
    QTest::newRow("end at 23:30 gives 23 slots")
        << hourly << false << D(2021, 1, 1) << D(2021, 1, 1, 23, 30) << 23 << every(D(2021, 1, 1), 23, 60);
    // The 10:17 start aligns to 10:15, and with the end at 11:00 the slots are 10:15, 10:30 and
    // 10:45.
    QTest::newRow("15 minutes aligned down")
        << Record(QStringLiteral("F"), QStringLiteral("SAME"), midnight, null) << false
        << D(2021, 1, 1, 10, 17) << D(2021, 1, 1, 11) << 3 << every(D(2021, 1, 1, 10, 15), 3, 15);
    // 10:17 aligns down to 08:00; with the end at 16:00 the slots are 08:00 and 12:00.
    QTest::newRow("4 hours aligned down")
        << Record(QStringLiteral("4"), QStringLiteral("SAME"), midnight, null) << false
        << D(2021, 1, 1, 10, 17) << D(2021, 1, 1, 16) << 2 << every(D(2021, 1, 1, 8), 2, 240);
    QTest::newRow("daily, same day window")
        << daily << false << D(2021, 1, 1) << D(2021, 1, 3) << 2 << every(D(2021, 1, 1), 2, 1440);
    // The third day's window would end after 06:00.
    QTest::newRow("daily, end at 06:00 still two")
        << daily << false << D(2021, 1, 1) << D(2021, 1, 3, 6) << 2 << every(D(2021, 1, 1), 2, 1440);
    // The end day counts once the part of it after midnight is longer than the window.
    QTest::newRow("daily, short window completes the end day")
        << Record(
               QStringLiteral("P"), QStringLiteral("SAME"), QStringLiteral("01:00"), QStringLiteral("05:58"))
        << false << D(2021, 1, 1) << D(2021, 1, 3, 6) << 3 << every(D(2021, 1, 1), 3, 1440);
    // A window that runs into the next day starts on the day before the start, so 31 December, 1
    // January and 2 January are read.
    QTest::newRow("daily into next day starts the day before")
        << dailyNext << false << D(2021, 1, 1) << D(2021, 1, 3) << 3 << every(D(2020, 12, 31), 3, 1440);
    QTest::newRow("daily 07:00 to 06:59 next day")
        << dailyMorning << false << D(2021, 1, 1) << D(2021, 1, 3) << 3 << every(D(2020, 12, 31), 2, 1440);
    // Offset -300: local midnight is 05:00 UTC.
    QTest::newRow("indirect shift moves daily slots to 05:00")
        << daily << true << D(2021, 1, 1, 5) << D(2021, 1, 3, 5) << 2 << every(D(2021, 1, 1, 5), 2, 1440);
    // A start before 05:00 UTC lies in the local day before: that day is read
    // (a previous run that ended there could not complete it).
    QTest::newRow("indirect start in the local evening reads its local day")
        << daily << true << D(2021, 1, 1, 2) << D(2021, 1, 3, 5) << 3 << every(D(2020, 12, 31, 5), 3, 1440);
    // The end day counts by its local part: 06:00 local (11:00 UTC) completes
    // a window of 01:00 to 05:58 local.
    QTest::newRow("indirect end day completed in local time")
        << Record(
               QStringLiteral("P"), QStringLiteral("SAME"), QStringLiteral("01:00"), QStringLiteral("05:58"))
        << true << D(2021, 1, 1, 5) << D(2021, 1, 3, 11) << 3 << every(D(2021, 1, 1, 5), 3, 1440);
    // 02:00 UTC is 21:00 local, in the slot from 20:00 (01:00 UTC). The 13:00 UTC end is 08:00
    // local, leaving slots at 01:00, 05:00 and 09:00 UTC.
    QTest::newRow("indirect 4-hour slots follow the local clock")
        << Record(QStringLiteral("4"), QStringLiteral("SAME"), midnight, null) << true << D(2021, 1, 1, 2)
        << D(2021, 1, 1, 13) << 3 << every(D(2021, 1, 1, 1), 3, 240);
    // 300 minutes is twenty quarter hours, so the quarter-hour slots fall where they would without
    // the shift.
    QTest::newRow("indirect shift leaves 15 minutes alone")
        << Record(QStringLiteral("F"), QStringLiteral("SAME"), midnight, null) << true
        << D(2021, 1, 1, 10, 17) << D(2021, 1, 1, 11) << 3 << every(D(2021, 1, 1, 10, 15), 3, 15);
}

void TestTimeSlots::slotTables()
{
    QFETCH(CommonTypeVarRec, record);
    QFETCH(bool, indirect);
    QFETCH(KivDate, start);
    QFETCH(KivDate, end);
    QFETCH(int, numberOfSlots);
    QFETCH(QList<KivDate>, stamps);
    setIndirect(indirect);
    CommonTypeDateManager m;
    // Every row passes an offset of -300; the rows with indirect off still produce UTC slot
    // boundaries.
    QVERIFY(m.Init(start, end, record, -300.0));
    QCOMPARE(m.NumberOfSlots(), numberOfSlots);
    QCOMPARE(Show(Stamps(m)), Show(stamps));
}

void TestTimeSlots::slotWindowOfFirstSlot_data()
{
    QTest::addColumn<CommonTypeVarRec>("record");
    QTest::addColumn<KivDate>("slotStart");
    QTest::addColumn<KivDate>("slotEnd");

    const KivVariant null = KivVariant::null();
    // With an hourly SAME record, the first slot covers 00:00 to 01:00.
    QTest::newRow("hourly 0 to 60") << Record(
        QStringLiteral("H"), QStringLiteral("SAME"), QStringLiteral("00:00"), null)
                                    << D(2021, 1, 1) << D(2021, 1, 1, 1);
    // The first daily slot begins at 07:00 on the day before the start and runs to 07:00, the
    // minute after the 06:59 stop.
    QTest::newRow("daily 07:00 to 06:59 next day")
        << Record(QStringLiteral("P"), null, QStringLiteral("07:00"), QStringLiteral("06:59"))
        << D(2020, 12, 31, 7) << D(2021, 1, 1, 7);
    // A 23:59 stop closes the slot at the next midnight, and lower-case same is read as SAME.
    QTest::newRow("daily same day to 23:59") << Record(
        QStringLiteral("P"), QStringLiteral("same"), QStringLiteral("00:00"), QStringLiteral("23:59"))
                                             << D(2021, 1, 1) << D(2021, 1, 2);
}

void TestTimeSlots::slotWindowOfFirstSlot()
{
    QFETCH(CommonTypeVarRec, record);
    QFETCH(KivDate, slotStart);
    QFETCH(KivDate, slotEnd);
    CommonTypeDateManager m;
    // With an offset of 0, the windows are read in UTC as given.
    m.Init(D(2021, 1, 1), D(2021, 1, 5), record, 0);
    QCOMPARE(m.SlotStart(), slotStart);
    QCOMPARE(m.SlotEnd(), slotEnd);
}

void TestTimeSlots::freshManagerIsAtEnd()
{
    // A default manager has no slots and is already at the end, so Stamps returns nothing for it.
    CommonTypeDateManager m;
    QCOMPARE(m.NumberOfSlots(), 0);
    QVERIFY(m.isEOF());
}

void TestTimeSlots::startAfterEndYieldsNothing()
{
    CommonTypeDateManager m;
    m.Init(D(2021, 1, 2), D(2021, 1, 1),
        Record(QStringLiteral("H"), QStringLiteral("SAME"), KivVariant(), KivVariant()), 0);
    QCOMPARE(m.NumberOfSlots(), 24); // the count uses the absolute difference
    // No slot is produced: the manager is at the end straight after Init.
    QVERIFY(m.isEOF());
}

void TestTimeSlots::daylightSavingDaysKeepEvenNaiveStamps_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<KivDate>("day");
    QTest::newRow("Berlin spring forward") << QByteArray("Europe/Berlin") << D(2021, 3, 28);
    QTest::newRow("Berlin fall back") << QByteArray("Europe/Berlin") << D(2021, 10, 31);
    QTest::newRow("Sydney fall back") << QByteArray("Australia/Sydney") << D(2021, 4, 4);
}

void TestTimeSlots::daylightSavingDaysKeepEvenNaiveStamps()
{
    QFETCH(QByteArray, zone);
    QFETCH(KivDate, day);
    // Saves TZ and sets it to the zone; tzset makes the C runtime read the new value.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", zone);
    tzset();
    CommonTypeDateManager m;
    m.Init(day, day.addDays(1),
        Record(QStringLiteral("F"), QStringLiteral("SAME"), KivVariant(), KivVariant()), 0);
    // Stamps are collected before TZ is restored, so the walk runs under the chosen zone.
    const QList<KivDate> stamps = Stamps(m);
    // A null saved value means TZ was unset, so it is removed rather than set to an empty value.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();

    // 96 quarter hours whatever the day's local length, including the
    // local hour that is skipped or repeated.
    QCOMPARE(stamps.size(), 96);
    // Stamp i lies exactly 15 × i minutes after midnight, so stamp 8 is 02:00 and stamp 12 is
    // 03:00, even where the local clock skips or repeats that hour.
    for (int i = 0; i < stamps.size(); ++i)
        QCOMPARE(KivDate::diffMinutes(day, stamps[i]), qint64(15) * i);
    QCOMPARE(stamps[8], D(day.year(), day.month(), day.day(), 2));
    QCOMPARE(stamps[12], D(day.year(), day.month(), day.day(), 3));
}

void TestTimeSlots::secondTypeCannotBeSliced()
{
    CommonTypeDateManager m;
    try {
        // A Second-type record has no whole-minute slot, so Init throws instead of returning.
        m.Init(D(2021, 1, 1), D(2021, 1, 2),
            Record(QStringLiteral("9"), QStringLiteral("SAME"), KivVariant(), KivVariant()), 0);
        QFAIL("Init sliced a Second type");
    } catch (const KivError &e) {
        // The thrown error carries number 11.
        QCOMPARE(e.number(), 11L);
    }
}

void TestTimeSlots::slotCountBeyond32BitsOverflows()
{
    CommonTypeDateManager m;
    try {
        // Minute slots from 1900 to 9999 span about 8099 years of some 525,949 minutes each. That
        // is roughly 4.26 billion slots, more than a qint32 holds, so Init throws error 6.
        m.Init(D(1900, 1, 1), D(9999, 1, 1),
            Record(QStringLiteral("1"), QStringLiteral("SAME"), KivVariant(), KivVariant()), 0);
        QFAIL("no overflow");
    } catch (const KivError &e) {
        QCOMPARE(e.number(), 6L);
    }
}

void TestTimeSlots::slotMinutesBeyond32BitsOverflow()
{
    // 4-hour slots over eight millennia: the count fits, the minute offset of
    // the late slots does not.
    CommonTypeDateManager m;
    QVERIFY(m.Init(D(1900, 1, 1), D(9999, 1, 1),
        Record(QStringLiteral("4"), QStringLiteral("SAME"), KivVariant(), KivVariant()), 0));
    // 2,147,483,647 / 240 is 8,947,848. Slot 8,947,849 is therefore the first whose minute offset,
    // 2,147,483,760, passes the qint32 maximum; slot 8,947,848 still fits at 2,147,483,520.
    const qint32 firstBad = std::numeric_limits<qint32>::max() / 240 + 1;
    // Only about 17.7 million four-hour slots are needed, which fits the count, so the walk can
    // reach the slot that overflows.
    QVERIFY(m.NumberOfSlots() > firstBad);
    for (qint32 i = 0; i < firstBad; ++i)
        m.MoveNext();
    // Both the stamp and the end test of that slot throw a KivError.
    QVERIFY_THROWS_EXCEPTION(KivError, m.NorvTAMOslotDateStamp());
    QVERIFY_THROWS_EXCEPTION(KivError, m.isEOF());
}

QTEST_GUILESS_MAIN(TestTimeSlots)
#include "tst_catalogue_timeslots.moc"
