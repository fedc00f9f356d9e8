// Requests per second of an AVERAGE slot request through CustomSource against
// MariaDB with about a million readings, against the same query text in a bare
// ODBC loop through the same driver. Not a test: run it by hand,
//
//     ODBCSYSINI=build/odbc NT_SOURCE_DIR=. build/tests/source/bench_source_mariadb [slotCount] [verbosity]
//
// It (re)creates the database nt_bench_source on the MariaDB test server.

#include "SourceTestDb.h"
#include "support/TestServers.h"

#include "source/CustomSource.h"

#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/KivError.h"
#include "support/TestApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The admin DSN has no database, so it can drop and create this one before the test DSN opens on
// it.
const QString kDatabase = QStringLiteral("nt_bench_source");
const QString kDsn = QStringLiteral("nt_bench_source");
const QString kAdminDsn = QStringLiteral("nt_bench_source_admin");
constexpr int kTags = 20;
// The readings start at 2021-03-01 00:00 and run 50,000 minutes, about 34.7 days, for each of the
// tags T1 to T20.
constexpr int kMinutes = 50000; // 20 x 50,000 = 1,000,000 readings

KivDate slotStart(int i)
{
    // Slot i is the hour starting i hours after 2021-03-02 00:00. The data ends about 809 hours
    // after that, so with the default 2000 slots the later windows hold no readings.
    return KivDate::fromParts(2021, 3, 2, 0, 0).addHours(i);
}

void load()
{
    // The database is dropped and recreated first, so every loaded run starts from the same row
    // count.
    SourceTestDb::recreateMariaDatabase(kAdminDsn, kDatabase);
    KivConnection cnn;
    cnn.setConnectionString(SourceTestDb::dsnConnection(kDsn));
    // The long command time-out is there because the million-row INSERT ... SELECT runs as one
    // statement.
    cnn.setCommandTimeout(600);
    cnn.Open();
    SourceTestDb::exec(cnn,
        QStringLiteral("CREATE TABLE READINGS (TS DATETIME NOT NULL, TAG VARCHAR(20) NOT NULL, "
                       "VAL DOUBLE NULL, PRIMARY KEY (TAG, TS))"));
    // MariaDB's seq_0_to_N tables supply the numbers. The cross join gives one row per minute and
    // tag, with values from RAND() * 100 in [0, 100).
    SourceTestDb::exec(cnn,
        QStringLiteral("INSERT INTO READINGS (TS, TAG, VAL) SELECT '2021-03-01 00:00:00' + "
                       "INTERVAL m.seq MINUTE, CONCAT('T', t.seq), RAND() * 100 FROM "
                       "seq_0_to_%1 m, seq_1_to_%2 t")
            .arg(kMinutes - 1)
            .arg(kTags));
    auto rs = cnn.Execute(QStringLiteral("SELECT COUNT(*) FROM READINGS"));
    std::printf("readings: %lld\n", rs->field(0).toInt());
    // The record set is released before the connection closes.
    rs.reset();
    cnn.Close();
}

struct Odbc
{
    // The destructor frees the handles in reverse order of allocation, so an early return from
    // bareOdbc releases whatever was allocated.
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ~Odbc()
    {
        if (stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (dbc) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

// Runs the given SQL texts through raw ODBC calls and returns requests per second, or -1 if the
// connection fails. Variant 0 reuses one statement handle; 1 frees it and allocates a new one per
// query; 2 also sets a 30 s query time-out on it. The first column of each result is added to
// checksum, with 0 when no row comes back.
double bareOdbc(const std::vector<QString> &queries, double &checksum, int variant = 0)
{
    Odbc o;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &o.env);
    SQLSetEnvAttr(o.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, o.env, &o.dbc);
    QByteArray cs = QStringLiteral("DSN=%1;UID=nt;PWD=nt").arg(kDsn).toUtf8();
    if (!SQL_SUCCEEDED(SQLDriverConnect(o.dbc, nullptr, reinterpret_cast<SQLCHAR *>(cs.data()), SQL_NTS,
            nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        return -1;
    SQLAllocHandle(SQL_HANDLE_STMT, o.dbc, &o.stmt);
    // Timing starts after connecting, so only the query loop is measured.
    QElapsedTimer t;
    t.start();
    for (const QString &q : queries) {
        QByteArray sql = q.toUtf8();
        if (variant >= 1) {
            SQLFreeHandle(SQL_HANDLE_STMT, o.stmt);
            SQLAllocHandle(SQL_HANDLE_STMT, o.dbc, &o.stmt);
        }
        if (variant >= 2)
            SQLSetStmtAttr(
                o.stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(30)), 0);
        SQLExecDirect(o.stmt, reinterpret_cast<SQLCHAR *>(sql.data()), SQL_NTS);
        double v = 0;
        SQLLEN ind = 0;
        // Only column 1 of the first row is read, and closing the cursor frees the handle for the
        // next statement.
        if (SQL_SUCCEEDED(SQLFetch(o.stmt)))
            SQLGetData(o.stmt, 1, SQL_C_DOUBLE, &v, 0, &ind);
        SQLCloseCursor(o.stmt);
        checksum += v;
    }
    // The rate is queries * 1000 / elapsed milliseconds; for example, 2000 queries in 500 ms give
    // 4000 per second.
    return static_cast<double>(queries.size()) * 1000.0 / static_cast<double>(t.elapsed());
}

// The same SQL through KivConnection alone, which separates the database layer's cost from
// CustomSource's own work.
double throughLayer(const std::vector<QString> &queries, double &checksum)
{
    KivConnection cnn;
    cnn.setConnectionString(SourceTestDb::dsnConnection(kDsn));
    cnn.Open();
    QElapsedTimer t;
    t.start();
    for (const QString &q : queries) {
        auto rs = cnn.Execute(q);
        checksum += rs->field(0).toDouble();
    }
    return static_cast<double>(queries.size()) * 1000.0 / static_cast<double>(t.elapsed());
}

// Times GetDoubleResult over slotCount consecutive hourly slots and returns -1 on the first error.
// When queries is given, it records each slot's LastQuery, so the other two loops replay exactly
// the same texts.
double throughSource(CustomSource &src, int slotCount, double &checksum, std::vector<QString> *queries)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < slotCount; ++i) {
        src.setStartDate(slotStart(i));
        src.setenddate(slotStart(i + 1));
        bool error = false;
        const KivVariant v = src.GetDoubleResult(error);
        if (error)
            return -1;
        checksum += v.toDouble();
        if (queries)
            queries->push_back(src.LastQuery());
    }
    return static_cast<double>(slotCount) * 1000.0 / static_cast<double>(t.elapsed());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication qapp(argc, argv);
    // The arguments are the slot count (default 2000), the log verbosity (default 1), and "build"
    // as the third argument.
    const int slotCount = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int verbosity = argc > 2 ? std::atoi(argv[2]) : 1;
    QTemporaryDir odbcDir;
    // The odbc.ini is written before the first ODBC connection, and QTemporaryDir keeps it until
    // main returns.
    SourceTestDb::installOdbcIni(
        odbcDir.path(), {SourceTestDb::mariaDsn(kDsn, kDatabase), SourceTestDb::mariaDsn(kAdminDsn)});
    TestApp::Options options;
    options.verbosity = verbosity;
    TestApp app(options);
    // "build" skips loading and stops once query building has been timed.
    const bool buildOnly = argc > 3 && std::strcmp(argv[3], "build") == 0;
    try {
        if (!buildOnly)
            load();
    } catch (const KivError &e) {
        std::fprintf(stderr, "load failed: %s\n", e.what());
        return 1;
    }
    // The source gets one mapping, READINGS with the default TS, TAG and VAL columns, with no
    // data-type filter and no monthly tables.
    SourceTestDb::configureSource(
        7, kDsn, testservers::host(), kDatabase, testservers::mariaUser(), testservers::mariaPassword());
    SourceTestDb::setKey(QStringLiteral("TABLE_COUNT"), QStringLiteral("1"));
    SourceTestDb::Mapping m;
    m.Name = QStringLiteral("READINGS");
    SourceTestDb::setMapping(1, m);
    SourceTestDb::setKey(QStringLiteral("DATA_TYPE_FILTER"), QStringLiteral("FALSE"));
    SourceTestDb::setKey(QStringLiteral("MONTHLY_TABLES"), QStringLiteral("FALSE"));

    CustomSource src;
    // The facility is prepared with Null arguments and one fixed reference, T7 with AVERAGE, so
    // only the slot window changes per request. Validate has to pass before anything is timed.
    src.PrepareForNextFacility(KivVariant::null(), KivVariant::null(), KivVariant::null());
    src.setSourceStatistic(KivVariant(QStringLiteral("AVERAGE")));
    src.setSourceTag(KivVariant(QStringLiteral("T7")));
    if (!src.Validate())
        return 1;

    {
        QElapsedTimer t;
        t.start();
        qsizetype n = 0;
        for (int i = 0; i < slotCount; ++i) {
            src.setStartDate(slotStart(i));
            src.setenddate(slotStart(i + 1));
            // The text sizes are summed and printed, so each built query is used.
            n += src.StatisticQueryText().size();
        }
        std::printf("building the query alone: %.0f/s (%lld)\n", slotCount * 1000.0 / t.elapsed(),
            static_cast<long long>(n));
        if (buildOnly)
            return 0;
        t.restart();
        // These loops are baselines for fixed per-request costs: event processing alone, then a
        // trivial SELECT on a separate connection.
        for (int i = 0; i < slotCount; ++i)
            QCoreApplication::processEvents();
        std::printf("processEvents alone: %.0f/s\n", slotCount * 1000.0 / t.elapsed());
        KivConnection cnn;
        cnn.setConnectionString(SourceTestDb::dsnConnection(kDsn));
        cnn.Open();
        t.restart();
        for (int i = 0; i < slotCount; ++i)
            cnn.Execute(QStringLiteral("select * from READINGS limit 1"));
        std::printf("connection check alone: %.0f/s\n", slotCount * 1000.0 / t.elapsed());
    }
    std::vector<QString> queries;
    double sum1 = 0, sum2 = 0;
    // 200 warm-up slots keep opening the connection and filling caches out of the timed rounds;
    // the sum is reset in each round.
    throughSource(src, 200, sum1, nullptr); // warm-up: connection, caches
    std::vector<double> ours, bare, layer;
    for (int round = 0; round < 3; ++round) {
        sum1 = sum2 = 0;
        queries.clear();
        // Each round rebuilds the query list from the source and then replays it bare and through
        // the layer, so all three loops time the same texts.
        ours.push_back(throughSource(src, slotCount, sum1, &queries));
        bare.push_back(bareOdbc(queries, sum2));
        double sum3 = 0;
        layer.push_back(throughLayer(queries, sum3));
    }
    // Each list holds three results, so after sorting, index 1 is the median.
    std::sort(ours.begin(), ours.end());
    std::sort(bare.begin(), bare.end());
    std::sort(layer.begin(), layer.end());
    std::printf("slots per round: %d, log verbosity %d\n", slotCount, verbosity);
    std::printf("CustomSource AVERAGE: %.0f requests/s (median of 3)\n", ours[1]);
    std::printf("bare ODBC, same SQL:  %.0f requests/s (median of 3)\n", bare[1]);
    std::printf("database layer alone, same SQL: %.0f requests/s (median of 3)\n", layer[1]);
    double sum4 = 0;
    // Variant 2 runs once on the last round's queries: a new statement and a query time-out per
    // request.
    std::printf("bare ODBC, a new statement and a query time-out each time: %.0f requests/s\n",
        bareOdbc(queries, sum4, 2));
    // The ratio is the source's median rate over bare ODBC's. The checksums come from the last
    // round's source and bare loops over the same slots.
    std::printf("ratio: %.2f (checksums %.3f / %.3f)\n", ours[1] / bare[1], sum1, sum2);
    return 0;
}
