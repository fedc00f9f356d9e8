#pragma once

#include "csvcloud/CommonImportCSV.h"

class CommonVarGathererCSV;

// The CSV-variables run: the variables come from the CSV input file (a
// CommonVarGathererCSV, one facility "CSVSCADA", each variable a definition
// string) and the values go to the CSV file. It needs no target database:
// there are no lock dates to read. A service run still stores the last-run
// date of its facility like the other runs (collector id 0, facility
// "CSVSCADA") and, when no target is reachable, says so in a warning.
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

private:
    CommonVarGathererCSV *m_csvGatherer = nullptr;
};
