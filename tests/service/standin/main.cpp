// A stand-in for systemd's service manager on a private D-Bus bus, for the
// tests of the service views (systemd itself cannot run in these machines'
// containers). It owns the name org.freedesktop.systemd1 on the bus whose
// address is its one argument and answers the few calls the program makes,
// the way systemd answers them:
//
//   org.freedesktop.systemd1.Manager at /org/freedesktop/systemd1:
//     LoadUnit(s) -> o      any well-formed name; an unknown unit loads as "not-found"
//     GetUnit(s) -> o       known units only, else org.freedesktop.systemd1.NoSuchUnit
//     StartUnit(s, s) -> o  the unit becomes "active"
//     StopUnit(s, s) -> o   the unit becomes "inactive"
//     FreezeUnit(s)         an active unit's FreezerState becomes "frozen"
//     ThawUnit(s)           ... "running" again
//   org.freedesktop.DBus.Properties Get / GetAll of org.freedesktop.systemd1.Unit
//     at /org/freedesktop/systemd1/unit/<escaped name>: Id, LoadState,
//     ActiveState, SubState, FreezerState; and of
//     org.freedesktop.systemd1.Service: ExecStart, with systemd's own
//     signature a(sasbttttuii) (path, argv, ignore errors, four time
//     stamps, pid, code, status), empty for an unknown unit.
//
// The tests set the units up and read what was asked through the interface
// org.example.SystemdStandIn at /standin: SetUnit(name, activeState,
// freezerState, execPath, execArgv), RemoveUnit(name), Calls() -> as
// ("StartUnit x.service replace", ...), ClearCalls(), SetDelay(ms): every
// later answer of the manager comes that many milliseconds late. It prints "ready" once
// it owns the name.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QRegularExpression>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>

namespace {

const QString kManagerPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kUnitPrefix = QStringLiteral("/org/freedesktop/systemd1/unit/");
const QString kManager = QStringLiteral("org.freedesktop.systemd1.Manager");
const QString kUnit = QStringLiteral("org.freedesktop.systemd1.Unit");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kControl = QStringLiteral("org.example.SystemdStandIn");

const QString kService = QStringLiteral("org.freedesktop.systemd1.Service");

struct Unit
{
    QString active = QStringLiteral("inactive");
    QString freezer = QStringLiteral("running");
    QString execPath;
    QStringList execArgv;
};

// One command of ExecStart, marshalled as systemd does: (sasbttttuii).
struct ExecCommand
{
    QString path;
    QStringList argv;
};

} // namespace

Q_DECLARE_METATYPE(ExecCommand)

namespace {

QDBusArgument &operator<<(QDBusArgument &argument, const ExecCommand &command)
{
    argument.beginStructure();
    argument << command.path << command.argv << false << quint64(0) << quint64(0) << quint64(0) << quint64(0)
             << quint32(0) << qint32(0) << qint32(0);
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ExecCommand &command)
{
    bool ignore = false;
    quint64 t = 0;
    quint32 pid = 0;
    qint32 code = 0;
    argument.beginStructure();
    argument >> command.path >> command.argv >> ignore >> t >> t >> t >> t >> pid >> code >> code;
    argument.endStructure();
    return argument;
}

// systemd's bus path escaping: every byte but letters and digits as _xx.
QString EscapedPath(const QString &name)
{
    QString out;
    for (const char c : name.toUtf8()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out += QLatin1Char(c);
        else
            out += QStringLiteral("_%1").arg(static_cast<uchar>(c), 2, 16, QLatin1Char('0'));
    }
    return out;
}

QString UnescapedName(const QString &escaped)
{
    QByteArray out;
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == QLatin1Char('_') && i + 2 < escaped.size()) {
            out += static_cast<char>(escaped.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += escaped[i].toLatin1();
        }
    }
    return QString::fromUtf8(out);
}

bool WellFormed(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9:_.\\\\@-]+\\.[a-z]+$"));
    return re.match(name).hasMatch();
}

class StandIn final : public QDBusVirtualObject
{
public:
    QString introspect(const QString &path) const override
    {
        Q_UNUSED(path);
        return {};
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString path = message.path();
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        const QString first = args.value(0).toString();
        // The manager's answers may come late (SetDelay), as from a manager
        // that is busy or waits for a polkit password; the control answers
        // at once.
        const int delay = message.interface() == kControl ? 0 : m_delayMs;
        auto send = [&connection, delay](const QDBusMessage &answer) {
            if (delay <= 0) {
                connection.send(answer);
                return;
            }
            QTimer::singleShot(delay, [connection, answer] { connection.send(answer); });
        };
        auto reply = [&](const QList<QVariant> &out) {
            send(message.createReply(out));
            return true;
        };
        auto error = [&](const QString &name, const QString &text) {
            send(message.createErrorReply(name, text));
            return true;
        };
        auto noSuchUnit = [&]() {
            return error(QStringLiteral("org.freedesktop.systemd1.NoSuchUnit"),
                QStringLiteral("Unit %1 not loaded.").arg(first));
        };
        auto unitPath = [](const QString &name) {
            return QVariant::fromValue(QDBusObjectPath(kUnitPrefix + EscapedPath(name)));
        };
        auto job = [&]() {
            return reply({QVariant::fromValue(
                QDBusObjectPath(QStringLiteral("/org/freedesktop/systemd1/job/%1").arg(++m_jobs)))});
        };

        if (message.interface() == kControl) {
            if (member == QLatin1String("SetUnit")) {
                m_units[first] = Unit{args.value(1).toString(), args.value(2).toString(),
                    args.value(3).toString(), args.value(4).toStringList()};
                return reply({});
            }
            if (member == QLatin1String("RemoveUnit")) {
                m_units.remove(first);
                return reply({});
            }
            if (member == QLatin1String("Calls"))
                return reply({m_calls});
            if (member == QLatin1String("SetDelay")) {
                m_delayMs = args.value(0).toInt();
                return reply({});
            }
            if (member == QLatin1String("ClearCalls")) {
                m_calls.clear();
                return reply({});
            }
        }

        if (path == kManagerPath && message.interface() == kManager) {
            QStringList call{member};
            for (const QVariant &a : args)
                call << a.toString();
            m_calls << call.join(QLatin1Char(' '));
            if (!WellFormed(first))
                return error(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                    QStringLiteral("Unit name %1 is not valid.").arg(first));
            const auto unit = m_units.find(first);
            if (member == QLatin1String("LoadUnit"))
                return reply({unitPath(first)});
            if (unit == m_units.end())
                return noSuchUnit();
            if (member == QLatin1String("GetUnit"))
                return reply({unitPath(first)});
            if (member == QLatin1String("StartUnit")) {
                unit->active = QStringLiteral("active");
                return job();
            }
            if (member == QLatin1String("StopUnit")) {
                unit->active = QStringLiteral("inactive");
                unit->freezer = QStringLiteral("running");
                return job();
            }
            if (member == QLatin1String("FreezeUnit") || member == QLatin1String("ThawUnit")) {
                if (unit->active != QLatin1String("active"))
                    return error(QStringLiteral("org.freedesktop.systemd1.UnitInactive"),
                        QStringLiteral("Unit %1 is not active.").arg(first));
                unit->freezer = member == QLatin1String("FreezeUnit") ? QStringLiteral("frozen")
                                                                      : QStringLiteral("running");
                return reply({});
            }
        }

        if (path.startsWith(kUnitPrefix) && message.interface() == kProperties) {
            const QString name = UnescapedName(path.mid(kUnitPrefix.size()));
            const auto unit = m_units.constFind(name);
            QVariantMap properties;
            properties.insert(QStringLiteral("Id"), name);
            properties.insert(QStringLiteral("LoadState"),
                unit == m_units.constEnd() ? QStringLiteral("not-found") : QStringLiteral("loaded"));
            const Unit state = unit == m_units.constEnd() ? Unit() : *unit;
            properties.insert(QStringLiteral("ActiveState"), state.active);
            properties.insert(QStringLiteral("SubState"),
                state.active == QLatin1String("active") ? QStringLiteral("running") : QStringLiteral("dead"));
            properties.insert(QStringLiteral("FreezerState"), state.freezer);
            if (first == kService && member == QLatin1String("Get")
                && args.value(1).toString() == QLatin1String("ExecStart")) {
                QList<ExecCommand> commands;
                if (unit != m_units.constEnd() && !unit->execPath.isEmpty())
                    commands.append(ExecCommand{unit->execPath, unit->execArgv});
                return reply({QVariant::fromValue(QDBusVariant(QVariant::fromValue(commands)))});
            }
            if (first != kUnit)
                return error(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"), first);
            if (member == QLatin1String("GetAll"))
                return reply({properties});
            if (member == QLatin1String("Get"))
                return reply({QVariant::fromValue(QDBusVariant(properties.value(args.value(1).toString())))});
        }

        return error(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
            QStringLiteral("%1.%2 at %3").arg(message.interface(), member, path));
    }

private:
    QMap<QString, Unit> m_units;
    QStringList m_calls;
    int m_jobs = 0;
    int m_delayMs = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<ExecCommand>();
    qDBusRegisterMetaType<QList<ExecCommand>>();
    if (argc != 2) {
        std::fprintf(stderr, "usage: systemd-standin BUS-ADDRESS\n");
        return 2;
    }
    QDBusConnection bus
        = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("bus"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "systemd-standin: cannot connect to %s\n", argv[1]);
        return 1;
    }
    StandIn standIn;
    if (!bus.registerVirtualObject(QStringLiteral("/"), &standIn, QDBusConnection::SubPath)
        || !bus.registerService(QStringLiteral("org.freedesktop.systemd1"))) {
        std::fprintf(stderr, "systemd-standin: cannot own org.freedesktop.systemd1\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // Runs until the fixture ends it.
    return app.exec();
}
