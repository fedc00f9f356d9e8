#pragma once

// A TCP relay on 127.0.0.1 for the database tests: every connection it
// accepts is forwarded to the server behind it, byte for byte, until
// freeze() stops all forwarding. A frozen relay keeps its sockets open and
// the kernel keeps acknowledging what arrives, so a client sees a peer that
// is connected and silent, as behind a stalled firewall; connections it
// accepts while frozen go nowhere. It runs on a thread of its own, since the
// test's thread waits inside the driver.

#include "LoopbackServer.h"

#include <atomic>
#include <cstdint>
#include <vector>

class TcpRelay final
{
public:
    TcpRelay(const char *upstreamHost, std::uint16_t upstreamPort);
    ~TcpRelay();
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    bool isListening() const { return m_server.isListening(); }
    std::uint16_t port() const { return m_server.port(); }
    void freeze() { m_frozen = true; }
    // Connections accepted so far (forwarded or not).
    int acceptedCount() const { return m_accepted; }

private:
    struct Pair
    {
        int client = -1;
        int server = -1; // -1: accepted while frozen, never connected on
    };
    void run();

    std::vector<char> m_host;
    std::uint16_t m_upstreamPort = 0;
    std::atomic<bool> m_frozen{false};
    std::atomic<int> m_accepted{0};
    std::vector<Pair> m_pairs;
    LoopbackServer m_server;
};
