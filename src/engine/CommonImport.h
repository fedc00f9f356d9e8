#pragma once

#include "catalogue/CommonTypeVar.h"
#include "engine/ImportGatherer.h"
#include "runtime/KivDate.h"
#include "runtime/KivVariant.h"
#include "runtime/UserInterface.h"

#include <QString>

#include <memory>
#include <optional>

class CommonTypeVarRec;
class CommonVarGatherer;
class ImportWriter;

// One import run over a prepared gatherer: for each facility it checks the
// lock date, opens a facility writer and, for each variable, hands the
// variable's source definition to the narrow-table source, cuts the range
// into slots, reads one value per slot, scales and rounds it and writes it;
// afterwards (service mode) it records the facility's new last-run date. It
// survives lost source and target connections by bounded retries, can slow
// itself down between source queries, and reports session statistics.
//
// The CSV-mode engines reuse the loop: their StartImport hands RunImportLoop
// their own gatherer (through ImportGathererOf), and they override how the
// variable records are loaded and found and which writer a facility gets.
class CommonImport
{
public:
    // The session counters, zero at creation.
    struct Counters
    {
        qint32 logicalWrites = 0;
        qint32 physicalWrites = 0;
        qint32 skippedWrites = 0;
        qint32 physicalReads = 0;
        qint32 sourceConnectionFailures = 0;
        qint32 targetConnectionFailures = 0;
        qint32 attemptedVariables = 0;
        qint32 failedValidation = 0;
    };

    CommonImport();
    virtual ~CommonImport();
    CommonImport(const CommonImport &) = delete;
    CommonImport &operator=(const CommonImport &) = delete;

    // True when every facility was processed; false when the variable
    // records could not be loaded, the retries for a source or target
    // connection ran out, an unexpected error ended the run, or a facility
    // was skipped because its lock date could not be read (the other
    // facilities are imported and their last-run dates stored all the same).
    bool StartImport(CommonVarGatherer &myVarGatgerer, bool TestMode);

    const Counters &counters() const { return m_counters; }

    // The artificial wait between source polls ("OPTIONS\PERFORMANCE\...").
    void ThrottlePerformance();
    // The "Session Statistics :" block.
    void ReportSessionStatistics();

protected:
    // The whole run over any gatherer: load the records, then each facility
    // and its variables, then the statistics.
    bool RunImportLoop(ImportGatherer &gatherer, bool testMode);

    // Loads the records of the gatherer's variables into the catalogue, with
    // the log lines around it (the target gatherer's ReadNorvTAMO here).
    virtual bool LoadVariableRecords(CommonTypeVar &catalogue);
    // The record of the gatherer's current variable of the facility; null
    // when the catalogue has none.
    virtual CommonTypeVar::Record CurrentVariableRecord(CommonTypeVar &catalogue, const QString &facility);
    // The writer of one facility (the target's facility writer here).
    virtual std::unique_ptr<ImportWriter> NewFacilityWriter(
        const QString &facilID, const KivDate &lockDate, bool testMode);
    // Whether a facility is skipped when its lock date could not be read
    // (the target's facility writer would refuse every value without one).
    virtual bool NeedsFacilityLockDate() const { return true; }

    // The steps of one variable and one slot (true: go on).
    bool ImportVariable(const CommonTypeVarRec &R, const KivDate &S, const KivDate &E);
    bool LoopReadSource(const QString &typeCode, KivVariant &value);
    bool WriteValue(const KivVariant &value, const CommonTypeVarRec &R, const KivDate &stamp);
    void ReportWrite(const KivDate &stamp, const CommonTypeVarRec &R, const QString &text, bool logical,
        bool physical, bool refused);

    // The writer of the facility in progress (from its start to its end).
    ImportWriter *facilityWriter() const { return m_writer.get(); }
    void setFacilityWriter(std::unique_ptr<ImportWriter> writer);
    ImportGatherer &gatherer() const { return *m_gatherer; }

private:
    bool RunFacilities();
    bool ImportFacility(const QString &F);
    // Tells the user interface which facility and variable are read, and
    // how many slots are done.
    void ReportProgress(const QString &variableName, ImportProgress::Event event);
    // True (with an activity line) when the program was asked to end: the
    // run stops before its next read, between two writes.
    bool StopRequested() const;

    // The settings the loop consults for every slot, read at their first use
    // in a run and kept to its end (a value that does not convert raises
    // there, as it would at every use).
    struct RunSettings
    {
        std::optional<bool> indirect;
        std::optional<bool> throttle;
        std::optional<bool> staticSource;
        std::optional<qint32> sourceAttempts;
        std::optional<qint32> sourceSeconds;
        std::optional<qint32> targetAttempts;
        std::optional<qint32> targetSeconds;
    };
    bool runFlag(std::optional<bool> &item, const char *key);
    qint32 runNumber(std::optional<qint32> &item, const char *key);
    RunSettings m_run;

    std::unique_ptr<CommonTypeVar> m_catalogue;
    ImportGatherer *m_gatherer = nullptr;
    CommonVarGatherer *m_targetGatherer = nullptr;
    bool m_testMode = false;
    // A facility was skipped for want of its lock date.
    bool m_facilitySkipped = false;
    std::unique_ptr<ImportWriter> m_writer;
    Counters m_counters;
    qint32 m_facilityNumber = 0;
    qint32 m_variableNumber = 0;
    qint64 m_slotsDone = 0;
    qint64 m_variableSlotsDone = 0;
    qint64 m_variableSlotCount = 0;
    // What the progress reports of the current variable carry; the facility
    // and variable parts are filled when the variable starts, the counts on
    // each report.
    ImportProgress m_progress;
    double m_timerStart = 0;
    double m_timerEnd = 0;
};
