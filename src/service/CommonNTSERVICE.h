#pragma once

#include "runtime/KivDate.h"
#include "runtime/KIVTimer.h"
#include "service/ScheduledRun.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ServiceHealth;

// The minute scheduler of service mode: a headless object that owns a
// one-minute timer and, at each tick, checks whether the scheduled moment
// (daily at a fixed time, hourly at a fixed minute, or every N minutes, from
// "OPTIONS\AUTOMATED_IMPORT\SCHEDULE\...") has come; then it re-reads the
// configuration and the verbosity, runs a full import and logs when it wakes
// up next. A due run that finds another import of the program folder
// holding the import lock waits: it is tried again at every tick until it
// runs, and the log says that it waited. All time comes from Now(), so tests
// drive it with a ManualClock.
class CommonNTSERVICE final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonNTSERVICE)

public:
    // What a due run does after the schedule check (default:
    // ScheduledImportRun(false)). ConfigurationUnreadable skips the sleep line.
    using RunBody = std::function<ScheduledRunOutcome()>;

    // Computes the first NextWake (the form's load).
    explicit CommonNTSERVICE(QObject *parent = nullptr);
    ~CommonNTSERVICE() override;

    // The caption the start-up sets (the product number).
    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption) { m_caption = caption; }

    // Sets the timer up (60000 ms, id "NTService_Scheduler"), checks once at
    // once, then enables the timer.
    void RunNTService();
    // One schedule check (the timer's handler).
    void MyMinuteTimer_Timer();

    KivDate ComputeNextWake(bool initial) const;
    bool IsRunDue();
    KivDate NextWake() const { return m_nextWake; }
    bool Busy() const { return m_busy; }
    KIVTimer &MyMinuteTimer() { return m_minuteTimer; }

    // "Stop": no further checks are scheduled (the process stays alive).
    void Command1_Click();
    // "end": ends the program.
    void Command2_Click();

    // Replaces what a due run does.
    void setRunBody(RunBody body);
    // Where the scheduler reports its start, its ticks and its runs (not
    // owned; none by default).
    void setHealth(ServiceHealth *health) { m_health = health; }

signals:
    // After each due run, with its outcome.
    void runFinished(ScheduledRunOutcome outcome);

private:
    QString m_caption = QStringLiteral("NTSERVICE MODE");
    KIVTimer m_minuteTimer;
    bool m_busy = false;
    KivDate m_nextWake;
    // Set while a due run waits for another import's lock: when it first did.
    std::optional<KivDate> m_waitingSince;
    RunBody m_runBody;
    ServiceHealth *m_health = nullptr;
};

// The service-mode starter: creates the scheduler and its health report
// (installed as App().health), sets its caption to the product number and
// starts it (RunNTService) from the event loop. The scheduler lives until
// the process ends.
void StartNTService();
