#pragma once

#include "catalogue/CommonLastRun.h"
#include "config/HashTable.h"
#include "runtime/KivDate.h"

#include <QString>
#include <QStringList>

#include <memory>

class CommonVarGatherer;
class KivConnection;

// The variables of a CSV-variables run, read from the input file
// "CSV\CSV_IN_PATH" + "CSV\CSV_IN_FILENAME" instead of the target. It offers
// the members of CommonVarGatherer with the same meaning, except that a
// variable is its definition string ("tag;start;stop;interface
// type;statistic;scale factor;decimals;type code") and that there is one
// facility, "CSVSCADA". The collector fields stay empty unless
// CopyCollectorInfo fills them; the last-run object is never read from the
// target: the date selection sets its default range.
//
// The input file: a header line (ignored), then one variable per line with
// the eight fields separated by commas; double quotes are removed, empty
// lines skipped, a line listed twice is kept once.
class CommonVarGathererCSV final
{
public:
    // The one facility of a CSV-variables run (its ID and its name).
    static const QString kFacility;

    CommonVarGathererCSV();

    std::shared_ptr<HashTable<QString>> FacilID2FacilNameHash;
    std::shared_ptr<HashTable<QString>> FacilID2ainfoHash;
    std::shared_ptr<CommonLastRun> LookupLastRun;

    // Loads the variables of the input file; false (reported) when the file
    // is missing or holds no line break, false silently on any other error.
    bool ReadNorvTAMO();
    // Adds one definition string to the facility; a string already listed
    // for it is kept once.
    bool ADHOCAddVariable(const QString &facilID, const QString &VarData);
    void Clear();

    qint32 TotalFacility() const { return m_facilityLists.Count(); }
    qint32 TotalVariable() const { return m_totalVariable; }

    void MoveFirst();
    bool EOF_Facility() const;
    void MoveNext_Facility();
    // Raise 9 (Subscript out of range) when no facility or variable is current.
    QString Current_Facility() const;
    bool EOF_Variable() const;
    void MoveNext_Variable();
    QString Current_Variable() const;

    // Reads nothing: a CSV-variables run has no collector row.
    bool ReadAboutCollector(qint32 interface_id, KivConnection &aRootCNN);
    // Copies every collector field and InterfaceTimezoneOffset of a target gatherer.
    void CopyCollectorInfo(const CommonVarGatherer &aVarGatherer);

    QString CollectorName() const { return m_collectorName; }
    QString CollectorDescription() const { return m_collectorDescription; }
    bool CollectorEnabled() const { return m_collectorEnabled; }
    QString CollectorWriteAsUser() const { return m_collectorWriteAsUser; }
    QString CollectorChangedAuditUSer() const { return m_collectorChangedAuditUser; }
    KivDate CollectorChangedTimeStamp() const { return m_collectorChangedTimeStamp; }
    qint32 CollectorID() const { return m_collectorID; }
    qint32 CollectorTimeZoneID() const { return m_collectorTimeZoneID; }
    double CollectorTimeZoneOffset() const { return m_collectorTimeZoneOffset; }
    double CollectorDateAdjust() const { return m_collectorDateAdjust; }
    double InterfaceTimezoneOffset() const { return m_interfaceTimezoneOffset; }

    // The input file's full path: the folder followed directly by the name.
    static QString InputFilePath();

private:
    void LoadVariableArray();

    HashTable<QString> m_facilityLists;
    qint32 m_totalVariable = 0;
    qint32 m_facilityCursor = -1;
    QStringList m_facilityKeys;
    qint32 m_variableCursor = -1;
    QStringList m_variables;

    QString m_collectorName;
    QString m_collectorDescription;
    bool m_collectorEnabled = false;
    QString m_collectorWriteAsUser;
    QString m_collectorChangedAuditUser;
    KivDate m_collectorChangedTimeStamp;
    qint32 m_collectorID = 0;
    qint32 m_collectorTimeZoneID = 0;
    double m_collectorTimeZoneOffset = 0;
    double m_collectorDateAdjust = 0;
    double m_interfaceTimezoneOffset = 0;
};
