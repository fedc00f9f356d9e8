// Variable records loaded from the facilities' vardesc tables of the target
// kit: the normalisations as the rows come from the database, keys per
// facility, missing rows, facilities that cannot be reached and rows that
// cannot be read.

#include "catalogue/CommonTypeVar.h"
#include "catalogue/CommonVarGatherer.h"
#include "CatalogueKit.h"
#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/UserInterface.h"
#include "support/TestApp.h"

#include <QtTest>

namespace {

// Collects every activity line in the order shown and reports itself as interactive, so tests can
// compare the catalogue's error lines exactly.
class ActivityCapture final : public UserInterface
{
public:
    bool isInteractive() const override { return true; }
    void addActivityLine(const QString &text) override { lines << text; }
    // The list size is narrowed to the int that the interface returns.
    int activityLineCount() const override { return static_cast<int>(lines.size()); }
    QStringList lines;
};

} // namespace

class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void normalisedFromTheDatabase_data();
    void normalisedFromTheDatabase();
    void everyFieldOfARow();
    void keysHoldTheFacility();
    void unreadableRowReportsAndSkips();
    void connectionManagerFailureIsShown();
    void eachLoadStartsEmpty();

private:
    // Loads the records of FAC1's 1, 8, 20-22 and 99, FAC2's 1 and a
    // facility that does not exist.
    bool Load(CommonTypeVar &catalogue);

    std::unique_ptr<TestApp> m_app;
    // Handed to the app as a raw pointer; cleanup drops the app before it.
    std::unique_ptr<ActivityCapture> m_ui;
};

void TestRecords::initTestCase()
{
    QString error;
    QVERIFY2(targetkit::create(3, QStringLiteral("basic"), &error), qPrintable(error));
    // Rows 20 to 22 join the kit's rows 1 and 8 in FAC1. Row 20 has factor 0, null decimals,
    // lower-case same, no stop and space-padded tags; row 21 has decimals 9999 and a two-hour
    // stop; row 22 runs NEXT from 07:00 to 06:59.
    KIT_EXEC("FAC1",
        QStringLiteral(
            "INSERT INTO vardesc (varid, varnum, vartype, scalefactor, decplaces, interfacetype, starttime, "
            "stoptime, source_cnn_approval, highrange, deadband, filtertag, filterop, filterval, statistic, "
            "scadatag) VALUES "
            "(20, 120, 'H', 0, NULL, 'same', '1899-12-30 00:00', NULL, 150, 99.5, 0.5, ' PUMP1 ', '>', 1.5, "
            "'avg', ' FLOW9 '), "
            "(21, 121, 'H', 1, 9999, 'SAME', '1899-12-30 00:00', '1899-12-30 02:00', NULL, NULL, NULL, NULL, "
            "NULL, NULL, 'MAX', 'FLOW9'), "
            "(22, 122, 'P', 2.5, 1, 'NEXT', '1899-12-30 07:00', '1899-12-30 06:59', 0, NULL, NULL, NULL, "
            "NULL, "
            "NULL, 'TOTAL', 'FLOW9')"));
    // FAC3's vardesc lacks a column the catalogue reads.
    KIT_EXEC("FAC3", QStringLiteral("ALTER TABLE vardesc RENAME COLUMN units TO unit_name"));
}

void TestRecords::init()
{
    // Each test gets a fresh app and capture, so it sees only its own activity lines.
    m_app = std::make_unique<TestApp>();
    targetkit::configure(AppConfiguration());
    m_ui = std::make_unique<ActivityCapture>();
    m_app->setUi(m_ui.get());
}

void TestRecords::cleanup()
{
    m_app.reset();
    m_ui.reset();
}

bool TestRecords::Load(CommonTypeVar &catalogue)
{
    CommonVarGatherer g;
    for (int id : {1, 8, 20, 21, 22, 99})
        g.ADHOCAddVariable(QStringLiteral("FAC1"), id);
    // The lower-case facility id still loads FAC2's record, which is then keyed as FAC2.
    g.ADHOCAddVariable(QStringLiteral("fac2"), 1);
    g.ADHOCAddVariable(QStringLiteral("NOSUCHFAC"), 1);
    // The load succeeds even though id 99 has no row and NOSUCHFAC cannot be reached.
    return catalogue.ReadNorvTAMO(g);
}

void TestRecords::normalisedFromTheDatabase_data()
{
    QTest::addColumn<int>("varid");
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("interfaceType");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("stop");
    QTest::addColumn<int>("approval");
    // Daily 00:00 to 23:59, SAME: the whole day.
    QTest::newRow("daily, whole day") << 1 << 1.0 << 2 << 0 << 0 << 1440 << 0;
    // Nulls: factor 1, decimals 5, not SAME, the whole slot.
    QTest::newRow("nulls") << 8 << 1.0 << 5 << 1 << 0 << 1440 << 0;
    // Row 20: factor 0 reads as 1, null decimals as 5 and lower-case same as SAME (0), and a null
    // stop gives one hourly slot of 60 minutes.
    QTest::newRow("factor 0, lower-case same, no stop") << 20 << 1.0 << 5 << 0 << 0 << 60 << 150;
    // Row 21: the 02:00 stop (120 minutes) is cut to the 60-minute slot, while decimals of 9999
    // stand.
    QTest::newRow("hourly stop capped") << 21 << 1.0 << 9999 << 0 << 0 << 60 << 0;
    // Row 22: NEXT gives interface type 1 and 07:00 is 420 minutes. The 06:59 stop on the next day
    // comes out as 1860, that is 420 + 1440, one full day after the start.
    QTest::newRow("daily into the next day") << 22 << 2.5 << 1 << 1 << 420 << 1860 << 0;
}

void TestRecords::normalisedFromTheDatabase()
{
    QFETCH(int, varid);
    QFETCH(double, factor);
    QFETCH(int, decimals);
    QFETCH(int, interfaceType);
    QFETCH(int, start);
    QFETCH(int, stop);
    QFETCH(int, approval);
    CommonTypeVar catalogue;
    QVERIFY(Load(catalogue));
    // Records are looked up by facility and id; a missing one gives a null result.
    const auto r = catalogue.GetVarRecord(QStringLiteral("FAC1"), varid);
    QVERIFY(r);
    QCOMPARE(r->gScadaFactor(), factor);
    // Decimals are compared as int.
    QCOMPARE(int(r->gDecPlaces()), decimals);
    QCOMPARE(r->gInterfaceType(), interfaceType);
    QCOMPARE(r->gStartTimeMinutes(), start);
    QCOMPARE(r->gStopTimeMinutes(), stop);
    QCOMPARE(r->gDataApproval(), approval);
}

void TestRecords::everyFieldOfARow()
{
    CommonTypeVar catalogue;
    QVERIFY(Load(catalogue));
    const auto r = catalogue.GetVarRecord(QStringLiteral("fac1"), 20);
    QVERIFY(r);
    // The record stores the facility in upper case, though it was looked up as fac1.
    QCOMPARE(r->gFacilID(), QStringLiteral("FAC1"));
    QCOMPARE(r->gID(), 20);
    QCOMPARE(r->gNumber(), 120);
    QCOMPARE(r->gName(), QString()); // Null
    QCOMPARE(r->gUnits(), QString());
    QCOMPARE(r->gVarType(), QStringLiteral("H"));
    // The SCADA tag is trimmed of its spaces, and the statistic is upper-cased, so avg becomes
    // AVG.
    QCOMPARE(r->gScadaTag(), QStringLiteral("FLOW9"));
    QCOMPARE(r->gScadaStat(), QStringLiteral("AVG"));
    QCOMPARE(r->gHighRangeFilter().toDouble(), 99.5);
    QVERIFY(r->gLowRangeFilter().isNull());
    QCOMPARE(r->gDeadBand().toDouble(), 0.5);
    // The filter tag is trimmed like the SCADA tag.
    QCOMPARE(r->gFilterTag(), QStringLiteral("PUMP1"));
    QCOMPARE(r->gFilterOperand(), QStringLiteral(">"));
    QCOMPARE(r->gFilterValue(), 1.5);

    const auto daily = catalogue.GetVarRecord(QStringLiteral("FAC1"), 1);
    // Row 1 comes from the kit with its text columns filled.
    QCOMPARE(daily->gName(), QStringLiteral("Daily flow"));
    QCOMPARE(daily->gUnits(), QStringLiteral("ML"));
    QCOMPARE(daily->gDesc(), QStringLiteral("Total daily inflow"));
    QCOMPARE(daily->gScadaStat(), QStringLiteral("TOTAL"));
}

void TestRecords::keysHoldTheFacility()
{
    CommonTypeVar catalogue;
    QVERIFY(Load(catalogue));
    const auto a = catalogue.GetVarRecord(QStringLiteral("FAC1"), 1);
    const auto b = catalogue.GetVarRecord(QStringLiteral("FAC2"), 1);
    // The same id in two facilities gives two distinct records.
    QVERIFY(a && b && a != b);
    QCOMPARE(b->gFacilID(), QStringLiteral("FAC2"));
    // No vardesc row, no facility database: no record and no error line.
    QVERIFY(!catalogue.GetVarRecord(QStringLiteral("FAC1"), 99));
    QVERIFY(!catalogue.GetVarRecord(QStringLiteral("NOSUCHFAC"), 1));
    // FAC2's 8 was never requested, so it has no record either.
    QVERIFY(!catalogue.GetVarRecord(QStringLiteral("FAC2"), 8));
    QCOMPARE(m_ui->lines, QStringList());

    // The same facility and id expanded again keeps the first record.
    ConnectionManager manager;
    // Opens a connection to FAC1's database in the same way the catalogue does for each facility.
    QVERIFY(InitConnectionManager(manager));
    KivConnection cnn;
    manager.ConfigCnn4FACILITY(cnn, QStringLiteral("FAC1"));
    cnn.Open();
    catalogue.ExpandVaridToRecord(QStringLiteral("FAC1"), 1, cnn);
    // Expanding a key that is already loaded keeps the first record: the pointer is unchanged.
    QCOMPARE(catalogue.GetVarRecord(QStringLiteral("FAC1"), 1), a);
}

void TestRecords::unreadableRowReportsAndSkips()
{
    CommonVarGatherer g;
    g.ADHOCAddVariable(QStringLiteral("FAC3"), 1);
    g.ADHOCAddVariable(QStringLiteral("FAC3"), 2);
    g.ADHOCAddVariable(QStringLiteral("FAC2"), 2);
    CommonTypeVar catalogue;
    // Rows that fail do not fail the load. FAC3's two rows are skipped with one activity line
    // each, in request order, and FAC2's row 2 still loads.
    QVERIFY(catalogue.ReadNorvTAMO(g));
    QVERIFY(!catalogue.GetVarRecord(QStringLiteral("FAC3"), 1));
    QVERIFY(catalogue.GetVarRecord(QStringLiteral("FAC2"), 2));
    QCOMPARE(m_ui->lines.size(), 2);
    QVERIFY2(m_ui->lines[0].startsWith(QStringLiteral("Error in Sub ExpandVaridToRecord(VarId = 1): Error ")),
        qPrintable(m_ui->lines[0]));
    QVERIFY2(m_ui->lines[1].startsWith(QStringLiteral("Error in Sub ExpandVaridToRecord(VarId = 2): Error ")),
        qPrintable(m_ui->lines[1]));
    // The error text names the missing column.
    QVERIFY(m_ui->lines[0].contains(QStringLiteral("units")));
}

void TestRecords::connectionManagerFailureIsShown()
{
    // With this database type the connection manager cannot start; the load still succeeds but
    // holds no records.
    AppConfiguration().setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DBTYPE"), QStringLiteral("3"));
    CommonTypeVar catalogue;
    QVERIFY(Load(catalogue));
    QVERIFY(!catalogue.GetVarRecord(QStringLiteral("FAC1"), 1));
    // The silent message box of a test run writes the prompt to the log.
    QVERIFY(m_app->logContains(QStringLiteral("PROMPT= Unable to init Norv TAMO Connection Manager")));
    // The message box's button value is logged beside the prompt.
    QVERIFY(m_app->logContains(QStringLiteral("BUTTONS= 48")));
}

void TestRecords::eachLoadStartsEmpty()
{
    CommonTypeVar catalogue;
    QVERIFY(Load(catalogue));
    CommonVarGatherer other;
    other.ADHOCAddVariable(QStringLiteral("FAC2"), 2);
    // A second load drops the records of the first: FAC1's 1 is gone and only FAC2's 2 remains.
    QVERIFY(catalogue.ReadNorvTAMO(other));
    QVERIFY(!catalogue.GetVarRecord(QStringLiteral("FAC1"), 1));
    QVERIFY(catalogue.GetVarRecord(QStringLiteral("FAC2"), 2));
    // No variable at all: there is nothing to size the catalogue for.
    CommonVarGatherer none;
    QVERIFY(!catalogue.ReadNorvTAMO(none));
}

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_catalogue_records.moc"
