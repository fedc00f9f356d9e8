/*
 * Parses and runs the administration command line. WithoutCommonOptions strips --yes and
 * --password-file from the arguments. parse then picks the action whose words begin what is left,
 * splits the remaining words into that action's own options and its arguments, and checks them;
 * any error leaves Parsed.action null. run turns that error into the Usage exit status, answers
 * --help without any start-up, and otherwise does the normal start-up, logs the masked command,
 * and calls the action with an AdminContext. AdminContext sends its output to standard output or
 * standard error and also writes it to the log once a logger exists.
 */
#include "cli/AdminCommandLine.h"

#include "cli/ConsoleUserInterface.h"
#include "runcontrol/ExitStatusText.h"
#include "runcontrol/HelpWrap.h"
#include "runcontrol/RunStartup.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/LogSafe.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace {

const QString kYes = QStringLiteral("--yes");
const QString kPasswordFile = QStringLiteral("--password-file");

// Takes the common options out of the command line: --yes and
// --password-file FILE (or --password-file=FILE), wherever they stand
// before a "--".
QStringList WithoutCommonOptions(
    const QStringList &arguments, bool *yes, QString *passwordFile, QString *error)
{
    QStringList rest;
    bool literal = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // Once "--" is seen, it and every word after it are passed on unchanged, so parse still
        // sees the "--" and takes the later words as arguments.
        if (literal || a == QLatin1String("--")) {
            literal = true;
            rest << a;
        } else if (a == kYes) {
            // Every output pointer may be null, so isAdminCommand can run the same scan just to
            // get the words.
            if (yes)
                *yes = true;
        } else if (a == kPasswordFile) {
            // A trailing --password-file with no FILE only sets the error; the ++i below then
            // moves past the end and the loop stops.
            if (i + 1 >= arguments.size()) {
                if (error)
                    *error = QStringLiteral("option '--password-file' needs a FILE");
            } else if (passwordFile) {
                *passwordFile = arguments[i + 1];
            }
            // Skips FILE so that it is never taken as an action word or an argument.
            ++i;
        } else if (a.startsWith(kPasswordFile + QLatin1Char('='))) {
            if (passwordFile)
                *passwordFile = a.mid(kPasswordFile.size() + 1);
        } else {
            rest << a;
        }
    }
    return rest;
}

using HelpWrap::Wrapped;

} // namespace

QString AdminAction::usage() const
{
    QStringList parts = words;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // The last optionalArguments names are bracketed; e.g. arguments {"KEY"} with
        // optionalArguments 1 gives i = 0 >= 1 - 1, so "config show [KEY]".
        const bool optional = i >= arguments.size() - optionalArguments;
        parts << (optional ? QLatin1Char('[') + arguments[i] + QLatin1Char(']') : arguments[i]);
    }
    for (const AdminOption &o : options)
        parts << QLatin1Char('[') + o.name
                + (o.valueName.isEmpty() ? QString() : QLatin1Char(' ') + o.valueName) + QLatin1Char(']');
    return parts.join(QLatin1Char(' '));
}

// Linear search by exact name. The pointer points into options, so it stays valid only while this
// action lives.
const AdminOption *AdminAction::option(const QString &name) const
{
    for (const AdminOption &o : options) {
        if (o.name == name)
            return &o;
    }
    return nullptr;
}

AdminOption TsvFormatOption()
{
    return {QStringLiteral("--format"), QStringLiteral("tsv"),
        QStringLiteral("tab-separated lines without a heading, for scripts"), {QStringLiteral("tsv")}};
}

AdminContext::AdminContext(
    const AdminAction &action, QStringList arguments, bool yes, QMultiMap<QString, QString> options)
    : m_action(action)
    , m_arguments(std::move(arguments))
    , m_yes(yes)
    , m_options(std::move(options))
{ }

QStringList AdminContext::optionValues(const QString &name) const
{
    QStringList values = m_options.values(name);
    std::reverse(values.begin(), values.end()); // QMultiMap lists the newest first
    return values;
}

void AdminContext::print(const QString &text) const
{
    // The text goes to the log as given, without the password masking that error() applies. Before
    // start-up there is no logger, and the line only reaches the terminal.
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
    if (App().logger)
        AppLogger().WriteLog(text, 0);
}

void AdminContext::printRaw(const QString &text) const
{
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

void AdminContext::error(const QString &text) const
{
    // e.g. "<ExeName> config set: text". ExeName is used here, but run() names start-up after the
    // executable's file name.
    const QString line = App().ExeName + QLatin1Char(' ') + m_action.words.join(QLatin1Char(' '))
        + QStringLiteral(": ") + text;
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    // An error may quote an argument: its password items stay out of the log.
    if (App().logger)
        AppLogger().WriteLog(KivConnection::maskPassword(line), 0);
}

AdminCommandLine::AdminCommandLine(QList<AdminAction> actions)
    : m_actions(std::move(actions))
{ }

AdminCommandLine AdminCommandLine::standard()
{
    return AdminCommandLine(StandardAdminActions());
}

bool AdminCommandLine::isAdminCommand(const QStringList &arguments) const
{
    // Only the first word is compared. So "config bogus" still counts as an admin command, and
    // parse then reports it as an unknown action of "config".
    const QStringList words = WithoutCommonOptions(arguments, nullptr, nullptr, nullptr);
    if (words.isEmpty())
        return false;
    for (const AdminAction &a : m_actions) {
        if (a.words.value(0) == words.first())
            return true;
    }
    return false;
}

AdminCommandLine::Parsed AdminCommandLine::parse(const QStringList &arguments) const
{
    Parsed p;
    QString commonError;
    const QStringList words = WithoutCommonOptions(arguments, &p.yes, &p.passwordFile, &commonError);
    // The action whose words begin the command line (the longest, should two
    // share a beginning).
    for (const AdminAction &a : m_actions) {
        // mid(0, n) equal to the action's words means a prefix match. e.g. words
        // {"config","show","KEY"} match "config show", and a longer match replaces a shorter one.
        if (words.mid(0, a.words.size()) == a.words && (!p.action || a.words.size() > p.action->words.size()))
            p.action = &a;
    }
    if (!p.action) {
        // Usages of the actions that share the first word. The list is empty when even the first
        // word is unknown.
        QStringList known;
        for (const AdminAction &a : m_actions) {
            if (a.words.value(0) == words.value(0))
                known << a.usage();
        }
        p.error = QStringLiteral("unknown action '%1'; the actions of '%2' are: %3")
                      .arg(words.join(QLatin1Char(' ')), words.value(0), known.join(QStringLiteral(", ")));
        return p;
    }
    const QStringList rest = words.mid(p.action->words.size());
    // Help only when "--help" or "-h" is the sole word after the action. It is tested before the
    // common-option error, so help still works with a bad --password-file.
    if (rest == QStringList{QStringLiteral("--help")} || rest == QStringList{QStringLiteral("-h")}) {
        p.help = true;
        return p;
    }
    if (!commonError.isEmpty()) {
        p.error = commonError;
        p.action = nullptr;
        return p;
    }
    // The action's own options; everything else is an argument.
    bool literal = false;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QString &a = rest[i];
        // Any word not starting with "--" is an argument, including "-h" among other words and
        // values such as "-5".
        if (literal || !a.startsWith(QLatin1String("--"))) {
            p.arguments << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            literal = true;
            continue;
        }
        // "--name=value" splits at the first "=". A name without "=" whose option has no valueName
        // gets an empty value, i.e. a flag.
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? a : a.left(eq);
        const AdminOption *o = p.action->option(name);
        if (!o) {
            p.error = QStringLiteral("unknown option '%1' of '%2' (usage: %3)")
                          .arg(name, p.action->words.join(QLatin1Char(' ')), p.action->usage());
            p.action = nullptr;
            return p;
        }
        QString value;
        if (eq >= 0) {
            value = a.mid(eq + 1);
        } else if (!o->valueName.isEmpty()) {
            if (i + 1 >= rest.size()) {
                p.error = QStringLiteral("option '%1' needs a value (%2)").arg(name, o->valueName);
                p.action = nullptr;
                return p;
            }
            // The next word is taken as the value even when it starts with "--".
            value = rest[++i];
        }
        // Checked for every value, including one given with "=", against the exact choice strings
        // (case-sensitive).
        if (!o->choices.isEmpty() && !o->choices.contains(value)) {
            p.error = QStringLiteral("option '%1' takes %2, not '%3'")
                          .arg(name, o->choices.join(QStringLiteral(" or ")), value);
            p.action = nullptr;
            return p;
        }
        // p.options is a multimap; only options marked repeatable may appear more than once.
        if (p.options.contains(name) && !o->repeatable) {
            p.error = QStringLiteral("option '%1' is given twice").arg(name);
            p.action = nullptr;
            return p;
        }
        p.options.insert(name, value);
    }
    // e.g. "last-run set FACILITY DATE": most = least = 2. For "config show [KEY]": most 1, least
    // 0.
    const qsizetype most = p.action->arguments.size();
    const qsizetype least = most - p.action->optionalArguments;
    if (p.arguments.size() < least || p.arguments.size() > most) {
        p.error
            = QStringLiteral("'%1' expects %2 (usage: %3)")
                  .arg(p.action->words.join(QLatin1Char(' ')),
                      most == 0 ? QStringLiteral("no arguments") : p.action->arguments.join(QLatin1Char(' ')),
                      p.action->usage());
        p.action = nullptr;
    }
    return p;
}

QString AdminCommandLine::helpText(const QString &exeName) const
{
    QString out
        = QStringLiteral("\nAdministration actions, for servers without a display (they log to a file\n"
                         "ending in _admin.log; --yes answers the questions a window would ask; a\n"
                         "protected configuration asks for its password on the terminal, or reads it\n"
                         "from the first line of --password-file FILE):\n");
    for (const AdminAction &a : m_actions) {
        out += QStringLiteral("  %1 %2\n      %3\n").arg(exeName, a.usage(), a.summary);
        for (const AdminOption &o : a.options)
            out += QStringLiteral("      %1 %2  %3\n").arg(o.name, o.valueName, o.summary);
    }
    out += QStringLiteral("\nExit status:\n");
    for (const ExitStatusMeaning &e : ExitStatusMeanings())
        out += Wrapped(QStringLiteral("  %1  ").arg(e.status, 2), e.meaning);
    return out;
}

int AdminCommandLine::run(const QStringList &arguments, const QString &exeName) const
{
    const Parsed p = parse(arguments);
    // A null action always comes with p.error set. A help request returns with the action set and
    // help true.
    if (!p.action) {
        std::fprintf(stderr, "%s: %s\nRun '%s --help' for the list of actions.\n",
            exeName.toLocal8Bit().constData(), p.error.toLocal8Bit().constData(),
            exeName.toLocal8Bit().constData());
        return AdminExit::Usage;
    }
    if (p.help) {
        // Help is printed before start-up, so it needs no configuration, password or log.
        std::fprintf(stdout, "usage: %s %s\n  %s\n", exeName.toLocal8Bit().constData(),
            p.action->usage().toLocal8Bit().constData(), p.action->summary.toLocal8Bit().constData());
        return AdminExit::Success;
    }

    ConsoleUserInterface ui(exeName, p.yes, p.passwordFile);
    // Passes true only for "--format tsv", the same test AdminContext::tsv() makes on the parsed
    // options.
    ui.setActivityToStandardError(p.options.value(QStringLiteral("--format")) == QLatin1String("tsv"));
    CommandLineRequest request;
    request.mode = RunMode::Admin;
    // What the log shows of the command: a secret value masked, and the
    // password items of any connection-string text in any argument.
    const QStringList logged
        = p.action->loggedArguments ? p.action->loggedArguments(p.arguments) : p.arguments;
    QStringList shown = p.action->words;
    for (const QString &argument : logged)
        shown << KivConnection::maskPassword(argument);
    // Each option is logged as its name followed by its masked value. A flag adds an empty value,
    // which leaves an extra space in the joined line.
    for (auto it = p.options.cbegin(); it != p.options.cend(); ++it)
        shown << it.key() << KivConnection::maskPassword(it.value());
    request.argumentString = shown.join(QLatin1Char(' '));
    // The configuration and log are named after the executable, as in the
    // other modes, whatever name the command was typed with.
    const QString exe = QCoreApplication::applicationFilePath().section(QLatin1Char('/'), -1);
    // The check runs before start-up. Its message is prefixed with the executable's file name, and
    // it ends with the Configuration status.
    if (const QString problem = ProgramDirectoryProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", exe.toLocal8Bit().constData(), problem.toLocal8Bit().constData());
        return AdminExit::Configuration;
    }
    // Any start-up failure, such as a configuration that cannot be read or decrypted, also maps to
    // the Configuration status.
    if (!RunStartup(request, ProgramDirectory(), exe, &ui, QCoreApplication::applicationDirPath()))
        return AdminExit::Configuration;

    // LogSafe is applied on top of the password masking already done when building argumentString.
    AppLogger().WriteLog(QStringLiteral("Administration action: ") + LogSafe(request.argumentString), 0);
    AdminContext context(*p.action, p.arguments, p.yes, p.options);
    // Starts as Failure, so a std::exception thrown by the action leaves Failure as the status.
    // Only std::exception is caught here.
    int status = AdminExit::Failure;
    try {
        status = p.action->run(context);
    } catch (const std::exception &e) {
        context.error(QStringLiteral("unexpected error: ") + QString::fromUtf8(e.what()));
    }
    // Written whether the action returned or threw a caught exception, so the log always pairs the
    // start line with an end line.
    AppLogger().WriteLog(QStringLiteral("Administration action ended with exit status %1.").arg(status), 0);
    return status;
}
