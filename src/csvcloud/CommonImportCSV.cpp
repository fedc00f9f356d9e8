/*
 * Adapts CommonFacilityWriterCSV to the ImportWriter interface so that CommonImport's loop writes
 * CSV lines. NewFacilityWriter builds one adapter per facility, and each adapter holds its own
 * writer, which opens the output file when it is constructed. Each write passes the record's
 * fields to WriteToNorvTAMO and then copies the writer's result flags into the adapter.
 */
#include "csvcloud/CommonImportCSV.h"

#include "catalogue/CommonTypeVarRec.h"
#include "csvcloud/CommonFacilityWriterCSV.h"
#include "engine/ImportWriter.h"

namespace {

// The CSV writer as the import loop's facility writer: a value is written
// with the variable's source tag, stop-time minutes and statistic.
class CsvImportWriter final : public ImportWriter
{
public:
    CsvImportWriter(const QString &facilID, const KivDate &lockDate, bool testMode)
    {
        // An empty facilID makes every later write return false without touching the file.
        m_writer.facilID = facilID;
        m_writer.LockDate = lockDate;
        m_writer.TestMode = testMode;
    }

    bool WriteRecordValue(
        const CommonTypeVarRec &R, const KivDate &stamp, double value, const QString &text) override
    {
        ResetResultFields();
        const bool ok = m_writer.WriteToNorvTAMO(R.gVarType(), R.gID(), stamp, value, text, R.gDataApproval(),
            R.gScadaTag(), R.gStopTimeMinutes(), R.gScadaStat());
        // The flags are copied after every call, including a failed one, so the loop sees the
        // writer's reset values after a failure.
        PerfromedPhysicalWrite = m_writer.PerfromedPhysicalWrite;
        PerfromedLogicalWrite = m_writer.PerfromedLogicalWrite;
        ApprovalLevelDisabledWrite = m_writer.ApprovalLevelDisabledWrite;
        PerfromedWriteDateStamp = m_writer.PerfromedWriteDateStamp;
        return ok;
    }

    void DestroyConnection() override { m_writer.DestroyConnection(); }

private:
    CommonFacilityWriterCSV m_writer;
};

} // namespace

CommonImportCSV::CommonImportCSV() = default;

CommonImportCSV::~CommonImportCSV() = default;

std::unique_ptr<ImportWriter> CommonImportCSV::NewFacilityWriter(
    const QString &facilID, const KivDate &lockDate, bool testMode)
{
    return std::make_unique<CsvImportWriter>(facilID, lockDate, testMode);
}
