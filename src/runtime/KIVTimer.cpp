/*
 * Drives a QTimer whose timeout reaches TimerCallback, which writes a level-2 line before and
 * after RaiseTimer; setEnabled and setInterval both restart the timer from the stored interval and
 * enabled state.
 */
#include "runtime/KIVTimer.h"

#include "runtime/AppContext.h"
#include "runtime/KIVguid.h"
#include "runtime/KIVLoggerTXT.h"

namespace {

void LogLevel2(const QString &text)
{
    // Writes nothing while App().logger is unset, so a tick then only raises Timer.
    if (App().logger)
        AppLogger().WriteLog(text, 2);
}

} // namespace

KIVTimer::KIVTimer(QObject *parent)
    : QObject(parent)
    , m_id(KIVguid::GetNewGUID())
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &KIVTimer::TimerCallback);
}

KIVTimer::~KIVTimer()
{
    m_timer.stop();
}

void KIVTimer::setEnabled(bool enabled)
{
    if (m_timer.isActive())
        m_timer.stop();
    m_enabled = enabled;
    if (m_enabled && m_interval > 0)
        m_timer.start(m_interval);
}

void KIVTimer::setInterval(qint32 milliseconds)
{
    if (milliseconds < 0)
        return;
    m_interval = milliseconds;
    // Reapplies the current enabled state so that a running timer restarts with the new interval.
    setEnabled(m_enabled);
}

void KIVTimer::RaiseTimer()
{
    emit Timer();
}

void KIVTimer::TimerCallback()
{
    LogLevel2(m_id + QStringLiteral(" callback entered."));
    RaiseTimer();
    LogLevel2(m_id + QStringLiteral(" callback exited."));
}
