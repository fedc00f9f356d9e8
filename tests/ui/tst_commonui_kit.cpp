// The main window's import commands through the real window, against the
// PostgreSQL target kit and a MariaDB source; the date picker, variable
// picker and login are answered through the interface's seams.
#include "EngineFixture.h"
#include "UiTestSupport.h"

#include "config/KIVConfiguration.h"
#include "runcontrol/RunStartup.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/UserInterface.h"
#include "support/TestApp.h"
#include "target/ConnectionManager.h"
#include "ui/CommonUI.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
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
    void stopEndsTheImportBeforeItsNextSlot();
    void connectionTestOpensAndCloses();
    void uploadShowsTheBusyPointerOnceAFileIsChosen();
    void connectStaysResponsiveOnASilentPort_data();
    void connectStaysResponsiveOnASilentPort();
    void driverMessageKeepsItsLinesOnScreen_data();
    void driverMessageKeepsItsLinesOnScreen();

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

// Stop, enabled only while an import runs, ends it before its next slot
// with its own line; the window stays, and the next import runs whole. The
// bar moves with every slot, not only with every variable.
void tst_CommonUIKit::stopEndsTheImportBeforeItsNextSlot()
{
    Window w;
    QAction *stop = w.action(QStringLiteral("tbStop"));
    QAction *menuStop = w.action(QStringLiteral("mnuStopImport"));
    QVERIFY(stop && menuStop);
    QVERIFY(!stop->isEnabled());
    QVERIFY(!menuStop->isEnabled());
    auto *bar = w.window.findChild<QToolBar *>(QStringLiteral("myToolBar"));
    bool enabledDuring = false;
    w.ui.duringSlot = [&](const ImportProgress &p) {
        if (p.variableNumber == 1 && p.variableSlotsDone == 1) {
            enabledDuring = stop->isEnabled() && menuStop->isEnabled();
            QTest::mouseClick(bar->widgetForAction(stop), Qt::LeftButton);
        }
    };
    w.action(QStringLiteral("mnuFileImportAll"))->trigger();

    QVERIFY(enabledDuring);
    QVERIFY(w.window.isVisible());
    QVERIFY(!stop->isEnabled());
    QStringList lines = w.app.logLines();
    QVERIFY2(lines.contains(QStringLiteral("Import stopped at the user's request.")),
        qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(!lines.contains(QStringLiteral("Import stopped: the program was asked to end.")));
    QCOMPARE(StoredValues(QStringLiteral("FAC1"), QStringLiteral("dataddh"), 101).size(), 1);
    QVERIFY(StoredValues(QStringLiteral("FAC1"), QStringLiteral("dataddh"), 102).isEmpty());

    // The stop does not reach the next import.
    w.ui.duringSlot = nullptr;
    w.ui.slotBarValues.clear();
    w.action(QStringLiteral("mnuFileImportAll"))->trigger();
    lines = w.app.logLines();
    QVERIFY(lines.contains(QStringLiteral("Import was successful.")));
    QVERIFY(StoredValues(QStringLiteral("FAC2"), QStringLiteral("dataddh"), 201).size() >= 3);
    QVERIFY(w.ui.slotBarValues.size() >= 9);
    QStringList values;
    for (int v : std::as_const(w.ui.slotBarValues))
        values << QString::number(v);
    for (qsizetype i = 1; i < w.ui.slotBarValues.size(); ++i)
        QVERIFY2(
            w.ui.slotBarValues[i] > w.ui.slotBarValues[i - 1], qPrintable(values.join(QLatin1Char(' '))));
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

// The upload shows the busy pointer from the chosen file to its end; its
// message boxes are answered with the ordinary pointer, and the pointer is
// back when the command returns.
void tst_CommonUIKit::uploadShowsTheBusyPointerOnceAFileIsChosen()
{
    Window w;
    w.app.msgBox().setSilentOperation(false);
    const QString package = w.app.filePath(QStringLiteral("broken.z8_Server_lu"));
    QFile file(package);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a zip archive");
    file.close();
    QList<int> pointerInDialogs;
    QStringList messages;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        const QCursor *cursor = QApplication::overrideCursor();
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            pointerInDialogs << (cursor ? int(cursor->shape()) : -1);
            // Typed as a user types it: selectFile leaves a focused name box as it is.
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(package);
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, protected there
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            pointerInDialogs << (cursor ? int(cursor->shape()) : -1);
            messages << box->text();
            box->defaultButton() ? box->defaultButton()->click() : box->accept();
        }
    });
    answer.start(20);
    w.action(QStringLiteral("mnuUploadDef"))->trigger();
    answer.stop();

    QVERIFY2(messages.size() >= 2, qPrintable(messages.join(QLatin1Char('|'))));
    QCOMPARE(messages.last(), QStringLiteral("Failed to upload"));
    // The file dialog under the ordinary pointer, each box asked under the
    // busy one and shown with the ordinary one.
    QCOMPARE(pointerInDialogs.first(), -1);
    for (qsizetype i = 1; i < pointerInDialogs.size(); ++i)
        QCOMPARE(pointerInDialogs.at(i), int(Qt::ArrowCursor));
    QCOMPARE(w.ui.pointerAtMessages.size(), messages.size());
    for (int shape : std::as_const(w.ui.pointerAtMessages))
        QCOMPARE(shape, int(Qt::WaitCursor));
    QVERIFY(!QApplication::overrideCursor());
}

void tst_CommonUIKit::connectStaysResponsiveOnASilentPort_data()
{
    QTest::addColumn<bool>("modal");
    QTest::newRow("progress window beside the caller's open") << false;
    QTest::newRow("connect window that opens it") << true;
}

// Against a port that accepts and never answers, the connection opens off
// the window's thread: the window's timers keep running, the connect window
// is up with its labels, and the "Connecting ..." line is in the list while
// the attempt is still waiting.
void tst_CommonUIKit::connectStaysResponsiveOnASilentPort()
{
    QFETCH(bool, modal);
    Window w;
    QTcpServer silent; // listens, never reads or writes
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    AppConfiguration().setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS"),
        QStringLiteral("Port=%1;").arg(silent.serverPort()));
    AppConfiguration().setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_TIMEOUT"), QStringLiteral("2"));
    w.app.msgBox().setSilentOperation(true);

    int ticks = 0;
    int ticksWithLineAndWindow = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] {
        ++ticks;
        bool line = false;
        for (int i = 0; i < w.window.lstActivityLog()->count(); ++i)
            line = line
                || w.window.lstActivityLog()->item(i)->text().startsWith(QStringLiteral("Connecting to"));
        bool window = false;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->inherits("CommonUIConnectProgress") && top->isVisible()) {
                auto *label = top->findChild<QLabel *>(QStringLiteral("lblProduct"));
                window = label && label->isVisible() && !label->text().isEmpty();
            }
        }
        if (line && window)
            ++ticksWithLineAndWindow;
    });
    tick.start(100);
    QElapsedTimer clock;
    clock.start();
    QString error;
    bool opened = true;
    if (modal) {
        ConnectionManager manager;
        QVERIFY(InitConnectionManager(manager));
        KivConnection connection;
        manager.ConfigCnn4KIVROOT(connection);
        opened = AppUi().connectDialog(connection, error);
    } else {
        w.action(QStringLiteral("mnuTestNorvTAMOCnn"))->trigger();
        opened = !w.app.logContains(QStringLiteral("PROMPT= Error :"));
    }
    tick.stop();
    QVERIFY(!opened);
    QVERIFY2(clock.elapsed() >= 1500, qPrintable(QString::number(clock.elapsed())));
    // About one tick every 100 ms of the attempt, each seeing the window and the line.
    QVERIFY2(ticks >= clock.elapsed() / 200,
        qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(clock.elapsed())));
    QVERIFY2(ticksWithLineAndWindow >= ticks / 2,
        qPrintable(QStringLiteral("%1 of %2 ticks").arg(ticksWithLineAndWindow).arg(ticks)));
}

void tst_CommonUIKit::driverMessageKeepsItsLinesOnScreen_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("message box") << false;
    QTest::newRow("silent, to the log") << true;
}

// A refused connection's driver message has line breaks of its own: the
// message box shows them as lines, the log line shows them escaped.
void tst_CommonUIKit::driverMessageKeepsItsLinesOnScreen()
{
    QFETCH(bool, silent);
    Window w;
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    AppConfiguration().setItem(
        QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS"), QStringLiteral("Port=%1;").arg(port));
    w.app.msgBox().setSilentOperation(silent);
    QString shown;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->defaultButton() ? box->defaultButton()->click() : box->accept();
        }
    });
    answer.start(20);
    w.app.clearLog();
    w.action(QStringLiteral("mnuTestNorvTAMOCnn"))->trigger();
    answer.stop();
    if (silent) {
        // The program's own line break stays; the driver's text has its
        // breaks escaped, so no line of it stands alone.
        QVERIFY(shown.isEmpty());
        const QStringList lines = w.app.logLines();
        const qsizetype prompt = std::find_if(lines.cbegin(), lines.cend(), [](const QString &l) {
            return l.startsWith(QStringLiteral("PROMPT= Error :"));
        }) - lines.cbegin();
        QVERIFY2(prompt < lines.size(), qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY2(lines.at(prompt).contains(QStringLiteral("\\n")), qPrintable(lines.at(prompt)));
        QVERIFY2(!lines.at(prompt).contains(QStringLiteral("\n\t")), qPrintable(lines.at(prompt)));
    } else {
        QVERIFY2(shown.startsWith(QStringLiteral("Error :\n")), qPrintable(shown));
        const QString driver = shown.mid(8);
        QVERIFY2(driver.contains(QLatin1Char('\n')), qPrintable(shown));
        QVERIFY2(!driver.contains(QStringLiteral("\\n")) && !driver.contains(QStringLiteral("\\t")),
            qPrintable(shown));
    }
}

QTEST_MAIN(tst_CommonUIKit)
#include "tst_commonui_kit.moc"
