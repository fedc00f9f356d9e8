#pragma once

// What the benchmark programs share: the servers they use, the data they
// build, the program folder they run the collector in, child processes with
// their peak memory, the capture of a run's ODBC round trips, medians, and
// the result lines that bench/run turns into its table.

#include "common/Replay.h"
#include "runtime/KivDate.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class KIVConfiguration;
class KIVLoggerTXT;
class KIVmsgBoxHandler;
class NetInfo;

namespace ntbench {

// ---- servers (scripts/test-servers) -------------------------------------
QString PgPort(); // NT_PG_PORT or 55432
QString PgSuperPassword(); // NT_PG_PASSWORD or ntsuper
QString MariaPort(); // NT_MARIADB_PORT or 53306
QString KivdbaPassword(); // NORVTAMO_KIVDBA_PASSWORD or the program's default
QString SourceDir(); // NT_SOURCE_DIR or the tree the bench was built from
QString BinaryDir(); // the build folder

// Ends the process with a message.
[[noreturn]] void Die(const QString &what);
void Say(const QString &text); // a progress line on stderr
// A recorded trace; dies when it cannot be read.
Trace LoadOrDie(const QString &path);

// Runs SQL through psql as the superuser ("a|b" rows) or through the mariadb
// client as user nt (tab-separated rows); dies on failure.
QString Psql(const QString &database, const QString &sql);
QString MariaDb(const QString &sql);

// ---- data ---------------------------------------------------------------
// The narrow table every case reads: readings(ts, tag, val) with one row
// per minute for the tags T001..Tnnn (a noisy flow) and PUMP (a signal that
// is 1 for 40 minutes of every 70, else 0).
QString Tag(int variable);
inline const char *kPumpTag = "PUMP";

// MariaDB database `database` with readings from `from` up to `to` (one row
// per minute and tag). Rebuilt only when its recorded size or span does not
// cover the request.
void EnsureMariaSource(const QString &database, int variables, const KivDate &from, const KivDate &to);
// The same readings in a SQLite file.
void MakeSqliteSource(const QString &path, int variables, const KivDate &from, const KivDate &to);

// ---- the target kit -----------------------------------------------------
// Takes the kit's lock file as the tests' kit helper does (other kit users
// wait until this process ends), then rebuilds the kit with one facility,
// a collector `collector` writing as BENCH, the lock date 2000-01-01 and
// the given hourly variables (scadatag Tnnn, statistic per variable).
void MakeTarget(int collector, const QStringList &statistics);
// Empties what a run writes (values, last-run rows, calculation requests),
// so every run starts from the same target.
void ResetTarget();

// ---- the program folder -------------------------------------------------
// The in-process objects the configuration store and the source need.
class BenchApp
{
public:
    // `dir` is the program folder; the logger writes to dir/log at `verbosity`.
    BenchApp(const QString &dir, int verbosity, bool serviceMode);
    ~BenchApp();
    KIVConfiguration &config();

private:
    struct Impl;
    Impl *d;
};

// Writes norvtamo-r52817.xml into `dir` with every default plus `settings`
// (key -> value), and installs the built program there. With a
// `passphrase`, the data element is written encrypted with it (the program
// then needs it in NORVTAMO_CONFIG_KEY).
void WriteProgramFolder(
    const QString &dir, const QMap<QString, QString> &settings, const QString &passphrase = QString());
// odbc.ini with the DSN for a MariaDB database or a SQLite file; returns its path.
QString WriteMariaOdbcIni(const QString &dir, const QString &dsn, const QString &database);
QString WriteSqliteOdbcIni(const QString &dir, const QString &dsn, const QString &file);
// Source settings for a DSN (type 7, table readings, raw-table switches).
QMap<QString, QString> SourceSettings(const QString &dsn, const QString &user, const QString &password);
// The source settings of the MariaDB test source behind `dsn` (user nt, the
// password from NT_MARIADB_PASSWORD), applied to the app's configuration.
void ApplyMariaSourceSettings(BenchApp &app, const QString &dsn);

// ---- child processes ----------------------------------------------------
struct ProcessRun
{
    int exitCode = -1;
    std::uint64_t startNs = 0; // CLOCK_MONOTONIC just before the process was created
    std::uint64_t endNs = 0; // when it had ended
    long peakKiB = 0; // its VmHWM (peak resident memory)
    double cpuSeconds = 0; // its user + system CPU time from wait4
    QString output; // stdout and stderr
    double seconds() const { return static_cast<double>(endNs - startNs) / 1e9; }
};
// Runs a program to its end with the extra environment `env` (added to this
// process's environment); `capture` non-empty loads the capture library and
// records the round trips there.
ProcessRun RunProcess(const QString &program, const QStringList &args, const QMap<QString, QString> &env,
    const QString &capture = QString());
QString CaptureLibrary();
QString ReplayProgram();
// LD_PRELOAD for a bare loop in the runtime of `program`: every shared
// library the program loads at start (ldd's list, less the dynamic linker)
// and the idle-thread library, so that the replay pays what merely being
// that process costs (libraries mapped, relocated and initialised, a larger
// scope for the drivers' symbol lookups, a second thread) and nothing of
// the program's own work. `count` gets the number of libraries.
QString RuntimePreload(const QString &program, int *count = nullptr);

// The environment every program run gets: the build's driver list and the
// given odbc.ini.
QMap<QString, QString> OdbcEnvironment(const QString &odbcIni);

// ---- a replay child -----------------------------------------------------
struct ReplayRun
{
    ProcessRun process;
    std::uint64_t entered = 0, loaded = 0, ready = 0, firstSource = 0, done = 0;
    // The process's CPU time (ns) on entering main, once the trace was loaded,
    // and when the first source statement was sent.
    std::uint64_t enteredCpu = 0, readyCpu = 0, firstSourceCpu = 0;
    std::uint64_t statements = 0, rows = 0;
    // Wall time of the process less the time it spent reading the trace.
    double seconds() const
    {
        return static_cast<double>(process.endNs - process.startNs - (ready - entered)) / 1e9;
    }
};
ReplayRun RunReplay(const QString &trace, const QMap<QString, QString> &env, const QString &sourceNeedle,
    bool mirrorHandles = false, const QStringList &extraArgs = {});

// ---- the log of a run ---------------------------------------------------
QString ReadLogs(const QString &dir); // every log file of dir/log, in name order
void RemoveLogs(const QString &dir);
// The value after a session statistics label ("# of Physical Write Transactions  : ").
long StatisticOf(const QString &log, const QString &label);

// ---- figures ------------------------------------------------------------
double Median(std::vector<double> v);
// The median of program[i] / baseline[i] (runs made next to each other).
double PairedRatio(const std::vector<double> &program, const std::vector<double> &baseline);
QString Figures(const std::vector<double> &v); // "a b c" for the detail lines

// One row of the table bench/run prints: the case, what is measured, its
// unit, the program's and the baseline's figures (medians), their ratio
// (program relative to baseline, 1 = as fast, lower = slower; the median of
// the ratios of runs made next to each other), a remark, and the client
// CPU ratio: the program's CPU time per request over the bare loop's (1 =
// as little, higher = more; 0 when the case has none).
void Result(const QString &caseName, const QString &what, const QString &unit, double program,
    double baseline, double ratio, const QString &remark = QString(), double cpuRatio = 0);
// A row with a figure only (memory, an aim).
void Note(const QString &caseName, const QString &what, const QString &unit, double value,
    const QString &remark = QString());

// Options of the form --name value.
int IntOption(int argc, char **argv, const char *name, int fallback);
QString TextOption(int argc, char **argv, const char *name, const QString &fallback);

} // namespace ntbench
