#pragma once

#include "runtime/UserInterface.h"

#include <QString>

#include <optional>

// The user interface of the administration actions: a terminal instead of a
// window. Message boxes go to standard error (and the log), activity lines to
// standard output. A question is answered with its affirmative button when
// --yes was given, otherwise with its negative one, and the answer is shown.
// The configuration password is read without echo from the terminal, or
// from the first line of the --password-file FILE. The other dialogs of the
// base class stay "cancelled".
class ConsoleUserInterface final : public UserInterface
{
public:
    ConsoleUserInterface(const QString &exeName, bool yes, const QString &passwordFile = QString());

    bool isInteractive() const override { return true; }
    int messageBox(const QString &prompt, int buttons, const QString &title, const QString &helpFile,
        int context) override;
    // Values from outside the program are escaped on the terminal and in the
    // log (a terminal is a stream of lines too).
    int messageBoxParts(const KivMessage &prompt, int buttons, const QString &title, const QString &helpFile,
        int context) override;
    void addActivityLine(const QString &text) override;
    int activityLineCount() const override { return 0; }
    bool askConfigurationPassword() override;
    // Activity lines to standard error instead (an action whose standard
    // output is data for a script: --format tsv).
    void setActivityToStandardError(bool on) { m_activityToStandardError = on; }

    // A line typed on the terminal without echo, after the prompt on
    // standard error; nothing when standard input is not a terminal.
    static std::optional<QString> ReadHiddenLine(const QString &prompt);
    // The first line of a file, without its line end; nothing (with the
    // reason) when it cannot be read.
    static std::optional<QString> FirstLineOf(const QString &path, QString *error);

    // The button a question gets: the affirmative one with --yes (OK, Yes,
    // Retry), otherwise the negative one (Cancel, No); the only button of a
    // plain message.
    static int Answer(int buttons, bool yes);

private:
    void printError(const QString &text) const;

    QString m_exeName;
    bool m_yes = false;
    QString m_passwordFile;
    bool m_activityToStandardError = false;
};
