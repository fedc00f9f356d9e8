/*
 * Keeps the program's command-line description as three item lists (run modes, files, environment)
 * and renders them in two ways. HelpText lays them out as wrapped plain text, and ManualPage emits
 * a section 8 roff page from the same lists plus the administration actions and exit statuses.
 * Every text reaching the roff output goes through Roff, so backslashes, hyphens and leading dots
 * or quotes are not read as roff requests. Editing one list entry therefore changes both outputs.
 */
#include "app/CommandLineHelp.h"

#include "cli/AdminCommandLine.h"
#include "runcontrol/ExitStatusText.h"
#include "runcontrol/HelpWrap.h"
#include "runtime/ProgramIdentity.h"

#include <QStringList>

namespace CommandLineHelp {

namespace {

using HelpWrap::Wrapped;

// Each term in a column of 'width' with its text beside it; a longer term
// stands on a line of its own, its text below it in the text's column.
QString TextList(const QList<Item> &items, int width)
{
    QString out;
    for (const Item &item : items) {
        // With width 32, a 40-character term stands alone after two spaces. Its text is then
        // wrapped behind a 35-space prefix, which lines it up with the text of shorter terms (2
        // indent + 32 term + 1 space).
        if (item.term.size() > width) {
            out += QStringLiteral("  ") + item.term + QLatin1Char('\n');
            out += Wrapped(QString(width + 3, QLatin1Char(' ')), item.text);
        } else {
            // leftJustified pads to exactly width characters without truncating, since longer
            // terms took the other branch, so this prefix is also width + 3 characters.
            out += Wrapped(
                QStringLiteral("  ") + item.term.leftJustified(width) + QLatin1Char(' '), item.text);
        }
    }
    return out;
}

// Text for roff: backslashes written as \e, hyphens as \- (so that options
// copy as typed), and a line that would begin with a control character
// protected.
QString Roff(const QString &text)
{
    QString out = text;
    // Backslashes must be escaped before hyphens; in the other order, every inserted \- would
    // become \e-.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    out.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    // The zero-width \& makes a leading . or ' print instead of starting a request; ".configkey"
    // becomes "\&.configkey".
    if (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char('\'')))
        out.prepend(QStringLiteral("\\&"));
    return out;
}

// Each item becomes a tagged paragraph: .TP, the bold term on the tag line, and the text as the
// indented body.
QString RoffList(const QList<Item> &items)
{
    QString out;
    for (const Item &item : items)
        out += QStringLiteral(".TP\n.B ") + Roff(item.term) + QLatin1Char('\n') + Roff(item.text)
            + QLatin1Char('\n');
    return out;
}

} // namespace

// The terms are full command lines including exeName, so ManualPage's SYNOPSIS prints them
// directly in bold.
QList<Item> RunModes(const QString &exeName)
{
    return {
        {exeName, QStringLiteral("open the main window (needs a display)")},
        {exeName + QStringLiteral(" NTSERVICE"),
            QStringLiteral("run as the service: imports on the configured schedule; a scheduled import "
                           "that finds another import of the program folder running waits and tries again "
                           "each minute")},
        {exeName + QStringLiteral(" --run-once"),
            QStringLiteral("run one import now with the service's settings, then exit (status 0 when the "
                           "import succeeded, 1 when it failed, 75 when another import of the program folder "
                           "runs, 78 when the configuration cannot be read or decrypted)")},
        {exeName + QStringLiteral(" --run-once --test"),
            QStringLiteral("the same in test mode: nothing is written to the target")},
        {exeName + QStringLiteral(" --version"), QStringLiteral("print the version")},
        {exeName + QStringLiteral(" --help"), QStringLiteral("print this help")},
    };
}

// PROGRAM_FOLDER is literal text in the terms, naming the folder that its own entry and
// NORVTAMO_PROGRAM_DIR describe.
QList<Item> Files(const QString &exeName)
{
    return {
        {QStringLiteral("PROGRAM_FOLDER/") + exeName + QStringLiteral(".xml"),
            QStringLiteral("the configuration; the program folder is NORVTAMO_PROGRAM_DIR when set, else the "
                           "executable's folder")},
        {QStringLiteral("PROGRAM_FOLDER/") + exeName + QStringLiteral(".configkey"),
            QStringLiteral("the key of an encrypted configuration: 32 random bytes, or a passphrase on its "
                           "first line")},
        {QStringLiteral("PROGRAM_FOLDER/log/"),
            QStringLiteral("the logs, one file per process and day, ending in _ntservice.log, _runonce.log, "
                           "_interactive.log or _admin.log")},
        {QStringLiteral("PROGRAM_FOLDER/") + exeName + QStringLiteral(".log_handle"),
            QStringLiteral("the service's pointer to its current log (service log reads it)")},
        {QStringLiteral("PROGRAM_FOLDER"),
            QStringLiteral("its advisory lock (flock) is the import lock: one import per program folder at "
                           "a time; no file is made for it")},
        {QStringLiteral("help/"), QStringLiteral("the help pages, beside the executable")},
        {QStringLiteral("/usr/share/doc/") + exeName + QStringLiteral("/"),
            QStringLiteral("the README and the guides (docs/: installing, administration, operations, "
                           "departures, ...)")},
    };
}

QList<Item> Environment()
{
    return {
        {QStringLiteral("NORVTAMO_PROGRAM_DIR"),
            QStringLiteral("the program folder (a service instance's own folder for configuration, logs and "
                           "pointer file) instead of the executable's folder")},
        {QStringLiteral("NORVTAMO_CONFIG_KEY"),
            QStringLiteral("the passphrase that protects an encrypted configuration (before the key file)")},
        {QStringLiteral("NORVTAMO_KIVDBA_PASSWORD"),
            QStringLiteral("the password of the target account KIVDBA (else the file tzpo.pzt, else the "
                           "built-in one)")},
        {QStringLiteral("NORVTAMO_CLOUD_CLIENT_SECRET"), QStringLiteral("the cloud portal's client secret")},
        {QStringLiteral("ODBCSYSINI, ODBCINI"),
            QStringLiteral("where unixODBC finds its driver list and the data sources")},
        {QStringLiteral("DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM"),
            QStringLiteral("the display of the main window")},
    };
}

// All three lists share the term column width 32, so their texts line up across the sections.
QString HelpText(const QString &exeName)
{
    return ProgramIdentity::Description() + QStringLiteral("\n\nUsage:\n") + TextList(RunModes(exeName), 32)
        + QStringLiteral("\nFiles:\n") + TextList(Files(exeName), 32) + QStringLiteral("\nEnvironment:\n")
        + TextList(Environment(), 32);
}

QString ManualPage(const QString &exeName, const AdminCommandLine &admin)
{
    // The .TH fields are the page name in capitals, section 8, an empty date, a footer of name and
    // version, and the manual title. Both %1 receive the same name.
    QString out = QStringLiteral(".TH %1 8 \"\" \"%1 %2\" \"System Administration\"\n")
                      .arg(Roff(exeName).toUpper(), ProgramIdentity::VersionText());
    // The \- in the literal is the roff minus that separates the name from its summary in the NAME
    // line.
    out += QStringLiteral(".SH NAME\n") + Roff(exeName) + QStringLiteral(" \\- ")
        + Roff(QStringLiteral("collector of narrow-table readings for the Norv TAMO operations database"))
        + QLatin1Char('\n');
    out += QStringLiteral(".SH SYNOPSIS\n");
    // The .br after each mode keeps every synopsis line separate instead of filling them into one
    // paragraph.
    for (const Item &mode : RunModes(exeName))
        out += QStringLiteral(".B ") + Roff(mode.term) + QStringLiteral("\n.br\n");
    out += QStringLiteral(".B ") + Roff(exeName) + QLatin1Char('\n')
        + Roff(QStringLiteral("[--yes] [--password-file FILE] ACTION [ARGUMENTS] [OPTIONS]"))
        + QLatin1Char('\n');
    // The literal begins with ".\n", which ends the Description sentence with a period and starts
    // the rest on a new input line.
    out += QStringLiteral(".SH DESCRIPTION\n") + Roff(ProgramIdentity::Description())
        + QStringLiteral(
            ".\nIt reads time-series readings from a narrow table of a source database, reduces each "
            "time slot of each target variable to one value with its statistic and writes it "
            "into the target database, or into a CSV file uploaded to the cloud portal. It runs "
            "as a systemd service instance, once from a timer, with its main window, or as one "
            "of the administration actions below, which need no display.\n");
    out += QStringLiteral(".SH MODES\n") + RoffList(RunModes(exeName));
    out += QStringLiteral(".SH ACTIONS\nEach action logs to a file ending in _admin.log; ")
        + Roff(
            QStringLiteral("--yes answers the questions a window would ask; a protected configuration asks "
                           "for its password on the terminal, or reads it from the first line of "
                           "--password-file FILE."))
        + QLatin1Char('\n');
    // Each action is a tagged paragraph under its usage line. Each of its options nests one level
    // deeper inside its own .RS/.RE, and an option with a value name shows the name, a space and
    // the value name.
    for (const AdminAction &a : admin.actions()) {
        out += QStringLiteral(".TP\n.B ") + Roff(exeName + QLatin1Char(' ') + a.usage()) + QLatin1Char('\n')
            + Roff(a.summary) + QLatin1Char('\n');
        for (const AdminOption &o : a.options)
            out += QStringLiteral(".RS\n.TP\n.B ")
                + Roff(o.name + (o.valueName.isEmpty() ? QString() : QLatin1Char(' ') + o.valueName))
                + QLatin1Char('\n') + Roff(o.summary) + QStringLiteral("\n.RE\n");
    }
    out += QStringLiteral(".SH \"EXIT STATUS\"\n");
    // Statuses are plain numbers and need no escaping; only their meanings pass through Roff.
    for (const ExitStatusMeaning &e : ExitStatusMeanings())
        out += QStringLiteral(".TP\n.B ") + QString::number(e.status) + QLatin1Char('\n') + Roff(e.meaning)
            + QLatin1Char('\n');
    out += QStringLiteral(".SH FILES\n") + RoffList(Files(exeName));
    out += QStringLiteral(".SH ENVIRONMENT\n") + RoffList(Environment());
    // .BR sets each command name bold and its section roman; the docs path is escaped as ordinary
    // text.
    out += QStringLiteral(".SH \"SEE ALSO\"\n.BR systemctl (1),\n.BR journalctl (1),\n")
        + Roff(QStringLiteral("the guides in /usr/share/doc/") + exeName + QStringLiteral("/docs/."))
        + QLatin1Char('\n');
    return out;
}

} // namespace CommandLineHelp
