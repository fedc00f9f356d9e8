#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

// The service manager seen from the program: the state of a named service
// and the start, stop, pause and continue requests, through systemd's D-Bus
// API (org.freedesktop.systemd1 on the system bus).
//
// A service name is a unit name ("norvtamo-r52817@plant1.service"); without
// a unit suffix ".service" is added. Only a service unit whose ExecStart runs
// this very program (the real path of its first word is the real path of the
// running program) with the argument NTSERVICE is watched or steered; any
// other name, and any other kind of unit (reboot.target), is "ERROR: Service
// not found!". The manager's answers are awaited with the event loop running
// (or, by the Async calls, not awaited at all). The states read are the unit's
// ActiveState and FreezerState, shown as the classic texts:
//
//     FreezerState frozen / freezing / thawing -> "Paused" / "Pause Pending" / "Continue Pending"
//     ActiveState active, reloading            -> "Running"
//     ActiveState inactive, failed             -> "Stopped"
//     ActiveState activating / deactivating    -> "Start Pending" / "Stop Pending"
//     anything else                            -> "" (unknown state)
//
// Pause and continue are systemd's FreezeUnit and ThawUnit: the service's
// processes are held by the cgroup freezer (its timers stop, nothing is
// lost) and released again; the unit stays "active" meanwhile.
class KIVntSvcCM final
{
public:
    // The system bus (DBUS_SYSTEM_BUS_ADDRESS when set).
    KIVntSvcCM();
    // Another bus: the tests' private bus with a stand-in manager.
    explicit KIVntSvcCM(const QDBusConnection &bus);

    static QString StatusNoManager()
    {
        return QStringLiteral("ERROR: Unable to connect to service manager!");
    }
    static QString StatusNotFound() { return QStringLiteral("ERROR: Service not found!"); }
    static QString StatusQueryFailed() { return QStringLiteral("ERROR: Unable to get status!"); }

    // "computer" is the computer's name; only the local computer (the empty
    // text, "localhost" or this host's name) is reachable: any other gives
    // "ERROR: Unable to connect to service manager!".
    QString ServiceStatus(const QString &computer, const QString &service) const;
    // The requests; failures (no rights, a unit in a wrong state) are not
    // reported to the user: the next status shows the real state. The
    // result, and lastError(), are for the log and the tests.
    bool vbPauseService(const QString &computer, const QString &service);
    bool vbContinueService(const QString &computer, const QString &service);
    bool vbStartService(const QString &computer, const QString &service);
    bool vbStopService(const QString &computer, const QString &service);
    // The D-Bus error of the last failed request or status query.
    QString lastError() const { return m_lastError; }

    // The same without waiting: the answer comes later through done, on the
    // context's thread and never after the context is gone. Nothing waits
    // for the manager meanwhile (the windows' polls, and a request that
    // polkit holds for the user's password, leave the window free).
    using StatusDone = std::function<void(const QString &status)>;
    using RequestDone = std::function<void(bool ok, const QString &error)>;
    void ServiceStatusAsync(
        const QString &computer, const QString &service, QObject *context, StatusDone done) const;
    void StartServiceAsync(
        const QString &computer, const QString &service, QObject *context, RequestDone done);
    void StopServiceAsync(
        const QString &computer, const QString &service, QObject *context, RequestDone done);

    // The state text of a unit's ActiveState and FreezerState.
    static QString StateText(const QString &activeState, const QString &freezerState);
    // The unit name of a service name: trimmed, ".service" added when it has
    // no unit suffix; empty when it cannot be a service unit's name.
    static QString UnitName(const QString &service);
    // True when an ExecStart command (its path and argv) runs this program
    // as a service.
    static bool RunsThisProgram(const QString &execPath, const QStringList &argv);

private:
    // The unit's object path when it is this program's service; otherwise
    // the status error text (which does not begin with "/").
    QString OurUnitPath(const QString &unit) const;
    // The same, answered later.
    void OurUnitPathAsync(const QString &unit, QObject *context, StatusDone done) const;
    bool request(const QString &computer, const QString &method, const QString &service, bool withMode);
    void requestAsync(const QString &computer, const QString &method, const QString &service, bool withMode,
        QObject *context, RequestDone done);

    QDBusConnection m_bus;
    mutable QString m_lastError;
};
