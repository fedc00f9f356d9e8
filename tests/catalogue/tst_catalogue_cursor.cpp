// The gatherer's variable lists and its two-level cursor, without a target:
// the duplicate rule, the empty gatherer, variable order within a facility
// and facility order as the facility table enumerates its keys.

#include "catalogue/CommonVarGatherer.h"
#include "GathererWalk.h"
#include "support/TestApp.h"

#include <QtTest>

class TestGathererCursor : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_app = std::make_unique<TestApp>(); }
    void cleanup() { m_app.reset(); }

    void emptyGathererIsAtEnd();
    void variablesKeepTheirOrder();
    void duplicatesCountOnce();
    void facilityIdsAreUpperCased();
    void facilitiesFollowTheTableOrder();
    void clearEmptiesEverything();

private:
    std::unique_ptr<TestApp> m_app;
};

void TestGathererCursor::emptyGathererIsAtEnd()
{
    CommonVarGatherer g;
    g.MoveFirst();
    QVERIFY(g.EOF_Facility());
    QVERIFY(g.EOF_Variable());
    QCOMPARE(g.TotalFacility(), 0);
    QCOMPARE(g.TotalVariable(), 0);
    g.MoveNext_Facility(); // nothing to move
    QVERIFY(g.EOF_Facility());
}

void TestGathererCursor::variablesKeepTheirOrder()
{
    CommonVarGatherer g;
    g.ADHOCAddVariable(QStringLiteral("FAC1"), 7);
    g.ADHOCAddVariable(QStringLiteral("FAC1"), 12);
    g.ADHOCAddVariable(QStringLiteral("FAC1"), 3);
    QCOMPARE(Walk(g), QStringLiteral("FAC1:7,12,3"));
}

void TestGathererCursor::duplicatesCountOnce()
{
    CommonVarGatherer g;
    QVERIFY(g.ADHOCAddVariable(QStringLiteral("FAC1"), 34));
    QVERIFY(g.ADHOCAddVariable(QStringLiteral("FAC1"), 34));
    QCOMPARE(g.TotalVariable(), 1);
    // Whole entries only: 3 and 4 are not part of 34.
    g.ADHOCAddVariable(QStringLiteral("FAC1"), 3);
    g.ADHOCAddVariable(QStringLiteral("FAC1"), 4);
    g.ADHOCAddVariable(QStringLiteral("FAC1"), 345);
    QCOMPARE(g.TotalVariable(), 4);
    // The same id in another facility is another variable.
    g.ADHOCAddVariable(QStringLiteral("FAC2"), 34);
    QCOMPARE(g.TotalVariable(), 5);
    QCOMPARE(g.TotalFacility(), 2);
    QCOMPARE(Walk(g), QStringLiteral("FAC1:34,3,4,345|FAC2:34"));
}

void TestGathererCursor::facilityIdsAreUpperCased()
{
    CommonVarGatherer g;
    g.ADHOCAddVariable(QStringLiteral("fac1"), 1);
    g.ADHOCAddVariable(QStringLiteral("Fac1"), 1);
    g.ADHOCAddVariable(QStringLiteral("FAC1"), 2);
    QCOMPARE(g.TotalFacility(), 1);
    QCOMPARE(Walk(g), QStringLiteral("FAC1:1,2"));
}

void TestGathererCursor::facilitiesFollowTheTableOrder()
{
    // The table enumerates bucket by bucket: "FAC1" and "FAC2" share a bucket
    // (kept in the order added), "FAC10" lies in a later one, "A" and "B" in
    // earlier ones; so neither the order added nor alphabetical order.
    CommonVarGatherer g;
    g.ADHOCAddVariable(QStringLiteral("FAC10"), 1);
    g.ADHOCAddVariable(QStringLiteral("FAC2"), 2);
    g.ADHOCAddVariable(QStringLiteral("B"), 3);
    g.ADHOCAddVariable(QStringLiteral("FAC1"), 4);
    g.ADHOCAddVariable(QStringLiteral("A"), 5);
    QCOMPARE(Walk(g), QStringLiteral("A:5|B:3|FAC2:2|FAC1:4|FAC10:1"));
}

void TestGathererCursor::clearEmptiesEverything()
{
    CommonVarGatherer g;
    g.ADHOCAddVariable(QStringLiteral("FAC1"), 1);
    g.Clear();
    QCOMPARE(g.TotalVariable(), 0);
    QCOMPARE(g.TotalFacility(), 0);
    QCOMPARE(Walk(g), QString());
    g.ADHOCAddVariable(QStringLiteral("FAC1"), 1);
    QCOMPARE(Walk(g), QStringLiteral("FAC1:1"));
}

QTEST_GUILESS_MAIN(TestGathererCursor)
#include "tst_catalogue_cursor.moc"
