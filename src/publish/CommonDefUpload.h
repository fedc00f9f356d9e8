#pragma once

#include <QString>

#include <functional>

class KivConnection;

// Loads a collector definition package into the target: the package's help
// file and browser program become two FILES rows, its description one
// z8_server_lu row and one z8_lu_f_lu row per feature.
//
// The package's entries are extracted under fixed local names into a fresh
// temporary folder (under $TMPDIR; the program folder is not writable by the
// service) that is removed afterwards; no path from the archive is used.
// Every value from the package reaches the database bound or as an escaped
// literal. Identities compare without regard to letter case, and the upload
// only inserts FILES rows: it never updates or deletes a row it did not
// insert, except the rows of its package name that no definition uses (an
// earlier failed upload's), which it replaces. The description rows are
// written in one transaction: a failure rolls them back and deletes the two
// FILES rows again.
class CommonDefUpload final
{
public:
    // The main window's package dialog.
    static QString dialogTitle() { return QStringLiteral("Please Locate your new Definition File."); }
    static QString dialogFilter() { return QStringLiteral("Z8_Server_LU Files (*.z8_Server_lu)"); }

    // Asks for the package with the folder to start in; an empty text means
    // that nothing was chosen.
    using PackageChooser = std::function<QString(const QString &startFolder)>;

    // The whole upload: connect, let the user choose the package, check it,
    // store it. True only when everything was stored; every failure was
    // reported by its message.
    bool UploadCurrentDefinition(const PackageChooser &choosePackage);

    // The package's identity as the three files hold it.
    struct Identity
    {
        QString collector;
        QString locale;
        QString version;
        // N: the FILES directory of the package's files.
        QString packageName() const;
    };

    // The first item of an identity file: up to the first comma or line end,
    // surrounding double quotes removed. False when the file cannot be read
    // or is empty.
    static bool ReadFirstItem(const QString &path, QString *item);

private:
    bool uploadPackage(KivConnection &connection, const QString &packagePath);
    // Inserts the description from definitionPath; false after its message.
    bool insertDescription(KivConnection &connection, const QString &definitionPath, const Identity &identity,
        const QString &helpFileId, const QString &browserFileId);
    // Before the package's files are stored: refuses (with "Definition
    // already exists. Operation Aborted.") when an installed definition uses
    // a FILES row of the package name, and deletes the rows no definition
    // uses, which an upload that failed left behind. False when refused.
    bool clearLeftOverFiles(KivConnection &connection, const QString &directory);
    void deleteFileRows(KivConnection &connection, const QStringList &ids);
};

// The main window's command: UploadCurrentDefinition, and on failure
// "Failed to upload" and the activity line "Upload Failed.".
bool UploadDefinitionCommand(const CommonDefUpload::PackageChooser &choosePackage);
