#pragma once

// A listening TCP socket on 127.0.0.1 (a free port) and the thread that
// serves it, for the stand-in peers of the database tests: the test's own
// thread waits inside a driver while they work. The serving loop polls
// wakeFd() to notice stop().

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class LoopbackServer final
{
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    bool isListening() const { return m_listen >= 0; }
    std::uint16_t port() const { return m_port; }
    int listenFd() const { return m_listen; }
    int wakeFd() const { return m_wake[0]; }
    bool stopping() const { return m_stop; }

    void start(std::function<void()> loop);
    // Ends the loop and waits for its thread; the owner calls it before its
    // own members go.
    void stop();

private:
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
