#pragma once

#include <QByteArray>
#include <QString>

// Files in folders that another account may write.
//
// The service account owns log/, the CSV folder and often the metrics folder;
// an administrator runs actions and single runs as root in the same folders.
// That account can plant a symbolic link (or a hard link) under any name
// there, so an open by path would let it make root append to, truncate,
// replace or show any file of the machine. These helpers never open such a
// file by a path that another account can change:
// - a folder is opened once as a handle, walking its path from "/" one
//   component at a time; a symbolic link is followed only where it sits in a
//   folder that no other account can write;
// - a file is opened relative to that handle with O_NOFOLLOW, created only
//   with O_EXCL and its final mode, and refused unless it is a regular file;
//   in a folder another account can write it must also have a single link;
// - a file is replaced by a new one renamed over it (a rename replaces a link
//   at the target instead of following it).
// "Another account" is any account but root and this process's own.

// An open folder handle; closes it when it goes.
class SafeFolder final
{
public:
    SafeFolder() = default;
    explicit SafeFolder(int fd)
        : m_fd(fd)
    { }
    ~SafeFolder();
    SafeFolder(SafeFolder &&other) noexcept;
    SafeFolder &operator=(SafeFolder &&other) noexcept;
    SafeFolder(const SafeFolder &) = delete;
    SafeFolder &operator=(const SafeFolder &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // True when an account other than root and this process's own can
    // create, rename or remove entries in it.
    bool writableByOthers() const;

private:
    int m_fd = -1;
};

namespace SafeFile {

// Opens the folder at path (absolute or relative to the working folder).
// Fails, naming the component, when a symbolic link on the way sits in a
// folder another account can write.
SafeFolder OpenFolder(const QString &path, QString *error = nullptr);
// Creates the folder's last level (mode as given, e.g. 0750) when it is
// missing; true when it exists as a folder afterwards.
bool MakeFolder(const QString &path, unsigned mode, QString *error = nullptr);

enum class Access {
    Read, // read only
    Append, // write at the end; created when missing
    Truncate, // write from the start; created when missing, emptied otherwise
};

// Opens the file name (no "/") in the folder; returns the descriptor or -1.
// A new file gets mode 0640 from its creation on. created tells whether it
// was made by this call.
int OpenIn(const SafeFolder &folder, const QString &name, Access access, bool *created = nullptr,
    QString *error = nullptr);
// The same for a path: its folder through OpenFolder, then OpenIn.
int Open(const QString &path, Access access, bool *created = nullptr, QString *error = nullptr);
// Reads the whole file (at most maxBytes); false when it cannot be opened.
bool ReadAll(const QString &path, QByteArray *content, qint64 maxBytes, QString *error = nullptr);
// Writes a temporary file beside path with the given mode and renames it over
// path, so a reader sees the old file or the new one, never half of one.
bool Replace(const QString &path, const QByteArray &content, unsigned mode, QString *error = nullptr);
// Removes the file name of the folder (a link is removed, never followed).
bool RemoveIn(const SafeFolder &folder, const QString &name);

} // namespace SafeFile
