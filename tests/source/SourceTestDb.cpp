#include "SourceTestDb.h"

#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/KivError.h"
#include "support/TestServers.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace SourceTestDb {

QString mariaDsn(const QString &dsn, const QString &database)
{
    // PORT is always written and DATABASE only when one is given. The admin section therefore has
    // no DATABASE line and connects to the server's default.
    QString s = QStringLiteral("[%1]\nDriver=MariaDB Unicode\nSERVER=%2\nPORT=%3\n")
                    .arg(dsn, testservers::host(), testservers::mariaPort());
    if (!database.isEmpty())
        s += QStringLiteral("DATABASE=%1\n").arg(database);
    return s;
}

QString sqliteDsn(const QString &dsn, const QString &file)
{
    return QStringLiteral("[%1]\nDriver=SQLite3\nDatabase=%2\n").arg(dsn, file);
}

void installOdbcIni(const QString &dir, const QStringList &sections)
{
    const QString path = QDir(dir).filePath(QStringLiteral("odbc.ini"));
    QFile f(path);
    // Truncate replaces any earlier file; if the file cannot be opened, error 75 is thrown with
    // the path.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw KivError(75, QStringLiteral("Cannot write ") + path);
    f.write(sections.join(QLatin1Char('\n')).toUtf8());
    f.close();
    // ODBCINI is set for the whole process, so connections opened afterwards look their DSNs up in
    // this file.
    qputenv("ODBCINI", path.toLocal8Bit());
}

QString dsnConnection(const QString &dsn, bool withAccount)
{
    // Each pair ends in a semicolon, for example "DSN=x;User ID=u;Password=p;".
    QString s = QStringLiteral("DSN=") + dsn + QLatin1Char(';');
    if (withAccount)
        s += QStringLiteral("User ID=") + testservers::mariaUser() + QStringLiteral(";Password=")
            + testservers::mariaPassword() + QLatin1Char(';');
    return s;
}

void exec(KivConnection &cnn, const QString &sql)
{
    try {
        // A record set is closed at once when the statement returns one; DDL and INSERT statements
        // may return none.
        auto rs = cnn.Execute(sql);
        if (rs)
            rs->Close();
    } catch (const KivError &e) {
        // The error is rethrown with the same number, and the failing SQL is appended in brackets
        // to the description.
        throw KivError(e.number(), e.description() + QStringLiteral(" [") + sql + QLatin1Char(']'));
    }
}

void runScript(KivConnection &cnn, const QString &fixtureName)
{
    // The path is built from NT_SOURCE_DIR; if the variable is unset, it starts at "/tests".
    const QString path
        = qEnvironmentVariable("NT_SOURCE_DIR") + QStringLiteral("/tests/data/source/") + fixtureName;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw KivError(53, QStringLiteral("File not found: ") + path);
    QString statement;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // Only whole-line comments are skipped; a "--" after code stays in the statement.
        if (line.trimmed().startsWith(QLatin1String("--")))
            continue;
        statement += line + QLatin1Char('\n');
        // A statement ends at a line whose trimmed text ends in ";", and that semicolon is chopped
        // before running. A ";" in the middle of a line does not split the statement.
        if (line.trimmed().endsWith(QLatin1Char(';'))) {
            statement = statement.trimmed();
            statement.chop(1);
            exec(cnn, statement);
            statement.clear();
        }
    }
    // A last statement without a closing ";" still runs.
    if (!statement.trimmed().isEmpty())
        exec(cnn, statement.trimmed());
}

void recreateMariaDatabase(const QString &adminDsn, const QString &database)
{
    KivConnection cnn;
    cnn.setConnectionString(dsnConnection(adminDsn));
    cnn.setConnectionTimeout(10);
    cnn.Open();
    // The database name is concatenated unquoted, so it must be a plain identifier.
    exec(cnn, QStringLiteral("DROP DATABASE IF EXISTS ") + database);
    exec(cnn, QStringLiteral("CREATE DATABASE ") + database);
    cnn.Close();
}

void openFreshMariaDatabase(KivConnection &cnn, const QString &odbcDir, const QString &dsn,
    const QString &adminDsn, const QString &database)
{
    installOdbcIni(odbcDir, {mariaDsn(dsn, database), mariaDsn(adminDsn)});
    recreateMariaDatabase(adminDsn, database);
    cnn.setConnectionString(dsnConnection(dsn));
    cnn.Open();
}

void setKey(const QString &name, const QString &value)
{
    AppConfiguration().setItem(QStringLiteral("R52817\\") + name, value);
}

void configureSource(int type, const QString &dsn, const QString &dataSource, const QString &catalog,
    const QString &user, const QString &password)
{
    setKey(QStringLiteral("DB_CONN_DBMS_TYPE"), QString::number(type));
    setKey(QStringLiteral("DB_CONN_OLE_DB_PROVIDER"), dsn);
    setKey(QStringLiteral("DB_CONN_SOURCE"), dataSource);
    setKey(QStringLiteral("DB_CONN_NAME"), catalog);
    setKey(QStringLiteral("DB_CONN_USERNAME"), user);
    setKey(QStringLiteral("DB_CONN_PASSWORD"), password);
    setKey(QStringLiteral("DB_CONN_TIMEOUT"), QStringLiteral("10"));
    setKey(QStringLiteral("DB_CONN_COMMAND_TIMEOUT"), QStringLiteral("30"));
}

void setMapping(int n, const Mapping &m)
{
    const QString t = QStringLiteral("TABLE%1\\").arg(n);
    setKey(t + QStringLiteral("NAME"), m.Name);
    setKey(t + QStringLiteral("FORMAT"), QString::number(m.Layout));
    setKey(t + QStringLiteral("OWNER"), m.Owner);
    setKey(t + QStringLiteral("DATE_COL"), m.DateCol);
    setKey(t + QStringLiteral("TAG_COL"), m.TagCol);
    setKey(t + QStringLiteral("VALUE_COL"), m.ValueCol);
    setKey(t + QStringLiteral("SOURCE_COL"), m.SourceCol);
    setKey(t + QStringLiteral("STATUS_COL"), m.StatusCol);
}

} // namespace SourceTestDb
