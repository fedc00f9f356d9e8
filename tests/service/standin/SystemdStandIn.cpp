#include "SystemdStandIn.h"

#include <QCoreApplication>

#include <QDBusMessage>
#include <QFile>
#include <QUuid>

namespace {

// A bus for processes of this user only, that lets every peer own any name
// and call anything.
QByteArray BusConfig(const QString &socket)
{
    // %1 is the socket path inside the temporary directory; EXTERNAL authentication checks the
    // peer's Unix user.
    return QStringLiteral(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:path=%1</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "</busconfig>\n")
        .arg(socket)
        .toUtf8();
}

// Loops because one readyRead can bring part of a line; each wait gives up after 10 seconds
// without new output. trimmed() drops the line break.
bool WaitForLine(QProcess &process, QByteArray &line)
{
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(10000))
            return false;
    }
    line = process.readLine().trimmed();
    return true;
}

} // namespace

// A new name per object: connectToBus with a name already in use returns that connection, so the
// shared and a bare instance would otherwise share one connection.
SystemdStandIn::SystemdStandIn(Manager manager)
    : m_connectionName(QStringLiteral("standin-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile f(config);
    if (!m_dir.isValid() || !f.open(QIODevice::WriteOnly)
        || f.write(BusConfig(m_dir.filePath(QStringLiteral("bus")))) < 0) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return;
    }
    f.close();

    // Standard output carries the address line; standard error is kept for the error text.
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    // --print-address=1 writes the address to standard output; --nofork keeps the daemon a child
    // that QProcess can stop.
    m_daemon.start(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--nosyslog"),
            QStringLiteral("--print-address=1")});
    QByteArray line;
    if (!m_daemon.waitForStarted(10000) || !WaitForLine(m_daemon, line)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString()
            + QString::fromLocal8Bit(m_daemon.readAllStandardError());
        return;
    }
    m_address = QString::fromUtf8(line);
    // Absent: the bus is up, and nobody owns org.freedesktop.systemd1.
    if (manager == Manager::Absent)
        return;

    m_standIn.start(qEnvironmentVariable("NT_BINARY_DIR") + QStringLiteral("/tests/service/systemd-standin"),
        {m_address});
    if (!m_standIn.waitForStarted(10000) || !WaitForLine(m_standIn, line) || line != "ready") {
        m_error = QStringLiteral("the systemd stand-in did not start: ") + m_standIn.errorString()
            + QString::fromLocal8Bit(m_standIn.readAllStandardError());
    }
}

SystemdStandIn::~SystemdStandIn()
{
    // Drops the connection before the daemon behind it goes away.
    QDBusConnection::disconnectFromBus(m_connectionName);
    for (QProcess *p : {&m_standIn, &m_daemon}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
}

QDBusConnection SystemdStandIn::bus() const
{
    // The first call connects; later calls return the same named connection.
    return QDBusConnection::connectToBus(m_address, m_connectionName);
}

bool SystemdStandIn::control(
    const QString &method, const QList<QVariant> &arguments, QList<QVariant> *out) const
{
    // The control object is reached under the manager's bus name, at /standin, apart from the
    // manager's own interface.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.systemd1"),
        QStringLiteral("/standin"), QStringLiteral("org.example.SystemdStandIn"), method);
    call.setArguments(arguments);
    // Waits up to 10 seconds; an error reply or a timeout gives false.
    const QDBusMessage reply = bus().call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    if (out)
        *out = reply.arguments();
    return true;
}

bool SystemdStandIn::setUnit(const QString &unit, const QString &activeState, const QString &freezerState,
    const QString &execPath, const QStringList &execArguments)
{
    // The last argument is the full command line: execPath first, then its arguments.
    return control(QStringLiteral("SetUnit"),
        {unit, activeState, freezerState, execPath, QStringList{execPath} + execArguments});
}

QString SystemdStandIn::OwnProgram()
{
    return QCoreApplication::applicationFilePath();
}

bool SystemdStandIn::removeUnit(const QString &unit)
{
    return control(QStringLiteral("RemoveUnit"), {unit});
}

QStringList SystemdStandIn::calls() const
{
    QList<QVariant> out;
    // On failure one explanatory entry is returned, so a QCOMPARE against the expected calls shows
    // why it failed.
    if (!control(QStringLiteral("Calls"), {}, &out))
        return {QStringLiteral("(the stand-in did not answer)")};
    return out.value(0).toStringList();
}

bool SystemdStandIn::clearCalls()
{
    return control(QStringLiteral("ClearCalls"), {});
}

bool SystemdStandIn::setDelay(int milliseconds)
{
    return control(QStringLiteral("SetDelay"), {milliseconds});
}
