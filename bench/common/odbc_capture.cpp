// A recorder of the ODBC round trips a process makes, loaded with LD_PRELOAD
// in front of the driver manager (libodbc):
//
//     LD_PRELOAD=libnt_bench_capture.so NT_BENCH_CAPTURE=/tmp/x.trace program ...
//
// It passes every call on unchanged and writes one line per event to the
// file NT_BENCH_CAPTURE names (see Replay.h for the format): connections
// opened and closed, statements executed directly, prepared statements
// executed with the values of their input parameters, and primary-key
// look-ups. Each line carries the CLOCK_MONOTONIC time at which the call was
// made; a direct statement's line also the process's CPU time then. bench_replay replays such a trace as a
// bare loop; the benchmarks also read from it when the first source statement was sent.
//
// Passwords in connection strings are written as "****". The lines are kept
// in memory and written when the buffer fills, on a disconnect and at exit.

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// What SQLBindParameter was given for one parameter. The buffer and indicator are the caller's
// pointers and are read only at SQLExecute, so each P line shows the values current at execution,
// not at bind time.
struct Binding
{
    SQLSMALLINT io = 0;
    SQLSMALLINT cType = 0;
    SQLSMALLINT sqlType = 0;
    SQLULEN columnSize = 0;
    SQLSMALLINT digits = 0;
    SQLPOINTER buffer = nullptr;
    SQLLEN bufferLength = 0;
    SQLLEN *indicator = nullptr;
};

// What is known of one statement handle: the connection it was allocated on, its query time-out,
// its last prepared text and its bindings, where parameter number n sits at index n-1.
struct Statement
{
    SQLHDBC dbc = nullptr;
    // Stays 0 until SQLSetStmtAttr(W) sets SQL_ATTR_QUERY_TIMEOUT on the handle.
    SQLULEN timeout = 0;
    std::string prepared;
    std::vector<Binding> bindings;
};

// The one shared state of the capture. Every access goes through `mutex`, because a wrapper may be
// entered from any thread.
struct Recorder
{
    std::mutex mutex;
    // Stays -1 when NT_BENCH_CAPTURE is unset or empty, or when the file cannot be opened. line()
    // then drops everything, but the statement map is still kept.
    int fd = -1;
    std::string buffer;
    std::unordered_map<SQLHSTMT, Statement> statements;

    Recorder()
    {
        // The constructor runs on the first wrapped call that reaches recorder(), so the variable
        // is read then. O_TRUNC makes each process start a fresh trace.
        const char *path = std::getenv("NT_BENCH_CAPTURE");
        if (path && *path)
            fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // 1 MiB is reserved so that appends do not reallocate before line() flushes.
        buffer.reserve(1 << 20);
    }

    // Loops because write may accept fewer bytes than asked; it stops at the first error or
    // zero-byte write. The buffer is cleared in every case, even with no file. The caller holds
    // the mutex.
    void flush()
    {
        const char *p = buffer.data();
        size_t left = buffer.size();
        while (fd >= 0 && left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n <= 0)
                break;
            p += n;
            left -= static_cast<size_t>(n);
        }
        buffer.clear();
    }

    // The caller holds the mutex, so lines from different threads never interleave.
    void line(const std::string &text)
    {
        if (fd < 0)
            return;
        buffer += text;
        buffer += '\n';
        // Flushes once the buffer passes 1,044,480 bytes (1 MiB less 4 KiB), so lines of up to a
        // few KiB keep it within the reserved capacity.
        if (buffer.size() > (1u << 20) - 4096)
            flush();
    }
};

// Never destroyed: handles are still freed by other objects' destructors at exit.
Recorder &recorder()
{
    // Heap-allocated and never deleted. The function-local static makes the first construction
    // happen once, even if two threads arrive together.
    static Recorder *r = new Recorder;
    return *r;
}

// Writes what is buffered when the process ends normally.
__attribute__((destructor)) void flushAtExit()
{
    // Runs when the library is unloaded at a normal exit; it does not run after abort or _exit.
    // The lock keeps it from flushing while another thread is in the middle of line().
    std::lock_guard<std::mutex> lock(recorder().mutex);
    recorder().flush();
}

std::uint64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds are scaled to nanoseconds and added: 12 s and 5 ns give 12000000005.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

// Finds the next definition of `name` after this library, the one these wrappers shadow. The void
// pointer is memcpy'd into the function-pointer type, and the static_assert checks that both have
// the same size. A missing symbol aborts, since no call could be passed on. Each wrapper keeps the
// result in a function-local static, so the lookup happens once per function.
template <typename F> F real(const char *name)
{
    void *p = dlsym(RTLD_NEXT, name);
    F f = nullptr;
    static_assert(sizeof(f) == sizeof(p));
    std::memcpy(&f, &p, sizeof(f));
    if (!f) {
        std::fprintf(stderr, "nt_bench_capture: %s not found\n", name);
        std::abort();
    }
    return f;
}

// The handle's address serves as the connection's key: the same handle gives the same text on its
// C, D, X, P and K lines.
std::string hexPointer(const void *p)
{
    char b[32];
    std::snprintf(b, sizeof b, "%p", p);
    return b;
}

// Backslash, tab, CR and LF escaped, so one event stays one line.
std::string escaped(const std::string &s)
{
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void appendUtf8(std::string &out, std::uint32_t cp)
{
    // One to four bytes by range. For example, 0xE9 is below 0x800, so it becomes 0xC0|3 = 0xC3
    // followed by 0x80|0x29 = 0xA9.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A wide ODBC string (length in characters, or SQL_NTS) as UTF-8.
std::string fromWide(const SQLWCHAR *s, SQLINTEGER length)
{
    std::string out;
    if (!s)
        return out;
    size_t n = 0;
    // SQL_NTS counts units up to the terminating zero. Any other negative length gives an empty
    // string.
    if (length == SQL_NTS) {
        while (s[n])
            ++n;
    } else if (length > 0) {
        n = static_cast<size_t>(length);
    }
    for (size_t i = 0; i < n; ++i) {
        std::uint32_t c = s[i];
        // A high surrogate followed by a low one combines into one code point: 0xD83D 0xDE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner is encoded on
        // its own.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, c);
    }
    return out;
}

// The narrow counterpart of fromWide: the length counts bytes, SQL_NTS reads up to the NUL, and
// other negative lengths give an empty string.
std::string fromNarrow(const SQLCHAR *s, SQLINTEGER length)
{
    if (!s)
        return {};
    if (length == SQL_NTS)
        return reinterpret_cast<const char *>(s);
    return std::string(reinterpret_cast<const char *>(s), static_cast<size_t>(length > 0 ? length : 0));
}

// The connection string with the value of every PWD/Password item replaced.
std::string maskPasswords(const std::string &in)
{
    std::string out;
    size_t i = 0;
    while (i < in.size()) {
        size_t end = in.find(';', i);
        if (end == std::string::npos)
            end = in.size();
        // Items are split at every ';'. An item without '=' is copied unchanged.
        const std::string item = in.substr(i, end - i);
        const size_t eq = item.find('=');
        std::string key = eq == std::string::npos ? item : item.substr(0, eq);
        for (char &c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The key is lowercased and trimmed of spaces only, so " Pwd =secret" matches and becomes
        // " Pwd =****". Everything before the '=' is kept as written.
        while (!key.empty() && key.front() == ' ')
            key.erase(key.begin());
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        if (eq != std::string::npos && (key == "pwd" || key == "password"))
            out += item.substr(0, eq + 1) + "****";
        else
            out += item;
        // The separator is written back only where the input had one, so a trailing ';' survives
        // and none is added when it was absent.
        if (end < in.size())
            out += ';';
        i = end + 1;
    }
    return out;
}

// Each byte becomes two lowercase digits, high nibble first: 0x0A gives "0a".
std::string hexBytes(const void *data, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    const auto *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// The byte width of fixed-size C types. A 0 means the type's length must come from the indicator.
size_t fixedSize(SQLSMALLINT cType)
{
    switch (cType) {
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_LONG:
    case SQL_C_FLOAT:
        return 4;
    case SQL_C_DOUBLE:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
        return 8;
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_SHORT:
        return 2;
    case SQL_C_BIT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_TINYINT:
        return 1;
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_TIMESTAMP:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    case SQL_C_TYPE_DATE:
    case SQL_C_DATE:
        return sizeof(SQL_DATE_STRUCT);
    case SQL_C_TYPE_TIME:
    case SQL_C_TIME:
        return sizeof(SQL_TIME_STRUCT);
    default:
        return 0;
    }
}

// "io,cType,sqlType,columnSize,digits,bufferLength,indicator,hex" for one parameter.
std::string parameterText(const Binding &b)
{
    // With no indicator pointer, the indicator counts as 0.
    const SQLLEN ind = b.indicator ? *b.indicator : 0;
    std::string data;
    // Output parameters, unbound buffers and SQL NULL values leave the hex field empty.
    if (b.io != SQL_PARAM_OUTPUT && b.buffer && ind != SQL_NULL_DATA) {
        size_t n = fixedSize(b.cType);
        if (n == 0) {
            // A non-negative indicator is the byte length. With SQL_NTS, a wide buffer is measured
            // in SQLWCHAR units up to its zero and a narrow one with strlen; for example, "abc"
            // gives 3 bytes and "616263". Any other negative indicator records no bytes.
            if (ind >= 0)
                n = static_cast<size_t>(ind);
            else if (ind == SQL_NTS && b.cType == SQL_C_WCHAR) {
                const auto *w = static_cast<const SQLWCHAR *>(b.buffer);
                while (w[n / sizeof(SQLWCHAR)])
                    n += sizeof(SQLWCHAR);
            } else if (ind == SQL_NTS)
                n = std::strlen(static_cast<const char *>(b.buffer));
        }
        data = hexBytes(b.buffer, n);
    }
    char head[160];
    // The trailing comma in the format keeps the hex field present even when it is empty.
    std::snprintf(head, sizeof head, "%d,%d,%d,%llu,%d,%lld,%lld,", b.io, b.cType, b.sqlType,
        static_cast<unsigned long long>(b.columnSize), b.digits, static_cast<long long>(b.bufferLength),
        static_cast<long long>(ind));
    return head + data;
}

// The process's CPU time so far, for the statement lines: the start-up
// figure compares it with the bare replay's.
std::string cpuStamp()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return std::to_string(
        static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec));
}

std::string stamp()
{
    return std::to_string(monotonicNs());
}

// Takes the statement time from the caller, read before the lock, so waiting for the lock does not
// shift it. operator[] adds an empty entry for a handle never seen by SQLAllocHandle, so its line
// then shows a null connection and time-out 0.
void recordStatement(SQLHSTMT stmt, const std::string &sql, std::uint64_t t)
{
    Recorder &r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    const Statement &s = r.statements[stmt];
    r.line("X\t" + std::to_string(t) + "\t" + hexPointer(s.dbc) + "\t" + std::to_string(s.timeout) + "\t"
        + escaped(sql) + "\t" + cpuStamp());
}

// Called only after a successful connect, with the time read before the call, so the C line
// carries the start of the connect.
void recordConnection(SQLHDBC dbc, const std::string &connectionString, std::uint64_t t)
{
    Recorder &r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.line(
        "C\t" + std::to_string(t) + "\t" + hexPointer(dbc) + "\t" + escaped(maskPasswords(connectionString)));
}

} // namespace

extern "C" {

// Only statement handles are tracked; their input handle is the connection. A fresh entry replaces
// anything left under the same handle value.
SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output)
{
    static const auto f = real<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE *)>("SQLAllocHandle");
    const SQLRETURN rc = f(type, input, output);
    if (type == SQL_HANDLE_STMT && SQL_SUCCEEDED(rc) && output) {
        Recorder &r = recorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        Statement s;
        s.dbc = input;
        r.statements[*output] = s;
    }
    return rc;
}

// The entry is erased before the real free. If it were erased after, another thread could be given
// the same handle value in between and lose its new entry.
SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle)
{
    static const auto f = real<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE)>("SQLFreeHandle");
    if (type == SQL_HANDLE_STMT) {
        Recorder &r = recorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.statements.erase(handle);
    }
    return f(type, handle);
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option)
{
    static const auto f = real<SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT)>("SQLFreeStmt");
    // SQL_DROP frees the handle, as SQLFreeHandle does. SQL_RESET_PARAMS empties the bindings, so
    // the next execution records no parameters. Other options leave the entry as it is.
    if (option == SQL_RESET_PARAMS || option == SQL_DROP) {
        Recorder &r = recorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (option == SQL_DROP)
            r.statements.erase(stmt);
        else
            r.statements[stmt].bindings.clear();
    }
    return f(stmt, option);
}

// The input connection string is recorded, not the completed output string. A failed connect
// writes nothing.
SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND window, SQLWCHAR *in, SQLSMALLINT inLength,
    SQLWCHAR *out, SQLSMALLINT outMax, SQLSMALLINT *outLength, SQLUSMALLINT completion)
{
    static const auto f = real<SQLRETURN (*)(SQLHDBC, SQLHWND, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *,
        SQLSMALLINT, SQLSMALLINT *, SQLUSMALLINT)>("SQLDriverConnectW");
    const std::uint64_t t = monotonicNs();
    const SQLRETURN rc = f(dbc, window, in, inLength, out, outMax, outLength, completion);
    if (SQL_SUCCEEDED(rc))
        recordConnection(dbc, fromWide(in, inLength), t);
    return rc;
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR *in, SQLSMALLINT inLength,
    SQLCHAR *out, SQLSMALLINT outMax, SQLSMALLINT *outLength, SQLUSMALLINT completion)
{
    static const auto f = real<SQLRETURN (*)(SQLHDBC, SQLHWND, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT,
        SQLSMALLINT *, SQLUSMALLINT)>("SQLDriverConnect");
    const std::uint64_t t = monotonicNs();
    const SQLRETURN rc = f(dbc, window, in, inLength, out, outMax, outLength, completion);
    if (SQL_SUCCEEDED(rc))
        recordConnection(dbc, fromNarrow(in, inLength), t);
    return rc;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc)
{
    static const auto f = real<SQLRETURN (*)(SQLHDBC)>("SQLDisconnect");
    {
        Recorder &r = recorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        // Written and flushed before the real disconnect, whatever it returns, so the file on disk
        // is complete up to this point.
        r.line("D\t" + stamp() + "\t" + hexPointer(dbc));
        r.flush();
    }
    return f(dbc);
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length)
{
    static const auto f = real<SQLRETURN (*)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER)>("SQLSetStmtAttr");
    if (attribute == SQL_ATTR_QUERY_TIMEOUT) {
        Recorder &r = recorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        // For this attribute the time-out travels in the pointer argument itself, hence the cast.
        // It is kept even if the call then fails.
        r.statements[stmt].timeout = reinterpret_cast<SQLULEN>(value);
    }
    return f(stmt, attribute, value, length);
}

SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length)
{
    static const auto f
        = real<SQLRETURN (*)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER)>("SQLSetStmtAttrW");
    if (attribute == SQL_ATTR_QUERY_TIMEOUT) {
        Recorder &r = recorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.statements[stmt].timeout = reinterpret_cast<SQLULEN>(value);
    }
    return f(stmt, attribute, value, length);
}

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR *text, SQLINTEGER length)
{
    static const auto f = real<SQLRETURN (*)(SQLHSTMT, SQLWCHAR *, SQLINTEGER)>("SQLExecDirectW");
    // Recorded before the call with the entry time, so statements that fail also appear in the
    // trace.
    recordStatement(stmt, fromWide(text, length), monotonicNs());
    return f(stmt, text, length);
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR *text, SQLINTEGER length)
{
    static const auto f = real<SQLRETURN (*)(SQLHSTMT, SQLCHAR *, SQLINTEGER)>("SQLExecDirect");
    recordStatement(stmt, fromNarrow(text, length), monotonicNs());
    return f(stmt, text, length);
}

SQLRETURN SQL_API SQLPrepareW(SQLHSTMT stmt, SQLWCHAR *text, SQLINTEGER length)
{
    static const auto f = real<SQLRETURN (*)(SQLHSTMT, SQLWCHAR *, SQLINTEGER)>("SQLPrepareW");
    {
        Recorder &r = recorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        // Nothing is written here. SQLExecute writes the text on every execution, so one
        // preparation executed five times gives five P lines.
        r.statements[stmt].prepared = fromWide(text, length);
    }
    return f(stmt, text, length);
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR *text, SQLINTEGER length)
{
    static const auto f = real<SQLRETURN (*)(SQLHSTMT, SQLCHAR *, SQLINTEGER)>("SQLPrepare");
    {
        Recorder &r = recorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.statements[stmt].prepared = fromNarrow(text, length);
    }
    return f(stmt, text, length);
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT io, SQLSMALLINT cType,
    SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT digits, SQLPOINTER buffer, SQLLEN bufferLength,
    SQLLEN *indicator)
{
    static const auto f = real<SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT,
        SQLULEN, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN *)>("SQLBindParameter");
    // Parameter 0 is skipped. Binding number 3 first grows the list to three; the two unbound
    // slots stay default and are written as "0,0,0,0,0,0,0,".
    if (number > 0) {
        Recorder &r = recorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        std::vector<Binding> &b = r.statements[stmt].bindings;
        if (b.size() < number)
            b.resize(number);
        b[number - 1] = Binding{io, cType, sqlType, columnSize, digits, buffer, bufferLength, indicator};
    }
    return f(stmt, number, io, cType, sqlType, columnSize, digits, buffer, bufferLength, indicator);
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt)
{
    static const auto f = real<SQLRETURN (*)(SQLHSTMT)>("SQLExecute");
    {
        const std::uint64_t t = monotonicNs();
        Recorder &r = recorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        // operator[] makes a handle that was never tracked execute with empty text and no
        // parameters rather than fail.
        const Statement &s = r.statements[stmt];
        std::string text("P\t");
        for (const std::string &field : {std::to_string(t), hexPointer(s.dbc), std::to_string(s.timeout),
                 escaped(s.prepared), std::to_string(s.bindings.size())}) {
            text += field;
            text += '\t';
        }
        for (const Binding &b : s.bindings) {
            text += parameterText(b);
            text += '\t';
        }
        // Drops the tab after the last field. The line ends with the count when there are no
        // parameters.
        text.pop_back();
        r.line(text);
    }
    return f(stmt);
}

SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT stmt, SQLWCHAR *catalog, SQLSMALLINT catalogLength,
    SQLWCHAR *schema, SQLSMALLINT schemaLength, SQLWCHAR *table, SQLSMALLINT tableLength)
{
    static const auto f = real<SQLRETURN (*)(SQLHSTMT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT,
        SQLWCHAR *, SQLSMALLINT)>("SQLPrimaryKeysW");
    {
        const std::uint64_t t = monotonicNs();
        Recorder &r = recorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        const Statement &s = r.statements[stmt];
        // Fields are written as table, schema, catalog, the reverse of the argument order. Null
        // names become empty fields.
        r.line("K\t" + std::to_string(t) + "\t" + hexPointer(s.dbc) + "\t" + std::to_string(s.timeout) + "\t"
            + escaped(fromWide(table, tableLength)) + "\t" + escaped(fromWide(schema, schemaLength)) + "\t"
            + escaped(fromWide(catalog, catalogLength)));
    }
    return f(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength);
}

} // extern "C"
