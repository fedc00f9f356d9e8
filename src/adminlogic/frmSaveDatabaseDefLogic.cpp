/*
 * Holds the folder and file name of the definition-file dialog. Load fills empty fields with
 * defaults, and Save completes both through the static rules and records response 1.
 */
#include "adminlogic/frmSaveDatabaseDefLogic.h"

#include "runtime/AppContext.h"

void frmSaveDatabaseDefLogic::Load()
{
    if (txtLocation.isEmpty())
        txtLocation = App().ProgramDir;
    if (txtFileName.isEmpty())
        txtFileName = DefaultFileName();
}

void frmSaveDatabaseDefLogic::Save()
{
    txtLocation = CompletedLocation(txtLocation);
    txtFileName = CompletedFileName(txtFileName);
    response = 1;
}

QString frmSaveDatabaseDefLogic::CompletedLocation(const QString &location)
{
    QString folder = location.isEmpty() ? App().ProgramDir : location;
    // With the trailing slash, folder and file name join by plain concatenation.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString frmSaveDatabaseDefLogic::CompletedFileName(const QString &fileName)
{
    if (fileName.isEmpty())
        return DefaultFileName();
    // Names of up to four characters cannot already end in ".xml" with a stem.
    if (fileName.size() < 5 || !fileName.endsWith(QLatin1String(".xml"), Qt::CaseSensitive))
        return fileName + QStringLiteral(".xml");
    return fileName;
}
