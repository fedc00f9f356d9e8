/*
 * Converts the date-range picker's values between this computer's local time, UTC and the
 * collector's zone, and hands back UTC results. Init stores the collector's zone id and offsets,
 * which Display and ToUtc read. Load starts in the Collector zone, takes "now" from the
 * synchronised server clock and lets CommonUIDatePickerLogic fill start and end from the default
 * shortcut. ChangeZone and ChooseShortcut recompute "now" in the display zone, and setStart/setEnd
 * hold picker values read in that zone. Finish turns the two values into UTC with the zone current
 * at that moment.
 */
#include "adminlogic/CommonUIDatePickerUTCLogic.h"

#include "adminlogic/CommonUIDatePickerLogic.h"
#include "catalogue/CatalogueSupport.h"
#include "runcontrol/ImportRunControl.h"
#include "runtime/db/KivDb.h"
#include "runtime/KivMessage.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/TimeUtils.h"
#include "target/ConnectionManager.h"
#include "target/ServerTime.h"

namespace {

constexpr int kExclamation = 48;

// Fractional minutes become milliseconds rounded to the nearest one: 90.5 minutes gives 5,430,000
// ms.
KivDate AddMinutes(const KivDate &date, double minutes)
{
    return date.addMSecs(qRound64(minutes * 60000.0));
}

// Drops the milliseconds rather than rounding them: 10:00:00.750 becomes 10:00:00, the value
// LabelText shows.
KivDate WholeSeconds(const KivDate &date)
{
    return date.addMSecs(-date.msec());
}

} // namespace

QString CommonUIDatePickerUTCLogic::Caption()
{
    return CommonUIDatePickerLogic::Caption();
}

QList<ToolbarButton> CommonUIDatePickerUTCLogic::Toolbar()
{
    return CommonUIDatePickerLogic::Toolbar();
}

QString CommonUIDatePickerUTCLogic::LabelText(const KivDate &date)
{
    return date.format(QStringLiteral("mm/dd/yyyy HH:nn:ss"));
}

// Until this is called both offsets are 0, so the Collector conversions leave a time unchanged.
void CommonUIDatePickerUTCLogic::Init(const QString &collectTzId, double collectTzOff, double interfaceTzOff)
{
    m_collectTzId = collectTzId;
    m_collectTzOff = collectTzOff;
    m_interfaceTzOff = interfaceTzOff;
}

QString CommonUIDatePickerUTCLogic::ReadCollectorZoneName() const
{
    ConnectionManager manager;
    // A connection-manager failure is reported here and gives an empty name; no connection is
    // opened.
    if (!InitConnectionManager(manager)) {
        KivMsgBox(QStringLiteral("Unable to init Norv TAMO Connection Manager"), kExclamation);
        return QString();
    }
    KivConnection connection;
    manager.ConfigCnn4KIVROOT(connection);
    QString errorText;
    // The error text from the open attempt is shown with the message; the name stays empty.
    if (!OpenTargetConnection(connection, errorText)) {
        KivMsgBox(KivMessage(QStringLiteral("Error :\n")).outside(errorText), kExclamation,
            QStringLiteral("Failed to connect to Norv TAMO"));
        return QString();
    }
    QString name;
    try {
        KivRecordset rs;
        // The zone id goes through CatalogueSupport::SqlText before it is placed between quotes;
        // only the first row is read.
        rs.Open(QStringLiteral("SELECT TIMEZONENAME FROM KIVTIMEZONE WHERE  (KIVTIMEZONEID = '")
                + CatalogueSupport::SqlText(m_collectTzId) + QStringLiteral("')"),
            connection, adOpenStatic, adLockReadOnly);
        if (!rs.isEOF())
            name = rs.field(0).toString().trimmed();
        rs.Close();
    } catch (const KivError &) {
        // Other errors while reading the name leave it empty.
    }
    // Reached after a caught error too, so the connection is closed whether or not the query
    // worked.
    connection.Close();
    return name;
}

QString CommonUIDatePickerUTCLogic::InterfaceZoneName()
{
    QString name = CurrentTimeZoneInfo().standardName;
    // Anything after the first NUL character is discarded.
    const qsizetype nul = name.indexOf(QChar(u'\0'));
    if (nul >= 0)
        name.truncate(nul);
    // An empty standard name shows as "Local".
    return name.isEmpty() ? QStringLiteral("Local") : name;
}

QStringList CommonUIDatePickerUTCLogic::ZoneItems(
    const QString &collectorZoneName, const QString &interfaceZoneName)
{
    // The list index of each item equals the Zone value it selects (UTC 0, Collector 1, Interface
    // 2).
    return {QStringLiteral("UTC [Greenwich Mean Time]"),
        QStringLiteral("Collector [") + collectorZoneName + QStringLiteral("]"),
        QStringLiteral("Interface [") + interfaceZoneName + QStringLiteral("]")};
}

KivDate CommonUIDatePickerUTCLogic::Display(const KivDate &localTime, Zone zone) const
{
    switch (zone) {
    case Utc:
        return LocalToUTC(localTime);
    case Collector:
        // Shifts local time by the difference of the two offsets. With the collector at -300 and
        // this computer at +60, local 12:00 shows as 06:00.
        return AddMinutes(localTime, m_collectTzOff - m_interfaceTzOff);
    case Interface:
        break;
    }
    return localTime;
}

KivDate CommonUIDatePickerUTCLogic::ToUtc(const KivDate &pickerValue, Zone zone) const
{
    switch (zone) {
    case Utc:
        break;
    case Collector:
        // Undoes the collector offset alone. With the collector at -300, a picker value of 06:00
        // is 11:00 UTC, which agrees with the Display example when local time is UTC+1.
        return AddMinutes(pickerValue, -m_collectTzOff);
    case Interface:
        return LocalToUTC(pickerValue);
    }
    return pickerValue;
}

void CommonUIDatePickerUTCLogic::Load()
{
    // Load always starts in the Collector zone, whatever zone was chosen before.
    m_zone = Collector;
    // The server clock is synchronised before ServerNow is read, so "now" follows the server.
    SyncServerTime();
    m_now = Display(ServerNow(), m_zone);
    // The return value is not checked; the default name comes from the shortcut list itself.
    CommonUIDatePickerLogic::ApplyShortcut(
        CommonUIDatePickerLogic::ShortcutNames().at(CommonUIDatePickerLogic::DefaultShortcutIndex), m_now,
        m_start, m_end);
}

void CommonUIDatePickerUTCLogic::ChangeZone(Zone zone)
{
    m_zone = zone;
    // Start and end keep their wall-clock values, so after a zone change they stand for different
    // UTC instants, which UtcStartText and UtcEndText show.
    m_now = Display(ServerNow(), m_zone);
}

bool CommonUIDatePickerUTCLogic::ChooseShortcut(const QString &name)
{
    // "Now" in the zone the pickers show, as at load and on a zone change:
    // the shortcut's dates are read in that zone, so a UTC "now" would put
    // the range hours away from the present (into the future west of UTC).
    m_now = Display(ServerNow(), m_zone);
    // On an unknown name start and end stay as they were, but m_now has already moved to the
    // present.
    return CommonUIDatePickerLogic::ApplyShortcut(name, m_now, m_start, m_end);
}

void CommonUIDatePickerUTCLogic::Finish()
{
    // Converted with the zone in force at Finish, the same conversion the UTC labels use.
    m_interactiveStart = WholeSeconds(ToUtc(m_start, m_zone));
    m_interactiveEnd = WholeSeconds(ToUtc(m_end, m_zone));
}
