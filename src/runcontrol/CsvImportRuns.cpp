#include "runcontrol/ImportRunControl.h"

#include "csvcloud/CloudApi.h"
#include "csvcloud/CommonImportCSV.h"
#include "csvcloud/CommonImportCSVFromCSV.h"
#include "csvcloud/CommonVarGathererCSV.h"
#include "csvcloud/CsvSettings.h"
#include "runtime/AppContext.h"
#include "runtime/KivError.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/LogSafe.h"
#include "runtime/RunHealth.h"
#include "runtime/SharedHelpers.h"
#include "runtime/UserInterface.h"

// The CSV-mode runs: the target's variables into the CSV file, and the
// variables of the CSV input file into the CSV file, each followed by the
// upload of the file when "CSV\CSV_EXPORT" is "YES".

namespace {

constexpr int kExclamation = 48;

// The end of a CSV run: the outcome line and, after a successful import, the
// upload. A failed upload fails the run: the file did not reach the service.
bool FinishCsvRun(bool imported)
{
    ShowActivity(imported ? QStringLiteral("Import was successful.")
                          : QStringLiteral("Import terminated with error(s)."),
        0);
    if (!imported || !AppCsv().CsvSettings.ExportEnabled)
        return imported;
    const bool uploaded = RunCsvUpload();
    if (!uploaded)
        ReportFailure(RunHealthSink::Failure::Write);
    ShowActivity(
        uploaded ? QStringLiteral("File upload succeeded.") : QStringLiteral("File upload failed."), 0);
    return uploaded;
}

bool ImportAllFromCsvBody(bool testMode)
{
    const std::unique_ptr<CommonVarGathererCSV> gatherer = GatherCsvVariables();
    if (!gatherer)
        return false;
    if (gatherer->TotalVariable() < 1) {
        ShowActivity(QStringLiteral("Nothing to import into at this time."), 0);
        return true;
    }
    if (!SelectImportDateRange(*gatherer))
        return false;
    return RunImportCsvToCsv(*gatherer, testMode);
}

} // namespace

std::unique_ptr<CommonVarGathererCSV> GatherCsvVariables()
{
    AppLogger().LSM_Run();
    auto gatherer = std::make_unique<CommonVarGathererCSV>();
    ShowActivity(QStringLiteral("Reading variables to process from csv file."), 0);
    if (!gatherer->ReadNorvTAMO()) {
        KivMsgBox(
            QStringLiteral("Failed to read Norv TAMO for list of variables to import into."), kExclamation);
        return nullptr;
    }

    ShowActivity(QStringLiteral("Found ") + QString::number(gatherer->TotalVariable())
            + QStringLiteral(" variable(s) in ") + QString::number(gatherer->TotalFacility())
            + QStringLiteral(" facility(s) that are linked to Collector '")
            + LogSafe(gatherer->CollectorName()) + QStringLiteral("'"),
        0);
    gatherer->MoveFirst();
    while (!gatherer->EOF_Facility()) {
        const QString facility = gatherer->Current_Facility();
        while (!gatherer->EOF_Variable()) {
            ShowActivity(QStringLiteral("Found Variable Detail : ") + LogSafe(facility) + QStringLiteral("~")
                    + LogSafe(gatherer->Current_Variable()),
                1);
            gatherer->MoveNext_Variable();
        }
        gatherer->MoveNext_Facility();
    }
    AppUi().processEvents();
    return gatherer;
}

bool ImportAllFromCsv(bool testMode)
{
    // A configuration value that is no date (the range's start) ends the
    // command with a line naming the error, as for the other imports.
    return RunExclusiveImport([testMode] {
        try {
            return ImportAllFromCsvBody(testMode);
        } catch (const KivError &e) {
            ShowActivity(QStringLiteral("Import Error: ") + QString::number(e.number())
                    + QStringLiteral(" - ") + LogSafe(e.description()),
                0);
            return false;
        }
    });
}

bool RunImportToCsv(CommonVarGatherer &gatherer, bool testMode)
{
    ShowActivity(QStringLiteral("Import started. Output to CSV."), 0);
    CommonImportCSV engine;
    return FinishCsvRun(engine.StartImport(gatherer, testMode));
}

bool RunImportCsvToCsv(CommonVarGathererCSV &gatherer, bool testMode)
{
    ShowActivity(QStringLiteral("Import started. Output to CSV."), 0);
    CommonImportCSVFromCSV engine;
    return FinishCsvRun(engine.StartImport(gatherer, testMode));
}
