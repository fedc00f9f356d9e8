#pragma once

// Turns the classic connection strings the program builds ("Provider=...;
// Data Source=...;Initial Catalog=...;User ID=...;Password=...;OLE DB
// Services =-2;..." or "DSN=...;...") into ODBC connection strings for the
// driver manager. Internal to the database layer.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kivodbc {

struct ClassicItem
{
    QString key; // as written, trimmed
    QString value; // unquoted
};

// Splits "k=v;k=v" honouring "..." , '...' and {...} quoting of values.
QList<ClassicItem> parseClassic(const QString &text);
// Key compared without case and with runs of blanks folded ("OLE DB Services ").
QString normalizedKey(const QString &key);

// The kind of driver, decided by its registered name.
enum class DriverFamily { Generic, PostgreSQL, MariaDB, SQLite, FreeTDS, MsSqlServer, Oracle, MdbTools };
DriverFamily familyOf(const QString &driverName);

QString mapConnectionString(const QString &classic, int connectionTimeoutSeconds,
    const QStringList &registeredDrivers, const QList<QPair<QString, QString>> &dataSources);

// Splits "host,port" and "host:port" (one colon only, so IPv6 addresses and
// "host\instance" stay whole); port is empty when none is given.
void splitHostPort(const QString &dataSource, QString &host, QString &port);

} // namespace kivodbc
