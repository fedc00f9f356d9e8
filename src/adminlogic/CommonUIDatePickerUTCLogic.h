#pragma once

#include "adminlogic/ToolbarButton.h"
#include "runtime/KivDate.h"

#include <QStringList>

// The date-range picker of indirect-type collectors: the user views the
// dates in UTC, in the collector's time zone or in this computer's zone, and
// the picker hands back UTC times.
class CommonUIDatePickerUTCLogic final
{
public:
    // The display zones, in the order of the zone list.
    enum Zone { Utc = 0, Collector = 1, Interface = 2 };

    static QString Caption();
    static QList<ToolbarButton> Toolbar();
    // "mm/dd/yyyy HH:nn:ss", the form of the UTC labels.
    static QString LabelText(const KivDate &date);

    // The collector's time-zone id and the two offsets (minutes, positive
    // east of UTC), set before the window is shown.
    void Init(const QString &collectTzId, double collectTzOff, double interfaceTzOff);

    // The collector's zone name from the target's zone table (trimmed; empty
    // when there is no row or the target cannot be reached, which is
    // reported by a message box).
    QString ReadCollectorZoneName() const;
    // The standard name of this computer's time zone, cut at its first NUL;
    // "Local" when it cannot be read.
    static QString InterfaceZoneName();
    // The three items of the zone list.
    static QStringList ZoneItems(const QString &collectorZoneName, const QString &interfaceZoneName);

    // A local time x expressed in the display zone (D) and a picker value y,
    // read in the display zone, expressed in UTC (U).
    KivDate Display(const KivDate &localTime, Zone zone) const;
    KivDate ToUtc(const KivDate &pickerValue, Zone zone) const;

    // Window load after the zone list is filled: the Collector zone, the
    // server clock synchronised, now = D(ServerNow) and the default shortcut
    // applied.
    void Load();
    // The display zone changed: now = D(ServerNow); the picker values stay.
    void ChangeZone(Zone zone);
    // A shortcut chosen: now = the present time in the display zone,
    // D(ServerNow), as at load; false for an unknown name (nothing changes).
    bool ChooseShortcut(const QString &name);

    Zone zone() const { return m_zone; }
    KivDate start() const { return m_start; }
    KivDate end() const { return m_end; }
    void setStart(const KivDate &date) { m_start = date; }
    void setEnd(const KivDate &date) { m_end = date; }
    // The UTC label texts of the two picker values.
    QString UtcStartText() const { return LabelText(ToUtc(m_start, m_zone)); }
    QString UtcEndText() const { return LabelText(ToUtc(m_end, m_zone)); }

    // Import: the UTC results, as the labels show them (whole seconds).
    void Finish();
    KivDate InteractiveStart() const { return m_interactiveStart; }
    KivDate InteractiveEnd() const { return m_interactiveEnd; }
    bool WasCancelled = true;

private:
    QString m_collectTzId;
    double m_collectTzOff = 0;
    double m_interfaceTzOff = 0;
    Zone m_zone = Collector;
    KivDate m_now;
    KivDate m_start;
    KivDate m_end;
    KivDate m_interactiveStart;
    KivDate m_interactiveEnd;
};
