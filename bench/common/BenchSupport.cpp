/*
 * Shared helpers for the benchmark programs. Connection settings come from the environment with
 * fixed defaults, and the psql and mariadb command-line clients build the MariaDB source readings
 * and the PostgreSQL target, while KivConnection builds an SQLite source. BenchApp points the
 * process-wide AppContext at its own logger, configuration, message box and network objects, so it
 * must exist before any configuration item is set or any source is used. RunProcess spawns
 * children, optionally under the capture preload, and measures wall time, CPU time and peak
 * memory; RunReplay builds on it and parses the replay program's key=value output. Progress goes
 * to stderr through Say, and tab-separated RESULT lines go to stdout through Result and Note.
 */
#include "common/BenchSupport.h"

#include "config/CommonKeys.h"
#include "config/KIVConfiguration.h"
#include "config/SourceDefaults.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/KivError.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/NetInfo.h"

#include "common/Replay.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char **environ;

namespace ntbench {

// These accessors read the environment on every call and fall back to a fixed default, so a
// variable set after start-up still takes effect.
QString PgPort()
{
    return qEnvironmentVariable("NT_PG_PORT", QStringLiteral("55432"));
}

QString PgSuperPassword()
{
    return qEnvironmentVariable("NT_PG_PASSWORD", QStringLiteral("ntsuper"));
}

QString MariaPort()
{
    return qEnvironmentVariable("NT_MARIADB_PORT", QStringLiteral("53306"));
}

QString KivdbaPassword()
{
    return qEnvironmentVariable("NORVTAMO_KIVDBA_PASSWORD", QStringLiteral("N7tmo"));
}

QString SourceDir()
{
    return qEnvironmentVariable("NT_SOURCE_DIR", QStringLiteral(NT_SOURCE_DIR));
}

// Unlike SourceDir, the build directory comes only from the compile-time macro and has no
// environment override.
QString BinaryDir()
{
    return QStringLiteral(NT_BINARY_DIR);
}

// std::exit runs no destructors of local objects, so stack objects such as a QTemporaryDir in main
// are not removed when a helper dies.
void Die(const QString &what)
{
    std::fprintf(stderr, "bench: %s\n", qPrintable(what));
    std::fflush(stderr);
    std::exit(1);
}

Trace LoadOrDie(const QString &path)
{
    Trace t;
    std::string error;
    if (!LoadTrace(path.toStdString(), t, &error))
        Die(QString::fromStdString(error));
    return t;
}

// stderr is flushed on each line so progress keeps its order with other output, and stdout stays
// free for RESULT lines.
void Say(const QString &text)
{
    std::fprintf(stderr, "  %s\n", qPrintable(text));
    std::fflush(stderr);
}

namespace {

// Input is written to the tool's stdin, and stdout comes back as text. Failing to start, running
// past 1800000 ms (30 minutes), crashing or exiting non-zero all end the benchmark, with the
// tool's stderr in the message.
QString Tool(const QString &program, const QStringList &args, const QString &input,
    const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted())
        Die(program + QStringLiteral(" did not start"));
    // Closing stdin gives the client the end of its SQL script; without it the client would wait
    // for more input until the timeout.
    p.write(input.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(1800000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        Die(program + QStringLiteral(" failed: ") + QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// KivDate format tokens: "nn" is minutes, giving for example "2026-01-10 07:05:00".
QString SqlDate(const KivDate &d)
{
    return d.format(QStringLiteral("yyyy-mm-dd hh:nn:ss"));
}

} // namespace

// -X skips the user's psqlrc, and -At prints bare unaligned values without headers.
// ON_ERROR_STOP=1 turns any failing statement into a non-zero exit, which Tool makes fatal. The
// password travels in PGPASSWORD rather than on the command line.
QString Psql(const QString &database, const QString &sql)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), PgSuperPassword());
    return Tool(QStringLiteral("psql"),
        {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-At"), QStringLiteral("-v"),
            QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
            QStringLiteral("-p"), PgPort(), QStringLiteral("-U"), QStringLiteral("postgres"),
            QStringLiteral("-d"), database},
        sql, env);
}

// -N drops column names and -B prints tab-separated batch output, so a single-value query returns
// just that value, e.g. "1".
QString MariaDb(const QString &sql)
{
    return Tool(QStringLiteral("mariadb"),
        {QStringLiteral("-h127.0.0.1"), QStringLiteral("-P") + MariaPort(), QStringLiteral("-unt"),
            QStringLiteral("-p") + qEnvironmentVariable("NT_MARIADB_PASSWORD", QStringLiteral("nt")),
            QStringLiteral("-N"), QStringLiteral("-B")},
        sql);
}

// The number is padded to three digits: 7 gives "T007" and 42 gives "T042".
QString Tag(int variable)
{
    return QStringLiteral("T%1").arg(variable, 3, 10, QLatin1Char('0'));
}

void EnsureMariaSource(const QString &database, int variables, const KivDate &from, const KivDate &to)
{
    // The recorded size and span of an earlier build, if any.
    QString meta;
    // The table's existence is checked first because selecting from a missing table would make the
    // client fail and Tool end the run.
    const QString exists = MariaDb(QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE "
                                                  "table_schema = '%1' AND table_name = 'bench_meta'")
                                       .arg(database))
                               .trimmed();
    if (exists == QLatin1String("1")) {
        meta = MariaDb(
            QStringLiteral("SELECT CONCAT(variables, '|', DATE_FORMAT(first_ts, '%Y-%m-%d %H:%i:%s'), "
                           "'|', DATE_FORMAT(last_ts, '%Y-%m-%d %H:%i:%s')) FROM %1.bench_meta")
                .arg(database))
                   .trimmed();
    }
    // With no metadata, meta is empty and splits into one part, so the size test fails and the
    // source is rebuilt.
    const QStringList parts = meta.split(QLatin1Char('|'));
    if (parts.size() == 3 && parts[0].toInt() == variables) {
        const auto first = KivDate::parse(parts[1]);
        const auto last = KivDate::parse(parts[2]);
        // Reuse needs the same tag count and a recorded span that covers the asked span on both
        // ends.
        if (first && last && *first <= from && *last >= to) {
            Say(QStringLiteral("MariaDB source %1 reused (%2 tags, %3 to %4)")
                    .arg(database)
                    .arg(variables)
                    .arg(parts[1], parts[2]));
            return;
        }
    }
    // Six hours more than asked, so runs in the next hours reuse the data.
    const KivDate end = to.addHours(6);
    const qint64 minutes = KivDate::diffMinutes(from, end);
    Say(QStringLiteral("building the MariaDB source %1: %2 tags + PUMP, %3 one-minute readings each ...")
            .arg(database)
            .arg(variables)
            .arg(minutes + 1));
    // The arg calls fill the lowest markers first: database and start date take %1 and %2, then
    // minutes %3, variables %4 and the end date %5. DATE-style % codes are not numbered markers
    // and stay untouched. Values are 10 + ((minute*7 + tag*13) mod 97) * 0.37, so they range from
    // 10 to 45.52. PUMP is 1 for the first 40 minutes of every 70 and 0 otherwise. bench_meta is
    // written last, so a build that stops part-way leaves no metadata and is redone.
    MariaDb(QStringLiteral(
        "DROP DATABASE IF EXISTS %1; CREATE DATABASE %1; USE %1;"
        "CREATE TABLE readings (ts DATETIME NOT NULL, tag VARCHAR(32) NOT NULL, val DOUBLE,"
        " PRIMARY KEY (tag, ts));"
        "INSERT INTO readings SELECT TIMESTAMP '%2' + INTERVAL m.seq MINUTE, CONCAT('T', LPAD(t.seq, 3, "
        "'0')),"
        " 10 + MOD(m.seq * 7 + t.seq * 13, 97) * 0.37 FROM seq_1_to_%4 t CROSS JOIN seq_0_to_%3 m"
        " ORDER BY t.seq, m.seq;"
        "INSERT INTO readings SELECT TIMESTAMP '%2' + INTERVAL m.seq MINUTE, 'PUMP', IF(MOD(m.seq, 70) < 40, "
        "1, 0)"
        " FROM seq_0_to_%3 m;"
        "CREATE TABLE bench_meta (variables INT, first_ts DATETIME, last_ts DATETIME);"
        "INSERT INTO bench_meta VALUES (%4, '%2', '%5');")
                .arg(database, SqlDate(from))
                .arg(minutes)
                .arg(variables)
                .arg(SqlDate(end)));
}

// The file is always removed and rebuilt, holds no PUMP tag, and covers exactly from..to. Its
// readings use the same formula as the MariaDB source, so a tag and minute give the same value in
// both.
void MakeSqliteSource(const QString &path, int variables, const KivDate &from, const KivDate &to)
{
    QFile::remove(path);
    const qint64 minutes = KivDate::diffMinutes(from, to);
    Say(QStringLiteral("building the SQLite source %1: %2 tags, %3 one-minute readings each ...")
            .arg(path)
            .arg(variables)
            .arg(minutes + 1));
    KivConnection cnn;
    cnn.setConnectionString(QStringLiteral("Provider=SQLite3;Data Source=") + path + QLatin1Char(';'));
    cnn.setCommandTimeout(600);
    try {
        cnn.Open();
        cnn.Execute(QStringLiteral("CREATE TABLE readings (ts DATETIME NOT NULL, tag VARCHAR(32) NOT NULL, "
                                   "val DOUBLE, PRIMARY KEY (tag, ts))"));
        // The recursive CTEs count minutes 0..minutes and tags 1..variables. substr('000' || j,
        // -3) keeps the last three digits, matching Tag for tags up to 999. The strftime % codes
        // pass through arg unchanged.
        cnn.Execute(
            QStringLiteral("WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM m WHERE i < %1),"
                           " t(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM t WHERE j < %2)"
                           " INSERT INTO readings SELECT strftime('%Y-%m-%d %H:%M:%S', '%3', '+' || i || "
                           "' minutes'), 'T' || substr('000' || j, -3), 10 + ((i * 7 + j * 13) % 97) * 0.37"
                           " FROM t, m ORDER BY j, i")
                .arg(minutes)
                .arg(variables)
                .arg(SqlDate(from)));
        cnn.Close();
    } catch (const KivError &e) {
        // Any KivError from opening, creating or inserting ends the benchmark with the driver's
        // description.
        Die(QStringLiteral("the SQLite source: ") + e.description());
    }
}

namespace {

// The lock file target-kit/create and the tests' kit helper take; held
// until this process ends.
void HoldKitLock()
{
    // The descriptor is static and never closed, so the flock lasts until the process exits, and a
    // second call returns at once.
    static int fd = -1;
    // A caller that holds the lock already says so, as for target-kit/create.
    if (fd >= 0 || qEnvironmentVariable("NORVTAMO_KIT_LOCK_HELD") == QLatin1String("1"))
        return;
    const QString dir = qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp"));
    // The lock name includes TMPDIR and the PostgreSQL port, so kits on different ports do not
    // block each other.
    const QString path
        = QDir(dir).filePath(QStringLiteral("norvtamo-target-kit-127.0.0.1-%1.lock").arg(PgPort()));
    // O_CLOEXEC keeps spawned children from inheriting the descriptor and holding the lock after
    // this process ends.
    const int f = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (f < 0)
        Die(QStringLiteral("cannot open ") + path);
    // Non-blocking tries one second apart, 900 of them, give the 15-minute limit; the waiting
    // message is printed only after the first failure.
    for (int waited = 0; ::flock(f, LOCK_EX | LOCK_NB) != 0; ++waited) {
        if (waited == 0)
            Say(QStringLiteral("waiting for the target kit (a test is using it) ..."));
        if (waited >= 900)
            Die(QStringLiteral("the target kit stayed in use for 15 minutes"));
        ::sleep(1);
    }
    fd = f;
}

} // namespace

// The lock is taken before the kit is rebuilt, so a test using the same kit is never changed under
// it.
void MakeTarget(int collector, const QStringList &statistics)
{
    HoldKitLock();
    Say(QStringLiteral("building the target kit (1 facility, %1 hourly variables) ...")
            .arg(statistics.size()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), PgSuperPassword());
    // This tells the create script that the lock is already held here, so it does not wait on a
    // lock its own parent holds.
    env.insert(QStringLiteral("NORVTAMO_KIT_LOCK_HELD"), QStringLiteral("1"));
    env.insert(QStringLiteral("NORVTAMO_KIVDBA_PASSWORD"), KivdbaPassword());
    Tool(SourceDir() + QStringLiteral("/target-kit/create"),
        {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), PgPort(),
            QStringLiteral("--user"), QStringLiteral("postgres"), QStringLiteral("--facilities"),
            QStringLiteral("1")},
        QString(), env);
    Psql(QStringLiteral("KIVROOT"),
        QStringLiteral("INSERT INTO z8_server (interface_id, name, description, enabled, override_audituser, "
                       "audituser, collector_dateadjust, collector_kivtimezoneid, lu_id, lu_version) VALUES "
                       "(%1, 'Bench', 'Benchmark collector', -1, 'BENCH', 'ADMIN', 0, 99, 52817, '8.0.0');")
            .arg(collector));
    QStringList rows;
    for (int v = 1; v <= statistics.size(); ++v) {
        // With v = 1, statistic "AVERAGE" and collector 5, this builds (1, 1001, 'Bench 1', 'H',
        // 'L/s', 3, 'T001', 'AVERAGE', 1, 0, 'SAME', 5, -1). The tag matches the source's tag for
        // variable 1.
        rows << QStringLiteral("(%1, %2, 'Bench %1', 'H', 'L/s', 3, '%3', '%4', 1, 0, 'SAME', %5, -1)")
                    .arg(v)
                    .arg(1000 + v)
                    .arg(Tag(v), statistics[v - 1])
                    .arg(collector);
    }
    Psql(QStringLiteral("FAC1"),
        QStringLiteral(
            "INSERT INTO settings VALUES ('LockDate', '2000-01-01 00:00:00');"
            "INSERT INTO vardesc (varid, varnum, name, vartype, units, decplaces, scadatag, statistic, "
            "scalefactor, source_cnn_approval, interfacetype, z8_interface_id, z8_enabled) VALUES ")
            + rows.join(QLatin1Char(',')) + QLatin1Char(';'));
}

// This empties the written hourly data and the run and queue rows, but keeps the variables, so the
// next run starts from an empty target with the same setup.
void ResetTarget()
{
    Psql(QStringLiteral("FAC1"), QStringLiteral("TRUNCATE dataddh;"));
    Psql(QStringLiteral("KIVROOT"), QStringLiteral("DELETE FROM z8_server_run; DELETE FROM calcqueue;"));
}

// These are the objects the global AppContext points at. They live exactly as long as their
// BenchApp.
struct BenchApp::Impl
{
    KIVLoggerTXT logger;
    KIVConfiguration config;
    KIVmsgBoxHandler msgBox;
    NetInfo netInfo;
};

// ResetApp clears whatever context an earlier BenchApp left. The context is global, so only the
// most recently built BenchApp is in effect.
BenchApp::BenchApp(const QString &dir, int verbosity, bool serviceMode)
    : d(new Impl)
{
    ResetApp();
    AppContext &app = App();
    app.ProgramDir = dir;
    app.ExeName = QStringLiteral("norvtamo-r52817");
    app.NTServiceMode = serviceMode;
    app.logger = &d->logger;
    app.configuration = &d->config;
    app.msgBoxHandler = &d->msgBox;
    app.netInfo = &d->netInfo;
    // As the program sets its log up.
    d->logger.setLogPath(dir + QStringLiteral("/log"));
    d->logger.setEnabled(true);
    d->logger.setBufferLength(1);
    d->logger.setVerbosity(verbosity);
    d->logger.setPostfix(QStringLiteral("_bench"));
    d->msgBox.setLogHandler(&d->logger);
    d->msgBox.setSilentOperation(true);
    d->config.setLogHandler(&d->logger);
    d->config.setPath(dir + QStringLiteral("/norvtamo-r52817.xml"));
    DefineCommonKeys(d->config, Now());
    DefineSourceDefaults(d->config);
}

// The log is closed and the context reset before d is deleted, so the global pointers never refer
// to freed objects.
BenchApp::~BenchApp()
{
    d->logger.closeLog();
    ResetApp();
    delete d;
}

KIVConfiguration &BenchApp::config()
{
    return d->config;
}

void WriteProgramFolder(const QString &dir, const QMap<QString, QString> &settings, const QString &passphrase)
{
    QDir().mkpath(dir);
    // The old configuration is removed so only the given settings and the defaults end up in the
    // new file.
    QFile::remove(dir + QStringLiteral("/norvtamo-r52817.xml"));
    {
        // The key variable is set only for the save and then restored; a previous empty value is
        // treated as unset.
        const QByteArray keyBefore = qgetenv("NORVTAMO_CONFIG_KEY");
        if (!passphrase.isEmpty())
            qputenv("NORVTAMO_CONFIG_KEY", passphrase.toUtf8());
        // The inner block destroys this BenchApp, closing its log and resetting the context,
        // before the log folder is removed below.
        BenchApp app(dir, 0, false);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            app.config().setItem(it.key(), it.value());
        if (!passphrase.isEmpty()) {
            app.config().setItem(QStringLiteral("OPTIONS\\ENCRYPT_PROTECT_CONFIG"), QStringLiteral("YES"));
            app.config().setEncryptData(true);
        }
        const bool saved = app.config().SaveConfig();
        if (keyBefore.isEmpty())
            qunsetenv("NORVTAMO_CONFIG_KEY");
        else
            qputenv("NORVTAMO_CONFIG_KEY", keyBefore);
        if (!saved)
            Die(QStringLiteral("cannot write the configuration in ") + dir);
    }
    // The log folder is removed so that ReadLogs later sees only what the copied program writes.
    QDir(dir + QStringLiteral("/log")).removeRecursively();
    const QString built = BinaryDir() + QStringLiteral("/src/norvtamo-r52817");
    const QString program = dir + QStringLiteral("/norvtamo-r52817");
    // QFile::copy does not overwrite an existing file, hence the remove first; the copy then takes
    // the built program's permissions, including the execute bit.
    QFile::remove(program);
    if (!QFile::copy(built, program))
        Die(QStringLiteral("cannot copy ") + built);
    QFile::setPermissions(program, QFile::permissions(built));
}

namespace {

// The path is returned so callers can hand the written file straight on.
QString WriteFile(const QString &path, const QString &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text.toUtf8()) < 0)
        Die(QStringLiteral("cannot write ") + path);
    return path;
}

} // namespace

// Both ini writers use the same file name, so one directory holds one DSN. The ini file carries no
// user or password; those come from the configuration settings.
QString WriteMariaOdbcIni(const QString &dir, const QString &dsn, const QString &database)
{
    return WriteFile(dir + QStringLiteral("/odbc.ini"),
        QStringLiteral("[%1]\nDriver=MariaDB Unicode\nServer=127.0.0.1\nPort=%2\nDatabase=%3\n")
            .arg(dsn, MariaPort(), database));
}

QString WriteSqliteOdbcIni(const QString &dir, const QString &dsn, const QString &file)
{
    return WriteFile(dir + QStringLiteral("/odbc.ini"),
        QStringLiteral("[%1]\nDriver=SQLite3\nDatabase=%2\n").arg(dsn, file));
}

void ApplyMariaSourceSettings(BenchApp &app, const QString &dsn)
{
    const QMap<QString, QString> s = SourceSettings(
        dsn, QStringLiteral("nt"), qEnvironmentVariable("NT_MARIADB_PASSWORD", QStringLiteral("nt")));
    for (auto it = s.cbegin(); it != s.cend(); ++it)
        app.config().setItem(it.key(), it.value());
}

// The table and column names match the readings table built by EnsureMariaSource and
// MakeSqliteSource.
QMap<QString, QString> SourceSettings(const QString &dsn, const QString &user, const QString &password)
{
    return {
        {QStringLiteral("R52817\\DB_CONN_DBMS_TYPE"), QStringLiteral("7")},
        {QStringLiteral("R52817\\DB_CONN_OLE_DB_PROVIDER"), dsn},
        {QStringLiteral("R52817\\DB_CONN_SOURCE"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("R52817\\DB_CONN_USERNAME"), user},
        {QStringLiteral("R52817\\DB_CONN_PASSWORD"), password},
        {QStringLiteral("R52817\\DATA_TYPE_FILTER"), QStringLiteral("FALSE")},
        {QStringLiteral("R52817\\MONTHLY_TABLES"), QStringLiteral("FALSE")},
        {QStringLiteral("R52817\\TABLE_COUNT"), QStringLiteral("1")},
        {QStringLiteral("R52817\\TABLE1\\NAME"), QStringLiteral("readings")},
        {QStringLiteral("R52817\\TABLE1\\FORMAT"), QStringLiteral("1")},
        {QStringLiteral("R52817\\TABLE1\\DATE_COL"), QStringLiteral("ts")},
        {QStringLiteral("R52817\\TABLE1\\TAG_COL"), QStringLiteral("tag")},
        {QStringLiteral("R52817\\TABLE1\\VALUE_COL"), QStringLiteral("val")},
    };
}

QString CaptureLibrary()
{
    return BinaryDir() + QStringLiteral("/bench/libnt_bench_capture.so");
}

// Only lines with a resolved absolute path count. After the arrow, mid(arrow + 3) starts at the
// path, and the first space-separated field drops the load address. The dynamic loader is skipped.
QString RuntimePreload(const QString &program, int *count)
{
    QStringList libraries;
    const QString listed = Tool(QStringLiteral("ldd"), {program}, QString());
    for (const QString &line : listed.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // "\tlibQt6Core.so.6 => /usr/lib/x86_64-linux-gnu/libQt6Core.so.6 (0x...)"
        const qsizetype arrow = line.indexOf(QStringLiteral("=> /"));
        if (arrow < 0)
            continue;
        const QString path = line.mid(arrow + 3).section(QLatin1Char(' '), 0, 0);
        if (!path.contains(QStringLiteral("/ld-linux")))
            libraries << path;
    }
    if (libraries.isEmpty())
        Die(QStringLiteral("ldd listed no library of ") + program);
    // count holds only the ldd libraries; the idle-thread library is appended after it, last in
    // the colon-separated list.
    if (count)
        *count = static_cast<int>(libraries.size());
    libraries << BinaryDir() + QStringLiteral("/bench/libnt_bench_idle_thread.so");
    return libraries.join(QLatin1Char(':'));
}

QString ReplayProgram()
{
    return BinaryDir() + QStringLiteral("/bench/bench_replay");
}

QMap<QString, QString> OdbcEnvironment(const QString &odbcIni)
{
    return {{QStringLiteral("ODBCSYSINI"), BinaryDir() + QStringLiteral("/odbc")},
        {QStringLiteral("ODBCINI"), odbcIni}};
}

ProcessRun RunProcess(const QString &program, const QStringList &args, const QMap<QString, QString> &env,
    const QString &capture)
{
    // The environment: this process's, with `env` and the capture settings
    // put over it (the capture is never inherited by accident).
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Inherited preload settings are removed before env is applied, so only a non-empty capture
    // path turns capture on.
    e.remove(QStringLiteral("LD_PRELOAD"));
    e.remove(QStringLiteral("NT_BENCH_CAPTURE"));
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        e.insert(it.key(), it.value());
    if (!capture.isEmpty()) {
        e.insert(QStringLiteral("LD_PRELOAD"), CaptureLibrary());
        e.insert(QStringLiteral("NT_BENCH_CAPTURE"), capture);
    }
    // The byte arrays stay alive in envStore and argStore while the raw pointers in envp and argv
    // are used by posix_spawn.
    std::vector<QByteArray> envStore;
    for (const QString &kv : e.toStringList())
        envStore.push_back(kv.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &b : envStore)
        envp.push_back(b.data());
    envp.push_back(nullptr);
    std::vector<QByteArray> argStore{program.toLocal8Bit()};
    for (const QString &a : args)
        argStore.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : argStore)
        argv.push_back(b.data());
    argv.push_back(nullptr);

    QTemporaryFile out;
    if (!out.open())
        Die(QStringLiteral("no temporary file"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdout and stderr both go to one temporary file, so output keeps its interleaving; stdin is
    // /dev/null so the child never waits on input.
    posix_spawn_file_actions_adddup2(&actions, out.handle(), 1);
    posix_spawn_file_actions_adddup2(&actions, out.handle(), 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The child gets the program's directory as its working directory by switching this process's
    // directory around the spawn. "/a/b/prog" gives "/a/b", and a name without a slash gives an
    // empty string, which leaves the directory alone.
    const QString cwd = program.section(QLatin1Char('/'), 0, -2);
    const QString here = QDir::currentPath();
    if (!cwd.isEmpty())
        QDir::setCurrent(cwd);

    ProcessRun run;
    pid_t pid = 0;
    run.startNs = MonotonicNs();
    // posix_spawn does not search PATH, so program must be a path.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    QDir::setCurrent(here);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        Die(QStringLiteral("cannot start ") + program);
    // The peak memory is the process's VmHWM, read every 10 ms while it
    // runs: wait4's ru_maxrss would not do, as a child created by
    // posix_spawn (or fork) carries this process's own high-water mark
    // across its exec. VmHWM never falls, so only the last 10 ms can escape.
    const QByteArray statusPath = QStringLiteral("/proc/%1/status").arg(pid).toLatin1();
    const auto sample = [&] {
        if (std::FILE *f = std::fopen(statusPath.constData(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f)) {
                if (std::strncmp(line, "VmHWM:", 6) == 0)
                    run.peakKiB = std::max(run.peakKiB, std::atol(line + 6));
            }
            std::fclose(f);
        }
    };
    // A pidfd becomes readable the moment the process ends, so the end time
    // is not rounded to the sampling interval.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    struct rusage usage
    {
    };
    for (;;) {
        sample();
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            // The 10 ms poll timeout is also the memory sampling interval.
            if (::poll(&p, 1, 10) > 0)
                break;
        } else {
            if (wait4(pid, &status, WNOHANG, &usage) == pid)
                break;
            ::usleep(10000);
        }
    }
    if (pidfd >= 0) {
        run.endNs = MonotonicNs();
        ::close(pidfd);
        // The child is reaped only after the end time is taken, retrying when a signal interrupts
        // the wait; this also fills status and usage.
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) { }
    } else {
        run.endNs = MonotonicNs();
    }
    // A child killed by a signal reports 128 plus the signal number, so SIGKILL (9) gives 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Seconds and microseconds of user and system time are summed separately: 1 s 500000 µs user
    // plus 0 s 750000 µs system gives 1 + 1.25 = 2.25 s.
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    out.seek(0);
    run.output = QString::fromUtf8(out.readAll());
    return run;
}

ReplayRun RunReplay(const QString &trace, const QMap<QString, QString> &env, const QString &sourceNeedle,
    bool mirrorHandles, const QStringList &extraArgs)
{
    // Passwords are passed as user=password pairs for the target's KIVDBA user and the MariaDB
    // user.
    QStringList args{trace, QStringLiteral("--password"), QStringLiteral("KIVDBA=") + KivdbaPassword(),
        QStringLiteral("--password"),
        QStringLiteral("nt=") + qEnvironmentVariable("NT_MARIADB_PASSWORD", QStringLiteral("nt"))};
    if (!sourceNeedle.isEmpty())
        args << QStringLiteral("--source") << sourceNeedle;
    if (mirrorHandles)
        args << QStringLiteral("--mirror-handles");
    args << extraArgs;
    ReplayRun r;
    r.process = RunProcess(ReplayProgram(), args, env);
    if (r.process.exitCode != 0)
        Die(QStringLiteral("the replay failed: ") + r.process.output);
    QMap<QString, quint64> values;
    // Lines without '=' or starting with it are ignored. A key missing from the output reads as 0
    // through QMap::value, and a non-numeric value also parses as 0.
    for (const QString &line : r.process.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1).toULongLong());
    }
    r.entered = values.value(QStringLiteral("entered"));
    r.loaded = values.value(QStringLiteral("loaded"));
    r.ready = values.value(QStringLiteral("ready"));
    r.firstSource = values.value(QStringLiteral("first_source"));
    r.enteredCpu = values.value(QStringLiteral("entered_cpu"));
    r.readyCpu = values.value(QStringLiteral("ready_cpu"));
    r.firstSourceCpu = values.value(QStringLiteral("first_source_cpu"));
    r.done = values.value(QStringLiteral("done"));
    r.statements = values.value(QStringLiteral("statements"));
    r.rows = values.value(QStringLiteral("rows"));
    return r;
}

QString ReadLogs(const QString &dir)
{
    QString text;
    const QDir logDir(dir + QStringLiteral("/log"));
    // Files are read in name order and joined; a missing log folder gives an empty string.
    for (const QString &name : logDir.entryList(QDir::Files, QDir::Name)) {
        QFile f(logDir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

void RemoveLogs(const QString &dir)
{
    const QDir logDir(dir + QStringLiteral("/log"));
    for (const QString &name : logDir.entryList(QDir::Files))
        QFile::remove(logDir.filePath(name));
}

long StatisticOf(const QString &log, const QString &label)
{
    // lastIndexOf picks the latest entry when the log holds several runs. For example, "Rows\t
    // 1234\r\n" gives 1234.
    const qsizetype at = log.lastIndexOf(label + QStringLiteral("\t"));
    if (at < 0)
        return -1;
    const qsizetype start = at + label.size() + 1;
    // With no '\r' after the value, end is -1, the length is negative, and mid returns the rest of
    // the log; a missing label gives -1.
    const qsizetype end = log.indexOf(QLatin1Char('\r'), start);
    return log.mid(start, end - start).trimmed().toLong();
}

// v is taken by value, so sorting leaves the caller's figures in run order. An even count averages
// the middle two, so {1, 3, 5, 7} gives 4; an empty vector gives 0.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// This is the median of per-run ratios, not the ratio of medians, and it uses only as many pairs
// as the shorter vector. For example, {10, 20, 30} over {5, 10, 10} gives ratios {2, 2, 3} and the
// result 2.
double PairedRatio(const std::vector<double> &program, const std::vector<double> &baseline)
{
    std::vector<double> r;
    for (size_t i = 0; i < std::min(program.size(), baseline.size()); ++i)
        r.push_back(program[i] / baseline[i]);
    return Median(r);
}

QString Figures(const std::vector<double> &v)
{
    QStringList parts;
    for (const double x : v)
        parts << QString::number(x, 'g', 4);
    return parts.join(QLatin1Char(' '));
}

void Result(const QString &caseName, const QString &what, const QString &unit, double program,
    double baseline, double ratio, const QString &remark, double cpuRatio)
{
    // A CPU ratio of zero or less prints as "-".
    const QString cpu = cpuRatio > 0 ? QString::number(cpuRatio, 'f', 3) : QStringLiteral("-");
    std::printf("RESULT\t%s\t%s\t%s\t%.6g\t%.6g\t%.3f\t%s\t%s\n", qPrintable(caseName), qPrintable(what),
        qPrintable(unit), program, baseline, ratio, qPrintable(cpu), qPrintable(remark));
    std::fflush(stdout);
}

void Note(
    const QString &caseName, const QString &what, const QString &unit, double value, const QString &remark)
{
    // "-" fills the baseline, ratio and CPU columns, so a Note line has the same eight
    // tab-separated fields as a Result line.
    std::printf("RESULT\t%s\t%s\t%s\t%.6g\t-\t-\t-\t%s\n", qPrintable(caseName), qPrintable(what),
        qPrintable(unit), value, qPrintable(remark));
    std::fflush(stdout);
}

int IntOption(int argc, char **argv, const char *name, int fallback)
{
    // The first matching name wins. A name given as the last argument, with no value after it,
    // falls back. atoi turns a non-number into 0, which callers clamp with std::max.
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    }
    return fallback;
}

QString TextOption(int argc, char **argv, const char *name, const QString &fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return fallback;
}

} // namespace ntbench
