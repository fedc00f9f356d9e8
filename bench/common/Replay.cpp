/*
 * Reads a recorded trace of ODBC round trips from a tab-separated text file and plays it back
 * against live data sources. LoadTrace turns each line into a TraceEvent: C connects, D
 * disconnects, X executes directly, P prepares and executes with parameters, and K asks for
 * primary keys. It maps each recorded handle to a connection index, so later events name their
 * connection by index. A Replayer converts every event's text and parameters into ODBC-ready
 * buffers once, at construction, and puts in passwords by user. run() then walks a range of
 * events, reuses statement handles unless the mirroring options ask for fresh ones, and reads
 * every result while counting statements and rows.
 */
#include "Replay.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace ntbench {

// Nanoseconds on CLOCK_MONOTONIC, which wall-clock changes do not move; 2 s and 5 ns give
// 2000000005.
std::uint64_t MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

namespace {

// Lowercases byte by byte; the unsigned char cast keeps bytes above 127 (UTF-8) out of tolower's
// undefined negative range.
std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Undoes the trace's backslash escapes: backslash-t, -n and -r become tab, newline and carriage
// return, and any other escaped character stands for itself, so a doubled backslash gives one. A
// lone backslash at the end is kept.
std::string unescape(const std::string &s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// Cuts at every tab and keeps empty fields: "a", tab, tab, "b" gives "a", "" and "b", and a line
// without a tab gives one field.
std::vector<std::string> split(const std::string &line)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return out;
        start = tab + 1;
    }
}

// Only digits and lowercase a-f are read; any other character counts as 0.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

// A parameter is seven comma-separated integers (direction, C type, SQL type, column size, digits,
// buffer length, indicator) followed by its data as hex pairs. For example "1,1,12,2,0,2,2,0a0b"
// gives two data bytes, 10 and 11. The function returns false when there are fewer than seven
// commas; a non-number throws from stoi.
bool parseParam(const std::string &text, TraceParam &p)
{
    std::vector<std::string> f;
    size_t start = 0;
    for (int i = 0; i < 7; ++i) {
        const size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            return false;
        f.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    p.io = std::stoi(f[0]);
    p.cType = std::stoi(f[1]);
    p.sqlType = std::stoi(f[2]);
    p.columnSize = std::stoull(f[3]);
    p.digits = std::stoi(f[4]);
    p.bufferLength = std::stoll(f[5]);
    p.indicator = std::stoll(f[6]);
    const std::string hex = text.substr(start);
    // Half the hex length, rounded down, so an odd trailing digit is dropped.
    p.data.resize(hex.size() / 2);
    for (size_t i = 0; i < p.data.size(); ++i)
        p.data[i] = static_cast<char>(hexValue(hex[2 * i]) * 16 + hexValue(hex[2 * i + 1]));
    return true;
}

// Decodes UTF-8 by its lead byte and emits UTF-16 code units. U+1F600 becomes 0xD83D 0xDC00+0x200
// = 0xDE00, because 0xF600 >> 10 is 0x3D. A byte below 0xC0 passes through as its own value, and a
// sequence cut short uses only the bytes present.
std::vector<SQLWCHAR> toWide(const std::string &utf8)
{
    std::vector<SQLWCHAR> out;
    out.reserve(utf8.size() + 1);
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp = c;
        int extra = 0;
        if (c >= 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        }
        ++i;
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<SQLWCHAR>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<SQLWCHAR>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<SQLWCHAR>(cp));
        }
    }
    // The terminating zero is part of the vector, so callers pass size() - 1 as the length, or
    // SQL_NTS.
    out.push_back(0);
    return out;
}

// The value of item `key` (case-insensitive) of a connection string.
std::string item(const std::string &cs, const std::string &key)
{
    // Keys are compared after trimming spaces and ignoring case, and the first match wins. The
    // value comes back untrimmed, and empty when the key is absent.
    std::stringstream in(cs);
    std::string part;
    while (std::getline(in, part, ';')) {
        const size_t eq = part.find('=');
        if (eq == std::string::npos)
            continue;
        std::string k = part.substr(0, eq);
        k.erase(0, k.find_first_not_of(' '));
        k.erase(k.find_last_not_of(' ') + 1);
        if (lower(k) == lower(key))
            return part.substr(eq + 1);
    }
    return {};
}

// A connection-string value without the braces that quote it ("{nt}" is "nt").
std::string unbraced(const std::string &value)
{
    // Gives the value unchanged unless, after trimming spaces, it starts with '{' and ends with a
    // different '}'. Inside the braces a doubled "}}" becomes one brace: "{a}}b}" gives "a}b".
    const size_t first = value.find_first_not_of(' ');
    const size_t last = value.find_last_not_of(' ');
    if (first == std::string::npos || value[first] != '{' || value[last] != '}' || last == first)
        return value;
    std::string out;
    for (size_t i = first + 1; i < last; ++i) {
        out += value[i];
        if (value[i] == '}' && i + 1 < last && value[i + 1] == '}')
            ++i;
    }
    return out;
}

// Rebuilds the string segment by segment and replaces only the values of PWD or PASSWORD keys, in
// any case, keeping the key as written. With password "a}b", "UID=nt;PWD={old}" becomes
// "UID=nt;PWD={a}}b}". A segment without '=' is copied as it is.
std::string withPassword(const std::string &cs, const std::string &password)
{
    std::string out;
    std::stringstream in(cs);
    std::string part;
    bool first = true;
    while (std::getline(in, part, ';')) {
        const size_t eq = part.find('=');
        std::string k = eq == std::string::npos ? part : part.substr(0, eq);
        k.erase(0, k.find_first_not_of(' '));
        k.erase(k.find_last_not_of(' ') + 1);
        k = lower(k);
        // Separators go only between segments, so the result has no trailing ';'.
        if (!first)
            out += ';';
        first = false;
        if (eq != std::string::npos && (k == "pwd" || k == "password")) {
            // A braced value stays braced, its closing braces doubled.
            const bool braced = part.find_first_not_of(' ', eq + 1) != std::string::npos
                && part[part.find_first_not_of(' ', eq + 1)] == '{';
            if (braced) {
                std::string quoted;
                for (const char c : password)
                    quoted += c == '}' ? std::string("}}") : std::string(1, c);
                out += part.substr(0, eq + 1) + "{" + quoted + "}";
            } else {
                out += part.substr(0, eq + 1) + password;
            }
        } else
            out += part;
    }
    return out;
}

// Reads only the first diagnostic record: a five-character state plus its terminator, then the
// message cut to the buffer.
std::string diagnostics(SQLSMALLINT type, SQLHANDLE h)
{
    SQLCHAR state[6] = {};
    SQLCHAR msg[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len)))
        return "(no diagnostics)";
    return std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(msg);
}

// Columns of these types are fetched as SQL_C_DOUBLE in drain.
bool isNumeric(SQLSMALLINT t)
{
    switch (t) {
    case SQL_DOUBLE:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_BIT:
        return true;
    default:
        return false;
    }
}

// Covers both the ODBC 3 and the older date and time codes; drain fetches these as a timestamp
// struct.
bool isDate(SQLSMALLINT t)
{
    return t == SQL_TYPE_TIMESTAMP || t == SQL_TYPE_DATE || t == SQL_TYPE_TIME || t == SQL_TIMESTAMP
        || t == SQL_DATE || t == SQL_TIME;
}

} // namespace

// A case-insensitive substring test; an index outside connectionStrings matches nothing.
bool Trace::connectionMatches(int index, const std::string &needle) const
{
    if (index < 0 || index >= static_cast<int>(connectionStrings.size()))
        return false;
    return lower(connectionStrings[static_cast<size_t>(index)]).find(lower(needle)) != std::string::npos;
}

// Gives the event index of the first X, P or K on a matching connection, or -1. C and D events are
// never counted as statements.
long Trace::firstStatementOn(const std::string &needle) const
{
    for (size_t i = 0; i < events.size(); ++i) {
        const TraceEvent &e = events[i];
        if ((e.kind == 'X' || e.kind == 'P' || e.kind == 'K') && connectionMatches(e.connection, needle))
            return static_cast<long>(i);
    }
    return -1;
}

// Counts the same event kinds that run() adds to m_statements, so the figure can be compared with
// a replay's count.
long Trace::statementsOn(const std::string &needle) const
{
    long n = 0;
    for (const TraceEvent &e : events) {
        if ((e.kind == 'X' || e.kind == 'P' || e.kind == 'K') && connectionMatches(e.connection, needle))
            ++n;
    }
    return n;
}

// Each line is: kind character, time, recorded handle, then fields that depend on the kind. It
// returns false with a message naming path and line; events read before that line stay in `trace`.
bool LoadTrace(const std::string &path, Trace &trace, std::string *error)
{
    std::ifstream in(path);
    if (!in) {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    trace = Trace();
    // The handle map holds only open connections, and every C appends a new index. A handle reused
    // after a D therefore maps to a new connection slot.
    std::unordered_map<std::string, int> open; // handle -> connection index
    std::string line;
    long number = 0;
    while (std::getline(in, line)) {
        // Empty lines are counted too, so error messages give the true line number in the file.
        ++number;
        if (line.empty())
            continue;
        const std::vector<std::string> f = split(line);
        auto bad = [&](const char *why) {
            if (error)
                *error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        };
        if (f.size() < 3 || f[0].size() != 1)
            return bad("malformed line");
        TraceEvent e;
        e.kind = f[0][0];
        // A non-numeric time throws from stoull; it is not turned into a false return.
        e.t = std::stoull(f[1]);
        const std::string &handle = f[2];
        if (e.kind == 'C') {
            if (f.size() < 4)
                return bad("connection without a string");
            e.text = unescape(f[3]);
            // Connection indices follow the order of C events, even when two strings are equal.
            e.connection = static_cast<int>(trace.connectionStrings.size());
            trace.connectionStrings.push_back(e.text);
            open[handle] = e.connection;
        } else {
            const auto it = open.find(handle);
            if (it == open.end()) {
                // Statements on a connection opened before recording began
                // cannot be replayed; a close of one is ignored.
                if (e.kind == 'D')
                    continue;
                return bad("statement on an unknown connection");
            }
            e.connection = it->second;
            if (e.kind == 'D') {
                // After a disconnect the handle is unknown again, so statements on it are errors
                // until the next C for it.
                open.erase(it);
            } else if (e.kind == 'X') {
                if (f.size() < 5)
                    return bad("short X line");
                e.timeout = std::stoul(f[3]);
                e.text = unescape(f[4]);
                // The CPU time field of an X line is optional.
                if (f.size() > 5)
                    e.cpu = std::stoull(f[5]);
            } else if (e.kind == 'P') {
                if (f.size() < 6)
                    return bad("short P line");
                e.timeout = std::stoul(f[3]);
                e.text = unescape(f[4]);
                // Field 5 holds the parameter count n, and fields 6 to 5+n hold the parameters.
                const size_t n = std::stoul(f[5]);
                if (f.size() < 6 + n)
                    return bad("missing parameters");
                for (size_t i = 0; i < n; ++i) {
                    TraceParam p;
                    if (!parseParam(f[6 + i], p))
                        return bad("malformed parameter");
                    e.params.push_back(std::move(p));
                }
            } else if (e.kind == 'K') {
                if (f.size() < 7)
                    return bad("short K line");
                e.timeout = std::stoul(f[3]);
                // For K, the text is the table name, followed by schema and catalog.
                e.text = unescape(f[4]);
                e.schema = unescape(f[5]);
                e.catalog = unescape(f[6]);
            } else {
                return bad("unknown event");
            }
        }
        trace.events.push_back(std::move(e));
    }
    return true;
}

// Holds the environment handle, one slot per recorded connection, and the buffers made from each
// event.
struct Replayer::Impl
{
    struct Prepared
    {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        // The all-ones value means no timeout has been set yet, so the first use of a handle
        // always sets one.
        SQLULEN timeout = ~SQLULEN(0);
    };
    struct Connection
    {
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLHSTMT direct = SQL_NULL_HSTMT;
        SQLULEN directTimeout = ~SQLULEN(0);
        std::unordered_map<std::string, Prepared> prepared;
    };
    // What each event needs, converted once.
    struct Ready
    {
        std::vector<SQLWCHAR> text;
        std::vector<SQLWCHAR> schema;
        std::vector<SQLWCHAR> catalog;
        // One zero-padded buffer per parameter, with its indicator. Their addresses are given to
        // SQLBindParameter, so they stay in place for the Impl's life.
        std::vector<std::vector<char>> buffers;
        std::vector<SQLLEN> indicators;
    };

    // Held by reference: the Trace must outlive the Replayer.
    const Trace &trace;
    Options options;
    SQLHENV env = SQL_NULL_HENV;
    std::vector<Connection> connections;
    std::vector<Ready> ready;
    // Scratch space for character columns, reused for every cell; longer values are read through
    // it in chunks.
    std::vector<char> cell = std::vector<char>(8192);

    Impl(const Trace &t, Options o)
        : trace(t)
        , options(std::move(o))
    {
        // The ODBC version is set before any connection handle is allocated, as ODBC requires.
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        // One slot per C event, indexed by TraceEvent::connection.
        connections.resize(trace.connectionStrings.size());
        ready.resize(trace.events.size());
        for (size_t i = 0; i < trace.events.size(); ++i) {
            const TraceEvent &e = trace.events[i];
            Ready &r = ready[i];
            if (e.kind == 'C') {
                std::string cs = e.text;
                // The password map is looked up by the connection string's UID, unbraced and
                // lowercased, so "UID={NT}" finds the entry "nt". Its keys must therefore be
                // lowercase.
                const std::string uid = lower(unbraced(item(cs, "UID")));
                const auto pw = options.passwords.find(uid);
                if (pw != options.passwords.end())
                    cs = withPassword(cs, pw->second);
                r.text = toWide(cs);
            } else if (e.kind != 'D') {
                r.text = toWide(e.text);
                r.schema = toWide(e.schema);
                r.catalog = toWide(e.catalog);
            }
            for (const TraceParam &p : e.params) {
                // The buffer holds max(buffer length, data size) plus 4 zero bytes, and a negative
                // length counts as 0. Buffer length 10 with 6 data bytes gives 14 bytes: the data,
                // then 8 zeros, which also terminate wide strings.
                const size_t size
                    = std::max<size_t>(
                          static_cast<size_t>(std::max<long long>(p.bufferLength, 0)), p.data.size())
                    + 4;
                std::vector<char> b(size, 0);
                std::memcpy(b.data(), p.data.data(), p.data.size());
                r.buffers.push_back(std::move(b));
                r.indicators.push_back(static_cast<SQLLEN>(p.indicator));
            }
        }
    }

    // Connections are freed before the environment, since ODBC frees child handles first.
    ~Impl()
    {
        closeAll();
        if (env)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    // Statement handles are freed before the disconnect. The fields are reset so a later C on this
    // slot starts clean and sets its timeouts again.
    void close(Connection &c)
    {
        if (c.direct)
            SQLFreeHandle(SQL_HANDLE_STMT, c.direct);
        for (auto &[text, p] : c.prepared)
            SQLFreeHandle(SQL_HANDLE_STMT, p.stmt);
        c.prepared.clear();
        c.direct = SQL_NULL_HSTMT;
        c.directTimeout = ~SQLULEN(0);
        if (c.dbc) {
            SQLDisconnect(c.dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, c.dbc);
        }
        c.dbc = SQL_NULL_HDBC;
    }

    void closeAll()
    {
        for (Connection &c : connections)
            close(c);
    }

    // Reads every row and column of every result of an executed statement.
    bool drain(SQLHSTMT s, std::uint64_t &rows, std::string *error)
    {
        // Loops over every result set of the statement. Each column's type is described to pick a
        // C type, and every value is fetched and thrown away, so the driver does its full transfer
        // and conversion work.
        for (;;) {
            SQLSMALLINT columns = 0;
            // A statement without columns, such as an update, skips the fetch and goes straight to
            // the next result.
            SQLNumResultCols(s, &columns);
            if (columns > 0) {
                std::vector<SQLSMALLINT> types(static_cast<size_t>(columns));
                for (SQLSMALLINT c = 1; c <= columns; ++c) {
                    SQLWCHAR name[256];
                    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
                    SQLULEN size = 0;
                    SQLDescribeColW(s, c, name, 256, &nameLength, &type, &size, &digits, &nullable);
                    types[static_cast<size_t>(c - 1)] = type;
                }
                for (;;) {
                    const SQLRETURN rc = SQLFetch(s);
                    if (rc == SQL_NO_DATA)
                        break;
                    if (!SQL_SUCCEEDED(rc)) {
                        if (error)
                            *error = "fetch: " + diagnostics(SQL_HANDLE_STMT, s);
                        return false;
                    }
                    // Rows are counted across all result sets and all calls.
                    ++rows;
                    for (SQLSMALLINT c = 1; c <= columns; ++c) {
                        const SQLSMALLINT t = types[static_cast<size_t>(c - 1)];
                        SQLLEN ind = 0;
                        if (isNumeric(t)) {
                            double v = 0;
                            SQLGetData(s, static_cast<SQLUSMALLINT>(c), SQL_C_DOUBLE, &v, sizeof v, &ind);
                        } else if (isDate(t)) {
                            SQL_TIMESTAMP_STRUCT v{};
                            SQLGetData(
                                s, static_cast<SQLUSMALLINT>(c), SQL_C_TYPE_TIMESTAMP, &v, sizeof v, &ind);
                        } else {
                            // A character value longer than cell returns SQL_SUCCESS_WITH_INFO for
                            // truncation, and the loop goes on until the rest has been read.
                            while (SQLGetData(s, static_cast<SQLUSMALLINT>(c), SQL_C_WCHAR, cell.data(),
                                       static_cast<SQLLEN>(cell.size()), &ind)
                                == SQL_SUCCESS_WITH_INFO) { }
                        }
                    }
                }
            }
            const SQLRETURN more = SQLMoreResults(s);
            if (more == SQL_NO_DATA)
                return true;
            if (!SQL_SUCCEEDED(more)) {
                if (error)
                    *error = "more results: " + diagnostics(SQL_HANDLE_STMT, s);
                return false;
            }
        }
    }

    // The parameters are bound again on each execution from the recorded types and sizes. Each
    // indicator is first reset from the trace, because an execution can overwrite it.
    bool bindParams(SQLHSTMT s, const TraceEvent &e, Ready &r, std::string *error)
    {
        for (size_t i = 0; i < e.params.size(); ++i) {
            const TraceParam &p = e.params[i];
            r.indicators[i] = static_cast<SQLLEN>(p.indicator);
            const SQLRETURN rc
                = SQLBindParameter(s, static_cast<SQLUSMALLINT>(i + 1), static_cast<SQLSMALLINT>(p.io),
                    static_cast<SQLSMALLINT>(p.cType), static_cast<SQLSMALLINT>(p.sqlType),
                    static_cast<SQLULEN>(p.columnSize), static_cast<SQLSMALLINT>(p.digits),
                    r.buffers[i].data(), static_cast<SQLLEN>(p.bufferLength), &r.indicators[i]);
            if (!SQL_SUCCEEDED(rc)) {
                if (error)
                    *error = "bind: " + diagnostics(SQL_HANDLE_STMT, s);
                return false;
            }
        }
        return true;
    }

    static void setTimeout(SQLHSTMT s, SQLULEN timeout)
    {
        SQLSetStmtAttr(s, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeout), 0);
    }
};

// All text conversion and buffer building happens here, outside the timed replay.
Replayer::Replayer(const Trace &trace, Options options)
    : d(new Impl(trace, std::move(options)))
{ }

Replayer::~Replayer()
{
    delete d;
}

void Replayer::closeAll()
{
    d->closeAll();
}

// Plays events [begin, end); end is clamped to the trace size. The first failure stops the run
// with a message giving the event index, its kind and the first 80 characters of its text.
// m_statements and m_rows keep adding up across calls.
bool Replayer::run(std::size_t begin, std::size_t end, std::string *error)
{
    const Trace &trace = d->trace;
    end = std::min(end, trace.events.size());
    for (size_t i = begin; i < end; ++i) {
        const TraceEvent &e = trace.events[i];
        Impl::Ready &r = d->ready[i];
        Impl::Connection &c = d->connections[static_cast<size_t>(e.connection)];
        auto fail = [&](const std::string &what) {
            if (error)
                *error = "event " + std::to_string(i) + " (" + std::string(1, e.kind) + " "
                    + e.text.substr(0, 80) + "): " + what;
            return false;
        };
        // After an execution: count it, read every result, then give the
        // handle back (freed when mirroring per-statement handles, closed for
        // reuse otherwise).
        auto finish = [&](SQLHSTMT s, SQLRETURN rc, bool mirror) {
            ++m_statements;
            // SQL_NO_DATA from an execution counts as success; ODBC returns it, for example, for a
            // searched update that touches no rows.
            if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
                return fail("execute: " + diagnostics(SQL_HANDLE_STMT, s));
            if (!d->drain(s, m_rows, error))
                return fail(error ? *error : std::string());
            if (mirror)
                SQLFreeHandle(SQL_HANDLE_STMT, s);
            else
                SQLFreeStmt(s, SQL_CLOSE);
            return true;
        };
        switch (e.kind) {
        case 'C': {
            // A C on a slot that is still connected first closes that connection.
            d->close(c);
            SQLAllocHandle(SQL_HANDLE_DBC, d->env, &c.dbc);
            const SQLRETURN rc = SQLDriverConnectW(c.dbc, nullptr, r.text.data(),
                static_cast<SQLSMALLINT>(r.text.size() - 1), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
            if (!SQL_SUCCEEDED(rc))
                return fail("connect: " + diagnostics(SQL_HANDLE_DBC, c.dbc));
            break;
        }
        case 'D':
            d->close(c);
            break;
        case 'X': {
            if (!c.dbc)
                return fail("not connected");
            SQLHSTMT s = SQL_NULL_HSTMT;
            // With mirrorDirect, every execution gets a fresh handle with its timeout set, and
            // finish frees it.
            const bool mirror = d->options.mirrorDirect;
            if (mirror) {
                SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &s);
                Impl::setTimeout(s, e.timeout);
            } else {
                if (!c.direct)
                    SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &c.direct);
                s = c.direct;
                // The timeout attribute is set only when it differs from the last one on the
                // shared handle.
                if (c.directTimeout != e.timeout) {
                    Impl::setTimeout(s, e.timeout);
                    c.directTimeout = e.timeout;
                }
            }
            const SQLRETURN rc = SQLExecDirectW(s, r.text.data(), static_cast<SQLINTEGER>(r.text.size() - 1));
            if (!finish(s, rc, mirror))
                return false;
            break;
        }
        case 'P': {
            if (!c.dbc)
                return fail("not connected");
            SQLHSTMT s = SQL_NULL_HSTMT;
            bool prepare = true;
            const bool mirror = d->options.mirrorPrepared;
            if (mirror) {
                SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &s);
                Impl::setTimeout(s, e.timeout);
            } else {
                // The entry is keyed by statement text and created on first use, so each distinct
                // text is prepared once per connection. Later executions skip SQLPrepareW.
                Impl::Prepared &p = c.prepared[e.text];
                prepare = !p.stmt;
                if (!p.stmt)
                    SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &p.stmt);
                s = p.stmt;
                if (p.timeout != e.timeout) {
                    Impl::setTimeout(s, e.timeout);
                    p.timeout = e.timeout;
                }
            }
            if (prepare
                && !SQL_SUCCEEDED(SQLPrepareW(s, r.text.data(), static_cast<SQLINTEGER>(r.text.size() - 1))))
                return fail("prepare: " + diagnostics(SQL_HANDLE_STMT, s));
            // On failure bindParams has already filled *error, which fail then prefixes.
            if (!d->bindParams(s, e, r, error))
                return fail(error ? *error : std::string());
            if (!finish(s, SQLExecute(s), mirror))
                return false;
            break;
        }
        case 'K': {
            if (!c.dbc)
                return fail("not connected");
            SQLHSTMT s = SQL_NULL_HSTMT;
            SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &s);
            Impl::setTimeout(s, e.timeout);
            // An empty catalog or schema is passed as a null pointer with length 0, which ODBC
            // treats as no restriction.
            const SQLRETURN rc = SQLPrimaryKeysW(s, e.catalog.empty() ? nullptr : r.catalog.data(),
                e.catalog.empty() ? 0 : SQL_NTS, e.schema.empty() ? nullptr : r.schema.data(),
                e.schema.empty() ? 0 : SQL_NTS, r.text.data(), SQL_NTS);
            // Counted before the result is checked, as finish also counts a failed execution.
            ++m_statements;
            if (!SQL_SUCCEEDED(rc))
                return fail("primary keys: " + diagnostics(SQL_HANDLE_STMT, s));
            if (!d->drain(s, m_rows, error))
                return fail(error ? *error : std::string());
            // Primary-key handles are never reused; each K allocates and frees its own handle.
            SQLFreeHandle(SQL_HANDLE_STMT, s);
            break;
        }
        default:
            return fail("unknown event");
        }
    }
    return true;
}

} // namespace ntbench
