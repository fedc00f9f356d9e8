/*
 * Drives the configuration password dialogs and the super-user login as real widgets. The helpers
 * find line edits and buttons by object name, type into them with simulated keys and click them.
 * Each test builds a TestApp whose log records message boxes as PROMPT=, TITLE= and BUTTONS= lines
 * instead of showing them. Table-driven slots cover what the change and ask prompts accept and the
 * three ways to close a dialog. Other slots check password echo, caption width, the protected save
 * through WidgetUserInterface, decoding of stored passwords and the quoting in the login query. A
 * call that opens a modal prompt blocks in the prompt's event loop, so a zero-delay timer queued
 * beforehand drives the prompt.
 */
#include "adminlogic/CommonUISuperUserLoginLogic.h"
#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "support/TestApp.h"
#include "ui/CommonAskForConfigPassword.h"
#include "ui/CommonChangeConfigPassword.h"
#include "ui/CommonUISuperUserLogin.h"
#include "ui/WidgetUserInterface.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <functional>
#include <initializer_list>
#include <memory>

// The configuration password dialogs and the closing rules shared with the
// super-user login, as real dialogs; message boxes are silent and logged.
class tst_PasswordDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Each _data slot fills the table for the slot of the same name, which runs once per row.
    void changePasswordRules_data();
    void changePasswordRules();
    void askPasswordRules_data();
    void askPasswordRules();
    void closingCancels_data();
    void closingCancels();
    void passwordBoxesShowBars();
    void captionsAreNotCut();
    void protectedSaveWaitsForTheRightPassword();
    void newPasswordPromptHandsBackTheNewPassword();
    void decodeStoredPassword_data();
    void decodeStoredPassword();
    void loginQueryKeepsTheNameOneLiteral();
};

namespace {

// The stored password that both the change and ask prompts compare against. The doubled backslash
// in the literal is a single one in the key.
const QString kPasswordKey = QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD");

// The box's current text is cleared first, so the typed text replaces it. If no box has that name,
// QVERIFY2 records the failure and returns only from this helper, and the calling test goes on.
void Type(QWidget *dialog, const char *name, const QString &text)
{
    auto *box = dialog->findChild<QLineEdit *>(QString::fromLatin1(name));
    QVERIFY2(box, name);
    box->clear();
    QTest::keyClicks(box, text);
}

// Clicks the named button at its centre with the left mouse button. If no such button exists, the
// failure is recorded and only this helper returns.
void Click(QWidget *dialog, const char *name)
{
    auto *button = dialog->findChild<QPushButton *>(QString::fromLatin1(name));
    QVERIFY2(button, name);
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

void tst_PasswordDialogs::changePasswordRules_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message"); // empty: accepted

    // One refusal message serves the wrong, untrimmed and wrong-case current passwords.
    const QString invalid = QStringLiteral("Provided Current Password is invalid");
    // 48151 is written as the stored password here. The row shows that this value is accepted as
    // the current one.
    QTest::newRow("the default is the current password until changed") << "48151"
                                                                       << "48151"
                                                                       << "abcde"
                                                                       << "abcde"
                                                                       << "";
    QTest::newRow("wrong current password") << "48151"
                                            << "48152"
                                            << "abcde"
                                            << "abcde" << invalid;
    // The trailing blank is kept when the current password is compared, so "48151 " does not match
    // "48151".
    QTest::newRow("current password is not trimmed") << "48151"
                                                     << "48151 "
                                                     << "abcde"
                                                     << "abcde" << invalid;
    // "Secret" and "secret" differ only in case and are not treated as equal.
    QTest::newRow("current password is case-sensitive") << "Secret"
                                                        << "secret"
                                                        << "abcde"
                                                        << "abcde" << invalid;
    QTest::newRow("a changed password is the current one") << "Secret"
                                                           << "Secret"
                                                           << "vwxyz"
                                                           << "vwxyz"
                                                           << "";
    QTest::newRow("new passwords differ") << "48151"
                                          << "48151"
                                          << "abcde"
                                          << "abcdf"
                                          << "New passwords do not match.";
    // Four characters are refused. Five, as in the first row, pass.
    QTest::newRow("four characters are refused") << "48151"
                                                 << "48151"
                                                 << "abcd"
                                                 << "abcd"
                                                 << "Password must be at least 5 characters long.";
}

void tst_PasswordDialogs::changePasswordRules()
{
    QFETCH(QString, stored);
    QFETCH(QString, current);
    QFETCH(QString, newPassword);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);
    TestApp app;
    AppConfiguration().setItem(kPasswordKey, stored);
    CommonChangeConfigPassword dialog;
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Change Configuration Protection Password"));
    // The note names the default in every row, including the rows where the stored password is
    // "Secret".
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lblNote"))->text(),
        QStringLiteral("NOTE: Default current password is '48151'"));
    Type(&dialog, "pOld", current);
    Type(&dialog, "pNew1", newPassword);
    Type(&dialog, "pnew2", confirmation);
    Click(&dialog, "btnOK");

    // OK never counts as cancel, whether the input is accepted or refused.
    QVERIFY(!dialog.CancelPressed());
    // When accepted, the dialog closes, hands back the new password and shows no message box. When
    // refused, it stays open and logs the exact prompt, the title and the button code.
    if (message.isEmpty()) {
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.newPassword(), newPassword);
        QVERIFY(!app.logContains(QStringLiteral("PROMPT=")));
    } else {
        QVERIFY(dialog.isVisible());
        QVERIFY(app.logLines().contains(QStringLiteral("PROMPT= ") + message));
        QVERIFY(app.logContains(QStringLiteral("TITLE= Unable to change password")));
        QVERIFY(app.logContains(QStringLiteral("BUTTONS= 48")));
    }
    // The dialog stores nothing itself.
    QCOMPARE(AppConfiguration().item(kPasswordKey), stored);
}

void tst_PasswordDialogs::askPasswordRules_data()
{
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("accepted");
    // Only an exact match passes: the other case, a trailing blank and an empty entry are all
    // refused.
    QTest::newRow("exact") << "Secret" << true;
    QTest::newRow("other case") << "secret" << false;
    QTest::newRow("trailing blank") << "Secret " << false;
    QTest::newRow("empty") << "" << false;
}

void tst_PasswordDialogs::askPasswordRules()
{
    QFETCH(QString, entered);
    QFETCH(bool, accepted);
    TestApp app;
    AppConfiguration().setItem(kPasswordKey, QStringLiteral("Secret"));
    QVERIFY(AppConfiguration().SaveConfig()); // the prompt checks the file's password
    CommonAskForConfigPassword dialog;
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Configuration is password protected"));
    Type(&dialog, "pOld", entered);
    Click(&dialog, "btnOK");
    // The prompt closes only when the password is accepted. Refused entries keep it open with an
    // Invalid Password box.
    QCOMPARE(dialog.isVisible(), !accepted);
    QVERIFY(!dialog.CancelPressed());
    QCOMPARE(app.logContains(QStringLiteral("PROMPT= Provided Current Password is invalid")), !accepted);
    QCOMPARE(app.logContains(QStringLiteral("TITLE= Invalid Password")), !accepted);
}

void tst_PasswordDialogs::closingCancels_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("how");
    // Three dialogs times three ways to close gives nine rows, named like "ask, Escape".
    for (const char *dialog : {"change", "ask", "login"}) {
        for (const char *how : {"Cancel", "close box", "Escape"})
            QTest::addRow("%s, %s", dialog, how) << QString::fromLatin1(dialog) << QString::fromLatin1(how);
    }
}

// Cancel, the close box and Escape all end the dialog cancelled, so that a
// closed prompt never reads as a given password.
void tst_PasswordDialogs::closingCancels()
{
    QFETCH(QString, dialog);
    QFETCH(QString, how);
    TestApp app;
    // The unique_ptr owns whichever of the three dialogs is built. Each lambda keeps a pointer of
    // the concrete type, because CancelPressed is called through that type and not through
    // QDialog. The lambdas are only called while window still owns the dialog.
    std::unique_ptr<QDialog> window;
    std::function<bool()> cancelPressed;
    if (dialog == QLatin1String("change")) {
        auto *d = new CommonChangeConfigPassword;
        cancelPressed = [d] { return d->CancelPressed(); };
        window.reset(d);
    } else if (dialog == QLatin1String("ask")) {
        auto *d = new CommonAskForConfigPassword;
        cancelPressed = [d] { return d->CancelPressed(); };
        window.reset(d);
    } else {
        auto *d = new CommonUISuperUserLogin;
        cancelPressed = [d] { return d->CancelPressed(); };
        window.reset(d);
    }
    window->show();
    // The test waits until the window is exposed so that the close box and Escape act on a shown
    // dialog.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // A freshly shown dialog must not report cancel before anything is done.
    QVERIFY(!cancelPressed());
    if (how == QLatin1String("Cancel"))
        Click(window.get(), "btnCancel");
    else if (how == QLatin1String("close box"))
        window->close();
    else
        QTest::keyClick(window.get(), Qt::Key_Escape);
    QVERIFY(!window->isVisible());
    QVERIFY(cancelPressed());
}

// The two long captions do not fit the prompts' 380 pixels: the windows are
// widened until the caption, in a bold title bar font, and the title bar's
// icon and buttons fit.
void tst_PasswordDialogs::captionsAreNotCut()
{
    TestApp app;
    CommonChangeConfigPassword change;
    CommonUISuperUserLogin login;
    for (QDialog *dialog : std::initializer_list<QDialog *>{&change, &login}) {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // A bold copy of the dialog's font stands in for the title bar font.
        QFont bold = dialog->font();
        bold.setBold(true);
        const int caption = QFontMetrics(bold).horizontalAdvance(dialog->windowTitle());
        // The 100 pixels are kept for the title bar's icon and buttons. A caption 300 pixels wide,
        // for example, needs the dialog to be at least 400 wide.
        QVERIFY2(dialog->width() >= caption + 100,
            qPrintable(QStringLiteral("%1: %2 for a caption of %3")
                           .arg(dialog->windowTitle())
                           .arg(dialog->width())
                           .arg(caption)));
    }
}

void tst_PasswordDialogs::passwordBoxesShowBars()
{
    TestApp app;
    CommonChangeConfigPassword change;
    CommonUISuperUserLogin login;
    const QList<QLineEdit *> boxes{change.findChild<QLineEdit *>(QStringLiteral("pOld")),
        change.findChild<QLineEdit *>(QStringLiteral("pNew1")),
        change.findChild<QLineEdit *>(QStringLiteral("pnew2")),
        login.findChild<QLineEdit *>(QStringLiteral("password"))};
    for (QLineEdit *box : boxes) {
        QVERIFY(box);
        QCOMPARE(box->echoMode(), QLineEdit::Password);
        // The style hint returns the password character as an int, so each box must mask with '|'
        // rather than the style's usual character.
        QCOMPARE(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box), int('|'));
    }
    // The user name stays readable; only the password boxes are masked.
    QCOMPARE(login.findChild<QLineEdit *>(QStringLiteral("username"))->echoMode(), QLineEdit::Normal);
}

// A protected save asks through the real prompt: a wrong password keeps it
// open and saves nothing; the right one then saves.
void tst_PasswordDialogs::protectedSaveWaitsForTheRightPassword()
{
    TestApp app;
    WidgetUserInterface ui;
    app.setUi(&ui);
    KIVConfiguration &config = AppConfiguration();
    // Protection is switched on and the password saved, so the file on disk is protected.
    config.setItem(QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG"), QStringLiteral("YES"));
    config.setItem(kPasswordKey, QStringLiteral("Secret"));
    QVERIFY(config.SaveConfig()); // protected on disk
    // An unsaved change to LOG_VERBOSITY gives SaveConfigurationIfChanged something to save.
    config.setItem(QStringLiteral("OPTIONS\\LOG_VERBOSITY"), QStringLiteral("4"));

    int wrongAttempts = 0;
    bool stayedOpen = false;
    // The zero-delay timer fires once the prompt's event loop is running inside
    // SaveConfigurationIfChanged. The locals captured by reference stay alive because that call
    // returns only after the prompt closes.
    QTimer::singleShot(0, this, [&] {
        auto *prompt = qobject_cast<CommonAskForConfigPassword *>(QApplication::activeModalWidget());
        QVERIFY(prompt);
        // The wrong case is tried first, and the prompt must stay open after it.
        Type(prompt, "pOld", QStringLiteral("secret"));
        Click(prompt, "btnOK");
        ++wrongAttempts;
        stayedOpen = prompt->isVisible();
        Type(prompt, "pOld", QStringLiteral("Secret"));
        Click(prompt, "btnOK");
    });
    // The save goes ahead only after the second, correct password.
    QVERIFY(SaveConfigurationIfChanged());
    QCOMPARE(wrongAttempts, 1);
    QVERIFY(stayedOpen);
    QVERIFY(app.logContains(QStringLiteral("PROMPT= Provided Current Password is invalid")));

    // A second change to 5 is offered, and the prompt is dismissed with the close box. The save
    // then reports failure.
    config.setItem(QStringLiteral("OPTIONS\\LOG_VERBOSITY"), QStringLiteral("5"));
    QTimer::singleShot(0, this, [] { QApplication::activeModalWidget()->close(); });
    QVERIFY(!SaveConfigurationIfChanged());
    // A separate configuration reads the same path, so the value comes from disk and not from
    // AppConfiguration(). Reading 4 shows the first save held and the closed prompt saved nothing.
    KIVConfiguration reread;
    reread.setPath(app.configPath());
    reread.DefineTree(QStringLiteral("OPTIONS\\LOG_VERBOSITY"), QStringLiteral("0"));
    QVERIFY(reread.ReadConfig());
    QCOMPARE(reread.item(QStringLiteral("OPTIONS\\LOG_VERBOSITY")), QStringLiteral("4"));
}

// The prompt the settings dialog uses when protection is switched on: the
// new password after a passing OK, nothing after the close box.
void tst_PasswordDialogs::newPasswordPromptHandsBackTheNewPassword()
{
    TestApp app;
    WidgetUserInterface ui;
    app.setUi(&ui);
    QTimer::singleShot(0, this, [] {
        QWidget *prompt = QApplication::activeModalWidget();
        QVERIFY(qobject_cast<CommonChangeConfigPassword *>(prompt));
        // Nothing is stored in this TestApp, so the default 48151 serves as the current password.
        Type(prompt, "pOld", QStringLiteral("48151"));
        Type(prompt, "pNew1", QStringLiteral("tank-42"));
        Type(prompt, "pnew2", QStringLiteral("tank-42"));
        Click(prompt, "btnOK");
    });
    QString newPassword;
    // A passing OK returns true and fills newPassword with the new value.
    QVERIFY(ui.askNewConfigurationPassword(newPassword));
    QCOMPARE(newPassword, QStringLiteral("tank-42"));

    QTimer::singleShot(0, this, [] {
        QWidget *prompt = QApplication::activeModalWidget();
        QVERIFY(prompt);
        Type(prompt, "pOld", QStringLiteral("48151"));
        Type(prompt, "pNew1", QStringLiteral("tank-43"));
        Type(prompt, "pnew2", QStringLiteral("tank-43"));
        // All three boxes hold valid entries, but the close box still ends the prompt as
        // cancelled.
        prompt->close();
    });
    QVERIFY(!ui.askNewConfigurationPassword(newPassword));
    // newPassword still held "tank-42" from the first prompt, so this check proves the failed
    // prompt cleared it.
    QVERIFY(newPassword.isEmpty());
}

void tst_PasswordDialogs::decodeStoredPassword_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("password");
    // The k-th of n characters is stored at n + 1 - k with its code less 27 + k.
    QTest::newRow("ABC") << "xx%%%yyy" << true << "ABC";
    QTest::newRow("cab") << "qrDDGstu" << true << "cab";
    // By these rows the stored text is five characters longer than the password: three characters
    // in eight, none in five.
    QTest::newRow("five characters: an empty password") << "ab123" << true << "";
    // Text shorter than five characters cannot be decoded: ok comes back false and the password
    // empty.
    QTest::newRow("too short") << "abcd" << false << "";
}

void tst_PasswordDialogs::decodeStoredPassword()
{
    QFETCH(QString, stored);
    QFETCH(bool, ok);
    QFETCH(QString, password);
    // decoded starts as the opposite of the expected flag, so the comparison proves
    // DecodeStoredPassword wrote it.
    bool decoded = !ok;
    QCOMPARE(CommonUISuperUserLoginLogic::DecodeStoredPassword(stored, &decoded), password);
    QCOMPARE(decoded, ok);
}

void tst_PasswordDialogs::loginQueryKeepsTheNameOneLiteral()
{
    // The name is trimmed and put in upper case before it is quoted: "  admin " becomes 'ADMIN'.
    QCOMPARE(CommonUISuperUserLoginLogic::UserQuery(QStringLiteral("  admin ")),
        QStringLiteral("select * from \"USER\" WHERE USERNAME='ADMIN'"));
    // Each single quote is doubled, so the whole input stays one string literal: o'brien' becomes
    // 'O''BRIEN'' and the rest stays inside the quotes.
    QCOMPARE(CommonUISuperUserLoginLogic::UserQuery(QStringLiteral("o'brien' or '1'='1")),
        QStringLiteral("select * from \"USER\" WHERE USERNAME='O''BRIEN'' OR ''1''=''1'"));
}

// QTEST_MAIN starts a QApplication, which these widget tests need.
QTEST_MAIN(tst_PasswordDialogs)
#include "tst_passworddialogs.moc"
