/*
 * Checks the main window's widgets against the behaviour the tests expect: menu and toolbar
 * captions and tips, the activity list and its status-bar panel, command states under CSV input,
 * icon lookup, the import flag during a CSV run, the About box and message-box answers. Each test
 * builds a Window, which ties a TestApp, a CommonUI and a ScriptedWindowUi together and loads the
 * window as start-up does. Tests then drive the window through actions, ShowActivity and the
 * shared CSV settings, and read results back by object name. Dialogs opened with exec are handled
 * by zero-delay timers or by the ScriptedWindowUi hooks, so each modal loop returns.
 */
#include "csvcloud/CsvSettings.h"
#include "UiTestSupport.h"

#include "config/KIVConfiguration.h"
#include "runcontrol/RunStartup.h"
#include "runtime/AppContext.h"
#include "runtime/SharedHelpers.h"
#include "support/TestApp.h"
#include "ui/CommonUI.h"
#include "ui/IconManager.h"
#include "ui/WidgetUserInterface.h"

#include <QApplication>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include <utility>

namespace {

// A fresh main window on a test program folder, loaded as the start-up does.
struct Window
{
    // The ui is tied to the window and handed to the app before loadWindow runs, so the load
    // happens with this window already in place as the app's interface; show comes last so the
    // tests see a fully loaded window.
    explicit Window(const TestApp::Options &options = {})
        : app(options)
    {
        window.setWindowTitle(InteractiveCaption());
        ui.setMainWindow(&window);
        app.setUi(&ui);
        window.loadWindow();
        window.show();
    }
    // Looks up a child by object name; a null result means no such child or a different type,
    // which is why callers QVERIFY the pointer before use.
    template <typename T> T *find(const QString &name) const { return window.findChild<T *>(name); }
    QAction *action(const char *name) const { return find<QAction>(QString::fromLatin1(name)); }
    QListWidget *list() const { return find<QListWidget>(QStringLiteral("lstActivityLog")); }
    QString panelText() const { return find<QLabel>(QStringLiteral("path"))->text(); }

    // Declared first, so the test app is built before window and ui and destroyed after them.
    TestApp app;
    CommonUI window;
    ScriptedWindowUi ui;
};

// Writes the collector id straight into the configuration; the window only reflects it after
// loadWindow runs again.
void SetCollectorId(const QString &id)
{
    AppConfiguration().setItem(QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID"), id);
}

} // namespace

class tst_CommonUI : public QObject
{
    Q_OBJECT

private slots:
    void menuItems_data();
    void menuItems();
    void toolbarButtons();
    void activityListFollowsShowActivity();
    void activityListEmptiesPast20000Lines();
    void designationWarningsAreNotLogged();
    void commandStatesFollowCsvInput();
    void iconsByKey();
    void csvImportHoldsTheImportFlag();
    void aboutDialog();
    void messageBoxAnswers_data();
    void messageBoxAnswers();
};

// Each row gives an action's object name, its caption with the & mnemonic marker, and the object
// name of the menu that lists it directly; items inside a submenu name that submenu, such as
// mnuChapters.
void tst_CommonUI::menuItems_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("menu");
    const auto row = [](const char *name, const char *caption, const char *menu) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(caption)
                            << QString::fromLatin1(menu);
    };
    row("mnuFileImportAll", "Import &All", "mnuFile");
    row("mnuFileImportVariables", "Import For Selected &Variables", "mnuFile");
    row("mnuExit", "E&xit", "mnuFile");
    row("mnuNorvSettings", "&Connection to Norv TAMO", "mnuSettings");
    row("mnuCollector", "Co&llector Configuration", "mnuSettings");
    row("mnuSourceSettings", "&Source Configuration", "mnuSettings");
    row("mnuNtConfig", "Automated &Import Configuration", "mnuSettings");
    row("mnuNorvOptions", "&Advanced Configuration", "mnuSettings");
    row("mnuSaveConfig", "Sa&ve All Configuration", "mnuSettings");
    row("mnuNTActLog", "&Activity Log View", "mnuNTmain");
    row("mnuNTstatus", "&Status And Control", "mnuNTmain");
    row("mnuLastRun", "&Last Run Dates", "mnuNTmain");
    row("mnuTestSource", "&Source Read Test", "mnuTest");
    row("mnuTestNorvTAMOCnn", "Test Connection to Norv TAMO", "mnuTest");
    row("mnuTestImportAll", "Test Import All", "mnuTest");
    row("mnuTestSelectedVars", "Test Import For Selected &Variables", "mnuTest");
    row("mnuUploadDef", "Upload definition file to Norv TAMO", "mnuUtilities");
    row("mnuSupReleaseNotes", "View Most Recent Release Notes on support.norvtamo.example", "mnuSupport");
    row("mnuSupUpdates", "Check for New Updates on support.norvtamo.example", "mnuSupport");
    row("mnuContent", "&Contents", "mnuHelp");
    row("mnuAbout", "&About", "mnuHelp");
    row("mnuStepbyStep", "Step-by-step Configuration Instructions", "mnuChapters");
    row("mnuChapIntro", "Introduction", "mnuChapters");
    row("mnuHelpHowTo", "How To's", "mnuChapters");
    row("mnuHelpMain", "Main Menu", "mnuChapters");
    row("mnuChapInterTopics", "Interface Specific Topics", "mnuChapters");
    row("mnuRNinterface", "Interface", "mnuHelpRN");
    row("mnuRNType", "Type", "mnuHelpRN");
    row("mnuRNplatform", "Platform", "mnuHelpRN");
}

// A fresh window per row; QMenu::actions holds only direct entries, so the last check proves the
// item sits in exactly the named menu.
void tst_CommonUI::menuItems()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, menu);
    Window w;
    QAction *action = w.find<QAction>(name);
    QVERIFY(action);
    QCOMPARE(action->text(), caption);
    auto *owner = w.find<QMenu>(menu);
    QVERIFY(owner);
    QVERIFY(owner->actions().contains(action));
}

void tst_CommonUI::toolbarButtons()
{
    Window w;
    auto *bar = w.find<QToolBar>(QStringLiteral("myToolBar"));
    QVERIFY(bar);
    // Tool tips are only shown for an exposed window, so the loop must not start earlier.
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    // Each button as the user sees it: its caption and the tool tip it shows
    // (none where the button has no tool tip of its own).
    QStringList shown;
    for (QAction *a : bar->actions()) {
        if (a->isSeparator()) {
            shown << QStringLiteral("|");
            continue;
        }
        auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(a));
        QVERIFY2(button, qPrintable(a->objectName()));
        // Hiding any earlier tip and waiting for it to vanish keeps the previous button's tip from
        // being read as this one's.
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        const QPoint at = button->rect().center();
        QHelpEvent tip(QEvent::ToolTip, at, button->mapToGlobal(at));
        QApplication::sendEvent(button, &tip);
        // A button without a tool tip of its own yields an empty third field, as the setup entry
        // expects.
        const QString tipShown = QToolTip::isVisible() ? QToolTip::text() : QString();
        shown << a->property("key").toString() + QLatin1Char(':') + button->text() + QLatin1Char(':')
                + tipShown;
        QVERIFY2(!a->icon().isNull(), qPrintable(a->objectName()));
    }
    QCOMPARE(shown,
        QStringList({QStringLiteral("wizard:Import All:Imports Data For a Specified Date Range"),
            QStringLiteral("selectvar:Import For Vars:Imports Data For a Set of Variables"),
            QStringLiteral("stop:Stop:Stops the running import before its next time slot"),
            QStringLiteral("|"), QStringLiteral("setup:Activity Log View:"), QStringLiteral("|"),
            QStringLiteral("help:Help:Displays Interface Documentation and Help"),
            QStringLiteral("ntamo:About ...:Displays Information about this interface version"),
            QStringLiteral("|"), QStringLiteral("exit:Exit:Exists Application")}));
    // Top-level menu titles must appear in this order on the menu bar.
    QStringList menus;
    for (QAction *a : w.find<QMenuBar>(QStringLiteral("menubar"))->actions())
        menus << a->text();
    QCOMPARE(menus,
        QStringList({QStringLiteral("&File"), QStringLiteral("&Configuration"),
            QStringLiteral("&Automated Import"), QStringLiteral("&Test"), QStringLiteral("&Utilities"),
            QStringLiteral("&Support"), QStringLiteral("&Help")}));
}

void tst_CommonUI::activityListFollowsShowActivity()
{
    TestApp::Options options;
    // At verbosity 1, a line of level 2 is neither listed nor written to the log, while levels 0
    // and 1 are.
    options.verbosity = 1;
    Window w(options);
    QListWidget *list = w.list();
    QVERIFY(list);
    QCOMPARE(list->toolTip(), QStringLiteral("Interactive Activity Log"));
    QCOMPARE(w.panelText(), QStringLiteral("Most Recent Activity"));
    ShowActivity(QStringLiteral("Import started."));
    ShowActivity(QStringLiteral("detail"), 1);
    ShowActivity(QStringLiteral("too detailed"), 2);
    // The lines reach the list together, shortly after.
    QTRY_VERIFY(list->count() > 0 && list->item(list->count() - 1)->text() == QStringLiteral("detail"));
    QCOMPARE(list->currentRow(), list->count() - 1);
    QVERIFY(!w.app.logContains(QStringLiteral("too detailed")));

    // A click shows the line in the status bar's panel; new lines do not.
    const QRect rect = list->visualItemRect(list->item(list->count() - 2));
    // With "detail" last, the second-to-last row is "Import started.", which the click puts into
    // the panel.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(w.panelText(), QStringLiteral("Import started."));
    ShowActivity(QStringLiteral("Import was successful."));
    QTRY_COMPARE(list->currentItem()->text(), QStringLiteral("Import was successful."));
    QCOMPARE(list->currentRow(), list->count() - 1);
    QCOMPARE(w.panelText(), QStringLiteral("Import started."));

    // Moving the current line with the keyboard moves the panel with it.
    list->setFocus();
    // Key moves change the current row, and the panel follows it, unlike rows added by new
    // activity.
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(w.panelText(), list->currentItem()->text());
    QCOMPARE(w.panelText(), list->item(list->count() - 2)->text());
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(w.panelText(), QStringLiteral("Import was successful."));

    // A tab is shown as the column it stands for; the line keeps its text.
    ShowActivity(QStringLiteral("Wrote 01/10/2026 06:00  FAC1:1101\tInflow\t12.5 L/s"));
    QTRY_VERIFY(list->currentItem()->text().endsWith(QStringLiteral("\tInflow\t12.5 L/s")));
    const auto *delegate = qobject_cast<const QStyledItemDelegate *>(list->itemDelegate());
    QVERIFY(delegate);
    // Tabs expand to stops every 8 columns: the text before the first tab is 33 characters, so 7
    // spaces reach column 40; "Inflow" ends at 46 and 2 spaces reach 48.
    QCOMPARE(delegate->displayText(list->currentItem()->text(), QLocale()),
        QStringLiteral("Wrote 01/10/2026 06:00  FAC1:1101       Inflow  12.5 L/s"));

    // A line wider than the list can be read in full as its tool tip.
    const QString longLine = QStringLiteral("Error : ") + QString(300, QLatin1Char('x'));
    ShowActivity(longLine);
    QTRY_COMPARE(list->currentItem()->text(), longLine);
    const QPoint at = list->visualItemRect(list->currentItem()).topLeft() + QPoint(4, 4);
    QHelpEvent tip(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &tip);
    QTRY_COMPARE(QToolTip::text(), longLine);

    QVERIFY(w.window.windowTitle().startsWith(QStringLiteral("R52817 ")));
    QVERIFY(w.window.windowTitle().endsWith(QStringLiteral(" v8.0.0 - Interactive Mode")));
}

// Past 20000 lines the list is emptied; the panel keeps its text.
void tst_CommonUI::activityListEmptiesPast20000Lines()
{
    Window w;
    QListWidget *list = w.list();
    // Removes the start-up lines so the count below is exactly the lines added here.
    w.window.clearActivityLines();
    // Lines are queued and only reach the list on the flush, all at once.
    for (int i = 1; i <= 20000; ++i)
        w.ui.addActivityLine(QStringLiteral("line %1").arg(i));
    w.window.flushActivityLines();
    QCOMPARE(list->count(), 20000);
    QCOMPARE(list->currentRow(), 19999);
    const QRect rect = list->visualItemRect(list->item(list->count() - 1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(w.panelText(), QStringLiteral("line 20000"));
    // The 20001st line empties the list at once, with no wait, and the panel keeps the clicked
    // text.
    ShowActivity(QStringLiteral("line 20001"));
    QCOMPARE(list->count(), 0);
    QCOMPARE(w.panelText(), QStringLiteral("line 20000"));
    ShowActivity(QStringLiteral("line 20002"));
    // The next line arrives through the normal batched path, hence the wait.
    QTRY_COMPARE(list->count(), 1);
}

void tst_CommonUI::designationWarningsAreNotLogged()
{
    TestApp::Options options;
    Window w(options);
    // A collector id of "0" makes the reloaded window report that no designation was made.
    SetCollectorId(QStringLiteral("0"));
    w.app.clearLog();
    // Reloading after clearing the log means only the lines from this load are compared; the flush
    // pushes them to the list.
    w.window.loadWindow();
    w.window.flushActivityLines();
    QStringList shown;
    for (int i = 0; i < w.list()->count(); ++i)
        shown << w.list()->item(i)->text();
    QCOMPARE(shown.size(), 3);
    QVERIFY(shown.at(0).startsWith(QStringLiteral("Configuration loaded from ")));
    QVERIFY(shown.at(1).startsWith(QStringLiteral("WARNING : No designation has been made")));
    QVERIFY(shown.at(2).startsWith(QStringLiteral("Go to 'Help\\Chapters\\")));
    // Of the three lines shown, only the first reaches the log; the warning and its help hint
    // appear in the list alone.
    QCOMPARE(w.app.logLines(), QStringList{shown.at(0)});
}

// With CSV input on (CsvSettings, then the refresh the Advanced dialog's
// close makes) the commands that need the target's variables are off.
void tst_CommonUI::commandStatesFollowCsvInput()
{
    Window w;
    // Commands that must be off while CSV input is on and back on when it is off.
    const QStringList csvOff{QStringLiteral("tbSelectVar"), QStringLiteral("mnuFileImportVariables"),
        QStringLiteral("mnuNorvSettings"), QStringLiteral("mnuCollector"),
        QStringLiteral("mnuTestNorvTAMOCnn"), QStringLiteral("mnuTestSelectedVars"),
        QStringLiteral("mnuUploadDef")};
    // Commands that stay on whatever the CSV input setting.
    const QStringList stayOn{QStringLiteral("tbWizard"), QStringLiteral("mnuFileImportAll"),
        QStringLiteral("tbSetup"), QStringLiteral("mnuNtConfig"), QStringLiteral("mnuTestImportAll"),
        QStringLiteral("mnuSourceSettings"), QStringLiteral("mnuNorvOptions")};
    auto *automated = w.find<QMenu>(QStringLiteral("mnuNTmain"));
    const auto check = [&](bool csvInput) {
        for (const QString &name : csvOff)
            QVERIFY2(w.find<QAction>(name)->isEnabled() == !csvInput, qPrintable(name));
        for (const QString &name : stayOn)
            QVERIFY2(w.find<QAction>(name)->isEnabled(), qPrintable(name));
        QVERIFY(automated->menuAction()->isEnabled());
    };
    check(false);
    // Changing the setting alone changes no command; refreshCommandStates applies it.
    AppCsv().CsvSettings.InputEnabled = true;
    w.window.refreshCommandStates();
    check(true);
    AppCsv().CsvSettings.InputEnabled = false;
    w.window.refreshCommandStates();
    check(false);
}

// A key finds its image whatever its case; an unknown key leaves no image.
void tst_CommonUI::iconsByKey()
{
    // The icon folder comes from the NT_SOURCE_DIR environment variable; the COPYING check fails
    // early if it is unset or wrong.
    IconManager icons(qEnvironmentVariable("NT_SOURCE_DIR") + QStringLiteral("/icons"));
    QVERIFY(QFile::exists(icons.folder() + QStringLiteral("/COPYING")));
    const QImage upper = icons.icon(QStringLiteral("NTAMO")).pixmap(22).toImage();
    QVERIFY(!upper.isNull());
    // Lookup ignores the key's case, so both spellings give the same image.
    QCOMPARE(icons.icon(QStringLiteral("ntamo")).pixmap(22).toImage(), upper);
    // These two keys are expected to give the same image, while "COPY" must differ from the image
    // of "NTAMO".
    QCOMPARE(icons.icon(QStringLiteral("copy")).pixmap(22).toImage(),
        icons.icon(QStringLiteral("NEWDEF")).pixmap(22).toImage());
    QVERIFY(icons.icon(QStringLiteral("COPY")).pixmap(22).toImage() != upper);
    // Every numbered image from 1 to 135 must load.
    for (int i = 1; i <= 135; ++i)
        QVERIFY2(!icons.image(i).pixmap(22).isNull(), qPrintable(QString::number(i)));
    QVERIFY(icons.icon(QStringLiteral("nosuchkey")).isNull());
    // Sharp at 200 %: a 24-pixel toolbar image is drawn with 48 pixels, and
    // a 48-pixel one at 48, not the 32-pixel file enlarged or left small.
    const QIcon wizard = icons.icon(QStringLiteral("wizard"));
    // At a device pixel ratio of 2.0 a 24 by 24 request gives a 48 by 48 pixmap.
    QCOMPARE(wizard.pixmap(QSize(24, 24), 2.0).size(), QSize(48, 48));
    QCOMPARE(wizard.pixmap(QSize(48, 48)).size(), QSize(48, 48));
    QPushButton button;
    // An unknown key leaves the button without an icon; a known one sets it.
    icons.initButton(&button, QStringLiteral("nosuchkey"));
    QVERIFY(button.icon().isNull());
    icons.initButton(&button, QStringLiteral("ok"));
    QVERIFY(!button.icon().isNull());

    Window w;
    QVERIFY(!w.window.windowIcon().isNull());
}

// The CSV-input run holds the import flag from its entry to its return,
// the date picker included, with the import and configuration commands off
// meanwhile; everything is back on afterwards.
void tst_CommonUI::csvImportHoldsTheImportFlag()
{
    Window w;
    QFile csv(w.app.filePath(QStringLiteral("variables.csv")));
    QVERIFY(csv.open(QIODevice::WriteOnly));
    // A header row and one variable row, enough for the CSV import to reach its date picker.
    csv.write("ScadaTag,StartTime,StopTime,InterfaceType,ScadaStat,ScadaFactor,DecPlaces,Vartype\n"
              "FT-101,00:00,01:00,SAME,AVERAGE,1,2,H\n");
    csv.close();
    AppCsv().CsvSettings.InputEnabled = true;
    // InPath keeps its trailing slash; the run joins it with InFileName to find the file.
    AppCsv().CsvSettings.InPath = w.app.programDir() + QStringLiteral("/");
    AppCsv().CsvSettings.InFileName = QStringLiteral("variables.csv");
    w.window.refreshCommandStates();
    QVERIFY(!ImportInProgress());

    bool secondRan = true;
    bool tried = false;
    // Runs while the date picker is open; std::exchange makes only the first call act.
    w.ui.duringDatePicker = [&] {
        if (std::exchange(tried, true))
            return;
        // A second import while this one runs does nothing.
        w.app.clearLog();
        // Stays false only if both import calls return false and neither writes anything to the
        // log.
        secondRan = ImportAllFromCsv(false) || ImportAll(false) || !w.app.logLines().isEmpty();
    };
    w.action("tbWizard")->trigger();
    // The single recorded moment is the date dialog, seen with the import flag set and Import All
    // off.
    QCOMPARE(w.ui.moments.size(), 1);
    QCOMPARE(w.ui.moments.at(0).dialog, QStringLiteral("dates"));
    QVERIFY(w.ui.moments.at(0).importInProgress);
    QVERIFY(!w.ui.moments.at(0).importAllEnabled);
    QVERIFY(!secondRan);
    // The scripted picker ends the run, which logs its cancellation and clears the flag.
    QCOMPARE(w.app.logLines().last(), QStringLiteral("Import cancelled by user."));
    QVERIFY(!ImportInProgress());
    QVERIFY(w.action("mnuFileImportAll")->isEnabled());
    QVERIFY(w.action("tbWizard")->isEnabled());
    // CSV input is still on at this point, so this command stays off after the run.
    QVERIFY(!w.action("mnuNorvSettings")->isEnabled()); // CSV input keeps it off
}

void tst_CommonUI::aboutDialog()
{
    Window w;
    QString grid;
    // The zero-delay timer fires inside the About dialog's modal loop; clicking cmdClose ends that
    // loop so trigger returns.
    QTimer::singleShot(0, this, [&grid]() {
        QWidget *dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QStringLiteral("CommonHelpAbout"));
        auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("grdAbout"));
        // Gathers the second column of every grid row, one value per line, for the checks after
        // the dialog closes.
        for (int r = 0; r < table->rowCount(); ++r)
            grid += table->item(r, 1)->text() + QLatin1Char('\n');
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("lblLink1"))
                    ->text()
                    .contains(QStringLiteral("https://support.norvtamo.example")));
        dialog->findChild<QPushButton *>(QStringLiteral("cmdClose"))->click();
    });
    w.action("tbNtamo")->trigger();
    // The version is the first row of the grid.
    QVERIFY(grid.startsWith(QStringLiteral("8.0.0\n")));
    QVERIFY(grid.contains(QStringLiteral("I20211201 (Application)  66 (Type) 149 (Platform)\n")));
}

void tst_CommonUI::messageBoxAnswers_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("shownTitle");
    // Style is a flag sum such as buttons plus default-button choice; answer is what KivMsgBox
    // returns when the default button is clicked; an empty title row expects the application's
    // default caption.
    QTest::newRow("OK, exclamation") << 48 << "" << 1 << "Norv_TAMO_R52817_Interface";
    QTest::newRow("Yes/No, second default") << (4 | 256) << "Q" << 7 << "Q";
    QTest::newRow("Yes/No/Cancel, third default") << (3 | 512) << "Q" << 2 << "Q";
    QTest::newRow("Abort/Retry/Ignore") << 2 << "Q" << 3 << "Q";
    QTest::newRow("Retry/Cancel, second default") << (5 | 256) << "Q" << 2 << "Q";
}

void tst_CommonUI::messageBoxAnswers()
{
    QFETCH(int, style);
    QFETCH(QString, title);
    QFETCH(int, answer);
    QFETCH(QString, shownTitle);
    TestApp app;
    WidgetUserInterface ui;
    app.setUi(&ui);
    // Without this the box is not shown and the timer below would find no modal widget.
    app.msgBox().setSilentOperation(false);
    QString seenTitle;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    // Accepts the default button of the box once it is shown.
    QTimer::singleShot(0, this, [&]() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        seenTitle = box->windowTitle();
        seenIcon = box->icon();
        box->defaultButton()->click();
    });
    // An empty title selects the overload without one, which falls back to the default caption.
    const int got = title.isEmpty() ? KivMsgBox(QStringLiteral("Prompt"), style)
                                    : KivMsgBox(QStringLiteral("Prompt"), style, title);
    QCOMPARE(got, answer);
    QCOMPARE(seenTitle, shownTitle);
    // Only the exclamation row checks the icon; it must map to a warning icon.
    if (style == 48)
        QCOMPARE(seenIcon, QMessageBox::Warning);
    // Answering a message box writes nothing to the log.
    QVERIFY(app.logText().isEmpty());
}

// Creates the QApplication the widget tests need and runs every slot in declaration order.
QTEST_MAIN(tst_CommonUI)
#include "tst_commonui.moc"
