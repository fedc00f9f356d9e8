#pragma once

#include "adminlogic/ToolbarButton.h"
#include "runtime/KivDate.h"

#include <QList>
#include <QString>

#include <optional>

// "Automated Import Configuration" without its widgets: the schedule keys
// of the service ("OPTIONS\AUTOMATED_IMPORT\..."), shown in the fields and
// written back with their clamping. The window copies its widgets into the
// fields and back; a command-line action uses the same rules.
class CommonConfigNTSvcLogic final
{
public:
    enum class Schedule { Daily, Hourly, Minutely };

    static QString Caption();
    static QList<ToolbarButton> Toolbar();

    // The fields, as the window's boxes hold them.
    QString txtTimeShift;
    KivDate dtStart;
    Schedule schedule = Schedule::Daily;
    QString dayTimeHour;
    QString dayTimeMinutes;
    QString HourTimeMinutes;
    QString MinutelyMinutes;
    bool optCalcAll = true;
    bool modeReal = true;
    // Whether dtStart holds a date: the stored one, or one the user chose
    // after the stored one could not be read. Apply writes the start date
    // only then.
    bool startKnown = false;

    // The fields from the keys. The schedule shown is the one the service
    // runs: hourly when HOURLY is "YES", else every N minutes when MINUTELY
    // is "YES", else daily. False when a key cannot be read (the default
    // last-run date is no date, for example); the other fields are loaded
    // all the same.
    bool LoadScheduleSettings();
    // The fields into the keys (the file is not written), each number by
    // its key's rule (KeyRules). A number field the rule refuses stores
    // nothing at all: "Invalid value provided for '<key>': <reason>.", the
    // field shows the stored value again and the result is false. The start
    // date is written only when startKnown.
    bool ApplyScheduleSettings();

    // The window's load and its toolbar commands, with their messages:
    // "Failed to refresh UI from CONFIG", "Unable to apply settings", and
    // for save "Saved successfully" or "Unable to save configuration".
    bool LoadCommand();
    bool CheckCommand();
    bool SaveCommand();

    // The rules of the number fields on their own (KeyRules): the stored
    // text of a valid entry, or nothing when the rule refuses it.
    enum class Field { TimeShift, DailyHour, DailyMinute, HourlyMinute, MinutelyMinutes };
    static QString KeyOf(Field field);
    static std::optional<QString> Written(Field field, const QString &text);
    // What the window shows for a stored value.
    static QString Shown(Field field, const QString &stored);

private:
    QString &text(Field field);
};
