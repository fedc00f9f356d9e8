#pragma once

// A stop request that reaches the program while its main thread is blocked
// in a driver call (a connect, a long source query), and the writes that a
// forced end must not cut through.
//
// The termination signal's watcher thread sets the request; the import loop
// reads it before every slot and every recovery attempt, as it reads the
// window's stop flag. Every write to the target, every CSV output line and
// every last-run update holds a WriteScope while it runs: the watcher ends
// the process only while no scope is open, so a write is either done or
// never started.
namespace StopRequest {

// Thread-safe: marks the process as asked to end.
void Request();
bool Requested();

// Writes running now (any thread).
int WritesInFlight();

class WriteScope final
{
public:
    WriteScope();
    ~WriteScope();
    WriteScope(const WriteScope &) = delete;
    WriteScope &operator=(const WriteScope &) = delete;
};

} // namespace StopRequest
