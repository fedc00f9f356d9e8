// What the database layer costs: calls per second of one WriteData and one
// SeekData round trip of the value interface against the target kit,
// against the same "{call ...}" statement prepared once and executed in a
// bare ODBC loop on the same driver (psqlODBC). Prints both rates and their
// ratio (layer / bare).
//
//   ODBCSYSINI=<build>/odbc build/bench/bench_db_layer [calls per run] [runs]
//
// It loads the kit's facility schema (target-kit/postgresql/facility.sql)
// into a database of its own, nt_bench_dblayer, on 127.0.0.1:$NT_PG_PORT
// (default 55432) as the superuser (password $NT_PG_PASSWORD, default
// ntsuper), so that kits rebuilt by tests meanwhile do not disturb it.
// Calls alternate between the two paths in batches, so drifts of a shared
// machine hit both alike; the client's CPU time per call is printed too.

#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/KivDate.h"
#include "target/ConnectionManager.h"
#include "target/DataDDInt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

namespace {

// Read once during static initialisation, so the port is fixed for the whole run. It is used by
// the psql children and by both connection strings.
const QString kPort = qEnvironmentVariable("NT_PG_PORT", QStringLiteral("55432"));

// Used twice: as PGPASSWORD for each psql child, and as the password in the connection string that
// both measured paths start from.
const QString kSuperPassword = qEnvironmentVariable("NT_PG_PASSWORD", QStringLiteral("ntsuper"));

// Both paths start from this string. The layer's connection takes it as is, and the bare loop gets
// the ODBC form converted by KivConnection::toOdbcConnectionString, so both use the same server,
// database and user.
QString facilityClassic()
{
    // The form the connection manager builds for a facility, on the bench's database.
    return QStringLiteral("Provider=PostgreSQL Unicode;Persist Security Info=False;Data Source=127.0.0.1,%1;"
                          "Initial Catalog=nt_bench_dblayer;User ID=postgres;Password=%2;OLE DB Services =-2;"
                          "Application Name=52817;")
        .arg(kPort, kSuperPassword);
}

// Returns true only if psql finishes within 300000 ms and exits with 0. -X skips any psqlrc, and
// ON_ERROR_STOP=1 turns a failing statement into a non-zero exit. Because the channels are
// forwarded, psql's errors appear on the bench's own terminal.
bool psql(const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The rest of the environment is kept, so psql is still found on the inherited PATH.
    env.insert(QStringLiteral("PGPASSWORD"), kSuperPassword);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    const QStringList common{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
        QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
        QStringLiteral("-p"), kPort, QStringLiteral("-U"), QStringLiteral("postgres")};
    p.start(QStringLiteral("psql"), common + args);
    return p.waitForFinished(300000) && p.exitCode() == 0;
}

// The schema is loaded only if the drop and create succeeded, because of the &&. FORCE ends
// sessions still attached to an old nt_bench_dblayer, so a leftover connection cannot block the
// fresh copy.
bool createDatabase()
{
    return psql({QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-c"),
               QStringLiteral("DROP DATABASE IF EXISTS nt_bench_dblayer WITH (FORCE)"), QStringLiteral("-c"),
               QStringLiteral("CREATE DATABASE nt_bench_dblayer")})
        && psql({QStringLiteral("-d"), QStringLiteral("nt_bench_dblayer"), QStringLiteral("-f"),
            QStringLiteral(NT_SOURCE_DIR "/target-kit/postgresql/facility.sql")});
}

// Any failure ends the whole process after printing the first diagnostic record. SQL_NO_DATA
// counts as success. state has room for the five-character SQLSTATE plus its terminator.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char *what)
{
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA)
        return;
    SQLCHAR state[6] = {};
    SQLCHAR msg[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof(msg), &len);
    std::fprintf(stderr, "%s failed: %s %s\n", what, state, msg);
    std::exit(1);
}

// The bare loop: one prepared statement, buffers bound once.
struct Bare
{
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT write = nullptr;
    SQLHSTMT seek = nullptr;
    // Buffers are bound by address in open(). The driver reads and writes them on every
    // SQLExecute, so a Bare must stay at one address from open() to its last run.
    SQL_TIMESTAMP_STRUCT slotStart{}, slotEnd{}, date{}, outAuditTime{}, outDate{};
    SQLINTEGER varid = 0, status = 0, outVarid = 0, outStatus = 0, outForced = 0;
    double value = 0, outValue = 0;
    // Only five characters are sent, because textLen and userLen give the length in bytes (5 *
    // sizeof(SQLWCHAR)), not up to the terminator.
    SQLWCHAR text[8] = {'b', 'e', 'n', 'c', 'h', 0};
    SQLWCHAR user[8] = {'B', 'E', 'N', 'C', 'H', 0};
    SQLWCHAR outText[256] = {};
    SQLWCHAR outUser[51] = {};
    // Zero indicators mark the fixed-size inputs as non-NULL. For outputs, the driver writes a
    // length or SQL_NULL_DATA here, which main checks at ind[10].
    SQLLEN ind[16] = {};
    SQLLEN textLen = 5 * sizeof(SQLWCHAR), userLen = 5 * sizeof(SQLWCHAR);

    // Keeps date, hour and minute only. Seconds and fraction stay zero from the value-initialised
    // struct.
    static SQL_TIMESTAMP_STRUCT ts(const KivDate &d)
    {
        SQL_TIMESTAMP_STRUCT t{};
        t.year = static_cast<SQLSMALLINT>(d.year());
        t.month = static_cast<SQLUSMALLINT>(d.month());
        t.day = static_cast<SQLUSMALLINT>(d.day());
        t.hour = static_cast<SQLUSMALLINT>(d.hour());
        t.minute = static_cast<SQLUSMALLINT>(d.minute());
        return t;
    }

    // Must run before run(). It connects, sets the input values once (variable id, status 1, value
    // 1.5, a one-hour slot), and prepares and binds both calls. After that, each execution reuses
    // the same plan and buffers.
    void open(const QString &odbc, const KivDate &slot, int id)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        const QByteArray cs = odbc.toUtf8();
        check(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(const_cast<char *>(cs.constData())),
                  SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
            SQL_HANDLE_DBC, dbc, "connect");
        slotStart = ts(slot);
        // The slot end is one hour after its start, e.g. 10:00 to 11:00.
        slotEnd = ts(slot.addMinutes(60));
        date = slotStart;
        varid = id;
        status = 1;
        value = 1.5;

        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &write);
        check(
            SQLPrepare(write,
                reinterpret_cast<SQLCHAR *>(const_cast<char *>("{call WRITEDDH(?,?,?,?,?,?,?,?)}")), SQL_NTS),
            SQL_HANDLE_STMT, write, "prepare write");
        // Inputs pass a buffer length of 0 because the driver only reads them.
        auto in = [&](SQLHSTMT s, int n, SQLSMALLINT c, SQLSMALLINT t, SQLULEN size, SQLSMALLINT digits,
                      void *buf, SQLLEN *len) {
            check(SQLBindParameter(
                      s, static_cast<SQLUSMALLINT>(n), SQL_PARAM_INPUT, c, t, size, digits, buf, 0, len),
                SQL_HANDLE_STMT, s, "bind");
        };
        // Size 23 with 3 decimal digits describes a timestamp to the millisecond. The user goes
        // out as SQL_VARCHAR, while the text is SQL_WVARCHAR.
        in(write, 1, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &date, &ind[0]);
        in(write, 2, SQL_C_SLONG, SQL_INTEGER, 10, 0, &varid, &ind[1]);
        in(write, 3, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &value, &ind[2]);
        in(write, 4, SQL_C_WCHAR, SQL_WVARCHAR, 255, 0, text, &textLen);
        in(write, 5, SQL_C_WCHAR, SQL_VARCHAR, 50, 0, user, &userLen);
        in(write, 6, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &slotStart, &ind[3]);
        in(write, 7, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &slotEnd, &ind[4]);
        in(write, 8, SQL_C_SLONG, SQL_INTEGER, 10, 0, &status, &ind[5]);

        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &seek);
        // Set at all, even empty, gives both statements a 30-second query time-out. For seek this
        // lands before its prepare; for write, after.
        if (qEnvironmentVariableIsSet("BENCH_BARE_TIMEOUT")) {
            SQLSetStmtAttr(write, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(30), 0);
            SQLSetStmtAttr(seek, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(30), 0);
        }
        check(SQLPrepare(seek,
                  reinterpret_cast<SQLCHAR *>(const_cast<char *>("{call SEEKFDDH(?,?,?,?,?,?,?,?,?,?,?,?)}")),
                  SQL_NTS),
            SQL_HANDLE_STMT, seek, "prepare seek");
        // Outputs pass their buffer size in bytes, so the driver truncates strings to fit outText
        // (256 SQLWCHARs) or outUser (51).
        auto out = [&](int n, SQLSMALLINT c, SQLSMALLINT t, SQLULEN size, SQLSMALLINT digits, void *buf,
                       SQLLEN bytes, SQLLEN *len) {
            check(SQLBindParameter(seek, static_cast<SQLUSMALLINT>(n), SQL_PARAM_OUTPUT, c, t, size, digits,
                      buf, bytes, len),
                SQL_HANDLE_STMT, seek, "bind out");
        };
        in(seek, 1, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &slotStart, &ind[6]);
        in(seek, 2, SQL_C_SLONG, SQL_INTEGER, 10, 0, &varid, &ind[7]);
        out(3, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &outValue, sizeof(outValue), &ind[8]);
        out(4, SQL_C_WCHAR, SQL_WVARCHAR, 255, 0, outText, sizeof(outText), &ind[9]);
        out(5, SQL_C_SLONG, SQL_INTEGER, 10, 0, &outVarid, sizeof(outVarid), &ind[10]);
        out(6, SQL_C_WCHAR, SQL_VARCHAR, 50, 0, outUser, sizeof(outUser), &ind[11]);
        out(7, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &outAuditTime, sizeof(outAuditTime),
            &ind[12]);
        out(8, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &outDate, sizeof(outDate), &ind[13]);
        // Parameters 9 and 10 resend the slot bounds and share indicator ind[6] with parameter 1.
        // All three stay zero, so sharing is harmless.
        in(seek, 9, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &slotStart, &ind[6]);
        in(seek, 10, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &slotEnd, &ind[6]);
        out(11, SQL_C_SLONG, SQL_INTEGER, 10, 0, &outStatus, sizeof(outStatus), &ind[14]);
        out(12, SQL_C_SLONG, SQL_INTEGER, 10, 0, &outForced, sizeof(outForced), &ind[15]);
    }

    // Drains every result set and then closes the cursor. SQL_CLOSE keeps the preparation and
    // bindings, so the next SQLExecute can reuse them directly.
    static void run(SQLHSTMT s)
    {
        check(SQLExecute(s), SQL_HANDLE_STMT, s, "execute");
        while (SQLMoreResults(s) != SQL_NO_DATA) { }
        SQLFreeStmt(s, SQL_CLOSE);
    }
};

// Elapsed time is clamped to at least 1 ms. For example, 200 calls in 400 ms give 500/s. main only
// uses it for warm-up and ignores the figure.
double rate(int calls, const std::function<void()> &call)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < calls; ++i)
        call();
    return calls * 1000.0 / std::max<qint64>(1, t.elapsed());
}

// CPU time of the whole process, all threads, in nanoseconds. For example, 2 s and 5 ns give
// 2000000005.
qint64 cpuNanos()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

struct Tally
{
    qint64 wallNs = 0;
    qint64 cpuNs = 0;
    qint64 calls = 0;
    // Both divisors are clamped to 1. For example, 1500 calls over 3e9 ns give 500/s, and 6e8 CPU
    // ns over 1500 calls give 400 us per call.
    double perSecond() const { return calls * 1e9 / static_cast<double>(std::max<qint64>(1, wallNs)); }
    double cpuMicros() const { return cpuNs / 1000.0 / static_cast<double>(std::max<qint64>(1, calls)); }
};

// Adds onto the tally, so one Tally sums every batch of its kind and path across all runs.
void batch(Tally &t, int calls, const std::function<void()> &call)
{
    QElapsedTimer w;
    const qint64 c0 = cpuNanos();
    w.start();
    for (int i = 0; i < calls; ++i)
        call();
    t.wallNs += w.nsecsElapsed();
    t.cpuNs += cpuNanos() - c0;
    t.calls += calls;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    if (!createDatabase()) {
        std::fprintf(stderr, "creating the bench database failed\n");
        return 1;
    }
    // The audit user matches the bare path's user parameter, "BENCH", so both paths send the same
    // user.
    App().LastAuditUserDetected = QStringLiteral("BENCH");
    const KivDate slot = KivDate::fromParts(2024, 6, 1, 10);

    KivConnection cn;
    cn.setConnectionString(facilityClassic());
    cn.setConnectionTimeout(10);
    cn.Open();
    DataDDInt dd;
    dd.ConnectTo(&cn, 24);

    Bare bare;
    // The bare loop is opened with id 2, which the check after warm-up expects back in outVarid.
    // The layer's calls pass 1 instead.
    bare.open(KivConnection::toOdbcConnectionString(facilityClassic(), 10, 30), slot, 2);

    KivDate dateOut;
    KivVariant value;
    QString text, user;
    KivDate auditTime;
    qint32 status = 0, forced = 0;
    // Captured by reference: each layer seek overwrites these locals, and the bare lambdas run the
    // statements prepared in bare.
    auto layerWrite = [&] { dd.WriteData(slot, slot, 1, 1.5, QStringLiteral("bench"), 1); };
    auto layerSeek = [&] { dd.SeekData(slot, 1, dateOut, value, text, &user, &auditTime, &status, &forced); };
    auto bareWrite = [&] { Bare::run(bare.write); };
    auto bareSeek = [&] { Bare::run(bare.seek); };

    // warm-up, and proof that both paths see their rows
    rate(200, layerWrite);
    rate(200, bareWrite);
    rate(200, layerSeek);
    rate(200, bareSeek);
    // Writes ran before the seeks, so both seeks must have found a row. ind[10] is the indicator
    // of output parameter 5, the returned variable id.
    if (dd.NoMatch() || bare.ind[10] == SQL_NULL_DATA || bare.outVarid != 2) {
        std::fprintf(stderr, "seek found nothing\n");
        return 1;
    }

    Tally lw, bw, ls, bs;
    const int batchSize = 250;
    for (int r = 0; r < runs; ++r) {
        // calls is rounded up to whole batches. For example, 1000 gives 4 batches and 1001 gives
        // 5, i.e. 1250 calls of each kind per run.
        for (int done = 0; done < calls; done += batchSize) {
            // The order alternates so that neither path always runs first: done=0 runs the layer
            // first, and done=250 runs bare first.
            const bool layerFirst = (done / batchSize) % 2 == 0;
            // Wrapping in std::function gives both branches of ?: one type, since each lambda has
            // its own distinct type.
            batch(
                layerFirst ? lw : bw, batchSize, layerFirst ? std::function<void()>(layerWrite) : bareWrite);
            batch(
                layerFirst ? bw : lw, batchSize, layerFirst ? std::function<void()>(bareWrite) : layerWrite);
            batch(layerFirst ? ls : bs, batchSize, layerFirst ? std::function<void()>(layerSeek) : bareSeek);
            batch(layerFirst ? bs : ls, batchSize, layerFirst ? std::function<void()>(bareSeek) : layerSeek);
        }
    }
    // Every tally holds the same count. With the defaults, 3 runs × 20 batches × 250 gives 15000.
    std::printf("%lld calls of each kind on each path, alternating in batches of %d\n",
        static_cast<long long>(lw.calls), batchSize);
    // A layer/bare ratio below 1 means the layer completes fewer round trips per second than the
    // bare loop.
    std::printf("WriteData  layer %7.0f/s (client CPU %5.1f us/call)   bare ODBC %7.0f/s (%5.1f us/call)   "
                "layer/bare %.3f\n",
        lw.perSecond(), lw.cpuMicros(), bw.perSecond(), bw.cpuMicros(), lw.perSecond() / bw.perSecond());
    std::printf("SeekData   layer %7.0f/s (client CPU %5.1f us/call)   bare ODBC %7.0f/s (%5.1f us/call)   "
                "layer/bare %.3f\n",
        ls.perSecond(), ls.cpuMicros(), bs.perSecond(), bs.cpuMicros(), ls.perSecond() / bs.perSecond());
    return 0;
}
