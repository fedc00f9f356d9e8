/*
 * Checks that Enter and Escape on the real configuration windows run each window's main and Close
 * or Cancel commands. Each data row names a window, the fields to type, the key and the expected
 * outcome. Make builds that window with a lambda that reads its state back as a word. Each test
 * starts its own TestApp, and the password rows depend on the stored password set first in
 * enterAndEscape. Two separate tests cover the schedule window, where Enter applies and leaves the
 * window open, and a multi-line box, which keeps Enter for itself.
 */
#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "support/TestApp.h"
#include "ui/CommonAskForConfigPassword.h"
#include "ui/CommonChangeConfigPassword.h"
#include "ui/CommonConfigNTSvc.h"
#include "ui/CommonHelpAbout.h"
#include "ui/CommonUIDatePicker.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

// Enter and Escape on the real windows: Enter runs the window's main
// command, Escape its Close or Cancel command, each through the command the
// window already has.
class tst_WindowKeys : public QObject
{
    Q_OBJECT

private slots:
    void enterAndEscape_data();
    void enterAndEscape();
    void enterRunsApplyInTheScheduleWindow();
    void enterInAMultiLineBoxStaysInTheBox();
};

namespace {

// The password rows type this stored value into pOld; "4815" is one digit short and is refused.
const QString kPasswordKey = QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD");
const QString kDailyHour = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR");

// A failed QVERIFY2 returns from this helper only, but it still marks the test as failed. The box
// is cleared first so the typed text replaces any default.
void Type(QWidget *window, const char *name, const QString &text)
{
    auto *box = window->findChild<QLineEdit *>(QString::fromLatin1(name));
    QVERIFY2(box, name);
    box->clear();
    QTest::keyClicks(box, text);
}

// One window under test: how to make it, what to type first, and how to
// read its outcome ("accepted", "cancelled" or "open").
struct Case
{
    // Owns the dialog; each outcome lambda holds a raw pointer into it, so outcome may only be
    // called while this Case is alive.
    std::unique_ptr<QDialog> window;
    std::function<QString()> outcome;
};

// Any name other than the three matched falls through to the about window. Its outcome is only
// "open" or "closed", never "accepted" or "cancelled".
Case Make(const QString &name)
{
    Case c;
    if (name == QLatin1String("date picker")) {
        auto *d = new CommonUIDatePicker;
        // A visible window is still "open". A hidden one is "cancelled" or "accepted", depending
        // on what WasCancelled reports.
        c.outcome = [d] {
            return d->isVisible()
                ? QStringLiteral("open")
                : (d->WasCancelled() ? QStringLiteral("cancelled") : QStringLiteral("accepted"));
        };
        c.window.reset(d);
    } else if (name == QLatin1String("change password")) {
        auto *d = new CommonChangeConfigPassword;
        c.outcome = [d] {
            return d->isVisible()
                ? QStringLiteral("open")
                : (d->CancelPressed() ? QStringLiteral("cancelled") : QStringLiteral("accepted"));
        };
        c.window.reset(d);
    } else if (name == QLatin1String("ask password")) {
        auto *d = new CommonAskForConfigPassword;
        c.outcome = [d] {
            return d->isVisible()
                ? QStringLiteral("open")
                : (d->CancelPressed() ? QStringLiteral("cancelled") : QStringLiteral("accepted"));
        };
        c.window.reset(d);
    } else {
        auto *d = new CommonHelpAbout;
        c.outcome = [d] { return d->isVisible() ? QStringLiteral("open") : QStringLiteral("closed"); };
        c.window.reset(d);
    }
    return c;
}

} // namespace

void tst_WindowKeys::enterAndEscape_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("typed"); // "field=text;..." before the key
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("date picker, Enter imports") << "date picker"
                                                << "" << int(Qt::Key_Return) << "accepted";
    QTest::newRow("date picker, keypad Enter imports") << "date picker"
                                                       << "" << int(Qt::Key_Enter) << "accepted";
    QTest::newRow("date picker, Escape cancels") << "date picker"
                                                 << "" << int(Qt::Key_Escape) << "cancelled";
    QTest::newRow("change password, Enter runs OK")
        << "change password"
        << "pOld=48151;pNew1=abcde;pnew2=abcde" << int(Qt::Key_Return) << "accepted";
    // A five-letter new password is accepted and a four-letter one is refused, so OK's check keeps
    // the window open.
    QTest::newRow("change password, Enter runs OK's check")
        << "change password"
        << "pOld=48151;pNew1=abcd;pnew2=abcd" << int(Qt::Key_Return) << "open";
    QTest::newRow("change password, Escape cancels") << "change password"
                                                     << "pOld=48151" << int(Qt::Key_Escape) << "cancelled";
    QTest::newRow("ask password, Enter runs OK") << "ask password"
                                                 << "pOld=48151" << int(Qt::Key_Return) << "accepted";
    QTest::newRow("ask password, a wrong one stays") << "ask password"
                                                     << "pOld=4815" << int(Qt::Key_Return) << "open";
    QTest::newRow("about, Enter closes") << "about"
                                         << "" << int(Qt::Key_Return) << "closed";
    QTest::newRow("about, Escape closes") << "about"
                                          << "" << int(Qt::Key_Escape) << "closed";
}

void tst_WindowKeys::enterAndEscape()
{
    QFETCH(QString, window);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QString, outcome);
    TestApp app;
    // Stored and saved before Make, so the password windows check the typed pOld against it.
    AppConfiguration().setItem(kPasswordKey, QStringLiteral("48151"));
    QVERIFY(AppConfiguration().SaveConfig());
    Case c = Make(window);
    c.window->show();
    QVERIFY(QTest::qWaitForWindowActive(c.window.get()));
    // SkipEmptyParts turns an empty typed string into no fields. Each field must contain '=', or
    // parts.at(1) is out of range.
    const QStringList fields = typed.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &field : fields) {
        const QStringList parts = field.split(QLatin1Char('='));
        Type(c.window.get(), qPrintable(parts.at(0)), parts.at(1));
    }
    // The key goes to the focused widget, as a real keypress would; if nothing has focus, it goes
    // to the window itself.
    QWidget *focus = c.window->focusWidget() ? c.window->focusWidget() : c.window.get();
    QTest::keyClick(focus, Qt::Key(key));
    QCOMPARE(c.outcome(), outcome);
}

// Enter in the schedule window applies the fields (a daily hour of 25 is
// stored as 23) and leaves the window open; Escape then closes it.
void tst_WindowKeys::enterRunsApplyInTheScheduleWindow()
{
    TestApp app;
    CommonConfigNTSvc window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    Type(&window, "dayTimeHour", QStringLiteral("25"));
    QTest::keyClick(window.findChild<QLineEdit *>(QStringLiteral("dayTimeHour")), Qt::Key_Return);
    // Enter applied the field at once; the value is read from the configuration, not from the
    // window.
    QCOMPARE(AppConfiguration().item(kDailyHour), QStringLiteral("23"));
    QVERIFY(window.isVisible());
    QTest::keyClick(window.findChild<QLineEdit *>(QStringLiteral("dayTimeHour")), Qt::Key_Escape);
    QVERIFY(!window.isVisible());
}

// A writable multi-line box keeps its Enter: the window's main command does
// not run while such a box has the focus.
void tst_WindowKeys::enterInAMultiLineBoxStaysInTheBox()
{
    TestApp app;
    CommonUIDatePicker window;
    // Parented to the window so it is deleted with it, and added to the layout so it is shown and
    // can take focus. The date picker must already have a layout.
    auto *box = new QPlainTextEdit(&window);
    window.layout()->addWidget(box);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setFocus();
    // Focus arrives through an event, so the check retries until it holds or times out.
    QTRY_VERIFY(box->hasFocus());
    QTest::keyClicks(box, QStringLiteral("a"));
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClicks(box, QStringLiteral("b"));
    QVERIFY(window.isVisible());
    // The newline between a and b shows that Return went into the box, and the window stayed
    // visible.
    QCOMPARE(box->toPlainText(), QStringLiteral("a\nb"));
}

QTEST_MAIN(tst_WindowKeys)
#include "tst_windowkeys.moc"
