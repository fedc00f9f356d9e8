#include "service/KIVntSvcCM.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QVariantMap>

namespace {

const QString kManagerService = QStringLiteral("org.freedesktop.systemd1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.systemd1.Manager");
const QString kUnitInterface = QStringLiteral("org.freedesktop.systemd1.Unit");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kServiceInterface = QStringLiteral("org.freedesktop.systemd1.Service");

// The windows ask for the state every second on the one thread: a manager
// that does not answer must not hold them for D-Bus's default 25 seconds.
constexpr int kStatusTimeoutMs = 5000;
// A start or stop may wait for the user's authorisation (polkit).
constexpr int kRequestTimeoutMs = 60000;

bool IsLocalComputer(const QString &computer)
{
    const QString name = computer.trimmed();
    return name.isEmpty() || name == QLatin1String(".")
        || name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || name.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

// Errors that mean no manager answers on the bus (as against a unit it does
// not know).
bool IsNoManagerError(const QString &errorName)
{
    static const QStringList names = {
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
        QStringLiteral("org.freedesktop.DBus.Error.Timeout"),
        QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
        QStringLiteral("org.freedesktop.DBus.Error.NoServer"),
        QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
    };
    return names.contains(errorName);
}

// A call whose answer is awaited with the event loop running: the windows
// stay responsive while the manager answers.
QDBusMessage CallLettingEventsThrough(const QDBusConnection &bus, const QDBusMessage &call, int timeoutMs)
{
    QDBusPendingCall pending = bus.asyncCall(call, timeoutMs);
    if (!pending.isFinished()) {
        QDBusPendingCallWatcher watcher(pending);
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        if (!watcher.isFinished())
            loop.exec();
    }
    return pending.reply();
}

// The commands of a service's ExecStart, as systemd publishes them:
// a(sasbttttuii), the path and argv of each first.
QList<QPair<QString, QStringList>> ExecCommands(const QVariant &value)
{
    QList<QPair<QString, QStringList>> out;
    const QVariant inner = value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
    if (!inner.canConvert<QDBusArgument>())
        return out;
    const QDBusArgument argument = inner.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a(sasbttttuii)"))
        return out;
    argument.beginArray();
    while (!argument.atEnd()) {
        QString path;
        QStringList argv;
        bool ignoreErrors = false;
        quint64 startRealtime = 0, startMonotonic = 0, exitRealtime = 0, exitMonotonic = 0;
        quint32 pid = 0;
        qint32 code = 0, status = 0;
        argument.beginStructure();
        argument >> path >> argv >> ignoreErrors >> startRealtime >> startMonotonic >> exitRealtime
            >> exitMonotonic >> pid >> code >> status;
        argument.endStructure();
        out.append({path, argv});
    }
    argument.endArray();
    return out;
}

} // namespace

bool KIVntSvcCM::RunsThisProgram(const QString &execPath, const QStringList &argv)
{
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString program = QFileInfo(execPath).canonicalFilePath();
    return !self.isEmpty() && program == self
        && argv.mid(1).join(QLatin1Char(' ')).compare(QLatin1String("NTSERVICE"), Qt::CaseInsensitive) == 0;
}

QString KIVntSvcCM::OurUnitPath(const QString &unit) const
{
    // LoadUnit, not GetUnit: systemd unloads a stopped unit that nothing
    // refers to, and GetUnit would call an installed service unknown.
    QDBusMessage load = QDBusMessage::createMethodCall(
        kManagerService, kManagerPath, kManagerInterface, QStringLiteral("LoadUnit"));
    load << unit;
    const QDBusMessage loaded = CallLettingEventsThrough(m_bus, load, kStatusTimeoutMs);
    if (loaded.type() != QDBusMessage::ReplyMessage) {
        m_lastError = loaded.errorName() + QStringLiteral(": ") + loaded.errorMessage();
        return IsNoManagerError(loaded.errorName()) ? StatusNoManager() : StatusNotFound();
    }
    const QString path = loaded.arguments().value(0).value<QDBusObjectPath>().path();
    if (path.isEmpty())
        return StatusQueryFailed();
    // Only a service that runs this very program as a service is watched or
    // steered: a configured name never reaches another unit (ssh.service).
    QDBusMessage get
        = QDBusMessage::createMethodCall(kManagerService, path, kPropertiesInterface, QStringLiteral("Get"));
    get << kServiceInterface << QStringLiteral("ExecStart");
    const QDBusMessage got = CallLettingEventsThrough(m_bus, get, kStatusTimeoutMs);
    if (got.type() != QDBusMessage::ReplyMessage || got.arguments().isEmpty()) {
        m_lastError = got.errorName() + QStringLiteral(": ") + got.errorMessage();
        return StatusNotFound();
    }
    for (const auto &[execPath, argv] : ExecCommands(got.arguments().constFirst())) {
        if (RunsThisProgram(execPath, argv))
            return path;
    }
    m_lastError = unit + QStringLiteral(" does not run this program with NTSERVICE");
    return StatusNotFound();
}

KIVntSvcCM::KIVntSvcCM()
    : m_bus(QDBusConnection::systemBus())
{ }

KIVntSvcCM::KIVntSvcCM(const QDBusConnection &bus)
    : m_bus(bus)
{ }

QString KIVntSvcCM::UnitName(const QString &service)
{
    static const QRegularExpression unitChars(QStringLiteral("^[A-Za-z0-9:_.\\\\@-]+$"));
    static const QRegularExpression suffix(
        QStringLiteral("\\.(service|socket|device|mount|automount|swap|target|path|timer|slice|scope)$"));
    QString unit = service.trimmed();
    const QRegularExpressionMatch other = suffix.match(unit);
    // Only a service is this program's: reboot.target is never a name here.
    if (other.hasMatch() && other.captured(1) != QLatin1String("service"))
        return {};
    if (!other.hasMatch())
        unit += QStringLiteral(".service");
    // systemd's own limit on unit names.
    if (unit.size() > 255 || !unitChars.match(unit).hasMatch() || unit.startsWith(QLatin1Char('.'))
        || unit.startsWith(QLatin1Char('@')))
        return {};
    return unit;
}

QString KIVntSvcCM::StateText(const QString &activeState, const QString &freezerState)
{
    if (freezerState == QLatin1String("frozen"))
        return QStringLiteral("Paused");
    if (freezerState == QLatin1String("freezing"))
        return QStringLiteral("Pause Pending");
    if (freezerState == QLatin1String("thawing"))
        return QStringLiteral("Continue Pending");
    // A unit that reloads its settings keeps running meanwhile.
    if (activeState == QLatin1String("active") || activeState == QLatin1String("reloading"))
        return QStringLiteral("Running");
    if (activeState == QLatin1String("inactive") || activeState == QLatin1String("failed"))
        return QStringLiteral("Stopped");
    if (activeState == QLatin1String("activating"))
        return QStringLiteral("Start Pending");
    if (activeState == QLatin1String("deactivating"))
        return QStringLiteral("Stop Pending");
    return {};
}

QString KIVntSvcCM::ServiceStatus(const QString &computer, const QString &service) const
{
    m_lastError.clear();
    if (!IsLocalComputer(computer) || !m_bus.isConnected())
        return StatusNoManager();
    const QString unit = UnitName(service);
    if (unit.isEmpty())
        return StatusNotFound();

    const QString path = OurUnitPath(unit);
    if (!path.startsWith(QLatin1Char('/')))
        return path; // the error text
    QDBusMessage get = QDBusMessage::createMethodCall(
        kManagerService, path, kPropertiesInterface, QStringLiteral("GetAll"));
    get << kUnitInterface;
    const QDBusMessage got = CallLettingEventsThrough(m_bus, get, kStatusTimeoutMs);
    if (got.type() != QDBusMessage::ReplyMessage || got.arguments().isEmpty()) {
        m_lastError = got.errorName() + QStringLiteral(": ") + got.errorMessage();
        return StatusQueryFailed();
    }
    const QVariantMap properties = qdbus_cast<QVariantMap>(got.arguments().constFirst());
    // A name that matches no unit file still loads, as "not-found".
    if (properties.value(QStringLiteral("LoadState")).toString() == QLatin1String("not-found"))
        return StatusNotFound();
    if (!properties.contains(QStringLiteral("ActiveState")))
        return StatusQueryFailed();
    return StateText(properties.value(QStringLiteral("ActiveState")).toString(),
        properties.value(QStringLiteral("FreezerState")).toString());
}

bool KIVntSvcCM::request(
    const QString &computer, const QString &method, const QString &service, bool withMode)
{
    m_lastError.clear();
    const QString unit = UnitName(service);
    if (!IsLocalComputer(computer) || !m_bus.isConnected() || unit.isEmpty()) {
        m_lastError = unit.isEmpty() ? StatusNotFound() : StatusNoManager();
        return false;
    }
    if (!OurUnitPath(unit).startsWith(QLatin1Char('/')))
        return false;
    QDBusMessage call
        = QDBusMessage::createMethodCall(kManagerService, kManagerPath, kManagerInterface, method);
    call << unit;
    // "replace": a start cancels a pending stop and the reverse, as the
    // classic start and stop controls do.
    if (withMode)
        call << QStringLiteral("replace");
    // A desktop user may be asked for authorisation by the polkit agent.
    call.setInteractiveAuthorizationAllowed(true);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kRequestTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_lastError = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        return false;
    }
    return true;
}

bool KIVntSvcCM::vbPauseService(const QString &computer, const QString &service)
{
    return request(computer, QStringLiteral("FreezeUnit"), service, false);
}

bool KIVntSvcCM::vbContinueService(const QString &computer, const QString &service)
{
    return request(computer, QStringLiteral("ThawUnit"), service, false);
}

bool KIVntSvcCM::vbStartService(const QString &computer, const QString &service)
{
    return request(computer, QStringLiteral("StartUnit"), service, true);
}

bool KIVntSvcCM::vbStopService(const QString &computer, const QString &service)
{
    return request(computer, QStringLiteral("StopUnit"), service, true);
}
