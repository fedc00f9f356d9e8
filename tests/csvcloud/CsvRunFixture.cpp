/*
 * Helpers for the CSV-mode tests. They write the CSV configuration keys, prepare an interactive
 * upload run inside the test process, read and write files, and run the built program once in its
 * folder. PrepareUploadRun sets up three things: the engine fixture's import keys and fixed date
 * range, an ODBC ini exported through ODBCINI together with a one-variable variables.csv, and the
 * process-wide CSV settings record returned by AppCsv().
 */
#include "CsvRunFixture.h"

#include "config/KIVConfiguration.h"
#include "csvcloud/CsvSettings.h"
#include "runtime/AppContext.h"
#include "support/TestApp.h"

#include <QDir>
#include <QFile>

namespace CsvRunFixture {

void ConfigureCsv(KIVConfiguration &config, const QString &programDir, const QString &inputFile)
{
    // The output keys below point into "out/", so the folder is created before any run writes
    // there.
    QDir(programDir).mkpath(QStringLiteral("out"));
    const bool input = !inputFile.isEmpty();
    config.setItem(QStringLiteral("CSV\\CSV_OUTPUT"), QStringLiteral("YES"));
    config.setItem(QStringLiteral("CSV\\CSV_OUT_PATH"), programDir + QStringLiteral("/out/"));
    config.setItem(QStringLiteral("CSV\\CSV_OUT_FILENAME"), QStringLiteral("out.csv"));
    config.setItem(QStringLiteral("CSV\\CSV_OUT_OVERWRITE"), QStringLiteral("YES"));
    // Input is switched off when no file is given, but the file name key is still written, empty.
    config.setItem(QStringLiteral("CSV\\CSV_INPUT"), input ? QStringLiteral("YES") : QStringLiteral("NO"));
    config.setItem(QStringLiteral("CSV\\CSV_IN_PATH"), programDir + QLatin1Char('/'));
    config.setItem(QStringLiteral("CSV\\CSV_IN_FILENAME"), inputFile);
}

void PrepareUploadRun(TestApp &app, UserInterface *ui, const KivDate &day0, const QString &dsn,
    const QString &database, const QString &outFileName, const QString &password)
{
    // Message boxes must reach the installed UI rather than being suppressed.
    app.msgBox().setSilentOperation(false);
    app.setUi(ui);
    KIVConfiguration &config = app.config();
    EngineFixture::ConfigureImport(config, 7, dsn);
    config.setItem(QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\HIDE_UI"), QStringLiteral("TRUE"));
    // The start and end dates are fixed exactly one day apart, starting at day0, so no date picker
    // is needed.
    config.setItem(QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\FIX_STARTDATE"),
        day0.format(QStringLiteral("yyyy-mm-dd hh:nn:ss")));
    config.setItem(QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\FIX_ENDDATE"),
        day0.addDays(1).format(QStringLiteral("yyyy-mm-dd hh:nn:ss")));
    // ODBCINI is set in this process's environment, so it also applies to anything the process
    // starts afterwards.
    qputenv("ODBCINI", EngineFixture::WriteOdbcIni(app.programDir(), dsn, database).toLocal8Bit());
    // CRLF line ends; one header row and one FLOW row.
    WriteFile(app.filePath(QStringLiteral("variables.csv")),
        "Tag,Start,Stop,Type,Statistic,Factor,Decimals,Code\r\nFLOW,00:00,01:00,SAME,AVERAGE,1,2,H\r\n");
    // The process-wide CSV settings record is set directly, alongside the configuration keys
    // written above.
    CsvSettingsRecord &csv = AppCsv().CsvSettings;
    csv.OutputEnabled = true;
    csv.InputEnabled = true;
    csv.InPath = app.programDir() + QLatin1Char('/');
    csv.InFileName = QStringLiteral("variables.csv");
    csv.OutPath = app.programDir() + QLatin1Char('/');
    csv.OutFileName = outFileName;
    csv.OutOverwrite = true;
    csv.ExportEnabled = true;
    csv.ExpUrl = QStringLiteral("https://portal-test.example");
    csv.ExpUser = QStringLiteral("op@plant-x");
    csv.ExpPassword = password;
    csv.ExpPlantId = QStringLiteral("plant-7");
}

void WriteFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // A file that cannot be opened is silently left unwritten.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    // An unreadable file yields the marker "<missing>" instead of empty content, so it cannot be
    // mistaken for an empty output file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

EngineFixture::RunResult RunOnce(const TestApp &app, const QString &odbcIni, const QStringList &extra)
{
    // "--run-once" always comes first, followed by any extra arguments. The environment is built
    // from odbcIni, and 300000 is passed as RunProgram's limit.
    return EngineFixture::RunProgram(app.programDir() + QStringLiteral("/norvtamo-r52817"),
        QStringList{QStringLiteral("--run-once")} + extra, EngineFixture::ProgramEnvironment(odbcIni),
        300000);
}

} // namespace CsvRunFixture
