#pragma once

#include "runcontrol/ExitStatus.h"

#include <QMap>
#include <QMultiMap>
#include <QString>
#include <QStringList>

#include <functional>

class AdminContext;

// An option of an action, "--format tsv" or "--filter-tag TAG": its name, the
// name of its value in the usage line, and the values it accepts (any when
// empty).
struct AdminOption
{
    QString name; // "--format"
    QString valueName; // "tsv"
    QString summary;
    QStringList choices; // {"tsv"}
    bool repeatable = false; // "--facility A --facility B"
};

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
    QList<AdminOption> options; // its own options, besides the common ones
    std::function<int(AdminContext &context)> run;
    // The arguments as the log may show them (a secret value masked); all of
    // them when not set.
    std::function<QStringList(const QStringList &arguments)> loggedArguments;

    QString usage() const; // "definition upload FILE", "config show [KEY] [--format tsv]"
    const AdminOption *option(const QString &name) const;
};

// Exit statuses of an administration action.
namespace AdminExit {
constexpr int Success = ExitStatus::Success;
constexpr int Failure = ExitStatus::RunFailed; // the action ran and failed (its messages say why)
constexpr int Usage = 2; // unknown action, wrong number of arguments
constexpr int Configuration = ExitStatus::ConfigurationError; // unreadable or undecryptable configuration
} // namespace AdminExit

// What an action gets: its arguments and options, whether --yes was given,
// and the two output streams (every line is also written to the log).
class AdminContext
{
public:
    AdminContext(
        const AdminAction &action, QStringList arguments, bool yes, QMultiMap<QString, QString> options = {});

    const AdminAction &action() const { return m_action; }
    const QStringList &arguments() const { return m_arguments; }
    QString argument(int index) const { return m_arguments.value(index); }
    bool yes() const { return m_yes; }
    // An option's value ("--format" -> "tsv"); hasOption tells a given empty
    // value from a missing option.
    bool hasOption(const QString &name) const { return m_options.contains(name); }
    QString option(const QString &name) const { return m_options.value(name); }
    // Every value of a repeatable option, in command-line order.
    QStringList optionValues(const QString &name) const;
    // "--format tsv": tab-separated lines without a heading, for scripts.
    bool tsv() const { return option(QStringLiteral("--format")) == QLatin1String("tsv"); }

    // A result line on standard output, also written to the log.
    void print(const QString &text) const;
    // A data line on standard output only (a listing, readings, log lines).
    void printRaw(const QString &text) const;
    // An error on standard error, "<program> <action>: text"; name the key,
    // file or line it is about.
    void error(const QString &text) const;

private:
    const AdminAction &m_action;
    QStringList m_arguments;
    bool m_yes = false;
    QMultiMap<QString, QString> m_options;
};

// The "--format tsv" option of the list actions.
AdminOption TsvFormatOption();
