/*
 * Defines three command-line actions on the import's source. "source test" loads the stored source
 * settings, tries the connection and checks each table's column mappings; "source read" runs one
 * read an import would make for a tag, statistic and time slot and prints the raw readings and the
 * resulting value; "tags export" writes the tag definition file from the loaded settings. The
 * settings-based actions share LoadSource, which reports a failed load once. Each action maps its
 * outcome to an AdminExit code, with bad arguments giving Usage rather than Failure.
 */
#include "cli/AdminActions.h"

#include "adminlogic/CommonTestSourceLogic.h"
#include "adminlogic/CustomConfigLogic.h"
#include "adminlogic/frmSaveDatabaseDefLogic.h"
#include "runtime/KivVariant.h"
#include "runtime/LogSafe.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kDateForm = QStringLiteral("yyyy-mm-dd hh:nn");

// The source dialog's fields from the stored keys; false (after its
// message) when a key cannot be read.
bool LoadSource(AdminContext &context, CustomConfigLogic &source)
{
    if (source.Load())
        return true;
    context.error(QStringLiteral("the source settings (R52817\\...) could not be read"));
    return false;
}

// Null values print as "Null", the text the read action's summary promises.
QString ValueText(const KivVariant &value)
{
    return value.isNull() ? QStringLiteral("Null") : value.toString();
}

} // namespace

AdminAction SourceTestAction()
{
    AdminAction a;
    a.words = QStringList{QStringLiteral("source"), QStringLiteral("test")};
    a.summary = QStringLiteral("connects to the source and checks the column mappings of every table");
    a.run = [](AdminContext &context) {
        CustomConfigLogic source;
        if (!LoadSource(context, source))
            return AdminExit::Failure;
        // A failed connection ends the test before any table is checked.
        if (!source.ConnectionWorks()) {
            context.error(QStringLiteral("Connection to database failed (data source '")
                + LogSafe(source.connection.DataSource) + QStringLiteral("', R52817\\DB_CONN_...)"));
            return AdminExit::Failure;
        }
        context.print(QStringLiteral("Connection to database was successful."));
        bool allPassed = true;
        // Every table is checked even after a failure, so one run lists all bad mappings; the exit
        // is Failure when any table did not pass.
        for (qsizetype i = 0; i < source.tables.size(); ++i) {
            const TableMappingRecord &table = source.tables[i];
            // Numbers are one-based in both label and key: index 0 reads as "table 1 'name'
            // (R52817\TABLE1)".
            const QString name = QStringLiteral("table %1 '%2' (R52817\\TABLE%3)")
                                     .arg(i + 1)
                                     .arg(LogSafe(table.Name))
                                     .arg(i + 1);
            switch (source.CheckMappings(table)) {
            case CustomConfigLogic::MappingCheck::Passed:
                context.print(name + QStringLiteral(": mappings passed"));
                break;
            case CustomConfigLogic::MappingCheck::Failed:
                context.error(name + QStringLiteral(": Test Database mappings failed"));
                allPassed = false;
                break;
            case CustomConfigLogic::MappingCheck::NotConnected:
                context.error(name + QStringLiteral(": Connection to database failed"));
                allPassed = false;
                break;
            }
        }
        return allPassed ? AdminExit::Success : AdminExit::Failure;
    };
    return a;
}

AdminAction SourceReadAction()
{
    AdminAction a;
    a.words = QStringList{QStringLiteral("source"), QStringLiteral("read")};
    a.arguments = QStringList{
        QStringLiteral("TAG"), QStringLiteral("STATISTIC"), QStringLiteral("FROM"), QStringLiteral("TO")};
    a.summary = QStringLiteral("the request an import makes for the slot FROM-TO (") + kDateForm
        + QStringLiteral("): the raw readings, then 'value: X' or 'value: Null'");
    a.options = {
        {QStringLiteral("--filter-tag"), QStringLiteral("TAG"),
            QStringLiteral("a second tag: only the minutes in which it meets the filter count"), {}},
        {QStringLiteral("--filter-op"), QStringLiteral("OP"),
            QStringLiteral("the filter operator, as a variable holds it: =, <>, <, <=, >, >=, or one with a "
                           "count of minutes such as ACT(5) or GOES<(2)"),
            {}},
        {QStringLiteral("--filter-value"), QStringLiteral("X"), QStringLiteral("the filter's value"), {}},
        {QStringLiteral("--low"), QStringLiteral("X"), QStringLiteral("only readings above X count"), {}},
        {QStringLiteral("--high"), QStringLiteral("X"), QStringLiteral("only readings below X count"), {}},
        {QStringLiteral("--deadband"), QStringLiteral("X"),
            QStringLiteral("the smallest drop the drawdown (INVENTORY) counts"), {}},
    };
    a.run = [](AdminContext &context) {
        CommonTestSourceLogic read;
        read.stag = context.argument(0);
        read.stat = context.argument(1);
        // Arguments 2 and 3 are FROM and TO. The first that does not parse stops the action with
        // Usage, naming which one it was, and each parsed date goes into dateS or dateE through
        // the conditional on the left.
        for (const int i : {2, 3}) {
            const std::optional<KivDate> date = KivDate::parse(context.argument(i));
            if (!date) {
                context.error((i == 2 ? QStringLiteral("FROM '") : QStringLiteral("TO '"))
                    + context.argument(i) + QStringLiteral("' is not a date (") + kDateForm
                    + QLatin1Char(')'));
                return AdminExit::Usage;
            }
            (i == 2 ? read.dateS : read.dateE) = *date;
        }
        // The bounds are numbers: one that is none is named, rather than
        // failing as input the source refuses.
        for (const char *name : {"--low", "--high", "--deadband"}) {
            const QString option = QLatin1String(name);
            bool ok = false;
            // The conversion runs even for an absent option, but ok only matters when the option
            // was given, so leaving a bound out is allowed.
            KivVariant(context.option(option)).toDouble(&ok);
            if (context.hasOption(option) && !ok) {
                context.error(QStringLiteral("option '") + option + QStringLiteral("' takes a number, not '")
                    + context.option(option) + QLatin1Char('\''));
                return AdminExit::Usage;
            }
        }
        // The options are handed over as text, unconverted; the numeric check above only screens
        // them.
        read.filterTag = context.option(QStringLiteral("--filter-tag"));
        read.filterOp = context.option(QStringLiteral("--filter-op"));
        read.filterValue = context.option(QStringLiteral("--filter-value"));
        read.lowRange = context.option(QStringLiteral("--low"));
        read.highRange = context.option(QStringLiteral("--high"));
        read.deadBand = context.option(QStringLiteral("--deadband"));

        const CommonTestSourceLogic::Result result = read.ReadDouble();
        // Any outcome other than Value is an error printed as the logic's own message text, and
        // then no readings are printed.
        if (result.outcome != CommonTestSourceLogic::Outcome::Value) {
            context.error(CommonTestSourceLogic::MessageText(result));
            return AdminExit::Failure;
        }
        // Each reading prints as its date with seconds, a tab, and the value to 15 significant
        // digits, so 12.5 prints as "12.5" and long fractions are not cut to six digits.
        for (const ReadTestPlot::Point &p : std::as_const(read.plot.readings))
            context.printRaw(p.date.format(QStringLiteral("yyyy-mm-dd hh:nn:ss")) + QLatin1Char('\t')
                + QString::number(p.value, 'g', 15));
        context.print(QStringLiteral("value: ") + ValueText(result.value));
        return AdminExit::Success;
    };
    return a;
}

AdminAction TagsExportAction()
{
    AdminAction a;
    a.words = QStringList{QStringLiteral("tags"), QStringLiteral("export")};
    a.arguments = QStringList{QStringLiteral("FILE")};
    a.summary = QStringLiteral("writes the tag definition file (kivdataxml) of the source's tables");
    a.run = [](AdminContext &context) {
        const QFileInfo file(context.argument(0));
        // The folder is checked before the settings are loaded, so a wrong path fails without
        // reading any key.
        if (!file.absoluteDir().exists()) {
            context.error(context.argument(0) + QStringLiteral(": no such folder"));
            return AdminExit::Failure;
        }
        CustomConfigLogic source;
        if (!LoadSource(context, source))
            return AdminExit::Failure;
        // The file dialog's rules: a folder ending in "/", a name ending in ".xml".
        const QString location = frmSaveDatabaseDefLogic::CompletedLocation(file.absolutePath());
        const QString name = frmSaveDatabaseDefLogic::CompletedFileName(file.fileName());
        QString failure;
        // When SaveDefinitionFile returns false, failure holds the message that is printed.
        if (!source.SaveDefinitionFile(location, name, &failure)) {
            context.error(failure);
            return AdminExit::Failure;
        }
        // Location and name are joined directly, relying on the completed location ending in "/".
        context.print(QStringLiteral("Tag definition file written to ") + location + name + QLatin1Char('.'));
        return AdminExit::Success;
    };
    return a;
}
