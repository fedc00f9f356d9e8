#pragma once

#include "runtime/KivDate.h"
#include "runtime/KivVariant.h"

#include <QString>

// What the program knows about the narrow-table source and how it reaches
// it: connection strings, the SQL date literal of each DBMS type, the source
// tag reference ("TAG", "::SRC@@TAG", "TABLE@@TAG", "TABLE::SRC@@TAG") and
// the monthly table name. All settings are read from the "R52817\" keys.

// DBMS types of the source (the number stored in "R52817\DB_CONN_DBMS_TYPE").
enum SourceDbType : qint16 {
    SourceDbOracle = 1,
    SourceDbSqlServer = 2,
    SourceDbAccess = 3,
    SourceDbOdbcDsn = 4,
    SourceDbCitect = 5,
    SourceDbIp21 = 6,
    SourceDbMySql = 7,
};

struct SourceConnectionDef
{
    qint16 DbType = 0;
    QString Provider;
    QString SecurityInfo;
    QString DataSource;
    QString Catalog;
    QString UserName;
    QString Password;
    QString Customization;
};

// The source connection as the configuration's SOURCE keys describe it.
SourceConnectionDef ConfiguredSourceConnection();
// The classic connection string of the record; empty for a type outside 1..7.
// Writes "Connection to source: " and the string (password masked) at level 1.
QString BuildSourceConnectionString(SourceConnectionDef def);
// The same text without the log line.
QString SourceConnectionStringText(const SourceConnectionDef &def);
// The product name written as "Application Name=".
QString SourceApplicationName();
// A connection string with the values of its password items replaced by
// "****", for log lines and activity lines.
QString MaskConnectionPassword(const QString &connectionString);

// The five literal forms, without any conversion.
QString OracleDateLiteral(const KivDate &date);
QString QuotedDateLiteral(const KivDate &date);
QString HashDateLiteral(const KivDate &date);
QString CitectDateLiteral(const KivDate &date);
QString Ip21DateLiteral(const KivDate &date);
// The date as "yyyy-mm-dd hh:nn:ss", without quotes (the text of the
// quoted form).
QString PlainDateLiteral(const KivDate &date);
// The literal the statistics queries and FormatSourceDate use for a type:
// Oracle 1, Quoted 2 and 7, Citect 5, IP21 6, Hash for every other value.
QString SourceDateLiteral(const KivDate &date, int dbType);
// The configured type's literal, after the local-to-UTC conversion when
// "R52817\SOURCE_DATES_UTC" is "TRUE".
QString FormatSourceDate(const KivDate &date);
// Where a slot bound falls among the source's rows: converted from local time
// to UTC when the source's dates are UTC, then moved an hour later less a
// second. A slot reads the rows with moved start <= date < moved end; the
// statistics, their time weights and the tag filter all use these bounds.
KivDate SourceReadBound(const KivDate &localBound, bool sourceDatesUtc);

// The monthly form of a table name: the name up to and including its
// second-last "_", then month "_" four-digit year of the date.
QString MonthlyTableName(const QString &tableName, const KivDate &date);

// Source tag references. Form 1..4, -1 when invalid.
qint16 SourceTagForm(const KivVariant &sourceTag);
qint16 SourceTagForm(const QString &sourceTag);
QString SourceTagTable(const QString &sourceTag);
qint16 SourceTagTableIndex(const QString &sourceTag);
QString SourceTagName(const QString &sourceTag);
QString SourceTagSource(const QString &sourceTag);
// Owner "." of the mapping (computing the mapping number when tableNumber is
// 0 and handing it back), or empty.
QString SourceTableOwnerPrefix(const QString &sourceTag, qint16 &tableNumber);

// A value from outside (a tag, a source, a status value) made safe to stand
// between single quotes: quotes are doubled, and where the server reads "\"
// in a string literal as an escape, so are backslashes.
QString SqlTextValue(const QString &value, bool backslashEscapes);
QString SqlTextValue(const QString &value, int) = delete; // say whether backslashes escape
// Whether the server behind the connection reads "\" in a string literal as
// an escape: MySQL and MariaDB do, whatever DBMS type the source is
// configured as; the others (SQL Server, Oracle, SQLite, PostgreSQL, Access)
// do not. Before a connection is open (query texts built for display) the
// configured type decides: type 7 is MySQL.
bool SourceBackslashEscapes(const QString &dbmsName, int dbType);
