#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// A timer that raises Timer at a fixed interval while it is enabled, through
// the event loop of the thread that owns it. A zero interval leaves it
// stopped even when enabled; a negative interval is ignored. Each tick writes
// "<id> callback entered." and "<id> callback exited." at level 2 around the
// Timer handlers.
class KIVTimer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KIVTimer)

public:
    explicit KIVTimer(QObject *parent = nullptr);
    ~KIVTimer() override;

    bool Enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    QString id() const { return m_id; }
    void setId(const QString &id) { m_id = id; }
    // Kept for the classic interface: the window that owns the timer.
    void setHWnd(qint32 hWnd) { m_hWnd = hWnd; }
    qint32 Interval() const { return m_interval; }
    void setInterval(qint32 milliseconds);
    // True while the underlying timer runs.
    bool isRunning() const { return m_timer.isActive(); }
    // Milliseconds until the next tick, -1 when stopped.
    int remainingTime() const { return m_timer.remainingTime(); }

    void RaiseTimer();

signals:
    void Timer();

private:
    void TimerCallback();

    QTimer m_timer;
    qint32 m_hWnd = 0;
    bool m_enabled = false;
    qint32 m_interval = 0;
    QString m_id;
};
