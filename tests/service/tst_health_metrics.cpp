// The metrics file: its text, what carries over from the previous file, a
// damaged previous file, its mode and folder, and its atomic replacement.

#include "config/KIVConfiguration.h"
#include "csvcloud/CsvSettings.h"
#include "runtime/AppContext.h"
#include "runtime/RunHealth.h"
#include "service/HealthClock.h"
#include "service/HealthMetrics.h"
#include "service/ServiceHealth.h"
#include "support/TestApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <atomic>

#include <sys/stat.h>

namespace {

// Milliseconds since the epoch, where each ManualHealthClock starts. A 12 s run therefore ends at
// 1773478800 + 12 = 1773478812 seconds.
constexpr qint64 kStartUtc = 1773478800000; // 2026-03-14 09:00:00 UTC

// Gives an empty array when the file cannot be opened, so a missing file compares like an empty
// one.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY here returns from this helper only. A failed open is still recorded, but the calling
// test goes on.
void WriteFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// One run through a health report of its own, as one process (a single run)
// makes it: started, the engine's reports, finished.
struct RunSpec
{
    // The defaults make a successful run of 10 seconds with zero counts and no facilities.
    ScheduledRunOutcome outcome = ScheduledRunOutcome::ImportSucceeded;
    RunHealthSink::SessionCounts counts;
    QStringList facilities;
    qint64 seconds = 10;
};

// A fresh ServiceHealth on each call stands for a separate process, so only the metrics file
// carries state between calls. The seconds are split evenly over the facilities by integer
// division: 12 s over 2 facilities reports FAC1 at +6 and FAC2 at +12, while 10 s over 3
// facilities advances 3 s each and the run lasts 9 s. With no facilities, the whole time passes at
// once.
void RunOnceThrough(ManualHealthClock &clock, const RunSpec &run)
{
    ServiceHealth health(clock, false);
    // The free report functions below take no health object, so App().health must point at this
    // one before they are called.
    App().health = &health;
    health.runStarted();
    for (const QString &facility : run.facilities) {
        clock.advanceSecs(run.seconds / qMax<qsizetype>(1, run.facilities.size()));
        ReportFacilityImported(facility);
    }
    if (run.facilities.isEmpty())
        clock.advanceSecs(run.seconds);
    ReportSessionCounts(run.counts);
    health.runFinished(run.outcome);
    // Cleared before health goes out of scope, so nothing later reaches a destroyed object through
    // App().health.
    App().health = nullptr;
}

// The default location, in the log folder, used when no METRICS_FOLDER is configured.
QString MetricsPath(const TestApp &app)
{
    return app.logDir() + QStringLiteral("/norvtamo-r52817.prom");
}

} // namespace

class tst_HealthMetrics : public QObject
{
    Q_OBJECT

private slots:
    void fileAfterARun();
    void countersCarryOverFromRunToRun();
    void textReadsBackWithHostileFacilityNames();
    void damagedPreviousFileStartsFromZero_data();
    void damagedPreviousFileStartsFromZero();
    void readableByAllInTheConfiguredFolder();
    void unwritableFolderIsLogged();
    void readerNeverSeesAPartialFile();
};

// The whole file after one successful run, byte for byte.
void tst_HealthMetrics::fileAfterARun()
{
    TestApp app;
    AppCsv().CsvSettings.OutputEnabled = false;
    ManualHealthClock clock(kStartUtc);
    // Two facilities over 12 s: FAC1 is stamped at 1773478806 and FAC2 and the run's end at
    // 1773478812, which the expected text below shows.
    RunOnceThrough(clock,
        {ScheduledRunOutcome::ImportSucceeded,
            {.sourceReads = 336,
                .valuesWritten = 330,
                .sourceFailures = 2,
                .targetFailures = 1,
                .failedValidation = 1},
            Strings({"FAC1", "FAC2"}), 12});
    // Labels come in alphabetical order, and a label whose count is zero is still written (failure
    // 0, write 0). Times carry three decimals; flags and counters carry none.
    QCOMPARE(QString::fromUtf8(ReadFile(MetricsPath(app))),
        QStringLiteral(
            "# HELP norvtamo_last_run_timestamp_seconds When the last run ended, in seconds since 1970 "
            "(UTC).\n"
            "# TYPE norvtamo_last_run_timestamp_seconds gauge\n"
            "norvtamo_last_run_timestamp_seconds 1773478812.000\n"
            "# HELP norvtamo_last_success_timestamp_seconds When the last successful run ended, in seconds "
            "since 1970 (UTC).\n"
            "# TYPE norvtamo_last_success_timestamp_seconds gauge\n"
            "norvtamo_last_success_timestamp_seconds 1773478812.000\n"
            "# HELP norvtamo_last_run_success 1 when the last run succeeded, 0 when it failed.\n"
            "# TYPE norvtamo_last_run_success gauge\n"
            "norvtamo_last_run_success 1\n"
            "# HELP norvtamo_runs_total Runs by result.\n"
            "# TYPE norvtamo_runs_total counter\n"
            "norvtamo_runs_total{result=\"failure\"} 0\n"
            "norvtamo_runs_total{result=\"success\"} 1\n"
            "# HELP norvtamo_failures_total Failures by kind: failed source requests, failed target "
            "connections and writes, variables that failed validation, CSV files that could not be "
            "uploaded.\n"
            "# TYPE norvtamo_failures_total counter\n"
            "norvtamo_failures_total{kind=\"source\"} 2\n"
            "norvtamo_failures_total{kind=\"target\"} 1\n"
            "norvtamo_failures_total{kind=\"validation\"} 1\n"
            "norvtamo_failures_total{kind=\"write\"} 0\n"
            "# HELP norvtamo_values_written_total Values written into the target or the CSV file.\n"
            "# TYPE norvtamo_values_written_total counter\n"
            "norvtamo_values_written_total 330\n"
            "# HELP norvtamo_source_reads_total Source requests answered (one per slot of a variable).\n"
            "# TYPE norvtamo_source_reads_total counter\n"
            "norvtamo_source_reads_total 336\n"
            "# HELP norvtamo_last_run_duration_seconds How long the last run took, in seconds.\n"
            "# TYPE norvtamo_last_run_duration_seconds gauge\n"
            "norvtamo_last_run_duration_seconds 12.000\n"
            "# HELP norvtamo_facility_last_run_timestamp_seconds When the import of each facility last went "
            "through all its variables, in seconds since 1970 (UTC).\n"
            "# TYPE norvtamo_facility_last_run_timestamp_seconds gauge\n"
            "norvtamo_facility_last_run_timestamp_seconds{facility=\"FAC1\"} 1773478806.000\n"
            "norvtamo_facility_last_run_timestamp_seconds{facility=\"FAC2\"} 1773478812.000\n"
            "# HELP norvtamo_healthy 0 while an import has made no progress for longer than the stall time, "
            "else 1.\n"
            "# TYPE norvtamo_healthy gauge\n"
            "norvtamo_healthy 1\n"));
}

// Each run (each process) adds its counts to the previous file's; the last
// success and the facilities' times stay until a later run replaces them.
void tst_HealthMetrics::countersCarryOverFromRunToRun()
{
    TestApp app;
    ManualHealthClock clock(kStartUtc);
    RunOnceThrough(clock,
        {ScheduledRunOutcome::ImportSucceeded, {.sourceReads = 100, .valuesWritten = 90},
            Strings({"FAC1", "FAC2"}), 10});
    // 1773478800 + 10 = 1773478810 seconds.
    const double firstEnd = (kStartUtc + 10000) / 1000.0;
    clock.advanceSecs(3600);
    RunOnceThrough(clock,
        {ScheduledRunOutcome::ImportFailed, {.sourceReads = 5, .valuesWritten = 4, .sourceFailures = 6},
            Strings({"FAC1"}), 20});
    // The second run starts 3600 s after the first ends and lasts 20 s: 1773478810 + 3600 + 20 =
    // 1773482430.
    const double secondEnd = (kStartUtc + 10000 + 3600000 + 20000) / 1000.0;

    const MetricsFileRead read = ReadMetricsFile(MetricsPath(app));
    QCOMPARE(read.state, MetricsFileRead::State::Read);
    const HealthMetrics &m = read.metrics;
    QCOMPARE(m.runsTotal.value(QStringLiteral("success")), 1);
    QCOMPARE(m.runsTotal.value(QStringLiteral("failure")), 1);
    // Only the second run had source failures, so the sum is 0 + 6.
    QCOMPARE(m.failuresTotal.value(QStringLiteral("source")), 6);
    // 90 + 4; the reads below are 100 + 5.
    QCOMPARE(m.valuesWrittenTotal, 94);
    QCOMPARE(m.sourceReadsTotal, 105);
    QCOMPARE(m.lastRunTimestamp, std::optional<double>(secondEnd));
    QCOMPARE(m.lastRunSuccess, std::optional<bool>(false));
    QCOMPARE(m.lastRunDurationSeconds, std::optional<double>(20));
    // The second run failed, so the last success stays the first run's end.
    QCOMPARE(m.lastSuccessTimestamp, std::optional<double>(firstEnd));
    // FAC1 was imported again in the second run, but FAC2 was not, so FAC2 keeps its time from the
    // first run.
    QCOMPARE(m.facilityLastRunTimestamp.value(QStringLiteral("FAC1")), secondEnd);
    QCOMPARE(m.facilityLastRunTimestamp.value(QStringLiteral("FAC2")), firstEnd);
    // The previous file was read without complaint.
    QVERIFY(!app.logContains(QStringLiteral("could not be read")));
}

// A facility name comes from the target: quotes, backslashes and line
// breaks are escaped, so it cannot end its label or forge a sample line,
// and it reads back as it was.
void tst_HealthMetrics::textReadsBackWithHostileFacilityNames()
{
    HealthMetrics m;
    m.runsTotal.insert(QStringLiteral("success"), 3);
    // Holds a quote, a backslash and a line break that is followed by text shaped like a real
    // sample line.
    const QString hostile = QStringLiteral("North \"A\"\\B\nnorvtamo_healthy 0");
    m.facilityLastRunTimestamp.insert(hostile, 1773478800.5);
    m.facilityLastRunTimestamp.insert(QStringLiteral("Süd, Becken"), 1773478801);
    const QByteArray text = m.toText();
    QVERIFY(text.contains("{facility=\"North \\\"A\\\"\\\\B\\nnorvtamo_healthy 0\"} 1773478800.500\n"));
    // Exactly one healthy line means the forged text did not become a line of its own.
    QCOMPARE(text.count("\nnorvtamo_healthy "), 1);

    QString error;
    const std::optional<HealthMetrics> back = HealthMetrics::fromText(text, &error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(back->facilityLastRunTimestamp, m.facilityLastRunTimestamp);
    QCOMPARE(back->runsTotal.value(QStringLiteral("success")), 3);
    // The text survives a full round trip byte for byte.
    QCOMPARE(back->toText(), text);
}

void tst_HealthMetrics::damagedPreviousFileStartsFromZero_data()
{
    QTest::addColumn<QByteArray>("content");

    // The good lines parse on their own. Each row adds one bad line, so a single bad line is
    // enough to reject the whole file.
    const QByteArray good
        = "norvtamo_runs_total{result=\"success\"} 40\nnorvtamo_values_written_total 5000\n";
    QTest::newRow("not a sample") << good + "norvtamo_values_written_total\n";
    QTest::newRow("value is no number") << good + "norvtamo_source_reads_total many\n";
    QTest::newRow("negative counter") << good + "norvtamo_source_reads_total -3\n";
    // NaN is rejected even though it parses as a floating point value.
    QTest::newRow("counter not finite") << good + "norvtamo_source_reads_total NaN\n";
    QTest::newRow("unterminated label") << good + "norvtamo_failures_total{kind=\"source} 1\n";
    QTest::newRow("label missing") << good + "norvtamo_failures_total 1\n";
    // A 0/1 gauge holding 2.
    QTest::newRow("flag out of range") << good + "norvtamo_healthy 2\n";
    // Counters without any runs_total line are rejected.
    QTest::newRow("no run counters") << QByteArray("norvtamo_values_written_total 5000\n");
    QTest::newRow("empty") << QByteArray();
    // The literal is split so the hex escape stops after two digits. The explicit length keeps the
    // embedded zero bytes.
    QTest::newRow("binary") << QByteArray("\x7f"
                                          "ELF\x02\x01\x01\0\0\0",
        10);
}

// A previous file that cannot be read: this run's counts start from zero
// and the log says why; the file is replaced by a good one.
void tst_HealthMetrics::damagedPreviousFileStartsFromZero()
{
    QFETCH(QByteArray, content);

    TestApp app;
    // Written before the run, so the run finds it as the previous file.
    WriteFile(MetricsPath(app), content);
    ManualHealthClock clock(kStartUtc);
    RunOnceThrough(
        clock, {ScheduledRunOutcome::ImportSucceeded, {.sourceReads = 3, .valuesWritten = 2}, {}, 10});

    const MetricsFileRead read = ReadMetricsFile(MetricsPath(app));
    QCOMPARE(read.state, MetricsFileRead::State::Read);
    // 1 and 2 rather than 41 and 5002: nothing from the damaged file carries over.
    QCOMPARE(read.metrics.runsTotal.value(QStringLiteral("success")), 1);
    QCOMPARE(read.metrics.valuesWrittenTotal, 2);
    // The message is checked in two parts because the line number between them differs from row to
    // row.
    QVERIFY(app.logContains(QStringLiteral("WARNING : The metrics file ") + MetricsPath(app)
        + QStringLiteral(" could not be read (line ")));
    QVERIFY(app.logContains(QStringLiteral("): its counters start from zero.")));
}

// Readable by every user (0644) whatever the umask, although the program's
// other files are 0640: the exporter runs as another user. The configured
// folder replaces the log folder.
void tst_HealthMetrics::readableByAllInTheConfiguredFolder()
{
    TestApp app;
    const QString folder = app.filePath(QStringLiteral("textfile"));
    QVERIFY(QDir().mkpath(folder));
    // The folder is given with a trailing slash.
    AppConfiguration().setItem(QStringLiteral("OPTIONS\\HEALTH\\METRICS_FOLDER"), folder + QLatin1Char('/'));
    // With umask 077, a file created with 0666 would end up 0600, so a result of 0644 shows the
    // mode is set regardless of the umask.
    const mode_t old = ::umask(077);
    ManualHealthClock clock(kStartUtc);
    RunOnceThrough(clock, {});
    // The second run replaces an existing file, so both the mode and the empty folder check also
    // cover replacement.
    RunOnceThrough(clock, {});
    ::umask(old);

    const QString path = folder + QStringLiteral("/norvtamo-r52817.prom");
    QVERIFY(QFile::exists(path));
    // The configured folder replaces the log folder: nothing is written to the default place.
    QVERIFY(!QFile::exists(MetricsPath(app)));
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0644u);
    // No temporary file is left beside it.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("norvtamo-r52817.prom")});
}

void tst_HealthMetrics::unwritableFolderIsLogged()
{
    TestApp app;
    // This folder is never created.
    const QString folder = app.filePath(QStringLiteral("missing"));
    AppConfiguration().setItem(QStringLiteral("OPTIONS\\HEALTH\\METRICS_FOLDER"), folder);
    ManualHealthClock clock(kStartUtc);
    RunOnceThrough(clock, {});
    // The message names the full path built from the configured folder.
    QVERIFY(app.logContains(QStringLiteral("Unable to write the metrics file ") + folder
        + QStringLiteral("/norvtamo-r52817.prom: ")));
}

// The exporter reads the file at any moment: while runs replace it again and
// again (its length changing with the numbers), every read sees one whole
// file, never a part of one or none.
void tst_HealthMetrics::readerNeverSeesAPartialFile()
{
    TestApp app;
    const QString path = MetricsPath(app);
    ManualHealthClock clock(kStartUtc);
    RunOnceThrough(clock, {});

    // stop and reads cross threads. bad is written only by the reader thread and read by the main
    // thread only after wait() has joined it.
    std::atomic<bool> stop = false;
    std::atomic<int> reads = 0;
    QStringList bad;
    QThread *reader = QThread::create([&] {
        while (!stop) {
            QFile file(path);
            // A moment with no file at all counts as a failure, and the loop goes on reading.
            if (!file.open(QIODevice::ReadOnly)) {
                bad << QStringLiteral("missing");
                continue;
            }
            const QByteArray text = file.readAll();
            QString error;
            // The file's last line has to be present and the whole text has to parse.
            if (!text.endsWith("norvtamo_healthy 1\n") || !HealthMetrics::fromText(text, &error))
                bad << QString::fromUtf8(text.right(80)) + error;
            ++reads;
        }
    });
    reader->start();
    for (int i = 0; i < 300; ++i) {
        QStringList facilities;
        // 0 to 39 facilities, and i * 997 reads, make the file's length change from run to run.
        for (int f = 0; f < i % 40; ++f)
            facilities << QStringLiteral("FAC%1").arg(f);
        RunOnceThrough(clock,
            {ScheduledRunOutcome::ImportSucceeded, {.sourceReads = i * 997, .valuesWritten = i}, facilities,
                1});
    }
    stop = true;
    reader->wait();
    delete reader;
    QVERIFY2(bad.isEmpty(), qPrintable(bad.mid(0, 3).join(QStringLiteral("\n---\n"))));
    // More than 50 reads show that the reader really overlapped the replacements.
    QVERIFY2(reads > 50, qPrintable(QString::number(reads)));
    // One run before the reader started, plus 300 in the loop.
    QCOMPARE(ReadMetricsFile(path).metrics.runsTotal.value(QStringLiteral("success")), 301);
}

QTEST_GUILESS_MAIN(tst_HealthMetrics)
#include "tst_health_metrics.moc"
