// The main window's configuration commands open their windows: each menu
// command, triggered on a real main window, brings up its dialog modally.

#include "UiTestSupport.h"

#include "config/KIVConfiguration.h"
#include "runcontrol/RunStartup.h"
#include "runtime/AppContext.h"
#include "support/TestApp.h"
#include "ui/CommonUI.h"

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// A shown main window whose target does not listen: connections fail at once.
struct MainWindowWithoutTarget
{
    MainWindowWithoutTarget()
    {
        mainWindow.setWindowTitle(InteractiveCaption());
        ui.setMainWindow(&mainWindow);
        app.setUi(&ui);
        AppConfiguration().setItem(
            QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE"), QStringLiteral("127.0.0.1,9"));
        AppConfiguration().setItem(
            QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_TIMEOUT"), QStringLiteral("1"));
        mainWindow.loadWindow();
        mainWindow.show();
    }
    TestApp app;
    CommonUI mainWindow;
    ScriptedWindowUi ui;
};

class tst_ConfigMenus : public QObject
{
    Q_OBJECT

private slots:
    void commandOpensItsWindow_data();
    void commandOpensItsWindow();
    void uploadCommandRunsTheUpload();
};

void tst_ConfigMenus::commandOpensItsWindow_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("window");
    QTest::newRow("source settings") << "mnuSourceSettings"
                                     << "CustomConfig";
    QTest::newRow("advanced settings") << "mnuNorvOptions"
                                       << "CommonConfigAdvanced";
    QTest::newRow("last-run dates") << "mnuLastRun"
                                    << "CommonLastRunViewer";
    QTest::newRow("source read test") << "mnuTestSource"
                                      << "CommonTestSource";
}

void tst_ConfigMenus::commandOpensItsWindow()
{
    QFETCH(QString, command);
    QFETCH(QString, window);

    MainWindowWithoutTarget w;
    CommonUI &mainWindow = w.mainWindow;

    // Message boxes on the way (a window that finds no target says so) are
    // answered; the first dialog that is not one is the window opened.
    QString opened;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (QPushButton *answer = box->defaultButton())
                answer->click();
            else
                box->close();
            return;
        }
        opened = modal->objectName();
        poll.stop();
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
    });
    poll.start();
    QAction *action = mainWindow.findChild<QAction *>(command);
    QVERIFY(action);
    QVERIFY(action->isEnabled());
    action->trigger();
    poll.stop();
    QCOMPARE(opened, window);
}

// The definition upload connects to the target first; with no target it ends
// with the upload's own failure lines, never a placeholder.
void tst_ConfigMenus::uploadCommandRunsTheUpload()
{
    MainWindowWithoutTarget w;
    CommonUI &mainWindow = w.mainWindow;

    QAction *action = mainWindow.findChild<QAction *>(QStringLiteral("mnuUploadDef"));
    QVERIFY(action);
    action->trigger();
    mainWindow.flushActivityLines();
    QStringList lines;
    for (int i = 0; i < mainWindow.lstActivityLog()->count(); ++i)
        lines << mainWindow.lstActivityLog()->item(i)->text();
    QVERIFY2(lines.contains(QStringLiteral("Upload Failed.")), qPrintable(lines.join(QLatin1Char('|'))));
}

QTEST_MAIN(tst_ConfigMenus)
#include "tst_configmenus.moc"
