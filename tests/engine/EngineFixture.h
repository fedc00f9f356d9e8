#pragma once

#include "runtime/KivDate.h"

#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

#include <functional>

class KIVConfiguration;
class TestApp;

// Real servers for the import tests: the PostgreSQL target kit (KIVROOT and
// FAC1..FACn, rebuilt per test case), a MariaDB source database of the test's
// own name, and the built program run in a temporary program folder.
namespace EngineFixture {

// Runs SQL through psql as the superuser; the output in unaligned, tuples-only
// form ("a|b" per row). Sets *error on failure.
QString Psql(const QString &database, const QString &sql, QString *error = nullptr);
// Runs SQL through the mariadb client as user nt; output as tab-separated rows.
QString MariaDb(const QString &sql, QString *error = nullptr);

// Rebuilds the target kit with N facilities and adds collector `collectorId`
// ("Engine test collector", enabled, writing as COLLECTOR7, time zone without
// bias rows) with lu_version 8.0.0. Returns an error text or "".
QString CreateKit(int facilities, int collectorId);

// One variable row of a facility's vardesc.
struct Variable
{
    int varid = 0;
    int varnum = 0;
    QString name;
    QString vartype;
    QString units;
    QString decplaces = QStringLiteral("NULL");
    QString scadatag;
    QString statistic;
    QString scalefactor = QStringLiteral("1");
    int approval = 0;
    int collector = 0;
    int enabled = -1;
    QString interfacetype = QStringLiteral("'SAME'");
};
QString AddVariables(const QString &facility, const QList<Variable> &variables);

// One reading of the source's narrow table.
struct Reading
{
    KivDate ts;
    QString tag;
    double value = 0;
};
// Creates database `database` with table readings(ts, tag, val) and loads the rows.
QString LoadReadings(const QString &database, const QList<Reading> &readings);

// The value a slot of an AVERAGE/TOTAL/MAXIMUM/LAST variable gets from the
// readings: the source reads rows with slotStart + 1 h - 1 s <= ts <
// slotEnd + 1 h - 1 s. Empty optional when no row qualifies.
std::optional<double> Reduce(const QList<Reading> &readings, const QString &tag, const QString &statistic,
    const KivDate &slotStart, const KivDate &slotEnd);

// Writes the target and source settings of a run into the configuration:
// the kit through psqlODBC, the collector id, the MariaDB source through the
// DSN `dsn` (see WriteOdbcIni) with one plain narrow table "readings".
void ConfigureImport(KIVConfiguration &config, int collectorId, const QString &dsn);
// Throttles the run: `milliseconds` between source polls, slow enough for a
// test to meet the run half-way.
void ThrottleSourcePolls(KIVConfiguration &config, int milliseconds);
// An odbc.ini in `folder` with the DSN for the MariaDB database; returns its path.
QString WriteOdbcIni(const QString &folder, const QString &dsn, const QString &database);

// Copies the built program into the folder; returns its path.
QString InstallProgram(const QString &folder);
// The environment of a program run: the build's driver list and the odbc.ini.
QProcessEnvironment ProgramEnvironment(const QString &odbcIni);

struct RunResult
{
    // The exit status; meaningful only when finished.
    int exitCode = -1;
    // The program ended by itself: not killed by a signal (a crash included)
    // and not stopped at the time-out. Check it with every exit status.
    bool finished = false;
    QString output;
};
// Runs the program with the arguments and waits up to timeoutMs; onWait is
// called about every 100 ms while it runs (recovery tests stop servers there).
RunResult RunProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
    int timeoutMs, const std::function<void()> &onWait = {});

// The "Wrote ..." activity lines of a log text.
QStringList WroteLines(const QString &logText);
// The last lines of a log without its "Wrote" lines, for failure messages.
QString Excerpt(const QString &logText, int lines = 60);
// The value of one statistics line (" # of Physical Write Transactions  : \t12" → "12").
QString StatisticValue(const QString &logText, const QString &label);

// The run-once logs of a program folder (the test's own log is separate).
QString RunOnceLog(const TestApp &app);
// The last-run date stored for facility FAC1 (a null date when none).
KivDate Fac1LastRun();
// Three days and two hours of five-minute readings of the tag LEVEL_A from
// day0.
QList<Reading> LevelReadings(const KivDate &day0);
// The level variable of the recovery and fault scenarios on FAC1: varid
// 'varid' of the collector, the last reading of LEVEL_A in each slot, with a
// lock date far back so that every slot may be written. Empty on success,
// else what failed.
QString AddLevelVariable(int collector, int varid);

// Values of one target table for a variable: datestamp → curvalue (text form).
QMap<KivDate, double> StoredValues(const QString &facility, const QString &table, int varid);

} // namespace EngineFixture
