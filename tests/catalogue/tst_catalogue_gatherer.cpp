// The variable gatherer against the target kit: facilities and their enabled
// variables of this collector, LIMITFACILITY, the collector row and the time
// zone offsets of the collector and of this computer.

#include "catalogue/CommonVarGatherer.h"
#include "CatalogueKit.h"
#include "config/KIVConfiguration.h"
#include "GathererWalk.h"
#include "runtime/AppContext.h"
#include "runtime/TimeUtils.h"
#include "support/TestApp.h"

#include <QtTest>

using namespace cataloguekit;

namespace {

KivDate D(int y, int mo, int d, int h = 0, int mi = 0)
{
    return KivDate::fromParts(y, mo, d, h, mi);
}

// The second Sunday of March and the first Sunday of November of a year at
// 02:00: the daylight and standard starts the kit gives collector zone 2.
KivDate NthSunday(int year, int month, int firstDay)
{
    QDate d(year, month, firstDay);
    while (d.dayOfWeek() != 7)
        d = d.addDays(1);
    return KivDate::fromQDate(d).addHours(2);
}

} // namespace

class TestGatherer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void gathersEnabledVariablesOfThisCollector();
    void limitFacilityInLowerCase();
    void limitFacilityQuoteCannotWidenTheQuery();
    void otherCollectorGathersItsOwn();

    void readsTheCollectorRow();
    void unknownCollectorIsRefused();
    void collectorZoneOffset_data();
    void collectorZoneOffset();
    void interfaceZoneOffset_data();
    void interfaceZoneOffset();
    void copyCollectorInfoCopiesEveryField();

private:
    std::unique_ptr<TestApp> m_app;
    std::unique_ptr<ManualClock> m_clock;
};

void TestGatherer::initTestCase()
{
    QString error;
    QVERIFY2(targetkit::create(3, QStringLiteral("basic"), &error), qPrintable(error));
    // FAC3 has no variables of collector 1; FAC1 has one more; a facility
    // row without a database; FAC2's variable 3 is disabled.
    KIT_EXEC("FAC3", QStringLiteral("UPDATE vardesc SET z8_interface_id = 2"));
    KIT_EXEC("FAC1",
        QStringLiteral("INSERT INTO vardesc (varid, vartype, z8_interface_id, z8_enabled) "
                       "VALUES (0, 'H', 1, -1), (40, 'H', 1, -1), (41, 'H', 1, 1)"));
    KIT_EXEC("FAC2", QStringLiteral("UPDATE vardesc SET z8_enabled = 0 WHERE varid = 3"));
    KIT_EXEC("KIVROOT",
        QStringLiteral("INSERT INTO facility (filename, name) VALUES ('fac_gone', 'Decommissioned')"));
    // Collector 3 lies in zone 1, whose daylight time spans the turn of the year.
    KIT_EXEC("KIVROOT",
        QStringLiteral("INSERT INTO z8_server (interface_id, name, enabled, collector_kivtimezoneid) "
                       "VALUES (3, 'Southern collector', -1, 1)"));
}

void TestGatherer::init()
{
    m_app = std::make_unique<TestApp>();
    targetkit::configure(AppConfiguration());
    m_clock = std::make_unique<ManualClock>(D(2025, 7, 1, 12));
    SetClock(m_clock.get());
}

void TestGatherer::cleanup()
{
    m_app.reset(); // restores the clock and the time zone
    m_clock.reset();
}

void TestGatherer::gathersEnabledVariablesOfThisCollector()
{
    OPEN_ROOT(root);
    CommonVarGatherer g;
    QVERIFY(g.ReadNorvTAMO(1, *root));
    // Disabled (9, FAC2's 3, FAC1's 41) and other collectors' variables (10,
    // all of FAC3) are left out; ids in ascending order.
    QCOMPARE(Walk(g), QStringLiteral("FAC1:0,1,2,3,4,5,6,7,8,40|FAC2:1,2,4,5,6,7,8"));
    QCOMPARE(g.TotalVariable(), 17);
    QCOMPARE(g.TotalFacility(), 2);
    QCOMPARE(g.CollectorID(), 1);
    // Every facility row has its name, those without variables too.
    QCOMPARE(g.FacilID2FacilNameHash->Count(), 4);
    QCOMPARE(g.FacilID2FacilNameHash->item(QStringLiteral("FAC3")), QStringLiteral("Facility 3"));
    QCOMPARE(g.FacilID2FacilNameHash->item(QStringLiteral("FAC_GONE")), QStringLiteral("Decommissioned"));
    QCOMPARE(g.FacilID2ainfoHash->Count(), 0);
    QVERIFY(!m_app->logContains(QStringLiteral("Limiting gathering")));
}

void TestGatherer::limitFacilityInLowerCase()
{
    AppConfiguration().setItem(QStringLiteral("OPTIONS\\NOIU\\LIMITFACILITY"), QStringLiteral("fac2"));
    OPEN_ROOT(root);
    CommonVarGatherer g;
    QVERIFY(g.ReadNorvTAMO(1, *root));
    QCOMPARE(Walk(g), QStringLiteral("FAC2:1,2,4,5,6,7,8"));
    QCOMPARE(g.FacilID2FacilNameHash->Keys(), QList<QString>{QStringLiteral("FAC2")});
    QVERIFY(m_app->logContains(QStringLiteral(" : Limiting gathering variables to facility: FAC2\r\n"))
        || m_app->logContains(QStringLiteral(" : Limiting gathering variables to facility: FAC2\n")));
}

void TestGatherer::limitFacilityQuoteCannotWidenTheQuery()
{
    // Put between quotes as it stands, this value would select every facility.
    AppConfiguration().setItem(
        QStringLiteral("OPTIONS\\NOIU\\LIMITFACILITY"), QStringLiteral("x' or 'a'='a"));
    OPEN_ROOT(root);
    CommonVarGatherer g;
    QVERIFY(g.ReadNorvTAMO(1, *root));
    QCOMPARE(g.TotalVariable(), 0);
    QCOMPARE(g.FacilID2FacilNameHash->Count(), 0);
}

void TestGatherer::otherCollectorGathersItsOwn()
{
    OPEN_ROOT(root);
    CommonVarGatherer g;
    QVERIFY(g.ReadNorvTAMO(2, *root));
    QCOMPARE(Walk(g), QStringLiteral("FAC1:10|FAC2:10|FAC3:1,2,3,4,5,6,7,8,10"));
}

void TestGatherer::readsTheCollectorRow()
{
    OPEN_ROOT(root);
    CommonVarGatherer g;
    QVERIFY(g.ReadAboutCollector(1, *root));
    QCOMPARE(g.CollectorName(), QStringLiteral("Narrow table collector"));
    QCOMPARE(g.CollectorDescription(), QStringLiteral("Readings from the plant historian"));
    QVERIFY(g.CollectorEnabled());
    QCOMPARE(g.CollectorWriteAsUser(), QStringLiteral("COLLECTOR1"));
    QCOMPARE(g.CollectorChangedAuditUSer(), QStringLiteral("ADMIN"));
    QCOMPARE(g.CollectorChangedTimeStamp(), D(2024, 1, 15, 8, 30));
    QCOMPARE(g.CollectorID(), 1);
    QCOMPARE(g.CollectorTimeZoneID(), 2);
    QCOMPARE(g.CollectorDateAdjust(), 0.0);

    CommonVarGatherer second;
    QVERIFY(second.ReadAboutCollector(2, *root));
    QVERIFY(!second.CollectorEnabled());
    QCOMPARE(second.CollectorWriteAsUser(), QString());
    QCOMPARE(second.CollectorChangedTimeStamp(), KivDate()); // Null
}

void TestGatherer::unknownCollectorIsRefused()
{
    OPEN_ROOT(root);
    CommonVarGatherer g;
    QVERIFY(!g.ReadAboutCollector(99, *root));
    QCOMPARE(g.CollectorID(), 0);
}

void TestGatherer::collectorZoneOffset_data()
{
    QTest::addColumn<int>("collector");
    QTest::addColumn<KivDate>("now");
    QTest::addColumn<double>("offset");
    // Zone 2: bias 300, daylight bias 240, daylight from the second Sunday of
    // March to the first Sunday of November.
    const KivDate daylightStart = NthSunday(2025, 3, 8);
    const KivDate standardStart = NthSunday(2025, 11, 1);
    QTest::newRow("winter") << 1 << D(2025, 1, 15) << -300.0;
    QTest::newRow("daylight starts") << 1 << daylightStart << -240.0;
    QTest::newRow("minute before daylight") << 1 << daylightStart.addMinutes(-1) << -300.0;
    QTest::newRow("summer") << 1 << D(2025, 7, 1) << -240.0;
    QTest::newRow("minute before standard") << 1 << standardStart.addMinutes(-1) << -240.0;
    QTest::newRow("standard starts") << 1 << standardStart << -300.0;
    QTest::newRow("no row for the year") << 1 << D(2041, 7, 1) << 0.0;
    // Zone 3 has no daylight time.
    QTest::newRow("zone without daylight") << 2 << D(2025, 7, 1) << 0.0;
    // Zone 1: bias -600, daylight bias -660, daylight from the first Sunday of
    // October (02:00) into the next year, standard from the first Sunday of
    // April (03:00): within one year's row the standard start comes first.
    const KivDate southStandard = NthSunday(2025, 4, 1).addHours(1);
    const KivDate southDaylight = NthSunday(2025, 10, 1);
    QTest::newRow("south, summer in January") << 3 << D(2025, 1, 15) << 660.0;
    QTest::newRow("south, minute before standard") << 3 << southStandard.addMinutes(-1) << 660.0;
    QTest::newRow("south, standard starts") << 3 << southStandard << 600.0;
    QTest::newRow("south, winter") << 3 << D(2025, 7, 1) << 600.0;
    QTest::newRow("south, minute before daylight") << 3 << southDaylight.addMinutes(-1) << 600.0;
    QTest::newRow("south, daylight starts") << 3 << southDaylight << 660.0;
    QTest::newRow("south, summer in December") << 3 << D(2025, 12, 20) << 660.0;
}

void TestGatherer::collectorZoneOffset()
{
    QFETCH(int, collector);
    QFETCH(KivDate, now);
    QFETCH(double, offset);
    m_clock->set(now);
    OPEN_ROOT(root);
    CommonVarGatherer g;
    QVERIFY(g.ReadAboutCollector(collector, *root));
    QCOMPARE(g.CollectorTimeZoneOffset(), offset);
}

void TestGatherer::interfaceZoneOffset_data()
{
    QTest::addColumn<int>("bias");
    QTest::addColumn<int>("daylightBias");
    QTest::addColumn<bool>("hasDaylightDate");
    QTest::addColumn<bool>("daylightNow");
    QTest::addColumn<double>("offset");
    QTest::newRow("Sydney, standard time") << -600 << -60 << true << false << 600.0;
    QTest::newRow("Sydney, daylight time") << -600 << -60 << true << true << 660.0;
    QTest::newRow("New York, daylight time") << 300 << -60 << true << true << -240.0;
    QTest::newRow("zone without daylight date") << -480 << -60 << false << true << 480.0;
}

void TestGatherer::interfaceZoneOffset()
{
    QFETCH(int, bias);
    QFETCH(int, daylightBias);
    QFETCH(bool, hasDaylightDate);
    QFETCH(bool, daylightNow);
    QFETCH(double, offset);
    TimeZoneInfo zone;
    zone.bias = bias;
    zone.daylightBias = daylightBias;
    zone.hasDaylightDate = hasDaylightDate;
    zone.daylightNow = daylightNow;
    zone.standardName = QStringLiteral("Test Standard Time");
    SetTimeZoneInfo(&zone);
    OPEN_ROOT(root);
    CommonVarGatherer g;
    QVERIFY(g.ReadAboutCollector(1, *root));
    SetTimeZoneInfo(nullptr);
    QCOMPARE(g.InterfaceTimezoneOffset(), offset);
}

void TestGatherer::copyCollectorInfoCopiesEveryField()
{
    TimeZoneInfo zone;
    zone.bias = -600;
    SetTimeZoneInfo(&zone);
    OPEN_ROOT(root);
    CommonVarGatherer g;
    QVERIFY(g.ReadAboutCollector(1, *root));
    SetTimeZoneInfo(nullptr);

    CommonVarGatherer copy;
    copy.CopyCollectorInfo(g);
    QCOMPARE(copy.CollectorName(), g.CollectorName());
    QCOMPARE(copy.CollectorDescription(), g.CollectorDescription());
    QCOMPARE(copy.CollectorEnabled(), true);
    QCOMPARE(copy.CollectorWriteAsUser(), g.CollectorWriteAsUser());
    QCOMPARE(copy.CollectorChangedAuditUSer(), g.CollectorChangedAuditUSer());
    QCOMPARE(copy.CollectorChangedTimeStamp(), g.CollectorChangedTimeStamp());
    QCOMPARE(copy.CollectorID(), 1);
    QCOMPARE(copy.CollectorTimeZoneID(), 2);
    QCOMPARE(copy.CollectorTimeZoneOffset(), -240.0);
    QCOMPARE(copy.CollectorDateAdjust(), g.CollectorDateAdjust());
    QCOMPARE(copy.InterfaceTimezoneOffset(), 600.0);
    QCOMPARE(copy.TotalVariable(), 0); // the variables are not part of it
}

QTEST_GUILESS_MAIN(TestGatherer)
#include "tst_catalogue_gatherer.moc"
