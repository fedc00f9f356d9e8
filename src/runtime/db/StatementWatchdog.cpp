#include "runtime/db/StatementWatchdog.h"

#include "runtime/db/OdbcSupport.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivodbc {

namespace {

using Clock = std::chrono::steady_clock;

// The inode of the socket behind a descriptor, 0 when it is no socket.
std::uint64_t socketInode(int fd)
{
    char link[64];
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(path, link, sizeof link - 1);
    if (n <= 0)
        return 0;
    link[n] = '\0';
    unsigned long long inode = 0;
    if (std::sscanf(link, "socket:[%llu]", &inode) != 1)
        return 0;
    return inode;
}

bool stillTheSame(const DriverSocket &s)
{
    return s.fd >= 0 && s.inode != 0 && socketInode(s.fd) == s.inode;
}

struct Peer
{
    sockaddr_storage address{};
    socklen_t length = 0;
};

bool peerOf(int fd, Peer &peer)
{
    peer.length = sizeof peer.address;
    return getpeername(fd, reinterpret_cast<sockaddr *>(&peer.address), &peer.length) == 0 && peer.length > 0;
}

bool samePeer(const Peer &a, const Peer &b)
{
    return a.length == b.length && std::memcmp(&a.address, &b.address, a.length) == 0;
}

} // namespace

std::vector<DriverSocket> ProcessSockets()
{
    std::vector<DriverSocket> out;
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return out;
    const int own = dirfd(dir);
    while (const dirent *entry = readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own)
            continue;
        const std::uint64_t inode = socketInode(static_cast<int>(fd));
        if (inode != 0)
            out.push_back(DriverSocket{static_cast<int>(fd), inode});
    }
    closedir(dir);
    return out;
}

std::vector<DriverSocket> AddedSockets(
    const std::vector<DriverSocket> &before, const std::vector<DriverSocket> &after)
{
    std::vector<DriverSocket> out;
    for (const DriverSocket &s : after) {
        bool known = false;
        for (const DriverSocket &b : before)
            known = known || b.inode == s.inode;
        if (!known)
            out.push_back(s);
    }
    return out;
}

struct StatementWatchdog::Impl
{
    enum class Phase { Idle, Armed, Cancelling, Done };

    std::mutex mutex;
    std::condition_variable wake;
    bool threadIdle = false; // waiting without a deadline
    Clock::time_point waitingUntil = Clock::time_point::max();

    // The one call watched (the program makes one driver call at a time).
    Phase phase = Phase::Idle;
    std::uint64_t ticket = 0;
    std::uint64_t lastTicket = 0;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    // The caller's list, not a copy: it stays put until disarm() returns.
    const std::vector<DriverSocket> *sockets = nullptr;
    Clock::time_point deadline;
    bool callReturned = false;
    bool cancelDone = false;
    bool socketsShut = false;
    Clock::time_point nextShutdown;
    std::vector<DriverSocket> beforeCancel;
    std::vector<Peer> peers;
    std::thread canceller;
};

StatementWatchdog &StatementWatchdog::instance()
{
    // Never destroyed: the thread may still wait when the process ends.
    static StatementWatchdog *watchdog = new StatementWatchdog;
    return *watchdog;
}

StatementWatchdog::StatementWatchdog()
    : d(new Impl)
{
    std::thread([this] { run(); }).detach();
}

std::chrono::milliseconds StatementWatchdog::cancelDelay()
{
    return std::chrono::seconds(kDriverGraceSeconds);
}

std::chrono::milliseconds StatementWatchdog::shutdownDelay()
{
    return std::chrono::seconds(3);
}

std::uint64_t StatementWatchdog::arm(
    SQLHSTMT statement, const std::vector<DriverSocket> &sockets, int commandTimeoutSeconds)
{
    if (commandTimeoutSeconds <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->phase != Impl::Phase::Idle)
        return 0;
    d->phase = Impl::Phase::Armed;
    d->ticket = ++d->lastTicket;
    d->statement = statement;
    d->sockets = &sockets;
    d->deadline = Clock::now() + std::chrono::seconds(commandTimeoutSeconds) + cancelDelay();
    d->callReturned = false;
    d->cancelDone = false;
    d->socketsShut = false;
    // A thread waiting for an earlier deadline wakes then and finds this
    // later one; it is woken only when it waits for none or a later one.
    if (d->threadIdle || d->deadline < d->waitingUntil)
        d->wake.notify_all();
    return d->ticket;
}

StatementWatchdog::Outcome StatementWatchdog::disarm(std::uint64_t ticket)
{
    if (ticket == 0)
        return {};
    std::unique_lock<std::mutex> lock(d->mutex);
    if (d->ticket != ticket || d->phase == Impl::Phase::Idle)
        return {};
    if (d->phase == Impl::Phase::Armed) {
        d->phase = Impl::Phase::Idle;
        return {};
    }
    d->callReturned = true;
    d->wake.notify_all();
    d->wake.wait(lock, [this] { return d->phase == Impl::Phase::Done; });
    Outcome outcome{true, d->socketsShut};
    d->phase = Impl::Phase::Idle;
    d->statement = SQL_NULL_HSTMT;
    d->sockets = nullptr;
    d->peers.clear();
    d->beforeCancel.clear();
    return outcome;
}

void StatementWatchdog::run()
{
    std::unique_lock<std::mutex> lock(d->mutex);
    for (;;) {
        switch (d->phase) {
        case Impl::Phase::Idle:
        case Impl::Phase::Done:
            d->threadIdle = true;
            d->wake.wait(lock);
            d->threadIdle = false;
            break;
        case Impl::Phase::Armed: {
            if (Clock::now() < d->deadline) {
                d->waitingUntil = d->deadline;
                d->wake.wait_until(lock, d->deadline);
                d->waitingUntil = Clock::time_point::max();
                break;
            }
            // The call has outlived its time-out: ask the driver to cancel.
            d->phase = Impl::Phase::Cancelling;
            d->beforeCancel = ProcessSockets();
            d->peers.clear();
            for (const DriverSocket &s : *d->sockets) {
                Peer peer;
                if (stillTheSame(s) && peerOf(s.fd, peer))
                    d->peers.push_back(peer);
            }
            d->nextShutdown = Clock::now() + shutdownDelay();
            const SQLHSTMT statement = d->statement;
            const std::uint64_t ticket = d->ticket;
            // A call on the connection itself (a commit) has nothing to cancel.
            if (statement == SQL_NULL_HSTMT) {
                d->cancelDone = true;
                break;
            }
            d->canceller = std::thread([this, statement, ticket] {
                SQLCancel(statement);
                std::lock_guard<std::mutex> guard(d->mutex);
                if (d->ticket == ticket)
                    d->cancelDone = true;
                d->wake.notify_all();
            });
            break;
        }
        case Impl::Phase::Cancelling:
            if (d->callReturned && d->cancelDone) {
                if (d->canceller.joinable())
                    d->canceller.join();
                d->phase = Impl::Phase::Done;
                d->wake.notify_all();
                break;
            }
            // While the call waits, the cancel has a few seconds; once the
            // call has returned, a cancel still waiting is of no use.
            if (!d->callReturned && Clock::now() < d->nextShutdown) {
                d->wake.wait_until(lock, d->nextShutdown);
                break;
            }
            // End the call's wait on its sockets, and the cancel's wait on a
            // connection of its own to the same peer.
            if (!d->callReturned && !d->socketsShut) {
                for (const DriverSocket &s : *d->sockets) {
                    if (stillTheSame(s) && shutdown(s.fd, SHUT_RDWR) == 0)
                        d->socketsShut = true;
                }
            }
            if (!d->cancelDone) {
                for (const DriverSocket &s : AddedSockets(d->beforeCancel, ProcessSockets())) {
                    Peer peer;
                    if (!peerOf(s.fd, peer))
                        continue;
                    for (const Peer &p : d->peers) {
                        if (samePeer(p, peer) && stillTheSame(s))
                            shutdown(s.fd, SHUT_RDWR);
                    }
                }
            }
            // A cancel that connects later is looked for again shortly.
            d->nextShutdown = Clock::now() + std::chrono::milliseconds(200);
            d->wake.wait_until(lock, d->nextShutdown);
            break;
        }
    }
}

} // namespace kivodbc
