#pragma once

// A stand-in for SQL Server, for the FreeTDS tests: no SQL Server runs on
// these machines. It speaks just enough TDS 7.4 on 127.0.0.1 for FreeTDS to
// log in (pre-login without encryption, a login acknowledgement) and answers
// every batch with an empty "done", until freeze() makes it a peer that
// stays connected and never answers again. It records the login's user,
// password and database as they arrived, so a test sees what FreeTDS read
// from its connection string. It runs on a thread of its own, since the
// test's thread waits inside the driver.

#include "LoopbackServer.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class TdsStandIn final
{
public:
    struct Login
    {
        std::u16string user;
        std::u16string password;
        std::u16string database;
    };

    TdsStandIn();
    ~TdsStandIn();
    TdsStandIn(const TdsStandIn &) = delete;
    TdsStandIn &operator=(const TdsStandIn &) = delete;

    bool isListening() const { return m_server.isListening(); }
    std::uint16_t port() const { return m_server.port(); }
    void freeze() { m_frozen = true; }
    std::vector<Login> logins() const;
    int batches() const { return m_batches; }

private:
    void run();
    // Handles what one client sent; false when it hung up.
    bool serve(int fd, std::vector<unsigned char> &pending);

    std::atomic<bool> m_frozen{false};
    std::atomic<int> m_batches{0};
    mutable std::mutex m_mutex;
    std::vector<Login> m_logins;
    LoopbackServer m_server;
};
