#pragma once

#include <QString>

#include <memory>

// One import per program folder at a time, across processes: the service's
// scheduled run, a --run-once, the window and the "import" action each hold
// an advisory lock (flock) on the program folder's directory handle while
// they import. No file is created; the lock ends with the handle, so a
// process that dies leaves nothing behind.
class ImportLock final
{
public:
    ~ImportLock();
    ImportLock(const ImportLock &) = delete;
    ImportLock &operator=(const ImportLock &) = delete;

    // Takes the lock of the folder without waiting. Nothing when another
    // import holds it (*holder then names it, see Holder). When the folder
    // cannot be opened at all there is nothing to guard: the result is a
    // lock that holds nothing, and *error says why.
    static std::unique_ptr<ImportLock> TryAcquire(
        const QString &folder, QString *holder = nullptr, QString *error = nullptr);

    // Who holds the lock of the folder, from the kernel's lock table and the
    // holder's command line: "pid 4711: norvtamo-r52817 NTSERVICE"; "pid
    // 4711" when its command line cannot be read; "holder unknown" when the
    // table does not show it.
    static QString Holder(const QString &folder);

    // The refusal of a second import, the same for every kind of import:
    // "Import refused: another import of the program folder <folder> is
    // running (<holder>)."
    static QString RefusalText(const QString &folder, const QString &holder);

    // Whether the lock is really held (false for a folder that could not be
    // opened).
    bool held() const { return m_fd >= 0; }

private:
    explicit ImportLock(int fd);
    int m_fd = -1;
};
