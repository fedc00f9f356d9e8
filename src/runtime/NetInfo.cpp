/*
 * Gathers host facts for the start-up log line: GetNetInfo fills each field from QSysInfo, the
 * password database and a host-name lookup, and then builds the summary text from those fields, so
 * AllTextDump holds nothing until GetNetInfo has run.
 */
#include "runtime/NetInfo.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace {

// The user name as read into a 25-character buffer: a name that does not fit
// (24 characters and the terminator) gives the empty text.
QString UserName()
{
    const passwd *pw = getpwuid(geteuid());
    if (!pw || !pw->pw_name)
        return {};
    const QString name = QString::fromLocal8Bit(pw->pw_name);
    // The limit is counted in local 8-bit bytes, not characters: a 24-byte name is kept, and a
    // 25-byte name gives the empty text.
    return name.toLocal8Bit().size() < 25 ? name : QString();
}

} // namespace

void NetInfo::GetNetInfo()
{
    m_winVersion = QSysInfo::kernelType().isEmpty() ? QStringLiteral("Unknown") : QSysInfo::kernelType();
    // Only the exact kernel type "linux" is capitalised; any other type stays as Qt reports it.
    if (m_winVersion == QLatin1String("linux"))
        m_winVersion = QStringLiteral("Linux");
    m_winBuild = QSysInfo::kernelVersion();
    m_winDirectory = QStringLiteral("/");
    m_workStation = QSysInfo::machineHostName();
    if (m_workStation.isEmpty())
        m_workStation = QStringLiteral("?");
    m_netUser = UserName();
    // Resolves the machine's own name with a blocking lookup; a name that does not resolve leaves
    // the address empty.
    m_ipAddrs = FirstIPv4Address(QSysInfo::machineHostName());
    m_allTextDump = BuildTextDump(m_winVersion, m_winBuild, m_ipAddrs, m_workStation, m_netUser);
}

QString NetInfo::BuildTextDump(const QString &version, const QString &build, const QString &ip,
    const QString &workStation, const QString &user)
{
    return version + QLatin1Char(' ') + build + QStringLiteral(", IP Address = ") + ip
        + QStringLiteral(", Workstation = ") + workStation + QStringLiteral(", Network User = ") + user;
}

QString NetInfo::FirstIPv4Address(const QString &hostName)
{
    const QString name = hostName.trimmed();
    if (name.isEmpty())
        return {};
    const QHostInfo info = QHostInfo::fromName(name);
    if (info.error() != QHostInfo::NoError)
        return {};
    // The first IPv4 address in the order the resolver gives them; IPv6 addresses are passed over,
    // so an IPv6-only host gives the empty text.
    for (const QHostAddress &a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a.toString();
    }
    return {};
}
