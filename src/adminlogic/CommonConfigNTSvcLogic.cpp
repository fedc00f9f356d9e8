/*
 * Edits the automated import schedule stored under OPTIONS\AUTOMATED_IMPORT. The five number
 * fields are reached through KeyOf for their key and text for their member. Load fills each field
 * through Shown, picks one schedule, and parses the start date. Apply checks every field with
 * KeyRules before writing anything. It then stores the numbers, the start date (only when known),
 * one YES among the three schedule keys, and the two option flags. The commands wrap Load and
 * Apply with their messages and the shared apply and save helpers.
 */
#include "adminlogic/CommonConfigNTSvcLogic.h"

#include "adminlogic/KeyRules.h"
#include "adminlogic/SettingsCommands.h"
#include "adminlogic/UiCoreSupport.h"
#include "config/CommonKeys.h"
#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/KivError.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/KivVariant.h"

#include <QPair>

namespace {

const QString kStartDateShift = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\STARTDATE_SHIFT_MINUTE");
const QString kDefaultLastRun = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN");
const QString kDaily = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY");
const QString kHourly = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY");
const QString kMinutely = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY");
const QString kDailyHour = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR");
const QString kDailyMinute = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_MINUTE");
const QString kHourlyMinute = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY_MINUTE");
const QString kMinutelyMinute = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY_MINUTE");
const QString kSubmitCalc = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SUBMIT_CALC_REQUEST");
const QString kRealMode = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\REAL_OPERATION_MODE");

QString YesNo(bool yes)
{
    return yes ? QStringLiteral("YES") : QStringLiteral("NO");
}

bool IsYes(const QString &key)
{
    return AppConfiguration().item(key) == QLatin1String("YES");
}

// This order is the order of both loading and checking, so in Apply the first refused field in
// this list is the one reported.
constexpr CommonConfigNTSvcLogic::Field kFields[] = {CommonConfigNTSvcLogic::Field::TimeShift,
    CommonConfigNTSvcLogic::Field::DailyHour, CommonConfigNTSvcLogic::Field::DailyMinute,
    CommonConfigNTSvcLogic::Field::HourlyMinute, CommonConfigNTSvcLogic::Field::MinutelyMinutes};

} // namespace

QString CommonConfigNTSvcLogic::Caption()
{
    return QStringLiteral("Automated Import Configuration");
}

QList<ToolbarButton> CommonConfigNTSvcLogic::Toolbar()
{
    return SettingsDialogToolbar();
}

QString CommonConfigNTSvcLogic::KeyOf(Field field)
{
    switch (field) {
    case Field::TimeShift:
        return kStartDateShift;
    case Field::DailyHour:
        return kDailyHour;
    case Field::DailyMinute:
        return kDailyMinute;
    case Field::HourlyMinute:
        return kHourlyMinute;
    case Field::MinutelyMinutes:
        return kMinutelyMinute;
    }
    return {};
}

// Returns a reference to the member, so callers assign through it. MinutelyMinutes leaves the
// switch and reaches the final return.
QString &CommonConfigNTSvcLogic::text(Field field)
{
    switch (field) {
    case Field::TimeShift:
        return txtTimeShift;
    case Field::DailyHour:
        return dayTimeHour;
    case Field::DailyMinute:
        return dayTimeMinutes;
    case Field::HourlyMinute:
        return HourTimeMinutes;
    case Field::MinutelyMinutes:
        break;
    }
    return MinutelyMinutes;
}

// Applies defaults for display only. TimeShift is shown as stored; a non-numeric daily hour shows
// "0", and a non-numeric daily or hourly minute shows "1". For MinutelyMinutes: "abc" or "-5"
// shows "10", "2000" shows "1440", and "30" shows "30".
QString CommonConfigNTSvcLogic::Shown(Field field, const QString &stored)
{
    const bool numeric = UiCore::IsNumericText(stored);
    switch (field) {
    case Field::TimeShift:
        return stored;
    case Field::DailyHour:
        return numeric ? stored : QStringLiteral("0");
    case Field::DailyMinute:
    case Field::HourlyMinute:
        return numeric ? stored : QStringLiteral("1");
    case Field::MinutelyMinutes:
        break;
    }
    if (!numeric)
        return QStringLiteral("10");
    const double value = KivVariant(stored).toDouble();
    if (value < 0)
        return QStringLiteral("10");
    if (value > 1440)
        return QStringLiteral("1440");
    return stored;
}

std::optional<QString> CommonConfigNTSvcLogic::Written(Field field, const QString &text)
{
    // Applies the same key rule as ApplyScheduleSettings, giving the text the rule would store, or
    // no value when the rule refuses it.
    const KeyRules::Verdict verdict = KeyRules::CheckValue(KeyOf(field), text);
    if (!verdict.accepted)
        return std::nullopt;
    return verdict.stored;
}

bool CommonConfigNTSvcLogic::LoadScheduleSettings()
{
    KIVConfiguration &config = AppConfiguration();
    // Cleared first, so that after a failed load Apply never writes a start date left over from an
    // earlier one.
    startKnown = false;
    try {
        for (const Field f : kFields)
            text(f) = Shown(f, config.item(KeyOf(f)));
        // The service's own rule (hourly wins, daily when neither), so the
        // window shows what the service runs and a save without a change
        // keeps it, whatever combination a hand-edited file holds.
        if (IsYes(kHourly))
            schedule = Schedule::Hourly;
        else if (IsYes(kMinutely))
            schedule = Schedule::Minutely;
        else
            schedule = Schedule::Daily;
        optCalcAll = IsYes(kSubmitCalc);
        modeReal = IsYes(kRealMode);
        // A start date that is no date fails the load; the other fields
        // are loaded, and Apply leaves the key alone until a date is chosen.
        const std::optional<KivDate> start = KivDate::parse(config.item(kDefaultLastRun));
        if (!start)
            return false;
        dtStart = *start;
        startKnown = true;
    } catch (const KivError &) {
        return false;
    }
    return true;
}

bool CommonConfigNTSvcLogic::ApplyScheduleSettings()
{
    KIVConfiguration &config = AppConfiguration();
    try {
        // Every number field is checked before anything is stored: a field
        // the rule refuses is reported, shows the stored value again, and
        // nothing is applied.
        QList<QPair<QString, QString>> numbers;
        for (const Field f : kFields) {
            const QString key = KeyOf(f);
            const KeyRules::Verdict verdict = KeyRules::CheckValue(key, text(f));
            if (!verdict.accepted) {
                KivMsgBox(KeyRules::InvalidValueText(key, verdict.reason), UiCore::StyleExclamation,
                    QStringLiteral("Validation failed"));
                // The box receives the raw stored text, not the Shown default.
                text(f) = config.item(key);
                return false;
            }
            numbers.append({key, verdict.stored});
        }
        for (const auto &[key, value] : numbers)
            config.setItem(key, value);
        // While the start date is unknown, the stored key is left as it was.
        if (startKnown)
            config.setItem(kDefaultLastRun, ConfigDateText(dtStart));
        // Exactly one of the three schedule keys is written as YES, matching the single schedule
        // member.
        config.setItem(kDaily, YesNo(schedule == Schedule::Daily));
        config.setItem(kHourly, YesNo(schedule == Schedule::Hourly));
        config.setItem(kMinutely, YesNo(schedule == Schedule::Minutely));
        config.setItem(kSubmitCalc, YesNo(optCalcAll));
        config.setItem(kRealMode, YesNo(modeReal));
    } catch (const KivError &) {
        return false;
    }
    return true;
}

bool CommonConfigNTSvcLogic::LoadCommand()
{
    if (LoadScheduleSettings())
        return true;
    KivMsgBox(QStringLiteral("Failed to refresh UI from CONFIG"), UiCore::StylePlain);
    return false;
}

bool CommonConfigNTSvcLogic::CheckCommand()
{
    return ApplySettingsCommand([this] { return ApplyScheduleSettings(); });
}

bool CommonConfigNTSvcLogic::SaveCommand()
{
    return SaveSettingsCommand([this] { return ApplyScheduleSettings(); });
}
