/*
 * Registers "definition upload FILE". The action first checks that the file exists and can be
 * read, then passes its absolute path to UploadDefinitionCommand.
 */
#include "cli/AdminActions.h"

#include "publish/CommonDefUpload.h"

#include <QFileInfo>

AdminAction DefinitionUploadAction()
{
    AdminAction a;
    a.words = QStringList{QStringLiteral("definition"), QStringLiteral("upload")};
    a.arguments = QStringList{QStringLiteral("FILE")};
    a.summary = QStringLiteral("upload a collector definition package (zip) into the target");
    a.run = [](AdminContext &context) {
        const QFileInfo file(context.argument(0));
        if (!file.isFile() || !file.isReadable()) {
            context.error(context.argument(0) + QStringLiteral(": no such readable file"));
            return AdminExit::Failure;
        }
        const QString path = file.absoluteFilePath();
        // The callback ignores its argument and always returns the absolute path, so the upload
        // takes this file.
        if (!UploadDefinitionCommand([&path](const QString &) { return path; })) {
            context.error(path + QStringLiteral(": the package was not uploaded"));
            return AdminExit::Failure;
        }
        return AdminExit::Success;
    };
    return a;
}
