#include "app/ProgramEntryPoint.h"
#include "runtime/AppContext.h"
#include "runtime/SharedHelpers.h"
#include "support/TestApp.h"
#include "ui/CommonUI.h"
#include "ui/WidgetUserInterface.h"

#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class tst_CommonUI : public QObject
{
    Q_OBJECT

private slots:
    void activityListFollowsShowActivity();
    void messageBoxAnswers_data();
    void messageBoxAnswers();
};

void tst_CommonUI::activityListFollowsShowActivity()
{
    TestApp::Options options;
    options.verbosity = 1;
    TestApp app(options);
    CommonUI window;
    window.setWindowTitle(InteractiveCaption());
    WidgetUserInterface ui;
    ui.setMainWindow(&window);
    app.setUi(&ui);
    window.show();

    QListWidget *list = window.findChild<QListWidget *>(QStringLiteral("lstActivityLog"));
    QVERIFY(list);
    ShowActivity(QStringLiteral("Import started."));
    ShowActivity(QStringLiteral("detail"), 1);
    ShowActivity(QStringLiteral("too detailed"), 2);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(1)->text(), QStringLiteral("detail"));
    QCOMPARE(list->currentRow(), 1);
    QVERIFY(window.windowTitle().startsWith(QStringLiteral("R52817 ")));
    QVERIFY(window.windowTitle().endsWith(QStringLiteral(" v8.0.0 - Interactive Mode")));
    ClearActivityList();
    QCOMPARE(list->count(), 0);
}

void tst_CommonUI::messageBoxAnswers_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("shownTitle");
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
    const int got = title.isEmpty() ? KivMsgBox(QStringLiteral("Prompt"), style)
                                    : KivMsgBox(QStringLiteral("Prompt"), style, title);
    QCOMPARE(got, answer);
    QCOMPARE(seenTitle, shownTitle);
    if (style == 48)
        QCOMPARE(seenIcon, QMessageBox::Warning);
    QVERIFY(app.logText().isEmpty());
}

QTEST_MAIN(tst_CommonUI)
#include "tst_commonui.moc"
