/*
 * Provides the real clocks: system UTC time, and steady milliseconds counted from this object's
 * construction.
 */
#include "service/HealthClock.h"

#include <QDateTime>

SystemHealthClock::SystemHealthClock()
{
    m_steady.start();
}

qint64 SystemHealthClock::utcMSecs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 SystemHealthClock::steadyMSecs() const
{
    return m_steady.elapsed();
}
