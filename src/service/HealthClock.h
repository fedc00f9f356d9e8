#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

// The time the service's health report needs: the wall clock in UTC for the
// metrics' timestamps, and a steady clock for durations and the stall rule,
// so that neither a daylight-saving change nor a clock correction looks like
// progress or a stall. Tests move a ManualHealthClock by hand.
class HealthClock
{
public:
    virtual ~HealthClock() = default;
    // Milliseconds since 1970-01-01 00:00 UTC.
    virtual qint64 utcMSecs() const = 0;
    // Milliseconds from an arbitrary start; never goes back.
    virtual qint64 steadyMSecs() const = 0;
};

class SystemHealthClock final : public HealthClock
{
public:
    SystemHealthClock();
    qint64 utcMSecs() const override;
    qint64 steadyMSecs() const override;

private:
    QElapsedTimer m_steady;
};

class ManualHealthClock final : public HealthClock
{
public:
    explicit ManualHealthClock(qint64 utcMSecs)
        : m_utc(utcMSecs)
    { }
    qint64 utcMSecs() const override { return m_utc; }
    qint64 steadyMSecs() const override { return m_steady; }
    void advanceMSecs(qint64 ms)
    {
        m_utc += ms;
        m_steady += ms;
    }
    void advanceSecs(qint64 s) { advanceMSecs(s * 1000); }

private:
    qint64 m_utc;
    qint64 m_steady = 0;
};
