// The main window's logic without widgets: this test links the window logic
// library and Qt Core only.
#include "adminlogic/CommonHelpAboutLogic.h"
#include "adminlogic/CommonUILogic.h"
#include "adminlogic/IconKeys.h"
#include "config/KIVConfiguration.h"
#include "csvcloud/CsvSettings.h"
#include "runtime/AppContext.h"
#include "runtime/UserInterface.h"
#include "support/TestApp.h"

#include <QTest>

namespace {

// Records what the core shows and answers every message box with `answer`.
class RecordingUi final : public UserInterface
{
public:
    // Every RecordingUi claims an interactive session, whatever the test sets up.
    bool isInteractive() const override { return true; }
    // Records the prompt, buttons and title of each box, drops the other string and the trailing
    // int, and returns the scripted answer. For example, webPrompts sets answer to 2 and expects
    // an empty address back.
    int messageBox(const QString &prompt, int buttons, const QString &title, const QString &, int) override
    {
        boxes << Box{prompt, buttons, title};
        return answer;
    }
    // The activity list is kept in lines, so tests can compare the exact sequence the core added.
    // clearActivityList empties it, and the count is narrowed from the list's size type to int.
    void addActivityLine(const QString &text) override { lines << text; }
    void clearActivityList() override { lines.clear(); }
    int activityLineCount() const override { return static_cast<int>(lines.size()); }

    // Only the three fields the tests compare are kept for each box.
    struct Box
    {
        QString prompt;
        int buttons = 0;
        QString title;
    };
    QList<Box> boxes;
    QStringList lines;
    // Returned by every messageBox call until a test changes it. The default of 1 is what the rows
    // of webPrompts treat as the OK answer, and 2 as Cancel.
    int answer = 1;
};

// A TestApp whose message boxes reach the recording interface.
struct Fixture
{
    // Installs the recording interface in the TestApp and turns silent operation off, so the
    // message boxes the logic raises are counted in ui.boxes.
    Fixture()
    {
        app.setUi(&ui);
        app.msgBox().setSilentOperation(false);
    }
    TestApp app;
    RecordingUi ui;
};

// A target on a port where nothing listens: every connection fails at once.
void PointAtUnreachableTarget()
{
    // Writes three items into the shared configuration. Port 1 on the loopback address has no
    // listener, so the connection attempts in failedConnectionTestIsShown and toolbarImports fail
    // instead of waiting.
    KIVConfiguration &config = AppConfiguration();
    config.setItem(
        QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_PROVIDER"), QStringLiteral("PostgreSQL Unicode"));
    config.setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE"), QStringLiteral("127.0.0.1"));
    config.setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS"), QStringLiteral("Port=1;"));
}

} // namespace

// Drives the icon table, command states, window load, prompts, saving, connection test, toolbar
// imports, progress text and About rows through static logic calls. The only interface is the one
// in Fixture.
class tst_CommonUILogic : public QObject
{
    Q_OBJECT

private slots:
    void iconKeys_data();
    void iconKeys();
    void iconTableHas135Images();
    void commandStates_data();
    void commandStates();
    void windowLoad_data();
    void windowLoad();
    void webPrompts_data();
    void webPrompts();
    void saveAllConfiguration();
    void failedConnectionTestIsShown();
    void toolbarImports_data();
    void toolbarImports();
    void progressText();
    void aboutRows();
};

// The rows show that lookups ignore case, that several keys share one image (COPY, copyblock and
// NewDef all give 8), and that unknown, empty or space-padded keys give 0. A raw "KEY = KEY" table
// line is not itself a key.
void tst_CommonUILogic::iconKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("image");
    QTest::newRow("first key") << "FIRST" << 1;
    QTest::newRow("lower case") << "first" << 1;
    QTest::newRow("shared, first of three") << "COPY" << 8;
    QTest::newRow("shared, second of three") << "copyblock" << 8;
    QTest::newRow("shared, third, mixed case") << "NewDef" << 8;
    QTest::newRow("toolbar wizard") << "wizard" << 31;
    QTest::newRow("toolbar help") << "help" << 44;
    QTest::newRow("toolbar setup, shared") << "size" << 92;
    QTest::newRow("toolbar selectvar") << "selectvar" << 107;
    QTest::newRow("browse shares selectvar") << "BROWSE" << 107;
    QTest::newRow("advanced shares exclude") << "advanced" << 133;
    QTest::newRow("last image") << "NTAMO" << 135;
    QTest::newRow("last image, lower case") << "ntamo" << 135;
    QTest::newRow("unknown") << "NOSUCHKEY" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("padded") << " EXIT" << 0;
    QTest::newRow("a table entry is no key") << "COPY = COPYBLOCK" << 0;
}

void tst_CommonUILogic::iconKeys()
{
    QFETCH(QString, key);
    QFETCH(int, image);
    QCOMPARE(IconKeys::ImageIndex(key), image);
}

// Checks the table both ways. Image 0 and image 136 have no keys, and every image from 1 to
// kImageCount has at least one key. Each of those keys looks back up to the same image, so a key
// listed under two images would fail the round trip.
void tst_CommonUILogic::iconTableHas135Images()
{
    QCOMPARE(IconKeys::KeysOf(135), QStringList{QStringLiteral("NTAMO")});
    QCOMPARE(IconKeys::KeysOf(13),
        QStringList({QStringLiteral("PRINT"), QStringLiteral("PRINTTRANS"), QStringLiteral("PRINTPAGE"),
            QStringLiteral("PRINTLO")}));
    QVERIFY(IconKeys::KeysOf(136).isEmpty());
    QVERIFY(IconKeys::KeysOf(0).isEmpty());
    // Sums the keys over all images; the table is expected to hold 175 keys across its images.
    int keys = 0;
    for (int i = 1; i <= IconKeys::kImageCount; ++i) {
        QVERIFY2(!IconKeys::KeysOf(i).isEmpty(), qPrintable(QString::number(i)));
        keys += static_cast<int>(IconKeys::KeysOf(i).size());
        for (const QString &key : IconKeys::KeysOf(i))
            QCOMPARE(IconKeys::ImageIndex(key), i);
    }
    QCOMPARE(keys, 175);
}

// Each row lists every command the states hash must report as disabled, for one combination of CSV
// input and a running import.
void tst_CommonUILogic::commandStates_data()
{
    QTest::addColumn<bool>("csvInput");
    QTest::addColumn<bool>("importRunning");
    QTest::addColumn<QStringList>("disabled");
    const QStringList csvOff{QStringLiteral("tbSelectVar"), QStringLiteral("mnuFileImportVariables"),
        QStringLiteral("mnuNorvSettings"), QStringLiteral("mnuCollector"),
        QStringLiteral("mnuTestNorvTAMOCnn"), QStringLiteral("mnuTestSelectedVars"),
        QStringLiteral("mnuUploadDef")};
    const QStringList runningOff{QStringLiteral("tbWizard"), QStringLiteral("tbSelectVar"),
        QStringLiteral("mnuFileImportAll"), QStringLiteral("mnuFileImportVariables"),
        QStringLiteral("mnuTestImportAll"), QStringLiteral("mnuTestSelectedVars"),
        QStringLiteral("mnuNorvSettings"), QStringLiteral("mnuCollector"),
        QStringLiteral("mnuSourceSettings"), QStringLiteral("mnuNtConfig"), QStringLiteral("mnuNorvOptions")};
    // tbSelectVar, mnuFileImportVariables, mnuNorvSettings, mnuCollector and mnuTestSelectedVars
    // are in both lists. Hash keys are unique, so without removeDuplicates the sorted comparison
    // would fail on the doubled names.
    QStringList both = csvOff + runningOff;
    both.removeDuplicates();
    // Stop is on only while an import runs.
    const QStringList stop{QStringLiteral("tbStop"), QStringLiteral("mnuStopImport")};
    QTest::newRow("target input, idle") << false << false << stop;
    QTest::newRow("CSV input, idle") << true << false << csvOff + stop;
    QTest::newRow("target input, importing") << false << true << runningOff;
    QTest::newRow("CSV input, importing") << true << true << both;
}

void tst_CommonUILogic::commandStates()
{
    QFETCH(bool, csvInput);
    QFETCH(bool, importRunning);
    QFETCH(QStringList, disabled);
    // QHash iteration order is unspecified, so the disabled names are collected and both lists are
    // sorted before comparing.
    const QHash<QString, bool> states = CommonUILogic::CommandStates(csvInput, importRunning);
    QStringList off;
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        if (!it.value())
            off << it.key();
    }
    off.sort();
    disabled.sort();
    QCOMPARE(off, disabled);
    // Enabled whenever no import runs, whatever the input: the activity view
    // button, the automated import configuration and its menu.
    for (const char *name : {"tbSetup", "mnuNTmain"})
        QCOMPARE(states.value(QString::fromLatin1(name)), true);
    // Unlike tbSetup and mnuNTmain, this item follows the import flag alone and ignores CSV input.
    QCOMPARE(states.value(QStringLiteral("mnuNtConfig")), !importRunning);
    for (const char *name : {"tbStop", "mnuStopImport"})
        QCOMPARE(states.value(QString::fromLatin1(name)), importRunning);
}

// Both "0" and a value that is not a number count as no designation; only "7" is treated as
// designated.
void tst_CommonUILogic::windowLoad_data()
{
    QTest::addColumn<QString>("collectorId");
    QTest::addColumn<bool>("warns");
    QTest::newRow("no designation") << "0" << true;
    QTest::newRow("not a number") << "none" << true;
    QTest::newRow("designated") << "7" << false;
}

// The designation warnings are shown in the list but never logged.
void tst_CommonUILogic::windowLoad()
{
    QFETCH(QString, collectorId);
    QFETCH(bool, warns);
    Fixture f;
    // The designation is set before WindowLoad reads the configuration.
    AppConfiguration().setItem(QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID"), collectorId);
    // A stale line is seeded so the comparison below shows it was cleared: the expected list
    // starts with the loaded line and does not contain it.
    f.ui.lines << QStringLiteral("left from before");
    CommonUILogic::WindowLoad();

    const QString loaded = QStringLiteral("Configuration loaded from ") + f.app.configPath();
    const QString warning
        = QStringLiteral("WARNING : No designation has been made for this collector "
                         "instance. Use 'Configuration\\Collector Configuration' to set it.");
    const QString help = QStringLiteral(
        "Go to 'Help\\Chapters\\Step-by-step Configuration Instructions' for configuration help");
    QStringList expected{loaded};
    if (warns)
        expected << warning << help;
    QCOMPARE(f.ui.lines, expected);
    // The log gets only the loaded line; the two warning lines stay in the activity list.
    QCOMPARE(f.app.logLines(), QStringList{loaded});
}

// Answer 1 is expected to return the page address and answer 2 an empty string, for both prompts.
void tst_CommonUILogic::webPrompts_data()
{
    QTest::addColumn<bool>("updates");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("address");
    QTest::newRow("release notes, OK")
        << false << 1 << "https://support.norvtamo.example/instantkb/article.aspx?id=12200";
    QTest::newRow("release notes, Cancel") << false << 2 << "";
    QTest::newRow("updates, OK") << true << 1
                                 << "https://support.norvtamo.example/support_product_jump.aspx?id=52817";
    QTest::newRow("updates, Cancel") << true << 2 << "";
}

void tst_CommonUILogic::webPrompts()
{
    QFETCH(bool, updates);
    QFETCH(int, answer);
    QFETCH(QString, address);
    Fixture f;
    f.ui.answer = answer;
    // Exactly one box per call, with the same flags value for both prompts. The title and prompt
    // text depend on which prompt ran.
    QCOMPARE(updates ? CommonUILogic::ConfirmUpdates() : CommonUILogic::ConfirmReleaseNotes(), address);
    QCOMPARE(f.ui.boxes.size(), 1);
    const RecordingUi::Box box = f.ui.boxes.first();
    QCOMPARE(box.buttons, 1 | 32);
    const QString note
        = QStringLiteral("\n\nNote : No information will be transmitted to or from NORV Company\n\n");
    if (updates) {
        QCOMPARE(box.title, QStringLiteral("Check New Update Packages"));
        QCOMPARE(box.prompt,
            QStringLiteral("After clicking OK, you will be redirected to the support area of "
                           "support.norvtamo.example\nto check for new update packages for this interface")
                + note);
    } else {
        QCOMPARE(box.title, QStringLiteral("Online Release Notes"));
        QCOMPARE(box.prompt,
            QStringLiteral("After clicking OK, you will be redirected to online Norv TAMO Knowledgebase \n"
                           "(support.norvtamo.example) where the latest release notes article resides.")
                + note);
    }
    // The menu captions do not depend on the answer, so they are checked again in every row.
    QCOMPARE(CommonUILogic::ReleaseNotesCaption(),
        QStringLiteral("View Most Recent Release Notes on support.norvtamo.example"));
    QCOMPARE(
        CommonUILogic::UpdatesCaption(), QStringLiteral("Check for New Updates on support.norvtamo.example"));
}

// The first save succeeds and shows one box. After the path is pointed into a folder that does not
// exist, the second save returns false and adds a second box with other flags.
void tst_CommonUILogic::saveAllConfiguration()
{
    Fixture f;
    AppConfiguration().setItem(QStringLiteral("OPTIONS\\LOG_VERBOSITY"), QStringLiteral("3"));
    QVERIFY(CommonUILogic::SaveAllConfiguration());
    QCOMPARE(f.ui.boxes.size(), 1);
    QCOMPARE(f.ui.boxes.at(0).prompt, QStringLiteral("Saved successfully"));
    QCOMPARE(f.ui.boxes.at(0).buttons, 64);

    // A folder that does not exist cannot take the file.
    AppConfiguration().setPath(f.app.filePath(QStringLiteral("missing/norvtamo-r52817.xml")));
    AppConfiguration().setItem(QStringLiteral("OPTIONS\\LOG_VERBOSITY"), QStringLiteral("4"));
    QVERIFY(!CommonUILogic::SaveAllConfiguration());
    QCOMPARE(f.ui.boxes.size(), 2);
    QCOMPARE(f.ui.boxes.at(1).prompt, QStringLiteral("Unable to save configuration"));
    QCOMPARE(f.ui.boxes.at(1).buttons, 48);
}

// The failure raises one box whose prompt begins with "Error :" and a line break before the
// driver's text, and also adds a line to the activity list.
void tst_CommonUILogic::failedConnectionTestIsShown()
{
    Fixture f;
    PointAtUnreachableTarget();
    QVERIFY(!CommonUILogic::TestTargetConnection());
    QCOMPARE(f.ui.boxes.size(), 1);
    QCOMPARE(f.ui.boxes.at(0).title, QStringLiteral("Failed to connect to Norv TAMO"));
    QCOMPARE(f.ui.boxes.at(0).buttons, 48);
    QVERIFY2(
        f.ui.boxes.at(0).prompt.startsWith(QStringLiteral("Error :\n")), qPrintable(f.ui.boxes.at(0).prompt));
    QVERIFY(f.ui.lines.contains(QStringLiteral("Failed to Connect to Norv TAMO.")));
}

// Columns: whether CSV input is on, whether the variables button is used, and which of the two
// read paths is expected to start. The last row starts neither.
void tst_CommonUILogic::toolbarImports_data()
{
    QTest::addColumn<bool>("csvInput");
    QTest::addColumn<bool>("variables");
    QTest::addColumn<bool>("fromTarget");
    QTest::addColumn<bool>("fromCsv");
    QTest::newRow("Import All, target input") << false << false << true << false;
    QTest::newRow("Import All, CSV input") << true << false << false << true;
    QTest::newRow("Import For Vars, target input") << false << true << true << false;
    QTest::newRow("Import For Vars, CSV input: nothing") << true << true << false << false;
}

// The toolbar's import buttons follow CSV input (the menu's Import All never
// does); the target here is unreachable and there is no CSV input file, so
// each run ends after its first step.
void tst_CommonUILogic::toolbarImports()
{
    QFETCH(bool, csvInput);
    QFETCH(bool, variables);
    QFETCH(bool, fromTarget);
    QFETCH(bool, fromCsv);
    Fixture f;
    PointAtUnreachableTarget();
    // InPath ends in a slash so the file name can follow it directly; no missing.csv is created in
    // the program directory.
    AppCsv().CsvSettings.InputEnabled = csvInput;
    AppCsv().CsvSettings.InPath = f.app.programDir() + QStringLiteral("/");
    AppCsv().CsvSettings.InFileName = QStringLiteral("missing.csv");
    // Every row returns false: the target refuses the connection and the CSV file is absent.
    QVERIFY(!(variables ? CommonUILogic::ToolbarImportVariables() : CommonUILogic::ToolbarImportAll()));
    QCOMPARE(
        f.ui.lines.contains(QStringLiteral("Connecting to Norv TAMO server '127.0.0.1' ...")), fromTarget);
    QCOMPARE(f.ui.lines.contains(QStringLiteral("Reading variables to process from csv file.")), fromCsv);
    // When neither path starts, not even a first activity line is written.
    if (!fromTarget && !fromCsv)
        QVERIFY(f.ui.lines.isEmpty());
}

// Example: facility 1 of 2 and variable 3 of 7 give "Facility 1 of 2 (North reservoir), variable 3
// of 7 (Inflow)". The facility count and the variable count are formatted separately.
void tst_CommonUILogic::progressText()
{
    ImportProgress p;
    p.facility = QStringLiteral("North reservoir");
    p.facilityNumber = 1;
    p.facilityCount = 2;
    p.variable = QStringLiteral("Inflow");
    p.variableNumber = 3;
    p.variableCount = 7;
    QCOMPARE(CommonUILogic::ProgressText(p),
        QStringLiteral("Facility 1 of 2 (North reservoir), variable 3 of 7 (Inflow)"));
}

// Only the row values are compared, in order, so the labels can change without failing the test.
// Every link must start with the support site's address.
void tst_CommonUILogic::aboutRows()
{
    const QList<CommonHelpAboutLogic::Row> rows = CommonHelpAboutLogic::Rows();
    QStringList values;
    for (const auto &row : rows)
        values << row.value;
    QCOMPARE(values,
        QStringList({QStringLiteral("8.0.0"),
            QStringLiteral("Norv TAMO Direct Server-Side Interface to Custom Narrow Table OLEDB Source"),
            QStringLiteral("I20211201 (Application)  66 (Type) 149 (Platform)"), QStringLiteral("52817")}));
    for (const QString &link : CommonHelpAboutLogic::Links())
        QVERIFY(link.startsWith(QStringLiteral("https://support.norvtamo.example")));
}

// Runs under a QCoreApplication, so no widget can be created in this test.
QTEST_GUILESS_MAIN(tst_CommonUILogic)
#include "tst_commonuilogic.moc"
