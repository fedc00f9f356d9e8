#pragma once

// The bare baseline of the benchmarks: a recorded trace of ODBC round trips
// (written by the capture library, odbc_capture.cpp) replayed through the
// same drivers with nothing around them.
//
// Trace format, one event per line, fields separated by tabs (a tab, a line
// break or a backslash inside a field is written as \t, \n, \r or \\); t is
// the CLOCK_MONOTONIC time of the call in nanoseconds, dbc the connection
// handle, timeout the statement's query time-out in seconds:
//
//   C  t  dbc  connection-string        a connection was opened (passwords "****")
//   D  t  dbc                           it was closed
//   X  t  dbc  timeout  sql  cpu        a statement executed directly (cpu: the
//                                       process's CPU time then, ns)
//   P  t  dbc  timeout  sql  n  p1..pn  a prepared statement executed; each pi is
//                                       "io,cType,sqlType,columnSize,digits,
//                                       bufferLength,indicator,hex-of-input-value"
//   K  t  dbc  timeout  table  schema  catalog   a primary-key look-up
//
// The replay sends exactly these statements, with exactly these parameter
// values and time-outs, in the same order over the same number of
// connections, and reads every row and column of every result. It is what a
// hand-written loop would do: one statement handle per connection for
// direct statements, each distinct prepared text prepared once per
// connection. With `mirrorDirect` / `mirrorPrepared` it instead allocates
// (and prepares) and frees a handle per statement, which tells the cost of
// that pattern apart from the rest (the program's database layer keeps
// finished handles for reuse and prepares each procedure call once).
//
// No Qt here: bench_replay must start as fast as a bare program can.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ntbench {

struct TraceParam
{
    int io = 0;
    int cType = 0;
    int sqlType = 0;
    unsigned long long columnSize = 0;
    int digits = 0;
    long long bufferLength = 0;
    long long indicator = 0;
    std::string data; // the input value's bytes
};

struct TraceEvent
{
    char kind = 0; // C, D, X, P or K
    std::uint64_t t = 0;
    std::uint64_t cpu = 0; // the process's CPU time at the call (X lines; 0 when not recorded)
    int connection = -1; // index into Trace::connectionStrings
    unsigned long timeout = 0;
    std::string text; // connection string, SQL or table name
    std::string schema;
    std::string catalog;
    std::vector<TraceParam> params;
};

struct Trace
{
    std::vector<std::string> connectionStrings;
    std::vector<TraceEvent> events;

    // Index of the first event on a connection whose string contains
    // `needle` (case-insensitive) that is a statement (X, P or K); -1 if none.
    long firstStatementOn(const std::string &needle) const;
    // Whether connection `index`'s string contains `needle` (case-insensitive).
    bool connectionMatches(int index, const std::string &needle) const;
    // The number of statements (X, P, K) on connections matching `needle`.
    long statementsOn(const std::string &needle) const;
};

// Reads a trace file; false with a message in *error when it cannot.
bool LoadTrace(const std::string &path, Trace &trace, std::string *error);

class Replayer
{
public:
    struct Options
    {
        // UID (case-insensitive) -> the password to put in place of "****".
        std::map<std::string, std::string> passwords;
        // A handle per direct statement / per prepared execution, as the
        // program's database layer does (see above).
        bool mirrorDirect = false;
        bool mirrorPrepared = false;
    };

    Replayer(const Trace &trace, Options options);
    ~Replayer();
    Replayer(const Replayer &) = delete;
    Replayer &operator=(const Replayer &) = delete;

    // Replays events [begin, end). False with a message in *error when a
    // call fails (the replay stops there).
    bool run(std::size_t begin, std::size_t end, std::string *error);
    // Closes every connection still open.
    void closeAll();

    std::uint64_t rowsFetched() const { return m_rows; }
    std::uint64_t statementsSent() const { return m_statements; }

private:
    struct Impl;
    Impl *d;
    std::uint64_t m_rows = 0;
    std::uint64_t m_statements = 0;
};

std::uint64_t MonotonicNs();

} // namespace ntbench
