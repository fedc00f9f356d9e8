// The main window's import commands through the real window, against the
// PostgreSQL target kit and a MariaDB source; the date picker, variable
// picker and login are answered through the interface's seams.
#include "EngineFixture.h"
#include "UiTestSupport.h"

#include "config/KIVConfiguration.h"
#include "runcontrol/RunStartup.h"
#include "runtime/AppContext.h"
#include "support/TestApp.h"
#include "ui/CommonUI.h"

#include <QListWidget>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

using namespace EngineFixture;

namespace {

const int kCollector = 7;
const QString kDatabase = QStringLiteral("nt_ui_main");
const QString kDsn = QStringLiteral("NT_UI_MAIN");
const KivDate kDay = KivDate::fromParts(2026, 1, 10);

// A fresh window configured for the kit, the source and a three-hour range.
struct Window
{
    Window()
    {
        ConfigureImport(AppConfiguration(), kCollector, kDsn);
        window.setWindowTitle(InteractiveCaption());
        ui.setMainWindow(&window);
        app.setUi(&ui);
        window.loadWindow();
        window.show();
        ui.answerDates = true;
        ui.pickStart = kDay.addHours(6);
        ui.pickEnd = kDay.addHours(9);
    }
    QAction *action(const QString &name) const { return window.findChild<QAction *>(name); }
    QProgressBar *progress() const
    {
        return window.findChild<QProgressBar *>(QStringLiteral("importProgress"));
    }

    TestApp app;
    CommonUI window;
    ScriptedWindowUi ui;
};

Variable Hourly(int varid, const QString &name, const QString &tag)
{
    Variable v;
    v.varid = varid;
    v.varnum = 1000 + varid;
    v.name = name;
    v.vartype = QStringLiteral("H");
    v.units = QStringLiteral("L/s");
    v.decplaces = QStringLiteral("2");
    v.scadatag = tag;
    v.statistic = QStringLiteral("AVERAGE");
    v.collector = kCollector;
    return v;
}

void EmptyValues()
{
    for (const char *facility : {"FAC1", "FAC2"})
        Psql(QString::fromLatin1(facility), QStringLiteral("DELETE FROM dataddh;"));
}

} // namespace

class tst_CommonUIKit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void importAllThroughTheWindow();
    void importFlagHeldThroughEveryDialog_data();
    void importFlagHeldThroughEveryDialog();
    void closingDuringAnImportStopsBetweenWrites();
    void connectionTestOpensAndCloses();

private:
    QTemporaryDir m_odbcDir;
};

void tst_CommonUIKit::initTestCase()
{
    QString error = CreateKit(2, kCollector);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    Psql(QStringLiteral("KIVROOT"),
        QStringLiteral("UPDATE facility SET name = 'North reservoir' WHERE filename = 'FAC1';"
                       "UPDATE facility SET name = 'Pump station' WHERE filename = 'FAC2';"),
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = AddVariables(QStringLiteral("FAC1"),
        {Hourly(101, QStringLiteral("Inflow"), QStringLiteral("FLOW")),
            Hourly(102, QStringLiteral("Outflow"), QStringLiteral("OUT"))});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = AddVariables(
        QStringLiteral("FAC2"), {Hourly(201, QStringLiteral("Pump flow"), QStringLiteral("PUMP"))});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (const char *facility : {"FAC1", "FAC2"})
        Psql(QString::fromLatin1(facility),
            QStringLiteral("INSERT INTO settings VALUES ('LockDate', '2000-01-01 00:00:00');"));

    QList<Reading> readings;
    for (int minute = 0; minute < 24 * 60; minute += 10) {
        for (const char *tag : {"FLOW", "OUT", "PUMP"})
            readings << Reading{kDay.addMinutes(minute), QString::fromLatin1(tag), 10.0 + minute % 60};
    }
    error = LoadReadings(kDatabase, readings);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(m_odbcDir.isValid());
    qputenv("ODBCINI", WriteOdbcIni(m_odbcDir.path(), kDsn, kDatabase).toLocal8Bit());
}

void tst_CommonUIKit::init()
{
    EmptyValues();
}

// Import All from the toolbar: the picked range is imported, the status bar
// shows each facility and variable of how many while it runs, and no
// activity or log line carries that progress.
void tst_CommonUIKit::importAllThroughTheWindow()
{
    Window w;
    QVERIFY(!w.progress()->isVisible());
    w.action(QStringLiteral("tbWizard"))->trigger();

    const QStringList lines = w.app.logLines();
    QVERIFY2(lines.contains(
                 QStringLiteral("Date Range selected : from 01/10/2026 06:00:00 to 01/10/2026 09:00:00")),
        qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(
        lines.contains(QStringLiteral("Import was successful.")), qPrintable(lines.join(QLatin1Char('\n'))));
    const auto written = StoredValues(QStringLiteral("FAC1"), QStringLiteral("dataddh"), 101).size();
    QVERIFY(written >= 3);
    QCOMPARE(StoredValues(QStringLiteral("FAC1"), QStringLiteral("dataddh"), 102).size(), written);
    QCOMPARE(StoredValues(QStringLiteral("FAC2"), QStringLiteral("dataddh"), 201).size(), written);

    QCOMPARE(w.ui.progressShown,
        QStringList({QStringLiteral("Facility 1 of 2 (North reservoir), variable 1 of 3 (Inflow)"),
            QStringLiteral("Facility 1 of 2 (North reservoir), variable 2 of 3 (Outflow)"),
            QStringLiteral("Facility 2 of 2 (Pump station), variable 3 of 3 (Pump flow)")}));
    QVERIFY(!w.progress()->isVisible());
    QVERIFY(!w.app.logContains(QStringLiteral("variable 1 of 3")));
    for (int i = 0; i < w.window.lstActivityLog()->count(); ++i)
        QVERIFY(!w.window.lstActivityLog()->item(i)->text().contains(QStringLiteral("variable 1 of 3")));
}

void tst_CommonUIKit::importFlagHeldThroughEveryDialog_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("dialogs");
    const QStringList all{QStringLiteral("login"), QStringLiteral("dates")};
    const QStringList picked{QStringLiteral("login"), QStringLiteral("variables"), QStringLiteral("dates")};
    QTest::newRow("Import All") << "mnuFileImportAll" << all;
    QTest::newRow("Import For Selected Variables") << "mnuFileImportVariables" << picked;
    QTest::newRow("Test Import All") << "mnuTestImportAll" << all;
    QTest::newRow("Test Import For Selected Variables") << "mnuTestSelectedVars" << picked;
    QTest::newRow("toolbar Import All") << "tbWizard" << all;
    QTest::newRow("toolbar Import For Vars") << "tbSelectVar" << picked;
}

// From the login to the date picker the import flag is held and the import
// commands and configuration dialogs are off; a second import started
// meanwhile does nothing. Cancelling the dates ends the command, and every
// command is back on.
void tst_CommonUIKit::importFlagHeldThroughEveryDialog()
{
    QFETCH(QString, command);
    QFETCH(QStringList, dialogs);
    Window w;
    AppConfiguration().setItem(
        QStringLiteral("OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT"), QStringLiteral("YES"));
    w.ui.answerDates = false;
    int linesBeforeSecond = -1;
    int linesAfterSecond = -1;
    bool tried = false;
    w.ui.duringDatePicker = [&] {
        if (std::exchange(tried, true))
            return;
        linesBeforeSecond = static_cast<int>(w.app.logLines().size());
        w.action(QStringLiteral("mnuFileImportAll"))->trigger();
        w.action(QStringLiteral("tbWizard"))->trigger();
        ImportAll(false);
        linesAfterSecond = static_cast<int>(w.app.logLines().size());
    };
    w.action(command)->trigger();

    QStringList seen;
    for (const ScriptedWindowUi::Moment &m : std::as_const(w.ui.moments)) {
        seen << m.dialog;
        QVERIFY2(m.importInProgress, qPrintable(m.dialog));
        QVERIFY2(!m.importAllEnabled, qPrintable(m.dialog));
        QVERIFY2(!m.connectionDialogEnabled, qPrintable(m.dialog));
    }
    QCOMPARE(seen, dialogs);
    QCOMPARE(linesAfterSecond, linesBeforeSecond);
    QCOMPARE(w.app.logLines().last(), QStringLiteral("Import cancelled by user."));
    QVERIFY(!ImportInProgress());
    for (const char *name : {"mnuFileImportAll", "tbWizard", "mnuNorvSettings", "mnuNorvOptions"})
        QVERIFY2(w.action(QString::fromLatin1(name))->isEnabled(), name);
}

// Exit during an import does not end the program mid-write: the import
// stops before its next read, what was written stays whole, and the window
// closes when the import has returned.
void tst_CommonUIKit::closingDuringAnImportStopsBetweenWrites()
{
    Window w;
    bool stayedOpen = false;
    w.ui.duringProgress = [&](int n) {
        if (n == 2) {
            w.action(QStringLiteral("mnuExit"))->trigger();
            stayedOpen = w.window.isVisible();
        }
    };
    w.action(QStringLiteral("mnuFileImportAll"))->trigger();

    QVERIFY(stayedOpen);
    QVERIFY(!w.window.isVisible());
    const QStringList lines = w.app.logLines();
    QVERIFY2(lines.contains(QStringLiteral("Import stopped: the program was asked to end.")),
        qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(lines.contains(QStringLiteral("Import terminated with error(s).")));
    QVERIFY(StoredValues(QStringLiteral("FAC1"), QStringLiteral("dataddh"), 101).size() >= 3);
    QVERIFY(StoredValues(QStringLiteral("FAC1"), QStringLiteral("dataddh"), 102).isEmpty());
    QVERIFY(StoredValues(QStringLiteral("FAC2"), QStringLiteral("dataddh"), 201).isEmpty());
    QCOMPARE(w.ui.progressShown.size(), 2);
}

void tst_CommonUIKit::connectionTestOpensAndCloses()
{
    Window w;
    w.app.clearLog();
    w.action(QStringLiteral("mnuTestNorvTAMOCnn"))->trigger();
    QCOMPARE(w.app.logLines(),
        QStringList({QStringLiteral("Connecting to Norv TAMO server '127.0.0.1' ..."),
            QStringLiteral("Connection to Norv TAMO was established.")}));
}

QTEST_MAIN(tst_CommonUIKit)
#include "tst_commonui_kit.moc"
