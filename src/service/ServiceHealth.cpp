/*
 * Records the health of scheduled import runs. runStarted opens a RunRecord, and the import's
 * calls (sessionCounted, failed, facilityImported, slotDone, waiting) add counts and progress to
 * it. runFinished merges the record into the metrics file by reading, updating and rewriting it.
 * Alongside, each status change goes to the notifier, the watchdog is pinged from tick and,
 * throttled, from progress and waits, and a run with no slot done within the stall limit is marked
 * unhealthy until progress resumes. The steady clock measures durations and stalls; the UTC clock
 * gives the timestamps shown and stored.
 */
#include "service/ServiceHealth.h"

#include "config/KIVConfiguration.h"
#include "csvcloud/CsvSettings.h"
#include "runtime/AppContext.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/KivVariant.h"
#include "runtime/LogSafe.h"
#include "service/HealthClock.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace {

const QString kFolderKey = QStringLiteral("OPTIONS\\HEALTH\\METRICS_FOLDER");
const QString kStallKey = QStringLiteral("OPTIONS\\HEALTH\\STALL_MINUTES");
// Applies whenever STALL_MINUTES does not read as a positive finite number.
constexpr double kDefaultStallMinutes = 30;
// The stall rule is applied at most this often from the import's waits.
constexpr qint64 kStallCheckEvery = 1000;

// Writes only when a logger is installed, so calls made without one stay silent.
void Log(const QString &text)
{
    if (App().logger)
        AppLogger().WriteLog(text, 0);
}

// Falls back when no configuration is installed or reading the item throws.
QString Setting(const QString &key, const QString &fallback)
{
    if (!App().configuration)
        return fallback;
    try {
        return AppConfiguration().item(key);
    } catch (const std::exception &) {
        return fallback;
    }
}

// A moment of the wall clock in local time, as the STATUS lines show it.
QString LocalText(qint64 utcMSecs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMSecs, Qt::LocalTime)
        .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString Count(qint64 n)
{
    // Fixed US English grouping, whatever the user's locale: 12345 gives "12,345".
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

QString Plural(qint64 n, const QString &noun)
{
    // 1 gives "1 value"; 0 and 2 give "0 values" and "2 values".
    return Count(n) + QLatin1Char(' ') + noun + (n == 1 ? QString() : QStringLiteral("s"));
}

// Writes of a CSV run go to the CSV file: its failed writes are no target's.
bool CsvRun()
{
    return AppCsv().CsvSettings.OutputEnabled || AppCsv().CsvSettings.InputEnabled;
}

QString KindName(RunHealthSink::Failure kind)
{
    // These names are the keys of the failure counters; Write maps to "write", as does any value
    // not listed.
    switch (kind) {
    case RunHealthSink::Failure::Source:
        return QStringLiteral("source");
    case RunHealthSink::Failure::Target:
        return QStringLiteral("target");
    case RunHealthSink::Failure::Validation:
        return QStringLiteral("validation");
    case RunHealthSink::Failure::Write:
        break;
    }
    return QStringLiteral("write");
}

} // namespace

ServiceHealth::ServiceHealth(const HealthClock &clock, bool notifyServiceManager)
    : m_clock(clock)
    , m_notifier(notifyServiceManager)
{ }

void ServiceHealth::serviceStarted(const KivDate &firstRun)
{
    // The scheduler's own clock decides whether the first run is due now.
    m_status = firstRun <= Now()
        ? QStringLiteral("starting, first run now")
        : QStringLiteral("waiting, first run at ") + firstRun.format(QStringLiteral("yyyy-mm-dd hh:nn:ss"));
    m_notifier.ready(m_status);
}

void ServiceHealth::serviceStopping()
{
    m_notifier.stopping();
}

void ServiceHealth::tick()
{
    // A tick always pings, whatever the throttle, and applies the stall rule every time.
    pingWatchdog(m_clock.steadyMSecs(), true);
    checkStall();
}

void ServiceHealth::runStarted()
{
    // Clears the previous run's counts and stall; progress is measured from the start until the
    // first slot is done.
    m_run = RunRecord();
    m_run.startUtc = m_clock.utcMSecs();
    m_run.startSteady = m_clock.steadyMSecs();
    m_lastProgress = m_run.startSteady;
    m_running = true;
    m_stalled = false;
    setStatus(runningStatus());
}

void ServiceHealth::runFinished(ScheduledRunOutcome outcome)
{
    // A finish without a matching start, or a second finish, is ignored.
    if (!m_running)
        return;
    m_running = false;
    m_stalled = false;
    // A run that waits for another import's lock is no run: nothing counted.
    if (outcome == ScheduledRunOutcome::ImportLocked) {
        setStatus(QStringLiteral("waiting since ") + LocalText(m_run.startUtc)
            + QStringLiteral(" for another import of the program folder to end"));
        return;
    }
    const qint64 endUtc = m_clock.utcMSecs();
    // The steady clock keeps the duration free of wall-clock changes: 90,500 ms after the start
    // gives 90.5 s; the stored timestamps are UTC seconds with a fraction.
    const double duration = static_cast<double>(m_clock.steadyMSecs() - m_run.startSteady) / 1000.0;
    const bool success = outcome == ScheduledRunOutcome::ImportSucceeded;
    writeMetrics([&](HealthMetrics &m) {
        // Each counted run adds one to success or failure and adds its per-kind failures, values
        // and reads to the totals; healthy is set back to true.
        m.runsTotal[success ? QStringLiteral("success") : QStringLiteral("failure")] += 1;
        for (auto it = m_run.failures.constBegin(); it != m_run.failures.constEnd(); ++it)
            m.failuresTotal[it.key()] += it.value();
        m.valuesWrittenTotal += m_run.counts.valuesWritten;
        m.sourceReadsTotal += m_run.counts.sourceReads;
        m.lastRunTimestamp = static_cast<double>(endUtc) / 1000.0;
        m.lastRunSuccess = success;
        m.lastRunDurationSeconds = duration;
        if (success)
            m.lastSuccessTimestamp = m.lastRunTimestamp;
        for (auto it = m_run.facilities.constBegin(); it != m_run.facilities.constEnd(); ++it)
            m.facilityLastRunTimestamp.insert(it.key(), static_cast<double>(it.value()) / 1000.0);
        m.healthy = true;
    });
    setStatus(finishedStatus(outcome));
}

QString ServiceHealth::metricsFilePath() const
{
    // Folder order: the METRICS_FOLDER setting, else the logger's log path, else <ProgramDir>/log;
    // a trailing slash is added when missing.
    QString folder = Setting(kFolderKey, QString()).trimmed();
    if (folder.isEmpty())
        folder = App().logger ? AppLogger().LogPath() : App().ProgramDir + QStringLiteral("/log");
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + HealthMetrics::kFileName;
}

void ServiceHealth::slotDone()
{
    // A finished slot is progress: it resets the stall clock and clears an unhealthy mark.
    m_lastProgress = m_clock.steadyMSecs();
    if (m_stalled)
        setStalled(false);
    pingWatchdog(m_lastProgress, false);
}

void ServiceHealth::waiting()
{
    const qint64 now = m_clock.steadyMSecs();
    pingWatchdog(now, false);
    // Waits can be frequent, so from them the stall rule runs at most once per kStallCheckEvery
    // ms.
    if (now - m_lastStallCheck >= kStallCheckEvery)
        checkStall();
}

void ServiceHealth::facilityImported(const QString &facility)
{
    m_run.facilities.insert(facility, m_clock.utcMSecs());
}

void ServiceHealth::sessionCounted(const SessionCounts &counts)
{
    m_run.counts.sourceReads += counts.sourceReads;
    m_run.counts.valuesWritten += counts.valuesWritten;
    m_run.failures[KindName(Failure::Source)] += counts.sourceFailures;
    m_run.failures[KindName(CsvRun() ? Failure::Write : Failure::Target)] += counts.targetFailures;
    m_run.failures[KindName(Failure::Validation)] += counts.failedValidation;
}

void ServiceHealth::failed(Failure kind)
{
    m_run.failures[KindName(kind)] += 1;
}

void ServiceHealth::setStatus(const QString &status)
{
    m_status = status;
    m_notifier.status(status);
}

void ServiceHealth::pingWatchdog(qint64 now, bool always)
{
    const qint64 interval = m_notifier.watchdogMSecs();
    // A zero or negative interval means the notifier has no watchdog, and nothing is sent.
    if (interval <= 0)
        return;
    // Several pings per interval, but not one per slot: a slot can take
    // microseconds.
    if (!always && m_pinged && now - m_lastPing < interval / 4)
        return;
    m_notifier.watchdog();
    m_lastPing = now;
    m_pinged = true;
}

void ServiceHealth::checkStall()
{
    const qint64 now = m_clock.steadyMSecs();
    // Recorded even outside a run, so waits between runs also keep to the check rate.
    m_lastStallCheck = now;
    if (!m_running)
        return;
    // Example: with the default 30 minutes and last progress at 0, the run becomes stalled once
    // now exceeds 1,800,000 ms.
    if (now - m_lastProgress > stallLimitMSecs())
        setStalled(true);
}

void ServiceHealth::setStalled(bool stalled)
{
    const bool changed = stalled != m_stalled;
    m_stalled = stalled;
    if (stalled) {
        // Whole minutes, rounded down: 1,860,000 ms without progress gives 31.
        const qint64 minutes = (m_clock.steadyMSecs() - m_lastProgress) / 60000;
        // The status is rewritten at every stalled check so the minutes count up; the warning and
        // the metrics change only when the state flips.
        setStatus(QStringLiteral("unhealthy: no progress for %1 minutes (run started %2)")
                      .arg(minutes)
                      .arg(LocalText(m_run.startUtc)));
        if (changed)
            Log(QStringLiteral("WARNING : The import has made no progress for %1 minutes: the service "
                               "reports itself unhealthy.")
                    .arg(minutes));
    } else {
        setStatus(runningStatus());
        Log(QStringLiteral("The import makes progress again: the service reports itself healthy."));
    }
    if (changed)
        writeMetrics([stalled](HealthMetrics &m) { m.healthy = !stalled; });
}

qint64 ServiceHealth::stallLimitMSecs()
{
    const QString text = Setting(kStallKey, QString());
    bool ok = false;
    // Example: "2.5" gives 150,000 ms; "0", "-1" or text that is no number fall back to 30
    // minutes.
    const double minutes = KivVariant(text).toDouble(&ok);
    if (ok && std::isfinite(minutes) && minutes > 0)
        return static_cast<qint64>(minutes * 60000.0);
    // The warning is logged once per distinct bad text, not at every check.
    if (text != m_reportedStallSetting) {
        m_reportedStallSetting = text;
        Log(QStringLiteral("WARNING : ") + kStallKey + QStringLiteral(" '") + LogSafe(text)
            + QStringLiteral("' is not a positive number of minutes: 30 minutes apply."));
    }
    return static_cast<qint64>(kDefaultStallMinutes * 60000.0);
}

void ServiceHealth::writeMetrics(const std::function<void(HealthMetrics &)> &update)
{
    const QString path = metricsFilePath();
    MetricsFileRead previous = ReadMetricsFile(path);
    // A damaged file is replaced by zeroed counters so the run is still recorded; any other read
    // result is updated as read.
    if (previous.state == MetricsFileRead::State::Damaged) {
        Log(QStringLiteral("WARNING : The metrics file ") + path + QStringLiteral(" could not be read (")
            + LogSafe(previous.error) + QStringLiteral("): its counters start from zero."));
        previous.metrics = HealthMetrics();
    }
    update(previous.metrics);
    QString error;
    // A failed write is only logged; the next write reads the file again.
    if (!WriteMetricsFile(path, previous.metrics, &error))
        Log(QStringLiteral("Unable to write the metrics file ") + path + QStringLiteral(": ")
            + LogSafe(error));
}

QString ServiceHealth::runningStatus() const
{
    return QStringLiteral("running since ") + LocalText(m_run.startUtc);
}

QString ServiceHealth::finishedStatus(ScheduledRunOutcome outcome) const
{
    const QString head = QStringLiteral("last run ") + LocalText(m_run.startUtc);
    if (outcome == ScheduledRunOutcome::ConfigurationUnreadable)
        return head + QStringLiteral(" failed: the configuration could not be read");
    // The total counts every kind; kinds with a zero count are left out of the parentheses.
    qint64 failures = 0;
    QStringList kinds;
    for (auto it = m_run.failures.constBegin(); it != m_run.failures.constEnd(); ++it) {
        failures += it.value();
        if (it.value() > 0)
            kinds << it.key() + QLatin1Char(' ') + Count(it.value());
    }
    // Example: a failed run with one value written, source 2 and validation 1 reads "last run
    // <start> failed, 1 value, 3 failures (…)", with source 2 and validation 1 inside the
    // parentheses.
    QString text = head
        + (outcome == ScheduledRunOutcome::ImportSucceeded ? QStringLiteral(" ok, ")
                                                           : QStringLiteral(" failed, "))
        + Plural(m_run.counts.valuesWritten, QStringLiteral("value")) + QStringLiteral(", ")
        + Plural(failures, QStringLiteral("failure"));
    if (!kinds.isEmpty())
        text += QStringLiteral(" (") + kinds.join(QStringLiteral(", ")) + QLatin1Char(')');
    return text;
}
