#include "service/CommonNTSERVICE.h"

#include "config/KIVConfiguration.h"
#include "runcontrol/ImportRunControl.h"
#include "runtime/AppContext.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/KivVariant.h"
#include "runtime/LogSafe.h"
#include "runtime/ProgramIdentity.h"
#include "service/HealthClock.h"
#include "service/ServiceHealth.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <QTimer>

#include <exception>

namespace {

const QString kTimerId = QStringLiteral("NTService_Scheduler");
constexpr qint32 kTimerInterval = 60000;

// A schedule number as a count of minutes; the settings store only numbers,
// anything else counts as 0.
double ScheduleMinutes(const QString &key)
{
    bool ok = false;
    const double value = KivVariant(AppConfiguration().item(key)).toDouble(&ok);
    return ok ? value : 0.0;
}

bool ScheduleFlag(const QString &key)
{
    return AppConfiguration().item(key) == QStringLiteral("YES");
}

KivDate AddMinutes(const KivDate &date, double minutes)
{
    return date.addMSecs(qRound64(minutes * 60000.0));
}

void Log(const QString &text, int level)
{
    if (App().logger)
        AppLogger().WriteLog(text, level);
}

// Clears the busy flag however the check ends.
class BusyGuard final
{
public:
    explicit BusyGuard(bool &flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~BusyGuard() { m_flag = false; }
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

private:
    bool &m_flag;
};

} // namespace

CommonNTSERVICE::CommonNTSERVICE(QObject *parent)
    : QObject(parent)
    , m_runBody([] { return ScheduledImportRun(false); })
{
    connect(&m_minuteTimer, &KIVTimer::Timer, this, &CommonNTSERVICE::MyMinuteTimer_Timer);
    m_nextWake = ComputeNextWake(true);
}

CommonNTSERVICE::~CommonNTSERVICE() = default;

void CommonNTSERVICE::RunNTService()
{
    m_minuteTimer.setHWnd(0);
    m_minuteTimer.setInterval(kTimerInterval);
    m_minuteTimer.setId(kTimerId);
    // Ready before the first check: a due import starts at once and may
    // take longer than the service manager waits for a start.
    if (m_health)
        m_health->serviceStarted(m_nextWake);
    MyMinuteTimer_Timer();
    m_minuteTimer.setEnabled(true);
}

KivDate CommonNTSERVICE::ComputeNextWake(bool initial) const
{
    const KivDate now = Now();
    const KivDate today = now.dateOnly();
    if (ScheduleFlag(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY"))) {
        const KivDate base = AddMinutes(today,
            now.hour() * 60.0
                + ScheduleMinutes(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY_MINUTE")));
        return initial ? base : base.addHours(1);
    }
    if (ScheduleFlag(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY"))) {
        if (initial)
            return now;
        return AddMinutes(
            now, ScheduleMinutes(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY_MINUTE")));
    }
    const KivDate base = AddMinutes(today,
        ScheduleMinutes(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR")) * 60.0
            + ScheduleMinutes(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_MINUTE")));
    return initial ? base : base.addDays(1);
}

bool CommonNTSERVICE::IsRunDue()
{
    if (Now() < m_nextWake)
        return false;
    m_nextWake = ComputeNextWake(false);
    return true;
}

void CommonNTSERVICE::MyMinuteTimer_Timer()
{
    // Every tick tells the watchdog that the program lives, a busy one too.
    if (m_health)
        m_health->tick();
    if (m_busy)
        return;
    BusyGuard guard(m_busy);
    try {
        // A run that waits for the import lock is due until it ran.
        if (!m_waitingSince && !IsRunDue())
            return;
        if (m_health)
            m_health->runStarted();
        const ScheduledRunOutcome outcome = m_runBody();
        if (m_health)
            m_health->runFinished(outcome);
        if (outcome == ScheduledRunOutcome::ImportLocked) {
            // Another import of the folder holds its lock: this run waits
            // and tries again at the next tick, so no scheduled run is lost.
            if (!m_waitingSince)
                m_waitingSince = Now();
            Log(QStringLiteral("Scheduled import waits: ") + LastImportRefusal().value_or(QString())
                    + QStringLiteral(" Trying again in a minute."),
                0);
            return;
        }
        if (m_waitingSince) {
            Log(QStringLiteral("Scheduled import ran after waiting %1 minute(s) for another import of the "
                               "program folder to end.")
                    .arg(KivDate::diffMinutes(*m_waitingSince, Now())),
                0);
            m_waitingSince.reset();
        }
        if (outcome != ScheduledRunOutcome::ConfigurationUnreadable) {
            Log(QStringLiteral("Going to Sleep mode. Will next wake up at : ")
                    + m_nextWake.format(QStringLiteral("mm/dd/yyyy HH:nn:ss")),
                0);
        }
        emit runFinished(outcome);
    } catch (const std::exception &e) {
        // An error that escaped the run must not stop the scheduler: the
        // next wake-up is already set, so the next run happens as planned.
        Log(QStringLiteral("Scheduled run ended by an unexpected error: ")
                + LogSafe(QString::fromUtf8(e.what())),
            0);
        if (m_health)
            m_health->runFinished(ScheduledRunOutcome::ImportFailed);
        Log(QStringLiteral("Going to Sleep mode. Will next wake up at : ")
                + m_nextWake.format(QStringLiteral("mm/dd/yyyy HH:nn:ss")),
            0);
        emit runFinished(ScheduledRunOutcome::ImportFailed);
    }
}

void CommonNTSERVICE::Command1_Click()
{
    m_minuteTimer.setEnabled(false);
}

void CommonNTSERVICE::Command2_Click()
{
    QCoreApplication::exit(0);
}

void CommonNTSERVICE::setRunBody(RunBody body)
{
    m_runBody = std::move(body);
}

void StartNTService()
{
    // Parented to the application, so it lives until the process ends.
    auto *service = new CommonNTSERVICE(QCoreApplication::instance());
    service->setCaption(ProgramIdentity::ProductNumber());

    // The health report lives as long as the scheduler.
    struct Health
    {
        SystemHealthClock clock;
        ServiceHealth report{clock, true};
    };
    auto *health = new Health;
    App().health = &health->report;
    service->setHealth(&health->report);
    QObject::connect(service, &QObject::destroyed, QCoreApplication::instance(), [health] {
        if (App().health == &health->report)
            App().health = nullptr;
        delete health;
    });
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, service,
        [health] { health->report.serviceStopping(); });

    // The first check (often a due import) runs as soon as the event loop
    // does: a stop request that arrives during that import then ends the
    // program when the import returns, instead of being lost before the
    // loop started.
    QTimer::singleShot(0, service, [service] { service->RunNTService(); });
}
