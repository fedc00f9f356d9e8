// The CSV variable list of a CSV-input run.
#include "csvcloud/CommonVarGathererCSV.h"

#include "csvcloud/CsvSettings.h"
#include "FuzzApp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Get builds the shared temporary folder once, so every run overwrites the same file in it.
    fuzzapp::Objects &app = fuzzapp::Get();
    // InPath with its trailing slash plus InFileName names exactly the file written below.
    AppCsv().CsvSettings.InPath = app.dir.path() + QLatin1Char('/');
    AppCsv().CsvSettings.InFileName = QStringLiteral("variables.csv");
    fuzzapp::WriteFile(app.dir.filePath(QStringLiteral("variables.csv")),
        QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    // The result is discarded; the run checks only that reading arbitrary bytes does not crash.
    CommonVarGathererCSV gatherer;
    (void)gatherer.ReadNorvTAMO();
    return 0;
}
