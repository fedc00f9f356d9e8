/*
 * Builds and checks end-to-end import runs against real database servers. Every SQL step, whether
 * building the kit, adding vardesc rows, loading readings or reading stored values back, goes
 * through RunTool. RunTool feeds SQL text to the psql or mariadb client on standard input and
 * returns its standard output. The helpers are linked by shared values: the DSN given to
 * ConfigureImport must name the section WriteOdbcIni writes, that file's path goes to
 * ProgramEnvironment, and its environment goes to RunProgram. Reduce computes, without a server,
 * the value the run is expected to store for a slot.
 */
#include "EngineFixture.h"

#include "support/TestSecrets.h"

#include "config/KIVConfiguration.h"
#include "support/TestApp.h"
#include "support/TestServers.h"
#include "TargetKit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace EngineFixture {

namespace {

QString BinaryDir()
{
    // Empty when the variable is unset, which turns the program and driver paths below into
    // root-relative paths such as "/src/norvtamo-r52817".
    return qEnvironmentVariable("NT_BINARY_DIR");
}

// Failure is signalled only through *error, which is cleared on success so callers can test
// isEmpty(). Standard output is still returned when the tool exits nonzero. If the tool does not
// start or times out (default 300000 ms), the result is an empty string.
QString RunTool(const QString &program, const QStringList &arguments, const QString &input,
    const QProcessEnvironment &env, QString *error, int timeoutMs = 300000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    if (!p.waitForStarted()) {
        if (error)
            *error = program + QStringLiteral(" did not start");
        return {};
    }
    if (!input.isEmpty())
        p.write(input.toUtf8());
    // Closing stdin sends end-of-file, which the clients need before they finish a script; without
    // it every call would wait out the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits again after kill so the process is reaped before the QProcess goes out of scope.
        p.waitForFinished();
        if (error)
            *error = program + QStringLiteral(" timed out");
        return {};
    }
    // Only stderr goes into the error text; stdout is a separate channel and is returned as is.
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = program + QStringLiteral(" failed: ") + QString::fromUtf8(p.readAllStandardError());
    } else if (error) {
        error->clear();
    }
    return out;
}

QString SqlDate(const KivDate &d)
{
    // Gives the text form used in LoadReadings' DATETIME literals; the pattern letters are
    // KivDate's own, with nn in the minute position.
    return d.format(QStringLiteral("yyyy-mm-dd hh:nn:ss"));
}

} // namespace

QString Psql(const QString &database, const QString &sql, QString *error)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password travels in PGPASSWORD rather than on the command line. -X skips any psqlrc, and
    // ON_ERROR_STOP makes psql exit nonzero at the first failing statement, which RunTool turns
    // into error text.
    env.insert(QStringLiteral("PGPASSWORD"), testservers::pgPassword());
    return RunTool(QStringLiteral("psql"),
        {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-At"), QStringLiteral("-v"),
            QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
            QStringLiteral("-p"), testservers::pgPort(), QStringLiteral("-U"), QStringLiteral("postgres"),
            QStringLiteral("-d"), database},
        sql, env, error);
}

QString MariaDb(const QString &sql, QString *error)
{
    // No database is named, so the script must select one itself (LoadReadings uses USE). -N drops
    // column headers and -B gives tab-separated batch output.
    return RunTool(QStringLiteral("mariadb"),
        {QStringLiteral("-h127.0.0.1"), QStringLiteral("-P") + testservers::mariaPort(),
            QStringLiteral("-u") + testservers::mariaUser(),
            QStringLiteral("-p") + testservers::mariaPassword(), QStringLiteral("-N"), QStringLiteral("-B")},
        sql, QProcessEnvironment::systemEnvironment(), error);
}

QString CreateKit(int facilities, int collectorId)
{
    // Holds the kit's lock for the rest of the process, so no other test
    // process rebuilds the kit meanwhile.
    QString error;
    // The first failure wins: a kit error returns before the collector row is attempted.
    if (!targetkit::create(facilities, QString(), &error))
        return error;
    // collectorId is inserted unquoted as interface_id; ConfigureImport's Z8_SERVER_INTERFACE_ID
    // must carry the same number for the run to use this collector.
    Psql(QStringLiteral("KIVROOT"),
        QStringLiteral(
            "INSERT INTO z8_server (interface_id, name, description, enabled, override_audituser, "
            "audituser, audittimestamp, collector_dateadjust, collector_kivtimezoneid, lu_id, lu_version) "
            "VALUES (%1, 'Engine test collector', 'Readings of the engine tests', -1, 'COLLECTOR7', "
            "'ADMIN', timestamp '2024-01-15 08:30:00', 0, 99, 52817, '8.0.0');")
            .arg(collectorId),
        &error);
    return error;
}

QString AddVariables(const QString &facility, const QList<Variable> &variables)
{
    QStringList rows;
    for (const Variable &v : variables) {
        // The template quotes name, vartype, units, scadatag and statistic, but inserts decplaces,
        // scalefactor and interfacetype raw. That is why their defaults "NULL", "1" and "'SAME'"
        // already carry their SQL form. The multi-argument arg() fills %3..%9 in order, and the
        // single-argument calls fill %10..%13.
        rows << QStringLiteral("(%1, %2, '%3', '%4', '%5', %6, '%7', '%8', %9, %10, %11, %12, %13)")
                    .arg(v.varid)
                    .arg(v.varnum)
                    .arg(v.name, v.vartype, v.units, v.decplaces, v.scadatag, v.statistic, v.scalefactor)
                    .arg(v.approval)
                    .arg(v.interfacetype)
                    .arg(v.collector)
                    .arg(v.enabled);
    }
    QString error;
    // An empty list yields "VALUES ;", which psql rejects, so the returned error is non-empty.
    Psql(facility,
        QStringLiteral(
            "INSERT INTO vardesc (varid, varnum, name, vartype, units, decplaces, scadatag, statistic, "
            "scalefactor, source_cnn_approval, interfacetype, z8_interface_id, z8_enabled) VALUES ")
            + rows.join(QStringLiteral(",\n")) + QStringLiteral(";"),
        &error);
    return error;
}

QString LoadReadings(const QString &database, const QList<Reading> &readings)
{
    // Dropping and recreating the database makes each call start from exactly the given rows. The
    // column names ts, tag and val must match the TABLE1 keys in ConfigureImport.
    QString sql
        = QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1; USE %1;\n"
                         "CREATE TABLE readings (ts DATETIME NOT NULL, tag VARCHAR(32) NOT NULL, val DOUBLE, "
                         "INDEX readings_tag_ts (tag, ts));\n")
              .arg(database);
    // Rows are grouped into multi-row INSERTs of at most 2000 tuples; 4500 readings give
    // statements of 2000, 2000 and 500. All of them go to mariadb in one call.
    const int batch = 2000;
    for (qsizetype i = 0; i < readings.size(); i += batch) {
        QStringList values;
        for (qsizetype j = i; j < std::min<qsizetype>(i + batch, readings.size()); ++j) {
            const Reading &r = readings[j];
            // Seventeen significant digits let a double round-trip exactly, so the DOUBLE column
            // holds the same value Reduce works from.
            values << QStringLiteral("('%1','%2',%3)")
                          .arg(SqlDate(r.ts), r.tag, QString::number(r.value, 'g', 17));
        }
        sql += QStringLiteral("INSERT INTO readings VALUES ") + values.join(QLatin1Char(','))
            + QStringLiteral(";\n");
    }
    QString error;
    MariaDb(sql, &error);
    return error;
}

std::optional<double> Reduce(const QList<Reading> &readings, const QString &tag, const QString &statistic,
    const KivDate &slotStart, const KivDate &slotEnd)
{
    // Example: for slot 10:00–11:00, rows with 10:59:59 <= ts < 11:59:59 count. Readings 2 at
    // 10:59:59, 5 at 11:30 and 9 at 11:59:59 give AVERAGE 3.5, TOTAL 7 and LAST 5.
    const KivDate from = slotStart.addSecs(3599);
    const KivDate to = slotEnd.addSecs(3599);
    QList<Reading> rows;
    for (const Reading &r : readings) {
        if (r.tag == tag && r.ts >= from && r.ts < to)
            rows << r;
    }
    if (rows.isEmpty())
        return std::nullopt;
    // std::sort is not stable, so with equal timestamps in the window, FIRST and LAST may pick
    // either row.
    std::sort(rows.begin(), rows.end(), [](const Reading &a, const Reading &b) { return a.ts < b.ts; });
    double sum = 0;
    double maximum = rows.first().value;
    double minimum = rows.first().value;
    for (const Reading &r : rows) {
        sum += r.value;
        maximum = std::max(maximum, r.value);
        minimum = std::min(minimum, r.value);
    }
    if (statistic == QLatin1String("AVERAGE"))
        return sum / static_cast<double>(rows.size());
    if (statistic == QLatin1String("TOTAL"))
        return sum;
    if (statistic == QLatin1String("MAXIMUM"))
        return maximum;
    if (statistic == QLatin1String("MINIMUM"))
        return minimum;
    if (statistic == QLatin1String("FIRST"))
        return rows.first().value;
    if (statistic == QLatin1String("LAST"))
        return rows.last().value;
    // An unknown statistic name gives an empty optional, the same result as a window with no rows.
    return std::nullopt;
}

void ThrottleSourcePolls(KIVConfiguration &config, int milliseconds)
{
    config.setItem(QStringLiteral("OPTIONS\\PERFORMANCE\\THROTTLE"), QStringLiteral("TRUE"));
    // The wait is written as a plain number of milliseconds in text form.
    config.setItem(QStringLiteral("OPTIONS\\PERFORMANCE\\POLL_WAIT"), QString::number(milliseconds));
}

void ConfigureImport(KIVConfiguration &config, int collectorId, const QString &dsn)
{
    // Keys are Latin-1 literals with backslash-separated sections; the lambda only converts them
    // for setItem.
    const auto set = [&config](const char *key, const QString &value) {
        config.setItem(QString::fromLatin1(key), value);
    };
    set("NORVTAMO\\NORVTAMO_CONNECTION_DBTYPE", QStringLiteral("2"));
    set("NORVTAMO\\NORVTAMO_CONNECTION_PROVIDER", QStringLiteral("PostgreSQL Unicode"));
    set("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE", QStringLiteral("127.0.0.1"));
    set("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS",
        QStringLiteral("Port=%1;").arg(testservers::pgPort()));
    set("NORVTAMO\\NORVTAMO_CONNECTION_TIMEOUT", QStringLiteral("5"));
    set("NORVTAMO\\Z8_SERVER_INTERFACE_ID", QString::number(collectorId));
    set("R52817\\DB_CONN_DBMS_TYPE", QStringLiteral("7"));
    set("R52817\\DB_CONN_OLE_DB_PROVIDER", dsn);
    set("R52817\\DB_CONN_USERNAME", testservers::mariaUser());
    set("R52817\\DB_CONN_PASSWORD", testservers::mariaPassword());
    set("R52817\\DB_CONN_TIMEOUT", QStringLiteral("3"));
    set("R52817\\DATA_TYPE_FILTER", QStringLiteral("FALSE"));
    set("R52817\\MONTHLY_TABLES", QStringLiteral("FALSE"));
    set("R52817\\TABLE_COUNT", QStringLiteral("1"));
    set("R52817\\TABLE1\\NAME", QStringLiteral("readings"));
    set("R52817\\TABLE1\\FORMAT", QStringLiteral("1"));
    set("R52817\\TABLE1\\DATE_COL", QStringLiteral("ts"));
    set("R52817\\TABLE1\\TAG_COL", QStringLiteral("tag"));
    set("R52817\\TABLE1\\VALUE_COL", QStringLiteral("val"));
    set("SOURCE\\RECOVERY\\ATTEMPTS", QStringLiteral("2"));
    set("SOURCE\\RECOVERY\\SECONDS", QStringLiteral("1"));
    set("TARGET\\RECOVERY\\ATTEMPTS", QStringLiteral("2"));
    set("TARGET\\RECOVERY\\SECONDS", QStringLiteral("1"));
    // Verbosity 9: every line the program can write reaches the log, which
    // the secrets check reads after the run.
    set("OPTIONS\\LOG_VERBOSITY", QStringLiteral("9"));
}

QString WriteOdbcIni(const QString &folder, const QString &dsn, const QString &database)
{
    const QString path = folder + QStringLiteral("/odbc.ini");
    QFile file(path);
    // If the file cannot be opened, nothing is written but the path is still returned. Truncate
    // replaces any earlier file. The driver name must be defined in the odbcinst.ini under
    // ODBCSYSINI.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QStringLiteral("[%1]\nDriver=MariaDB Unicode\nServer=127.0.0.1\nPort=%2\nDatabase=%3\n")
                       .arg(dsn)
                       .arg(testservers::mariaPort())
                       .arg(database)
                       .toUtf8());
    }
    return path;
}

QString InstallProgram(const QString &folder)
{
    const QString built = BinaryDir() + QStringLiteral("/src/norvtamo-r52817");
    const QString target = folder + QStringLiteral("/norvtamo-r52817");
    // QFile::copy does not overwrite an existing file, so the old copy is removed first. Copying
    // the permissions keeps the executable bit.
    QFile::remove(target);
    QFile::copy(built, target);
    QFile::setPermissions(target, QFile::permissions(built));
    return target;
}

QProcessEnvironment ProgramEnvironment(const QString &odbcIni)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // unixODBC reads driver definitions from ODBCSYSINI and data sources from ODBCINI, so each
    // test gets its own DSN file next to the build's driver list.
    env.insert(QStringLiteral("ODBCSYSINI"), BinaryDir() + QStringLiteral("/odbc"));
    env.insert(QStringLiteral("ODBCINI"), odbcIni);
    // The kit's account has the registered test secret as its password, so
    // the secrets check sees it wherever a log or output would show it.
    env.insert(QStringLiteral("NORVTAMO_KIVDBA_PASSWORD"), testsecrets::kTargetPassword);
    return env;
}

RunResult RunProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
    int timeoutMs, const std::function<void()> &onWait)
{
    RunResult result;
    QProcess p;
    p.setProcessEnvironment(env);
    // Merged channels keep stdout and stderr interleaved in the order the program wrote them.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    // If the program does not start, the default RunResult is returned: finished false, exitCode
    // -1, empty output.
    if (!p.waitForStarted())
        return result;
    QElapsedTimer timer;
    timer.start();
    // The timeout is checked only between 100 ms waits and after onWait returns, so a run can
    // overshoot by up to one wait plus onWait's duration. After a timeout, finished stays false
    // but the output up to the kill is kept.
    while (!p.waitForFinished(100)) {
        if (timer.elapsed() > timeoutMs) {
            p.kill();
            p.waitForFinished();
            result.output = QString::fromUtf8(p.readAll());
            return result;
        }
        if (onWait)
            onWait();
    }
    // A crash reports CrashExit, so finished is false even though the process ended.
    result.finished = p.exitStatus() == QProcess::NormalExit;
    result.exitCode = p.exitCode();
    result.output = QString::fromUtf8(p.readAll());
    return result;
}

QStringList WroteLines(const QString &logText)
{
    QStringList out;
    // With the multiline option, $ matches before each \n, so the capture keeps the \r of a \r\n
    // log line; trimmed() removes it. For example, "12:00:05 : Wrote 3 values\r" gives "Wrote 3
    // values".
    static const QRegularExpression wrote(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d : (Wrote .*)$"), QRegularExpression::MultilineOption);
    auto it = wrote.globalMatch(logText);
    while (it.hasNext())
        out << it.next().captured(1).trimmed();
    return out;
}

QString Excerpt(const QString &logText, int lines)
{
    QStringList kept;
    // Only \r\n separates lines, so a log with bare \n endings stays a single line. With 100 kept
    // lines and lines = 60, mid(40) returns the last 60; fewer kept lines are all returned.
    for (const QString &line : logText.split(QStringLiteral("\r\n"))) {
        if (!line.contains(QStringLiteral(" : Wrote ")))
            kept << line;
    }
    // The leading newline lets the excerpt be appended directly to a failure message.
    return QStringLiteral("\n")
        + kept.mid(std::max<qsizetype>(0, kept.size() - lines)).join(QLatin1Char('\n'));
}

QString StatisticValue(const QString &logText, const QString &label)
{
    // lastIndexOf picks the latest occurrence, the final statistics block when the text holds
    // several runs.
    const qsizetype at = logText.lastIndexOf(QStringLiteral(" ") + label + QStringLiteral("\t"));
    if (at < 0)
        return QStringLiteral("<missing>");
    // The +2 skips the leading space and the tab. For label "Rows" in "x Rows\t12\r\n", start
    // lands on '1', the search stops at '\r', and the result is "12".
    const qsizetype start = at + label.size() + 2;
    const qsizetype end = logText.indexOf(QLatin1Char('\r'), start);
    return logText.mid(start, end - start);
}

QString RunOnceLog(const TestApp &app)
{
    QString text;
    // Files are joined in logFiles() order. Unreadable files are skipped, and no matching file
    // gives an empty string.
    for (const QString &path : app.logFiles()) {
        if (!path.contains(QStringLiteral("_runonce")))
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

KivDate Fac1LastRun()
{
    // No error pointer is passed, so a failed query or a missing FAC1 row leaves empty text; the
    // parse then fails and a null date comes back.
    return KivDate::parse(Psql(QStringLiteral("KIVROOT"),
                              QStringLiteral("select to_char(lastrun, 'YYYY-MM-DD HH24:MI:SS') from "
                                             "z8_server_run where filename = 'FAC1'"))
                              .trimmed())
        .value_or(KivDate());
}

QString AddLevelVariable(int collector, int varid)
{
    Variable v;
    v.varid = varid;
    v.varnum = 1001;
    v.name = QStringLiteral("Level quarter");
    v.vartype = QStringLiteral("F");
    v.units = QStringLiteral("m");
    v.decplaces = QStringLiteral("3");
    v.scadatag = QStringLiteral("LEVEL_A");
    // With LAST, Reduce(..., "LAST", ...) predicts each stored slot value from the last LEVEL_A
    // reading in the shifted window.
    v.statistic = QStringLiteral("LAST");
    v.collector = collector;
    const QString error = AddVariables(QStringLiteral("FAC1"), {v});
    if (!error.isEmpty())
        return error;
    QString psqlError;
    Psql(QStringLiteral("FAC1"),
        QStringLiteral("INSERT INTO settings VALUES ('LockDate', '2000-01-01 00:00:00');"), &psqlError);
    return psqlError;
}

QList<Reading> LevelReadings(const KivDate &day0)
{
    QList<Reading> out;
    // Two hours past the third day: a slot is read from an hour later
    // (LAST looks 3599 s ahead), so a run started late on the third day
    // still finds readings for its last slots.
    for (int i = 0; i < 3 * 1440 + 120; i += 5)
        out << Reading{day0.addMinutes(i), QStringLiteral("LEVEL_A"), 2.0 + std::fmod(i * 0.37, 5.0)};
    return out;
}

QMap<KivDate, double> StoredValues(const QString &facility, const QString &table, int varid)
{
    QMap<KivDate, double> out;
    // psql -At prints "date|value" per row. A failed query gives empty output and so an empty map,
    // because no error is reported.
    const QString rows = Psql(facility,
        QStringLiteral("select to_char(datestamp, 'YYYY-MM-DD HH24:MI:SS'), curvalue "
                       "from %1 where varid = %2 order by datestamp")
            .arg(table)
            .arg(varid));
    for (const QString &row : rows.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = row.split(QLatin1Char('|'));
        // Rows that do not split into exactly two parts are skipped. An empty curvalue converts to
        // 0, and unparseable dates all share the null-date key, where a later row replaces an
        // earlier one.
        if (parts.size() == 2)
            out.insert(KivDate::parse(parts[0]).value_or(KivDate()), parts[1].toDouble());
    }
    return out;
}

} // namespace EngineFixture
