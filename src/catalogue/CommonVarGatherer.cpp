/*
 * Collects the facility and variable pairs that one collector imports, and that collector's
 * settings. ReadNorvTAMO reads the Facility table from the root connection. For each facility it
 * calls GatherFacility, which opens that facility's database and adds every enabled vardesc
 * variable assigned to the interface. The pairs sit in m_cursor, which callers walk with
 * MoveFirst, then the facility loop, then the inner variable loop. ReadAboutCollector reads the
 * z8_server row and derives both time-zone offsets. CopyCollectorInfo copies those settings from
 * another gatherer.
 */
#include "catalogue/CommonVarGatherer.h"

#include "catalogue/CatalogueSupport.h"
#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/TimeUtils.h"
#include "target/ConnectionManager.h"

using CatalogueSupport::Log;
using CatalogueSupport::SqlText;
using CatalogueSupport::ToDouble;
using CatalogueSupport::ToLong;

// Starts with empty name tables and its own CommonLastRun, so the shared pointers are never null.
CommonVarGatherer::CommonVarGatherer()
    : FacilID2FacilNameHash(std::make_shared<HashTable<QString>>())
    , FacilID2ainfoHash(std::make_shared<HashTable<QString>>())
    , LookupLastRun(std::make_shared<CommonLastRun>())
{ }

bool CommonVarGatherer::ReadNorvTAMO(qint32 interface_id, KivConnection &aRootCNN)
{
    try {
        // Fresh tables replace the earlier ones on every read. m_cursor is not cleared here, so
        // variables added before this call stay in it.
        FacilID2FacilNameHash = std::make_shared<HashTable<QString>>();
        FacilID2ainfoHash = std::make_shared<HashTable<QString>>();

        // A non-empty OPTIONS\NOIU\LIMITFACILITY restricts gathering to that one facility. It is
        // compared upper-cased and escaped through SqlText.
        const QString limit = AppConfiguration().item(QStringLiteral("OPTIONS\\NOIU\\LIMITFACILITY"));
        QString sql;
        if (!limit.isEmpty()) {
            Log(QStringLiteral("Limiting gathering variables to facility: ") + limit.toUpper(), 1);
            sql = QStringLiteral("Select upper(filename),name from Facility where upper(filename) = '")
                + SqlText(limit.toUpper()) + QStringLiteral("' order by upper(filename)");
        } else {
            sql = QStringLiteral("Select upper(filename),name from Facility order by upper(filename)");
        }
        KivRecordset rs;
        rs.Open(sql, aRootCNN, adOpenStatic, adLockReadOnly);
        while (!rs.isEOF()) {
            // The facility ID is trimmed and upper-cased, so it matches the upper-cased keys of
            // CommonTypeVar and CommonLastRun.
            const QString facility = rs.field(0).toString().trimmed().toUpper();
            // GatherFacility swallows its own errors, so the facility's name is still recorded
            // even when its variables could not be read.
            GatherFacility(interface_id, facility);
            FacilID2FacilNameHash->Add(facility, rs.field(1).toString());
            rs.MoveNext();
        }
        rs.Close();
        // The collector ID is set only when the whole facility query succeeded.
        m_collectorID = interface_id;
        return true;
    } catch (const KivError &) {
        return false;
    }
}

void CommonVarGatherer::GatherFacility(qint32 interface_id, const QString &facilityID)
{
    try {
        ConnectionManager manager;
        if (!InitConnectionManager(manager)) {
            KivMsgBox(QStringLiteral("Unable to init Norv TAMO Connection Manager"), 48);
            return;
        }
        KivConnection cnn;
        manager.ConfigCnn4FACILITY(cnn, facilityID);
        cnn.Open();
        KivRecordset rs;
        // Only variables of this interface with Z8_Enabled = -1 are added, in varid order.
        rs.Open(QStringLiteral("Select Varid from Vardesc where Z8_Interface_ID = ")
                + QString::number(interface_id) + QStringLiteral(" and Z8_Enabled = -1 order by varid"),
            cnn, adOpenStatic, adLockReadOnly);
        while (!rs.isEOF()) {
            ADHOCAddVariable(facilityID, ToLong(rs.field(0)));
            rs.MoveNext();
        }
        rs.Close();
        cnn.Close();
    } catch (const KivError &) {
        // The facility keeps what was added before the error.
    }
}

bool CommonVarGatherer::ADHOCAddVariable(const QString &FacilityID, qint32 VarId)
{
    // Stores the ID as decimal text, which Current_Variable converts back. The method always
    // reports true.
    m_cursor.Add(FacilityID, QString::number(VarId));
    return true;
}

void CommonVarGatherer::Clear()
{
    m_cursor.Clear();
}
void CommonVarGatherer::MoveFirst()
{
    m_cursor.MoveFirst();
}
bool CommonVarGatherer::EOF_Facility() const
{
    return m_cursor.EOF_Facility();
}
void CommonVarGatherer::MoveNext_Facility()
{
    m_cursor.MoveNext_Facility();
}
QString CommonVarGatherer::Current_Facility() const
{
    return m_cursor.Current_Facility();
}
bool CommonVarGatherer::EOF_Variable() const
{
    return m_cursor.EOF_Variable();
}
void CommonVarGatherer::MoveNext_Variable()
{
    m_cursor.MoveNext_Variable();
}

qint32 CommonVarGatherer::Current_Variable() const
{
    // A conversion error from the stored text propagates to the caller.
    return CatalogueSupport::ToLong(KivVariant(m_cursor.Current_Variable()));
}

bool CommonVarGatherer::ReadAboutCollector(qint32 interface_id, KivConnection &aRootCNN)
{
    try {
        KivRecordset rs;
        rs.Open(
            QStringLiteral("Select audituser, audittimestamp, name,description,enabled,override_audituser,"
                           "collector_dateadjust, collector_kivtimezoneid from z8_server where interface_id=")
                + QString::number(interface_id),
            aRootCNN, adOpenStatic, adLockReadOnly);
        // With no z8_server row, this returns false and no collector field changes.
        if (rs.isEOF()) {
            rs.Close();
            return false;
        }
        m_collectorName = rs.field(QStringLiteral("name")).toString().trimmed();
        m_collectorDescription = rs.field(QStringLiteral("description")).toString().trimmed();
        m_collectorEnabled = rs.field(QStringLiteral("enabled")).toBool();
        m_collectorWriteAsUser = rs.field(QStringLiteral("override_audituser")).toString().trimmed();
        m_collectorChangedAuditUser = rs.field(QStringLiteral("audituser")).toString().trimmed();
        // An unreadable audit timestamp becomes the zero date instead of failing the read.
        m_collectorChangedTimeStamp
            = CatalogueSupport::AsDate(rs.field(QStringLiteral("audittimestamp"))).value_or(KivDate());
        m_collectorID = interface_id;
        m_collectorTimeZoneID = ToLong(rs.field(QStringLiteral("collector_kivtimezoneid")));
        // The value is copied before Close, because the recordset is no longer read after that.
        const KivVariant dateAdjust = rs.field(QStringLiteral("collector_dateadjust"));
        rs.Close();
        // ZoneOffset also sets m_interfaceTimezoneOffset from the local machine's clock as a side
        // effect.
        m_collectorTimeZoneOffset = ZoneOffset(m_collectorTimeZoneID, aRootCNN);
        m_collectorDateAdjust = ToDouble(dateAdjust);
        return true;
    } catch (const KivError &) {
        return false;
    }
}

double CommonVarGatherer::ZoneOffset(qint32 timeZoneID, KivConnection &rootCnn)
{
    const TimeZoneInfo local = CurrentTimeZoneInfo();
    // Negates the bias, adding the daylight bias only when daylight time applies now. For example,
    // a bias of -60 and a daylight bias of -60 give 120 minutes during daylight time and 60
    // otherwise.
    m_interfaceTimezoneOffset
        = (local.daylightNow && local.hasDaylightDate) ? -(local.bias + local.daylightBias) : -local.bias;
    try {
        const KivDate now = Now();
        KivRecordset rs;
        rs.Open(QStringLiteral("select bias_standard, bias_daylight , start_standard, start_daylight from "
                               "kivtimezone_bias where kivtimezoneid = ")
                + QString::number(timeZoneID) + QStringLiteral(" and yearid=") + QString::number(now.year()),
            rootCnn, adOpenStatic, adLockReadOnly);
        // A zone without a row for the current year gives an offset of 0. The local offset above
        // is already set at that point.
        if (rs.isEOF())
            return 0;
        const double biasStandard = ToDouble(rs.field(QStringLiteral("bias_standard")));
        const KivVariant startDaylight = rs.field(QStringLiteral("start_daylight"));
        // An empty daylight start means the zone has no daylight time this year, so the standard
        // bias applies.
        if (startDaylight.toString().isEmpty())
            return -biasStandard;
        const auto daylightStart = CatalogueSupport::AsDate(startDaylight);
        const auto standardStart = CatalogueSupport::AsDate(rs.field(QStringLiteral("start_standard")));
        if (!daylightStart || !standardStart)
            throw KivError(13, QStringLiteral("Type mismatch"));
        // In the southern hemisphere daylight time starts late in the year and
        // runs into the next, so within one year's row it starts after
        // standard time: it then holds before the standard start and from the
        // daylight start on.
        const bool daylight = *daylightStart <= *standardStart
            ? now >= *daylightStart && now < *standardStart
            : now >= *daylightStart || now < *standardStart;
        // For example, with daylight from 1 October and standard from 1 April, the starts are
        // reversed. A date in December is then daylight time and a date in June is standard time.
        if (daylight)
            return -ToDouble(rs.field(QStringLiteral("bias_daylight")));
        return -biasStandard;
    } catch (const KivError &) {
        // Any failure, including unreadable start dates, gives an offset of 0.
        return 0;
    }
}

void CommonVarGatherer::CopyCollectorInfo(const CommonVarGatherer &aVarGatherer)
{
    m_collectorName = aVarGatherer.m_collectorName;
    m_collectorDescription = aVarGatherer.m_collectorDescription;
    m_collectorEnabled = aVarGatherer.m_collectorEnabled;
    m_collectorWriteAsUser = aVarGatherer.m_collectorWriteAsUser;
    m_collectorChangedAuditUser = aVarGatherer.m_collectorChangedAuditUser;
    m_collectorChangedTimeStamp = aVarGatherer.m_collectorChangedTimeStamp;
    m_collectorID = aVarGatherer.m_collectorID;
    m_collectorTimeZoneID = aVarGatherer.m_collectorTimeZoneID;
    m_collectorTimeZoneOffset = aVarGatherer.m_collectorTimeZoneOffset;
    m_collectorDateAdjust = aVarGatherer.m_collectorDateAdjust;
    m_interfaceTimezoneOffset = aVarGatherer.m_interfaceTimezoneOffset;
}
