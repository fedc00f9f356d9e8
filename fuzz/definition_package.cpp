// The collector definition package (a zip archive): open it and extract
// what a definition upload extracts, into a folder of its own.
#include "publish/DefinitionArchive.h"

#include "FuzzApp.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzapp::Objects &app = fuzzapp::Get();
    const QString path = app.dir.filePath(QStringLiteral("package.zip"));
    fuzzapp::WriteFile(path, QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    QDir out(app.dir.filePath(QStringLiteral("out")));
    out.removeRecursively();
    out.mkpath(QStringLiteral("."));
    DefinitionArchive archive;
    if (!archive.open(path))
        return 0;
    for (const QString &name :
        {QStringLiteral("collector"), QStringLiteral("definition.xml"), QStringLiteral("locale"),
            QStringLiteral("version"), QStringLiteral("help.chm"), QStringLiteral("Browser.exe")})
        (void)archive.extract(name, out.filePath(QStringLiteral("entry")), true);
    archive.close();
    return 0;
}
