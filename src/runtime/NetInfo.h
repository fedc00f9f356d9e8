#pragma once

#include <QString>

// Host information collected once at start-up for the "Running on " line of
// the log. Linux values: WinVersion is the kernel type, WinBuild the kernel
// version and WinDirectory the root folder. Never fails: missing values are
// empty ("?" for the computer name).
class NetInfo final
{
public:
    void GetNetInfo();

    QString WinVersion() const { return m_winVersion; }
    QString WinBuild() const { return m_winBuild; }
    QString WinDirectory() const { return m_winDirectory; }
    QString WorkStation() const { return m_workStation; }
    QString NetUser() const { return m_netUser; }
    QString IPAddrs() const { return m_ipAddrs; }
    QString AllTextDump() const { return m_allTextDump; }

    // The summary line built from the values (also used by tests).
    static QString BuildTextDump(const QString &version, const QString &build, const QString &ip,
        const QString &workStation, const QString &user);
    // The first IPv4 address of a host name, dotted decimal; empty on failure.
    static QString FirstIPv4Address(const QString &hostName);

private:
    QString m_winVersion;
    QString m_winBuild;
    QString m_winDirectory;
    QString m_workStation;
    QString m_netUser;
    QString m_ipAddrs;
    QString m_allTextDump;
};
