#pragma once

#include "runtime/KivVariant.h"

#include <QString>
#include <QStringList>

class KivConnection;

// Real source databases for the source tests: DSNs in a test-written
// odbc.ini (found through ODBCINI), MariaDB databases and SQLite files named
// after the test executable, fixture scripts, and the "R52817\" keys that
// point the source at them.
namespace SourceTestDb {

// An odbc.ini section for MariaDB (no database: the server's default) and
// for an SQLite file.
QString mariaDsn(const QString &dsn, const QString &database = QString());
QString sqliteDsn(const QString &dsn, const QString &file);
// Writes the sections to <dir>/odbc.ini and sets ODBCINI to it. Call once,
// before the process opens its first ODBC connection.
void installOdbcIni(const QString &dir, const QStringList &sections);

// A classic connection string for a DSN with the MariaDB test account.
QString dsnConnection(const QString &dsn, bool withAccount = true);
// Runs one statement; throws KivError with the driver's text on failure.
void exec(KivConnection &cnn, const QString &sql);
// Runs the statements of a fixture file under tests/data/source (separated
// by ";" at the end of a line; "--" lines are comments).
void runScript(KivConnection &cnn, const QString &fixtureName);
// (Re)creates a MariaDB database through an admin DSN.
void recreateMariaDatabase(const QString &adminDsn, const QString &database);
// A test case's own empty MariaDB database: writes the odbc.ini of `dsn` (on
// `database`) and `adminDsn` to `odbcDir`, (re)creates the database and
// opens `cnn` on it. Throws KivError when the server is not usable.
void openFreshMariaDatabase(KivConnection &cnn, const QString &odbcDir, const QString &dsn,
    const QString &adminDsn, const QString &database);

// Points the source at a DSN: type, provider (= DSN), account, time-outs.
void configureSource(int type, const QString &dsn, const QString &dataSource, const QString &catalog,
    const QString &user, const QString &password);
struct Mapping
{
    QString Name;
    int Layout = 1;
    QString Owner;
    QString DateCol = QStringLiteral("TS");
    QString TagCol = QStringLiteral("TAG");
    QString ValueCol = QStringLiteral("VAL");
    QString SourceCol;
    QString StatusCol;
};
void setMapping(int n, const Mapping &m);
void setKey(const QString &name, const QString &value);

} // namespace SourceTestDb
