/*
 * A terminal stands in for the program's windows. Messages and questions are printed on standard
 * error, together with the answer that Answer derives from the button code and --yes, and are also
 * logged when a logger exists. Activity lines go to standard output, or to standard error once
 * that is switched on. The configuration password comes from the --password-file FILE when one was
 * given, otherwise from a line typed without echo, and it is checked by the same logic the window
 * uses.
 */
#include "cli/ConsoleUserInterface.h"

#include "runtime/AppContext.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/KIVmsgBoxHandler.h"

#include "adminlogic/CommonAskForConfigPasswordLogic.h"

#include <QFile>

#include <cstdio>

#include <termios.h>
#include <unistd.h>

namespace {

// Terminal lines end in LF; the program's own texts use CR LF.
QByteArray TerminalText(const QString &text)
{
    // The copy is needed because replace changes the string it works on; the local 8-bit encoding
    // matches the terminal's encoding.
    return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toLocal8Bit();
}

} // namespace

ConsoleUserInterface::ConsoleUserInterface(const QString &exeName, bool yes, const QString &passwordFile)
    : m_exeName(exeName)
    , m_yes(yes)
    , m_passwordFile(passwordFile)
{ }

void ConsoleUserInterface::printError(const QString &text) const
{
    // Prefixed with the program name and flushed at once, so it keeps its place among lines on
    // standard output; the log gets the bare text.
    std::fprintf(stderr, "%s: %s\n", m_exeName.toLocal8Bit().constData(), TerminalText(text).constData());
    std::fflush(stderr);
    if (App().logger)
        AppLogger().WriteLog(text, 0);
}

std::optional<QString> ConsoleUserInterface::ReadHiddenLine(const QString &prompt)
{
    // Without a terminal the function returns nothing, and callers fall back to a pipe or report
    // an error.
    if (!::isatty(STDIN_FILENO))
        return std::nullopt;
    std::fprintf(stderr, "%s", prompt.toLocal8Bit().constData());
    std::fflush(stderr);
    termios saved = {};
    // When tcgetattr fails, the line is read with echo left on and no settings are restored
    // afterwards.
    const bool restore = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (restore) {
        termios hidden = saved;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Echo is switched off, but ECHONL still echoes the Enter, so the next output starts on a
        // fresh line. TCSAFLUSH discards anything typed before the prompt.
        hidden.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    QByteArray line;
    // Reads up to LF or end of input; end of input before any character gives an empty string
    // rather than nothing.
    for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin))
        line += static_cast<char>(c);
    if (restore)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromLocal8Bit(line);
}

std::optional<QString> ConsoleUserInterface::FirstLineOf(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = path + QStringLiteral(": ") + f.errorString();
        return std::nullopt;
    }
    // Only the first line is read, and an empty file gives an empty string. The loop strips any
    // mix of trailing CR and LF. The file is read as UTF-8, while the terminal is read in the
    // local encoding.
    QByteArray line = f.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

bool ConsoleUserInterface::askConfigurationPassword()
{
    std::optional<QString> entered;
    // A given --password-file takes precedence, and the terminal is not asked at all.
    if (!m_passwordFile.isEmpty()) {
        QString error;
        entered = FirstLineOf(m_passwordFile, &error);
        if (!entered) {
            printError(QStringLiteral("--password-file ") + error);
            return false;
        }
    } else {
        entered = ReadHiddenLine(QStringLiteral("Configuration password: "));
        if (!entered) {
            printError(QStringLiteral("the configuration is password protected "
                                      "(OPTIONS\\PASSWORD_PROTECT_CONFIG is YES): give its password on a "
                                      "terminal or with --password-file FILE"));
            return false;
        }
    }
    // The window's own check, with its "Invalid Password" message.
    return CommonAskForConfigPasswordLogic::Check(*entered);
}

int ConsoleUserInterface::Answer(int buttons, bool yes)
{
    // The double modulo keeps the result between 0 and 7 even for negative codes, and only the
    // value modulo 8 counts. For example, 36 gives 4 (Yes, No), answered 6 with --yes and 7
    // without.
    switch (((buttons % 8) + 8) % 8) {
    case 1: // OK, Cancel
        return yes ? 1 : 2;
    case 2: // Abort, Retry, Ignore
        return yes ? 4 : 3;
    case 3: // Yes, No, Cancel
        return yes ? 6 : 2;
    case 4: // Yes, No
        return yes ? 6 : 7;
    case 5: // Retry, Cancel
        return yes ? 4 : 2;
    default: // OK
        return 1;
    }
}

int ConsoleUserInterface::messageBox(
    const QString &prompt, int buttons, const QString &title, const QString &helpFile, int context)
{
    return messageBoxParts(KivMessage(prompt), buttons, title, helpFile, context);
}

int ConsoleUserInterface::messageBoxParts(
    const KivMessage &message, int buttons, const QString &title, const QString &helpFile, int context)
{
    Q_UNUSED(helpFile);
    const QString prompt = message.logSafe();
    Q_UNUSED(context);
    // Codes 1 to 5 are questions; 0, 6 and 7 fall to Answer's default and are treated as plain
    // messages.
    const bool question = ((buttons % 8) + 8) % 8 != 0 && ((buttons % 8) + 8) % 8 <= 5;
    const int answer = Answer(buttons, m_yes);
    QString text = m_exeName + QStringLiteral(": ");
    if (!title.isEmpty())
        text += title + QStringLiteral(": ");
    text += prompt;
    if (question) {
        // The chosen answer is shown so the user sees what the program decided on their behalf.
        text += QStringLiteral("\n  answered ") + KIVmsgBoxHandler::AnswerName(answer);
        if (!m_yes)
            text += QStringLiteral(" (give --yes to accept)");
    }
    std::fprintf(stderr, "%s\n", TerminalText(text).constData());
    std::fflush(stderr);
    if (App().logger) {
        // The logged prompt is the escaped form, the same text the terminal shows.
        AppLogger().WriteLog(QStringLiteral("MESSAGE= ") + prompt, 0);
        if (question)
            AppLogger().WriteLog(QStringLiteral("ANSWER= ") + KIVmsgBoxHandler::AnswerName(answer), 0);
    }
    return answer;
}

void ConsoleUserInterface::addActivityLine(const QString &text)
{
    // setActivityToStandardError chooses the stream, which keeps standard output free for data.
    FILE *stream = m_activityToStandardError ? stderr : stdout;
    std::fprintf(stream, "%s\n", TerminalText(text).constData());
    std::fflush(stream);
}
