#pragma once

#include "csvcloud/CommonImportCSV.h"

class CommonVarGathererCSV;

// The CSV-variables run: the variables come from the CSV input file (a
// CommonVarGathererCSV, one facility "CSVSCADA", each variable a definition
// string) and the values go to the CSV file. It needs no target database:
// there are no lock dates to read and no last-run dates to store.
class CommonImportCSVFromCSV final : public CommonImportCSV
{
public:
    CommonImportCSVFromCSV();
    ~CommonImportCSVFromCSV() override;

    // As CommonImport::StartImport, over the CSV gatherer.
    bool StartImport(CommonVarGathererCSV &aVarGatgerer, bool TestMode);

protected:
    bool LoadVariableRecords(CommonTypeVar &catalogue) override;
    CommonTypeVar::Record CurrentVariableRecord(CommonTypeVar &catalogue, const QString &facility) override;
    // The gatherer's last-run dates are never read from the target, so
    // none are stored there either.
    bool PersistsLastRunDates() const override { return false; }

private:
    CommonVarGathererCSV *m_csvGatherer = nullptr;
};
