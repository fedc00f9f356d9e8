/*
 * Applies the owner-and-group modes of FileModes.h to new files, replacement files and new folders
 * by explicit chmod, so the umask cannot widen them.
 */
#include "runtime/FileModes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool RestrictNewFile(QFileDevice &file)
{
    return file.setPermissions(kOwnerGroupFileMode);
}

bool RestrictNewFile(const QString &path)
{
    return QFile::setPermissions(path, kOwnerGroupFileMode);
}

QFileDevice::Permissions ReplacementFileMode(const QString &path)
{
    const QFileInfo existing(path);
    if (!existing.exists())
        return kOwnerGroupFileMode;
    // Keeps the owner's and group's rights and drops those of others: an existing 0664 file gives
    // 0660.
    constexpr QFileDevice::Permissions ownerAndGroup = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup;
    return existing.permissions() & ownerAndGroup;
}

bool CreatePrivateFolder(const QString &path)
{
    // mkdir's mode is reduced by the umask; the explicit chmod is not.
    if (!QDir().mkdir(path))
        return false;
    // The result of the chmod is ignored: the function returns true once the folder exists.
    QFile::setPermissions(path, kOwnerGroupFolderMode);
    return true;
}
