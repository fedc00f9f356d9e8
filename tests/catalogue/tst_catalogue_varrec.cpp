// Variable records: the normalisation of every setter, the window minutes of
// daily and sub-daily types, and records built from CSV definition strings.

#include "catalogue/CommonTypeVar.h"
#include "catalogue/CommonTypeVarRec.h"
#include "runtime/AppContext.h"
#include "runtime/KivError.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/UserInterface.h"
#include "support/TestApp.h"

#include <QtTest>

// Tests how CommonTypeVarRec's setters turn loose KivVariant input into typed fields, how start
// and stop times become window minutes for each variable type and interface type, and how
// CommonTypeVar builds records from semicolon-separated definition strings, one at a time or by
// walking a cursor over facilities. Each test builds its own record or catalogue, while init gives
// every test a new TestApp wired to an ActivityCapture, so error lines a catalogue reports can be
// read back afterwards. Data-driven tests keep KivVariant values in their QTest columns, which the
// metatype declaration on this line makes possible.
Q_DECLARE_METATYPE(KivVariant)

namespace {

// Collects the activity lines an interactive main window would show.
class ActivityCapture final : public UserInterface
{
public:
    // Reports itself interactive, as a main window does; the tests then read any reported error
    // lines back from lines.
    bool isInteractive() const override { return true; }
    void addActivityLine(const QString &text) override { lines << text; }
    int activityLineCount() const override { return static_cast<int>(lines.size()); }
    QStringList lines;
};

// Builds a text variant from a Latin-1 literal, so a row can tell text such as "2.5" apart from
// the number 2.5.
KivVariant Text(const char *s)
{
    return KivVariant(QString::fromLatin1(s));
}

// A cursor over CSV definition strings, shaped like the CSV gatherer: only
// the walk of ReadNorvTAMOCSV is exercised with it.
struct CsvGathererStandIn
{
    // Each pair holds a facility ID and its definition strings, walked in list order; duplicates
    // are kept, so a walk can meet the same key twice.
    QList<QPair<QString, QStringList>> facilities;
    // f indexes facilities and is -1 before MoveFirst or when the list is empty; v indexes the
    // current facility's strings.
    int f = -1;
    int v = -1;
    // Counts every string across all facilities, duplicates included: in
    // csvWalkBuildsOneRecordPerKey that is 3 for CSVSCADA plus 1 for OTHER, so 4.
    qint32 TotalVariable() const
    {
        qint32 n = 0;
        for (const auto &p : facilities)
            n += static_cast<qint32>(p.second.size());
        return n;
    }
    void MoveFirst()
    {
        // An empty list leaves f at -1, so EOF_Facility is true at once and no facility is ever
        // indexed.
        f = facilities.isEmpty() ? -1 : 0;
        v = 0;
    }
    // Must be checked before EOF_Variable or any Current_ call, since those index facilities[f]
    // without a range check.
    bool EOF_Facility() const { return f < 0 || f >= facilities.size(); }
    void MoveNext_Facility()
    {
        ++f;
        v = 0;
    }
    QString Current_Facility() const { return facilities[f].first; }
    // v past the last string ends the inner walk; MoveNext_Facility puts v back to 0 for the next
    // facility.
    bool EOF_Variable() const { return v >= facilities[f].second.size(); }
    void MoveNext_Variable() { ++v; }
    QString Current_Variable() const { return facilities[f].second[v]; }
};

} // namespace

class TestVarRec : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void freshRecordIsEmpty();
    void scaleFactor_data();
    void scaleFactor();
    void decPlaces_data();
    void decPlaces();
    void interfaceType_data();
    void interfaceType();
    void dataApproval_data();
    void dataApproval();
    void textFields();
    void numberRaisesForNullAndText();
    void window_data();
    void window();
    void stopTimeKeepsValueWhenMinutesOverflow();

    void definitionStringBuildsRecord();
    void badDefinitionStringGivesNoRecord_data();
    void badDefinitionStringGivesNoRecord();
    void csvWalkBuildsOneRecordPerKey();

private:
    // Recreated for every test by init, so no configuration or captured lines carry over from one
    // test to the next.
    std::unique_ptr<TestApp> m_app;
    std::unique_ptr<ActivityCapture> m_ui;
};

void TestVarRec::init()
{
    m_app = std::make_unique<TestApp>();
    m_ui = std::make_unique<ActivityCapture>();
    // The app gets a raw pointer; the capture itself stays owned by m_ui.
    m_app->setUi(m_ui.get());
}

void TestVarRec::cleanup()
{
    // The app is released first so it never outlives the capture whose pointer it was given.
    m_app.reset();
    m_ui.reset();
}

// Defaults before any setter runs: empty strings, zero numbers and empty variants; the stop
// minutes are 0 here, while StopTime with null on an hourly type gives 60, so slot lengths only
// appear through the setters.
void TestVarRec::freshRecordIsEmpty()
{
    const CommonTypeVarRec r;
    QCOMPARE(r.gFacilID(), QString());
    QCOMPARE(r.gVarType(), QString());
    QCOMPARE(r.gScadaFactor(), 0.0);
    QCOMPARE(r.gDecPlaces(), qint16(0));
    QVERIFY(r.gHighRangeFilter().isEmpty());
    QVERIFY(r.gLowRangeFilter().isEmpty());
    QVERIFY(r.gDeadBand().isEmpty());
    QCOMPARE(r.gStopTimeMinutes(), 0);
}

// Zero, null and non-numeric text all fall back to a factor of 1, which leaves values unscaled;
// numeric text is parsed and a negative factor is kept as it is.
void TestVarRec::scaleFactor_data()
{
    QTest::addColumn<KivVariant>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("zero") << KivVariant(0.0) << 1.0;
    QTest::newRow("null") << KivVariant::null() << 1.0;
    QTest::newRow("text") << Text("abc") << 1.0;
    QTest::newRow("number text") << Text("2.5") << 2.5;
    QTest::newRow("negative") << KivVariant(-3) << -3.0;
}

void TestVarRec::scaleFactor()
{
    QFETCH(KivVariant, value);
    QFETCH(double, expected);
    CommonTypeVarRec r;
    r.ScadaFactor(value);
    QCOMPARE(r.gScadaFactor(), expected);
}

// Null or text falls back to 5 places. Fractions round half to even, so 2.5 gives 2 and 3.5 gives
// 4. 9999 fits a qint16 and is kept, while 40000 is above 32767 and also falls back to 5.
void TestVarRec::decPlaces_data()
{
    QTest::addColumn<KivVariant>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("null") << KivVariant::null() << 5;
    QTest::newRow("text") << Text("x") << 5;
    QTest::newRow("two") << KivVariant(2) << 2;
    QTest::newRow("half rounds to even, down") << KivVariant(2.5) << 2;
    QTest::newRow("half rounds to even, up") << KivVariant(3.5) << 4;
    QTest::newRow("no rounding marker") << KivVariant(9999) << 9999;
    QTest::newRow("beyond 16 bits") << KivVariant(40000) << 5;
}

void TestVarRec::decPlaces()
{
    QFETCH(KivVariant, value);
    QFETCH(int, expected);
    CommonTypeVarRec r;
    r.DecPlaces(value);
    QCOMPARE(int(r.gDecPlaces()), expected);
}

// Only the word SAME, in any letter case, gives 0; a leading blank, null, empty text or any other
// word gives 1.
void TestVarRec::interfaceType_data()
{
    QTest::addColumn<KivVariant>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("SAME") << Text("SAME") << 0;
    QTest::newRow("same") << Text("same") << 0;
    QTest::newRow("Same") << Text("Same") << 0;
    QTest::newRow("blank before is not same") << Text(" same") << 1;
    QTest::newRow("null") << KivVariant::null() << 1;
    QTest::newRow("empty text") << Text("") << 1;
    QTest::newRow("other") << Text("NEXT") << 1;
}

void TestVarRec::interfaceType()
{
    QFETCH(KivVariant, value);
    QFETCH(int, expected);
    CommonTypeVarRec r;
    r.InterfaceType(value);
    QCOMPARE(r.gInterfaceType(), expected);
}

// Numbers and numeric text, with blanks around it allowed, are taken; 12.5 rounds half to even to
// 12, and other text or null gives 0.
void TestVarRec::dataApproval_data()
{
    QTest::addColumn<KivVariant>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("number") << KivVariant(12) << 12;
    QTest::newRow("number text") << Text(" 7 ") << 7;
    QTest::newRow("half to even") << KivVariant(12.5) << 12;
    QTest::newRow("text") << Text("high") << 0;
    QTest::newRow("null") << KivVariant::null() << 0;
}

void TestVarRec::dataApproval()
{
    QFETCH(KivVariant, value);
    QFETCH(int, expected);
    CommonTypeVarRec r;
    r.DataApproval(value);
    QCOMPARE(r.gDataApproval(), expected);
}

// Shows which text setters trim: ScadaTag, FilterTag and FilterOperand are trimmed, ScadaStat is
// only upper-cased and Desc is kept as given. Units turns a number into its text, and a null Name
// reads back as an empty string.
void TestVarRec::textFields()
{
    CommonTypeVarRec r;
    r.ScadaTag(Text("  PLANT::A@@FLOW1 "));
    r.ScadaStat(Text(" avg"));
    r.FilterTag(Text(" PUMP1 "));
    r.FilterOperand(Text(" >= "));
    r.FilterValue(Text("x"));
    r.Name(KivVariant::null());
    r.Units(KivVariant(3));
    r.Desc(Text(" d "));
    r.HighRangeFilter(KivVariant::null());
    r.DeadBand(Text(""));
    QCOMPARE(r.gScadaTag(), QStringLiteral("PLANT::A@@FLOW1"));
    QCOMPARE(r.gScadaStat(), QStringLiteral(" AVG")); // upper-cased, not trimmed
    QCOMPARE(r.gFilterTag(), QStringLiteral("PUMP1"));
    QCOMPARE(r.gFilterOperand(), QStringLiteral(">="));
    QCOMPARE(r.gFilterValue(), 0.0);
    QCOMPARE(r.gName(), QString());
    QCOMPARE(r.gUnits(), QStringLiteral("3"));
    QCOMPARE(r.gDesc(), QStringLiteral(" d "));
    // HighRangeFilter and DeadBand keep null and empty text apart, while FilterValue turns text
    // that is no number into 0 and parses "1.5".
    QVERIFY(r.gHighRangeFilter().isNull());
    QCOMPARE(r.gDeadBand(), Text(""));
    r.FilterValue(Text("1.5"));
    QCOMPARE(r.gFilterValue(), 1.5);
}

// Number accepts numeric text but throws KivError for null and for non-numeric text, and a throw
// leaves the earlier value, 42, in place.
void TestVarRec::numberRaisesForNullAndText()
{
    CommonTypeVarRec r;
    r.Number(Text("42"));
    QCOMPARE(r.gNumber(), 42);
    QVERIFY_THROWS_EXCEPTION(KivError, r.Number(KivVariant::null()));
    QVERIFY_THROWS_EXCEPTION(KivError, r.Number(Text("n/a")));
    QCOMPARE(r.gNumber(), 42);
}

// Start and stop minutes per vartype code. An hourly H slot spans 60 minutes: a missing stop, a
// stop past 60 or a start past the slot falls back to 0 and 60, while 00:30 to 00:45 gives 30 and
// 45. F with nothing set gives its 15-minute slot.
void TestVarRec::window_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<KivVariant>("interfaceType");
    QTest::addColumn<KivVariant>("start");
    QTest::addColumn<KivVariant>("stop");
    QTest::addColumn<int>("startMinutes");
    QTest::addColumn<int>("stopMinutes");

    const KivVariant same = Text("SAME");
    const KivVariant null = KivVariant::null();
    QTest::newRow("hourly, no stop") << "H" << same << Text("00:00") << null << 0 << 60;
    QTest::newRow("hourly, stop capped") << "H" << same << Text("00:00") << Text("02:00") << 0 << 60;
    QTest::newRow("hourly, inner window") << "H" << same << Text("00:30") << Text("00:45") << 30 << 45;
    QTest::newRow("hourly, start past the slot") << "H" << same << Text("02:00") << null << 0 << 60;
    QTest::newRow("15 minutes, nothing set") << "F" << same << null << null << 0 << 15;
    // Only an interface type other than SAME adds the following day: 07:00 gives 420, the stop
    // 06:59 counts as 420 like 07:00, and 1440 more makes 1860; the SAME row below stays at 420.
    QTest::newRow("daily into next day")
        << "P" << Text("NEXT") << Text("07:00") << Text("06:59") << 420 << 1860;
    QTest::newRow("daily same day") << "P" << same << Text("07:00") << Text("06:59") << 420 << 420;
    // 23:59 counts as the end of the day, 1440, just as 06:59 counts as the minute after it.
    QTest::newRow("daily to 23:59 is the whole day")
        << "C" << same << Text("00:00") << Text("23:59") << 0 << 1440;
    // A stop that is no date is the slot length, without the next-day part.
    QTest::newRow("daily into next day, no stop") << "P" << null << null << null << 0 << 1440;
    // A full date counts its minutes from the zero date.
    QTest::newRow("daily, dates with a day part")
        << "P" << same << KivVariant(KivDate::fromParts(2021, 1, 1, 7))
        << KivVariant(KivDate::fromParts(2021, 1, 1, 8)) << 0 << 1440;
    // A date on the zero date is a time of day only, so 00:20 and 00:50 give 20 and 50 inside the
    // hour.
    QTest::newRow("hourly, time as a date")
        << "N" << same << KivVariant(KivDate::fromParts(1899, 12, 30, 0, 20))
        << KivVariant(KivDate::fromParts(1899, 12, 30, 0, 50)) << 20 << 50;
    // Code 9 has no window: both ends are 0 even when times are given.
    QTest::newRow("second type") << "9" << same << Text("00:00") << Text("00:01") << 0 << 0;
    // A plain number is not taken as a time, so both ends fall back to the hourly defaults 0 and
    // 60.
    QTest::newRow("number is no date") << "H" << same << KivVariant(0.01) << KivVariant(0.02) << 0 << 60;
}

void TestVarRec::window()
{
    QFETCH(QString, code);
    QFETCH(KivVariant, interfaceType);
    QFETCH(KivVariant, start);
    QFETCH(KivVariant, stop);
    QFETCH(int, startMinutes);
    QFETCH(int, stopMinutes);
    CommonTypeVarRec r;
    r.Vartype(KivVariant(code));
    r.InterfaceType(interfaceType);
    r.StartTime(start);
    r.StopTime(stop);
    QCOMPARE(r.gStartTimeMinutes(), startMinutes);
    QCOMPARE(r.gStopTimeMinutes(), stopMinutes);
}

// A date that far from the zero date has more minutes than an int holds (roughly 8,100 years at
// 525,960 minutes a year is about 4.3 billion, above 2,147,483,647), so StopTime keeps the 30
// minutes of the earlier call.
void TestVarRec::stopTimeKeepsValueWhenMinutesOverflow()
{
    CommonTypeVarRec r;
    r.Vartype(Text("H"));
    r.StopTime(Text("00:30"));
    r.StopTime(KivVariant(KivDate::fromParts(9999, 1, 1)));
    QCOMPARE(r.gStopTimeMinutes(), 30);
}

// The eight fields map in order to scada tag, start, stop, interface type, statistic, factor,
// decimal places and vartype. With next and type P, 07:00 and 06:59 give 420 and 1860 as in
// window; the filters stay null, the dead band is empty text and the ID is 0.
void TestVarRec::definitionStringBuildsRecord()
{
    CommonTypeVar catalogue;
    const QString data = QStringLiteral("Plant@@Flow1;07:00;06:59;next;avg;2.5;3;P");
    catalogue.ExpandVarDataToRecord(QStringLiteral("CSVSCADA"), data);
    QVERIFY(m_ui->lines.isEmpty());
    // Keys are upper-cased: any case of the same string finds the record.
    const auto r = catalogue.GetVarRecordCSV(QStringLiteral("csvscada"), data.toLower());
    QVERIFY(r);
    QCOMPARE(r->gFacilID(), QStringLiteral("CSVSCADA"));
    QCOMPARE(r->gScadaTag(), QStringLiteral("Plant@@Flow1"));
    QCOMPARE(r->gStartTimeMinutes(), 420);
    QCOMPARE(r->gStopTimeMinutes(), 1860);
    QCOMPARE(r->gInterfaceType(), 1);
    QCOMPARE(r->gScadaStat(), QStringLiteral("AVG"));
    QCOMPARE(r->gScadaFactor(), 2.5);
    QCOMPARE(r->gDecPlaces(), qint16(3));
    QCOMPARE(r->gVarType(), QStringLiteral("P"));
    QCOMPARE(r->gID(), 0);
    QCOMPARE(r->gDeadBand(), Text(""));
    QVERIFY(r->gHighRangeFilter().isNull());
    QVERIFY(r->gLowRangeFilter().isNull());
    // RecordKey joins the upper-cased facility and the upper-cased definition with a tilde, which
    // is why the lower-case lookup above finds the record.
    QCOMPARE(CommonTypeVar::RecordKey(QStringLiteral("csvscada"), data),
        QStringLiteral("CSVSCADA~PLANT@@FLOW1;07:00;06:59;NEXT;AVG;2.5;3;P"));
}

// Seven fields lack the vartype and give error 9; a decimals field that is no number, or an empty
// factor field, gives error 13.
void TestVarRec::badDefinitionStringGivesNoRecord_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("error");
    QTest::newRow("seven fields") << "T1;00:00;00:00;SAME;AVG;1;2"
                                  << "Error 9  Subscript out of range";
    QTest::newRow("decimals not a number") << "T1;00:00;00:00;SAME;AVG;1;x;H"
                                           << "Error 13  Type mismatch";
    QTest::newRow("factor not a number") << "T1;00:00;00:00;SAME;AVG;;2;H"
                                         << "Error 13  Type mismatch";
}

void TestVarRec::badDefinitionStringGivesNoRecord()
{
    QFETCH(QString, data);
    QFETCH(QString, error);
    CommonTypeVar catalogue;
    catalogue.ExpandVarDataToRecord(QStringLiteral("CSVSCADA"), data);
    // A failed definition stores nothing and reports a single activity line that names the whole
    // definition string.
    QVERIFY(!catalogue.GetVarRecordCSV(QStringLiteral("CSVSCADA"), data));
    QCOMPARE(m_ui->lines,
        QStringList{QStringLiteral("Error in Sub ExpandVaridToRecord(VarId = ") + data + QStringLiteral("): ")
            + error});
}

// a and its lower-case copy share one key, so CSVSCADA ends with two records, and the duplicate
// reports no error line. b, of type F with an empty stop, gets its 15-minute slot as the stop, and
// under OTHER only a exists.
void TestVarRec::csvWalkBuildsOneRecordPerKey()
{
    const QString a = QStringLiteral("T1;00:00;;SAME;AVG;1;2;H");
    const QString b = QStringLiteral("T2;00:00;;SAME;MAX;1;2;F");
    CsvGathererStandIn g;
    g.facilities = {{QStringLiteral("CSVSCADA"), {a, b, a.toLower()}}, {QStringLiteral("OTHER"), {a}}};
    CommonTypeVar catalogue;
    QVERIFY(catalogue.ReadNorvTAMOCSV(g));
    QVERIFY(catalogue.GetVarRecordCSV(QStringLiteral("CSVSCADA"), a));
    QCOMPARE(catalogue.GetVarRecordCSV(QStringLiteral("CSVSCADA"), b)->gStopTimeMinutes(), 15);
    QCOMPARE(catalogue.GetVarRecordCSV(QStringLiteral("OTHER"), a)->gFacilID(), QStringLiteral("OTHER"));
    QVERIFY(!catalogue.GetVarRecordCSV(QStringLiteral("OTHER"), b));
    QVERIFY(m_ui->lines.isEmpty());
}

QTEST_GUILESS_MAIN(TestVarRec)
#include "tst_catalogue_varrec.moc"
