/*
 * Gives the test process private host names. Enter moves the process into its own mount namespace
 * and bind-mounts over /etc/hosts a copy of it with the names in kNames appended. Address derives
 * each name's loopback address from the process id, so the same name maps to different addresses
 * in different test processes. A function-local error text links the calls: Ready is true only
 * after Enter has succeeded, and Error reports why it is not.
 */
#include "TestHosts.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testhosts {

namespace {

// The position in this list sets each name's last address octet (index + 1), so reordering the
// list changes the addresses.
const QStringList kNames = {QStringLiteral("api-test.example"), QStringLiteral("api-untrusted.example"),
    QStringLiteral("api-closed.example"), QStringLiteral("api-silent.example")};

QString &ErrorText()
{
    // Starts as a non-empty message so that Ready() is false until Enter() succeeds.
    static QString text = QStringLiteral("testhosts::Enter() was not called");
    return text;
}

QString SystemError(const char *what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QHostAddress Address(const QString &name)
{
    const auto pid = static_cast<quint32>(::getpid());
    // x takes bits 8 to 13 of the pid (64 to 127) and y the low byte. For example, pid 4660
    // (0x1234) gives x = 64 + 18 = 82 and y = 52, so api-test.example becomes 127.82.52.1.
    const quint32 x = 64 + ((pid >> 8) & 0x3f);
    const quint32 y = pid & 0xff;
    // A name not in the list gives indexOf -1, so n = 0.
    const quint32 n = static_cast<quint32>(kNames.indexOf(name)) + 1;
    return QHostAddress((127u << 24) | (x << 16) | (y << 8) | n);
}

bool Enter()
{
    if (::geteuid() != 0) {
        ErrorText()
            = QStringLiteral("the private host names need root (a mount namespace of the test's own)");
        return false;
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        ErrorText() = SystemError("unshare(CLONE_NEWNS)");
        return false;
    }
    // Recursively making / private keeps the bind mount below from spreading to the host's mount
    // namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        ErrorText() = SystemError("mount --make-rprivate /");
        return false;
    }
    QFile system(QStringLiteral("/etc/hosts"));
    // An unreadable system file gives an empty base; a last line without a newline is ended so the
    // added lines start on their own lines.
    QByteArray hosts = system.open(QIODevice::ReadOnly) ? system.readAll() : QByteArray();
    if (!hosts.isEmpty() && !hosts.endsWith('\n'))
        hosts += '\n';
    for (const QString &name : kNames)
        hosts += Address(name).toString().toLatin1() + ' ' + name.toLatin1() + '\n';
    // The pid in the file name keeps copies made by parallel test processes apart.
    const QByteArray copy = "/tmp/nt-test-hosts-" + QByteArray::number(::getpid());
    QFile file(QString::fromLatin1(copy));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(hosts) != hosts.size()) {
        ErrorText() = QStringLiteral("cannot write ") + file.fileName();
        return false;
    }
    file.close();
    // The file is readable by everyone, so lookups by other users can still read /etc/hosts.
    file.setPermissions(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const bool mounted = ::mount(copy.constData(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
    // The error text is captured before unlink, because unlink may change errno.
    const QString failure = mounted ? QString() : SystemError("mount --bind over /etc/hosts");
    ::unlink(copy.constData()); // the mount keeps the file
    if (!mounted) {
        ErrorText() = failure;
        return false;
    }
    // Clearing the text is what makes Ready() return true.
    ErrorText().clear();
    return true;
}

bool Ready()
{
    return ErrorText().isEmpty();
}

QString Error()
{
    return ErrorText();
}

} // namespace testhosts
