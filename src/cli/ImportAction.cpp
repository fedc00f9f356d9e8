/*
 * Registers the "import" action. RequestOf turns the options and the configuration into an
 * ImportRequest, or prints why it cannot, which gives exit Usage. The run lambda puts an
 * ImportConsole in place of the application's interface for as long as the import lasts, so the
 * import's dialogs are answered from the request. It then runs the import for selected variables,
 * for the CSV input or for all variables, and maps the outcome onto the exit statuses that the
 * summary lists.
 */
#include "cli/AdminActions.h"

#include "adminlogic/CommonUIDatePickerLogic.h"
#include "cli/ImportConsole.h"
#include "config/KIVConfiguration.h"
#include "csvcloud/CsvSettings.h"
#include "runcontrol/ImportRunControl.h"
#include "runtime/AppContext.h"
#include "runtime/KivVariant.h"

#include <unistd.h>

namespace {

// The date form shown in the messages; KivDate::parse does the actual reading.
const QString kDateForm = QStringLiteral("yyyy-mm-dd hh:nn");
const QString kIndirect = QStringLiteral("NORVTAMO\\Z8_INDIRECT_TYPE");
const QString kHideUi = QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\HIDE_UI");

// The name of a shortcut as the date pickers list it (case ignored, the
// "QUARTER" spellings accepted); empty when it is none.
QString ShortcutName(const QString &name)
{
    KivDate start;
    KivDate end;
    // A name counts as valid when ApplyShortcut accepts it for a fixed reference moment; the
    // computed start and end are thrown away.
    if (!CommonUIDatePickerLogic::ApplyShortcut(name, KivDate::fromParts(2000, 6, 15, 12), start, end))
        return QString();
    return name.toUpper();
}

// The request from the options; nothing (after the message) when they do
// not make one.
std::optional<ImportRequest> RequestOf(AdminContext &context)
{
    ImportRequest r;
    r.facilities = context.optionValues(QStringLiteral("--facility"));
    r.variables = context.optionValues(QStringLiteral("--variable"));
    r.testMode = context.hasOption(QStringLiteral("--test"));
    r.yes = context.yes();
    r.loginFile = context.option(QStringLiteral("--login-file"));

    const bool hasFrom = context.hasOption(QStringLiteral("--from"));
    const bool hasTo = context.hasOption(QStringLiteral("--to"));
    const bool hasRange = context.hasOption(QStringLiteral("--range"));
    // Only the exact string "TRUE" fixes the dates here.
    const bool fixedDates = AppConfiguration().item(kHideUi) == QLatin1String("TRUE");
    if (fixedDates && (hasFrom || hasTo || hasRange)) {
        context.error(kHideUi
            + QStringLiteral(
                " is TRUE: imports take OPTIONS\\NOIU\\ASKFORDATES\\FIX_STARTDATE to FIX_ENDDATE; "
                "leave out --from, --to and --range"));
        return std::nullopt;
    }
    // With fixed dates, no range has to be given.
    if (!fixedDates) {
        if (hasRange && (hasFrom || hasTo)) {
            context.error(QStringLiteral("give either --range NAME or --from and --to, not both"));
            return std::nullopt;
        }
        // --from and --to must come together; either one alone is refused.
        if (!hasRange && !(hasFrom && hasTo)) {
            context.error(QStringLiteral("the range to import: give --from and --to (") + kDateForm
                + QStringLiteral("), or --range NAME (e.g. \"LAST 7 DAYS\")"));
            return std::nullopt;
        }
    }
    if (hasRange) {
        r.range = ShortcutName(context.option(QStringLiteral("--range")));
        if (r.range.isEmpty()) {
            context.error(QStringLiteral("--range '") + context.option(QStringLiteral("--range"))
                + QStringLiteral("' is none of the shortcuts: ")
                + CommonUIDatePickerLogic::ShortcutNames().join(QStringLiteral(", ")));
            return std::nullopt;
        }
    }
    // Only the options actually given are parsed, so with --range neither r.from nor r.to is set,
    // and the range check below is skipped.
    for (const char *name : {"--from", "--to"}) {
        const QString option = QLatin1String(name);
        if (!context.hasOption(option))
            continue;
        const std::optional<KivDate> date = KivDate::parse(context.option(option));
        if (!date) {
            context.error(option + QStringLiteral(" '") + context.option(option)
                + QStringLiteral("' is not a date (") + kDateForm + QLatin1Char(')'));
            return std::nullopt;
        }
        (option == QLatin1String("--from") ? r.from : r.to) = *date;
    }
    if (r.from && r.to) {
        // ImportRangeRefusal returns a message only when the two dates do not make an allowed
        // range.
        if (const std::optional<QString> refused = ImportRangeRefusal(*r.from, *r.to)) {
            context.error(*refused);
            return std::nullopt;
        }
    }

    const bool indirect = KivVariant(AppConfiguration().item(kIndirect)).toBool();
    if (context.hasOption(QStringLiteral("--zone"))) {
        if (!indirect) {
            context.error(QStringLiteral("--zone is for collectors of the indirect type (") + kIndirect
                + QStringLiteral(" is not TRUE); their dates are this computer's time"));
            return std::nullopt;
        }
        const QString zone = context.option(QStringLiteral("--zone"));
        // "utc" and "local" each map to their own zone; "collector", like any other value, gives
        // Collector.
        r.zone = zone == QLatin1String("utc") ? CommonUIDatePickerUTCLogic::Utc
            : zone == QLatin1String("local")  ? CommonUIDatePickerUTCLogic::Interface
                                              : CommonUIDatePickerUTCLogic::Collector;
    }
    // With CSV input on, the variables come from the CSV file, so selecting them by option is
    // refused.
    if (AppCsv().CsvSettings.InputEnabled && !(r.facilities.isEmpty() && r.variables.isEmpty())) {
        context.error(QStringLiteral("CSV\\CSV_INPUT is YES: the import takes the variables of the CSV input "
                                     "file; leave out --facility and --variable"));
        return std::nullopt;
    }
    // A writing import asks first; without a terminal only --yes answers.
    if (!r.yes && !r.testMode && ::isatty(STDIN_FILENO) == 0) {
        context.error(QStringLiteral("the import writes into Norv TAMO: give --yes to start it without the "
                                     "question (or --test to write nothing)"));
        return std::nullopt;
    }
    return r;
}

} // namespace

AdminAction ImportAction()
{
    AdminAction a;
    a.words = QStringList{QStringLiteral("import")};
    a.summary = QStringLiteral(
        "imports now what the window's Import For Vars (with --facility or --variable) or Import All does, "
        "over --from/--to or --range; never moves the last-run dates; exit 0, 1 (failed), 2 (refused), "
        "75 (another import of the folder runs)");
    a.options = {
        {QStringLiteral("--facility"), QStringLiteral("ID"),
            QStringLiteral("a facility (id or name) whose variables are imported; repeatable"), {}, true},
        {QStringLiteral("--variable"), QStringLiteral("VARID|TAG"),
            QStringLiteral("a variable by its varid or source tag; repeatable; one found in several "
                           "facilities needs --facility"),
            {}, true},
        {QStringLiteral("--from"), QStringLiteral("DATE"),
            QStringLiteral("the start (") + kDateForm + QLatin1Char(')'), {}},
        {QStringLiteral("--to"), QStringLiteral("DATE"),
            QStringLiteral("the end (") + kDateForm + QLatin1Char(')'), {}},
        {QStringLiteral("--range"), QStringLiteral("NAME"),
            QStringLiteral(
                "a shortcut of the date pickers instead: \"LAST HOUR\", \"YESTERDAY\", \"LAST 7 DAYS\", "
                "\"LAST MONTH\", \"30 DAYS 3 DAYS AGO\", ..."),
            {}},
        {QStringLiteral("--zone"), QStringLiteral("utc|collector|local"),
            QStringLiteral(
                "collectors of the indirect type: the zone --from/--to and the shortcut are read in "
                "(default collector)"),
            {QStringLiteral("utc"), QStringLiteral("collector"), QStringLiteral("local")}},
        {QStringLiteral("--test"), QString(), QStringLiteral("test mode: nothing is written"), {}},
        {QStringLiteral("--login-file"), QStringLiteral("FILE"),
            QStringLiteral("when OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT is YES: the super user's name "
                           "(first line) and password (second line); else they are asked on the terminal"),
            {}},
    };
    a.run = [](AdminContext &context) {
        const std::optional<ImportRequest> request = RequestOf(context);
        if (!request)
            return AdminExit::Usage;
        // Any --facility or --variable selects the variable import; otherwise the import covers
        // everything.
        const bool selected = !request->facilities.isEmpty() || !request->variables.isEmpty();
        const bool testMode = request->testMode;

        // The import's dialogs answered from the request while it runs.
        UserInterface *const console = App().ui;
        ImportConsole ui(AppUi(), *request);
        App().ui = &ui;
        // The destructor puts the console back on every return path below.
        struct Restore
        {
            UserInterface *ui;
            ~Restore() { App().ui = ui; }
        } restore{console};

        bool ok = false;
        if (selected)
            ok = ImportSelectedVariables(testMode);
        else if (AppCsv().CsvSettings.InputEnabled)
            ok = ImportAllFromCsv(testMode);
        else
            ok = ImportAll(testMode);
        // The progress display is finished before the exit status is chosen, whatever the outcome.
        ui.finishProgress();
        if (ok)
            return AdminExit::Success;
        // A lock held by another import is checked first, giving 75; a refused selection gives
        // Usage, and any other failure gives Failure.
        if (LastImportRefusal())
            return ExitStatus::ImportLocked;
        if (!ui.selectionRefusal().isEmpty())
            return AdminExit::Usage;
        return AdminExit::Failure;
    };
    return a;
}
