// The source against a real MariaDB server (DBMS type 7 through the MariaDB
// ODBC driver and a DSN): statistics, filters, composites, errors, the
// source front's connection upkeep and the dialog's connection class.

#include "SourceStatisticCases.h"
#include "SourceTestDb.h"
#include "support/TestServers.h"

#include "source/CustomSource.h"
#include "source/DBSourceConn.h"

#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/KivError.h"
#include "runtime/TimeUtils.h"
#include "support/TestApp.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace SourceStatisticCases;
using SourceTestDb::setKey;

namespace {

const QString kDatabase = QStringLiteral("nt_tst_source_mariadb");
const QString kDsn = QStringLiteral("nt_tst_source_mariadb");
const QString kAdminDsn = QStringLiteral("nt_tst_source_mariadb_admin");

// The password can be overridden so that a test can configure a wrong one and check how a failed
// open is handled, while every other test uses the server's real password.
void configureMaria(const QString &password = testservers::mariaPassword())
{
    SourceTestDb::configureSource(
        7, kDsn, testservers::host(), kDatabase, testservers::mariaUser(), password);
    defineReadingsMappings();
}

// Numbers are compared with a 1e-9 tolerance, so averages like 125/3 need not match bit for bit.
// An expected value without a value compares only the kind, which tells Null apart from Empty (for
// example, the OTHER@@FLOW case expects Empty, not Null).
void compareValue(const KivVariant &actual, const KivVariant &expected)
{
    if (expected.hasValue()) {
        QVERIFY2(actual.hasValue(), toString(actual));
        QVERIFY2(std::fabs(actual.toDouble() - expected.toDouble()) < 1e-9,
            qPrintable(actual.toString() + QStringLiteral(" != ") + expected.toString()));
    } else {
        QCOMPARE(actual.kind(), expected.kind());
    }
}

// Counts the captured log lines that begin with the prefix. Tests use it to prove how many SQL
// statements ran or how many tags were added.
int countLines(const TestApp &app, const QString &prefix)
{
    int n = 0;
    for (const QString &line : app.logLines())
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

// Ends every session of the test database except the caller's own, as a
// server restart would.
void killSourceSessions()
{
    // Uses its own admin DSN connection. The PROCESSLIST query also excludes this session by
    // CONNECTION_ID(), so the admin connection never kills itself.
    KivConnection admin;
    admin.setConnectionString(SourceTestDb::dsnConnection(kAdminDsn));
    admin.Open();
    auto rs = admin.Execute(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '")
        + kDatabase + QStringLiteral("' AND ID <> CONNECTION_ID()"));
    // All IDs are collected, and the result set is released, before any KILL is sent. This keeps
    // the admin connection from running statements while its cursor is still open.
    QList<qint64> ids;
    for (; rs && !rs->isEOF(); rs->MoveNext())
        ids << rs->field(0).toInt();
    rs.reset();
    for (qint64 id : ids)
        SourceTestDb::exec(admin, QStringLiteral("KILL ") + QString::number(id));
    admin.Close();
}

} // namespace

class tst_SourceMariaDb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void statistics_data();
    void statistics();
    void dataTypeFilter_data();
    void dataTypeFilter();
    void statusAndRangeFilters_data();
    void statusAndRangeFilters();
    void monthlyTableFollowsTheMovedStart();
    void utcBounds();
    void backslashInTagIsEscaped();
    void noResultsLineAndEmptyResults();
    void compositeStopsAtNullInnerValue_data();
    void compositeStopsAtNullInnerValue();
    void compositeKeepsTheErrorOfAFailedInnerQuery_data();
    void compositeKeepsTheErrorOfAFailedInnerQuery();
    void ma10mMovesTheStartForGood();
    void queryErrorReportsFetchError();
    void holdLastRundate();

    void validate_data();
    void validate();
    void cacheFillAndTextResult();
    void logCustomSourceQuery();
    void connectionCheckStrategies_data();
    void connectionCheckStrategies();
    void connectionLogLinesMaskPassword();
    void failedOpenKeepsFailingUntilDestroyed();
    void droppedConnectionReportsErrorThenReconnects();

    void dbSourceConnInit();
    void dbSourceConnVerifyTableMappings();
    void dbSourceConnDistinctTags();
    void dbSourceConnUnknownType();

private:
    // initTestCase hands this path to openFreshMariaDatabase together with both DSN names. As a
    // member, the directory lives for the whole test run.
    QTemporaryDir m_odbcDir;
};

void tst_SourceMariaDb::initTestCase()
{
    QVERIFY(m_odbcDir.isValid());
    // A KivError while setting up the database becomes one QFAIL naming the host and port. Without
    // a usable server, no later slot could pass.
    try {
        KivConnection cnn;
        SourceTestDb::openFreshMariaDatabase(cnn, m_odbcDir.path(), kDsn, kAdminDsn, kDatabase);
        SourceTestDb::runScript(cnn, QStringLiteral("readings.sql"));
        // MariaDB reads a backslash in a literal as an escape: the fixture writes it doubled.
        SourceTestDb::exec(cnn,
            QStringLiteral("INSERT INTO RD_3_2021 (TS, TAG, VAL, Q) VALUES "
                           "('2021-03-05 01:00:00', 'A\\\\B', 4, 'GOOD')"));
        cnn.Close();
    } catch (const KivError &e) {
        QFAIL(qPrintable(QStringLiteral("MariaDB test server (%1:%2) not usable: ")
                             .arg(testservers::host(), testservers::mariaPort())
            + e.description()));
    }
}

void tst_SourceMariaDb::statistics_data()
{
    addStatisticColumns();
    addStatisticRows();
}

void tst_SourceMariaDb::statistics()
{
    QFETCH(QString, ref);
    QFETCH(QString, stat);
    QFETCH(KivVariant, deadBand);
    QFETCH(KivVariant, expected);
    TestApp app;
    configureMaria();
    CustomSource src;
    // error starts as true so that the check below proves request cleared it. Tests expecting a
    // failure start it as false instead.
    bool error = true;
    const KivVariant value = request(src, ref, stat, error, deadBand);
    QVERIFY2(!error, qPrintable(app.logText()));
    compareValue(value, expected);
}

void tst_SourceMariaDb::dataTypeFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("stat");
    QTest::addColumn<double>("expected");
    // DT: 50 (type 4), 5 (type 1), 70 (type 4).
    QTest::newRow("default: AVERAGE reads type 4") << QString() << QStringLiteral("AVERAGE") << 60.0;
    QTest::newRow("default: TOTAL reads type 1") << QString() << QStringLiteral("TOTAL") << 5.0;
    QTest::newRow("TRUE") << QStringLiteral("TRUE") << QStringLiteral("AVERAGE") << 60.0;
    QTest::newRow("FALSE: raw readings") << QStringLiteral("FALSE") << QStringLiteral("AVERAGE") << 125.0 / 3;
    QTest::newRow("FALSE: TOTAL") << QStringLiteral("FALSE") << QStringLiteral("TOTAL") << 125.0;
}

void tst_SourceMariaDb::dataTypeFilter()
{
    QFETCH(QString, filter);
    QFETCH(QString, stat);
    QFETCH(double, expected);
    TestApp app;
    configureMaria();
    if (filter.isEmpty())
        setKey(QStringLiteral("DATA_TYPE_FILTER"), QStringLiteral("TRUE")); // the shipped default
    else
        setKey(QStringLiteral("DATA_TYPE_FILTER"), filter);
    CustomSource src;
    bool error = true;
    compareValue(request(src, QStringLiteral("DT"), stat, error), expected);
    QVERIFY(!error);
}

void tst_SourceMariaDb::statusAndRangeFilters_data()
{
    QTest::addColumn<QString>("statusValues");
    QTest::addColumn<KivVariant>("low");
    QTest::addColumn<KivVariant>("high");
    QTest::addColumn<QString>("stat");
    QTest::addColumn<double>("expected");
    const KivVariant none = KivVariant::null();
    // FLOW: 10 GOOD, 20 GOOD, 30 BAD, 40 EST.
    QTest::newRow("status GOOD,EST") << QStringLiteral("GOOD,EST") << none << none
                                     << QStringLiteral("AVERAGE") << 70.0 / 3;
    QTest::newRow("status BAD") << QStringLiteral("BAD") << none << none << QStringLiteral("TOTAL") << 30.0;
    QTest::newRow("range 15..100 exclusive")
        << QString() << KivVariant(15.0) << KivVariant(100.0) << QStringLiteral("TOTAL") << 90.0;
    QTest::newRow("range bounds exclusive")
        << QString() << KivVariant(10.0) << KivVariant(40.0) << QStringLiteral("AVERAGE") << 25.0;
    // The low bound is given as the text "15" and still filters numerically. Combined with GOOD,
    // only 20 is left.
    QTest::newRow("status and range") << QStringLiteral("GOOD") << KivVariant(QStringLiteral("15")) << none
                                      << QStringLiteral("TOTAL") << 20.0;
}

void tst_SourceMariaDb::statusAndRangeFilters()
{
    QFETCH(QString, statusValues);
    QFETCH(KivVariant, low);
    QFETCH(KivVariant, high);
    QFETCH(QString, stat);
    QFETCH(double, expected);
    TestApp app;
    configureMaria();
    setKey(QStringLiteral("STATUS_VALUES"), statusValues);
    CustomSource src;
    // A null bound is expected to leave that side of the range unfiltered, as in the status-only
    // rows.
    src.setLowRangeFilter(low);
    src.setHighRangeFilter(high);
    src.setSourceStatistic(KivVariant(stat));
    src.setSourceTag(KivVariant(QStringLiteral("FLOW")));
    // This test sets the fields one by one instead of calling the request helper, so the range
    // filters reach GetDoubleResult directly.
    src.setStartDate(slotStart());
    src.setenddate(slotEnd());
    bool error = true;
    compareValue(src.GetDoubleResult(error), expected);
    QVERIFY2(!error, qPrintable(app.logText()));
}

void tst_SourceMariaDb::monthlyTableFollowsTheMovedStart()
{
    TestApp app;
    configureMaria();
    CustomSource src;
    bool error = true;
    // 23:30-23:45 on 31 March reads from 00:29:59 on 1 April: April's table.
    compareValue(request(src, QStringLiteral("FLOW"), QStringLiteral("AVERAGE"), error, KivVariant::null(),
                     KivDate::fromParts(2021, 3, 31, 23, 30), KivDate::fromParts(2021, 3, 31, 23, 45)),
        77.0);
    QVERIFY(!error);
    // The table name comes from the moved start (April), not from the requested day (31 March).
    QVERIFY(src.LastQuery().contains(QStringLiteral(" from RD_4_2021 ")));

    // A mapping that names a plain table is read under its own name only when
    // monthly tables are switched off.
    request(src, QStringLiteral("READINGS@@FLOW"), QStringLiteral("AVERAGE"), error);
    // With monthly tables on, the plain name is read as " 3_2021 ". That table does not exist, so
    // the request must report an error.
    QVERIFY(error);
    QVERIFY(src.LastQuery().contains(QStringLiteral(" from 3_2021 ")));
    setKey(QStringLiteral("MONTHLY_TABLES"), QStringLiteral("FALSE"));
    // The same reference reads the READINGS table once MONTHLY_TABLES is FALSE; its FLOW average
    // is 12.
    compareValue(request(src, QStringLiteral("READINGS@@FLOW"), QStringLiteral("AVERAGE"), error), 12.0);
    QVERIFY(!error);
}

void tst_SourceMariaDb::utcBounds()
{
    TestApp app;
    configureMaria();
    // The time zone is set for this test only, so local slot bounds differ from UTC ones.
    const TimeZoneInfo utcPlusOne{-60, QStringLiteral("W. Europe Standard Time"), -60, true, false};
    SetTimeZoneInfo(&utcPlusOne);
    CustomSource src;
    bool error = true;
    // UTC: 00:30 holds 8 and 01:30 holds 100.
    compareValue(request(src, QStringLiteral("UTC"), QStringLiteral("AVERAGE"), error), 100.0);
    setKey(QStringLiteral("SOURCE_DATES_UTC"), QStringLiteral("TRUE"));
    // With UTC dates on, the bounds move back one hour, to 23:59:59 through 00:59:59, and only 8
    // is inside.
    compareValue(request(src, QStringLiteral("UTC"), QStringLiteral("AVERAGE"), error), 8.0);
    QVERIFY(src.LastQuery().contains(
        QStringLiteral("TS >='2021-03-04 23:59:59' and  TS < '2021-03-05 00:59:59'")));
    QVERIFY(!error);
    // The time weights run over the converted window too: 8 is known from
    // 00:30:00 up to its end, 00:59:59.
    compareValue(request(src, QStringLiteral("UTC"), QStringLiteral("TWA"), error), 8.0);
    // Worked number: 8 is above 5 from 00:30:00 to 00:59:59, which is 1799 seconds, or 1799/60
    // minutes.
    compareValue(request(src, QStringLiteral("UTC"), QStringLiteral("TIMEGT(5)"), error), 1799.0 / 60);
    QVERIFY(!error);
}

void tst_SourceMariaDb::backslashInTagIsEscaped()
{
    TestApp app;
    configureMaria();
    CustomSource src;
    bool error = true;
    // The tag holds one real backslash and must match the row written by initTestCase, whose value
    // is 4.
    compareValue(request(src, QStringLiteral("A\\B"), QStringLiteral("AVERAGE"), error), 4.0);
    QVERIFY(!error);
    // A trailing backslash would otherwise swallow the closing quote.
    compareValue(request(src, QStringLiteral("FLOW\\' OR TAG<>'"), QStringLiteral("TOTAL"), error),
        KivVariant::null());
    QVERIFY2(!error, qPrintable(app.logText()));
}

void tst_SourceMariaDb::noResultsLineAndEmptyResults()
{
    TestApp app;
    configureMaria();
    CustomSource src;
    bool error = true;
    compareValue(request(src, QStringLiteral("NONE"), QStringLiteral("LAST"), error), KivVariant::null());
    QVERIFY(!error);
    // The interval appears inside doubled quotes because the bounds are logged as the quoted
    // literals placed in the SQL.
    QVERIFY2(
        app.logLines().contains(QStringLiteral(
            "Got no results for tag 'NONE' for interval ''2021-03-05 00:59:59'' to ''2021-03-05 01:59:59''")),
        qPrintable(app.logText()));

    // No reading and no previous value: a time-weighted average is not 0.
    app.clearLog();
    compareValue(request(src, QStringLiteral("NONE"), QStringLiteral("TWA"), error), KivVariant::null());
    QVERIFY(!error);
    QVERIFY2(
        app.logLines().contains(QStringLiteral(
            "Got no results for tag 'NONE' for interval ''2021-03-05 00:59:59'' to ''2021-03-05 01:59:59''")),
        qPrintable(app.logText()));

    app.clearLog();
    // This reference yields Empty rather than Null, and no SQL statement is executed for it.
    compareValue(request(src, QStringLiteral("OTHER@@FLOW"), QStringLiteral("AVERAGE"), error), KivVariant());
    QVERIFY(!error);
    QCOMPARE(countLines(app, QStringLiteral("EXECUTING SQL")), 0);
}

void tst_SourceMariaDb::compositeStopsAtNullInnerValue_data()
{
    QTest::addColumn<QString>("stat");
    QTest::addColumn<QString>("message");
    // Each composite logs which inner statistic came back null. For RANGE it is MINIMUM, for
    // DIFFMAXMIN it is MAXIMUM, and for DIFF it is FIRST.
    QTest::newRow("RANGE") << QStringLiteral("RANGE")
                           << QStringLiteral(
                                  "Could not calculate 'RANGE' statistic for tag NONE for date range "
                                  "''2021-03-05 00:59:59'' to ''2021-03-05 01:59:59'': 'MINIMUM' "
                                  "calculation returned null!");
    QTest::newRow("DIFFMAXMIN") << QStringLiteral("DIFFMAXMIN")
                                << QStringLiteral(
                                       "Could not calculate 'DIFFMAXMIN' statistic for tag NONE for date "
                                       "range ''2021-03-05 00:59:59'' to ''2021-03-05 01:59:59'': "
                                       "'MAXIMUM' calculation returned null!");
    QTest::newRow("DIFF") << QStringLiteral("DIFF")
                          << QStringLiteral(
                                 "Could not calculate 'DIFF' statistic for tag NONE for date range "
                                 "''2021-03-05 00:59:59'' to ''2021-03-05 01:59:59'': 'FIRST' calculation "
                                 "returned null!");
}

void tst_SourceMariaDb::compositeStopsAtNullInnerValue()
{
    QFETCH(QString, stat);
    QFETCH(QString, message);
    TestApp app;
    configureMaria();
    CustomSource src;
    bool error = true;
    // A null inner value is not an error: the composite returns Null with error false.
    compareValue(request(src, QStringLiteral("NONE"), stat, error), KivVariant::null());
    QVERIFY(!error);
    QVERIFY2(app.logLines().contains(message), qPrintable(app.logText()));
    QCOMPARE(countLines(app, QStringLiteral("EXECUTING SQL: ")), 1); // the second inner query never ran
    // After the composite has run its inner statistics, the source's statistic is set back to the
    // composite's own name.
    QCOMPARE(src.SourceStatistic().toString(), stat);
}

void tst_SourceMariaDb::compositeKeepsTheErrorOfAFailedInnerQuery_data()
{
    QTest::addColumn<QString>("stat");
    QTest::newRow("RANGE") << QStringLiteral("RANGE");
    QTest::newRow("DIFFMAXMIN") << QStringLiteral("DIFFMAXMIN");
    QTest::newRow("DIFF") << QStringLiteral("DIFF");
}

void tst_SourceMariaDb::compositeKeepsTheErrorOfAFailedInnerQuery()
{
    QFETCH(QString, stat);
    TestApp app;
    configureMaria();
    CustomSource src;
    // error starts as false so that the check below proves the failure is reported.
    bool error = false;
    // The inner query fails: the caller retries the slot rather than
    // taking the Null as the slot's value.
    compareValue(request(src, QStringLiteral("BAD_1_2020@@FLOW"), stat, error), KivVariant::null());
    // The composite passes on the inner query's error instead of hiding it behind the Null result.
    QVERIFY(error);
    QVERIFY(app.logText().contains(QStringLiteral("Could not fetch data from ")));
}

void tst_SourceMariaDb::ma10mMovesTheStartForGood()
{
    TestApp app;
    configureMaria();
    CustomSource src;
    bool error = true;
    // The window moves to [00:49:59, 01:59:59): 7 at 00:50 joins the average.
    compareValue(request(src, QStringLiteral("FLOW"), QStringLiteral("MA10M"), error), 107.0 / 5);
    // The moved start is kept on the source after the request rather than being restored.
    QCOMPARE(src.StartDate(), KivDate::fromParts(2021, 3, 4, 23, 50));
}

void tst_SourceMariaDb::queryErrorReportsFetchError()
{
    TestApp app;
    configureMaria();
    CustomSource src;
    // Null arguments reset the per-facility state, which sets HoldLastRundate; the check after the
    // failure relies on this.
    src.PrepareForNextFacility(KivVariant::null(), KivVariant::null(), KivVariant::null());
    bool error = false;
    compareValue(request(src, QStringLiteral("BAD_1_2020@@FLOW"), QStringLiteral("AVERAGE"), error),
        KivVariant::null());
    QVERIFY(error);
    const QString text = app.logText();
    // The message names the server and database, the tag, and both period bounds. Its date format
    // differs from the one used in the SQL.
    QVERIFY2(
        text.contains(QStringLiteral("Could not fetch data from 127.0.0.1\\nt_tst_source_mariadb for tag "
                                     "BAD_1_2020@@FLOW for time period starting at 3/5/2021 and ending at "
                                     "3/5/2021 1:00:00 AM\r\nError reported was: ")),
        qPrintable(text));
    QVERIFY(src.HoldLastRundate());
    // The connection is fine: the next request succeeds.
    compareValue(request(src, QStringLiteral("FLOW"), QStringLiteral("AVERAGE"), error), 25.0);
    QVERIFY(!error);
}

void tst_SourceMariaDb::holdLastRundate()
{
    TestApp app;
    configureMaria();
    CustomSource src;
    // Preparing a facility sets HoldLastRundate. Each request below tests whether that result
    // clears it.
    src.PrepareForNextFacility(KivVariant(600.0), KivVariant::null(), KivVariant::null());
    QVERIFY(src.HoldLastRundate());
    bool error = true;
    // Requests that find no data, or a time-weighted average on TWN, leave the flag set.
    request(src, QStringLiteral("NONE"), QStringLiteral("MAXHOLD"), error);
    QVERIFY(src.HoldLastRundate());
    request(src, QStringLiteral("NONE"), QStringLiteral("TWA"), error);
    QVERIFY(src.HoldLastRundate());
    request(src, QStringLiteral("TWN"), QStringLiteral("TWA"), error);
    QVERIFY(src.HoldLastRundate());
    request(src, QStringLiteral("NONE"), QStringLiteral("RANGE"), error);
    QVERIFY(src.HoldLastRundate());
    // The first request that clears the flag is DIFF on FLOW, which has data.
    request(src, QStringLiteral("FLOW"), QStringLiteral("DIFF"), error);
    QVERIFY(!src.HoldLastRundate());
    request(src, QStringLiteral("NONE"), QStringLiteral("AVERAGE"), error);
    QVERIFY(!src.HoldLastRundate()); // never set back by a request
    // Only PrepareForNextFacility sets the flag again.
    src.PrepareForNextFacility(KivVariant::null(), KivVariant::null(), KivVariant::null());
    QVERIFY(src.HoldLastRundate());
}

void tst_SourceMariaDb::validate_data()
{
    QTest::addColumn<QString>("stat");
    QTest::addColumn<KivVariant>("tag");
    QTest::addColumn<KivVariant>("filter");
    QTest::addColumn<QString>("message");
    const KivVariant none = KivVariant::null();
    const auto text = [](const char *s) { return KivVariant(QString::fromUtf8(s)); };
    QTest::newRow("ok") << QStringLiteral("average") << text("FLOW") << none << QString();
    QTest::newRow("time condition") << QStringLiteral("TIMEGT(5)") << text("FLOW") << none << QString();
    // The filter tag may name a table explicitly when it is the same table the source tag maps to.
    QTest::newRow("filter on the same table")
        << QStringLiteral("TOTAL") << text("FLOW") << text("RD_1_2020@@PUMP") << QString();
    QTest::newRow("MA10M unsupported")
        << QStringLiteral("MA10M") << text("FLOW") << none
        << QStringLiteral("Validation Error: The statistic MA10M is unsupported");
    QTest::newRow("TIMENE unsupported")
        << QStringLiteral("TIMENE(5)") << text("FLOW") << none
        << QStringLiteral("Validation Error: The statistic TIMENE(5) is unsupported");
    QTest::newRow("no tag") << QStringLiteral("AVERAGE") << none << none
                            << QStringLiteral("Validation Error : Must provide a non-empty Source Tag");
    QTest::newRow("empty tag") << QStringLiteral("AVERAGE") << text("") << none
                               << QStringLiteral("Validation Error : Must provide a non-empty Source Tag");
    QTest::newRow("invalid tag") << QStringLiteral("AVERAGE") << text("HIST::FLOW") << none
                                 << QStringLiteral("Validation Error : Invalid Source Tag HIST::FLOW");
    QTest::newRow("invalid filter") << QStringLiteral("AVERAGE") << text("FLOW") << text("@@PUMP")
                                    << QStringLiteral("Validation Error : Invalid Filter Tag @@PUMP");
    QTest::newRow("filter on another table")
        << QStringLiteral("AVERAGE") << text("FLOW") << text("RS_1_2020@@PUMP")
        << QStringLiteral("Validation Error : The SourceTag and FilterTag must belong to the same table "
                          "RS_1_2020@@PUMP");
    // Table names are compared case-sensitively, so rd_1_2020 does not match RD_1_2020.
    QTest::newRow("table names compared exactly")
        << QStringLiteral("AVERAGE") << text("FLOW") << text("rd_1_2020@@PUMP")
        << QStringLiteral("Validation Error : The SourceTag and FilterTag must belong to the same table "
                          "rd_1_2020@@PUMP");
}

void tst_SourceMariaDb::validate()
{
    QFETCH(QString, stat);
    QFETCH(KivVariant, tag);
    QFETCH(KivVariant, filter);
    QFETCH(QString, message);
    TestApp app;
    configureMaria();
    CustomSource src;
    src.setFilterTag(filter);
    src.setSourceStatistic(KivVariant(stat));
    src.setSourceTag(tag);
    // Validate returns true exactly for the rows that expect no message. Each failing row must log
    // its exact message line.
    QCOMPARE(src.Validate(), message.isEmpty());
    if (message.isEmpty())
        QVERIFY(!app.logText().contains(QStringLiteral("Validation Error")));
    else
        QVERIFY2(app.logLines().contains(message), qPrintable(app.logText()));
    // Validate stores the statistic in upper case, as the lower-case "average" row shows.
    QCOMPARE(src.SourceStatistic().toString(), stat.toUpper());
}

void tst_SourceMariaDb::cacheFillAndTextResult()
{
    TestApp app;
    configureMaria();
    CustomSource src;
    bool error = true;
    // CacheFill succeeds, and GetTextResult returns Null, both without an error.
    QVERIFY(src.CacheFill(error));
    QVERIFY(!error);
    error = true;
    QVERIFY(src.GetTextResult(error).isNull());
    QVERIFY(!error);
    QCOMPARE(src.GenerateSourceConnString(true), QStringLiteral("N/A"));
    QVERIFY(!src.hasConnection()); // neither opens the connection
}

void tst_SourceMariaDb::logCustomSourceQuery()
{
    TestApp app;
    // Nothing is configured: building the log line needs no settings or connection.
    CustomSource src;
    src.setSourceTag(KivVariant(QStringLiteral("FLOW")));
    src.setSourceStatistic(KivVariant(QStringLiteral("twa")));
    src.setStartDate(KivDate::fromParts(2021, 3, 5, 13, 5, 9));
    src.setenddate(KivDate::fromParts(2021, 3, 5, 14, 0));
    src.setLowRangeFilter(KivVariant(0.5));
    src.setFilterOp(KivVariant(QStringLiteral("=")));
    // The statistic is logged in upper case and dates as MM/dd/yyyy HH:mm:ss. Fields that were
    // never set still print their label followed by nothing.
    QCOMPARE(src.LogCustomSourceQuery(),
        QStringLiteral(
            "[SourceTag:] FLOW\t[SourceStat:] TWA\t[Date >= :] 03/05/2021 13:05:09 [ AND Date < :] "
            "03/05/2021 14:00:00\t[LowRange:] 0.5\t[HighRange:] \t[DeadBand:] \t[FilterTag:] "
            "\t[FilterOp:] =\t[FilterValue:] "));
}

void tst_SourceMariaDb::connectionCheckStrategies_data()
{
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("custom");
    QTest::addColumn<QString>("tableCount");
    QTest::addColumn<bool>("usable");
    // The TOP strategy needs at least one table: with TABLE_COUNT 0 the check fails without
    // reaching the error handler line.
    QTest::newRow("top: one row of table 1 with LIMIT")
        << QStringLiteral("TRUE") << QString() << QStringLiteral("4") << true;
    QTest::newRow("top without tables")
        << QStringLiteral("TRUE") << QString() << QStringLiteral("0") << false;
    // A custom query passes on its own result, even with no tables counted.
    QTest::newRow("custom query") << QStringLiteral("FALSE") << QStringLiteral("select 1")
                                  << QStringLiteral("0") << true;
    QTest::newRow("custom query failing")
        << QStringLiteral("FALSE") << QStringLiteral("select nope from nowhere") << QStringLiteral("4")
        << false;
    // With neither strategy set, the check falls back to a LIMIT query and passes.
    QTest::newRow("fallback with LIMIT")
        << QStringLiteral("FALSE") << QString() << QStringLiteral("4") << true;
}

void tst_SourceMariaDb::connectionCheckStrategies()
{
    QFETCH(QString, top);
    QFETCH(QString, custom);
    QFETCH(QString, tableCount);
    QFETCH(bool, usable);
    TestApp app;
    configureMaria();
    setKey(QStringLiteral("CONNECTION_ALIVE_STRATEGY_TOP"), top);
    setKey(QStringLiteral("CONNECTION_ALIVE_STRATEGY_CUSTOM"), custom);
    CustomSource src;
    bool error = false;
    // With no mapping in use every reference is Empty: the check alone decides the flag.
    setKey(QStringLiteral("TABLE_COUNT"), tableCount);
    const KivVariant v = request(src, QStringLiteral("RD_1_2020@@FLOW"), QStringLiteral("AVERAGE"), error);
    // error tracks only whether the check failed, and a failed check returns Empty.
    QCOMPARE(error, !usable);
    if (!usable) {
        QVERIFY(v.isEmpty());
        // The handler line is expected only when there are tables to check. With TABLE_COUNT 0 the
        // TOP case fails without logging it.
        if (tableCount != QLatin1String("0"))
            QVERIFY(app.logLines().contains(QStringLiteral("ConnectionAlive error handler reached")));
    }
}

void tst_SourceMariaDb::connectionLogLinesMaskPassword()
{
    TestApp app;
    configureMaria();
    CustomSource src;
    bool error = true;
    request(src, QStringLiteral("FLOW"), QStringLiteral("AVERAGE"), error);
    QVERIFY(!error);
    QVERIFY2(
        app.logLines().contains(QStringLiteral("Connection to source: DSN=nt_tst_source_mariadb;User ID=nt;"
                                               "Password=****;OLE DB Services =-2;")),
        qPrintable(app.logText()));
    QVERIFY(!app.logText().contains(QStringLiteral("Password=nt")));
}

void tst_SourceMariaDb::failedOpenKeepsFailingUntilDestroyed()
{
    TestApp app;
    configureMaria(QStringLiteral("wrong"));
    CustomSource src;
    bool error = false;
    QVERIFY(request(src, QStringLiteral("FLOW"), QStringLiteral("AVERAGE"), error).isEmpty());
    QVERIFY(error);
    QVERIFY2(app.logText().contains(QStringLiteral("Unable to Open Connection to database. Error : ")),
        qPrintable(app.logText()));
    // A failed open still leaves a connection object on the source.
    QVERIFY(src.hasConnection());

    setKey(QStringLiteral("DB_CONN_PASSWORD"), testservers::mariaPassword());
    error = false;
    QVERIFY(request(src, QStringLiteral("FLOW"), QStringLiteral("AVERAGE"), error).isEmpty());
    // The corrected password is never used, because the kept, unopened connection is checked again
    // and fails.
    QVERIFY(error); // the unopened connection is kept and fails its check

    // Only destroying the connection makes the next request build a new one, and that one reads
    // with the corrected password.
    src.DestroyConnection();
    QVERIFY(!src.hasConnection());
    compareValue(request(src, QStringLiteral("FLOW"), QStringLiteral("AVERAGE"), error), 25.0);
    QVERIFY(!error);
}

void tst_SourceMariaDb::droppedConnectionReportsErrorThenReconnects()
{
    TestApp app;
    configureMaria();
    CustomSource src;
    bool error = true;
    compareValue(request(src, QStringLiteral("FLOW"), QStringLiteral("TOTAL"), error), 100.0);
    QVERIFY(!error);

    // The source's session is ended on the server side while the source still holds its
    // connection.
    killSourceSessions();
    error = false;
    // The first request after the kill reports an error and returns Empty instead of reconnecting
    // by itself.
    const KivVariant lost = request(src, QStringLiteral("FLOW"), QStringLiteral("TOTAL"), error);
    QVERIFY(error);
    QVERIFY(lost.isEmpty());

    // After the connection is destroyed, the next request opens a new one and gets FLOW's total of
    // 100 again.
    src.DestroyConnection();
    compareValue(request(src, QStringLiteral("FLOW"), QStringLiteral("TOTAL"), error), 100.0);
    QVERIFY(!error);
}

void tst_SourceMariaDb::dbSourceConnInit()
{
    TestApp app;
    DBSourceConn cnn;
    // A blank DSN, or a blank host, is refused before any open, and nothing is logged.
    QVERIFY(!cnn.InitConnection(7, QStringLiteral("  "), QStringLiteral("x"), QString(),
        testservers::mariaUser(), KivVariant(testservers::mariaPassword()), QString(), false, 10, 30));
    QVERIFY(!cnn.InitConnection(7, kDsn, QStringLiteral(" "), QString(), testservers::mariaUser(),
        KivVariant(testservers::mariaPassword()), QString(), false, 10, 30));
    QVERIFY(app.logText().isEmpty());

    // The leading space is trimmed from the DSN, and the blank customization is stored as empty,
    // as the checks below show.
    QVERIFY(cnn.InitConnection(7, QStringLiteral(" ") + kDsn, QStringLiteral("127.0.0.1"), kDatabase,
        testservers::mariaUser(), KivVariant(testservers::mariaPassword()), QStringLiteral(" "), true, 10,
        30));
    QCOMPARE(cnn.Provider(), kDsn);
    QCOMPARE(cnn.Customization(), QString());
    QVERIFY(cnn.PersistSecurityInfo());
    const QString text = app.logText();
    QVERIFY2(text.contains(QStringLiteral("Connection String: ")), qPrintable(text));
    // The logged connection string must not contain the real password.
    QVERIFY(!text.contains(QStringLiteral("Password=") + testservers::mariaPassword()));
    cnn.DestroyConnection();

    DBSourceConn bad;
    // A wrong password makes InitConnection return false and log the open error.
    QVERIFY(!bad.InitConnection(7, kDsn, QStringLiteral("127.0.0.1"), kDatabase, QStringLiteral("nt"),
        KivVariant(QStringLiteral("wrong")), QString(), false, 10, 30));
    QVERIFY(app.logText().contains(QStringLiteral("Error occurred opening connection to database. ")));
}

void tst_SourceMariaDb::dbSourceConnVerifyTableMappings()
{
    TestApp app;
    DBSourceConn cnn;
    QVERIFY(cnn.InitConnection(7, kDsn, QStringLiteral("127.0.0.1"), kDatabase, testservers::mariaUser(),
        KivVariant(testservers::mariaPassword()), QString(), false, 10, 30));
    // Empty optional column names are left out of the test query. The query reads one row with
    // LIMIT for DBMS type 7.
    QVERIFY(cnn.VerifyTableMappings(QStringLiteral("RD_3_2021"), QString(), QStringLiteral("TS"),
        QStringLiteral("TAG"), QStringLiteral("VAL"), QString(), QStringLiteral("Q")));
    QVERIFY(app.logLines().contains(QStringLiteral("Verify Map with DB type of 7")));
    QVERIFY(app.logLines().contains(
        QStringLiteral("Map test Query:SELECT TS, TAG, VAL, Q FROM RD_3_2021 LIMIT 1")));
    // A schema name may be passed; RS_3_2021 has the SRC column, so mapping it succeeds.
    QVERIFY(cnn.VerifyTableMappings(QStringLiteral("RS_3_2021"), kDatabase, QStringLiteral("TS"),
        QStringLiteral("TAG"), QStringLiteral("VAL"), QStringLiteral("SRC"), QString()));
    // Mapping SRC on RD_3_2021 fails, because that table has no such column.
    QVERIFY(!cnn.VerifyTableMappings(QStringLiteral("RD_3_2021"), QString(), QStringLiteral("TS"),
        QStringLiteral("TAG"), QStringLiteral("VAL"), QStringLiteral("SRC"), QString()));
    QVERIFY(app.logText().contains(QStringLiteral("Error occurred verifying table mappings. ")));
}

void tst_SourceMariaDb::dbSourceConnDistinctTags()
{
    TestApp app;
    // The fixed clock makes the lower bound used for an empty table predictable.
    ManualClock clock(KivDate::fromParts(2024, 1, 10, 12, 0));
    SetClock(&clock);
    DBSourceConn cnn;
    QVERIFY(cnn.InitConnection(7, kDsn, QStringLiteral("127.0.0.1"), kDatabase, testservers::mariaUser(),
        KivVariant(testservers::mariaPassword()), QString(), false, 10, 30));

    HashTable<QString> tags;
    // Layout 1 lists single tags from the last seven days.
    cnn.GetDistinctTags(QStringLiteral("RD_3_2021"), QString(), QStringLiteral("TAG"), QString(),
        QStringLiteral("TS"), 1, 7, tags);
    // The newest reading is 02:00 on 5 March: the last seven days hold every tag.
    for (const char *tag : {"FLOW", "TW2", "INV1", "CNT", "O'BRIEN"})
        QVERIFY2(tags.Exists(QString::fromUtf8(tag)), tag);
    QVERIFY(app.logLines().contains(QStringLiteral(
        "GetDistinctTags with SQL SELECT DISTINCT TAG FROM RD_3_2021 WHERE TS>'2021-02-26 02:00:00'")));
    QVERIFY(app.logLines().contains(QStringLiteral("Add Tag FLOW")));

    // An empty table counts back from now.
    HashTable<QString> none;
    // Worked number: with no readings, seven days are counted back from the clock's 2024-01-10
    // 12:00, giving 2024-01-03 12:00. A given schema is prefixed to the table name.
    cnn.GetDistinctTags(QStringLiteral("RD_1_2020"), kDatabase, QStringLiteral("TAG"), QString(),
        QStringLiteral("TS"), 1, 7, none);
    QVERIFY2(app.logLines().contains(QStringLiteral("GetDistinctTags with SQL SELECT DISTINCT TAG FROM ")
                 + kDatabase + QStringLiteral(".RD_1_2020 WHERE TS>'2024-01-03 12:00:00'")),
        qPrintable(app.logText()));

    // Layout 2: FLOW comes with two sources; the second key is refused and ends the listing.
    HashTable<QString> pairs;
    cnn.GetDistinctTags(QStringLiteral("RS_3_2021"), QString(), QStringLiteral("TAG"), QStringLiteral("SRC"),
        QStringLiteral("TS"), 2, 7, pairs);
    QVERIFY(pairs.Exists(QStringLiteral("FLOW")));
    // Only one FLOW pair is added before the error line ends the listing.
    QCOMPARE(countLines(app, QStringLiteral("Add Tag, Source FLOW,")), 1);
    QVERIFY(app.logText().contains(QStringLiteral("ERROR: GetDistinctTags() ")));
}

void tst_SourceMariaDb::dbSourceConnUnknownType()
{
    TestApp app;
    DBSourceConn cnn;
    // Only type 7 is served here: type 8 makes InitConnection fail.
    QVERIFY(!cnn.InitConnection(8, kDsn, QStringLiteral("127.0.0.1"), kDatabase, testservers::mariaUser(),
        KivVariant(testservers::mariaPassword()), QString(), false, 10, 30));
    // Without an initialized connection, mapping checks fail, and listing tags logs an error.
    QVERIFY(!cnn.VerifyTableMappings(QStringLiteral("RD_3_2021"), QString(), QStringLiteral("TS"),
        QStringLiteral("TAG"), QStringLiteral("VAL"), QString(), QString()));
    HashTable<QString> tags;
    cnn.GetDistinctTags(QStringLiteral("RD_3_2021"), QString(), QStringLiteral("TAG"), QString(),
        QStringLiteral("TS"), 1, 8, tags);
    QVERIFY(app.logText().contains(QStringLiteral("ERROR: GetDistinctTags() ")));
}

QTEST_GUILESS_MAIN(tst_SourceMariaDb)
#include "tst_source_mariadb.moc"
