/*
 * Keeps imports of one program folder from running at the same time, across processes, by taking a
 * non-blocking exclusive flock on the folder's own directory handle. When the lock is refused,
 * Holder names the process that holds it: it finds the folder's device and inode in /proc/locks
 * and reads that pid's command line. TryAcquire has three outcomes. It returns a held lock; or a
 * lock object that holds nothing, when the folder cannot be opened or flock fails for any reason
 * but contention; or no object at all, when another process holds the lock. The lock lasts as long
 * as the ImportLock object that owns the descriptor.
 */
#include "runcontrol/ImportLock.h"

#include "runtime/LogSafe.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The pid that holds a flock of the file with this device and inode, from
// /proc/locks ("1: FLOCK  ADVISORY  WRITE 4711 fd:01:1234567 0 EOF"; the
// device in hexadecimal major:minor). Waiting requests ("->") are skipped.
// 0 when none is listed.
qint64 LockingPid(dev_t device, ino_t inode)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    static const QRegularExpression line(QStringLiteral(
        "^\\d+:\\s+FLOCK\\s+\\S+\\s+\\S+\\s+(-?\\d+)\\s+([0-9a-fA-F]+):([0-9a-fA-F]+):(\\d+)\\s"));
    qint64 sameInode = 0;
    for (const QByteArray &raw : locks.readAll().split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(raw));
        // The inode is compared first, and lines that fail to parse are skipped; a line whose
        // device differs is kept only as a fallback below.
        if (!m.hasMatch() || m.captured(4).toULongLong() != inode)
            continue;
        const qint64 pid = m.captured(1).toLongLong();
        // A pid of zero or less names no process to report, so the line is skipped.
        if (pid <= 0)
            continue;
        if (m.captured(2).toUInt(nullptr, 16) == major(device)
            && m.captured(3).toUInt(nullptr, 16) == minor(device))
            return pid;
        // Some file systems list another device number than stat gives.
        sameInode = pid;
    }
    // No line matched both device and inode: the last inode-only match is returned, or 0 when
    // there was none.
    return sameInode;
}

QString CommandLineOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file.readAll();
    // /proc/<pid>/cmdline separates arguments with NUL and ends with one. The trailing NULs are
    // dropped first so that no blank is left at the end: "/usr/bin/prog\0NTSERVICE\0" becomes
    // "prog NTSERVICE".
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    QString text = QString::fromLocal8Bit(bytes.replace('\0', ' '));
    // The program's own path shows as its name.
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    const QString program = text.left(space < 0 ? text.size() : space);
    const qsizetype slash = program.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        text.remove(0, slash + 1);
    return LogSafe(text);
}

} // namespace

ImportLock::ImportLock(int fd)
    : m_fd(fd)
{ }

ImportLock::~ImportLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the handle ends the lock
}

std::unique_ptr<ImportLock> ImportLock::TryAcquire(const QString &folder, QString *holder, QString *error)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        // Not refused, only unguarded: the caller gets a lock whose held() is false, and error
        // explains why.
        return std::unique_ptr<ImportLock>(new ImportLock(-1));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return std::unique_ptr<ImportLock>(new ImportLock(fd));
    // errno is saved before close can overwrite it.
    const int reason = errno;
    ::close(fd);
    // Only EWOULDBLOCK means another holder; any other flock failure is handled like a folder that
    // cannot be opened.
    if (reason != EWOULDBLOCK) {
        if (error)
            *error = folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(reason));
        return std::unique_ptr<ImportLock>(new ImportLock(-1));
    }
    if (holder)
        *holder = Holder(folder);
    return nullptr;
}

QString ImportLock::Holder(const QString &folder)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return QStringLiteral("holder unknown");
    const qint64 pid = LockingPid(st.st_dev, st.st_ino);
    // Both a failed stat and a holder missing from the table give the same text.
    if (pid <= 0)
        return QStringLiteral("holder unknown");
    const QString command = CommandLineOf(pid);
    return QStringLiteral("pid ") + QString::number(pid)
        + (command.isEmpty() ? QString() : QStringLiteral(": ") + command);
}

QString ImportLock::RefusalText(const QString &folder, const QString &holder)
{
    return QStringLiteral("Import refused: another import of the program folder ") + folder
        + QStringLiteral(" is running (") + holder + QStringLiteral(").");
}
