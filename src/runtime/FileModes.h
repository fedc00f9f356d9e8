#pragma once

#include <QFileDevice>
#include <QString>

// The configuration (with its passwords), the logs and the CSV output are
// readable by their owner and the owner's group only: files 0640, folders
// 0750, whatever the umask of the process. Administrators in the service's
// group keep reading the logs; other local users read nothing.

constexpr QFileDevice::Permissions kOwnerGroupFileMode
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
constexpr QFileDevice::Permissions kOwnerGroupFolderMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup;

// Sets 0640 on a file the program has just created (open or by path).
bool RestrictNewFile(QFileDevice &file);
bool RestrictNewFile(const QString &path);
// The mode for a file that replaces an existing one: the old file's owner
// and group rights without those of others, or 0640 when there is none.
QFileDevice::Permissions ReplacementFileMode(const QString &path);
// Creates the folder (its last level only) with mode 0750; true when it was
// created.
bool CreatePrivateFolder(const QString &path);
