#pragma once

#include <QString>

// The small file dialog that asks where the tag definition file goes: its
// defaults and the rules that complete the folder and the file name.
class frmSaveDatabaseDefLogic final
{
public:
    static QString DefaultFileName() { return QStringLiteral("R52817DatabaseDef.xml"); }

    // On load: an empty location becomes the program folder, an empty file
    // name the default name.
    void Load();
    // "Save": completes both texts (a folder ending in "/", a name ending in
    // ".xml") and sets response 1.
    void Save();
    // "Cancel": response 2.
    void Cancel() { response = 2; }

    QString txtLocation;
    QString txtFileName;
    // 1 saved, 2 cancelled.
    qint32 response = 0;

    // The completion rules on their own.
    static QString CompletedLocation(const QString &location);
    static QString CompletedFileName(const QString &fileName);
};
