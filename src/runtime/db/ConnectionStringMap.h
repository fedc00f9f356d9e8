#pragma once

// Turns the classic connection strings the program builds ("Provider=...;
// Data Source=...;Initial Catalog=...;User ID=...;Password=...;OLE DB
// Services =-2;..." or "DSN=...;...") into ODBC connection strings for the
// driver manager. Internal to the database layer.

#include "runtime/db/KivDb.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kivodbc {

struct ClassicItem
{
    QString key; // as written, trimmed
    QString value; // unquoted
    // Where the value stands in the text, quotes included (for masking).
    qsizetype valueStart = 0;
    qsizetype valueLength = 0;
};

// Splits "k=v;k=v" honouring "..." , '...' and {...} quoting of values (the
// closing quote doubled inside stands for itself).
QList<ClassicItem> parseClassic(const QString &text);
// Key compared without case and with runs of blanks folded ("OLE DB Services ").
QString normalizedKey(const QString &key);
// The value as a classic item must be written so that parseClassic reads it
// back whole: unchanged when it holds nothing special, else in braces.
QString quoteClassic(const QString &value);
// Keys whose values are secrets (Password, PWD, sslpassword, "Jet OLEDB:
// Database Password", ...), compared as normalizedKey gives them.
bool isSecretKey(const QString &normalized);
// The text with the value of every secret item replaced by the mask. Pieces
// without "=" that follow a secret belong to it (an unquoted password that
// held a ";") and are masked with it.
QString maskSecrets(const QString &connectionString, const QString &mask);

// The kind of driver, decided by its library file when known, else by its
// registered name ("FreeTDS", "/usr/lib/.../libmaodbc.so", ...).
enum class DriverFamily { Generic, PostgreSQL, MariaDB, SQLite, FreeTDS, MsSqlServer, Oracle, MdbTools };
DriverFamily familyOf(const QString &driverName, const QString &library = QString());

// Throws KivError when a value cannot be written so that the driver reads
// it whole (a ";" for a driver that reads no braces, for example).
QString mapConnectionString(const QString &classic, int connectionTimeoutSeconds, int commandTimeoutSeconds,
    const KivOdbcRegistry &registry);

// Splits "host,port" and "host:port" (one colon only, so IPv6 addresses and
// "host\instance" stay whole); port is empty when none is given.
void splitHostPort(const QString &dataSource, QString &host, QString &port);

} // namespace kivodbc
