#pragma once

#include "adminlogic/ToolbarButton.h"
#include "runtime/KivDate.h"

#include <QStringList>

// The date-range picker of an interactive import (local times): the named
// ranges ("shortcuts") that fill the start and end, and the picker's result.
class CommonUIDatePickerLogic final
{
public:
    static QString Caption();
    static QList<ToolbarButton> Toolbar();

    // The shortcut names in list order.
    static QStringList ShortcutNames();
    // The list index the picker starts with ("YESTERDAY AND TODAY").
    static constexpr int DefaultShortcutIndex = 3;
    // The range a shortcut name gives at the reference time "now"; names are
    // matched without regard to case, and "LAST QUARTER" / "QUARTER TO DATE"
    // are accepted for the listed spellings. False for an unknown name, which
    // leaves start and end unchanged.
    static bool ApplyShortcut(const QString &name, const KivDate &now, KivDate &start, KivDate &end);

    // Window load: now = the present local time, the default shortcut applied.
    void Load();
    // A list item chosen: now = the present local time, then the name applied.
    bool ChooseShortcut(const QString &name);

    KivDate start() const { return m_start; }
    KivDate end() const { return m_end; }
    void setStart(const KivDate &date) { m_start = date; }
    void setEnd(const KivDate &date) { m_end = date; }

    // The caller's answer: true after Cancel (or the close box), false after Import.
    bool WasCancelled = true;

private:
    KivDate m_now;
    KivDate m_start;
    KivDate m_end;
};
