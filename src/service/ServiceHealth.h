#pragma once

#include "runtime/KivDate.h"
#include "runtime/RunHealth.h"
#include "service/HealthMetrics.h"
#include "service/ScheduledRun.h"
#include "service/SystemdNotifier.h"

#include <QMap>
#include <QString>

#include <functional>

class HealthClock;

// How the service is doing, told in two places: the service manager's
// notify protocol (READY when the scheduler starts, a STATUS line at every
// change, watchdog pings from the scheduler's tick, from every slot of an
// import and from its waits) and the metrics file, rewritten after every run
// (service runs and single runs) and whenever the health changes.
//
// An import that makes no progress (no slot done) for longer than
// "OPTIONS\HEALTH\STALL_MINUTES" (default 30) makes the service unhealthy:
// the STATUS says so instead of "running" and the file says
// norvtamo_healthy 0, until a slot is done again or the run ends. The file
// goes to "OPTIONS\HEALTH\METRICS_FOLDER", or to the log folder while that
// is empty. Both keys are read when the configuration file holds them.
class ServiceHealth final : public RunHealthSink
{
public:
    // notifyServiceManager: speak the notify protocol (the service); a
    // single run only writes the metrics file.
    ServiceHealth(const HealthClock &clock, bool notifyServiceManager);

    // READY, with the moment the first run is due (or that it is due now).
    void serviceStarted(const KivDate &firstRun);
    void serviceStopping();
    // The scheduler's minute tick, which comes also while a run is busy
    // whenever the import lets events through: pings the watchdog and
    // applies the stall rule.
    void tick();
    void runStarted();
    void runFinished(ScheduledRunOutcome outcome);

    bool healthy() const { return !m_stalled; }
    // The last STATUS text (also kept when nothing is sent).
    const QString &status() const { return m_status; }
    QString metricsFilePath() const;

    void slotDone() override;
    void waiting() override;
    void facilityImported(const QString &facility) override;
    void sessionCounted(const SessionCounts &counts) override;
    void failed(Failure kind) override;

private:
    struct RunRecord
    {
        qint64 startUtc = 0;
        qint64 startSteady = 0;
        SessionCounts counts;
        // Failures by kind ("source", "target", "validation", "write").
        QMap<QString, qint64> failures;
        // Facilities that went through, with the moment (UTC milliseconds).
        QMap<QString, qint64> facilities;
    };

    void setStatus(const QString &status);
    // now: the steady clock's time.
    void pingWatchdog(qint64 now, bool always);
    void checkStall();
    void setStalled(bool stalled);
    // No progress for this long makes the run stalled.
    qint64 stallLimitMSecs();
    // Rewrites the metrics file: the previous file's values, changed by update.
    void writeMetrics(const std::function<void(HealthMetrics &)> &update);
    QString runningStatus() const;
    QString finishedStatus(ScheduledRunOutcome outcome) const;

    const HealthClock &m_clock;
    SystemdNotifier m_notifier;
    QString m_status;
    bool m_running = false;
    bool m_stalled = false;
    RunRecord m_run;
    qint64 m_lastProgress = 0;
    qint64 m_lastPing = 0;
    bool m_pinged = false;
    qint64 m_lastStallCheck = 0;
    QString m_reportedStallSetting;
};
