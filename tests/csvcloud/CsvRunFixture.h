#pragma once

#include "EngineFixture.h"

#include <QString>

class TestApp;

// Helpers of the CSV-mode run-once tests, on top of the engine tests'
// fixture (MariaDB source database, program folder, program runs).
namespace CsvRunFixture {

// The "CSV\" keys of a run that writes "<program folder>/out/out.csv"
// (recreated by each run) and, when inputFile is not empty, reads its
// variables from "<program folder>/<inputFile>".
void ConfigureCsv(KIVConfiguration &config, const QString &programDir, const QString &inputFile);

// Writes a file of the program folder with exactly these bytes.
void WriteFile(const QString &path, const QByteArray &content);
QByteArray ReadFile(const QString &path);

// The text of the program's run-once logs in the folder.
QString RunOnceLog(const TestApp &app);

// Runs "--run-once" (plus extra) in the program folder.
EngineFixture::RunResult RunOnce(const TestApp &app, const QString &odbcIni, const QStringList &extra = {});

} // namespace CsvRunFixture
