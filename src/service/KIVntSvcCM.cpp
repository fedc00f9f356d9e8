/*
 * Reports and changes, over the D-Bus system bus, the state of a systemd service unit, but only of
 * a unit whose ExecStart runs this program with the argument NTSERVICE. Every operation maps the
 * name with UnitName, resolves and checks the unit with LoadUnit and then its ExecStart, and only
 * then reads its properties or sends StartUnit, StopUnit, FreezeUnit or ThawUnit. Blocking forms
 * wait in a nested event loop and keep the error in m_lastError; Async forms chain callbacks tied
 * to a context object and hand their result to done. A checked unit travels as its object path,
 * starting with '/'; any other string is a status text.
 */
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
#include <QTimer>
#include <QVariantMap>

namespace {

const QString kManagerService = QStringLiteral("org.freedesktop.systemd1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.systemd1.Manager");
const QString kUnitInterface = QStringLiteral("org.freedesktop.systemd1.Unit");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kServiceInterface = QStringLiteral("org.freedesktop.systemd1.Service");

// A state asked for and awaited (the command line) waits at most this long
// for each answer: a manager that does not answer must not hold it for
// D-Bus's default 25 seconds.
constexpr int kStatusTimeoutMs = 5000;
// Nothing waits for a state asked without waiting (the windows): a manager
// that is busy for a while still answers, and the label follows.
constexpr int kLaterStatusTimeoutMs = 25000;
// A start or stop may wait for the user's authorisation (polkit).
constexpr int kRequestTimeoutMs = 60000;

// Empty, ".", localhost and this host's name, trimmed and in any case, count as local; every other
// name gets the no-manager answer, since only this machine's manager is asked.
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
    // AccessDenied is among these, so a bus that refuses the caller reads as no manager rather
    // than as an unknown unit.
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
    // With a timeout, a silent manager ends as an error reply after timeoutMs instead of leaving
    // the wait open.
    QDBusPendingCall pending = bus.asyncCall(call, timeoutMs);
    // The two checks skip the nested loop when the answer is already there. While loop.exec runs,
    // timers and user input are handled, so other code can run before this call returns.
    if (!pending.isFinished()) {
        QDBusPendingCallWatcher watcher(pending);
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        if (!watcher.isFinished())
            loop.exec();
    }
    return pending.reply();
}

// A call whose answer goes to then, on the context's thread; dropped with
// the context.
void CallLater(const QDBusConnection &bus, const QDBusMessage &call, int timeoutMs, QObject *context,
    std::function<void(const QDBusMessage &)> then)
{
    // The watcher is a child of context: if context is destroyed first, the watcher and its
    // connection go with it and then is never called.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, then = std::move(then)] {
        // deleteLater, not delete, because the watcher is still emitting finished while this runs.
        watcher->deleteLater();
        then(watcher->reply());
    });
}

// An answer known at once still comes later, as every other does.
template <typename F> void AnswerLater(QObject *context, F &&answer)
{
    // A zero-delay single shot runs answer from the event loop after the caller has returned, so
    // done never runs inside the Async call itself; if context is gone it does not run.
    QTimer::singleShot(0, context, std::forward<F>(answer));
}

// The commands of a service's ExecStart, as systemd publishes them:
// a(sasbttttuii), the path and argv of each first.
QList<QPair<QString, QStringList>> ExecCommands(const QVariant &value)
{
    QList<QPair<QString, QStringList>> out;
    // Get answers with the property wrapped in a variant; both wrapped and bare values are
    // accepted.
    const QVariant inner = value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
    if (!inner.canConvert<QDBusArgument>())
        return out;
    const QDBusArgument argument = inner.value<QDBusArgument>();
    // Any other layout gives an empty list, which RunsThisProgramIn treats as not ours.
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
        // Every field is read to move past the structure; only path and argv are kept. E.g.
        // ExecStart=/usr/bin/prog NTSERVICE gives ("/usr/bin/prog", ["/usr/bin/prog",
        // "NTSERVICE"]).
        argument >> path >> argv >> ignoreErrors >> startRealtime >> startMonotonic >> exitRealtime
            >> exitMonotonic >> pid >> code >> status;
        argument.endStructure();
        out.append({path, argv});
    }
    argument.endArray();
    return out;
}

// True when a unit's ExecStart answer runs this program as a service.
bool RunsThisProgramIn(const QDBusMessage &got)
{
    // An error reply is false; one matching command among several is enough.
    if (got.type() != QDBusMessage::ReplyMessage || got.arguments().isEmpty())
        return false;
    for (const auto &[execPath, argv] : ExecCommands(got.arguments().constFirst())) {
        if (KIVntSvcCM::RunsThisProgram(execPath, argv))
            return true;
    }
    return false;
}

// The state text of a unit's GetAll answer.
QString StatusOfProperties(const QDBusMessage &got)
{
    if (got.type() != QDBusMessage::ReplyMessage || got.arguments().isEmpty())
        return KIVntSvcCM::StatusQueryFailed();
    const QVariantMap properties = qdbus_cast<QVariantMap>(got.arguments().constFirst());
    // A name that matches no unit file still loads, as "not-found".
    if (properties.value(QStringLiteral("LoadState")).toString() == QLatin1String("not-found"))
        return KIVntSvcCM::StatusNotFound();
    // Without ActiveState no state can be told, so the query counts as failed.
    if (!properties.contains(QStringLiteral("ActiveState")))
        return KIVntSvcCM::StatusQueryFailed();
    // A missing FreezerState reads as empty, and the state then follows ActiveState alone.
    return KIVntSvcCM::StateText(properties.value(QStringLiteral("ActiveState")).toString(),
        properties.value(QStringLiteral("FreezerState")).toString());
}

QDBusMessage LoadUnitCall(const QString &unit)
{
    QDBusMessage load = QDBusMessage::createMethodCall(
        kManagerService, kManagerPath, kManagerInterface, QStringLiteral("LoadUnit"));
    // LoadUnit takes the full unit name and answers with the unit's object path.
    load << unit;
    return load;
}

QDBusMessage ExecStartCall(const QString &path)
{
    QDBusMessage get
        = QDBusMessage::createMethodCall(kManagerService, path, kPropertiesInterface, QStringLiteral("Get"));
    // ExecStart belongs to the Service interface, so it is asked on the unit's object under that
    // interface name.
    get << kServiceInterface << QStringLiteral("ExecStart");
    return get;
}

QDBusMessage UnitPropertiesCall(const QString &path)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        kManagerService, path, kPropertiesInterface, QStringLiteral("GetAll"));
    get << kUnitInterface;
    return get;
}

QDBusMessage RequestCall(const QString &method, const QString &unit, bool withMode)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(kManagerService, kManagerPath, kManagerInterface, method);
    call << unit;
    // "replace": a start cancels a pending stop and the reverse, as the
    // classic start and stop controls do.
    if (withMode)
        call << QStringLiteral("replace");
    // A desktop user may be asked for authorisation by the polkit agent.
    call.setInteractiveAuthorizationAllowed(true);
    return call;
}

} // namespace

bool KIVntSvcCM::RunsThisProgram(const QString &execPath, const QStringList &argv)
{
    // canonicalFilePath resolves links and relative parts and is empty for a file that does not
    // exist; the isEmpty check keeps two missing paths from matching. The arguments after argv[0],
    // joined by spaces, must be NTSERVICE in any case: "ntservice" matches, "NTSERVICE --verbose"
    // and no argument do not.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString program = QFileInfo(execPath).canonicalFilePath();
    return !self.isEmpty() && program == self
        && argv.mid(1).join(QLatin1Char(' ')).compare(QLatin1String("NTSERVICE"), Qt::CaseInsensitive) == 0;
}

// Returns the unit's object path when the unit runs this program, otherwise a status text, with
// the D-Bus error or the reason in m_lastError.
QString KIVntSvcCM::OurUnitPath(const QString &unit) const
{
    // LoadUnit, not GetUnit: systemd unloads a stopped unit that nothing
    // refers to, and GetUnit would call an installed service unknown.
    const QDBusMessage loaded = CallLettingEventsThrough(m_bus, LoadUnitCall(unit), kStatusTimeoutMs);
    if (loaded.type() != QDBusMessage::ReplyMessage) {
        m_lastError = loaded.errorName() + QStringLiteral(": ") + loaded.errorMessage();
        // Error names meaning no manager give the no-manager text; any other LoadUnit error counts
        // as an unknown unit.
        return IsNoManagerError(loaded.errorName()) ? StatusNoManager() : StatusNotFound();
    }
    const QString path = loaded.arguments().value(0).value<QDBusObjectPath>().path();
    // An answer without an object path counts as a failed query.
    if (path.isEmpty())
        return StatusQueryFailed();
    // Only a service that runs this very program as a service is watched or
    // steered: a configured name never reaches another unit (ssh.service).
    const QDBusMessage got = CallLettingEventsThrough(m_bus, ExecStartCall(path), kStatusTimeoutMs);
    if (RunsThisProgramIn(got))
        return path;
    // A reply that was read but did not match gives a plain reason; an error reply keeps the D-Bus
    // name and message.
    m_lastError = got.type() == QDBusMessage::ReplyMessage
        ? unit + QStringLiteral(" does not run this program with NTSERVICE")
        : got.errorName() + QStringLiteral(": ") + got.errorMessage();
    return StatusNotFound();
}

// The same two checks as OurUnitPath, chained through CallLater with the longer timeout; it sets
// no m_lastError, and done gets only the path or the status text.
void KIVntSvcCM::OurUnitPathAsync(const QString &unit, QObject *context, StatusDone done) const
{
    // The bus is copied into the callbacks so they need nothing from this object once the call has
    // returned.
    const QDBusConnection bus = m_bus;
    CallLater(bus, LoadUnitCall(unit), kLaterStatusTimeoutMs, context,
        [bus, context, done](const QDBusMessage &loaded) {
            if (loaded.type() != QDBusMessage::ReplyMessage) {
                done(IsNoManagerError(loaded.errorName()) ? StatusNoManager() : StatusNotFound());
                return;
            }
            const QString path = loaded.arguments().value(0).value<QDBusObjectPath>().path();
            if (path.isEmpty()) {
                done(StatusQueryFailed());
                return;
            }
            CallLater(bus, ExecStartCall(path), kLaterStatusTimeoutMs, context,
                [path, done](
                    const QDBusMessage &got) { done(RunsThisProgramIn(got) ? path : StatusNotFound()); });
        });
}

// The manager lives on the system bus; the second constructor takes any other connection instead.
KIVntSvcCM::KIVntSvcCM()
    : m_bus(QDBusConnection::systemBus())
{ }

KIVntSvcCM::KIVntSvcCM(const QDBusConnection &bus)
    : m_bus(bus)
{ }

// A plain name gets .service, e.g. "importer" becomes "importer.service"; "importer.service"
// stays, while "importer.timer" and "my unit" give an empty name, which callers report as not
// found.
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

// Freezer states take precedence over ActiveState, e.g. active and frozen gives Paused; an
// ActiveState not listed here gives an empty text.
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
    // Cleared first, so m_lastError only ever holds this call's error.
    m_lastError.clear();
    if (!IsLocalComputer(computer) || !m_bus.isConnected())
        return StatusNoManager();
    const QString unit = UnitName(service);
    if (unit.isEmpty())
        return StatusNotFound();

    const QString path = OurUnitPath(unit);
    // Not a path means OurUnitPath has already chosen the status text and set m_lastError.
    if (!path.startsWith(QLatin1Char('/')))
        return path; // the error text
    const QDBusMessage got = CallLettingEventsThrough(m_bus, UnitPropertiesCall(path), kStatusTimeoutMs);
    if (got.type() != QDBusMessage::ReplyMessage)
        m_lastError = got.errorName() + QStringLiteral(": ") + got.errorMessage();
    // The text comes from the answer even after an error reply, which then gives the failed-query
    // text.
    return StatusOfProperties(got);
}

void KIVntSvcCM::ServiceStatusAsync(
    const QString &computer, const QString &service, QObject *context, StatusDone done) const
{
    // The name is mapped first but checked after the computer and the bus, so the same answer wins
    // as in ServiceStatus.
    const QString unit = UnitName(service);
    if (!IsLocalComputer(computer) || !m_bus.isConnected()) {
        // Early answers still come from the event loop, as the D-Bus ones do.
        AnswerLater(context, [done] { done(StatusNoManager()); });
        return;
    }
    if (unit.isEmpty()) {
        AnswerLater(context, [done] { done(StatusNotFound()); });
        return;
    }
    const QDBusConnection bus = m_bus;
    OurUnitPathAsync(unit, context, [bus, context, done](const QString &path) {
        if (!path.startsWith(QLatin1Char('/'))) {
            done(path); // the error text
            return;
        }
        CallLater(bus, UnitPropertiesCall(path), kLaterStatusTimeoutMs, context,
            [done](const QDBusMessage &got) { done(StatusOfProperties(got)); });
    });
}

// Blocking request: the unit must pass the same ExecStart check first, and an empty unit name is
// reported as not found even when the computer is not local.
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
    const QDBusMessage call = RequestCall(method, unit, withMode);
    // QDBus::Block waits without processing events, for up to 60 seconds, long enough for a polkit
    // prompt to be answered.
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kRequestTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_lastError = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        return false;
    }
    // true only means the manager accepted the request; the unit's state can still change
    // afterwards.
    return true;
}

void KIVntSvcCM::requestAsync(const QString &computer, const QString &method, const QString &service,
    bool withMode, QObject *context, RequestDone done)
{
    const QString unit = UnitName(service);
    if (!IsLocalComputer(computer) || !m_bus.isConnected() || unit.isEmpty()) {
        const QString error = unit.isEmpty() ? StatusNotFound() : StatusNoManager();
        AnswerLater(context, [done, error] { done(false, error); });
        return;
    }
    const QDBusConnection bus = m_bus;
    // method, unit and withMode are copied into the callback, since the request is built only
    // after the unit has been checked.
    OurUnitPathAsync(unit, context, [bus, context, done, method, unit, withMode](const QString &path) {
        if (!path.startsWith(QLatin1Char('/'))) {
            done(false, path);
            return;
        }
        CallLater(bus, RequestCall(method, unit, withMode), kRequestTimeoutMs, context,
            [done](const QDBusMessage &reply) {
                if (reply.type() == QDBusMessage::ReplyMessage)
                    done(true, QString());
                else
                    done(false, reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
            });
    });
}

void KIVntSvcCM::StartServiceAsync(
    const QString &computer, const QString &service, QObject *context, RequestDone done)
{
    // Start and stop send the "replace" mode; freeze and thaw send the unit name alone.
    requestAsync(computer, QStringLiteral("StartUnit"), service, true, context, std::move(done));
}

void KIVntSvcCM::StopServiceAsync(
    const QString &computer, const QString &service, QObject *context, RequestDone done)
{
    requestAsync(computer, QStringLiteral("StopUnit"), service, true, context, std::move(done));
}

bool KIVntSvcCM::vbPauseService(const QString &computer, const QString &service)
{
    // FreezeUnit and ThawUnit take no mode, so withMode is false for pause and continue.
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
