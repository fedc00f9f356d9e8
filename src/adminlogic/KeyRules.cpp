/*
 * Turns a raw text value for a configuration key into a Verdict under that key's KeyRule, and
 * audits whole configurations against the same rules. CheckValue picks a per-kind helper from the
 * rule's kind, and each helper builds its verdict through Refused or Stored. Check then applies
 * the rules between keys against the current configuration, reading the pending value in place of
 * the held one for the key being changed. Audit reruns CheckValue over every key the configuration
 * holds, then checks the between-key rules on the held values alone, turning each problem into a
 * Finding.
 */
#include "adminlogic/KeyRules.h"

#include "config/CommonKeys.h"
#include "config/KIVConfiguration.h"
#include "csvcloud/PasswordScramble.h"
#include "runtime/KivDate.h"
#include "runtime/KivVariant.h"
#include "runtime/LogSafe.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// Written upper case with backslashes, as the configuration holds them; Check upper-cases the
// incoming key so the comparisons below against these match.
const QString kDaily = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY");
const QString kHourly = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY");
const QString kMinutely = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY");
const QString kCsvOutput = QStringLiteral("CSV\\CSV_OUTPUT");
const QString kCsvInput = QStringLiteral("CSV\\CSV_INPUT");
const QString kCsvExport = QStringLiteral("CSV\\CSV_EXPORT");
const QString kStatusType = QStringLiteral("R52817\\STATUS_TYPE");
const QString kStatusValues = QStringLiteral("R52817\\STATUS_VALUES");
const QString kTemplate = QStringLiteral("R52817\\TEMPLATE");
const QString kTemplateCount = QStringLiteral("R52817\\TEMPLATE_COUNT");

// Shared by Check's refusals and Audit's warnings, so the command line and the windows word the
// same problem alike.
const QString kUploadNeedsOutput
    = QStringLiteral("If Auto Uploading CSV file, Output to CSV must be checked!");
const QString kInputNeedsOutput
    = QStringLiteral("If importing Variables from CSV file, Output to CSV must be checked!");
const QString kNumericStatus
    = QStringLiteral("Status Values Data Type is set to Numeric and the list contains non-numeric data!");

QString Quoted(const QString &value)
{
    // Every reason and note names the offending value through this, so the value passes through
    // LogSafe before reaching any message.
    return QLatin1Char('\'') + LogSafe(value) + QLatin1Char('\'');
}

KeyRules::Verdict Refused(const QString &reason)
{
    // Only reason is set; accepted keeps its default false and stored stays empty.
    KeyRules::Verdict v;
    v.reason = reason;
    return v;
}

KeyRules::Verdict Stored(const QString &text, const QString &note = QString())
{
    KeyRules::Verdict v;
    v.accepted = true;
    v.stored = text;
    v.note = note;
    return v;
}

QString Range(qint64 low, qint64 high)
{
    return QStringLiteral("%1 to %2").arg(low).arg(high);
}

// Parses, rounds, checks the storage width, then applies low..high. Example, fraction true, low
// 1024, clamp: "5.5" gives 5.5, rounds half to even to 6 (rounded true), 6 < 1024 so n becomes
// 1024 and the note reads "'5.5' is below 1024: 1024 is stored".
KeyRules::Verdict CheckNumber(const KeyRule &rule, const QString &value)
{
    const QString text = value.trimmed();
    double number = 0;
    if (rule.fraction) {
        bool ok = false;
        number = KivVariant(text).toDouble(&ok);
        if (!ok || !KivVariant(text).isNumeric())
            return Refused(Quoted(value) + QStringLiteral(" is no number"));
    } else {
        // Only optional sign and digits: "3.0" and "1e3" are refused here even though they would
        // parse as doubles.
        static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+$"));
        if (!whole.match(text).hasMatch())
            return Refused(Quoted(value) + QStringLiteral(" is no whole number"));
        number = text.toDouble();
    }
    // Rounded half to even, as the windows' conversions do.
    const double rounded = std::nearbyint(number);
    // Any bits value other than 16 gets the 32-bit bounds. The width check comes before low..high
    // and never clamps, so "40000" under 16 bits is refused even when the rule clamps.
    const qint64 least = rule.bits == 16 ? -32768 : -2147483648LL;
    const qint64 most = rule.bits == 16 ? 32767 : 2147483647LL;
    // A huge digit string parses to a finite but enormous double and fails here; isfinite also
    // turns away infinities from the fraction path.
    if (!std::isfinite(rounded) || rounded < static_cast<double>(least)
        || rounded > static_cast<double>(most))
        return Refused(
            Quoted(value) + QStringLiteral(" is out of range (") + Range(least, most) + QLatin1Char(')'));
    qint64 n = static_cast<qint64>(rounded);
    KeyRules::Verdict v = Stored(QString());
    // Compared before any clamping, so the flag records the rounding even when a clamp note
    // replaces the rounding note.
    v.rounded = rounded != number;
    QString note;
    if (n < rule.low) {
        if (!rule.clamp && !rule.replaceBelowLow)
            return Refused(Quoted(value) + QStringLiteral(" is out of range (") + Range(rule.low, rule.high)
                + QLatin1Char(')'));
        // replaceBelowLow wins over clamp. Example: belowLow 0, low 10, value 3 stores 0, not 10.
        n = rule.replaceBelowLow ? rule.belowLow : rule.low;
        v.clampedLow = true;
        note = Quoted(value) + QStringLiteral(" is below ") + QString::number(rule.low);
    } else if (n > rule.high) {
        if (!rule.clamp)
            return Refused(Quoted(value) + QStringLiteral(" is out of range (") + Range(rule.low, rule.high)
                + QLatin1Char(')'));
        n = rule.high;
        v.clampedHigh = true;
        note = Quoted(value) + QStringLiteral(" is above ") + QString::number(rule.high);
    } else if (v.rounded) {
        note = Quoted(value) + QStringLiteral(" is no whole number");
    }
    v.stored = QString::number(n);
    if (!note.isEmpty())
        v.note = note + QStringLiteral(": ") + v.stored + QStringLiteral(" is stored");
    return v;
}

KeyRules::Verdict CheckWord(const QString &value, const QString &yes, const QString &no)
{
    // Blanks and case are dropped, so " yes " is stored as "YES"; the refusal quotes the value as
    // given.
    const QString word = value.trimmed().toUpper();
    if (word == yes || word == no)
        return Stored(word);
    return Refused(Quoted(value) + QStringLiteral(" is neither ") + yes + QStringLiteral(" nor ") + no);
}

KeyRules::Verdict CheckChoice(const KeyRule &rule, const QString &value)
{
    const QString text = value.trimmed();
    for (const QString &choice : rule.choices) {
        // The match ignores case, but the choice's own spelling is what gets stored.
        if (choice.compare(text, Qt::CaseInsensitive) == 0)
            return Stored(choice);
    }
    QStringList listed;
    // Each choice is listed with its name when choiceNames has an entry at the same index,
    // otherwise bare.
    for (qsizetype i = 0; i < rule.choices.size(); ++i)
        listed << (i < rule.choiceNames.size()
                ? rule.choices[i] + QStringLiteral(" (") + rule.choiceNames[i] + QLatin1Char(')')
                : rule.choices[i]);
    return Refused(Quoted(value) + QStringLiteral(" is none of ") + listed.join(QStringLiteral(", ")));
}

QStringList StatusList(const QString &value)
{
    QStringList out;
    // Empty and blank pieces vanish: " 1, ,2,," gives ["1", "2"], which the StatusValues kind
    // stores as "1,2".
    for (const QString &piece : value.split(QLatin1Char(','))) {
        if (!piece.trimmed().isEmpty())
            out << piece.trimmed();
    }
    return out;
}

bool AllNumeric(const QStringList &values)
{
    // An empty list counts as all numeric, so NUMBER with no values passes.
    for (const QString &v : values) {
        if (!KivVariant(v).isNumeric())
            return false;
    }
    return true;
}

// A value as the configuration holds it, or the value about to be stored
// for 'key'.
QString Value(const KIVConfiguration &config, const QString &name, const QString &key, const QString &stored)
{
    return name == key ? stored : config.item(name);
}

// The schedule the service runs: hourly when HOURLY is "YES", else every N
// minutes when MINUTELY is "YES", else daily.
QString RunningSchedule(const KIVConfiguration &config)
{
    // HOURLY takes precedence over MINUTELY, which takes precedence over DAILY, so a file with
    // several set to YES still names one running schedule.
    if (config.item(kHourly) == QLatin1String("YES"))
        return kHourly;
    if (config.item(kMinutely) == QLatin1String("YES"))
        return kMinutely;
    return kDaily;
}

QString LastName(const QString &key)
{
    // The part after the last backslash, e.g. "HOURLY" for the full schedule key.
    return key.section(QLatin1Char('\\'), -1);
}

// The rules between keys for one change of 'key' to 'stored'.
void CheckBetweenKeys(const KIVConfiguration &config, const QString &key, KeyRules::Verdict &v)
{
    const QStringList options{kDaily, kHourly, kMinutely};
    if (options.contains(key)) {
        // Setting one option to YES sets each other option to NO unless it already reads exactly
        // "NO", so blank or lower-case values are rewritten too.
        if (v.stored == QLatin1String("YES")) {
            QStringList cleared;
            for (const QString &other : options) {
                if (other != key && config.item(other) != QLatin1String("NO")) {
                    v.alsoSet.insert(other, QStringLiteral("NO"));
                    cleared << other;
                }
            }
            if (!cleared.isEmpty())
                v.note = QStringLiteral("choosing ") + LastName(key) + QStringLiteral(" sets ")
                    + cleared.join(QStringLiteral(" and ")) + QStringLiteral(" to NO");
        } else if (RunningSchedule(config) == key && config.item(key) == QLatin1String("YES")) {
            v = Refused(QStringLiteral("one of DAILY, HOURLY and MINUTELY must be YES, and ") + LastName(key)
                + QStringLiteral(" is the one the service runs: set the schedule you want to YES instead"));
        }
        return;
    }
    if (key == kCsvOutput || key == kCsvInput || key == kCsvExport) {
        // Value substitutes the pending text for whichever of the three keys is being changed, so
        // the test sees the configuration as it would be after the change.
        const bool output = Value(config, kCsvOutput, key, v.stored) == QLatin1String("YES");
        // Upload is tested before input, so only the first broken rule is reported.
        if (!output && Value(config, kCsvExport, key, v.stored) == QLatin1String("YES"))
            v = Refused(kUploadNeedsOutput + QStringLiteral(" (") + kCsvExport + QStringLiteral(" is YES, ")
                + kCsvOutput + QStringLiteral(" would be NO)"));
        else if (!output && Value(config, kCsvInput, key, v.stored) == QLatin1String("YES"))
            v = Refused(kInputNeedsOutput + QStringLiteral(" (") + kCsvInput + QStringLiteral(" is YES, ")
                + kCsvOutput + QStringLiteral(" would be NO)"));
        return;
    }
    if (key == kStatusType || key == kStatusValues) {
        // A change to either key rechecks the pair: switching the type to NUMBER is refused while
        // the held values include "abc".
        if (Value(config, kStatusType, key, v.stored) == QLatin1String("NUMBER")
            && !AllNumeric(StatusList(Value(config, kStatusValues, key, v.stored))))
            v = Refused(kNumericStatus + QStringLiteral(" (") + kStatusType + QStringLiteral(" NUMBER, ")
                + kStatusValues + QStringLiteral(" ") + Quoted(Value(config, kStatusValues, key, v.stored))
                + QLatin1Char(')'));
        return;
    }
    if (key == kTemplate) {
        // Only the upper bound is compared. Example: TEMPLATE_COUNT 2 refuses "3".
        const int count = KivVariant(config.item(kTemplateCount)).toInt();
        if (v.stored.toInt() > count)
            v = Refused(Quoted(v.stored) + QStringLiteral(" is out of range (0 to ") + QString::number(count)
                + QStringLiteral(", ") + kTemplateCount + QLatin1Char(')'));
    }
}

} // namespace

namespace KeyRules {

Verdict CheckValue(const QString &key, const QString &value)
{
    using K = KeyRule::Kind;
    // RuleOf gives Text to keys without a rule of their own, so unknown keys are stored exactly as
    // given.
    const KeyRule rule = RuleOf(key);
    switch (rule.kind) {
    case K::Text:
        return Stored(value);
    case K::Trimmed:
        return Stored(value.trimmed());
    case K::Number:
        return CheckNumber(rule, value);
    case K::Date: {
        const std::optional<KivDate> date = KivDate::parse(value);
        if (!date)
            return Refused(
                Quoted(value) + QStringLiteral(" is no date (MM-dd-yyyy HH:mm:ss or yyyy-mm-dd hh:nn)"));
        return Stored(ConfigDateText(*date));
    }
    case K::YesNo:
        return CheckWord(value, QStringLiteral("YES"), QStringLiteral("NO"));
    case K::TrueFalse:
        return CheckWord(value, QStringLiteral("TRUE"), QStringLiteral("FALSE"));
    case K::Choice:
        return CheckChoice(rule, value);
    case K::Password:
        // Length counts QString characters before any trimming, so five blanks pass.
        if (value.size() < 5)
            return Refused(QStringLiteral("Password must be at least 5 characters long."));
        return Stored(value);
    case K::CloudPassword:
        // An empty value stays empty instead of being scrambled.
        return Stored(value.isEmpty() ? QString() : ScramblePassword(value));
    case K::StatusValues:
        return Stored(StatusList(value).join(QLatin1Char(',')));
    }
    // Reached only for a kind value outside the enumerators handled above.
    return Stored(value);
}

Verdict Check(const KIVConfiguration &config, const QString &key, const QString &value)
{
    // The between-key rules run only on accepted values. When they refuse, the whole verdict is
    // replaced, including any alsoSet.
    Verdict v = CheckValue(key, value);
    if (v.accepted)
        CheckBetweenKeys(config, key.toUpper(), v);
    return v;
}

QString InvalidValueText(const QString &key, const QString &reason)
{
    // A final period is added unless the reason already ends in "." or "!". The between-key
    // reasons end in ")", so they get one.
    return QStringLiteral("Invalid value provided for '") + key + QStringLiteral("': ") + reason
        + (reason.endsWith(QLatin1Char('.')) || reason.endsWith(QLatin1Char('!')) ? QString()
                                                                                  : QStringLiteral("."));
}

QList<Finding> Audit(const KIVConfiguration &config)
{
    using K = KeyRule::Kind;
    QList<Finding> out;
    // Each finding's value is masked for secret keys and made log-safe before it is kept.
    auto add = [&out, &config](Finding::Severity severity, const QString &key, const QString &message) {
        out.append({severity, key, LogSafe(KIVConfiguration::MaskedValue(key, config.item(key))), message});
    };
    for (const QString &key : config.keys()) {
        const KeyRule rule = RuleOf(key);
        // CheckValue always accepts these two kinds without a note, so auditing them could report
        // nothing.
        if (rule.kind == K::Text || rule.kind == K::CloudPassword)
            continue;
        const QString value = config.item(key);
        const Verdict v = CheckValue(key, value);
        if (!v.accepted) {
            // A secret's value stays out of the message.
            const QString reason
                = KIVConfiguration::IsSecretKey(key) ? QStringLiteral("it breaks its rule") : v.reason;
            // correctedAtStartup is tested first, so a key marked both ways is reported as a
            // warning.
            if (rule.correctedAtStartup)
                add(Finding::Severity::Warning, key, reason + QStringLiteral("; start-up corrects it"));
            else if (rule.failsRun)
                add(Finding::Severity::Error, key, reason + QStringLiteral("; a run that reads it fails"));
            else
                add(Finding::Severity::Warning, key, reason);
        } else if (!v.note.isEmpty()) {
            add(Finding::Severity::Warning, key,
                v.note
                    + (rule.correctedAtStartup ? QStringLiteral(" at start-up")
                                               : QStringLiteral(" when the window applies it")));
        } else if ((rule.kind == K::YesNo || rule.kind == K::TrueFalse || rule.kind == K::Choice)
            && value != v.stored) {
            // Catches case or blank variants, e.g. "yes" where "YES" is stored.
            add(Finding::Severity::Warning, key,
                Quoted(value) + QStringLiteral(" is not written as ") + v.stored
                    + QStringLiteral(": a reader that compares it exactly takes it for another value"));
        }
    }

    // These checks use only the held values, so unlike Check they report existing conflicts
    // instead of refusing changes.
    int options = 0;
    // Each YES adds one, since the comparison converts to 0 or 1.
    for (const QString &option : {kDaily, kHourly, kMinutely})
        options += config.item(option) == QLatin1String("YES");
    if (options > 1)
        add(Finding::Severity::Warning, RunningSchedule(config),
            QStringLiteral("more than one of DAILY, HOURLY and MINUTELY is YES: the service runs ")
                + LastName(RunningSchedule(config)));
    const bool output = config.item(kCsvOutput) == QLatin1String("YES");
    if (!output && config.item(kCsvExport) == QLatin1String("YES"))
        add(Finding::Severity::Warning, kCsvExport,
            kUploadNeedsOutput + QStringLiteral(" (") + kCsvOutput + QStringLiteral(" is not YES)"));
    if (!output && config.item(kCsvInput) == QLatin1String("YES"))
        add(Finding::Severity::Warning, kCsvInput,
            kInputNeedsOutput + QStringLiteral(" (") + kCsvOutput + QStringLiteral(" is not YES)"));
    if (config.item(kStatusType) == QLatin1String("NUMBER")
        && !AllNumeric(StatusList(config.item(kStatusValues))))
        add(Finding::Severity::Warning, kStatusValues, kNumericStatus);
    return out;
}

} // namespace KeyRules
