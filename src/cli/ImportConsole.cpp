/*
 * Adapts the import's dialogs to a command line by wrapping another UserInterface. Questions the
 * import would ask in windows are answered from an ImportRequest, through the picker and login
 * logic, while message boxes and activity lines pass through to the wrapped console. Progress is
 * kept as one line in m_line. On a terminal it is redrawn in place, and erased and redrawn around
 * every other output so messages never mix into it. finishProgress must follow the import's last
 * progress report to end that line before further output.
 */
#include "cli/ImportConsole.h"

#include "adminlogic/CommonPickVariableLogic.h"
#include "adminlogic/CommonUIDatePickerLogic.h"
#include "adminlogic/CommonUILogic.h"
#include "adminlogic/CommonUISuperUserLoginLogic.h"
#include "catalogue/CommonVarGatherer.h"
#include "cli/ConsoleUserInterface.h"
#include "runtime/AppContext.h"
#include "runtime/KIVLoggerTXT.h"

#include <QFile>

#include <cstdio>

#include <unistd.h>

namespace {

// The buttons value given to every message box this class raises itself.
constexpr int kExclamation = 48;
constexpr qint64 kRedrawMs = 200;
const QString kDateForm = QStringLiteral("yyyy-mm-dd hh:nn");

// Flushes at once so partial lines, such as a prompt or a line redrawn after a carriage return,
// appear before the program waits or draws again.
void Write(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// A line typed on the terminal, with echo; nothing at the end of the input.
std::optional<QString> ReadLine()
{
    QByteArray line;
    // Returns nullopt only when end of input comes before any character; a last line without a
    // newline still returns its text.
    int c = std::fgetc(stdin);
    if (c == EOF)
        return std::nullopt;
    for (; c != EOF && c != '\n'; c = std::fgetc(stdin))
        line += static_cast<char>(c);
    // A trailing carriage return is dropped, so "yes\r\n" from a CRLF source reads as "yes".
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromLocal8Bit(line);
}

} // namespace

// Whether stdout is a terminal is fixed once here, and it chooses between in-place redrawing and
// plain appended lines for the whole run.
ImportConsole::ImportConsole(UserInterface &console, ImportRequest request)
    : m_console(console)
    , m_request(std::move(request))
    , m_terminal(::isatty(STDOUT_FILENO) != 0)
{ }

QString ImportConsole::ProgressLine(const ImportProgress &progress)
{
    return CommonUILogic::ProgressText(progress)
        + QStringLiteral(", %1 slot(s) done").arg(progress.slotsDone);
}

// Carriage return plus the ANSI erase-to-end-of-line code blank the progress line so the next
// output starts at column one; off a terminal nothing was drawn in place, so nothing is erased.
void ImportConsole::clearProgress()
{
    if (m_terminal && m_lineShown)
        Write(stdout, QStringLiteral("\r\033[K"));
}

int ImportConsole::messageBox(
    const QString &prompt, int buttons, const QString &title, const QString &helpFile, int context)
{
    // The progress line is erased first and redrawn after the answer, so it stays the last line on
    // screen, below the message.
    clearProgress();
    const int answer = m_console.messageBox(prompt, buttons, title, helpFile, context);
    if (m_terminal && m_lineShown)
        Write(stdout, m_line);
    return answer;
}

void ImportConsole::addActivityLine(const QString &text)
{
    clearProgress();
    m_console.addActivityLine(text);
    if (m_terminal && m_lineShown)
        Write(stdout, m_line);
}

void ImportConsole::importProgress(const ImportProgress &progress)
{
    // Count and text are stored on every report, even ones not drawn, so slotsDone and
    // finishProgress show the latest state.
    m_slotsDone = progress.slotsDone;
    m_line = ProgressLine(progress);
    const bool started = progress.event == ImportProgress::Event::VariableStarted;
    // Off a terminal only VariableStarted reports print, one line per variable, so redirected
    // output is not flooded by the reports in between.
    if (!m_terminal) {
        if (started)
            Write(stdout, m_line + QLatin1Char('\n'));
        m_lineShown = true;
        return;
    }
    // Redrawn at each variable and at most five times a second between.
    if (started || !m_drawn.isValid() || m_drawn.elapsed() >= kRedrawMs) {
        Write(stdout, QStringLiteral("\r") + m_line + QStringLiteral("\033[K"));
        m_drawn.restart();
    }
    m_lineShown = true;
}

void ImportConsole::finishProgress()
{
    // Clearing m_lineShown makes a second call a no-op and stops later output from erasing or
    // redrawing the ended line.
    if (!m_lineShown)
        return;
    Write(stdout,
        (m_terminal ? QStringLiteral("\r") : QString()) + m_line
            + (m_terminal ? QStringLiteral("\033[K\n") : QStringLiteral("\n")));
    m_lineShown = false;
}

bool ImportConsole::pickVariables(CommonVarGatherer &all, std::unique_ptr<CommonVarGatherer> &picked)
{
    // The window's picker, choosing what the command line names.
    CommonPickVariableLogic picker;
    picker.PreLoadVariables(all);
    // On refusal the reason is kept for selectionRefusal and shown through the wrapped console
    // directly, without the progress redraw.
    if (!picker.SelectMatching(m_request.facilities, m_request.variables, &m_selectionRefusal)) {
        m_console.messageBox(m_selectionRefusal, kExclamation, QString(), QString(), 0);
        return false;
    }
    picked = picker.resultVarGatherer();
    // With no gatherer handed back, m_what keeps its default text and the call still succeeds.
    if (picked)
        m_what = QStringLiteral("%1 variable(s) of %2 facility(s)")
                     .arg(picked->TotalVariable())
                     .arg(picked->TotalFacility());
    return true;
}

bool ImportConsole::pickDateRange(KivDate &start, KivDate &end)
{
    // The local picker: its shortcut taken "now", or the dates given.
    CommonUIDatePickerLogic picker;
    picker.Load();
    // A range shortcut takes precedence over explicit dates; when range is empty, both from and to
    // must hold values.
    if (!m_request.range.isEmpty()) {
        picker.ChooseShortcut(m_request.range);
    } else {
        picker.setStart(*m_request.from);
        picker.setEnd(*m_request.to);
    }
    start = picker.start();
    end = picker.end();
    return confirm(start, end, QStringLiteral("this computer's time"));
}

bool ImportConsole::pickDateRangeUtc(const QString &collectorTimeZoneId, double collectorOffsetMinutes,
    double interfaceOffsetMinutes, KivDate &start, KivDate &end)
{
    // The UTC picker: the dates read in the display zone of --zone; it
    // hands back UTC.
    CommonUIDatePickerUTCLogic picker;
    picker.Init(collectorTimeZoneId, collectorOffsetMinutes, interfaceOffsetMinutes);
    picker.Load();
    // The zone is switched before the dates are set, and Finish comes after them, before the
    // interactive start and end are taken.
    picker.ChangeZone(m_request.zone);
    if (!m_request.range.isEmpty()) {
        picker.ChooseShortcut(m_request.range);
    } else {
        picker.setStart(*m_request.from);
        picker.setEnd(*m_request.to);
    }
    picker.Finish();
    start = picker.InteractiveStart();
    end = picker.InteractiveEnd();
    return confirm(start, end, QStringLiteral("UTC"));
}

bool ImportConsole::confirm(const KivDate &start, const KivDate &end, const QString &zoneNote)
{
    // For example "Import 3 variable(s) of 2 facility(s) from <start> to <end> (UTC)." with the
    // test-mode note in place of the final period when testMode is set.
    const QString plan = QStringLiteral("Import ") + m_what + QStringLiteral(" from ")
        + start.format(kDateForm) + QStringLiteral(" to ") + end.format(kDateForm) + QStringLiteral(" (")
        + zoneNote + QLatin1Char(')')
        + (m_request.testMode ? QStringLiteral(", test mode: nothing is written.") : QStringLiteral("."));
    addActivityLine(plan);
    if (App().logger)
        AppLogger().WriteLog(plan, 0);
    if (m_request.yes || m_request.testMode)
        return true;
    // Without a terminal on stdin no answer can be typed, so the import is refused instead of
    // waiting on input.
    if (::isatty(STDIN_FILENO) == 0) {
        m_console.messageBox(
            QStringLiteral("the import writes into Norv TAMO: give --yes to start it without "
                           "the question"),
            kExclamation, QString(), QString(), 0);
        return false;
    }
    Write(stderr, QStringLiteral("Start the import? [y/N] "));
    // End of input reads as empty; only "y" or "yes", trimmed and in any case, starts the import,
    // so the default is no.
    const QString answer = ReadLine().value_or(QString()).trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

bool ImportConsole::superUserLogin(KivConnection &connection, QString &userName)
{
    QString user;
    QString password;
    const QString needed = QStringLiteral("the import needs a Norv TAMO super user's login "
                                          "(OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT is YES)");
    if (!m_request.loginFile.isEmpty()) {
        // The file's first line is the user name, its second the password.
        QFile file(m_request.loginFile);
        if (!file.open(QIODevice::ReadOnly)) {
            messageBox(needed + QStringLiteral(": --login-file ") + m_request.loginFile + QStringLiteral(": ")
                    + file.errorString(),
                kExclamation, QString(), QString(), 0);
            return false;
        }
        // A missing second line gives an empty password, since value returns an empty array past
        // the end; file lines are decoded as UTF-8, terminal input in the local encoding.
        const QList<QByteArray> lines = file.readAll().split('\n');
        auto line = [&lines](int i) {
            QByteArray l = lines.value(i);
            if (l.endsWith('\r'))
                l.chop(1);
            return QString::fromUtf8(l);
        };
        user = line(0);
        password = line(1);
    } else if (::isatty(STDIN_FILENO) != 0) {
        // The progress line is erased so the prompt starts on a clean line; it is not redrawn
        // afterwards.
        clearProgress();
        Write(stderr, QStringLiteral("Norv TAMO user name: "));
        user = ReadLine().value_or(QString());
        password = ConsoleUserInterface::ReadHiddenLine(QStringLiteral("Norv TAMO password: "))
                       .value_or(QString());
    } else {
        messageBox(needed
                + QStringLiteral(": give --login-file FILE (user name, then password) or run it on "
                                 "a terminal"),
            kExclamation, QString(), QString(), 0);
        return false;
    }
    // The login window's own check, with its "Access Denied" messages.
    if (!CommonUISuperUserLoginLogic::Check(connection, user, password))
        return false;
    // userName is written only after a successful check, so a failed login leaves it unchanged.
    userName = user;
    return true;
}
