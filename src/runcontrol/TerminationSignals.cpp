/*
 * Turns SIGTERM, SIGINT and SIGHUP into the Qt signal terminationRequested through a self-pipe:
 * the handler writes the signal number as one byte into a socket pair, and a socket notifier in
 * the event loop reads it back. When endUnfinishedRunAfter has been called, the handler also
 * writes the byte into a second pipe read by a watcher thread, which sets the stop request, logs
 * it and, once the grace time has passed and no write is in flight, ends the process by that
 * signal's default action. The socket pair lives in file-scope globals, so only the first instance
 * installs anything, and the destructor must run before another instance can.
 */
#include "runcontrol/TerminationSignals.h"

#include "runtime/AppContext.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/StopRequest.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The self-pipe as a socket pair: [0] is written by the handler (non-blocking), [1] is watched by
// the notifier; -1 means no instance is installed.
int g_pipe[2] = {-1, -1};
// The watcher thread's own pipe: [0] read by the thread, [1] written by the handler.
std::atomic<int> g_watchWrite{-1};

// Runs in signal context: it only writes the byte into each pipe and never blocks, because both
// write ends are non-blocking.
extern "C" void OnSignal(int signalNumber)
{
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Only async-signal-safe calls here; a full pipe loses nothing that matters.
    [[maybe_unused]] ssize_t n = ::write(g_pipe[0], &byte, 1);
    // Loaded atomically because the destructor resets it to -1 before closing the watcher's pipe,
    // so a late signal stops writing into it.
    const int watch = g_watchWrite.load();
    if (watch >= 0)
        n = ::write(watch, &byte, 1);
}

// Writes at level 0 when a logger is installed, and always to stderr, so the line is seen even
// without a log.
void WriteStopLine(const QString &text)
{
    if (App().logger)
        AppLogger().WriteLog(text, 0);
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

// The watcher thread's state; it lives on the heap behind m_watcher, so the pointer captured by
// the thread stays valid until the destructor joins it.
struct TerminationSignals::Watcher
{
    int pipe[2] = {-1, -1};
    std::chrono::milliseconds grace{0};
    std::mutex mutex; // held while the thread logs or ends the process
    // Set by the destructor under mutex; once set, the thread neither logs nor ends the process.
    bool disarmed = false;
    std::thread thread;

    void run();
};

void TerminationSignals::Watcher::run()
{
    unsigned char byte = 0;
    for (;;) {
        // Blocks until the first byte. A zero byte is the destructor's wake-up, and 0 or -1 from
        // read means the pipe is gone; both end the thread without acting.
        const ssize_t n = ::read(pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1 || byte == 0)
            return; // the object is going away
        break;
    }
    const int signalNumber = byte;
    // Set before logging so the import loop sees the request as early as possible.
    StopRequest::Request();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (disarmed)
            return;
        WriteStopLine(QStringLiteral("Stop requested (signal %1); ending the program.").arg(signalNumber));
    }
    const auto start = std::chrono::steady_clock::now();
    bool waitedForWrite = false;
    // Polls every 20 ms under the mutex, so the destructor's disarm is seen within one step. It
    // waits first for the grace time and then for WritesInFlight to reach zero.
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::lock_guard<std::mutex> lock(mutex);
        if (disarmed)
            return;
        if (std::chrono::steady_clock::now() - start < grace)
            continue;
        if (StopRequest::WritesInFlight() > 0) {
            waitedForWrite = true;
            continue;
        }
        const auto ms
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        WriteStopLine(
            QStringLiteral("The run did not end within %1 ms of the stop request%2; ending the program "
                           "without finishing it (no write in flight; the next run continues from the "
                           "stored last-run dates).")
                .arg(ms.count())
                .arg(waitedForWrite ? QStringLiteral(" and its last write") : QString()));
        // Restores the default action and re-raises the same signal, so the process ends as that
        // signal would have ended it.
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber, &action, nullptr);
        ::kill(::getpid(), signalNumber);
        // A signal whose default is not to end the process (none of ours).
        ::_exit(128 + signalNumber);
    }
}

// Only the first instance installs: later instances return early with no notifier, and isInstalled
// is false for them.
TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (g_pipe[0] >= 0)
        return; // one instance per process
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    ::fcntl(g_pipe[0], F_SETFL, ::fcntl(g_pipe[0], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &action, nullptr);
}

// Does nothing unless this instance is installed and no watcher runs yet; a failing pipe2 leaves
// it without a watcher.
void TerminationSignals::endUnfinishedRunAfter(std::chrono::milliseconds grace)
{
    if (!m_notifier || m_watcher)
        return;
    auto watcher = std::make_unique<Watcher>();
    if (::pipe2(watcher->pipe, O_CLOEXEC) != 0)
        return;
    ::fcntl(watcher->pipe[1], F_SETFL, ::fcntl(watcher->pipe[1], F_GETFL) | O_NONBLOCK);
    watcher->grace = grace;
    Watcher *w = watcher.get();
    watcher->thread = std::thread([w] { w->run(); });
    // Published only after the thread exists, so the handler never writes to a pipe that nobody
    // reads.
    g_watchWrite.store(watcher->pipe[1]);
    m_watcher = std::move(watcher);
}

// The order matters: the default handlers come back first, then the watcher is disarmed, woken
// with a zero byte and joined before its pipe is closed. Resetting g_pipe lets a later instance
// install.
TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &action, nullptr);
    if (m_watcher) {
        g_watchWrite.store(-1);
        {
            const std::lock_guard<std::mutex> lock(m_watcher->mutex);
            m_watcher->disarmed = true;
        }
        const unsigned char wake = 0;
        [[maybe_unused]] const ssize_t n = ::write(m_watcher->pipe[1], &wake, 1);
        m_watcher->thread.join();
        ::close(m_watcher->pipe[0]);
        ::close(m_watcher->pipe[1]);
    }
    m_notifier->setEnabled(false);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

// Reads one byte per notification; the byte is the signal number written by OnSignal.
void TerminationSignals::onReadable()
{
    unsigned char byte = 0;
    if (::read(g_pipe[1], &byte, 1) == 1)
        emit terminationRequested(byte);
}
