/*
 * Builds and serves the hash table of variable records for one import. There are two loaders.
 * ReadNorvTAMO walks a gatherer facility by facility, opens each facility's database and reads
 * each variable's vardesc row. ReadNorvTAMOCSV builds records from semicolon-separated definition
 * strings. Both loaders call Reset first, so a load replaces the whole table. A single variable
 * that fails is reported as an activity line and skipped, so it never stops the load. Lookups go
 * through RecordKey and Find, which returns nullptr instead of raising.
 */
#include "catalogue/CommonTypeVar.h"

#include "catalogue/CommonVarGatherer.h"
#include "runtime/db/KivDb.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/LogSafe.h"
#include "runtime/SharedHelpers.h"
#include "target/ConnectionManager.h"

namespace {

// A connection to the facility's database, opened; nullptr when the
// connection manager cannot be set up or the connection fails.
std::unique_ptr<KivConnection> OpenFacilityConnection(const QString &facilityID)
{
    try {
        ConnectionManager manager;
        if (!InitConnectionManager(manager)) {
            KivMsgBox(QStringLiteral("Unable to init Norv TAMO Connection Manager"), 48);
            return nullptr;
        }
        auto cnn = std::make_unique<KivConnection>();
        manager.ConfigCnn4FACILITY(*cnn, facilityID);
        cnn->Open(QString(), QString());
        return cnn;
    } catch (const KivError &) {
        return nullptr;
    }
}

QString ErrorLine(const QString &variable, const KivError &e)
{
    // The variable and the error description both pass through LogSafe before they go into the
    // activity line.
    return QStringLiteral("Error in Sub ExpandVaridToRecord(VarId = ") + LogSafe(variable)
        + QStringLiteral("): Error ") + QString::number(e.number()) + QStringLiteral("  ")
        + LogSafe(e.description());
}

} // namespace

QString CommonTypeVar::RecordKey(const QString &facilityID, const QString &variable)
{
    // Upper-casing makes lookups case-insensitive. For example, facility "abc" and variable 12
    // give the key "ABC~12".
    return (facilityID + QLatin1Char('~') + variable).toUpper();
}

void CommonTypeVar::Reset(qint32 totalVariable)
{
    // A table sized for no variable cannot exist; such a load fails.
    if (totalVariable < 1)
        throw KivError(9, QStringLiteral("Subscript out of range"));
    // Removes every record from an earlier load before the table is resized to twice the variable
    // count.
    m_records.RemoveAll();
    m_records.SetSize(2 * totalVariable, 0, 0);
}

CommonTypeVar::Record CommonTypeVar::Find(const QString &key) const
{
    try {
        // Any KivError from the lookup becomes nullptr, so callers test the pointer instead of
        // catching.
        return m_records.item(key);
    } catch (const KivError &) {
        return nullptr;
    }
}

bool CommonTypeVar::ReadNorvTAMO(CommonVarGatherer &gatherer)
{
    try {
        // Reset raises 9 when the gatherer holds no variables. That error is caught below, so an
        // empty gathering makes the load return false.
        Reset(gatherer.TotalVariable());
        gatherer.MoveFirst();
        while (!gatherer.EOF_Facility()) {
            const QString facility = gatherer.Current_Facility();
            // When the connection cannot be opened, the facility's variable loop is skipped
            // entirely and the walk moves on to the next facility.
            if (auto cnn = OpenFacilityConnection(facility)) {
                while (!gatherer.EOF_Variable()) {
                    // ExpandVaridToRecord catches its own errors, so one unreadable variable does
                    // not end the facility's loop.
                    ExpandVaridToRecord(facility, gatherer.Current_Variable(), *cnn);
                    gatherer.MoveNext_Variable();
                }
                cnn->Close();
            }
            gatherer.MoveNext_Facility();
        }
        return true;
    } catch (const KivError &) {
        return false;
    }
}

CommonTypeVar::Record CommonTypeVar::GetVarRecord(const QString &facilityID, qint32 varId) const
{
    return Find(RecordKey(facilityID, QString::number(varId)));
}

CommonTypeVar::Record CommonTypeVar::GetVarRecordCSV(const QString &facilityID, const QString &varData) const
{
    return Find(RecordKey(facilityID, varData));
}

void CommonTypeVar::ExpandVaridToRecord(const QString &facilityID, qint32 varId, KivConnection &connection)
{
    try {
        const QString key = RecordKey(facilityID, QString::number(varId));
        // A key that is already loaded keeps its first record and costs no query.
        if (m_records.Exists(key))
            return;
        KivRecordset rs;
        rs.Open(
            QStringLiteral("select varid,varnum,name,vartype,units,decplaces,description,scadatag,statistic,"
                           "scalefactor,SOURCE_CNN_APPROVAL,DEADBAND,FILTERTAG,FILTEROP,FILTERVAL,HIGHRANGE,"
                           "INTERFACETYPE,LOWRANGE,STARTTIME,STOPTIME from vardesc where varid=")
                + QString::number(varId),
            connection, adOpenStatic, adLockReadOnly);
        // A varid with no vardesc row adds nothing, so GetVarRecord later returns nullptr for it.
        if (rs.isEOF()) {
            rs.Close();
            return;
        }
        auto rec = std::make_shared<CommonTypeVarRec>();
        // Vartype is set first, and InterfaceType is set before StartTime and StopTime, because
        // those window setters read both values.
        rec->Vartype(rs.field(QStringLiteral("vartype")));
        rec->id(KivVariant(varId));
        rec->DataApproval(rs.field(QStringLiteral("SOURCE_CNN_APPROVAL")));
        rec->DeadBand(rs.field(QStringLiteral("DEADBAND")));
        rec->DecPlaces(rs.field(QStringLiteral("decplaces")));
        rec->Desc(rs.field(QStringLiteral("description")));
        rec->facilID(KivVariant(facilityID));
        rec->FilterOperand(rs.field(QStringLiteral("FILTEROP")));
        rec->FilterTag(rs.field(QStringLiteral("FILTERTAG")));
        rec->FilterValue(rs.field(QStringLiteral("FILTERVAL")));
        rec->HighRangeFilter(rs.field(QStringLiteral("HIGHRANGE")));
        rec->InterfaceType(rs.field(QStringLiteral("INTERFACETYPE")));
        rec->LowRangeFilter(rs.field(QStringLiteral("LOWRANGE")));
        rec->Name(rs.field(QStringLiteral("name")));
        rec->Number(rs.field(QStringLiteral("varnum")));
        rec->ScadaFactor(rs.field(QStringLiteral("scalefactor")));
        rec->ScadaStat(rs.field(QStringLiteral("statistic")));
        rec->ScadaTag(rs.field(QStringLiteral("scadatag")));
        rec->StartTime(rs.field(QStringLiteral("STARTTIME")));
        rec->StopTime(rs.field(QStringLiteral("STOPTIME")));
        rec->Units(rs.field(QStringLiteral("units")));
        rs.Close();
        // The record is added only after every setter has succeeded. A setter that raises, such as
        // Number or id on a bad value, leaves no record.
        m_records.Add(key, rec);
    } catch (const KivError &e) {
        ShowActivity(ErrorLine(QString::number(varId), e), 0);
    }
}

void CommonTypeVar::ExpandVarDataToRecord(const QString &facilityID, const QString &varData)
{
    try {
        const QString key = RecordKey(facilityID, varData);
        if (m_records.Exists(key))
            return;
        const QStringList f = varData.split(QLatin1Char(';'));
        // Raises 9 for a string with fewer than eight fields. The handler below reports it and
        // adds no record. Fields after the eighth are ignored.
        if (f.size() < 8)
            throw KivError(9, QStringLiteral("Subscript out of range"));
        auto rec = std::make_shared<CommonTypeVarRec>();
        // Field 7, the type code, is set first because StartTime and StopTime depend on it.
        rec->Vartype(KivVariant(f[7]));
        rec->id(KivVariant(0));
        rec->DataApproval(KivVariant(0));
        rec->DeadBand(KivVariant(QString()));
        // The decimals are converted before the setter is called. A non-numeric field 6 therefore
        // raises here and drops the whole record, whereas the setter alone would fall back to 5.
        rec->DecPlaces(KivVariant(static_cast<int>(CatalogueSupport::ToInteger16(KivVariant(f[6])))));
        rec->Desc(KivVariant(QString()));
        rec->facilID(KivVariant(facilityID));
        rec->FilterOperand(KivVariant(QString()));
        rec->FilterTag(KivVariant(QString()));
        rec->FilterValue(KivVariant(0));
        rec->HighRangeFilter(KivVariant::null());
        // InterfaceType maps only "SAME" to 0 and every other text to 1, and it must be set before
        // StopTime.
        rec->InterfaceType(KivVariant(f[3].toUpper()));
        rec->LowRangeFilter(KivVariant::null());
        rec->Name(KivVariant(QString()));
        rec->Number(KivVariant(0));
        // A scale factor of zero or a non-number ends up as 1.0, through the setter's rule.
        rec->ScadaFactor(KivVariant(CatalogueSupport::ToDouble(KivVariant(f[5]))));
        rec->ScadaStat(KivVariant(f[4]));
        rec->ScadaTag(KivVariant(f[0]));
        rec->StartTime(KivVariant(f[1]));
        rec->StopTime(KivVariant(f[2]));
        rec->Units(KivVariant(QString()));
        m_records.Add(key, rec);
    } catch (const KivError &e) {
        ShowActivity(ErrorLine(varData, e), 0);
    }
}
