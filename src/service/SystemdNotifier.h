#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The service manager's notify protocol (sd_notify): datagrams of
// "VARIABLE=value" lines to the socket named by NOTIFY_SOCKET. Without that
// variable (not started by the service manager as Type=notify) nothing is
// sent. The watchdog is pinged only when the manager asked for it
// (WATCHDOG_USEC, for this process when WATCHDOG_PID is set).
class SystemdNotifier final
{
public:
    // A disabled notifier sends nothing (a single run is no service).
    explicit SystemdNotifier(bool enabled);

    bool enabled() const { return m_enabled; }
    // The watchdog interval the manager asked for, 0 when none.
    qint64 watchdogMSecs() const { return m_watchdogMSecs; }

    void ready(const QString &status);
    void status(const QString &status);
    void watchdog();
    void stopping();

private:
    void send(const QByteArray &state);

    bool m_enabled;
    qint64 m_watchdogMSecs = 0;
};
