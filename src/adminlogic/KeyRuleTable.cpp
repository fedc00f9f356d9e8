/*
 * Holds the validation rule of every known configuration key in one hash, built once on the first
 * lookup, and maps any concrete key onto its entry. Small factory functions fill a KeyRule for
 * each rule shape: plain kinds, window number fields that clamp and accept fractions, whole
 * numbers refused outside their range, and fixed choices with display names. Entries are grouped
 * by the window that edits them, and that window's title is stored in the rule; keys that no
 * window edits keep an empty title. RuleOf folds template keys and numbered table keys onto their
 * shared general form before the lookup.
 */
#include "adminlogic/KeyRules.h"

#include "adminlogic/CustomConfigLogic.h"
#include "config/SourceDefaults.h"

#include <QHash>
#include <QRegularExpression>

namespace {

const QString kAdvanced = QStringLiteral("Advanced Configuration");
const QString kSchedule = QStringLiteral("Automated Import Configuration");
const QString kTarget = QStringLiteral("Connection To Norv TAMO");
const QString kSource = QStringLiteral("Source Configuration");

// The base of every other factory: other fields keep KeyRule's defaults, and window defaults to
// empty.
KeyRule Simple(KeyRule::Kind kind, bool failsRun = false, const QString &window = QString())
{
    KeyRule r;
    r.kind = kind;
    r.failsRun = failsRun;
    r.window = window;
    return r;
}

// A number field of a window: any number, rounded half to even, fitting in
// 'bits', clamped to low..high.
KeyRule Field(int bits, qint64 low, qint64 high, bool failsRun, const QString &window)
{
    KeyRule r = Simple(KeyRule::Kind::Number, failsRun, window);
    r.bits = bits;
    r.fraction = true;
    r.low = low;
    r.high = high;
    r.clamp = true;
    return r;
}

// A whole number of a key no window edits: refused outside low..high.
KeyRule Whole(qint64 low, qint64 high, bool failsRun, int bits = 32)
{
    KeyRule r = Simple(KeyRule::Kind::Number, failsRun);
    r.bits = bits;
    r.low = low;
    r.high = high;
    return r;
}

// choices are the stored values; names, when given, are their display texts in the same order, as
// the DBMS type and status type entries pair them.
KeyRule Choice(const QStringList &choices, const QStringList &names, bool failsRun, const QString &window)
{
    KeyRule r = Simple(KeyRule::Kind::Choice, failsRun, window);
    r.choices = choices;
    r.choiceNames = names;
    return r;
}

QHash<QString, KeyRule> BuildTable()
{
    using K = KeyRule::Kind;
    QHash<QString, KeyRule> t;
    // insert replaces any earlier rule for the same key, so each key has exactly one entry and the
    // last add wins.
    auto add = [&t](const char *key, const KeyRule &rule) { t.insert(QLatin1String(key), rule); };

    // The advanced settings window (its Apply's clamping and ranges).
    add("OPTIONS\\INSTANCE_SERVICE_NAME", Simple(K::Trimmed, false, kAdvanced));
    add("OPTIONS\\REFRESH_STATUS_SECONDS", Field(32, 0, 99, false, kAdvanced));
    add("OPTIONS\\REFRESH_LOG_SECONDS", Field(32, 0, 99, false, kAdvanced));
    add("OPTIONS\\REFRESH_LOGSIZE", Field(32, 1024, 99999, false, kAdvanced));
    {
        QStringList levels;
        // Verbosity is a choice among the texts "0" to "9" with no display names; it and the
        // keep-logs rule also carry correctedAtStartup.
        for (int i = 0; i <= 9; ++i)
            levels << QString::number(i);
        KeyRule verbosity = Choice(levels, {}, false, kAdvanced);
        verbosity.correctedAtStartup = true;
        add("OPTIONS\\LOG_VERBOSITY", verbosity);
    }
    {
        KeyRule keep = Field(16, 7, 1000, false, kAdvanced);
        keep.correctedAtStartup = true;
        add("OPTIONS\\KEEP_LOGS_FOR", keep);
    }
    add("OPTIONS\\ENCRYPT_PROTECT_CONFIG", Simple(K::YesNo, false, kAdvanced));
    add("OPTIONS\\PASSWORD_PROTECT_CONFIG", Simple(K::YesNo, false, kAdvanced));
    add("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD", Simple(K::Password, false, kAdvanced));
    add("OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT", Simple(K::YesNo, false, kAdvanced));
    add("SOURCE\\RECOVERY\\ATTEMPTS", Field(32, 0, 999, true, kAdvanced));
    add("SOURCE\\RECOVERY\\SECONDS", Field(32, 1, 59, true, kAdvanced));
    add("TARGET\\RECOVERY\\ATTEMPTS", Field(32, 0, 999, true, kAdvanced));
    add("TARGET\\RECOVERY\\SECONDS", Field(32, 1, 59, true, kAdvanced));
    add("OPTIONS\\PERFORMANCE\\THROTTLE", Simple(K::TrueFalse, true, kAdvanced));
    add("OPTIONS\\PERFORMANCE\\POLL_WAIT", Field(32, 1, 9999, true, kAdvanced));
    add("OPTIONS\\PERFORMANCE\\MSG_BEFORE", Simple(K::TrueFalse, true, kAdvanced));
    add("OPTIONS\\PERFORMANCE\\MSG_AFTER", Simple(K::TrueFalse, true, kAdvanced));
    // Each listed key gets its own copy of the same yes/no rule of the advanced window.
    for (const char *flag : {"CSV\\CSV_OUTPUT", "CSV\\CSV_OUT_OVERWRITE", "CSV\\CSV_OUT_SCADA_STAT",
             "CSV\\CSV_INPUT", "CSV\\CSV_EXPORT"})
        add(flag, Simple(K::YesNo, false, kAdvanced));
    add("CSV\\CSV_EXP_PWD", Simple(K::CloudPassword, false, kAdvanced));

    // The schedule window.
    add("OPTIONS\\AUTOMATED_IMPORT\\STARTDATE_SHIFT_MINUTE", Field(16, -14400, 14400, true, kSchedule));
    add("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN", Simple(K::Date, true, kSchedule));
    for (const char *option : {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY",
             "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY", "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY"})
        add(option, Simple(K::YesNo, false, kSchedule));
    add("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR", Field(16, 0, 23, false, kSchedule));
    add("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_MINUTE", Field(16, 0, 59, false, kSchedule));
    add("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY_MINUTE", Field(16, 0, 59, false, kSchedule));
    {
        // Negative gives the default of 10, not the bound.
        KeyRule every = Field(16, 0, 1440, false, kSchedule);
        // With replaceBelowLow set, a value below 0 such as -5 becomes belowLow (10) instead of
        // the bound 0, while the upper bound of 1440 keeps Field's clamping.
        every.replaceBelowLow = true;
        every.belowLow = 10;
        add("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY_MINUTE", every);
    }
    add("OPTIONS\\AUTOMATED_IMPORT\\SUBMIT_CALC_REQUEST", Simple(K::YesNo, false, kSchedule));
    add("OPTIONS\\AUTOMATED_IMPORT\\REAL_OPERATION_MODE", Simple(K::YesNo, false, kSchedule));

    // The target connection window (its connection test is not part of the rule).
    add("NORVTAMO\\NORVTAMO_CONNECTION_DBTYPE",
        Choice({QStringLiteral("1"), QStringLiteral("2")},
            {QStringLiteral("Oracle"), QStringLiteral("Microsoft SQL Server")}, true, kTarget));
    add("NORVTAMO\\NORVTAMO_CONNECTION_PROVIDER", Simple(K::Trimmed, false, kTarget));
    add("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE", Simple(K::Trimmed, false, kTarget));
    add("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS", Simple(K::Trimmed, false, kTarget));
    add("NORVTAMO\\NORVTAMO_CONNECTION_TIMEOUT", Field(16, 1, 99, true, kTarget));
    add("NORVTAMO\\NORVTAMO_CONNECTION_COMMAND_TIMEOUT", Field(16, 1, 99, true, kTarget));

    // Keys no window edits: their kind's conventions.
    add("OPTIONS\\NOIU\\ASKFORDATES\\HIDE_UI", Simple(K::TrueFalse));
    add("OPTIONS\\NOIU\\ASKFORDATES\\FIX_STARTDATE", Simple(K::Date, true));
    add("OPTIONS\\NOIU\\ASKFORDATES\\FIX_ENDDATE", Simple(K::Date, true));
    add("SOURCE\\STATICCOMMONIMPORT", Simple(K::TrueFalse, true));
    add("SOURCE\\CACHE\\ENABLED", Simple(K::TrueFalse, true));
    for (const char *flag : {"SOURCE\\CACHE\\LIMIT_BY_DATAPOINTS", "SOURCE\\CACHE\\LIMIT_BY_DAYS",
             "SOURCE\\CACHE\\LIMIT_BY_BYTES"})
        add(flag, Simple(K::TrueFalse));
    for (const char *number : {"SOURCE\\CACHE\\LIMIT_BY_DATAPOINTS_SETPOINT",
             "SOURCE\\CACHE\\LIMIT_BY_DAYS_SETPOINT", "SOURCE\\CACHE\\LIMIT_BY_BYTES_SETPOINT"})
        add(number, Whole(0, 2147483647LL, false));
    add("NORVTAMO\\Z8_SERVER_INTERFACE_ID", Whole(0, 2147483647LL, true));
    add("NORVTAMO\\Z8_INDIRECT_TYPE", Simple(K::TrueFalse, true));
    add("NORVTAMO\\STOREONSTOPDATE", Simple(K::YesNo));

    // The source window; a template's keys follow the same rules.
    {
        QStringList types;
        // Builds the stored values "1".."n" from the length of the type list and pairs them with
        // the names in the same order, so list position 1 is stored as "1".
        for (int i = 1; i <= CustomConfigLogic::DbTypeNames().size(); ++i)
            types << QString::number(i);
        add("R52817\\DB_CONN_DBMS_TYPE", Choice(types, CustomConfigLogic::DbTypeNames(), true, kSource));
    }
    for (const char *text : {"R52817\\DB_CONN_SOURCE", "R52817\\DB_CONN_NAME", "R52817\\DB_CONN_USERNAME",
             "R52817\\DB_CONN_PASSWORD", "R52817\\DB_CONN_OLE_DB_PROVIDER", "R52817\\DB_CONN_CUSTOMIZATION",
             "R52817\\CONNECTION_ALIVE_STRATEGY_CUSTOM"})
        add(text, Simple(K::Trimmed, false, kSource));
    {
        // Stored as typed by the window; the connection reads them as
        // 32-bit numbers and fails on anything else.
        KeyRule seconds = Whole(0, 2147483647LL, true);
        // Unlike Whole's default, a fractional entry is accepted. The window title is set here
        // because Whole takes none.
        seconds.fraction = true;
        seconds.window = kSource;
        add("R52817\\DB_CONN_TIMEOUT", seconds);
        add("R52817\\DB_CONN_COMMAND_TIMEOUT", seconds);
    }
    add("R52817\\CONNECTION_ALIVE_STRATEGY_TOP", Simple(K::TrueFalse, false, kSource));
    add("R52817\\SOURCE_DATES_UTC", Simple(K::TrueFalse, false, kSource));
    // R52817\TEMPLATE and R52817\TEMPLATE_COUNT have no digits after TEMPLATE, so RuleOf's
    // template fold leaves them alone and they match these entries.
    add("R52817\\TEMPLATE", Whole(0, 32767, false, 16));
    add("R52817\\TEMPLATE_COUNT", Whole(0, 32767, false, 16));
    add("R52817\\STATUS_TYPE",
        Choice({QStringLiteral("TEXT"), QStringLiteral("NUMBER")},
            {QStringLiteral("Text"), QStringLiteral("Numeric")}, false, kSource));
    add("R52817\\STATUS_VALUES", Simple(K::StatusValues, false, kSource));
    add("R52817\\DATA_TYPE_FILTER", Simple(K::TrueFalse));
    add("R52817\\MONTHLY_TABLES", Simple(K::TrueFalse));
    // The table count is bounded by kSourceTableSlots from the source defaults and is refused
    // above it rather than clamped.
    add("R52817\\TABLE_COUNT", Whole(0, kSourceTableSlots, true, 16));
    // One entry stands for every numbered table, because RuleOf rewrites TABLEn into TABLE# before
    // the lookup.
    add("R52817\\TABLE#\\FORMAT",
        Choice({QStringLiteral("1"), QStringLiteral("2")},
            {QStringLiteral("date, tag, value"), QStringLiteral("date, source, tag, value")}, true, kSource));
    return t;
}

const QHash<QString, KeyRule> &Table()
{
    // As a function-local static, the hash is built on the first call, the language guarantees a
    // single initialisation, and later calls return the same hash.
    static const QHash<QString, KeyRule> table = BuildTable();
    return table;
}

} // namespace

namespace KeyRules {

KeyRule RuleOf(const QString &key)
{
    // Both patterns are compiled once: the first matches a template key set's prefix, the second
    // any numbered table segment.
    static const QRegularExpression templatePrefix(QStringLiteral("^R52817\\\\TEMPLATE\\d+\\\\"));
    static const QRegularExpression tableSlot(QStringLiteral("\\\\TABLE\\d+\\\\"));
    // Upper-casing first makes lookups ignore case, since every stored key is upper case. Example:
    // r52817\template2\table3\format becomes R52817\TEMPLATE2\TABLE3\FORMAT, then
    // R52817\TABLE3\FORMAT, then R52817\TABLE#\FORMAT.
    QString general = key.toUpper();
    general.replace(templatePrefix, QStringLiteral("R52817\\"));
    general.replace(tableSlot, QStringLiteral("\\TABLE#\\"));
    // A key with no entry gets a default-constructed KeyRule.
    return Table().value(general, KeyRule());
}

} // namespace KeyRules
