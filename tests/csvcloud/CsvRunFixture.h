#pragma once

#include "EngineFixture.h"

#include <QString>

class TestApp;
class UserInterface;

// Helpers of the CSV-mode run-once tests, on top of the engine tests'
// fixture (MariaDB source database, program folder, program runs).
namespace CsvRunFixture {

// The "CSV\" keys of a run that writes "<program folder>/out/out.csv"
// (recreated by each run) and, when inputFile is not empty, reads its
// variables from "<program folder>/<inputFile>".
void ConfigureCsv(KIVConfiguration &config, const QString &programDir, const QString &inputFile);

// An interactive CSV-variables run with upload, in the test's own process:
// the UI records, one variable (FLOW, hourly AVERAGE) from
// "<folder>/variables.csv" over the day from day0 (fixed dates, no picker),
// output "<folder>/<outFileName>", uploaded to https://portal-test.example
// as op@plant-x with `password` (plant-7). The MariaDB source through the
// DSN `dsn` of database `database` (ODBCINI is set).
void PrepareUploadRun(TestApp &app, UserInterface *ui, const KivDate &day0, const QString &dsn,
    const QString &database, const QString &outFileName, const QString &password);

// Writes a file of the program folder with exactly these bytes.
void WriteFile(const QString &path, const QByteArray &content);
QByteArray ReadFile(const QString &path);

// Runs "--run-once" (plus extra) in the program folder.
EngineFixture::RunResult RunOnce(const TestApp &app, const QString &odbcIni, const QStringList &extra = {});

} // namespace CsvRunFixture
