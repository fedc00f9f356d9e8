// CSV mode from SQLite: slots per second of a whole `norvtamo-r52817
// --run-once` process that takes its variables from a CSV input file, reads
// a SQLite narrow table through the SQLite ODBC driver and writes the CSV
// output file, against a bare loop that sends the identical statements
// through the same driver and writes the identical file.
//
//   bench_csv_path [--variables V] [--days D] [--runs R] [--work DIR]
//
// V hourly variables (odd ones AVERAGE, even ones TWA) over D days
// (defaults 10 and 16). The
// bare loop is the replay (bench_replay) of a recording run's statements;
// it writes the recorded run's output file in one go at its end. Program
// and replay runs alternate; figures are medians. No target database is
// involved, so the target kit is not touched.
//
// The in-process ceiling: the recorded statements run through the SQLite
// library itself, in this process, on the same file (no ODBC, no process,
// no output file), every row and column read; the program's slots per
// second against it say how far the whole path is from the engine's own
// work.

#include "common/BenchSupport.h"
#include "common/Replay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

using namespace ntbench;

namespace {

const QString kDsn = QStringLiteral("NT_BENCH_CSV");
const QString kWritten = QStringLiteral("# of Physical Write Transactions  : ");

KivDate HourNow()
{
    const KivDate now = Now();
    return now.dateOnly().addHours(now.hour());
}

long Lines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return static_cast<long>(f.readAll().count('\n'));
}

// Seconds to run the trace's direct statements on `dsn` through the SQLite
// library over `db`, reading every column of every row; *skipped counts
// statements of other kinds (not run).
double SqliteCeilingSeconds(const Trace &t, const QString &dsn, const QString &db, long *skipped)
{
    sqlite3 *handle = nullptr;
    if (sqlite3_open_v2(db.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        Die(QStringLiteral("cannot open %1 with the SQLite library").arg(db));
    *skipped = 0;
    double sink = 0;
    const std::uint64_t t0 = MonotonicNs();
    for (const TraceEvent &e : t.events) {
        if (e.connection < 0 || !t.connectionMatches(e.connection, dsn.toStdString()))
            continue;
        if (e.kind != 'X') {
            if (e.kind == 'P' || e.kind == 'K')
                ++*skipped;
            continue;
        }
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(handle, e.text.c_str(), static_cast<int>(e.text.size()), &st, nullptr)
            != SQLITE_OK)
            Die(QStringLiteral("the SQLite library refused: %1").arg(QString::fromStdString(e.text)));
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER:
                case SQLITE_FLOAT:
                    sink += sqlite3_column_double(st, c);
                    break;
                case SQLITE_NULL:
                    break;
                default:
                    sink += sqlite3_column_bytes(st, c) + (sqlite3_column_text(st, c) ? 0 : 1);
                }
            }
        }
        sqlite3_finalize(st);
    }
    const double seconds = static_cast<double>(MonotonicNs() - t0) / 1e9;
    sqlite3_close(handle);
    if (sink < 0)
        Say(QStringLiteral("(checksum %1)").arg(sink));
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication qapp(argc, argv);
    if (qEnvironmentVariableIsEmpty("ODBCSYSINI"))
        qputenv("ODBCSYSINI", (BinaryDir() + QStringLiteral("/odbc")).toLocal8Bit());
    const int variables = std::max(1, IntOption(argc, argv, "--variables", 10));
    const int days = std::max(1, IntOption(argc, argv, "--days", 16));
    const int runs = std::max(1, IntOption(argc, argv, "--runs", 5));

    // --work DIR keeps the folders, the trace and the files (for profiling).
    const QString work = TextOption(argc, argv, "--work", QString());
    QTemporaryDir tmp(work.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench_csv_path-XXXXXX")
                                     : work + QStringLiteral("/csv-XXXXXX"));
    tmp.setAutoRemove(work.isEmpty());
    const QString data = tmp.filePath(QStringLiteral("data"));
    const QString out = tmp.filePath(QStringLiteral("out"));
    QDir().mkpath(data);
    QDir().mkpath(out);
    const QString db = data + QStringLiteral("/readings.db");
    MakeSqliteSource(db, variables, HourNow().addDays(-days - 1), HourNow().addHours(3));

    QFile list(data + QStringLiteral("/variables.csv"));
    if (!list.open(QIODevice::WriteOnly))
        Die(QStringLiteral("cannot write the variable list"));
    list.write("ScadaTag,StartTime,StopTime,InterfaceType,ScadaStat,ScadaFactor,DecPlaces,Vartype\r\n");
    for (int v = 1; v <= variables; ++v) {
        list.write(QStringLiteral("\"%1\",\"00:00\",\"\",\"SAME\",\"%2\",\"1\",\"3\",\"H\"\r\n")
                       .arg(Tag(v), v % 2 ? QStringLiteral("AVERAGE") : QStringLiteral("TWA"))
                       .toUtf8());
    }
    list.close();

    const QString dir = tmp.filePath(QStringLiteral("program"));
    QMap<QString, QString> settings = SourceSettings(kDsn, QString(), QString());
    settings.insert(QStringLiteral("R52817\\DB_CONN_SOURCE"), db);
    settings.insert(QStringLiteral("OPTIONS\\LOG_VERBOSITY"), QStringLiteral("0"));
    settings.insert(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"),
        HourNow().addDays(-days).format(QStringLiteral("mm-dd-yyyy hh:nn:ss")));
    settings.insert(QStringLiteral("CSV\\CSV_OUTPUT"), QStringLiteral("YES"));
    settings.insert(QStringLiteral("CSV\\CSV_INPUT"), QStringLiteral("YES"));
    settings.insert(QStringLiteral("CSV\\CSV_IN_PATH"), data + QLatin1Char('/'));
    settings.insert(QStringLiteral("CSV\\CSV_IN_FILENAME"), QStringLiteral("variables.csv"));
    settings.insert(QStringLiteral("CSV\\CSV_OUT_PATH"), out + QLatin1Char('/'));
    settings.insert(QStringLiteral("CSV\\CSV_OUT_FILENAME"), QStringLiteral("bench.csv"));
    settings.insert(QStringLiteral("CSV\\CSV_OUT_OVERWRITE"), QStringLiteral("YES"));
    WriteProgramFolder(dir, settings);
    const QMap<QString, QString> env = OdbcEnvironment(WriteSqliteOdbcIni(dir, kDsn, db));
    const QString program = dir + QStringLiteral("/norvtamo-r52817");
    const QString output = out + QStringLiteral("/bench.csv");

    auto runProgram = [&](const QString &capture) {
        QFile::remove(output);
        RemoveLogs(dir);
        const ProcessRun r = RunProcess(program, {QStringLiteral("--run-once")}, env, capture);
        const QString log = ReadLogs(dir);
        if (r.exitCode != 0)
            Die(QStringLiteral("the CSV run failed (%1): %2\n%3")
                    .arg(r.exitCode)
                    .arg(r.output, log.right(3000)));
        const long written = StatisticOf(log, kWritten);
        if (written <= 0 || Lines(output) != written + 1)
            Die(QStringLiteral("the CSV run wrote %1 values, %2 lines").arg(written).arg(Lines(output)));
        return std::make_pair(r, written);
    };

    // The recording run, and the file it wrote (the replay writes it again).
    const QString trace = tmp.filePath(QStringLiteral("csv.trace"));
    const auto [recordedRun, recorded] = runProgram(trace);
    Q_UNUSED(recordedRun);
    const QString expected = tmp.filePath(QStringLiteral("expected.csv"));
    QFile::copy(output, expected);
    const Trace t = LoadOrDie(trace);
    Say(QStringLiteral("CSV mode: %1 slots, %2 statements (%3 per slot) on %4 connection(s)")
            .arg(recorded)
            .arg(t.statementsOn(kDsn.toStdString()))
            .arg(static_cast<double>(t.statementsOn(kDsn.toStdString())) / recorded, 0, 'f', 2)
            .arg(t.connectionStrings.size()));

    std::vector<double> programRate, bareRate, programCpu, bareCpu;
    for (int r = 0; r < runs; ++r) {
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (r % 2 == 0)) {
                const auto [p, written] = runProgram(QString());
                programRate.push_back(written / p.seconds());
                programCpu.push_back(p.cpuSeconds * 1e6 / written);
            } else {
                QFile::remove(output);
                const ReplayRun b
                    = RunReplay(trace, env, kDsn, false, {QStringLiteral("--write-file"), expected, output});
                bareRate.push_back(recorded / b.seconds());
                bareCpu.push_back(b.process.cpuSeconds * 1e6 / recorded);
            }
        }
    }
    Say(QStringLiteral("CSV mode: program %1 slots/s, bare %2 slots/s; client CPU per slot %3 us vs %4 us")
            .arg(Figures(programRate), Figures(bareRate))
            .arg(Median(programCpu), 0, 'f', 0)
            .arg(Median(bareCpu), 0, 'f', 0));
    std::vector<double> ceilingRate;
    long skipped = 0;
    for (int r = 0; r < runs; ++r)
        ceilingRate.push_back(recorded / SqliteCeilingSeconds(t, kDsn, db, &skipped));
    Say(QStringLiteral("CSV mode: in-process ceiling (SQLite library, same statements) %1 slots/s")
            .arg(Figures(ceilingRate)));
    Note(QStringLiteral("CSV mode"), QStringLiteral("in-process ceiling: SQLite library, same statements"),
        QStringLiteral("slots/s"), Median(ceilingRate),
        QStringLiteral("the program at %1 of it%2")
            .arg(Median(programRate) / Median(ceilingRate), 0, 'f', 3)
            .arg(skipped ? QStringLiteral("; %1 prepared statements not run").arg(skipped) : QString()));
    Result(QStringLiteral("CSV mode"),
        QStringLiteral("--run-once, SQLite to CSV, %1 variables x %2 days").arg(variables).arg(days),
        QStringLiteral("slots/s"), Median(programRate), Median(bareRate), PairedRatio(programRate, bareRate),
        QStringLiteral("%1 slots, %2 runs each").arg(recorded).arg(runs),
        Median(programCpu) / Median(bareCpu));
    return 0;
}
