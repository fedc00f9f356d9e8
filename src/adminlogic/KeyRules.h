#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class KIVConfiguration;

// The rule of one configuration key, written once: the settings windows
// check and store their fields through it, and "config set" / "config check"
// on the command line use the same rule. Where a window edits the key the
// rule is that window's (its clamping, its ranges, the choices of its list or
// option buttons, the date form of its picker); other keys follow the value
// conventions of their kind (whole numbers, dates, YES/NO and TRUE/FALSE
// words, stored in upper case).
struct KeyRule
{
    enum class Kind {
        Text, // stored as given
        Trimmed, // stored without surrounding blanks (the windows trim it)
        Number, // a whole number (see the number fields below)
        Date, // a date-time, stored "MM-dd-yyyy HH:mm:ss"
        YesNo, // "YES" or "NO"
        TrueFalse, // "TRUE" or "FALSE"
        Choice, // one of choices
        Password, // the configuration password: at least 5 characters
        CloudPassword, // stored scrambled, as the advanced settings window stores it
        StatusValues, // comma-separated status values (numbers with STATUS_TYPE NUMBER)
    };
    Kind kind = Kind::Text;

    // Number: a window's field takes any number and rounds it half to even
    // (fraction true); other keys take only whole numbers. The value must fit
    // in 'bits' (16 or 32); then it is clamped to low..high where the window
    // clamps (clamp), else refused outside it. A value below low becomes
    // belowLow when that is set (the window's replacement, not its bound).
    int bits = 32;
    bool fraction = false;
    qint64 low = -2147483648LL;
    qint64 high = 2147483647LL;
    bool clamp = false;
    qint64 belowLow = 0;
    bool replaceBelowLow = false;

    // Choice: the accepted values and what each means ("1" -> "Oracle").
    QStringList choices;
    QStringList choiceNames;

    // Where a value that breaks the rule shows: true when a run reading the
    // key fails on it ("config check" reports an error), false when the run
    // goes on (a warning). correctedAtStartup: start-up corrects the value
    // in memory (a warning too).
    bool failsRun = false;
    bool correctedAtStartup = false;
    // The window that edits the key ("Advanced Configuration"); empty when
    // none does.
    QString window;
};

// The rules of every key and their use.
namespace KeyRules {

// The rule of a key (upper case, as the configuration holds it); the
// template and table keys share the rule of their kind
// ("R52817\TEMPLATE2\TABLE7\FORMAT" is "R52817\TABLE#\FORMAT"). A key
// without a rule of its own is Text.
KeyRule RuleOf(const QString &key);

// What a value becomes under the rule of its key.
struct Verdict
{
    bool accepted = false;
    // The text to store (accepted only).
    QString stored;
    // Refused: why, naming the value ("'abc' is no number").
    QString reason;
    // Accepted but changed: how, as the window changes it ("'5' is below
    // 1024: 1024 is stored"); empty when stored as given (or only trimmed or
    // upper-cased).
    QString note;
    // A number rounded from a fraction, clamped below or above the range
    // (the advanced window words its poll-wait messages after these).
    bool rounded = false;
    bool clampedLow = false;
    bool clampedHigh = false;
    // Further keys a single change sets with it, as the window's option
    // buttons do (choosing HOURLY sets DAILY and MINUTELY to "NO").
    QMap<QString, QString> alsoSet;
};

// The rule of the key applied to one value, and the rules between keys
// (exactly one schedule option is YES; CSV output for CSV input and upload;
// numeric status values) against the other values of config.
Verdict Check(const KIVConfiguration &config, const QString &key, const QString &value);
// The rule of the key alone (no rules between keys).
Verdict CheckValue(const QString &key, const QString &value);

// "Invalid value provided for '<key>': <reason>." The windows show it when a
// field is refused (then nothing is applied); "config set" prints it.
QString InvalidValueText(const QString &key, const QString &reason);

// One key of a configuration file that breaks its rule.
struct Finding
{
    enum class Severity { Warning, Error };
    Severity severity = Severity::Warning;
    QString key;
    QString value; // as the file holds it (secrets masked)
    QString message;
};
// Every key of config that breaks its rule, in the configuration's order,
// then the rules between keys. A value that makes a run fail is an error; a
// value that start-up or the reader corrects is a warning.
QList<Finding> Audit(const KIVConfiguration &config);

} // namespace KeyRules
