// The source configuration dialog on real widgets: loading from the keys,
// the table list, the DBMS type proposals, templates, validation, Apply and
// Save; and the statements of the tag browser table by their text.

#include "ConfigWindowTestSupport.h"

#include "adminlogic/TagBrowserExport.h"
#include "ui/CustomConfig.h"

#include "config/KIVConfiguration.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTableWidget>

namespace {

// Every key the dialog reads and writes sits under this section, and the helpers below prepend it,
// so tests name keys without it; the time-out message checked later shows the full name with the
// prefix.
const QString kRoot = QStringLiteral("R52817\\");

// Writes straight into the configuration the dialog reads when it is built, so keys must be set
// before a CustomConfig is constructed to be shown by it.
void SetKey(const QString &name, const QString &value)
{
    AppConfiguration().setItem(kRoot + name, value);
}

// Reads back a key under the section, used after Apply to see what the dialog stored.
QString Key(const QString &name)
{
    return AppConfiguration().item(kRoot + name);
}

// Writes one whole TABLEn entry with column names derived from the table name, so each table's
// fields can be told apart: SetTable(2, "LOG", 2) gives LOG_TS, LOG_TAG, LOG_VAL and source column
// LOG_SRC. Only layout 2 gets a source column, and the status column is always empty. TABLE_COUNT
// is left alone, so entries beyond the count can be written.
void SetTable(int n, const QString &name, int layout, const QString &owner = QString())
{
    const QString t = QStringLiteral("TABLE%1\\").arg(n);
    SetKey(t + QStringLiteral("NAME"), name);
    SetKey(t + QStringLiteral("FORMAT"), QString::number(layout));
    SetKey(t + QStringLiteral("OWNER"), owner);
    SetKey(t + QStringLiteral("DATE_COL"), name + QStringLiteral("_TS"));
    SetKey(t + QStringLiteral("TAG_COL"), name + QStringLiteral("_TAG"));
    SetKey(t + QStringLiteral("VALUE_COL"), name + QStringLiteral("_VAL"));
    SetKey(t + QStringLiteral("SOURCE_COL"), layout == 2 ? name + QStringLiteral("_SRC") : QString());
    SetKey(t + QStringLiteral("STATUS_COL"), QString());
}

// Returns the combo's display texts in list order.
QStringList Entries(QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out.append(combo->itemText(i));
    return out;
}

// Reads column 0 of every grid row, giving an empty string where a row has no item, so the result
// has rowCount entries, not just the filled ones.
QStringList GridRows(QTableWidget *grid)
{
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r)
        out.append(grid->item(r, 0) ? grid->item(r, 0)->text() : QString());
    return out;
}

// Overwrites column 0 of every existing row. Rows past the end of the list get empty text through
// QStringList::value, which clears what was loaded; values past rowCount are dropped, since the
// row count is never changed.
void SetGridRows(QTableWidget *grid, const QStringList &rows)
{
    for (int r = 0; r < grid->rowCount(); ++r)
        grid->setItem(r, 0, new QTableWidgetItem(rows.value(r)));
}

} // namespace

class tst_CustomConfig : public QObject
{
    Q_OBJECT

private slots:
    void loadShowsTheStoredKeys();
    void unreadableKeyStopsTheLoad();
    void applyStoresTheFields();
    void saveWritesTheFile_data();
    void saveWritesTheFile();
    void addTableTakesTheFirstFreeNumber();
    void removeTableSelectsItsNeighbour_data();
    void removeTableSelectsItsNeighbour();
    void editingATableRenamesItsEntry();
    void statusValues_data();
    void statusValues();
    void timeoutsFollowTheirRule();
    void dbTypeProposals_data();
    void dbTypeProposals();
    void storedAccessSourceIsKept();
    void templateLoadsItsKeySet();
    void dateCheckReplacesACustomQuery();
    void tagTableStatements();
    void listedTableNameFollowsTheSourceType_data();
    void listedTableNameFollowsTheSourceType();
};

void tst_CustomConfig::loadShowsTheStoredKeys()
{
    UiTestApp t;
    // The stored type is one above the dbType position: "7" is shown as MySQL, which sits at
    // position 6 (applyStoresTheFields chooses 6 and reads back "7").
    SetKey(QStringLiteral("DB_CONN_DBMS_TYPE"), QStringLiteral("7"));
    SetKey(QStringLiteral("DB_CONN_OLE_DB_PROVIDER"), QStringLiteral("plant_history"));
    SetKey(QStringLiteral("DB_CONN_SOURCE"), QStringLiteral("db.example.net"));
    SetKey(QStringLiteral("DB_CONN_USERNAME"), QStringLiteral("reader"));
    SetKey(QStringLiteral("DB_CONN_PASSWORD"), QStringLiteral("pw"));
    SetKey(QStringLiteral("DB_CONN_TIMEOUT"), QStringLiteral("12"));
    // TOP set to FALSE together with a custom query makes the load check the custom option and
    // show its SQL field.
    SetKey(QStringLiteral("CONNECTION_ALIVE_STRATEGY_TOP"), QStringLiteral("FALSE"));
    SetKey(QStringLiteral("CONNECTION_ALIVE_STRATEGY_CUSTOM"), QStringLiteral("select 1"));
    SetKey(QStringLiteral("SOURCE_DATES_UTC"), QStringLiteral("TRUE"));
    SetKey(QStringLiteral("STATUS_TYPE"), QStringLiteral("NUMBER"));
    // The values are split on commas without trimming, so the second grid row reads " 2".
    SetKey(QStringLiteral("STATUS_VALUES"), QStringLiteral("1, 2"));
    // The template number is the cboTemplates position, here the third entry.
    SetKey(QStringLiteral("TEMPLATE"), QStringLiteral("2"));
    // The count is 2 while a TABLE3 entry also exists, so the list must stop at the count and
    // leave UNUSED out.
    SetKey(QStringLiteral("TABLE_COUNT"), QStringLiteral("2"));
    SetTable(1, QStringLiteral("HIST"), 1, QStringLiteral("dbo"));
    SetTable(2, QStringLiteral("LOG"), 2);
    SetTable(3, QStringLiteral("UNUSED"), 1);

    CustomConfig dialog;
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Source Configuration"));
    QCOMPARE(Child<QComboBox>(&dialog, "dbType")->currentText(), QStringLiteral("MySQL"));
    QCOMPARE(Child<QLineEdit>(&dialog, "provider")->text(), QStringLiteral("plant_history"));
    // Loading shows the stored data source, although MySQL would propose "N/A".
    QCOMPARE(Child<QLineEdit>(&dialog, "datasource")->text(), QStringLiteral("db.example.net"));
    // Both frames are disabled, as the MySQL row of dbTypeProposals also expects, yet the stored
    // data source is still shown.
    QVERIFY(!Child<QGroupBox>(&dialog, "frmDataSource")->isEnabled());
    QVERIFY(!Child<QGroupBox>(&dialog, "frmDatabase")->isEnabled());
    QCOMPARE(Child<QLineEdit>(&dialog, "txtPassword")->echoMode(), QLineEdit::Password);
    QCOMPARE(Child<QLineEdit>(&dialog, "connection_timeout")->text(), QStringLiteral("12"));
    QVERIFY(Child<QRadioButton>(&dialog, "optAdvancedAliveCUSTOM")->isChecked());
    QCOMPARE(Child<QLineEdit>(&dialog, "txtAdvancedAliveCustomSQL")->text(), QStringLiteral("select 1"));
    QVERIFY(!Child<QLineEdit>(&dialog, "txtAdvancedAliveCustomSQL")->isHidden());
    QVERIFY(Child<QCheckBox>(&dialog, "chkSourceDatesUTC")->isChecked());
    QVERIFY(Child<QRadioButton>(&dialog, "optDataType_1")->isChecked());
    // Only the first three rows are compared because the grid has more rows than values; the third
    // is empty.
    QCOMPARE(GridRows(Child<QTableWidget>(&dialog, "grdStatusValues")).mid(0, 3),
        (QStringList{QStringLiteral("1"), QStringLiteral(" 2"), QString()}));
    QCOMPARE(Entries(Child<QComboBox>(&dialog, "cboTemplates")),
        (QStringList{
            QStringLiteral("User Defined"), QStringLiteral("ZororUdu"), QStringLiteral("PlantScape")}));
    QCOMPARE(Child<QComboBox>(&dialog, "cboTemplates")->currentIndex(), 2);
    QCOMPARE(Entries(Child<QComboBox>(&dialog, "cboTableName")),
        (QStringList{QStringLiteral("HIST"), QStringLiteral("LOG")}));
    QCOMPARE(Child<QLineEdit>(&dialog, "txtTableName")->text(), QStringLiteral("HIST"));
    QCOMPARE(Child<QLineEdit>(&dialog, "txtTableOwner")->text(), QStringLiteral("dbo"));
    QCOMPARE(Child<QLineEdit>(&dialog, "txtTagCol")->text(), QStringLiteral("HIST_TAG"));
    // HIST has layout 1: the DTV option is checked and the source column with its label is
    // disabled. LOG, layout 2, checks DSTV and enables it.
    QVERIFY(Child<QRadioButton>(&dialog, "optDTV")->isChecked());
    QVERIFY(!Child<QLineEdit>(&dialog, "txtSourceCol")->isEnabled());
    QVERIFY(!Child<QLabel>(&dialog, "lblSourceCol")->isEnabled());

    // Choosing another entry loads that table's fields into the edit boxes.
    Choose(Child<QComboBox>(&dialog, "cboTableName"), 1);
    QCOMPARE(Child<QLineEdit>(&dialog, "txtSourceCol")->text(), QStringLiteral("LOG_SRC"));
    QVERIFY(Child<QRadioButton>(&dialog, "optDSTV")->isChecked());
    QVERIFY(Child<QLineEdit>(&dialog, "txtSourceCol")->isEnabled());
    // A complete key set loads without any message box.
    QVERIFY(t.ui.boxes.isEmpty());
}

void tst_CustomConfig::unreadableKeyStopsTheLoad()
{
    UiTestApp t;
    SetKey(QStringLiteral("DB_CONN_SOURCE"), QStringLiteral("hist-server"));
    // A count that is no number makes the load fail part way.
    SetKey(QStringLiteral("TABLE_COUNT"), QStringLiteral("several"));
    CustomConfig dialog;
    dialog.show();
    // Exactly one message is shown for the failed load.
    QCOMPARE(t.ui.prompts(), QStringList{QStringLiteral("Failed to refresh UI from CONFIG")});
    QCOMPARE(t.ui.boxes.first().style, 0);
    // The fields show what was read before the failure, and the dialog works on.
    QCOMPARE(Child<QLineEdit>(&dialog, "datasource")->text(), QStringLiteral("hist-server"));
    // Adding a table after the failure gets the name NewTable1, the first free number, since no
    // table entry was loaded.
    Child<QPushButton>(&dialog, "btnAddTable")->click();
    QCOMPARE(Child<QComboBox>(&dialog, "cboTableName")->currentText(), QStringLiteral("NewTable1"));
}

void tst_CustomConfig::applyStoresTheFields()
{
    UiTestApp t;
    SetKey(QStringLiteral("TABLE_COUNT"), QStringLiteral("2"));
    SetTable(1, QStringLiteral("HIST"), 1);
    SetTable(2, QStringLiteral("LOG"), 2);
    // TABLE3 lies beyond the count; it is read again after Apply to show that keys past the new
    // count are not cleared.
    SetTable(3, QStringLiteral("KEEP"), 1);
    CustomConfig dialog;
    dialog.show();

    // Choosing MySQL proposes "N/A" for data source and database, which Apply then stores.
    Choose(Child<QComboBox>(&dialog, "dbType"), 6); // MySQL
    // The connection fields get surrounding spaces here so the stored values show they are
    // trimmed, unlike the table fields.
    Type(Child<QLineEdit>(&dialog, "provider"), QStringLiteral("  history_dsn "));
    Type(Child<QLineEdit>(&dialog, "txtUsername"), QStringLiteral(" reader"));
    Type(Child<QLineEdit>(&dialog, "txtPassword"), QStringLiteral("secret "));
    Type(Child<QLineEdit>(&dialog, "customization"), QStringLiteral("Port=3307;"));
    Child<QCheckBox>(&dialog, "chkSourceDatesUTC")->setChecked(true);
    Child<QRadioButton>(&dialog, "optAdvancedAliveCUSTOM")->click();
    Type(Child<QLineEdit>(&dialog, "txtAdvancedAliveCustomSQL"), QStringLiteral(" select now() "));
    // Removing the first table leaves LOG alone, selected.
    Child<QPushButton>(&dialog, "btnDeleteTable")->click();
    QCOMPARE(Child<QLineEdit>(&dialog, "txtTableName")->text(), QStringLiteral("LOG"));
    Type(Child<QLineEdit>(&dialog, "txtStatusCol"), QStringLiteral(" Q "));
    // Switching LOG to the DTV layout stores FORMAT 1, while the source column text it had is
    // still written.
    Child<QRadioButton>(&dialog, "optDTV")->click();
    // Triggers the Apply action, which validates and then stores every field in the configuration.
    Trigger(&dialog, "check");

    // On failure the message texts are printed, to show why Apply refused.
    QVERIFY2(t.ui.boxes.isEmpty(), qPrintable(t.ui.prompts().join(QLatin1Char('|'))));
    QCOMPARE(Key(QStringLiteral("DB_CONN_DBMS_TYPE")), QStringLiteral("7"));
    QCOMPARE(Key(QStringLiteral("DB_CONN_OLE_DB_PROVIDER")), QStringLiteral("history_dsn"));
    // Both values are the "N/A" proposals made when MySQL was chosen.
    QCOMPARE(Key(QStringLiteral("DB_CONN_SOURCE")), QStringLiteral("N/A"));
    QCOMPARE(Key(QStringLiteral("DB_CONN_NAME")), QStringLiteral("N/A"));
    QCOMPARE(Key(QStringLiteral("DB_CONN_USERNAME")), QStringLiteral("reader"));
    QCOMPARE(Key(QStringLiteral("DB_CONN_PASSWORD")), QStringLiteral("secret"));
    QCOMPARE(Key(QStringLiteral("DB_CONN_CUSTOMIZATION")), QStringLiteral("Port=3307;"));
    // The custom option is stored as TOP FALSE, with its query trimmed below.
    QCOMPARE(Key(QStringLiteral("CONNECTION_ALIVE_STRATEGY_TOP")), QStringLiteral("FALSE"));
    QCOMPARE(Key(QStringLiteral("CONNECTION_ALIVE_STRATEGY_CUSTOM")), QStringLiteral("select now()"));
    QCOMPARE(Key(QStringLiteral("SOURCE_DATES_UTC")), QStringLiteral("TRUE"));
    // No template was chosen and none was stored, so the first entry, "User Defined", is stored as
    // 0.
    QCOMPARE(Key(QStringLiteral("TEMPLATE")), QStringLiteral("0"));
    // With no STATUS_TYPE key set and no type option clicked, the text type is what gets stored.
    QCOMPARE(Key(QStringLiteral("STATUS_TYPE")), QStringLiteral("TEXT"));
    QCOMPARE(Key(QStringLiteral("TABLE_COUNT")), QStringLiteral("1"));
    QCOMPARE(Key(QStringLiteral("TABLE1\\NAME")), QStringLiteral("LOG"));
    QCOMPARE(Key(QStringLiteral("TABLE1\\FORMAT")), QStringLiteral("1"));
    QCOMPARE(Key(QStringLiteral("TABLE1\\SOURCE_COL")), QStringLiteral("LOG_SRC"));
    // Table fields are stored as typed.
    QCOMPARE(Key(QStringLiteral("TABLE1\\STATUS_COL")), QStringLiteral(" Q "));
    // Keys beyond the new count keep their values.
    QCOMPARE(Key(QStringLiteral("TABLE2\\NAME")), QStringLiteral("LOG"));
    QCOMPARE(Key(QStringLiteral("TABLE3\\NAME")), QStringLiteral("KEEP"));
    // Applying does not write the file.
    QFile file(t.app.configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("history_dsn"));
}

void tst_CustomConfig::saveWritesTheFile_data()
{
    // The file's protection setting, the scripted answer to the password prompt, whether the save
    // goes through, and how many password prompts appear.
    QTest::addColumn<QString>("protect");
    QTest::addColumn<bool>("passwordGiven");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<int>("prompts");
    // Without protection the save goes ahead without asking for a password.
    QTest::newRow("unprotected") << "NO" << false << true << 0;
    QTest::newRow("protected, password given") << "YES" << true << true << 1;
    // A cancelled password prompt stops the save and shows the failure message.
    QTest::newRow("protected, prompt cancelled") << "YES" << false << false << 1;
}

void tst_CustomConfig::saveWritesTheFile()
{
    QFETCH(QString, protect);
    QFETCH(bool, passwordGiven);
    QFETCH(bool, saved);
    QFETCH(int, prompts);
    UiTestApp t;
    // The protection is set and saved before the dialog opens, so it is in the file when Save
    // consults it.
    AppConfiguration().setItem(QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG"), protect);
    QVERIFY(AppConfiguration().SaveConfig()); // the protection is the file's
    // Scripts the password prompt: true answers as if the password were given, false as if
    // cancelled.
    t.ui.passwordAnswer = passwordGiven;
    CustomConfig dialog;
    dialog.show();
    Type(Child<QLineEdit>(&dialog, "datasource"), QStringLiteral("hist-server"));
    // Triggers Save, which writes the configuration file after any password check.
    Trigger(&dialog, "save");

    // Counts the password prompts, one for each protected case and none unprotected.
    QCOMPARE(t.ui.passwordPrompts, prompts);
    QCOMPARE(t.ui.prompts(),
        QStringList{
            saved ? QStringLiteral("Saved successfully") : QStringLiteral("Unable to save configuration")});
    // Success and failure use different message styles, and in both cases the message has no
    // title.
    QCOMPARE(t.ui.boxes.first().style, saved ? 64 : 48);
    QCOMPARE(t.ui.boxes.first().title, QString());
    QFile file(t.app.configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The typed data source reaches the file only when the save went through.
    QCOMPARE(file.readAll().contains("hist-server"), saved);
}

void tst_CustomConfig::addTableTakesTheFirstFreeNumber()
{
    UiTestApp t;
    SetKey(QStringLiteral("TABLE_COUNT"), QStringLiteral("2"));
    // Existing names take numbers 1 and 3, so the first free number is 2, not the count plus one.
    SetTable(1, QStringLiteral("NewTable1"), 2);
    SetTable(2, QStringLiteral("NewTable3"), 1);
    CustomConfig dialog;
    dialog.show();
    auto *tables = Child<QComboBox>(&dialog, "cboTableName");

    Child<QPushButton>(&dialog, "btnAddTable")->click();
    // The new table is added at the end of the list, not in number order, and becomes the current
    // entry.
    QCOMPARE(Entries(tables),
        (QStringList{QStringLiteral("NewTable1"), QStringLiteral("NewTable3"), QStringLiteral("NewTable2")}));
    QCOMPARE(tables->currentIndex(), 2);
    QCOMPARE(Child<QLineEdit>(&dialog, "txtTableName")->text(), QStringLiteral("NewTable2"));
    // A new table starts with empty columns and the DTV layout, its source column disabled.
    QCOMPARE(Child<QLineEdit>(&dialog, "txtTagCol")->text(), QString());
    QVERIFY(Child<QRadioButton>(&dialog, "optDTV")->isChecked());
    QVERIFY(!Child<QLineEdit>(&dialog, "txtSourceCol")->isEnabled());
    Child<QPushButton>(&dialog, "btnAddTable")->click();
    // With 1, 2 and 3 taken, the next free number is 4.
    QCOMPARE(tables->itemText(3), QStringLiteral("NewTable4"));
    Trigger(&dialog, "check");
    // Apply stores all four tables in list order, so NewTable2 is written as TABLE3.
    QCOMPARE(Key(QStringLiteral("TABLE_COUNT")), QStringLiteral("4"));
    QCOMPARE(Key(QStringLiteral("TABLE3\\NAME")), QStringLiteral("NewTable2"));
    QCOMPARE(Key(QStringLiteral("TABLE3\\FORMAT")), QStringLiteral("1"));
    QCOMPARE(Key(QStringLiteral("TABLE3\\TAG_COL")), QString());
}

void tst_CustomConfig::removeTableSelectsItsNeighbour_data()
{
    // How many tables are stored, the position removed, the names left, and the name then shown.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("shown");
    // Removing the only table leaves an empty list and clears the fields.
    QTest::newRow("the only table") << 1 << 0 << QStringList() << QString();
    // With nothing before it, the first table's neighbour is the one after: T2.
    QTest::newRow("the first of three")
        << 3 << 0 << QStringList{QStringLiteral("T2"), QStringLiteral("T3")} << QStringLiteral("T2");
    // Removing the last selects the one before it, T2.
    QTest::newRow("the last of three")
        << 3 << 2 << QStringList{QStringLiteral("T1"), QStringLiteral("T2")} << QStringLiteral("T2");
    // The middle table also gives way to the one before it, T1, so the previous entry is preferred
    // whenever it exists.
    QTest::newRow("the middle of three")
        << 3 << 1 << QStringList{QStringLiteral("T1"), QStringLiteral("T3")} << QStringLiteral("T1");
}

void tst_CustomConfig::removeTableSelectsItsNeighbour()
{
    QFETCH(int, count);
    QFETCH(int, removed);
    QFETCH(QStringList, left);
    QFETCH(QString, shown);
    UiTestApp t;
    SetKey(QStringLiteral("TABLE_COUNT"), QString::number(count));
    // Every table has layout 2, so the reset to DTV on an empty list can be seen.
    for (int n = 1; n <= count; ++n)
        SetTable(n, QStringLiteral("T%1").arg(n), 2);
    CustomConfig dialog;
    dialog.show();
    auto *tables = Child<QComboBox>(&dialog, "cboTableName");
    Choose(tables, removed);
    Child<QPushButton>(&dialog, "btnDeleteTable")->click();

    QCOMPARE(Entries(tables), left);
    QCOMPARE(tables->currentText(), shown);
    QCOMPARE(Child<QLineEdit>(&dialog, "txtTableName")->text(), shown);
    // With no table left the fields are reset: DTV checked, columns empty, source column disabled.
    if (left.isEmpty()) {
        QVERIFY(Child<QRadioButton>(&dialog, "optDTV")->isChecked());
        QCOMPARE(Child<QLineEdit>(&dialog, "txtDateCol")->text(), QString());
        QCOMPARE(Child<QLineEdit>(&dialog, "txtSourceCol")->text(), QString());
        QVERIFY(!Child<QLineEdit>(&dialog, "txtSourceCol")->isEnabled());
    } else {
        // Otherwise the neighbour's own fields are loaded, e.g. T2 shows T2_TS.
        QCOMPARE(Child<QLineEdit>(&dialog, "txtDateCol")->text(), shown + QStringLiteral("_TS"));
    }
}

void tst_CustomConfig::editingATableRenamesItsEntry()
{
    UiTestApp t;
    SetKey(QStringLiteral("TABLE_COUNT"), QStringLiteral("2"));
    SetTable(1, QStringLiteral("HIST"), 1);
    SetTable(2, QStringLiteral("LOG"), 1);
    CustomConfig dialog;
    dialog.show();
    auto *tables = Child<QComboBox>(&dialog, "cboTableName");
    Choose(tables, 1);
    // Renaming in the edit box updates the list entry at once, without Apply.
    Type(Child<QLineEdit>(&dialog, "txtTableName"), QStringLiteral("EVENTS"));
    Type(Child<QLineEdit>(&dialog, "txtValueCol"), QStringLiteral("READING"));
    Child<QRadioButton>(&dialog, "optDSTV")->click();
    QCOMPARE(Entries(tables), (QStringList{QStringLiteral("HIST"), QStringLiteral("EVENTS")}));
    // Going to the other table and back shows what was edited.
    Choose(tables, 0);
    QCOMPARE(Child<QLineEdit>(&dialog, "txtValueCol")->text(), QStringLiteral("HIST_VAL"));
    Choose(tables, 1);
    QCOMPARE(Child<QLineEdit>(&dialog, "txtValueCol")->text(), QStringLiteral("READING"));
    QVERIFY(Child<QRadioButton>(&dialog, "optDSTV")->isChecked());
    // Apply stores the edited table under its list position, number 2, with DSTV stored as FORMAT
    // 2.
    Trigger(&dialog, "check");
    QCOMPARE(Key(QStringLiteral("TABLE2\\NAME")), QStringLiteral("EVENTS"));
    QCOMPARE(Key(QStringLiteral("TABLE2\\VALUE_COL")), QStringLiteral("READING"));
    QCOMPARE(Key(QStringLiteral("TABLE2\\FORMAT")), QStringLiteral("2"));
}

void tst_CustomConfig::statusValues_data()
{
    // Whether the numeric type is chosen, the grid rows, whether Apply accepts, and the
    // STATUS_VALUES then stored.
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("stored");
    const QStringList mixed{QStringLiteral("1"), QString(), QStringLiteral("ABC")};
    // Text in a numeric list refuses the whole Apply, so the stored values stay "GOOD".
    QTest::newRow("numeric refuses text") << true << mixed << false << QStringLiteral("GOOD");
    // Empty rows are skipped and the rest joined with bare commas: "1", "", "ABC" gives "1,ABC".
    QTest::newRow("text keeps every value") << false << mixed << true << QStringLiteral("1,ABC");
    // A leading empty row gives "5", not ",5".
    QTest::newRow("no leading comma")
        << false << QStringList{QString(), QStringLiteral("5")} << true << QStringLiteral("5");
    // Numeric values are trimmed before storing, and a signed decimal counts as a number.
    QTest::newRow("numeric values trimmed")
        << true << QStringList{QStringLiteral(" 7 "), QStringLiteral("-2.5")} << true
        << QStringLiteral("7,-2.5");
    // An empty grid is accepted and stores an empty string.
    QTest::newRow("no values") << true << QStringList() << true << QString();
}

void tst_CustomConfig::statusValues()
{
    QFETCH(bool, numeric);
    QFETCH(QStringList, rows);
    QFETCH(bool, accepted);
    QFETCH(QString, stored);
    UiTestApp t;
    // Both keys hold known values, so a refused Apply can be seen to store nothing at all.
    SetKey(QStringLiteral("STATUS_VALUES"), QStringLiteral("GOOD"));
    SetKey(QStringLiteral("DB_CONN_SOURCE"), QStringLiteral("before"));
    CustomConfig dialog;
    dialog.show();
    SetGridRows(Child<QTableWidget>(&dialog, "grdStatusValues"), rows);
    // The type option is clicked after the grid is filled, and the check uses the type current at
    // Apply.
    Child<QRadioButton>(&dialog, numeric ? "optDataType_1" : "optDataType_0")->click();
    // Changing the data source shows whether Apply stored anything.
    Type(Child<QLineEdit>(&dialog, "datasource"), QStringLiteral("after"));
    Trigger(&dialog, "check");

    QCOMPARE(Key(QStringLiteral("STATUS_VALUES")), stored);
    QCOMPARE(
        Key(QStringLiteral("DB_CONN_SOURCE")), accepted ? QStringLiteral("after") : QStringLiteral("before"));
    if (accepted) {
        QCOMPARE(
            Key(QStringLiteral("STATUS_TYPE")), numeric ? QStringLiteral("NUMBER") : QStringLiteral("TEXT"));
        QVERIFY(t.ui.boxes.isEmpty());
    } else {
        QCOMPARE(t.ui.prompts(),
            QStringList{QStringLiteral(
                "Status Values Data Type is set to Numeric\r\nand the list contains non-numeric data!")});
        // The refusal uses the same message style as a failed save.
        QCOMPARE(t.ui.boxes.first().style, 48);
    }
}

// The connection reads the time-outs as whole numbers: text is refused by
// their keys' rule, as "config set" refuses it, and nothing is applied.
void tst_CustomConfig::timeoutsFollowTheirRule()
{
    UiTestApp t;
    SetKey(QStringLiteral("DB_CONN_SOURCE"), QStringLiteral("before"));
    CustomConfig dialog;
    dialog.show();
    Type(Child<QLineEdit>(&dialog, "datasource"), QStringLiteral("after"));
    // Text in a time-out field is refused by the key's rule.
    Type(Child<QLineEdit>(&dialog, "command_timeout"), QStringLiteral("half a minute"));
    Trigger(&dialog, "check");
    // The unchanged data source shows the whole Apply was refused, not just the time-out.
    QCOMPARE(Key(QStringLiteral("DB_CONN_SOURCE")), QStringLiteral("before"));
    QCOMPARE(t.ui.prompts(),
        QStringList{QStringLiteral(
            "Invalid value provided for 'R52817\\DB_CONN_COMMAND_TIMEOUT': 'half a minute' is no number.")});
}

void tst_CustomConfig::dbTypeProposals_data()
{
    // The dbType position chosen, then the provider, data source and database proposed, and
    // whether each of the two frames is enabled.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("dataSource");
    QTest::addColumn<bool>("dataSourceEnabled");
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("databaseEnabled");
    // In every row, a field proposed as "N/A" has its frame disabled and the other fields' frames
    // stay enabled; the Access row proposes a file path, the IP21 row a fixed source name.
    QTest::newRow("Oracle") << 0 << "OraOLEDB.Oracle"
                            << "" << true << "N/A" << false;
    QTest::newRow("Microsoft SQL Server") << 1 << "SQLNCLI"
                                          << "" << true << "" << true;
    QTest::newRow("Microsoft Access") << 2 << "Microsoft.Jet.OLEDB.4.0"
                                      << "c:\\source.mdb" << true << "N/A" << false;
    QTest::newRow("ODBC (with DSN)") << 3 << "Enter DSN Here"
                                     << "N/A" << false << "N/A" << false;
    QTest::newRow("Citect") << 4 << "SQLNCLI"
                            << "" << true << "" << true;
    QTest::newRow("IP21") << 5 << "MSDASQL"
                          << "IP21" << true << "" << true;
    QTest::newRow("MySQL") << 6 << "Enter DSN Here"
                           << "N/A" << false << "N/A" << false;
}

void tst_CustomConfig::dbTypeProposals()
{
    QFETCH(int, index);
    QFETCH(QString, provider);
    QFETCH(QString, dataSource);
    QFETCH(bool, dataSourceEnabled);
    QFETCH(QString, database);
    QFETCH(bool, databaseEnabled);
    UiTestApp t;
    // Stored values are set first so each row shows that choosing a type replaces them with its
    // proposal, even an empty one.
    SetKey(QStringLiteral("DB_CONN_SOURCE"), QStringLiteral("old-server"));
    SetKey(QStringLiteral("DB_CONN_NAME"), QStringLiteral("old-db"));
    CustomConfig dialog;
    dialog.show();
    Choose(Child<QComboBox>(&dialog, "dbType"), index);
    QCOMPARE(Child<QLineEdit>(&dialog, "provider")->text(), provider);
    QCOMPARE(Child<QLineEdit>(&dialog, "datasource")->text(), dataSource);
    QCOMPARE(Child<QLineEdit>(&dialog, "txtDatabase")->text(), database);
    QCOMPARE(Child<QGroupBox>(&dialog, "frmDataSource")->isEnabled(), dataSourceEnabled);
    QCOMPARE(Child<QGroupBox>(&dialog, "frmDatabase")->isEnabled(), databaseEnabled);
}

void tst_CustomConfig::storedAccessSourceIsKept()
{
    UiTestApp t;
    // Stored type "3" is position 2, Microsoft Access.
    SetKey(QStringLiteral("DB_CONN_DBMS_TYPE"), QStringLiteral("3"));
    SetKey(QStringLiteral("DB_CONN_SOURCE"), QStringLiteral("d:\\plant.mdb"));
    SetKey(QStringLiteral("DB_CONN_OLE_DB_PROVIDER"), QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
    CustomConfig dialog;
    dialog.show();
    QCOMPARE(Child<QComboBox>(&dialog, "dbType")->currentText(), QStringLiteral("Microsoft Access"));
    // Loading keeps the stored path rather than the c:\source.mdb that choosing the type would
    // propose, while the frames still follow the Access rule.
    QCOMPARE(Child<QLineEdit>(&dialog, "datasource")->text(), QStringLiteral("d:\\plant.mdb"));
    QVERIFY(Child<QGroupBox>(&dialog, "frmDataSource")->isEnabled());
    QVERIFY(!Child<QGroupBox>(&dialog, "frmDatabase")->isEnabled());
}

void tst_CustomConfig::templateLoadsItsKeySet()
{
    UiTestApp t;
    // Status settings and one table are set, to show which of them the template replaces.
    SetKey(QStringLiteral("STATUS_TYPE"), QStringLiteral("NUMBER"));
    SetKey(QStringLiteral("STATUS_VALUES"), QStringLiteral("192"));
    SetKey(QStringLiteral("TABLE_COUNT"), QStringLiteral("1"));
    SetTable(1, QStringLiteral("MINE"), 1);
    CustomConfig dialog;
    dialog.show();
    // The template fills the dialog's fields only; the keys stay unchanged until Apply.
    Choose(Child<QComboBox>(&dialog, "cboTemplates"), 1);

    QCOMPARE(Child<QComboBox>(&dialog, "dbType")->currentText(), QStringLiteral("Microsoft SQL Server"));
    QCOMPARE(Child<QLineEdit>(&dialog, "provider")->text(), QStringLiteral("SQLNCLI"));
    // The template brings two tables, replacing MINE in the list.
    QCOMPARE(Entries(Child<QComboBox>(&dialog, "cboTableName")),
        (QStringList{QStringLiteral("REDUVAZARA_DATA"), QStringLiteral("VADEZEVAD_DATA")}));
    QCOMPARE(Child<QLineEdit>(&dialog, "txtSourceCol")->text(), QStringLiteral("TRAINNUMBER"));
    QVERIFY(Child<QRadioButton>(&dialog, "optDSTV")->isChecked());
    // A template has no status settings: those stay as they were.
    QVERIFY(Child<QRadioButton>(&dialog, "optDataType_1")->isChecked());
    QCOMPARE(GridRows(Child<QTableWidget>(&dialog, "grdStatusValues")).first(), QStringLiteral("192"));
    QVERIFY2(t.ui.boxes.isEmpty(), qPrintable(t.ui.prompts().join(QLatin1Char('|'))));
    // Nothing is stored until Apply, which stores the template as the main keys.
    QCOMPARE(Key(QStringLiteral("TABLE1\\NAME")), QStringLiteral("MINE"));
    Trigger(&dialog, "check");
    // Apply stores the template number along with the template's tables as the main table keys.
    QCOMPARE(Key(QStringLiteral("TEMPLATE")), QStringLiteral("1"));
    QCOMPARE(Key(QStringLiteral("TABLE_COUNT")), QStringLiteral("2"));
    QCOMPARE(Key(QStringLiteral("TABLE1\\NAME")), QStringLiteral("REDUVAZARA_DATA"));
    QCOMPARE(Key(QStringLiteral("TABLE1\\OWNER")), QStringLiteral("dbo"));
    QCOMPARE(Key(QStringLiteral("TABLE2\\FORMAT")), QStringLiteral("1"));
    // The status values set before are stored unchanged, since the template has none.
    QCOMPARE(Key(QStringLiteral("STATUS_VALUES")), QStringLiteral("192"));

    // "User Defined" loads the main keys, now those of the template.
    Choose(Child<QComboBox>(&dialog, "cboTemplates"), 0);
    // The first table shown is the one the template wrote.
    QCOMPARE(Child<QLineEdit>(&dialog, "txtTableName")->text(), QStringLiteral("REDUVAZARA_DATA"));
}

void tst_CustomConfig::dateCheckReplacesACustomQuery()
{
    UiTestApp t;
    SetKey(QStringLiteral("CONNECTION_ALIVE_STRATEGY_TOP"), QStringLiteral("FALSE"));
    SetKey(QStringLiteral("CONNECTION_ALIVE_STRATEGY_CUSTOM"), QStringLiteral("select 1"));
    {
        CustomConfig dialog;
        dialog.show();
        // Choosing the date check hides the custom SQL field.
        Child<QRadioButton>(&dialog, "optAdvancedAliveDATE")->click();
        QVERIFY(Child<QLineEdit>(&dialog, "txtAdvancedAliveCustomSQL")->isHidden());
        Trigger(&dialog, "check");
    }
    // Apply clears the stored custom query instead of keeping the old "select 1".
    QCOMPARE(Key(QStringLiteral("CONNECTION_ALIVE_STRATEGY_CUSTOM")), QString());
    CustomConfig reopened;
    reopened.show();
    // With the custom query empty, the reopened dialog checks the date option.
    QVERIFY(Child<QRadioButton>(&reopened, "optAdvancedAliveDATE")->isChecked());
}

void tst_CustomConfig::tagTableStatements()
{
    // The name carries the section name and the given number, here 12.
    QCOMPARE(TagBrowserExport::TagTableName(12), QStringLiteral("Z8_R52817_12_TAGS"));
    // Type 2, SQL Server in listedTableNameFollowsTheSourceType, gives bracketed names under the
    // [dbo] owner; type 1, Oracle there, gives quoted names and nvarchar2. Both make the same
    // eight columns, and the text is compared exactly, so each space as written must match.
    QCOMPARE(TagBrowserExport::CreateTagTableStatement(2, QStringLiteral("Z8_R52817_12_TAGS")),
        QStringLiteral("CREATE TABLE [dbo].Z8_R52817_12_TAGS([TAG] [nvarchar](200) NULL,[DESCRIPTION] "
                       "[nvarchar](500) NULL,[UNITS][nvarchar](100) NULL,[UD1] [nvarchar](100) NULL,[UD2] "
                       "[nvarchar](100) NULL,[UD3] [nvarchar](100) NULL,[UD4] [nvarchar](100) NULL,[UD5] "
                       "[nvarchar](100) NULL) ON [PRIMARY]"));
    QCOMPARE(TagBrowserExport::CreateTagTableStatement(1, QStringLiteral("Z8_R52817_12_TAGS")),
        QStringLiteral(
            "CREATE TABLE \"Z8_R52817_12_TAGS\"(\"TAG\" nvarchar2 (200) NULL, \"DESCRIPTION\" "
            "nvarchar2 (500) NULL,\"UNITS\" nvarchar2 (100) NULL,\"UD1\" nvarchar2 (100) NULL,\"UD2\" "
            "nvarchar2 (100) NULL,\"UD3\" nvarchar2 (100) NULL,\"UD4\" nvarchar2 (100) NULL,\"UD5\" "
            "nvarchar2 (100) NULL)"));
}

void tst_CustomConfig::listedTableNameFollowsTheSourceType_data()
{
    // The source type numbers are one above the dbType position: 2 is SQL Server at position 1 and
    // 7 is MySQL at position 6.
    QTest::addColumn<int>("sourceType");
    QTest::addColumn<QString>("listed");
    // Only the SQL Server source gets brackets; the other three list the bare name.
    QTest::newRow("SQL Server source") << 2 << "[HIST]";
    QTest::newRow("MySQL source") << 7 << "HIST";
    QTest::newRow("ODBC source, bracketed by its own queries") << 4 << "HIST";
    QTest::newRow("Oracle source") << 1 << "HIST";
}

void tst_CustomConfig::listedTableNameFollowsTheSourceType()
{
    QFETCH(int, sourceType);
    QFETCH(QString, listed);
    QCOMPARE(TagBrowserExport::ListedTableName(QStringLiteral("HIST"), sourceType), listed);
}

// QTEST_MAIN builds the application and runs every slot, each _data slot feeding its rows to the
// test of the same name.
QTEST_MAIN(tst_CustomConfig)
#include "tst_customconfig.moc"
