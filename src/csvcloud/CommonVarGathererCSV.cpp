/*
 * Reads the CSV input file into a facility and variable cursor that the import loop walks.
 * ReadNorvTAMO fills the cursor, MoveFirst starts the walk, and the EOF_, MoveNext_ and Current_
 * methods step through it by delegating to m_cursor. Each data line becomes a definition string
 * with quotes dropped and commas turned into semicolons. Collector details are never read from a
 * target: they stay at their defaults unless CopyCollectorInfo takes them from another gatherer.
 */
#include "csvcloud/CommonVarGathererCSV.h"

#include "catalogue/CommonVarGatherer.h"
#include "csvcloud/CsvSettings.h"
#include "runtime/AppContext.h"
#include "runtime/KivError.h"
#include "runtime/SharedHelpers.h"

#include <QFile>

const QString CommonVarGathererCSV::kFacility = QStringLiteral("CSVSCADA");

CommonVarGathererCSV::CommonVarGathererCSV()
    : FacilID2FacilNameHash(std::make_shared<HashTable<QString>>())
    , FacilID2ainfoHash(std::make_shared<HashTable<QString>>())
    , LookupLastRun(std::make_shared<CommonLastRun>())
{ }

QString CommonVarGathererCSV::InputFilePath()
{
    return AppCsv().CsvSettings.InPath + AppCsv().CsvSettings.InFileName;
}

bool CommonVarGathererCSV::ReadNorvTAMO()
{
    try {
        // The name hash is rebuilt on each call, but the cursor is not cleared here, so
        // definitions from an earlier read remain until Clear is called.
        FacilID2FacilNameHash = std::make_shared<HashTable<QString>>();

        const QString path = InputFilePath();
        if (path.isEmpty() || !QFile::exists(path)) {
            ShowActivity(QStringLiteral("Importfile '") + path + QStringLiteral("' Does not exist!"), 0);
            return false;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // The bytes are decoded with the system's local 8-bit encoding.
        const QString text = QString::fromLocal8Bit(file.readAll());
        file.close();

        // Lines end in CR LF; a file written on this system may end them in
        // LF alone, which counts as a line break too.
        QStringList lines = text.split(QLatin1Char('\n'));
        for (QString &line : lines) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
        }
        // A single element means the text holds no "\n". A header followed by a line end splits
        // into two elements, passes this check, and returns true with no variables.
        if (lines.size() == 1) {
            ShowActivity(
                QStringLiteral("Importfile '") + path + QStringLiteral("' does not contain any variables!"),
                0);
            return false;
        }

        FacilID2FacilNameHash->Add(kFacility, kFacility);
        // Starts at 1 so that the header line is never added.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (lines.at(i).isEmpty())
                continue;
            QString varData = lines.at(i);
            // For example, `"T1","0","60"` becomes `T1;0;60`. A comma inside a quoted field
            // becomes a semicolon as well.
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
    m_cursor.Add(facilID, VarData);
    return true;
}

void CommonVarGathererCSV::Clear()
{
    m_cursor.Clear();
}
void CommonVarGathererCSV::MoveFirst()
{
    m_cursor.MoveFirst();
}
bool CommonVarGathererCSV::EOF_Facility() const
{
    return m_cursor.EOF_Facility();
}
void CommonVarGathererCSV::MoveNext_Facility()
{
    m_cursor.MoveNext_Facility();
}
QString CommonVarGathererCSV::Current_Facility() const
{
    return m_cursor.Current_Facility();
}
bool CommonVarGathererCSV::EOF_Variable() const
{
    return m_cursor.EOF_Variable();
}
void CommonVarGathererCSV::MoveNext_Variable()
{
    m_cursor.MoveNext_Variable();
}

QString CommonVarGathererCSV::Current_Variable() const
{
    return m_cursor.Current_Variable();
}

bool CommonVarGathererCSV::ReadAboutCollector(qint32 interface_id, KivConnection &aRootCNN)
{
    Q_UNUSED(interface_id);
    Q_UNUSED(aRootCNN);
    // Returns true without reading anything, so callers carry on as if a collector row had been
    // found.
    return true;
}

void CommonVarGathererCSV::CopyCollectorInfo(const CommonVarGatherer &aVarGatherer)
{
    // The values are copied once, so later changes to the source gatherer are not seen here.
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
