#include "cli/AdminActions.h"

#include "adminlogic/CommonConfigNTSvcLogic.h"
#include "cli/ConsoleUserInterface.h"
#include "config/KIVConfiguration.h"
#include "csvcloud/PasswordScramble.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/LogSafe.h"

#include <QTextStream>

#include <cstdio>
#include <optional>

namespace {

// True when the key has keys below it ("OPTIONS"): a section, not a setting.
bool IsSection(const KIVConfiguration &config, const QString &key)
{
    const QString below = key + QLatin1Char('\\');
    for (const QString &k : config.keys()) {
        if (k.startsWith(below))
            return true;
    }
    return false;
}

// The stored form of a value, by the rules of the window that edits the
// key: the cloud password scrambled, the schedule numbers clamped. Nothing
// when the window would refuse it.
std::optional<QString> StoredForm(const QString &key, const QString &value)
{
    if (key == QLatin1String("CSV\\CSV_EXP_PWD"))
        return value.isEmpty() ? QString() : ScramblePassword(value);
    using Field = CommonConfigNTSvcLogic::Field;
    for (const Field f : {Field::TimeShift, Field::DailyHour, Field::DailyMinute, Field::HourlyMinute,
             Field::MinutelyMinutes}) {
        if (key == CommonConfigNTSvcLogic::KeyOf(f))
            return CommonConfigNTSvcLogic::Written(f, value);
    }
    return value;
}

// "-": the value from standard input, typed without echo on a terminal, or
// piped (one trailing line end dropped).
std::optional<QString> ValueFromStandardInput(const QString &key)
{
    if (const std::optional<QString> typed = ConsoleUserInterface::ReadHiddenLine(key + QStringLiteral(": ")))
        return typed;
    QTextStream in(stdin);
    QString value = in.readAll();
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
    a.optionalArguments = 1;
    a.summary = QStringLiteral("every key (or KEY and the keys below it) with its value, passwords masked");
    a.options = {TsvFormatOption()};
    a.run = [](AdminContext &context) {
        const KIVConfiguration &config = AppConfiguration();
        const QString wanted = context.argument(0).toUpper();
        int shown = 0;
        for (const QString &key : config.keys()) {
            if (!wanted.isEmpty() && key != wanted && !key.startsWith(wanted + QLatin1Char('\\')))
                continue;
            const QString value = LogSafe(KIVConfiguration::MaskedValue(key, config.item(key)));
            context.printRaw(
                context.tsv() ? key + QLatin1Char('\t') + value : key + QStringLiteral(" = ") + value);
            ++shown;
        }
        if (shown == 0) {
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
    a.loggedArguments = [](const QStringList &arguments) {
        QStringList shown = arguments;
        if (shown.size() > 1 && KIVConfiguration::IsSecretKey(shown[0]) && shown[1] != QLatin1String("-"))
            shown[1] = QStringLiteral("********");
        return shown;
    };
    a.run = [](AdminContext &context) {
        KIVConfiguration &config = AppConfiguration();
        const QString key = context.argument(0).toUpper();
        if (key.isEmpty() || !config.ItemExists(key)) {
            context.error(QStringLiteral("unknown key '") + context.argument(0)
                + QStringLiteral("' (\"config show\" lists the keys)"));
            return AdminExit::Failure;
        }
        if (IsSection(config, key)) {
            context.error(key + QStringLiteral(" is a section, not a setting: set the keys below it"));
            return AdminExit::Failure;
        }
        std::optional<QString> value = context.argument(1);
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
        const std::optional<QString> stored = StoredForm(key, *value);
        if (!stored) {
            context.error(QStringLiteral("invalid value for ") + key + QStringLiteral(": '") + *value
                + QStringLiteral("' is no whole number"));
            return AdminExit::Failure;
        }
        config.setItem(key, *stored);
        if (!SaveConfigurationIfChanged()) {
            const QString reason = config.LastSaveError();
            context.error(key + QStringLiteral(" not saved")
                + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
            return AdminExit::Failure;
        }
        context.print(key + QStringLiteral(" = ") + LogSafe(KIVConfiguration::MaskedValue(key, *stored)));
        return AdminExit::Success;
    };
    return a;
}
