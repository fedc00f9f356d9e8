#include "CsvRunFixture.h"

#include "config/KIVConfiguration.h"
#include "support/TestApp.h"

#include <QDir>
#include <QFile>

namespace CsvRunFixture {

void ConfigureCsv(KIVConfiguration &config, const QString &programDir, const QString &inputFile)
{
    QDir(programDir).mkpath(QStringLiteral("out"));
    const bool input = !inputFile.isEmpty();
    config.setItem(QStringLiteral("CSV\\CSV_OUTPUT"), QStringLiteral("YES"));
    config.setItem(QStringLiteral("CSV\\CSV_OUT_PATH"), programDir + QStringLiteral("/out/"));
    config.setItem(QStringLiteral("CSV\\CSV_OUT_FILENAME"), QStringLiteral("out.csv"));
    config.setItem(QStringLiteral("CSV\\CSV_OUT_OVERWRITE"), QStringLiteral("YES"));
    config.setItem(QStringLiteral("CSV\\CSV_INPUT"), input ? QStringLiteral("YES") : QStringLiteral("NO"));
    config.setItem(QStringLiteral("CSV\\CSV_IN_PATH"), programDir + QLatin1Char('/'));
    config.setItem(QStringLiteral("CSV\\CSV_IN_FILENAME"), inputFile);
}

void WriteFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString RunOnceLog(const TestApp &app)
{
    QString text;
    for (const QString &path : app.logFiles()) {
        if (path.contains(QStringLiteral("_runonce")))
            text += QString::fromUtf8(ReadFile(path));
    }
    return text;
}

EngineFixture::RunResult RunOnce(const TestApp &app, const QString &odbcIni, const QStringList &extra)
{
    return EngineFixture::RunProgram(app.programDir() + QStringLiteral("/norvtamo-r52817"),
        QStringList{QStringLiteral("--run-once")} + extra, EngineFixture::ProgramEnvironment(odbcIni),
        300000);
}

} // namespace CsvRunFixture
