#pragma once

#include "runtime/UserInterface.h"

#include <QString>

// The user interface of the administration actions: a terminal instead of a
// window. Message boxes go to standard error (and the log), activity lines to
// standard output. A question is answered with its affirmative button when
// --yes was given, otherwise with its negative one, and the answer is shown.
// The dialogs of the base class stay "cancelled".
class ConsoleUserInterface final : public UserInterface
{
public:
    ConsoleUserInterface(const QString &exeName, bool yes);

    bool isInteractive() const override { return true; }
    int messageBox(const QString &prompt, int buttons, const QString &title, const QString &helpFile,
        int context) override;
    void addActivityLine(const QString &text) override;
    int activityLineCount() const override { return 0; }

    // The button a question gets: the affirmative one with --yes (OK, Yes,
    // Retry), otherwise the negative one (Cancel, No); the only button of a
    // plain message.
    static int Answer(int buttons, bool yes);

private:
    QString m_exeName;
    bool m_yes = false;
};
