#pragma once

// Shared set-up of the configuration windows' tests: the process-wide
// objects with a user interface that records every message box and answers
// the prompts as scripted, and small helpers to drive real widgets found by
// object name.

#include "support/TestApp.h"

#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/UserInterface.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTest>
#include <QWidget>

// Records message boxes and activity lines; the configuration-password
// prompt answers as scripted; the connect dialog opens the connection
// directly.
class ScriptedUi final : public UserInterface
{
public:
    struct Box
    {
        QString prompt;
        int style = 0;
        QString title;
    };

    bool isInteractive() const override { return true; }
    int messageBox(const QString &prompt, int buttons, const QString &title, const QString &, int) override
    {
        boxes.append(Box{prompt, buttons, title});
        return 1;
    }
    void addActivityLine(const QString &text) override { activity.append(text); }
    bool askConfigurationPassword() override
    {
        ++passwordPrompts;
        return passwordAnswer;
    }
    // The new-password dialog answered with newPassword, or cancelled.
    bool askNewConfigurationPassword(QString &password) override
    {
        ++newPasswordPrompts;
        password = passwordAnswer ? newPassword : QString();
        return passwordAnswer;
    }
    bool connectDialog(KivConnection &connection, QString &errorText) override
    {
        try {
            connection.Open();
            return true;
        } catch (const KivError &e) {
            errorText = QString::number(e.number()) + QStringLiteral(" - ") + e.description();
            return false;
        }
    }

    QStringList prompts() const
    {
        QStringList out;
        for (const Box &b : boxes)
            out.append(b.prompt);
        return out;
    }

    QList<Box> boxes;
    QStringList activity;
    bool passwordAnswer = true;
    int passwordPrompts = 0;
    QString newPassword = QStringLiteral("n3w-pass");
    int newPasswordPrompts = 0;
};

// The test's process-wide objects in interactive mode, message boxes going
// to a ScriptedUi.
class UiTestApp final
{
public:
    explicit UiTestApp(int verbosity = 9)
        : app(Options(verbosity))
    {
        app.msgBox().setSilentOperation(false);
        app.setUi(&ui);
    }

    ScriptedUi ui; // declared first: the app uninstalls it on destruction
    TestApp app;

private:
    static TestApp::Options Options(int verbosity)
    {
        TestApp::Options options;
        options.verbosity = verbosity;
        return options;
    }
};

// A child widget by object name, or a failed test.
template <typename T> T *Child(QObject *parent, const char *name)
{
    T *child = parent->findChild<T *>(QLatin1String(name));
    if (!child)
        qWarning("no child %s", name);
    return child;
}

// Replaces the text of an edit as typing does (textEdited fires).
inline void Type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

// Chooses an entry of a combo box as the user does (activated fires).
inline void Choose(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

inline void Trigger(QObject *window, const char *actionName)
{
    if (QAction *action = Child<QAction>(window, actionName))
        action->trigger();
}
