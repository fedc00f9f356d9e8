/*
 * Computes the start and end of the import date range from named shortcuts, relative to a given
 * time. ShortcutNames lists the names offered, and ApplyShortcut maps one name plus a time to a
 * range. Load and ChooseShortcut take the current time and store it, with the resulting range, in
 * the object's members.
 */
#include "adminlogic/CommonUIDatePickerLogic.h"

namespace {

// Each entry gives a LAST n DAYS shortcut and, paired with each kAgoDays entry, an n DAYS k DAYS
// AGO shortcut: 6 plus 18 names.
const int kRangeDays[] = {30, 45, 60, 90, 120, 180};
const int kAgoDays[] = {3, 5, 7};

KivDate Day(const KivDate &x)
{
    return x.dateOnly();
}

KivDate ToHour(const KivDate &x)
{
    // Truncates to the hour, so 14:37 becomes 14:00; ToMinute keeps 14:37 but drops the seconds.
    return x.dateOnly().addHours(x.hour());
}

KivDate ToMinute(const KivDate &x)
{
    return x.dateOnly().addHours(x.hour()).addMinutes(x.minute());
}

KivDate QuarterStart(const KivDate &x)
{
    // Moves to the first month of the quarter: month 5 gives (4 / 3) * 3 + 1 = 4, month 12 gives
    // 10, and month 1 gives 1.
    return KivDate::fromParts(x.year(), (x.month() - 1) / 3 * 3 + 1, 1);
}

} // namespace

QString CommonUIDatePickerLogic::Caption()
{
    return QStringLiteral("Select Date Range to Import");
}

QList<ToolbarButton> CommonUIDatePickerLogic::Toolbar()
{
    return {
        {QStringLiteral("Import"), QStringLiteral("wizard"),
            QStringLiteral("Start Import for selected variables")},
        {QStringLiteral("Help"), QStringLiteral("help"), QStringLiteral("mnuhelp")},
        {QStringLiteral("Cancel"), QStringLiteral("cancel"), QStringLiteral("Cancels Import")},
    };
}

QStringList CommonUIDatePickerLogic::ShortcutNames()
{
    // 11 fixed names, 6 LAST n DAYS names, 18 ago names and ALL make 36 entries; their order fixes
    // what DefaultShortcutIndex selects.
    QStringList names{QStringLiteral("LAST HOUR"), QStringLiteral("TODAY"), QStringLiteral("YESTERDAY"),
        QStringLiteral("YESTERDAY AND TODAY"), QStringLiteral("LAST 7 DAYS"), QStringLiteral("LAST MONTH"),
        QStringLiteral("MONTH TO DATE"), QStringLiteral("LAST QUATER"), QStringLiteral("QUATER TO DATE"),
        QStringLiteral("LAST YEAR"), QStringLiteral("YEAR TO DATE")};
    for (const int n : kRangeDays)
        names << QStringLiteral("LAST %1 DAYS").arg(n);
    for (const int n : kRangeDays) {
        for (const int k : kAgoDays)
            names << QStringLiteral("%1 DAYS %2 DAYS AGO").arg(n).arg(k);
    }
    names << QStringLiteral("ALL");
    return names;
}

bool CommonUIDatePickerLogic::ApplyShortcut(
    const QString &name, const KivDate &now, KivDate &start, KivDate &end)
{
    // Upper-casing makes the match ignore case. Results go to locals, so an unknown name leaves
    // start and end unchanged.
    const QString n = name.toUpper();
    KivDate s;
    KivDate e;
    if (n == QLatin1String("LAST HOUR")) {
        // At 14:37 this gives 13:00 to 14:00, the last whole hour.
        e = ToHour(now);
        s = e.addHours(-1);
    } else if (n == QLatin1String("TODAY")) {
        s = Day(now);
        e = ToMinute(now);
    } else if (n == QLatin1String("YESTERDAY")) {
        s = Day(now.addDays(-1));
        e = Day(now);
    } else if (n == QLatin1String("YESTERDAY AND TODAY")) {
        s = Day(now.addDays(-1));
        e = ToMinute(now);
    } else if (n == QLatin1String("LAST 7 DAYS")) {
        s = Day(now.addDays(-7));
        e = Day(now);
    } else if (n == QLatin1String("LAST MONTH")) {
        s = KivDate::fromParts(now.year(), now.month(), 1).addMonths(-1);
        e = s.addMonths(1);
    } else if (n == QLatin1String("MONTH TO DATE")) {
        s = KivDate::fromParts(now.year(), now.month(), 1);
        e = Day(now);
    } else if (n == QLatin1String("LAST QUATER") || n == QLatin1String("LAST QUARTER")) {
        e = QuarterStart(now);
        s = e.addMonths(-3);
    } else if (n == QLatin1String("QUATER TO DATE") || n == QLatin1String("QUARTER TO DATE")) {
        s = QuarterStart(now);
        e = Day(now);
    } else if (n == QLatin1String("LAST YEAR")) {
        s = KivDate::fromParts(now.year() - 1, 1, 1);
        e = KivDate::fromParts(now.year(), 1, 1);
    } else if (n == QLatin1String("YEAR TO DATE")) {
        s = KivDate::fromParts(now.year(), 1, 1);
        e = Day(now);
    } else if (n == QLatin1String("ALL")) {
        s = KivDate::fromParts(1970, 1, 1);
        e = ToMinute(now);
    } else {
        // The loop does not stop at a match, but the generated names are all distinct, so at most
        // one assignment happens.
        bool found = false;
        for (const int days : kRangeDays) {
            if (n == QStringLiteral("LAST %1 DAYS").arg(days)) {
                s = Day(now.addDays(-days));
                e = Day(now);
                found = true;
            }
            for (const int ago : kAgoDays) {
                if (n == QStringLiteral("%1 DAYS %2 DAYS AGO").arg(days).arg(ago)) {
                    // For "30 DAYS 3 DAYS AGO", the range runs from midnight 33 days back to
                    // midnight 3 days back.
                    s = Day(now.addDays(-days)).addDays(-ago);
                    e = Day(now).addDays(-ago);
                    found = true;
                }
            }
        }
        if (!found)
            return false;
    }
    start = s;
    end = e;
    return true;
}

void CommonUIDatePickerLogic::Load()
{
    m_now = Now();
    // The result is ignored because every name ShortcutNames produces is recognised by
    // ApplyShortcut.
    ApplyShortcut(ShortcutNames().at(DefaultShortcutIndex), m_now, m_start, m_end);
}

bool CommonUIDatePickerLogic::ChooseShortcut(const QString &name)
{
    // The stored time is refreshed first, so each choice is relative to the moment it is made; an
    // unknown name returns false and keeps the previous range.
    m_now = Now();
    return ApplyShortcut(name, m_now, m_start, m_end);
}
