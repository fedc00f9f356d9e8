/*
 * Registers the built-in catalogue of configuration keys with their default texts in a
 * KIVConfiguration, and supplies the date format and two fixed defaults that other code reuses.
 * Each key goes through DefineTree, which upper-cases and trims it and keeps any value already
 * defined, so these defaults only fill gaps. A later read overwrites each defined key the file
 * holds. A save writes every defined key as nested elements split at the backslashes. The two
 * health keys are only registered as optional.
 */
#include "config/CommonKeys.h"

#include "config/KIVConfiguration.h"
#include "runtime/ProgramIdentity.h"

// HH is the 24-hour clock, so 2 pm comes out as 14:00:00 after the month-day-year part, and the
// zero-padded fields always give 19 characters.
QString ConfigDateText(const KivDate &date)
{
    return date.format(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
}

QString DefaultConfigPassword()
{
    return QStringLiteral("48151");
}

QString DefaultTargetDataSource()
{
    return QStringLiteral("localhost\\kivsql");
}

void DefineCommonKeys(KIVConfiguration &config, const KivDate &now)
{
    auto def = [&config](const char *key, const QString &value) {
        config.DefineTree(QString::fromLatin1(key), value);
    };
    auto text = [](const char *value) { return QString::fromLatin1(value); };

    // A section key with an empty value only makes its element exist, because TreeHashToXML writes
    // no text for an empty value. Parents such as OPTIONS\PERFORMANCE are still created on save
    // without a key of their own.
    def("OPTIONS", {});
    def("OPTIONS\\INSTANCE_SERVICE_NAME", ProgramIdentity::Title());
    def("OPTIONS\\REFRESH_STATUS_SECONDS", text("1"));
    def("OPTIONS\\REFRESH_LOG_SECONDS", text("2"));
    def("OPTIONS\\REFRESH_LOGSIZE", text("4096"));
    def("OPTIONS\\LOG_VERBOSITY", text("0"));
    def("OPTIONS\\KEEP_LOGS_FOR", text("30"));
    def("OPTIONS\\ENCRYPT_PROTECT_CONFIG", text("NO"));
    def("OPTIONS\\PASSWORD_PROTECT_CONFIG", text("NO"));
    // The last part of this key ends in PASSWORD, so dumpConfiguration logs a non-empty value as
    // asterisks; CSV_EXP_PWD is masked the same way.
    def("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD", DefaultConfigPassword());
    def("OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT", text("NO"));
    def("OPTIONS\\AUTOMATED_IMPORT", {});
    def("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE", {});
    def("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY", text("YES"));
    def("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR", text("0"));
    def("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_MINUTE", text("1"));
    def("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY", text("NO"));
    def("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY_MINUTE", text("1"));
    def("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY", text("NO"));
    def("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY_MINUTE", text("10"));
    def("OPTIONS\\AUTOMATED_IMPORT\\SUBMIT_CALC_REQUEST", text("YES"));
    def("OPTIONS\\AUTOMATED_IMPORT\\REAL_OPERATION_MODE", text("YES"));
    // The value is midnight at the start of the previous day: at 14:30 it is the day before at
    // 00:00:00.
    def("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN", ConfigDateText(now.dateOnly().addDays(-1)));
    def("OPTIONS\\AUTOMATED_IMPORT\\STARTDATE_SHIFT_MINUTE", text("0"));
    def("OPTIONS\\PERFORMANCE\\THROTTLE", text("FALSE"));
    def("OPTIONS\\PERFORMANCE\\POLL_WAIT", text("500"));
    def("OPTIONS\\PERFORMANCE\\MSG_BEFORE", text("TRUE"));
    def("OPTIONS\\PERFORMANCE\\MSG_AFTER", text("TRUE"));
    def("OPTIONS\\NOIU\\ASKFORDATES\\HIDE_UI", text("FALSE"));
    // Together with the next key, this spans exactly 24 hours ending at now, and both keep the
    // time of day, unlike DEFAULT_LAST_RUN.
    def("OPTIONS\\NOIU\\ASKFORDATES\\FIX_STARTDATE", ConfigDateText(now.addHours(-24)));
    def("OPTIONS\\NOIU\\ASKFORDATES\\FIX_ENDDATE", ConfigDateText(now));
    def("OPTIONS\\NOIU\\LIMITFACILITY", {});

    def("SOURCE", {});
    def("SOURCE\\RECOVERY", {});
    def("SOURCE\\RECOVERY\\ATTEMPTS", text("6"));
    def("SOURCE\\RECOVERY\\SECONDS", text("10"));
    def("SOURCE\\STATICCOMMONIMPORT", text("FALSE"));
    def("SOURCE\\CACHE", {});
    def("SOURCE\\CACHE\\ENABLED", text("FALSE"));
    def("SOURCE\\CACHE\\LIMIT_BY_DATAPOINTS", text("TRUE"));
    def("SOURCE\\CACHE\\LIMIT_BY_DAYS", text("TRUE"));
    def("SOURCE\\CACHE\\LIMIT_BY_BYTES", text("TRUE"));
    def("SOURCE\\CACHE\\LIMIT_BY_DATAPOINTS_SETPOINT", text("60480"));
    def("SOURCE\\CACHE\\LIMIT_BY_DAYS_SETPOINT", text("14"));
    def("SOURCE\\CACHE\\LIMIT_BY_BYTES_SETPOINT", text("483840"));

    def("TARGET", {});
    def("TARGET\\RECOVERY", {});
    def("TARGET\\RECOVERY\\ATTEMPTS", text("6"));
    def("TARGET\\RECOVERY\\SECONDS", text("10"));

    def("NORVTAMO", {});
    def("NORVTAMO\\NORVTAMO_CONNECTION_DBTYPE", text("2"));
    def("NORVTAMO\\NORVTAMO_CONNECTION_PROVIDER", text("SQLNCLI11"));
    def("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE", DefaultTargetDataSource());
    // The key ends in _CUSTOMIZATIONS, so its logged value passes through
    // KivConnection::maskPassword.
    def("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS", {});
    def("NORVTAMO\\NORVTAMO_CONNECTION_TIMEOUT", text("15"));
    def("NORVTAMO\\NORVTAMO_CONNECTION_COMMAND_TIMEOUT", text("30"));
    def("NORVTAMO\\Z8_SERVER_INTERFACE_ID", text("0"));
    def("NORVTAMO\\Z8_INDIRECT_TYPE", text("FALSE"));
    def("NORVTAMO\\STOREONSTOPDATE", text("NO"));

    def("CSV", {});
    def("CSV\\CSV_OUTPUT", text("NO"));
    def("CSV\\CSV_OUT_PATH", {});
    def("CSV\\CSV_OUT_FILENAME", {});
    def("CSV\\CSV_OUT_OVERWRITE", text("NO"));
    def("CSV\\CSV_OUT_SCADA_STAT", text("NO"));
    def("CSV\\CSV_INPUT", text("NO"));
    def("CSV\\CSV_IN_PATH", {});
    def("CSV\\CSV_IN_FILENAME", {});
    def("CSV\\CSV_EXPORT", text("NO"));
    def("CSV\\CSV_EXP_URL", {});
    def("CSV\\CSV_EXP_USER", {});
    def("CSV\\CSV_EXP_PWD", {});
    def("CSV\\CSV_EXP_PROXY", {});
    def("CSV\\CSV_EXP_PLANT", {});
    def("CSV\\CSV_EXP_PLANT_ID", {});

    // The service's health settings: read when the file holds them, never
    // added to a file that does not.
    config.DefineOptional(QStringLiteral("OPTIONS\\HEALTH\\METRICS_FOLDER"), {});
    // While this key is undefined, item() returns 30 from the optional table. Calling setItem on
    // it defines it, so the next save writes it.
    config.DefineOptional(QStringLiteral("OPTIONS\\HEALTH\\STALL_MINUTES"), QStringLiteral("30"));
}
