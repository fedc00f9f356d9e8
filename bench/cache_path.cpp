// The source cache: slots per second of one variable read through the cache
// ("SOURCE\CACHE\ENABLED" TRUE, default limits) against the same slots read
// by their own queries, on the same MariaDB readings (one a minute) with
// hourly slots, through CustomSource in this process as the import makes the
// requests (each side on its own open connection). Cases: an AVERAGE, a TWA,
// and an AVERAGE filtered on a pump tag; each over D, 4 D and 16 D days.
//
//   bench_cache_path [--variables V] [--days D] [--runs R] [--scales 1,4,16]
//
// The two sides alternate (ABAB...); each figure is the median of the runs,
// the ratio the median of the ratios of neighbouring runs (cache over own
// queries: 10 = ten times as many slots per second). Every run checks that
// both sides give the same values. The remark gives the statements each
// side sent and the most the cache held (readings of 24 bytes). Reads the
// MariaDB database nt_bench_run (built when missing).
//
// The ceiling row of each case: a child process reads the slots through the
// cache once with the capture library loaded, and the bare replay sends what
// it recorded (the cache's chunk reads and the slots' connection checks) on
// an open connection, reading every row and column: the slots per second a
// cache could reach that did nothing but fetch its chunks. Its ratio is the
// cache's figure over the ceiling's (1 = at the ceiling).

#include "common/BenchSupport.h"
#include "common/Replay.h"
#include "common/SourceCases.h"

#include "config/KIVConfiguration.h"
#include "runtime/KivVariant.h"
#include "source/CustomSource.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

using namespace ntbench;

namespace {

const QString kDatabase = QStringLiteral("nt_bench_run");
const QString kDsn = QStringLiteral("NT_BENCH_CACHE");

struct Side
{
    double seconds = 0;
    qint64 statements = 0;
    qint64 peakReadings = 0;
    std::vector<KivVariant> values;
};

// One variable over the slots, as the import reads it: the settings held
// for the run, the slots handed to the cache when it is on.
Side Read(BenchApp &app, CustomSource &src, const SourceCase &c, const std::vector<SourceSlot> &slotList,
    bool cache)
{
    app.config().setItem(
        QStringLiteral("SOURCE\\CACHE\\ENABLED"), cache ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    Side side;
    const qint64 sent = src.statementsSent();
    const std::uint64_t t0 = MonotonicNs();
    src.HoldSettings(true);
    ConfigureSourceCase(src, c);
    if (src.CacheEnabled()) {
        src.setCacheSlots(slotList);
        bool error = false;
        src.CacheFill(error);
    }
    side.values.reserve(slotList.size());
    for (const SourceSlot &slot : slotList) {
        src.setStartDate(slot.Start);
        src.setenddate(slot.End);
        bool error = false;
        side.values.push_back(src.GetDoubleResult(error));
        if (error)
            Die(QStringLiteral("a request failed"));
    }
    side.peakReadings = src.cachePeakReadings();
    src.CacheRelease();
    side.seconds = static_cast<double>(MonotonicNs() - t0) / 1e9;
    side.statements = src.statementsSent() - sent;
    return side;
}

void CheckEqual(const Side &a, const Side &b)
{
    for (size_t i = 0; i < a.values.size(); ++i) {
        const KivVariant &x = a.values[i];
        const KivVariant &y = b.values[i];
        const bool same = x.hasValue() && y.hasValue() ? std::fabs(x.toDouble() - y.toDouble())
                <= 1e-12 * std::max({1.0, std::fabs(x.toDouble()), std::fabs(y.toDouble())})
                                                       : x.kind() == y.kind();
        if (!same)
            Die(QStringLiteral("slot %1: own queries %2, cache %3").arg(i).arg(x.toString(), y.toString()));
    }
}

std::vector<SourceSlot> Slots(const KivDate &firstSlot, int spanDays)
{
    std::vector<SourceSlot> slotList;
    for (int h = 0; h < 24 * spanDays; ++h)
        slotList.push_back({firstSlot.addHours(h), firstSlot.addHours(h + 1)});
    return slotList;
}

// The child: one case's slots read once through the cache, under the
// capture library.
int Child(const QString &dir, int caseIndex, const KivDate &firstSlot, int spanDays)
{
    BenchApp app(dir, 0, true);
    ApplyMariaSourceSettings(app, kDsn);
    CustomSource src;
    Read(app, src, kSourceCases[caseIndex], Slots(firstSlot, spanDays), true);
    return 0;
}

// The bare fetch of what the cache sent for these slots: slots per second of
// each replay run (after one warm-up), on one open connection.
std::vector<double> Ceiling(const QString &dir, const QMap<QString, QString> &env, int caseIndex,
    const KivDate &firstSlot, int spanDays, int runs, size_t slotCount)
{
    const QString trace = dir + QStringLiteral("/cache-%1-%2.trace").arg(caseIndex).arg(spanDays);
    const ProcessRun child = RunProcess(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--child"), dir, QString::number(caseIndex), QString::number(spanDays),
            QStringLiteral("--first"), firstSlot.format(QStringLiteral("yyyy-mm-dd hh:nn:ss"))},
        env, trace);
    if (child.exitCode != 0)
        Die(QStringLiteral("the recording child failed: ") + child.output);
    const Trace t = LoadOrDie(trace);
    std::string error;
    const long first = t.firstStatementOn(kDsn.toStdString());
    if (first < 0)
        Die(QStringLiteral("the recording holds no statement on ") + kDsn);
    size_t last = t.events.size();
    while (last > 0 && t.events[last - 1].kind == 'D')
        --last;
    Replayer replay(t,
        {{{"nt", qEnvironmentVariable("NT_MARIADB_PASSWORD", QStringLiteral("nt")).toStdString()}}, false});
    if (!replay.run(0, static_cast<size_t>(first), &error)
        || !replay.run(static_cast<size_t>(first), last, &error)) // warm-up
        Die(QString::fromStdString(error));
    std::vector<double> rate;
    for (int r = 0; r < runs; ++r) {
        const std::uint64_t t0 = MonotonicNs();
        if (!replay.run(static_cast<size_t>(first), last, &error))
            Die(QString::fromStdString(error));
        rate.push_back(static_cast<double>(slotCount) / (static_cast<double>(MonotonicNs() - t0) / 1e9));
    }
    replay.closeAll();
    return rate;
}

QList<int> Scales(const QString &text)
{
    QList<int> out;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out << std::max(1, part.toInt());
    return out.isEmpty() ? QList<int>{1} : out;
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
    const QList<int> scales = Scales(TextOption(argc, argv, "--scales", QStringLiteral("1,4,16")));
    if (argc > 4 && qstrcmp(argv[1], "--child") == 0) {
        const KivDate first
            = KivDate::parse(TextOption(argc, argv, "--first", QString())).value_or(KivDate());
        return Child(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), first, std::atoi(argv[4]));
    }
    const int largest = *std::max_element(scales.begin(), scales.end());

    // The readings the other cases use too: 16 x the days, and a margin.
    const KivDate to = HourNow().addHours(3);
    const KivDate from = HourNow().addDays(-std::max(16, largest) * days - 2);
    EnsureMariaSource(kDatabase, variables, from, to);
    const KivDate firstSlot = from.addHours(2);

    QTemporaryDir dir;
    const QString ini = WriteMariaOdbcIni(dir.path(), kDsn, kDatabase);
    qputenv("ODBCINI", ini.toLocal8Bit());
    const QMap<QString, QString> env = OdbcEnvironment(ini);
    BenchApp app(dir.path(), 0, true);
    ApplyMariaSourceSettings(app, kDsn);

    for (int caseIndex = 0; caseIndex < static_cast<int>(std::size(kSourceCases)); ++caseIndex) {
        const SourceCase &c = kSourceCases[caseIndex];
        for (const int scale : scales) {
            const int spanDays = days * scale;
            const std::vector<SourceSlot> slotList = Slots(firstSlot, spanDays);
            // Each side on its own connection, opened before the measured runs.
            CustomSource own;
            CustomSource cached;
            Read(app, own, c, {slotList.front()}, false);
            Read(app, cached, c, {slotList.front()}, true);
            std::vector<double> ownRate, cacheRate;
            Side lastOwn, lastCache;
            for (int r = 0; r < runs; ++r) {
                for (int side = 0; side < 2; ++side) {
                    if ((side == 0) == (r % 2 == 0)) {
                        lastOwn = Read(app, own, c, slotList, false);
                        ownRate.push_back(static_cast<double>(slotList.size()) / lastOwn.seconds);
                    } else {
                        lastCache = Read(app, cached, c, slotList, true);
                        cacheRate.push_back(static_cast<double>(slotList.size()) / lastCache.seconds);
                    }
                }
                CheckEqual(lastOwn, lastCache);
            }
            const double heldKiB = static_cast<double>(lastCache.peakReadings) * 24.0 / 1024.0;
            Say(QStringLiteral(
                "cache %1, %2 days: cache %3 slots/s, own queries %4 slots/s; statements %5 vs %6; "
                "held at most %7 readings (%8 KiB)")
                    .arg(QString::fromLatin1(c.name))
                    .arg(spanDays)
                    .arg(Figures(cacheRate), Figures(ownRate))
                    .arg(lastCache.statements)
                    .arg(lastOwn.statements)
                    .arg(lastCache.peakReadings)
                    .arg(heldKiB, 0, 'f', 0));
            Result(QStringLiteral("source cache"),
                QStringLiteral("%1, %2 hourly slots (%3 d)")
                    .arg(QString::fromLatin1(c.name))
                    .arg(slotList.size())
                    .arg(spanDays),
                QStringLiteral("slots/s"), Median(cacheRate), Median(ownRate),
                PairedRatio(cacheRate, ownRate),
                QStringLiteral("baseline: own queries; %1 vs %2 statements; held %3 KiB at most")
                    .arg(lastCache.statements)
                    .arg(lastOwn.statements)
                    .arg(heldKiB, 0, 'f', 0));
            const std::vector<double> ceiling
                = Ceiling(dir.path(), env, caseIndex, firstSlot, spanDays, runs, slotList.size());
            Say(QStringLiteral("cache %1, %2 days: bare fetch of the same statements %3 slots/s")
                    .arg(QString::fromLatin1(c.name))
                    .arg(spanDays)
                    .arg(Figures(ceiling)));
            Result(QStringLiteral("source cache"),
                QStringLiteral("%1, %2 d: bare fetch ceiling").arg(QString::fromLatin1(c.name)).arg(spanDays),
                QStringLiteral("slots/s"), Median(cacheRate), Median(ceiling),
                Median(cacheRate) / Median(ceiling),
                QStringLiteral("baseline: a bare replay of the cache's %1 statements (1 = at the ceiling)")
                    .arg(lastCache.statements));
        }
    }
    return 0;
}
