#include "app/ImportRunControl.h"

#include "runtime/SharedHelpers.h"

// Stand-ins for the CSV-mode runs until they are built: they say so and
// report failure, so a run-once with CSV configured exits non-zero.

bool ImportAllFromCsv(bool testMode)
{
    Q_UNUSED(testMode);
    ShowActivity(
        QStringLiteral("Importing the variables of a CSV input file is not available in this build."), 0);
    return false;
}

bool RunImportToCsv(CommonVarGatherer &gatherer, bool testMode)
{
    Q_UNUSED(gatherer);
    Q_UNUSED(testMode);
    ShowActivity(QStringLiteral("Import started. Output to CSV."), 0);
    ShowActivity(QStringLiteral("Output to CSV is not available in this build."), 0);
    ShowActivity(QStringLiteral("Import terminated with error(s)."), 0);
    return false;
}
