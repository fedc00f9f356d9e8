#pragma once

#include "app/ExitStatus.h"

#include <QString>
#include <QStringList>

#include <functional>

class AdminContext;

// One administration action of the command line: "norvtamo-r52817 WORDS
// ARGUMENTS", e.g. "definition upload FILE". It runs after the normal
// start-up (log file "..._admin.log", the configuration read), calls the same
// core class as the window that does the same thing, and returns the exit
// status: 0 only on success.
struct AdminAction
{
    QStringList words; // {"definition", "upload"}
    QStringList arguments; // names of the arguments for the usage line: {"FILE"}
    int optionalArguments = 0; // how many of the last arguments may be left out
    QString summary; // one line for --help
    std::function<int(AdminContext &context)> run;

    QString usage() const; // "definition upload FILE"
};

// Exit statuses of an administration action.
namespace AdminExit {
constexpr int Success = ExitStatus::Success;
constexpr int Failure = ExitStatus::RunFailed; // the action ran and failed (its messages say why)
constexpr int Usage = 2; // unknown action, wrong number of arguments
constexpr int Configuration = ExitStatus::ConfigurationError; // unreadable or undecryptable configuration
} // namespace AdminExit

// What an action gets: its arguments, whether --yes was given, and the two
// output streams (every line is also written to the log).
class AdminContext
{
public:
    AdminContext(const AdminAction &action, QStringList arguments, bool yes);

    const AdminAction &action() const { return m_action; }
    const QStringList &arguments() const { return m_arguments; }
    QString argument(int index) const { return m_arguments.value(index); }
    bool yes() const { return m_yes; }

    // A result line on standard output.
    void print(const QString &text) const;
    // An error on standard error, "<program> <action>: text"; name the key,
    // file or line it is about.
    void error(const QString &text) const;

private:
    const AdminAction &m_action;
    QStringList m_arguments;
    bool m_yes = false;
};
