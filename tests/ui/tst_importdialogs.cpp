/*
 * Drives the interactive import path against a kit built once in initTestCase: facilities FAC1 and
 * FAC2 with five variables on collector 7, their display names, and a time zone row. Each slot
 * builds a Program that points the configuration at the kit and installs the widget user interface
 * with a main window; OpenPicker then shows CommonPickVariable over every gathered variable. For
 * the import commands, an Answerer polls on a timer for the active modal dialog and applies the
 * next queued action when its class matches, since ImportAll and ImportSelectedVariables do not
 * return until their dialogs close. Results are checked through the widget models, the picker's
 * returned gatherer and the program's log lines.
 */
#include "EngineFixture.h"
#include "TargetKit.h"

#include "catalogue/CommonVarGatherer.h"
#include "config/KIVConfiguration.h"
#include "runcontrol/ImportRunControl.h"
#include "runtime/AppContext.h"
#include "support/TestApp.h"
#include "ui/CommonPickVariable.h"
#include "ui/CommonUI.h"
#include "ui/CommonUIDatePicker.h"
#include "ui/WidgetUserInterface.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

using EngineFixture::Psql;

// The dialogs of an interactive import against the target kit: the variable
// picker through the real window, and the answer at each prompt of the
// import commands (login, picker, date pickers) through the real dialogs.
class tst_ImportDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pickerListsTheVariablesWithTheirDetails();
    void pickerFiltersSearchesSelectsAndSorts();
    void cancelAtEachPrompt_data();
    void cancelAtEachPrompt();
    void pickedVariablesOverAShortcutRange();
    void badFixedDatesDoNotStopThePicker();
};

namespace {

// The collector id, written both to the configuration and to every variable added in initTestCase;
// the import log names it as Collector 7.
const int kCollector = 7;

// A test's program: the kit as the target, the interactive widgets with a
// main window, imports that end at their first source request.
struct Program
{
    Program()
    {
        KIVConfiguration &config = AppConfiguration();
        targetkit::configure(config, 5, 30);
        // The interface id takes the kit's collector, matching the collector of every added
        // variable.
        config.setItem(QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID"), QString::number(kCollector));
        config.setItem(QStringLiteral("SOURCE\\RECOVERY\\ATTEMPTS"), QStringLiteral("0"));
        config.setItem(QStringLiteral("OPTIONS\\LOG_VERBOSITY"), QStringLiteral("1"));
        app.logger().setVerbosity(1);
        // The widget interface gets its main window before it is installed on the app, so it
        // already has one when a command opens its dialogs.
        ui.setMainWindow(&window);
        app.setUi(&ui);
    }
    // Members are built in this order and destroyed in reverse, so the app is created before the
    // window and interface and outlives them.
    TestApp app;
    CommonUI window;
    WidgetUserInterface ui;
};

// The picker over every variable of the collector, shown and active.
struct OpenPicker
{
    // all is initialised after program, which is declared first, so the kit configuration is in
    // place when the collector's variables are gathered.
    OpenPicker()
        : all(GatherCollectorVariables())
    {
        // A null gatherer leaves the picker empty; each slot checks o.all itself.
        if (all)
            picker.PreLoadVariables(*all);
        picker.show();
        picker.activateWindow();
    }
    Program program;
    std::unique_ptr<CommonVarGatherer> all;
    CommonPickVariable picker;
};

// Answers the modal dialogs of a command in turn: each step waits until a
// dialog of its class is the active modal window, then acts on it.
class Answerer final : public QObject
{
public:
    Answerer()
    {
        connect(&m_timer, &QTimer::timeout, this, &Answerer::poll);
        // Polling every 10 ms works only while an event loop runs, which the command's modal
        // dialogs provide while the command waits on them.
        m_timer.start(10);
    }
    // Steps are kept in the order added, and each answers one dialog.
    void on(const QByteArray &className, std::function<void(QDialog &)> act)
    {
        m_steps.append({className, std::move(act)});
    }
    // The number of steps run so far, so a slot can see that no later prompt appeared.
    int answered() const { return m_next; }

private:
    void poll()
    {
        // It waits while there is no modal widget, while the active one is the dialog last
        // answered, after every step has run, or while the active one is not of the next step's
        // class; inherits matches by class name, subclasses included.
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last || m_next >= m_steps.size()
            || !modal->inherits(m_steps[m_next].first.constData()))
            return;
        // m_last is a QPointer, so it clears when that dialog is deleted, and a closing dialog
        // still active on the next tick is not answered twice.
        m_last = modal;
        // The step index advances before the action runs, so a modal loop the action itself opens
        // can be answered by the next step.
        const auto act = m_steps[m_next++].second;
        act(*qobject_cast<QDialog *>(modal));
    }

    QTimer m_timer;
    QList<std::pair<QByteArray, std::function<void(QDialog &)>>> m_steps;
    qsizetype m_next = 0;
    QPointer<QWidget> m_last;
};

// The action is found by object name; a missing one fails with that name and nothing is triggered.
void Trigger(QWidget &dialog, const char *key)
{
    auto *action = dialog.findChild<QAction *>(QString::fromLatin1(key));
    QVERIFY2(action, key);
    action->trigger();
}

// Chooses a list entry the way a user's pick does.
void Choose(QComboBox *combo, const QString &text)
{
    QVERIFY(combo);
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// The cells of one column of the shown rows, top to bottom.
QStringList ShownColumn(QTableView *view, int column)
{
    // Rows are read in the model's order, so a sort done by the view's model shows here, and rows
    // hidden by the filter are left out.
    QStringList cells;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        if (!view->isRowHidden(row))
            cells << view->model()->index(row, column).data().toString();
    }
    return cells;
}

// isRowSelected holds only when every column of the row is selected, as a row selection gives.
QStringList SelectedColumn(QTableView *view, int column)
{
    QStringList cells;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        if (view->selectionModel()->isRowSelected(row))
            cells << view->model()->index(row, column).data().toString();
    }
    return cells;
}

void ClickHeader(QTableView *view, int column)
{
    QHeaderView *header = view->horizontalHeader();
    // The point is the middle of the section in header viewport coordinates; a second click on the
    // same section turns the order round.
    const QPoint at(
        header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// Walks the gatherer facility by facility and each facility's variables in turn, giving entries
// such as FAC2~21 in the gatherer's own order.
QStringList Gathered(CommonVarGatherer &g)
{
    QStringList out;
    g.MoveFirst();
    while (!g.EOF_Facility()) {
        while (!g.EOF_Variable()) {
            out << g.Current_Facility() + QLatin1Char('~') + QString::number(g.Current_Variable());
            g.MoveNext_Variable();
        }
        g.MoveNext_Facility();
    }
    return out;
}

} // namespace

void tst_ImportDialogs::initTestCase()
{
    // CreateKit, AddVariables and Psql report errors as text, empty on success.
    QString error = EngineFixture::CreateKit(2, kCollector);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    using EngineFixture::Variable;
    // Text fields are passed as written; the literal NULL given for decimal places and scale
    // factor is later shown as 0 and 1.
    auto variable = [](int varid, int varnum, const char *name, const char *type, const char *units,
                        const char *decplaces, const char *tag, const char *statistic, const char *factor) {
        Variable v;
        v.varid = varid;
        v.varnum = varnum;
        v.name = QString::fromLatin1(name);
        v.vartype = QString::fromLatin1(type);
        v.units = QString::fromLatin1(units);
        v.decplaces = QString::fromLatin1(decplaces);
        v.scadatag = QString::fromLatin1(tag);
        v.statistic = QString::fromLatin1(statistic);
        v.scalefactor = QString::fromLatin1(factor);
        v.collector = kCollector;
        return v;
    };
    // FAC1 gets three variables and FAC2 two, all on the kit's collector; their numbers sort as
    // 1002, 1011, 1030, 2001, 2002.
    error = EngineFixture::AddVariables(QStringLiteral("FAC1"),
        {variable(11, 1011, "Inflow", "H", "L/s", "2", "FT-101", "AVERAGE", "1"),
            variable(12, 1002, "Inflow max", "P", "L/s", "9999", "FT-101", "MAXIMUM", "1"),
            variable(13, 1030, "Level", "H", "m", "NULL", "LT-201", "TWA", "NULL")});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = EngineFixture::AddVariables(QStringLiteral("FAC2"),
        {variable(21, 2001, "Pump run time", "P", "min", "0", "P-401", "TIMEGT(0.5)", "0.06"),
            variable(22, 2002, "Tank level", "F", "m", "1", "LT-201", "AVERAGE", "1")});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Location and description for varid 11 fill the fifth and twelfth cells of its row in the
    // picker.
    Psql(QStringLiteral("FAC1"),
        QStringLiteral("UPDATE vardesc SET locid = 'PLANT/NORTH', description = 'Inflow to the north tank' "
                       "WHERE varid = 11;"),
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Facility names are what the picker's facility list and name column show; a kivtimezone row
    // with id 99 is added as well.
    Psql(QStringLiteral("KIVROOT"),
        QStringLiteral("UPDATE facility SET name = 'North reservoir' WHERE filename = 'FAC1';"
                       "UPDATE facility SET name = 'Pump station' WHERE filename = 'FAC2';"
                       "INSERT INTO kivtimezone (kivtimezoneid, timezonename) VALUES (99, 'Test zone');"),
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_ImportDialogs::pickerListsTheVariablesWithTheirDetails()
{
    OpenPicker o;
    QVERIFY(o.all);
    CommonPickVariable &picker = o.picker;
    QCOMPARE(picker.windowTitle(), QStringLiteral("Pick Norv TAMO Variables to Import Into"));
    auto *facilities = picker.findChild<QComboBox *>(QStringLiteral("cboFacility"));
    QVERIFY(facilities);
    // All, plus one entry per facility by the names set in KIVROOT.
    QCOMPARE(facilities->count(), 3);
    QCOMPARE(facilities->itemText(0), QStringLiteral("All"));
    QCOMPARE(facilities->itemText(1), QStringLiteral("North reservoir"));
    QCOMPARE(facilities->itemText(2), QStringLiteral("Pump station"));
    // The search box holds the word Search as real text; the next slot shows that focus clears it.
    QCOMPARE(picker.findChild<QLineEdit *>(QStringLiteral("txtSearch"))->text(), QStringLiteral("Search"));

    auto *list = picker.findChild<QTableView *>(QStringLiteral("lpVars"));
    QVERIFY(list);
    QAbstractItemModel *model = list->model();
    QCOMPARE(model->columnCount(), 14);
    // Header texts are compared as the model gives them, leading space included.
    QCOMPARE(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral(" Var #"));
    QCOMPARE(model->headerData(13, Qt::Horizontal).toString(), QStringLiteral("Dec Pl"));
    // Sorted by facility, then variable number.
    QCOMPARE(ShownColumn(list, 3), Strings({"1002", "1011", "1030", "2001", "2002"}));
    auto row = [model](int r) {
        QStringList cells;
        for (int c = 0; c < 14; ++c)
            cells << model->index(r, c).data().toString();
        return cells;
    };
    // Row 1 is variable number 1011, since 1002 sorts first; its type H shows as Hour, and its
    // scale factor and decimal places close the row.
    QCOMPARE(row(1),
        Strings({"FAC1", "11", "North reservoir", "1011", "PLANT/NORTH", "Inflow", "L/s", "FT-101", "AVERAGE",
            "Hour", "Parameter", "Inflow to the north tank", "1", "2"}));
    // Decimal places 9999 show as Not Fixed; row 0, of type P, shows Day.
    QCOMPARE(row(0).at(13), QStringLiteral("Not Fixed"));
    QCOMPARE(row(0).at(9), QStringLiteral("Day"));
    // Row 2 had NULL decimal places and NULL scale factor, shown as 0 and 1; row 3's factor 0.06
    // stays as written, and type F in row 4 shows as 15 Minutes.
    QCOMPARE(row(2).at(13), QStringLiteral("0"));
    QCOMPARE(row(2).at(12), QStringLiteral("1"));
    QCOMPARE(row(3).at(12), QStringLiteral("0.06"));
    QCOMPARE(row(4).at(9), QStringLiteral("15 Minutes"));
    // The log holds a line for FAC2's variable 22, spacing as logged.
    QVERIFY(o.program.app.logContains(QStringLiteral("Loaded thisfacilId FAC2   thisVarID22")));
}

void tst_ImportDialogs::pickerFiltersSearchesSelectsAndSorts()
{
    OpenPicker o;
    QVERIFY(o.all);
    CommonPickVariable &picker = o.picker;
    // Waiting for the window to be active lets the key clicks and focus changes below reach it.
    QVERIFY(QTest::qWaitForWindowActive(&picker));
    auto *list = picker.findChild<QTableView *>(QStringLiteral("lpVars"));
    auto *facilities = picker.findChild<QComboBox *>(QStringLiteral("cboFacility"));
    auto *search = picker.findChild<QLineEdit *>(QStringLiteral("txtSearch"));
    QVERIFY(list && facilities && search);

    // The status bar counts the selection; Import waits for one, Enter too.
    auto *counts = picker.findChild<QLabel *>(QStringLiteral("selectionCounts"));
    auto *import = picker.findChild<QAction *>(QStringLiteral("wizard"));
    QVERIFY(counts && import);
    // With nothing selected Import is disabled, and Return in the table leaves the picker open.
    QCOMPARE(counts->text(), QStringLiteral("0 of 5 shown variables selected"));
    QVERIFY(!import->isEnabled());
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(picker.isVisible());

    // The facility filter hides other facilities' rows, and the count's second figure follows the
    // shown rows.
    Choose(facilities, QStringLiteral("Pump station"));
    QCOMPARE(ShownColumn(list, 1), Strings({"21", "22"}));
    QCOMPARE(counts->text(), QStringLiteral("0 of 2 shown variables selected"));
    Trigger(picker, "addall");
    QCOMPARE(SelectedColumn(list, 1), Strings({"21", "22"}));
    QCOMPARE(counts->text(), QStringLiteral("2 of 2 shown variables selected"));
    QVERIFY(import->isEnabled());
    Trigger(picker, "removeall");
    QVERIFY(!import->isEnabled());
    Trigger(picker, "addall");
    // Switching back to All keeps the selection made under the filter: 21 and 22 stay selected, 2
    // of 5.
    Choose(facilities, QStringLiteral("All"));
    QCOMPARE(ShownColumn(list, 1).size(), 5);
    QCOMPARE(SelectedColumn(list, 1), Strings({"21", "22"}));
    QCOMPARE(counts->text(), QStringLiteral("2 of 5 shown variables selected"));

    // Focus clears the grey placeholder; the search runs after the typing pause.
    search->setFocus();
    // QTRY waits for the focus handling to clear the placeholder text.
    QTRY_VERIFY(search->text().isEmpty());
    QTest::keyClicks(search, QStringLiteral("lt-201"));
    // The lower-case search matches tag LT-201 on variables 13 and 22; 13 was never selected and
    // 22 keeps its selection.
    QTRY_COMPARE(ShownColumn(list, 1), Strings({"13", "22"}));
    QCOMPARE(SelectedColumn(list, 1), Strings({"22"}));

    // The decimal places column is not searched.
    search->clear();
    // Not Fixed appears only in variable 12's decimal places cell, so an empty result shows that
    // column is left out of the search.
    QTest::keyClicks(search, QStringLiteral("Not Fixed"));
    QTRY_VERIFY(ShownColumn(list, 1).isEmpty());

    // The clear button puts the placeholder back and shows every row again.
    QTest::mouseClick(picker.findChild<QToolButton *>(QStringLiteral("btnClearSearch")), Qt::LeftButton);
    QCOMPARE(search->text(), QStringLiteral("Search"));
    QCOMPARE(ShownColumn(list, 1).size(), 5);
    Trigger(picker, "addall");
    QCOMPARE(SelectedColumn(list, 1).size(), 5);

    // The first click on the name column sorts ascending, the second descending, and the header's
    // indicator follows.
    ClickHeader(list, 5);
    QCOMPARE(ShownColumn(list, 5), Strings({"Inflow", "Inflow max", "Level", "Pump run time", "Tank level"}));
    ClickHeader(list, 5);
    QCOMPARE(ShownColumn(list, 5), Strings({"Tank level", "Pump run time", "Level", "Inflow max", "Inflow"}));
    QCOMPARE(list->horizontalHeader()->sortIndicatorSection(), 5);
    QCOMPARE(list->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    // Tab leaves the table for the next control instead of walking its cells.
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Tab);
    QVERIFY(!list->hasFocus());

    // A click on a row takes it out of the selection; Import hands back the rest.
    QTest::mouseClick(
        list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 5)).center());
    // Enter in the table runs Import.
    QTest::keyClick(list, Qt::Key_Return);
    // The clicked top row was Tank level, variable 22, under the descending sort; clicking it
    // deselected it, leaving four for Import.
    QVERIFY(!picker.isVisible());
    QVERIFY(!picker.WasCancelled());
    // resultVarGatherer hands over ownership of a gatherer whose order follows the table's
    // descending sort: FAC2~21, FAC1~13, FAC1~12, FAC1~11.
    std::unique_ptr<CommonVarGatherer> picked = picker.resultVarGatherer();
    QVERIFY(picked);
    QCOMPARE(Gathered(*picked), Strings({"FAC2~21", "FAC1~13", "FAC1~12", "FAC1~11"}));
    QCOMPARE(picked->CollectorName(), QStringLiteral("Engine test collector"));
    QCOMPARE(picked->FacilID2FacilNameHash->item(QStringLiteral("FAC2")), QStringLiteral("Pump station"));
}

void tst_ImportDialogs::cancelAtEachPrompt_data()
{
    QTest::addColumn<QString>("command"); // "all" or "selected"
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("how");
    // With setup login, password protection is on and the super-user login is the prompt answered;
    // indirect sets the indirect type, where the UTC picker is the one answered; empty keeps the
    // kit defaults.
    QTest::newRow("super-user login, close box") << "all"
                                                 << "login"
                                                 << "CommonUISuperUserLogin"
                                                 << "close";
    QTest::newRow("super-user login, Cancel") << "selected"
                                              << "login"
                                              << "CommonUISuperUserLogin"
                                              << "cancel";
    QTest::newRow("variable picker, close box") << "selected"
                                                << ""
                                                << "CommonPickVariable"
                                                << "close";
    QTest::newRow("variable picker, Cancel") << "selected"
                                             << ""
                                             << "CommonPickVariable"
                                             << "cancel";
    QTest::newRow("date picker, Escape") << "all"
                                         << ""
                                         << "CommonUIDatePicker"
                                         << "escape";
    QTest::newRow("date picker, close box") << "all"
                                            << ""
                                            << "CommonUIDatePicker"
                                            << "close";
    QTest::newRow("UTC date picker, Cancel") << "all"
                                             << "indirect"
                                             << "CommonUIDatePickerUTC"
                                             << "cancel";
    QTest::newRow("UTC date picker, close box") << "all"
                                                << "indirect"
                                                << "CommonUIDatePickerUTC"
                                                << "close";
}

void tst_ImportDialogs::cancelAtEachPrompt()
{
    QFETCH(QString, command);
    QFETCH(QString, setup);
    QFETCH(QString, dialog);
    QFETCH(QString, how);
    Program p;
    KIVConfiguration &config = AppConfiguration();
    // These items are set after Program has written the kit configuration, so they add to it.
    if (setup == QLatin1String("login"))
        config.setItem(QStringLiteral("OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT"), QStringLiteral("YES"));
    if (setup == QLatin1String("indirect"))
        config.setItem(QStringLiteral("NORVTAMO\\Z8_INDIRECT_TYPE"), QStringLiteral("TRUE"));

    Answerer answers;
    // how is captured by value; Cancel uses an action named cancel where the dialog has one and
    // otherwise clicks its btnCancel widget.
    answers.on(dialog.toLatin1(), [how](QDialog &d) {
        if (how == QLatin1String("close"))
            d.close();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(&d, Qt::Key_Escape);
        else if (d.findChild<QAction *>(QStringLiteral("cancel")))
            Trigger(d, "cancel");
        else
            QTest::mouseClick(d.findChild<QWidget *>(QStringLiteral("btnCancel")), Qt::LeftButton);
    });
    const bool ok = command == QLatin1String("all") ? ImportAll(true) : ImportSelectedVariables(true);
    // The command fails, exactly one dialog was answered so no later prompt appeared, the last log
    // line reports the cancel, and the import never started.
    QVERIFY(!ok);
    QCOMPARE(answers.answered(), 1);
    QCOMPARE(p.app.logLines().last(), QStringLiteral("Import cancelled by user."));
    QVERIFY(!p.app.logContains(QStringLiteral("Import started.")));
}

// Import For Selected Variables from the picker's selection over a range
// chosen by a shortcut at a fixed clock.
void tst_ImportDialogs::pickedVariablesOverAShortcutRange()
{
    Program p;
    // At 14:37:25 on March 10, YESTERDAY gives March 9 00:00 to March 10 00:00, as the shortcut
    // table expects.
    ManualClock clock(KivDate::fromParts(2026, 3, 10, 14, 37, 25));
    SetClock(&clock);
    Answerer answers;
    // North reservoir is FAC1, so Add All selects its three variables before Import.
    answers.on("CommonPickVariable", [](QDialog &d) {
        Choose(d.findChild<QComboBox *>(QStringLiteral("cboFacility")), QStringLiteral("North reservoir"));
        Trigger(d, "addall");
        Trigger(d, "wizard");
    });
    answers.on("CommonUIDatePicker", [](QDialog &d) {
        Choose(d.findChild<QComboBox *>(QStringLiteral("cboRelDateSetting")), QStringLiteral("YESTERDAY"));
        Trigger(d, "wizard");
    });
    ImportSelectedVariables(true);
    // The picker and the date picker were each answered once, in that order.
    QCOMPARE(answers.answered(), 2);
    const QStringList lines = p.app.logLines();
    QVERIFY(lines.contains(
        QStringLiteral("User selected 3 variable(s) in 1 facility(s) that are linked to Collector 7")));
    // FAC1's variable 12 is logged among the picked ones.
    QVERIFY(lines.contains(QStringLiteral("User Selected Variable Detail : FAC1~12")));
    QVERIFY(lines.contains(
        QStringLiteral("Date Range selected : from 03/09/2026 00:00:00 to 03/10/2026 00:00:00")));
    QVERIFY(lines.contains(QStringLiteral("Import started.")));
    // With only FAC1 picked, no date range is logged for FAC2.
    QVERIFY(!p.app.logContains(QStringLiteral("Date Range for import into FAC2")));
}

// The fixed dates are read only when the picker is hidden: unreadable ones
// do not stop an import that shows the picker.
void tst_ImportDialogs::badFixedDatesDoNotStopThePicker()
{
    Program p;
    // soon is not a readable date.
    AppConfiguration().setItem(
        QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\FIX_STARTDATE"), QStringLiteral("soon"));
    Answerer answers;
    // The date picker is accepted with its opening range.
    answers.on("CommonUIDatePicker", [](QDialog &d) { Trigger(d, "wizard"); });
    ImportAll(true);
    QCOMPARE(answers.answered(), 1);
    QVERIFY(p.app.logContains(QStringLiteral("Date Range selected : from ")));
    // No Type mismatch line is logged, and the import still logged its chosen range.
    QVERIFY(!p.app.logContains(QStringLiteral("Type mismatch")));
}

// QTEST_MAIN supplies main; initTestCase runs once before the other slots, so every slot shares
// the kit built there.
QTEST_MAIN(tst_ImportDialogs)
#include "tst_importdialogs.moc"
