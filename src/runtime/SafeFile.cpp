/*
 * Opens, creates, reads and replaces files without following symbolic links that another account
 * could have placed. OpenFolder walks a path one name at a time from "/" with O_PATH descriptors,
 * follows a link only after checking who can write the folder that holds it, and returns the last
 * folder's descriptor. OpenIn, MakeFolder, Replace and RemoveIn then act on a single name relative
 * to that descriptor, so the folders above it are not looked up by path again. SafeFolder owns the
 * descriptor and closes it once.
 */
#include "runtime/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxLinks = 40; // as the kernel's own limit for one lookup
// The mode given to files that OpenIn creates.
constexpr mode_t kNewFileMode = 0640;

QString ErrnoText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool OwnerIsTrusted(uid_t owner)
{
    // Root or the effective user of this process.
    return owner == 0 || owner == geteuid();
}

bool StatWritableByOthers(const struct stat &st)
{
    // For example, a folder owned by this user with mode 0775 counts as writable by others because
    // of its group write bit.
    return !OwnerIsTrusted(st.st_uid) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A link in a sticky folder (/tmp) cannot be replaced by anyone but its
// owner and the folder's: it is as safe as its owner.
bool LinkIsTrusted(const struct stat &folder, const struct stat &link)
{
    // A folder no other account can write keeps its links as they are. Otherwise the link is
    // followed only in a sticky folder, when it is owned by root or this user and by the folder's
    // owner, or the folder's owner is root or this user: in a root-owned 1777 /tmp, a link owned
    // by this user is followed and one owned by another user is not.
    if (!StatWritableByOthers(folder))
        return true;
    return (folder.st_mode & S_ISVTX) != 0 && OwnerIsTrusted(link.st_uid)
        && (folder.st_uid == link.st_uid || OwnerIsTrusted(folder.st_uid));
}

QStringList Components(const QString &absolute)
{
    // cleanPath folds "." and ".." as text and SkipEmptyParts drops the names left by leading and
    // doubled slashes: "/a//b/../c" gives [a, c].
    return QDir::cleanPath(absolute).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString AbsolutePath(const QString &path)
{
    // A relative path is taken against the process's current folder at the time of the call.
    return QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
}

} // namespace

SafeFolder::~SafeFolder()
{
    // A moved-from object holds -1, so each descriptor is closed once.
    if (m_fd >= 0)
        ::close(m_fd);
}

SafeFolder::SafeFolder(SafeFolder &&other) noexcept
    : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

SafeFolder &SafeFolder::operator=(SafeFolder &&other) noexcept
{
    if (this != &other) {
        // The descriptor held so far is closed before the other's is taken, so it does not leak.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool SafeFolder::writableByOthers() const
{
    struct stat st
    {
    };
    // A folder that is not open or cannot be examined counts as writable by others, so the
    // callers' checks refuse rather than accept.
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return true;
    return StatWritableByOthers(st);
}

namespace SafeFile {

SafeFolder OpenFolder(const QString &path, QString *error)
{
    if (path.isEmpty()) {
        SetError(error, QStringLiteral("no folder given"));
        return {};
    }
    QStringList rest = Components(AbsolutePath(path));
    QString walked; // the absolute path of the folder held, no links in it
    // Each step below replaces current by move assignment, which closes the folder left behind.
    SafeFolder current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    int links = 0;
    while (!rest.isEmpty()) {
        const QString name = rest.takeFirst();
        const QByteArray local = QFile::encodeName(name);
        // With O_NOFOLLOW and O_DIRECTORY a link does not open here; every failure goes on to the
        // link handling below.
        const int next
            = ::openat(current.fd(), local.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next >= 0) {
            current = SafeFolder(next);
            walked += QLatin1Char('/') + name;
            continue;
        }
        // Saved before fstatat can overwrite errno; it is the error reported when the name is
        // missing or is not a folder.
        const int openError = errno;
        struct stat link
        {
        };
        struct stat folder
        {
        };
        const QString here = walked + QLatin1Char('/') + name;
        if (::fstatat(current.fd(), local.constData(), &link, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISLNK(link.st_mode)) {
            SetError(error, here + QStringLiteral(": ") + ErrnoText(openError));
            return {};
        }
        // Examines the folder that holds the link, for LinkIsTrusted.
        if (::fstat(current.fd(), &folder) != 0 || !LinkIsTrusted(folder, link)) {
            SetError(error,
                here
                    + QStringLiteral(" is a symbolic link in a folder that another account can write; "
                                     "it is not followed"));
            return {};
        }
        // Counted over the whole walk, so a loop of links ends with this error after 40 followed
        // links.
        if (++links > kMaxLinks) {
            SetError(error, here + QStringLiteral(": too many levels of symbolic links"));
            return {};
        }
        // readlinkat writes no terminator; a result that fills the 4096-byte buffer may be cut
        // short, so it is refused.
        QByteArray target(4096, '\0');
        const ssize_t length = ::readlinkat(current.fd(), local.constData(), target.data(), target.size());
        if (length < 0 || length >= target.size()) {
            SetError(error, here + QStringLiteral(": the symbolic link cannot be read"));
            return {};
        }
        target.truncate(length);
        const QString to = QFile::decodeName(target);
        // Walk again from "/": the folder reached so far holds no link, so
        // the target's ".." parts are resolved against real folders.
        const QString resolved = QDir::isAbsolutePath(to) ? to : walked + QLatin1Char('/') + to;
        // The target's names go in front of the ones still to walk: walking /srv/data/x where data
        // points to "../store" gives "/srv/../store", cleaned to [store], and then [x].
        rest = Components(resolved) + rest;
        walked.clear();
        current = SafeFolder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return current;
}

bool MakeFolder(const QString &path, unsigned mode, QString *error)
{
    const QFileInfo info(AbsolutePath(path));
    // The parent is opened with the link checks; only the last name is created, relative to it.
    const SafeFolder parent = OpenFolder(info.absolutePath(), error);
    if (!parent.isOpen())
        return false;
    const QByteArray name = QFile::encodeName(info.fileName());
    if (::mkdirat(parent.fd(), name.constData(), static_cast<mode_t>(mode)) == 0) {
        // mkdir's mode is reduced by the umask; an explicit chmod is not.
        const int fd
            = ::openat(parent.fd(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The fchmod result is not checked, and a folder that cannot be reopened keeps the mode
        // the umask left; both still return true.
        if (fd >= 0) {
            ::fchmod(fd, static_cast<mode_t>(mode));
            ::close(fd);
        }
        return true;
    }
    const int mkdirError = errno;
    struct stat st
    {
    };
    // An existing real folder counts as success; a link, even one to a folder, or a file of that
    // name gives the EEXIST error.
    if (mkdirError == EEXIST && ::fstatat(parent.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(st.st_mode))
        return true;
    SetError(error, path + QStringLiteral(": ") + ErrnoText(mkdirError));
    return false;
}

int OpenIn(const SafeFolder &folder, const QString &name, Access access, bool *created, QString *error)
{
    if (created)
        *created = false;
    // Only a single entry of the folder may be named, so empty names, slashes, "." and ".." are
    // refused and the open cannot leave the folder.
    if (!folder.isOpen() || name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
        || name == QLatin1String("..")) {
        SetError(error, name + QStringLiteral(": not a file name"));
        return -1;
    }
    const QByteArray local = QFile::encodeName(name);
    // Checked before the open too, so that no device or pipe is ever opened.
    struct stat before
    {
    };
    // A missing name passes this check and may be created below; any existing entry that is not a
    // regular file, links included, is refused.
    if (::fstatat(folder.fd(), local.constData(), &before, AT_SYMLINK_NOFOLLOW) == 0
        && !S_ISREG(before.st_mode)) {
        SetError(error, name + QStringLiteral(": not a regular file (a link, folder or device is refused)"));
        return -1;
    }
    // O_NONBLOCK keeps the open from hanging on a pipe that appears between the check and the
    // open; it is cleared again once the file is known to be regular.
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    flags |= access == Access::Read ? O_RDONLY : O_WRONLY;
    if (access == Access::Append)
        flags |= O_APPEND;
    bool made = false;
    int fd = ::openat(folder.fd(), local.constData(), flags);
    // Only the writing modes create a missing file. O_EXCL makes the create fail instead of
    // opening an entry that appeared meanwhile, and on EEXIST a plain open is tried again with
    // made left false.
    if (fd < 0 && errno == ENOENT && access != Access::Read) {
        fd = ::openat(folder.fd(), local.constData(), flags | O_CREAT | O_EXCL, kNewFileMode);
        made = fd >= 0;
        if (fd < 0 && errno == EEXIST)
            fd = ::openat(folder.fd(), local.constData(), flags);
    }
    if (fd < 0) {
        const int openError = errno;
        SetError(error,
            name
                + (openError == ELOOP ? QStringLiteral(": is a symbolic link, which is not followed")
                                      : QStringLiteral(": ") + ErrnoText(openError)));
        return -1;
    }
    struct stat st
    {
    };
    QString refusal;
    // The checks are repeated on the opened descriptor itself; a file with more than one name is
    // refused only when this call did not create it and its folder is writable by others.
    if (::fstat(fd, &st) != 0)
        refusal = ErrnoText(errno);
    else if (!S_ISREG(st.st_mode))
        refusal = QStringLiteral("not a regular file");
    else if (!made && st.st_nlink != 1 && folder.writableByOthers())
        refusal
            = QStringLiteral("has more than one name (a hard link) in a folder another account can write");
    if (!refusal.isEmpty()) {
        ::close(fd);
        SetError(error, name + QStringLiteral(": ") + refusal);
        return -1;
    }
    if (made && (st.st_mode & 0777) != kNewFileMode)
        ::fchmod(fd, kNewFileMode); // a umask narrower than 027 took the group's read
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Truncation comes after every check, so a refused file is never emptied; a file just created
    // is already empty.
    if (access == Access::Truncate && !made && ::ftruncate(fd, 0) != 0) {
        const int truncateError = errno;
        ::close(fd);
        SetError(error, name + QStringLiteral(": ") + ErrnoText(truncateError));
        return -1;
    }
    if (created)
        *created = made;
    return fd;
}

int Open(const QString &path, Access access, bool *created, QString *error)
{
    const QFileInfo info(AbsolutePath(path));
    // The same split as MakeFolder: folder walked with the link checks, then the last name opened
    // within it.
    const SafeFolder folder = OpenFolder(info.absolutePath(), error);
    if (!folder.isOpen())
        return -1;
    return OpenIn(folder, info.fileName(), access, created, error);
}

bool ReadAll(const QString &path, QByteArray *content, qint64 maxBytes, QString *error)
{
    const int fd = Open(path, Access::Read, nullptr, error);
    if (fd < 0)
        return false;
    QByteArray bytes;
    char buffer[65536];
    // At most maxBytes are read: a longer file is cut there and still reported as success, and a
    // maxBytes of zero or less gives empty content.
    while (bytes.size() < maxBytes) {
        const ssize_t n = ::read(
            fd, buffer, static_cast<size_t>(std::min<qint64>(sizeof buffer, maxBytes - bytes.size())));
        // An interrupted read is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            SetError(error, path + QStringLiteral(": ") + ErrnoText(errno));
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    if (content)
        *content = bytes;
    return true;
}

bool Replace(const QString &path, const QByteArray &content, unsigned mode, QString *error)
{
    const QFileInfo info(AbsolutePath(path));
    const SafeFolder folder = OpenFolder(info.absolutePath(), error);
    if (!folder.isOpen())
        return false;
    const QByteArray name = QFile::encodeName(info.fileName());
    // Hidden and not ending like the file, so that a reader of the folder
    // (node_exporter reads "*.prom") passes it over meanwhile.
    const QByteArray temporary
        = '.' + name + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    // O_EXCL on the random name: if that name already exists the whole replace fails rather than
    // writing into it.
    const int fd = ::openat(folder.fd(), temporary.constData(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) {
        SetError(error, path + QStringLiteral(": ") + ErrnoText(errno));
        return false;
    }
    ::fchmod(fd, static_cast<mode_t>(mode));
    qint64 written = 0;
    bool ok = true;
    while (ok && written < content.size()) {
        const ssize_t n
            = ::write(fd, content.constData() + written, static_cast<size_t>(content.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns zero also stops the loop as a failure.
        ok = n > 0;
        written += std::max<ssize_t>(n, 0);
    }
    int failure = ok ? 0 : errno;
    // The content is flushed to disk before the rename makes it visible under the real name.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        failure = errno;
    }
    ::close(fd);
    // The rename swaps in the new file in one step, so a reader sees either the whole old content
    // or the whole new content.
    if (ok && ::renameat(folder.fd(), temporary.constData(), folder.fd(), name.constData()) != 0) {
        ok = false;
        failure = errno;
    }
    // On any failure the temporary is removed and the file at path is left as it was.
    if (!ok) {
        ::unlinkat(folder.fd(), temporary.constData(), 0);
        SetError(error, path + QStringLiteral(": ") + ErrnoText(failure));
    }
    return ok;
}

bool RemoveIn(const SafeFolder &folder, const QString &name)
{
    // Names with a slash are refused; unlinkat with flag 0 removes only entries that are not
    // folders, and an empty name fails there.
    if (!folder.isOpen() || name.contains(QLatin1Char('/')))
        return false;
    return ::unlinkat(folder.fd(), QFile::encodeName(name).constData(), 0) == 0;
}

} // namespace SafeFile
