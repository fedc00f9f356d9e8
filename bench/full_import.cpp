// The full import into the target kit: values written per second by a whole
// `norvtamo-r52817 --run-once` process against a bare loop that makes the
// same round trips (per slot: the source's connection check and statistics
// queries, the target's alive check, seek and write; around them the run's
// catalogue reads, lock dates and last-run rows), the same import at 4x and
// 16x the slots with the time per slot and the process's peak memory, and
// the time from the process's start to its first source query.
//
//   bench_full_import [--variables V] [--days D] [--runs R] [--scale-runs S]
//                     [--scales 1,4,16] [--startup-runs N] [--mirror-handles]
//                     [--work DIR] [--prepare-only]
//
// --prepare-only builds the data, the kit and the program folders and makes
// the recording runs, then stops (with --work, for profiling by hand; run it
// and the profiler under `flock` on the kit's lock file with
// NORVTAMO_KIT_LOCK_HELD=1 so that no test rebuilds the kit in between).
//
// V hourly variables (odd ones AVERAGE, even ones TWA) over D days are the
// 1x import. The bare loop is a replay (bench_replay, a process without Qt)
// of the round trips the program made in a recording run: the same
// statements, parameter values, time-outs and connections, every row read.
// Program and replay runs alternate, each from an emptied target; figures
// are medians. The program's time is its process's wall time; the replay's
// is its process's wall time less the time it takes to read the trace.
//
// It rebuilds the target kit (one facility) on the PostgreSQL test server
// while holding the kit's lock, so kit tests wait for it; the readings are
// the MariaDB database nt_bench_run.

#include "common/BenchSupport.h"
#include "common/Replay.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

using namespace ntbench;

namespace {

const int kCollector = 7;
const QString kDatabase = QStringLiteral("nt_bench_run");
const QString kDsn = QStringLiteral("NT_BENCH_IMPORT");
const QString kWritten = QStringLiteral("# of Physical Write Transactions  : ");
const QString kReads = QStringLiteral("# of Physical Read Transactions   : ");

KivDate HourNow()
{
    const KivDate now = Now();
    return now.dateOnly().addHours(now.hour());
}

QMap<QString, QString> ImportSettings(const KivDate &lastRun)
{
    QMap<QString, QString> s = SourceSettings(
        kDsn, QStringLiteral("nt"), qEnvironmentVariable("NT_MARIADB_PASSWORD", QStringLiteral("nt")));
    s.insert(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DBTYPE"), QStringLiteral("2"));
    s.insert(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_PROVIDER"), QStringLiteral("PostgreSQL Unicode"));
    s.insert(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE"), QStringLiteral("127.0.0.1"));
    s.insert(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS"),
        QStringLiteral("Port=%1;").arg(PgPort()));
    s.insert(QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID"), QString::number(kCollector));
    s.insert(QStringLiteral("OPTIONS\\LOG_VERBOSITY"), QStringLiteral("0"));
    s.insert(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"),
        lastRun.format(QStringLiteral("mm-dd-yyyy hh:nn:ss")));
    return s;
}

struct Folder
{
    QString dir;
    QMap<QString, QString> env;
    QString program() const { return dir + QStringLiteral("/norvtamo-r52817"); }
};

// With a `passphrase`, the folder's configuration is encrypted with it and
// the program gets it in NORVTAMO_CONFIG_KEY (an Argon2id key derivation).
Folder MakeFolder(const QString &dir, const KivDate &lastRun, const QString &passphrase = QString())
{
    Folder f;
    f.dir = dir;
    WriteProgramFolder(dir, ImportSettings(lastRun), passphrase);
    f.env = OdbcEnvironment(WriteMariaOdbcIni(dir, kDsn, kDatabase));
    f.env.insert(QStringLiteral("NORVTAMO_KIVDBA_PASSWORD"), KivdbaPassword());
    if (!passphrase.isEmpty())
        f.env.insert(QStringLiteral("NORVTAMO_CONFIG_KEY"), passphrase);
    return f;
}

struct ProgramResult
{
    ProcessRun run;
    long written = 0;
    long reads = 0;
};

ProgramResult RunProgram(const Folder &f, const QString &capture = QString())
{
    ResetTarget();
    RemoveLogs(f.dir);
    ProgramResult r;
    r.run = RunProcess(f.program(), {QStringLiteral("--run-once")}, f.env, capture);
    const QString log = ReadLogs(f.dir);
    if (r.run.exitCode != 0)
        Die(QStringLiteral("the run failed (%1): %2\n%3")
                .arg(r.run.exitCode)
                .arg(r.run.output, log.right(3000)));
    r.written = StatisticOf(log, kWritten);
    r.reads = StatisticOf(log, kReads);
    if (r.written <= 0)
        Die(QStringLiteral("the run wrote nothing:\n") + log.right(3000));
    return r;
}

// Round trips per written value on the source and on the facility's connections.
QString Pattern(const Trace &t, long written)
{
    long source = 0, facility = 0, other = 0;
    for (const TraceEvent &e : t.events) {
        if (e.kind == 'C' || e.kind == 'D')
            continue;
        if (t.connectionMatches(e.connection, kDsn.toStdString()))
            ++source;
        else if (t.connectionMatches(e.connection, "Database=FAC1"))
            ++facility;
        else
            ++other;
    }
    return QStringLiteral("per value %1 source + %2 target statements; %3 others, %4 connections per run")
        .arg(static_cast<double>(source) / written, 0, 'f', 2)
        .arg(static_cast<double>(facility) / written, 0, 'f', 2)
        .arg(other)
        .arg(t.connectionStrings.size());
}

struct Measured
{
    long slotCount = 0;
    std::vector<double> programRate, bareRate, mirrorRate, programPerSlot, barePerSlot, peakMiB;
    std::vector<double> programCpu, bareCpu; // client CPU per value, us
    std::vector<double> barePeakMiB;
    // The bare loop in the program's runtime (RuntimePreload), CPU per value.
    std::vector<double> runtimeCpu;
};

// Alternating program and replay runs of one size.
Measured Measure(const Folder &f, const QString &trace, long traceWritten, int runs, bool mirror,
    const QString &runtimePreload = QString())
{
    Measured m;
    m.slotCount = traceWritten;
    for (int r = 0; r < runs; ++r) {
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (r % 2 == 0)) {
                const ProgramResult p = RunProgram(f);
                m.programRate.push_back(p.written / p.run.seconds());
                m.programPerSlot.push_back(p.run.seconds() * 1000.0 / p.written);
                m.peakMiB.push_back(p.run.peakKiB / 1024.0);
                m.programCpu.push_back(p.run.cpuSeconds * 1e6 / p.written);
            } else {
                ResetTarget();
                const ReplayRun b = RunReplay(trace, f.env, kDsn);
                m.bareRate.push_back(traceWritten / b.seconds());
                m.barePerSlot.push_back(b.seconds() * 1000.0 / traceWritten);
                m.bareCpu.push_back(b.process.cpuSeconds * 1e6 / traceWritten);
                m.barePeakMiB.push_back(b.process.peakKiB / 1024.0);
                if (mirror) {
                    ResetTarget();
                    const ReplayRun c = RunReplay(trace, f.env, kDsn, true);
                    m.mirrorRate.push_back(traceWritten / c.seconds());
                }
                if (!runtimePreload.isEmpty()) {
                    ResetTarget();
                    QMap<QString, QString> env = f.env;
                    env.insert(QStringLiteral("LD_PRELOAD"), runtimePreload);
                    const ReplayRun c = RunReplay(trace, env, kDsn);
                    m.runtimeCpu.push_back(c.process.cpuSeconds * 1e6 / traceWritten);
                }
            }
        }
    }
    return m;
}

QList<int> Scales(const QString &text)
{
    QList<int> out;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out << std::max(1, part.toInt());
    if (out.isEmpty() || out.first() != 1)
        out.prepend(1);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication qapp(argc, argv);
    if (qEnvironmentVariableIsEmpty("ODBCSYSINI"))
        qputenv("ODBCSYSINI", (BinaryDir() + QStringLiteral("/odbc")).toLocal8Bit());
    const int variables = std::max(3, IntOption(argc, argv, "--variables", 10));
    const int days = std::max(1, IntOption(argc, argv, "--days", 4));
    const int runs = std::max(1, IntOption(argc, argv, "--runs", 5));
    const int scaleRuns = std::max(1, IntOption(argc, argv, "--scale-runs", 3));
    const int startupRuns = std::max(1, IntOption(argc, argv, "--startup-runs", 5));
    const QList<int> scales = Scales(TextOption(argc, argv, "--scales", QStringLiteral("1,4,16")));
    bool mirror = false, prepareOnly = false;
    for (int i = 1; i < argc; ++i) {
        mirror = mirror || qstrcmp(argv[i], "--mirror-handles") == 0;
        prepareOnly = prepareOnly || qstrcmp(argv[i], "--prepare-only") == 0;
    }

    const int largest = *std::max_element(scales.begin(), scales.end());
    EnsureMariaSource(
        kDatabase, variables, HourNow().addDays(-std::max(16, largest) * days - 2), HourNow().addHours(3));
    QStringList statistics;
    for (int v = 1; v <= variables; ++v)
        statistics << (v % 2 ? QStringLiteral("AVERAGE") : QStringLiteral("TWA"));
    MakeTarget(kCollector, statistics);

    // --work DIR keeps the program folders and traces (for profiling).
    QTemporaryDir tmp(TextOption(argc, argv, "--work", QString()).isEmpty()
            ? QDir::tempPath() + QStringLiteral("/bench_full_import-XXXXXX")
            : TextOption(argc, argv, "--work", QString()) + QStringLiteral("/run-XXXXXX"));
    tmp.setAutoRemove(TextOption(argc, argv, "--work", QString()).isEmpty());
    const QString name = QStringLiteral("%1 variables x %2 days").arg(variables).arg(days);

    // Start-up: a run of two slots per variable, recorded each time; the
    // replay of one such run is the baseline.
    if (!prepareOnly) {
        const Folder f = MakeFolder(tmp.filePath(QStringLiteral("startup")), HourNow().addHours(-2));
        const Folder encrypted = MakeFolder(tmp.filePath(QStringLiteral("startup-encrypted")),
            HourNow().addHours(-2), QStringLiteral("bench passphrase"));
        std::vector<double> program, bare, firstAny, programCpu, bareCpu, cpuDifference, keyDifference;
        QString trace;
        for (int r = 0; r < startupRuns; ++r) {
            trace = tmp.filePath(QStringLiteral("startup-%1.trace").arg(r));
            const ProgramResult p = RunProgram(f, trace);
            const Trace t = LoadOrDie(trace);
            const long first = t.firstStatementOn(kDsn.toStdString());
            if (first < 0 || t.events.empty())
                Die(QStringLiteral("the start-up run sent no source statement"));
            program.push_back(
                static_cast<double>(t.events[static_cast<size_t>(first)].t - p.run.startNs) / 1e9);
            firstAny.push_back(static_cast<double>(t.events.front().t - p.run.startNs) / 1e9);
            ResetTarget();
            const ReplayRun b = RunReplay(trace, f.env, kDsn);
            bare.push_back(
                static_cast<double>(b.firstSource - b.process.startNs - (b.ready - b.entered)) / 1e9);
            // CPU from process start to the first source statement; the
            // replay's without the loading of its trace.
            programCpu.push_back(static_cast<double>(t.events[static_cast<size_t>(first)].cpu) / 1e6);
            bareCpu.push_back(static_cast<double>(b.firstSourceCpu - (b.readyCpu - b.enteredCpu)) / 1e6);
            cpuDifference.push_back(programCpu.back() - bareCpu.back());
            // The same run with the configuration encrypted under a
            // passphrase: what the key derivation adds to the start-up.
            const QString encryptedTrace = tmp.filePath(QStringLiteral("startup-encrypted-%1.trace").arg(r));
            RunProgram(encrypted, encryptedTrace);
            const Trace e = LoadOrDie(encryptedTrace);
            const long firstEncrypted = e.firstStatementOn(kDsn.toStdString());
            if (firstEncrypted < 0)
                Die(QStringLiteral("the encrypted start-up run sent no source statement"));
            keyDifference.push_back(
                static_cast<double>(e.events[static_cast<size_t>(firstEncrypted)].cpu) / 1e6
                - programCpu.back());
        }
        Say(QStringLiteral(
            "start-up: first source query after %1 s; bare %2 s; first connection opened after %3 s")
                .arg(Figures(program), Figures(bare), Figures(firstAny)));
        const double p = Median(program), q = Median(bare);
        Result(QStringLiteral("start-up"), QStringLiteral("process start to first source query"),
            QStringLiteral("s"), p, q, PairedRatio(bare, program),
            QStringLiteral("aim < 0.5 s: %1; baseline: the same round trips replayed")
                .arg(p < 0.5 ? QStringLiteral("met") : QStringLiteral("MISSED")));
        Say(QStringLiteral(
            "start-up CPU to the first source query: program %1 ms; bare %2 ms; difference %3 ms")
                .arg(Figures(programCpu), Figures(bareCpu), Figures(cpuDifference)));
        // The aim is a difference, not a ratio: a row with a figure only, so
        // the run's largest CPU ratio and smallest wall ratio stay the cases'.
        const double d = Median(cpuDifference);
        Note(QStringLiteral("start-up"), QStringLiteral("CPU to first source query, program - bare"),
            QStringLiteral("ms"), d,
            QStringLiteral("median of paired differences; program %1 ms, bare %2 ms; aim <= 30 ms: %3; "
                           "plain configuration")
                .arg(Median(programCpu), 0, 'f', 1)
                .arg(Median(bareCpu), 0, 'f', 1)
                .arg(d <= 30 ? QStringLiteral("met") : QStringLiteral("MISSED")));
        Say(QStringLiteral("start-up CPU, encrypted configuration - plain: %1 ms")
                .arg(Figures(keyDifference)));
        Note(QStringLiteral("start-up"), QStringLiteral("CPU added by an encrypted configuration"),
            QStringLiteral("ms"), Median(keyDifference),
            QStringLiteral("median of paired differences, encrypted - plain; Argon2id key derivation from "
                           "NORVTAMO_CONFIG_KEY"));
    }

    std::vector<std::pair<int, Measured>> sizes;
    for (const int s : scales) {
        const Folder f
            = MakeFolder(tmp.filePath(QStringLiteral("import-%1x").arg(s)), HourNow().addDays(-s * days));
        const QString trace = tmp.filePath(QStringLiteral("import-%1x.trace").arg(s));
        Say(QStringLiteral("full import %1x: recording run ...").arg(s));
        const ProgramResult recorded = RunProgram(f, trace);
        const Trace t = LoadOrDie(trace);
        Say(QStringLiteral("full import %1x: %2 values written, %3 reads; %4")
                .arg(s)
                .arg(recorded.written)
                .arg(recorded.reads)
                .arg(Pattern(t, recorded.written)));
        if (prepareOnly) {
            Say(QStringLiteral("prepared %1 and %2").arg(f.dir, trace));
            continue;
        }
        // At 1x the bare loop also runs in the program's runtime, to tell
        // what being that process costs from what the program does.
        int libraries = 0;
        const QString runtime = s == 1 ? RuntimePreload(f.program(), &libraries) : QString();
        const Measured m
            = Measure(f, trace, recorded.written, s == 1 ? runs : scaleRuns, mirror && s == 1, runtime);
        Say(QStringLiteral(
            "full import %1x: program %2 values/s, bare %3 values/s%4; peak %5 MiB (bare %8 MiB); client "
            "CPU per value %6 us vs %7 us")
                .arg(s)
                .arg(Figures(m.programRate), Figures(m.bareRate),
                    m.mirrorRate.empty()
                        ? QString()
                        : QStringLiteral(", bare with a handle per statement %1").arg(Figures(m.mirrorRate)),
                    Figures(m.peakMiB))
                .arg(Median(m.programCpu), 0, 'f', 0)
                .arg(Median(m.bareCpu), 0, 'f', 0)
                .arg(Median(m.barePeakMiB), 0, 'f', 1));
        if (s == 1) {
            const double p = Median(m.programRate), q = Median(m.bareRate);
            Result(QStringLiteral("full import"), QStringLiteral("--run-once into the kit, ") + name,
                QStringLiteral("values/s"), p, q, PairedRatio(m.programRate, m.bareRate),
                QStringLiteral("%1 values, %2 runs each").arg(recorded.written).arg(runs),
                Median(m.programCpu) / Median(m.bareCpu));
            if (!m.mirrorRate.empty()) {
                Note(QStringLiteral("full import"), QStringLiteral("bare, a statement handle per statement"),
                    QStringLiteral("values/s"), Median(m.mirrorRate));
            }
            const double runtimeCpu = Median(m.runtimeCpu);
            Say(QStringLiteral("full import 1x: client CPU per value of the bare loop in the program's "
                               "runtime (%1 libraries, a second thread): %2 us")
                    .arg(libraries)
                    .arg(Figures(m.runtimeCpu)));
            Note(QStringLiteral("full import"),
                QStringLiteral("CPU of the bare loop in the program's runtime"), QStringLiteral("us/value"),
                runtimeCpu,
                QStringLiteral("%1 libraries preloaded and a second thread: %2x the bare loop's CPU; the "
                               "program's CPU over it %3x")
                    .arg(libraries)
                    .arg(runtimeCpu / Median(m.bareCpu), 0, 'f', 2)
                    .arg(Median(m.programCpu) / runtimeCpu, 0, 'f', 2));
        }
        sizes.emplace_back(s, m);
    }
    for (const auto &[s, m] : sizes) {
        const double p = Median(m.programPerSlot), q = Median(m.barePerSlot);
        Result(QStringLiteral("scaling"),
            QStringLiteral("%1x: %2 slots, time per slot").arg(s).arg(m.slotCount), QStringLiteral("ms"), p,
            q, PairedRatio(m.barePerSlot, m.programPerSlot),
            QStringLiteral("peak memory %1 MiB").arg(Median(m.peakMiB), 0, 'f', 1),
            Median(m.programCpu) / Median(m.bareCpu));
    }
    if (sizes.size() > 1) {
        const double first = Median(sizes.front().second.peakMiB);
        const double last = Median(sizes.back().second.peakMiB);
        const double t1 = Median(sizes.front().second.programPerSlot);
        const double tn = Median(sizes.back().second.programPerSlot);
        Note(QStringLiteral("scaling"), QStringLiteral("peak memory %1x / 1x").arg(sizes.back().first),
            QStringLiteral("x"), last / first,
            QStringLiteral("%1 -> %2 MiB (flat: about 1)").arg(first, 0, 'f', 1).arg(last, 0, 'f', 1));
        Note(QStringLiteral("scaling"), QStringLiteral("time per slot %1x / 1x").arg(sizes.back().first),
            QStringLiteral("x"), tn / t1, QStringLiteral("flat: about 1"));
    }
    return 0;
}
