// The source path: slot requests per second through CustomSource (as the
// import makes them: the connection check, then the statistic's queries)
// against a bare ODBC loop that sends the identical statements through the
// same driver. Three variables: an hourly AVERAGE, an hourly TWA, and an
// hourly AVERAGE of a flow filtered on a pump tag ("=" 1).
//
//   bench_source_path [--variables V] [--days D] [--requests N] [--batches B]
//
// The statements of the bare loop are not written by hand: a child process
// makes the same requests with the capture library loaded, and the loop
// replays what it recorded (statements, time-outs, every row read). Then
// batches alternate between CustomSource in this process and the replay,
// each over the same N requests on an open connection; the figures are the
// medians. Reads the MariaDB database nt_bench_run (built when missing).

#include "common/BenchSupport.h"
#include "common/Replay.h"
#include "common/SourceCases.h"

#include "config/KIVConfiguration.h"
#include "runtime/KivVariant.h"
#include "source/CustomSource.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

using namespace ntbench;

namespace {

const QString kDatabase = QStringLiteral("nt_bench_run");
const QString kDsn = QStringLiteral("NT_BENCH_SOURCE");

std::uint64_t ThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

// N hourly requests from `first` on; returns the seconds taken.
double Requests(CustomSource &src, const KivDate &first, int n, double *checksum)
{
    const std::uint64_t t0 = MonotonicNs();
    for (int i = 0; i < n; ++i) {
        src.setStartDate(first.addHours(i));
        src.setenddate(first.addHours(i + 1));
        bool error = false;
        const KivVariant v = src.GetDoubleResult(error);
        if (error)
            Die(QStringLiteral("a request failed"));
        if (checksum && v.hasValue())
            *checksum += v.toDouble();
    }
    return static_cast<double>(MonotonicNs() - t0) / 1e9;
}

// The child: the requests of one case, once, under the capture library.
int Child(const QString &dir, int caseIndex, const KivDate &first, int n)
{
    BenchApp app(dir, 0, true);
    ApplyMariaSourceSettings(app, kDsn);
    CustomSource src;
    src.HoldSettings(true); // as an import run holds them
    ConfigureSourceCase(src, kSourceCases[caseIndex]);
    double sum = 0;
    Requests(src, first, n, &sum);
    std::printf("checksum=%.6f\n", sum);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication qapp(argc, argv);
    if (qEnvironmentVariableIsEmpty("ODBCSYSINI"))
        qputenv("ODBCSYSINI", (BinaryDir() + QStringLiteral("/odbc")).toLocal8Bit());
    const int variables = std::max(3, IntOption(argc, argv, "--variables", 10));
    const int days = IntOption(argc, argv, "--days", 4);
    const int requests = IntOption(argc, argv, "--requests", 1000);
    const int batches = IntOption(argc, argv, "--batches", 5);
    const KivDate first = KivDate::parse(TextOption(argc, argv, "--first", QString())).value_or(KivDate());

    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return Child(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), first, requests);

    // The readings the import cases need too: 16 x the days, and a margin.
    const KivDate to = HourNow().addHours(3);
    const KivDate from = HourNow().addDays(-16 * days - 2);
    EnsureMariaSource(kDatabase, variables, from, to);
    const KivDate firstSlot = from.addHours(2);
    if (firstSlot.addHours(requests + 2) > to)
        Die(QStringLiteral("more requests than hours of readings: raise --days"));

    QTemporaryDir dir;
    const QString ini = WriteMariaOdbcIni(dir.path(), kDsn, kDatabase);
    const QMap<QString, QString> env = OdbcEnvironment(ini);
    qputenv("ODBCINI", ini.toLocal8Bit());
    const QString firstText = firstSlot.format(QStringLiteral("yyyy-mm-dd hh:nn:ss"));

    for (int c = 0; c < static_cast<int>(std::size(kSourceCases)); ++c) {
        const SourceCase &k = kSourceCases[c];
        const int n = k.filtered ? std::max(50, requests / 4) : requests;
        // 1. What CustomSource sends for these requests, recorded in a child.
        const QString trace = dir.filePath(QStringLiteral("source-%1.trace").arg(c));
        const ProcessRun child = RunProcess(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--child"), dir.path(), QString::number(c), QStringLiteral("--requests"),
                QString::number(n), QStringLiteral("--first"), firstText},
            env, trace);
        if (child.exitCode != 0)
            Die(QStringLiteral("the recording child failed: ") + child.output);
        const Trace t = LoadOrDie(trace);
        std::string error;
        const long firstStatement = t.firstStatementOn(kDsn.toStdString());
        const long statements = t.statementsOn(kDsn.toStdString());
        if (firstStatement < 0 || statements < n)
            Die(QStringLiteral("the recording holds %1 statements for %2 requests").arg(statements).arg(n));
        size_t last = t.events.size();
        while (last > 0 && t.events[last - 1].kind == 'D')
            --last;

        // 2. The same requests in this process, and the replay, alternating.
        BenchApp app(dir.path(), 0, true);
        ApplyMariaSourceSettings(app, kDsn);
        CustomSource src;
        src.HoldSettings(true); // as an import run holds them
        ConfigureSourceCase(src, k);
        Requests(src, firstSlot, std::min(n, 50), nullptr); // connection, caches
        Replayer replay(t,
            {{{"nt", qEnvironmentVariable("NT_MARIADB_PASSWORD", QStringLiteral("nt")).toStdString()}},
                false});
        if (!replay.run(0, static_cast<size_t>(firstStatement), &error))
            Die(QString::fromStdString(error));
        if (!replay.run(static_cast<size_t>(firstStatement), last, &error)) // warm-up
            Die(QString::fromStdString(error));
        std::vector<double> program, bare, programCpu, bareCpu;
        for (int b = 0; b < batches; ++b) {
            for (int side = 0; side < 2; ++side) {
                const std::uint64_t cpu0 = ThreadCpuNs();
                if ((side == 0) == (b % 2 == 0)) {
                    program.push_back(n / Requests(src, firstSlot, n, nullptr));
                    programCpu.push_back(static_cast<double>(ThreadCpuNs() - cpu0) / 1e3 / n);
                } else {
                    const std::uint64_t t0 = MonotonicNs();
                    if (!replay.run(static_cast<size_t>(firstStatement), last, &error))
                        Die(QString::fromStdString(error));
                    bare.push_back(n / (static_cast<double>(MonotonicNs() - t0) / 1e9));
                    bareCpu.push_back(static_cast<double>(ThreadCpuNs() - cpu0) / 1e3 / n);
                }
            }
        }
        replay.closeAll();
        src.DestroyConnection();
        Say(QStringLiteral("source %1: %2 statements per request; CustomSource %3 /s, bare %4 /s; client CPU "
                           "per request %5 us vs %6 us")
                .arg(QString::fromLatin1(k.name))
                .arg(static_cast<double>(statements) / n, 0, 'f', 2)
                .arg(Figures(program), Figures(bare))
                .arg(Median(programCpu), 0, 'f', 1)
                .arg(Median(bareCpu), 0, 'f', 1));
        const double p = Median(program), q = Median(bare);
        Result(QStringLiteral("source path"), QString::fromLatin1(k.name), QStringLiteral("requests/s"), p, q,
            PairedRatio(program, bare),
            QStringLiteral("%1 requests x %2 batches, %3 statements each")
                .arg(n)
                .arg(batches)
                .arg(static_cast<double>(statements) / n, 0, 'f', 1),
            Median(programCpu) / Median(bareCpu));
    }
    return 0;
}
