// The configuration windows that work against the target, on the PostgreSQL
// target kit: the tag browser table of the source dialog (read from a real
// MariaDB source with a layout-1 and a layout-2 table) and the last-run viewer.

#include "BrowserSource.h"
#include "CatalogueKit.h"
#include "ConfigWindowTestSupport.h"

#include "ui/CommonLastRunViewer.h"
#include "ui/CustomConfig.h"

#include "config/KIVConfiguration.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

using cataloguekit::Column;

namespace {

// Writes one key of the shared application configuration that the windows read. Each test calls it
// after targetkit::configure, just before it builds the window.
void SetItem(const QString &key, const QString &value)
{
    AppConfiguration().setItem(key, value);
}

// Every row of the collector's tag table as "tag|ud1|ud2|ud3", sorted.
QStringList TagRows(int collector)
{
    // The table name takes the collector number, so TagRows(1) reads z8_r52817_1_tags. A null UD
    // column shows as '-': a tag HIST@@A with ud1 HIST, no ud2 and ud3 A gives "HIST@@A|HIST|-|A".
    // ORDER BY 1 sorts on the joined string, so the expected lists are in that order.
    return Column(QStringLiteral("KIVROOT"),
        QStringLiteral(
            "SELECT concat_ws('|', tag, coalesce(ud1, '-'), coalesce(ud2, '-'), coalesce(ud3, '-')) "
            "FROM z8_r52817_%1_tags ORDER BY 1")
            .arg(collector));
}

// Gives one text per grid row, top to bottom. A cell with no item yields an empty QString, so a
// missing cell and an empty cell compare the same.
QStringList GridColumn(QTableWidget *grid, int column)
{
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r)
        out.append(grid->item(r, column) ? grid->item(r, column)->text() : QString());
    return out;
}

} // namespace

// All tests share the target kit and the browser source, which are made once in initTestCase.
// Per-test table state is reset in init.
class tst_TargetWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void tagBrowserTableReceivesEveryTag();
    void tagBrowserTableFailures_data();
    void tagBrowserTableFailures();

    void lastRunViewerShowsEveryFacility();
    void lastRunViewerSavesTheValidDates();
    void lastRunViewerWithoutFacilities_data();
    void lastRunViewerWithoutFacilities();

private:
    // Holds the browser source that browsersource::Create builds, for the whole run. QTemporaryDir
    // removes it when the test object is destroyed.
    QTemporaryDir m_sourceDir;
};

void tst_TargetWindows::initTestCase()
{
    QString error;
    // A failed create puts its reason in error, which the failure message prints.
    QVERIFY2(targetkit::create(2, QStringLiteral("basic"), &error), qPrintable(error));
    QVERIFY(m_sourceDir.isValid());
    // Create returns an empty string on success and the error text otherwise.
    error = browsersource::Create(m_sourceDir.path());
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_TargetWindows::init()
{
    // Empties the run table and collector 1's tag table before each test. The checks that expect
    // only their own rows, or an empty collector-1 table after a failure, rely on this.
    KIT_EXEC("KIVROOT", QStringLiteral("DELETE FROM z8_server_run"),
        QStringLiteral("DELETE FROM z8_r52817_1_tags"));
}

void tst_TargetWindows::tagBrowserTableReceivesEveryTag()
{
    // A row that no source holds; its absence afterwards shows that the action replaces the
    // table's rows rather than adding to them.
    KIT_EXEC("KIVROOT", QStringLiteral("INSERT INTO z8_r52817_1_tags (tag) VALUES ('STALE@@X')"));
    UiTestApp t;
    targetkit::configure(AppConfiguration());
    // Interface id 1 sends the tags to z8_r52817_1_tags, the table that TagRows(1) reads back.
    SetItem(QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID"), QStringLiteral("1"));
    browsersource::Configure({QStringLiteral("HIST"), QStringLiteral("LOG")});
    CustomConfig dialog;
    dialog.show();
    auto *button = Child<QPushButton>(&dialog, "btnGenBrowserTables");
    button->click();

    // A successful push shows exactly one prompt, naming the destination table.
    QCOMPARE(t.ui.prompts(),
        QStringList{QStringLiteral("Tag List pushed to KIVROOT.Z8_R52817_1_TAGS for Browsers")});
    // The stale row is gone; the tags of the last week are there, a layout-2
    // tag with its source trimmed in Tag and kept as it is in UD2. The quote
    // in Q'1&<2> reaches the table as a bound value.
    QCOMPARE(TagRows(1),
        (QStringList{QStringLiteral("HIST@@A|HIST|-|A"), QStringLiteral("HIST@@B|HIST|-|B"),
            QStringLiteral("LOG::S1@@T1|LOG| S1 |T1"), QStringLiteral("LOG::S2@@Q'1&<2>|LOG|S2|Q'1&<2>")}));
    // The button is enabled again once the action has finished.
    QVERIFY(button->isEnabled());
}

void tst_TargetWindows::tagBrowserTableFailures_data()
{
    QTest::addColumn<QString>("collector");
    QTest::addColumn<QString>("dataSource");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");
    // Collector 9 has no tag table in the kit, so the T-SQL statement runs
    // against PostgreSQL and fails: the error path of the action.
    QTest::newRow("table missing, statement refused") << "9"
                                                      << ""
                                                      << "Error in GenTagstoTAMO:"
                                                      << "";
    // A data source that nothing answers on, so the connection itself fails.
    QTest::newRow("target unreachable") << "1"
                                        << "127.0.0.1,1"
                                        << "Error :\r\n"
                                        << "Failed to connect to Norv TAMO";
}

void tst_TargetWindows::tagBrowserTableFailures()
{
    QFETCH(QString, collector);
    QFETCH(QString, dataSource);
    QFETCH(QString, message);
    QFETCH(QString, title);
    UiTestApp t;
    targetkit::configure(AppConfiguration(), 3);
    // Only the unreachable row overrides the data source.
    if (!dataSource.isEmpty())
        SetItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE"), dataSource);
    SetItem(QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID"), collector);
    browsersource::Configure({QStringLiteral("HIST")});
    CustomConfig dialog;
    dialog.show();
    auto *button = Child<QPushButton>(&dialog, "btnGenBrowserTables");
    button->click();
    // Each failure shows exactly one message box.
    QCOMPARE(t.ui.boxes.size(), 1);
    // Only the start is compared, since the rest carries the underlying error text; the full
    // prompt is printed if the check fails.
    QVERIFY2(t.ui.boxes.first().prompt.startsWith(message), qPrintable(t.ui.boxes.first().prompt));
    QCOMPARE(t.ui.boxes.first().title, title);
    QVERIFY(button->isEnabled());
    // Nothing reaches collector 1's table, which init emptied. For the collector-9 row, this also
    // shows that the failure does not fall back to collector 1.
    QCOMPARE(TagRows(1), QStringList());
}

void tst_TargetWindows::lastRunViewerShowsEveryFacility()
{
    // Only FAC1 has a run row, so FAC2 must still appear in the grid with empty cells.
    KIT_EXEC("KIVROOT",
        QStringLiteral(
            "INSERT INTO z8_server_run (interface_id, filename, lastrun, audituser, workstation, netuser, "
            "ip, localpath) VALUES (1, 'FAC1', '2024-05-01 06:00', 'OPS', 'WS1', 'jdoe', '10.0.0.7', "
            "'/opt/nt')"));
    UiTestApp t;
    targetkit::configure(AppConfiguration());
    SetItem(QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID"), QStringLiteral("1"));
    CommonLastRunViewer viewer;
    viewer.show();
    QCOMPARE(viewer.windowTitle(), QStringLiteral("Last Run Dates"));
    auto *grid = Child<QTableWidget>(&viewer, "fpSpread");
    // Column 0 is the facility name, 1 the file name, 2 the last run date, and 3 to 7 the audit
    // fields up to the local path.
    QCOMPARE(grid->columnCount(), 8);
    QCOMPARE(grid->horizontalHeaderItem(2)->text(), QStringLiteral("Last Run Date"));
    QCOMPARE(GridColumn(grid, 1), (QStringList{QStringLiteral("FAC1"), QStringLiteral("FAC2")}));
    QCOMPARE(GridColumn(grid, 0), (QStringList{QStringLiteral("Facility 1"), QStringLiteral("Facility 2")}));
    // The stored timestamp comes back with seconds added. FAC2 has no run row, so its date is
    // empty.
    QCOMPARE(GridColumn(grid, 2), (QStringList{QStringLiteral("2024-05-01 06:00:00"), QString()}));
    QCOMPARE(grid->item(0, 3)->text(), QStringLiteral("OPS"));
    QCOMPARE(grid->item(0, 7)->text(), QStringLiteral("/opt/nt"));
    QCOMPARE(grid->item(1, 4)->text(), QString());
    // Only the date column can be edited; the file name cannot.
    QVERIFY(grid->item(0, 2)->flags() & Qt::ItemIsEditable);
    QVERIFY(!(grid->item(0, 1)->flags() & Qt::ItemIsEditable));
    // A successful load shows no message box.
    QVERIFY(t.ui.boxes.isEmpty());
}

void tst_TargetWindows::lastRunViewerSavesTheValidDates()
{
    KIT_EXEC("KIVROOT",
        QStringLiteral("INSERT INTO z8_server_run (interface_id, filename, lastrun) VALUES (1, 'FAC1', "
                       "'2024-05-01 06:00')"));
    UiTestApp t;
    targetkit::configure(AppConfiguration());
    SetItem(QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID"), QStringLiteral("1"));
    CommonLastRunViewer viewer;
    viewer.show();
    auto *grid = Child<QTableWidget>(&viewer, "fpSpread");
    // A date that is no date fails its row only; the other row is written.
    grid->item(0, 2)->setText(QStringLiteral("yesterday'); DELETE FROM z8_server_run; --"));
    grid->item(1, 2)->setText(QStringLiteral("2024-06-02 07:30"));
    Trigger(&viewer, "save");
    // One failure message, although the FAC2 row was written.
    QCOMPARE(t.ui.prompts(), QStringList{QStringLiteral("Unable to save last run dates")});
    // FAC2 had no run row, so the save created one with the new date.
    QCOMPARE(Column(QStringLiteral("KIVROOT"),
                 QStringLiteral("SELECT filename || ' ' || lastrun FROM z8_server_run ORDER BY filename")),
        (QStringList{
            QStringLiteral("FAC1 2024-05-01 06:00:00"), QStringLiteral("FAC2 2024-06-02 07:30:00")}));

    // Clears the first save's prompts so the next check sees only the second save.
    t.ui.boxes.clear();
    grid->item(0, 2)->setText(QStringLiteral("2024-06-01"));
    Trigger(&viewer, "save");
    // Once every date is valid, the save reports success.
    QCOMPARE(t.ui.prompts(), QStringList{QStringLiteral("Saved successfully")});
    // A date with no time part is stored with 00:00:00.
    QCOMPARE(Column(QStringLiteral("KIVROOT"),
                 QStringLiteral("SELECT lastrun::text FROM z8_server_run WHERE filename = 'FAC1'")),
        QStringList{QStringLiteral("2024-06-01 00:00:00")});
}

void tst_TargetWindows::lastRunViewerWithoutFacilities_data()
{
    QTest::addColumn<QString>("collector");
    QTest::addColumn<QString>("dataSource");
    QTest::addColumn<QString>("loadMessage");
    // Collector 3 loads no rows and no message. The unreachable row loads no rows and one error
    // message.
    QTest::newRow("collector without facilities") << "3"
                                                  << ""
                                                  << "";
    QTest::newRow("target unreachable") << "1"
                                        << "127.0.0.1,1"
                                        << "Unable to read last run dates from Norv TAMO\r\n";
}

void tst_TargetWindows::lastRunViewerWithoutFacilities()
{
    QFETCH(QString, collector);
    QFETCH(QString, dataSource);
    QFETCH(QString, loadMessage);
    UiTestApp t;
    targetkit::configure(AppConfiguration(), 3);
    if (!dataSource.isEmpty())
        SetItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE"), dataSource);
    SetItem(QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID"), collector);
    CommonLastRunViewer viewer;
    viewer.show();
    // Both rows leave the grid empty.
    QCOMPARE(Child<QTableWidget>(&viewer, "fpSpread")->rowCount(), 0);
    if (loadMessage.isEmpty()) {
        QVERIFY(t.ui.boxes.isEmpty());
    } else {
        QCOMPARE(t.ui.boxes.size(), 1);
        // Cleared after the check so the save prompt below is compared on its own.
        QVERIFY(t.ui.boxes.first().prompt.startsWith(loadMessage));
        t.ui.boxes.clear();
    }
    // Saving an empty grid still reports a failure, in both rows.
    Trigger(&viewer, "save");
    QCOMPARE(t.ui.prompts(), QStringList{QStringLiteral("Unable to save last run dates")});
}

QTEST_MAIN(tst_TargetWindows)
#include "tst_targetwindows.moc"
