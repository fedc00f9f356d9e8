#pragma once

#include <QObject>

#include <chrono>
#include <memory>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal delivered by the event
// loop (self-pipe), so that stopping the service ends the program cleanly.
//
// An unattended run can be blocked in a driver call when the signal comes (a
// connect waits up to its login time-out, a source query up to its command
// time-out), and its event loop does not run meanwhile. With
// endUnfinishedRunAfter(grace), a watcher thread also receives the signal:
// it logs the request and sets the stop request the import loop reads
// before every slot; when the program has not ended `grace` later, it waits
// until no write is in flight and ends the process by the same signal.
// Nothing is cut off: each write is one statement the server commits or
// rolls back whole, the facility's last-run date moves only after its
// values are written, and the next run writes what this one did not.
class TerminationSignals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminationSignals)

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

    // Starts the watcher thread (once); see above.
    void endUnfinishedRunAfter(std::chrono::milliseconds grace);
    // Whether the watcher thread runs (it logs the request itself).
    bool watcherLogs() const { return m_watcher != nullptr; }

signals:
    // signalNumber is the POSIX number of the signal received.
    void terminationRequested(int signalNumber);

private:
    void onReadable();

    QSocketNotifier *m_notifier = nullptr;
    struct Watcher;
    std::unique_ptr<Watcher> m_watcher;
};
