/*
 * Builds the three "config" administration actions: show, set and check. Each function fills an
 * AdminAction with its words, arguments, summary and a run lambda that works on the application's
 * configuration and returns an exit status. Show prints keys with masked values, either one per
 * line as tab-separated text or grouped under section headings. Set checks the value against the
 * key's rule and saves the file. During the save it swaps the application's user interface for a
 * HeldActivity wrapper, so the save's activity lines can be replayed on success or folded into the
 * error on failure. Check reports every rule finding and exits 78 when any of them is an error.
 */
#include "cli/AdminActions.h"

#include "adminlogic/ConfigurationFile.h"
#include "adminlogic/KeyRules.h"
#include "cli/ConsoleUserInterface.h"
#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/LogSafe.h"
#include "runtime/UserInterface.h"

#include <QTextStream>

#include <cstdio>
#include <optional>

namespace {

// True when the key has keys below it ("OPTIONS"): a section, not a setting.
bool IsSection(const KIVConfiguration &config, const QString &key)
{
    // The trailing backslash matters: for "OPTIONS", a key such as
    // "OPTIONS\PASSWORD_PROTECT_CONFIG" counts, but a sibling key that merely begins with the same
    // letters does not.
    const QString below = key + QLatin1Char('\\');
    for (const QString &k : config.keys()) {
        if (k.startsWith(below))
            return true;
    }
    // No key lies below it, which is also the answer for an empty configuration, so the key is a
    // setting.
    return false;
}

// The console with its activity lines held back; everything else (message
// boxes, the configuration password prompt) goes through.
class HeldActivity final : public UserInterface
{
public:
    // Keeps only a reference, so the wrapped interface must outlive this object; in
    // ConfigSetAction both live on the same stack frame and App().ui is pointed back before it
    // ends.
    explicit HeldActivity(UserInterface &inner)
        : m_inner(inner)
    { }
    bool isInteractive() const override { return m_inner.isInteractive(); }
    int messageBox(const QString &prompt, int buttons, const QString &title, const QString &helpFile,
        int context) override
    {
        return m_inner.messageBox(prompt, buttons, title, helpFile, context);
    }
    // Held in arrival order rather than printed; the caller later replays them or joins them into
    // its error.
    void addActivityLine(const QString &text) override { lines.append(text); }
    void processEvents() override { m_inner.processEvents(); }
    bool askConfigurationPassword() override { return m_inner.askConfigurationPassword(); }
    bool askNewConfigurationPassword(QString &newPassword) override
    {
        return m_inner.askNewConfigurationPassword(newPassword);
    }

    QStringList lines;

private:
    UserInterface &m_inner;
};

// "-": the value from standard input, typed without echo on a terminal, or
// piped (one trailing line end dropped).
std::optional<QString> ValueFromStandardInput(const QString &key)
{
    // ReadHiddenLine returns nothing only when standard input is not a terminal, so the fallback
    // below reads a pipe and this function always yields a value.
    if (const std::optional<QString> typed = ConsoleUserInterface::ReadHiddenLine(key + QStringLiteral(": ")))
        return typed;
    QTextStream in(stdin);
    // The whole rest of the input, so a piped value may span lines; only its final line end is
    // removed.
    QString value = in.readAll();
    // LF is dropped before CR so that a CRLF ending goes completely: "abc\r\n" becomes "abc". An
    // empty pipe gives an empty value.
    if (value.endsWith(QLatin1Char('\n')))
        value.chop(1);
    if (value.endsWith(QLatin1Char('\r')))
        value.chop(1);
    return value;
}

} // namespace

AdminAction ConfigShowAction()
{
    AdminAction a;
    a.words = QStringList{QStringLiteral("config"), QStringLiteral("show")};
    a.arguments = QStringList{QStringLiteral("KEY")};
    // With KEY left out, wanted is empty, and the filters below then take every key.
    a.optionalArguments = 1;
    a.summary = QStringLiteral("the settings (or KEY and the keys below it) in the file's order, by section, "
                               "passwords masked");
    a.options = {TsvFormatOption(),
        {QStringLiteral("--all"), QString(),
            QStringLiteral("also the settings of unused source table slots (R52817\\TABLEn\\...)"), {}}};
    a.run = [](AdminContext &context) {
        const KIVConfiguration &config = AppConfiguration();
        // Keys are compared upper-cased, so a KEY typed in lower case still matches.
        const QString wanted = context.argument(0).toUpper();
        auto shown = [&config](const QString &key) {
            // Masked first, so a secret key never shows its value, then escaped by LogSafe before
            // it reaches the output.
            return LogSafe(KIVConfiguration::MaskedValue(key, config.item(key)));
        };
        int count = 0;
        if (context.tsv()) {
            // Every key, section elements included, one per line: the form
            // scripts read.
            for (const QString &key : config.keys()) {
                // With wanted "OPTIONS", both "OPTIONS" and "OPTIONS\NOIU\ASKFORDATES\HIDE_UI"
                // pass; a key whose name only starts with "OPTIONS" does not.
                if (!wanted.isEmpty() && key != wanted && !key.startsWith(wanted + QLatin1Char('\\')))
                    continue;
                context.printRaw(key + QLatin1Char('\t') + shown(key));
                ++count;
            }
        } else {
            // ListedKeys supplies the keys in the file's order, narrowed to wanted; --all also
            // takes in the unused table slots.
            const QList<QString> listed
                = ConfigurationFile::ListedKeys(config, wanted, context.hasOption(QStringLiteral("--all")));
            // One setting asked for by its key is printed alone, without a heading.
            const bool single = listed == QList<QString>{wanted};
            // A sentinel that no section name matches, so the first key always opens a heading.
            QString section = QStringLiteral("\n");
            for (const QString &key : listed) {
                const QString own = ConfigurationFile::SectionOf(key);
                if (own != section && !single) {
                    // A blank line separates sections but never comes before the first one.
                    if (count > 0)
                        context.printRaw(QString());
                    context.printRaw(QLatin1Char('[') + own + QLatin1Char(']'));
                    section = own;
                }
                context.printRaw(key + QStringLiteral(" = ") + shown(key));
                ++count;
            }
        }
        // Nothing printed, whether from an unknown KEY or from an empty result, is reported as an
        // unknown key.
        if (count == 0) {
            context.error(QStringLiteral("unknown key '") + context.argument(0) + QLatin1Char('\''));
            return AdminExit::Failure;
        }
        return AdminExit::Success;
    };
    return a;
}

AdminAction ConfigSetAction()
{
    AdminAction a;
    a.words = QStringList{QStringLiteral("config"), QStringLiteral("set")};
    a.arguments = QStringList{QStringLiteral("KEY"), QStringLiteral("VALUE")};
    a.summary
        = QStringLiteral("sets KEY and saves the configuration (a VALUE of - is read from standard input; "
                         "passwords only so)");
    // The arguments as recorded: a secret value typed on the command line becomes stars, while "-"
    // is left as it is because it shows nothing.
    a.loggedArguments = [](const QStringList &arguments) {
        QStringList shown = arguments;
        if (shown.size() > 1 && KIVConfiguration::IsSecretKey(shown[0]) && shown[1] != QLatin1String("-"))
            shown[1] = QStringLiteral("********");
        return shown;
    };
    a.run = [](AdminContext &context) {
        KIVConfiguration &config = AppConfiguration();
        const QString key = context.argument(0).toUpper();
        // An empty KEY is refused here together with keys the configuration does not hold.
        if (key.isEmpty() || !config.ItemExists(key)) {
            context.error(QStringLiteral("unknown key '") + context.argument(0)
                + QStringLiteral("' (\"config show\" lists the keys)"));
            return AdminExit::Failure;
        }
        // For example, "config set OPTIONS x" is refused, because setting a section would not
        // change the keys below it.
        if (IsSection(config, key)) {
            context.error(key + QStringLiteral(" is a section, not a setting: set the keys below it"));
            return AdminExit::Failure;
        }
        std::optional<QString> value = context.argument(1);
        // "-" is the only way in for secret values; it is read here, before the rule check, so a
        // typed or piped value meets the same rule.
        if (*value == QLatin1String("-")) {
            value = ValueFromStandardInput(key);
        } else if (KIVConfiguration::IsSecretKey(key)) {
            // Anyone on the machine reads a command line (ps, /proc).
            context.error(key
                + QStringLiteral(" is a password: give the value as - and type it, or pipe it on "
                                 "standard input"));
            return AdminExit::Usage;
        } else if (KivConnection::maskPassword(*value) != *value) {
            // A connection customisation with a password item: as secret.
            context.error(key
                + QStringLiteral(" holds a password item: give the value as - and type it, or pipe it on "
                                 "standard input"));
            return AdminExit::Usage;
        }
        // The rule of the key, as the window that edits it applies it; the
        // file stays as it was when the value is refused.
        const KeyRules::Verdict verdict = KeyRules::Check(config, key, *value);
        if (!verdict.accepted) {
            context.error(KeyRules::InvalidValueText(key, verdict.reason));
            return AdminExit::Usage;
        }
        // Nothing is written before the verdict accepts the value, so a refused value leaves the
        // configuration as it was.
        config.setItem(key, verdict.stored);
        for (auto it = verdict.alsoSet.cbegin(); it != verdict.alsoSet.cend(); ++it)
            config.setItem(it.key(), it.value());
        // The save's own lines are held back: when it refuses (a file
        // another program saved meanwhile), its reason is this action's
        // error, said once on standard error rather than also as a line of
        // the output.
        UserInterface *const console = App().ui;
        HeldActivity held(AppUi());
        App().ui = &held;
        const bool saved = SaveConfigurationIfChanged();
        App().ui = console;
        if (!saved) {
            // The held lines are joined with spaces, so the save's reason becomes the tail of one
            // error line, for example "KEY not saved: reason".
            context.error(key + QStringLiteral(" not saved")
                + (held.lines.isEmpty() ? QString()
                                        : QStringLiteral(": ") + held.lines.join(QStringLiteral(" "))));
            return AdminExit::Failure;
        }
        // Only after a successful save are the held lines printed, in their original order,
        // through the restored console.
        for (const QString &line : std::as_const(held.lines))
            AppUi().addActivityLine(line);
        context.print(
            key + QStringLiteral(" = ") + LogSafe(KIVConfiguration::MaskedValue(key, verdict.stored)));
        for (auto it = verdict.alsoSet.cbegin(); it != verdict.alsoSet.cend(); ++it)
            context.print(it.key() + QStringLiteral(" = ") + it.value());
        // The note is printed in parentheses, with the editing window's name added when the rule
        // has one: "  (note, as the window "W" does)".
        if (!verdict.note.isEmpty()) {
            const QString window = KeyRules::RuleOf(key).window;
            context.print(QStringLiteral("  (") + verdict.note
                + (window.isEmpty()
                        ? QString()
                        : QStringLiteral(", as the window \"") + window + QStringLiteral("\" does"))
                + QLatin1Char(')'));
        }
        return AdminExit::Success;
    };
    return a;
}

AdminAction ConfigCheckAction()
{
    AdminAction a;
    a.words = QStringList{QStringLiteral("config"), QStringLiteral("check")};
    a.summary = QStringLiteral("every key of the configuration file that breaks its rule: an error when a "
                               "run would fail on it (exit 78), else a warning");
    a.run = [](AdminContext &context) {
        const KIVConfiguration &config = AppConfiguration();
        QString error;
        // Nothing is returned when the file cannot be checked at all; the error then holds the
        // reason and the exit is Configuration.
        const std::optional<QList<KeyRules::Finding>> findings = ConfigurationFile::Check(config, &error);
        if (!findings) {
            context.error(error);
            return AdminExit::Configuration;
        }
        int errors = 0;
        for (const KeyRules::Finding &f : *findings) {
            const bool isError = f.severity == KeyRules::Finding::Severity::Error;
            // The bool adds 1 for an error and 0 for a warning.
            errors += isError;
            context.print((isError ? QStringLiteral("error: ") : QStringLiteral("warning: ")) + f.key
                + QStringLiteral(" = '") + f.value + QStringLiteral("': ") + f.message);
        }
        const qsizetype warnings = findings->size() - errors;
        context.print(config.path() + QStringLiteral(": ")
            + (findings->isEmpty() ? QStringLiteral("every key keeps its rule")
                                   : QStringLiteral("%1 error(s), %2 warning(s)").arg(errors).arg(warnings)));
        // Warnings alone still exit with Success: with 3 findings, 1 of them an error, the summary
        // reads "1 error(s), 2 warning(s)" and the exit is Configuration.
        return errors > 0 ? AdminExit::Configuration : AdminExit::Success;
    };
    return a;
}
