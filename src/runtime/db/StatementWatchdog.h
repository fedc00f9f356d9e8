#pragma once

// Holds the command time-out when the peer goes silent. The drivers' own
// statement time-outs are the server's (psqlODBC, MariaDB) or need the peer
// to answer a cancel, and a peer that keeps the TCP connection up but stops
// answering (a stalled relay or firewall) is noticed by neither: the driver
// call would wait for good.
//
// One background thread watches the driver call in flight. When the call
// has run for the command time-out plus kDriverGraceSeconds, it asks the
// driver to cancel (SQLCancel on a short-lived thread, since the cancel may
// itself wait for the silent peer or for the driver manager's lock); when
// the call has still not returned a few seconds later, it shuts down the
// connection's sockets, so the driver's wait ends with an error and the
// caller's recovery (reconnect and retry) takes over. A cancel that opened a
// connection of its own to the same silent peer has that socket shut down
// too, so it returns as well.
//
// The threads touch nothing but the statement they cancel and the sockets
// of its connection, which are recognised by descriptor and inode (a
// descriptor reused for another file is left alone). The caller waits for a
// cancel in flight before it goes on, so no handle is freed under it.

#include <sql.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace kivodbc {

// A socket descriptor of the process and the inode it stood for.
struct DriverSocket
{
    int fd = -1;
    std::uint64_t inode = 0;
};

// Every socket descriptor the process has open now.
std::vector<DriverSocket> ProcessSockets();
// The sockets of `after` that `before` does not hold.
std::vector<DriverSocket> AddedSockets(
    const std::vector<DriverSocket> &before, const std::vector<DriverSocket> &after);

class StatementWatchdog final
{
public:
    struct Outcome
    {
        bool cancelled = false; // the call outlived its time-out and was cancelled
        bool socketsShut = false; // ... and its connection's sockets were shut down
    };

    static StatementWatchdog &instance();

    // Starts watching one driver call on `statement` (null for a call on the
    // connection, such as a commit: it is not cancelled, only its sockets
    // are shut down); 0 (nothing watched) for a time-out of 0 or while
    // another call is watched. `sockets` is read, not copied: it must stay
    // unchanged until disarm() returns.
    std::uint64_t arm(
        SQLHSTMT statement, const std::vector<DriverSocket> &sockets, int commandTimeoutSeconds);
    // Ends the watch once the call has returned; waits for a cancel in
    // flight to finish.
    Outcome disarm(std::uint64_t ticket);

    // How long after the command time-out the cancel comes, and how long
    // after the cancel the sockets are shut down.
    static std::chrono::milliseconds cancelDelay();
    static std::chrono::milliseconds shutdownDelay();

private:
    StatementWatchdog();
    void run();

    struct Impl;
    Impl *d; // lives as long as the process: the thread never ends
};

} // namespace kivodbc
