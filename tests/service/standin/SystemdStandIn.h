#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private D-Bus bus (its own dbus-daemon) with the systemd stand-in
// (tests/service/standin/main.cpp) answering as org.freedesktop.systemd1 on
// it: the service views' tests run against it where systemd cannot run.
// Both processes end with the object.
//
//     SystemdStandIn manager;
//     QVERIFY2(manager.isValid(), qPrintable(manager.error()));
//     manager.setUnit("norvtamo-r52817@plant1.service", "active");
//     KIVntSvcCM cm(manager.bus());
//
// Programs started by the test reach it as their system bus through
// DBUS_SYSTEM_BUS_ADDRESS = address().
class SystemdStandIn final
{
public:
    // Absent: the bus alone, nobody owns org.freedesktop.systemd1.
    enum class Manager { Present, Absent };
    explicit SystemdStandIn(Manager manager = Manager::Present);
    ~SystemdStandIn();
    SystemdStandIn(const SystemdStandIn &) = delete;
    SystemdStandIn &operator=(const SystemdStandIn &) = delete;

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString address() const { return m_address; }
    // The test's own connection to the private bus.
    QDBusConnection bus() const;

    // Adds or changes a unit (a full unit name, "x.service"). Its ExecStart
    // runs execPath with the argument NTSERVICE; by default the running
    // program (the test itself), so that the program under test takes it for
    // its own service. An empty execPath publishes no ExecStart.
    bool setUnit(const QString &unit, const QString &activeState,
        const QString &freezerState = QStringLiteral("running"), const QString &execPath = OwnProgram(),
        const QStringList &execArguments = {QStringLiteral("NTSERVICE")});
    static QString OwnProgram();
    bool removeUnit(const QString &unit);
    // The manager calls received, "StartUnit x.service replace", in order.
    QStringList calls() const;
    bool clearCalls();
    // Every later answer of the manager comes this many milliseconds late.
    bool setDelay(int milliseconds);

private:
    bool control(
        const QString &method, const QList<QVariant> &arguments, QList<QVariant> *out = nullptr) const;

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QProcess m_standIn;
    QString m_address;
    QString m_connectionName;
    QString m_error;
};
