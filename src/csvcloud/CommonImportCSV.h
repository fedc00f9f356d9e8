#pragma once

#include "engine/CommonImport.h"

// The import of the target's variables into the CSV file: the loop,
// messages, counters, retries and last-run dates of CommonImport, with a
// CommonFacilityWriterCSV per facility in place of the target's writer. Each
// value's line carries the variable's source tag, stop-time minutes and
// statistic. Test mode still writes the file, and the writer refuses no
// value; a facility whose range violates its lock date is still skipped.
class CommonImportCSV : public CommonImport
{
public:
    CommonImportCSV();
    ~CommonImportCSV() override;

protected:
    std::unique_ptr<ImportWriter> NewFacilityWriter(
        const QString &facilID, const KivDate &lockDate, bool testMode) override;
    // The CSV writer needs no lock date: a facility without one is written.
    bool NeedsFacilityLockDate() const override { return false; }
};
