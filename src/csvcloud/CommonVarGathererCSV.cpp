#include "csvcloud/CommonVarGathererCSV.h"

#include "catalogue/CommonVarGatherer.h"
#include "runtime/AppContext.h"
#include "runtime/KivError.h"
#include "runtime/SharedHelpers.h"

#include <QFile>

const QString CommonVarGathererCSV::kFacility = QStringLiteral("CSVSCADA");

namespace {

KivError SubscriptOutOfRange()
{
    return KivError(9, QStringLiteral("Subscript out of range"));
}

} // namespace

CommonVarGathererCSV::CommonVarGathererCSV()
    : FacilID2FacilNameHash(std::make_shared<HashTable<QString>>())
    , FacilID2ainfoHash(std::make_shared<HashTable<QString>>())
    , LookupLastRun(std::make_shared<CommonLastRun>())
{ }

QString CommonVarGathererCSV::InputFilePath()
{
    return App().CsvSettings.InPath + App().CsvSettings.InFileName;
}

bool CommonVarGathererCSV::ReadNorvTAMO()
{
    try {
        FacilID2FacilNameHash = std::make_shared<HashTable<QString>>();

        const QString path = InputFilePath();
        if (path.isEmpty() || !QFile::exists(path)) {
            ShowActivity(QStringLiteral("Importfile '") + path + QStringLiteral("' Does not exist!"), 0);
            return false;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QString text = QString::fromLocal8Bit(file.readAll());
        file.close();

        // Lines end in CR LF; a file written on this system may end them in
        // LF alone, which counts as a line break too.
        QStringList lines = text.split(QLatin1Char('\n'));
        for (QString &line : lines) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
        }
        if (lines.size() == 1) {
            ShowActivity(
                QStringLiteral("Importfile '") + path + QStringLiteral("' does not contain any variables!"),
                0);
            return false;
        }

        FacilID2FacilNameHash->Add(kFacility, kFacility);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (lines.at(i).isEmpty())
                continue;
            QString varData = lines.at(i);
            varData.remove(QLatin1Char('"'));
            varData.replace(QLatin1Char(','), QLatin1Char(';'));
            ADHOCAddVariable(kFacility, varData);
        }
        return true;
    } catch (const KivError &) {
        return false;
    }
}

bool CommonVarGathererCSV::ADHOCAddVariable(const QString &facilID, const QString &VarData)
{
    const QString key = facilID.toUpper();
    if (QString *list = m_facilityLists.find(key)) {
        if ((*list + QLatin1Char(',')).contains(QLatin1Char(',') + VarData + QLatin1Char(',')))
            return true;
        *list += QLatin1Char(',') + VarData;
    } else {
        m_facilityLists.Add(key, QLatin1Char(',') + VarData);
    }
    ++m_totalVariable;
    return true;
}

void CommonVarGathererCSV::Clear()
{
    m_facilityLists.RemoveAll();
    m_totalVariable = 0;
}

void CommonVarGathererCSV::MoveFirst()
{
    m_facilityCursor = -1;
    m_variableCursor = -1;
    if (m_totalVariable == 0)
        return;
    m_facilityKeys = m_facilityLists.Keys();
    m_facilityCursor = 0;
    LoadVariableArray();
}

void CommonVarGathererCSV::LoadVariableArray()
{
    const QString list = m_facilityLists.item(m_facilityKeys.at(m_facilityCursor));
    m_variables = list.mid(1).split(QLatin1Char(','));
    m_variableCursor = 0;
}

bool CommonVarGathererCSV::EOF_Facility() const
{
    return m_facilityCursor == -1 || m_facilityCursor >= m_facilityLists.Count();
}

void CommonVarGathererCSV::MoveNext_Facility()
{
    if (m_facilityCursor == -1)
        return;
    ++m_facilityCursor;
    if (m_facilityCursor < m_facilityKeys.size())
        LoadVariableArray();
}

QString CommonVarGathererCSV::Current_Facility() const
{
    if (m_facilityCursor < 0 || m_facilityCursor >= m_facilityKeys.size())
        throw SubscriptOutOfRange();
    return m_facilityKeys.at(m_facilityCursor).toUpper();
}

bool CommonVarGathererCSV::EOF_Variable() const
{
    return m_variableCursor == -1 || m_variableCursor > m_variables.size() - 1;
}

void CommonVarGathererCSV::MoveNext_Variable()
{
    if (m_variableCursor != -1)
        ++m_variableCursor;
}

QString CommonVarGathererCSV::Current_Variable() const
{
    if (m_variableCursor < 0 || m_variableCursor >= m_variables.size())
        throw SubscriptOutOfRange();
    return m_variables.at(m_variableCursor);
}

bool CommonVarGathererCSV::ReadAboutCollector(qint32 interface_id, KivConnection &aRootCNN)
{
    Q_UNUSED(interface_id);
    Q_UNUSED(aRootCNN);
    return true;
}

void CommonVarGathererCSV::CopyCollectorInfo(const CommonVarGatherer &aVarGatherer)
{
    m_collectorName = aVarGatherer.CollectorName();
    m_collectorDescription = aVarGatherer.CollectorDescription();
    m_collectorEnabled = aVarGatherer.CollectorEnabled();
    m_collectorWriteAsUser = aVarGatherer.CollectorWriteAsUser();
    m_collectorChangedAuditUser = aVarGatherer.CollectorChangedAuditUSer();
    m_collectorChangedTimeStamp = aVarGatherer.CollectorChangedTimeStamp();
    m_collectorID = aVarGatherer.CollectorID();
    m_collectorTimeZoneID = aVarGatherer.CollectorTimeZoneID();
    m_collectorTimeZoneOffset = aVarGatherer.CollectorTimeZoneOffset();
    m_collectorDateAdjust = aVarGatherer.CollectorDateAdjust();
    m_interfaceTimezoneOffset = aVarGatherer.InterfaceTimezoneOffset();
}
