#pragma once

#include "catalogue/CatalogueSupport.h"
#include "catalogue/CommonTypeVarRec.h"
#include "config/HashTable.h"
#include "runtime/KivError.h"

#include <QString>

#include <memory>

class CommonVarGatherer;
class KivConnection;

// The records of every variable of an import, loaded once before the import
// starts and handed out by facility and variable. Keys are the facility ID,
// "~" and the variable id (or, for CSV runs, the definition string),
// upper-cased.
class CommonTypeVar final
{
public:
    using Record = std::shared_ptr<CommonTypeVarRec>;

    // Loads the record of every gathered variable from its facility's
    // vardesc table; a facility whose connection cannot be opened gets none.
    bool ReadNorvTAMO(CommonVarGatherer &gatherer);
    // The record, or nullptr when there is none (or on any error).
    Record GetVarRecord(const QString &facilityID, qint32 varId) const;

    // Builds the records from the definition strings of a CSV gatherer (any
    // gatherer whose Current_Variable is a definition string).
    template <typename CsvGatherer> bool ReadNorvTAMOCSV(CsvGatherer &gatherer);
    Record GetVarRecordCSV(const QString &facilityID, const QString &varData) const;

    // Reads one variable's vardesc row into a record; a missing row gives
    // none. Failures are reported as an activity line.
    void ExpandVaridToRecord(const QString &facilityID, qint32 varId, KivConnection &connection);
    // Builds a record from "tag;start;stop;interface type;statistic;scale
    // factor;decimals;type code"; fewer than eight fields give none.
    void ExpandVarDataToRecord(const QString &facilityID, const QString &varData);

    static QString RecordKey(const QString &facilityID, const QString &variable);

private:
    void Reset(qint32 totalVariable);
    Record Find(const QString &key) const;

    HashTable<Record> m_records;
};

template <typename CsvGatherer> bool CommonTypeVar::ReadNorvTAMOCSV(CsvGatherer &gatherer)
{
    try {
        Reset(gatherer.TotalVariable());
        gatherer.MoveFirst();
        while (!gatherer.EOF_Facility()) {
            while (!gatherer.EOF_Variable()) {
                ExpandVarDataToRecord(gatherer.Current_Facility(), gatherer.Current_Variable());
                gatherer.MoveNext_Variable();
            }
            gatherer.MoveNext_Facility();
        }
        return true;
    } catch (const KivError &) {
        return false;
    }
}
