#include "service/SystemdNotifier.h"

#include <systemd/sd-daemon.h>

namespace {

// A status is one line of the protocol: a line break would start another
// variable.
QByteArray StatusLine(const QString &status)
{
    QByteArray text = status.toUtf8();
    text.replace('\n', ' ');
    text.replace('\r', ' ');
    return QByteArrayLiteral("STATUS=") + text;
}

} // namespace

SystemdNotifier::SystemdNotifier(bool enabled)
    : m_enabled(enabled)
{
    uint64_t usec = 0;
    if (m_enabled && sd_watchdog_enabled(0, &usec) > 0)
        m_watchdogMSecs = static_cast<qint64>(usec / 1000);
}

void SystemdNotifier::ready(const QString &status)
{
    send(QByteArrayLiteral("READY=1\n") + StatusLine(status));
}

void SystemdNotifier::status(const QString &status)
{
    send(StatusLine(status));
}

void SystemdNotifier::watchdog()
{
    if (m_watchdogMSecs > 0)
        send(QByteArrayLiteral("WATCHDOG=1"));
}

void SystemdNotifier::stopping()
{
    send(QByteArrayLiteral("STOPPING=1"));
}

void SystemdNotifier::send(const QByteArray &state)
{
    // Nothing to do without NOTIFY_SOCKET; a failed send changes nothing
    // for the program, which runs on whether anybody listens or not.
    if (m_enabled)
        sd_notify(0, state.constData());
}
