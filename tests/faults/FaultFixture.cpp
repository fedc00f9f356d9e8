/*
 * Shared helpers for the fault scenarios. OwnServers starts a private PostgreSQL and MariaDB
 * through scripts/test-servers in temporary folders and points the NT_* environment variables at
 * them for every later fixture. It hands cleanup to a ServerReaper in case the process dies, and
 * its destructor stops both servers, releases the reaper and restores the saved environment.
 * SilentPort holds a listening loopback socket that never accepts, the SQL helpers install a
 * write-recording trigger, seed approved rows in FAC1 and count what a run changed, and
 * CompareWithSource checks each 15-minute slot of a stored variable against the reduced source
 * readings.
 */
#include "FaultFixture.h"

#include "config/KIVConfiguration.h"
#include "runtime/SharedHelpers.h"
#include "support/TestApp.h"
#include "support/TestSecrets.h"
#include "support/TestServers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QThread>

#include <cmath>
#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace EngineFixture;

namespace FaultFixture {

QString RandomText(int length)
{
    // sizeof alphabet counts the terminating NUL, so bounded(sizeof alphabet - 1) picks only among
    // the 57 visible characters; I, O, l, 0 and 1 are not in the set.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QString out;
    for (int i = 0; i < length; ++i)
        out += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    return out;
}

void EndWithTheTest(QProcess &process)
{
    // The modifier runs in the child between fork and exec, so the parent-death signal is armed in
    // the started program itself and stays set across exec.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

int FreePort()
{
    // Binding to port 0 lets the kernel pick an unused loopback port, which getsockname then reads
    // back; the socket is closed before returning, and 0 is returned when bind or getsockname
    // fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

namespace {

bool PortAnswers(const QString &port)
{
    // Connects with a one-second limit, so a single call can take up to a second.
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port.toUShort());
    return s.waitForConnected(1000);
}

bool WaitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so a condition already true returns at once; each
    // round sleeps 100 ms, so a slow condition such as PortAnswers (up to 1 s) stretches the real
    // wait past timeoutMs.
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(100);
    }
    return true;
}

} // namespace

OwnServers::OwnServers()
{
    m_pgPort = QString::number(FreePort());
    m_mariaPort = QString::number(FreePort());
    m_pgPassword = RandomText(24);
    m_mariaPassword = RandomText(24);
    testsecrets::registerSecret(m_pgPassword);
    testsecrets::registerSecret(m_mariaPassword);
    // The four variables are saved before anything can fail, so the destructor restores them even
    // after an early return; an unset variable is saved as empty.
    for (const char *name : {"NT_PG_PORT", "NT_PG_PASSWORD", "NT_MARIADB_PORT", "NT_MARIADB_PASSWORD"})
        m_savedEnv.insert(name, qgetenv(name));
    if (!m_pgDir.isValid() || !m_mariaDir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    // The servers' users must reach their data folders (a temporary folder is 0700).
    for (const QTemporaryDir *dir : {&m_pgDir, &m_mariaDir})
        QFile::setPermissions(dir->path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::ExeOther);
    // The reaper starts before either server, so a process that dies while a server is starting
    // still gets both folders stopped and removed.
    m_reaper = std::make_unique<ServerReaper>(QStringList{m_pgDir.path(), m_mariaDir.path()});
    if (!m_reaper->error().isEmpty()) {
        m_error = m_reaper->error();
        return;
    }
    // Set before the scripts run: runScript copies the process environment, so the scripts and
    // every later fixture see these ports and passwords.
    qputenv("NT_PG_PORT", m_pgPort.toUtf8());
    qputenv("NT_PG_PASSWORD", m_pgPassword.toUtf8());
    qputenv("NT_MARIADB_PORT", m_mariaPort.toUtf8());
    qputenv("NT_MARIADB_PASSWORD", m_mariaPassword.toUtf8());
    QString output;
    // MariaDB starts only after PostgreSQL answers; output holds the last script's merged output,
    // which goes into m_error.
    if (!runScript(m_pgDir.path(), QStringLiteral("start-pg"), &output) || !postgresAnswers())
        m_error = QStringLiteral("the own PostgreSQL server did not start: ") + output;
    else if (!runScript(m_mariaDir.path(), QStringLiteral("start-mariadb"), &output) || !mariaDbAnswers())
        m_error = QStringLiteral("the own MariaDB server did not start: ") + output;
}

OwnServers::~OwnServers()
{
    // The result of the PostgreSQL stop script is ignored; the wait below gives its port up to 30
    // s to close, while stopMariaDb also waits for MariaDB's pid file.
    runScript(m_pgDir.path(), QStringLiteral("stop"));
    stopMariaDb();
    WaitUntil([this] { return !PortAnswers(m_pgPort); }, 30000);
    // Release comes after both stops: if the process dies during them, the watcher still gets no
    // "done" and stops the servers itself.
    if (m_reaper)
        m_reaper->release();
    for (auto it = m_savedEnv.cbegin(); it != m_savedEnv.cend(); ++it) {
        // An empty saved value unsets the variable, so one that was set to an empty string comes
        // back unset.
        if (it.value().isEmpty())
            qunsetenv(it.key().constData());
        else
            qputenv(it.key().constData(), it.value());
    }
}

bool OwnServers::runScript(const QString &folder, const QString &action, QString *output) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The script finds its server folder through NT_SERVER_DIR; the script itself is located
    // through NT_SOURCE_DIR.
    env.insert(QStringLiteral("NT_SERVER_DIR"), folder);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"),
        {qEnvironmentVariable("NT_SOURCE_DIR") + QStringLiteral("/scripts/test-servers"), action});
    // Up to three minutes; output is read even after a time-out or failure, and success needs a
    // normal exit with code 0.
    const bool done = p.waitForFinished(180000);
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool OwnServers::stopMariaDb()
{
    // The server removes its pid file last, after its final writes.
    const QString pidFile = m_mariaDir.filePath(QStringLiteral("mariadb.pid"));
    // Short-circuits: no waiting when the stop script fails; otherwise up to 60 s until the port
    // is closed and the pid file is gone.
    return runScript(m_mariaDir.path(), QStringLiteral("stop"))
        && WaitUntil([&] { return !PortAnswers(m_mariaPort) && !QFile::exists(pidFile); }, 60000);
}

bool OwnServers::startMariaDb()
{
    return runScript(m_mariaDir.path(), QStringLiteral("start-mariadb")) && mariaDbAnswers();
}

bool OwnServers::mariaDbAnswers() const
{
    QString error;
    // Success means an empty error text from MariaDb; the query result itself is not looked at.
    MariaDb(QStringLiteral("select 1"), &error);
    return error.isEmpty();
}

bool OwnServers::stopPostgres()
{
    return runScript(m_pgDir.path(), QStringLiteral("stop"))
        && WaitUntil([this] { return !PortAnswers(m_pgPort); }, 60000);
}

bool OwnServers::startPostgres()
{
    return runScript(m_pgDir.path(), QStringLiteral("start-pg")) && postgresAnswers();
}

bool OwnServers::postgresAnswers() const
{
    QString error;
    // Asks the postgres database; success means an empty error text, whatever the query returns.
    Psql(QStringLiteral("postgres"), QStringLiteral("select 1"), &error);
    return error.isEmpty();
}

SilentPort::SilentPort()
{
    // SOCK_CLOEXEC keeps the socket out of programs the test starts; listen with backlog 64 lets
    // the kernel complete handshakes that nobody accepts. On any failure m_port stays 0.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(m_fd, 64) == 0
        && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        m_port = ntohs(a.sin_port);
}

SilentPort::~SilentPort()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString AddWriteCounter(const QString &facility)
{
    QString error;
    // The trigger fires after each inserted or updated dataddf row and records its varid and
    // datestamp; SECURITY DEFINER runs that insert with the function owner's rights. Returns
    // psql's error text, empty on success.
    Psql(facility,
        QStringLiteral(
            "CREATE TABLE nt_writes (varid integer, datestamp timestamp);\n"
            "CREATE FUNCTION nt_count_write() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS $$\n"
            "BEGIN INSERT INTO nt_writes VALUES (NEW.varid, NEW.datestamp); RETURN NEW; END $$;\n"
            "CREATE TRIGGER nt_count_write AFTER INSERT OR UPDATE ON dataddf\n"
            "  FOR EACH ROW EXECUTE FUNCTION nt_count_write();"),
        &error);
    return error;
}

void ResetWriteCounter(const QString &facility)
{
    Psql(facility, QStringLiteral("TRUNCATE nt_writes"));
}

int DoubledWrites(int varid, const QString &facility)
{
    // Counts datestamps recorded more than once for varid: records at 10:00, 10:00 and 10:15 give
    // 1.
    return Psql(facility,
        QStringLiteral("select count(*) from (select datestamp from nt_writes where varid = %1 "
                       "group by datestamp having count(*) > 1) d")
            .arg(varid))
        .trimmed()
        .toInt();
}

QString SeedApproved(int varid, const KivDate &first, int count)
{
    QString error;
    // generate_series(0, count - 1) is inclusive, so count 6 from 03:00 gives six slots, 03:00 to
    // 08:00; the slots are kept in nt_approved_slots for ApprovedOverwritten, and everything goes
    // into FAC1 whatever the caller's facility.
    Psql(QStringLiteral("FAC1"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS nt_approved_slots (datestamp timestamp);\n"
                       "INSERT INTO nt_approved_slots SELECT timestamp '%2' + n * interval '1 hour' "
                       "FROM generate_series(0, %3) n;\n"
                       "INSERT INTO dataddf (varid, datestamp, curvalue, status, forced, audituser, "
                       "audittimestamp) SELECT %1, datestamp, -777, 200, 0, 'APPROVER', localtimestamp "
                       "FROM nt_approved_slots;")
            .arg(varid)
            .arg(first.format(QStringLiteral("yyyy-mm-dd hh:nn:ss")))
            .arg(count - 1),
        &error);
    return error;
}

int ApprovedOverwritten(int varid)
{
    // Sum of two counts: approver rows whose value or status changed, plus slots that have no
    // approver row left.
    return Psql(QStringLiteral("FAC1"),
               QStringLiteral("select count(*) from dataddf where varid = %1 and audituser = 'APPROVER' "
                              "and not (curvalue = -777 and status = 200)")
                   .arg(varid))
               .trimmed()
               .toInt()
        // A write replaces the row and its audit user: a slot that lost its
        // approver's row counts too.
        + Psql(QStringLiteral("FAC1"),
            QStringLiteral("select count(*) from nt_approved_slots a where not exists (select 1 from "
                           "dataddf d where d.varid = %1 and d.datestamp = a.datestamp and "
                           "d.audituser = 'APPROVER')")
                .arg(varid))
              .trimmed()
              .toInt();
}

Comparison CompareWithSource(const QList<Reading> &readings, const QString &tag, const QString &statistic,
    int decimals, int varid, const KivDate &from, const KivDate &end, const QString &facility)
{
    Comparison c;
    // The stored values of varid in dataddf, keyed by slot time.
    const QMap<KivDate, double> stored = StoredValues(facility, QStringLiteral("dataddf"), varid);
    // Only slots whose whole 15 minutes fit before end: from 00:00 to 01:00 gives 00:00, 00:15,
    // 00:30 and 00:45, not 01:00.
    for (KivDate t = from; t.addMinutes(15) <= end; t = t.addMinutes(15)) {
        const auto value = Reduce(readings, tag, statistic, t, t.addMinutes(15));
        // A slot with no reduced source value is not checked at all.
        if (!value)
            continue;
        // A missing slot reads as 0 here, so it falls through and is counted as lost.
        if (stored.value(t, 0) == -777)
            continue; // approved: kept as it was
        // The expected value is rounded to the variable's decimals like the stored one, then
        // matched within 1e-9.
        const double expected = RoundHalfAway(*value, decimals);
        if (!stored.contains(t)) {
            ++c.lost;
        } else if (std::abs(stored.value(t) - expected) > 1e-9) {
            ++c.wrong;
        } else {
            continue;
        }
        // Only the first lost or wrong slot is named.
        if (c.firstProblem.isEmpty())
            c.firstProblem = t.format(QStringLiteral("yyyy-mm-dd hh:nn"));
    }
    return c;
}

QString FakeTimeLibrary()
{
    return QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1");
}

QString ServiceLog(const TestApp &app)
{
    QString text;
    // Files are joined in the order logFiles returns them; only paths containing _ntservice are
    // read.
    for (const QString &path : app.logFiles()) {
        QFile f(path);
        if (path.contains(QStringLiteral("_ntservice")) && f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

QString StartWithReadings(std::unique_ptr<OwnServers> &servers, KivDate &day0,
    QList<EngineFixture::Reading> &readings, const QString &database,
    QList<EngineFixture::Reading> (*make)(const KivDate &day0))
{
    // Servers first: their constructor sets the NT_* variables that the loader then uses.
    servers = std::make_unique<OwnServers>();
    if (!servers->error().isEmpty())
        return servers->error();
    // day0 is midnight two days before today.
    day0 = Now().dateOnly().addDays(-2);
    readings = make(day0);
    return EngineFixture::LoadReadings(database, readings);
}

void ScheduleMinutely(KIVConfiguration &config, const KivDate &lastRun, int minutes)
{
    // The last-run date is written as mm-dd-yyyy hh:nn:ss, unlike the yyyy-mm-dd form used in the
    // SQL helpers.
    config.setItem(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"),
        lastRun.format(QStringLiteral("mm-dd-yyyy hh:nn:ss")));
    config.setItem(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY"), QStringLiteral("YES"));
    config.setItem(
        QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY_MINUTE"), QString::number(minutes));
}

} // namespace FaultFixture
