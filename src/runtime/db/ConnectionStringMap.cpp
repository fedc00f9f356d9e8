#include "runtime/db/ConnectionStringMap.h"

#include <QRegularExpression>

namespace kivodbc {

namespace {

bool isOneOf(const QString &key, std::initializer_list<const char *> names)
{
    for (const char *n : names) {
        if (key == QLatin1String(n))
            return true;
    }
    return false;
}

// Items only the classic component understands; they have no ODBC meaning.
bool isClassicOnly(const QString &key)
{
    return isOneOf(key,
               {"persist security info", "ole db services", "application name", "integrated security",
                   "connect timeout", "connection timeout", "general timeout", "mode", "locale identifier",
                   "workstation id", "packet size", "auto translate", "use procedure for prepare",
                   "datatypecompatibility", "mars connection", "cursor location", "prompt"})
        || key.startsWith(QLatin1String("jet oledb:"));
}

QString quoteOdbcValue(const QString &value)
{
    if (value.isEmpty())
        return value;
    const bool needs = value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{'))
        || value.contains(QLatin1Char('}')) || value.contains(QLatin1Char('=')) || value.front().isSpace()
        || value.back().isSpace();
    if (!needs)
        return value;
    QString v = value;
    v.replace(QLatin1String("}"), QLatin1String("}}"));
    return QLatin1Char('{') + v + QLatin1Char('}');
}

QString findRegistered(const QStringList &drivers, const QString &name)
{
    for (const QString &d : drivers) {
        if (d.compare(name, Qt::CaseInsensitive) == 0)
            return d;
    }
    return QString();
}

QString findRegisteredContaining(const QStringList &drivers, const QString &part)
{
    for (const QString &d : drivers) {
        if (d.contains(part, Qt::CaseInsensitive))
            return d;
    }
    return QString();
}

struct OdbcItems
{
    QList<QPair<QString, QString>> items;

    void set(const QString &key, const QString &value)
    {
        for (auto &it : items) {
            if (it.first.compare(key, Qt::CaseInsensitive) == 0) {
                it.second = value;
                return;
            }
        }
        items.append({key, value});
    }
    bool has(const QString &key) const
    {
        for (const auto &it : items) {
            if (it.first.compare(key, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
    QString text() const
    {
        QStringList parts;
        for (const auto &it : items) {
            if (it.first.compare(QLatin1String("Driver"), Qt::CaseInsensitive) == 0) {
                QString v = it.second;
                v.replace(QLatin1String("}"), QLatin1String("}}"));
                parts.append(it.first + QLatin1String("={") + v + QLatin1Char('}'));
            } else {
                parts.append(it.first + QLatin1Char('=') + quoteOdbcValue(it.second));
            }
        }
        return parts.join(QLatin1Char(';'));
    }
};

} // namespace

QString normalizedKey(const QString &key)
{
    return key.simplified().toLower();
}

QList<ClassicItem> parseClassic(const QString &text)
{
    QList<ClassicItem> out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // key
        qsizetype eq = text.indexOf(QLatin1Char('='), i);
        qsizetype semi = text.indexOf(QLatin1Char(';'), i);
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // an item without "=": skip it
            if (semi < 0)
                break;
            i = semi + 1;
            continue;
        }
        ClassicItem item;
        item.key = text.mid(i, eq - i).trimmed();
        i = eq + 1;
        while (i < n && text.at(i) == QLatin1Char(' '))
            ++i;
        if (i < n
            && (text.at(i) == QLatin1Char('"') || text.at(i) == QLatin1Char('\'')
                || text.at(i) == QLatin1Char('{'))) {
            const QChar open = text.at(i);
            const QChar close = open == QLatin1Char('{') ? QLatin1Char('}') : open;
            QString value;
            ++i;
            while (i < n) {
                if (text.at(i) == close) {
                    if (i + 1 < n && text.at(i + 1) == close) {
                        value.append(close);
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value.append(text.at(i));
                ++i;
            }
            item.value = value;
            semi = text.indexOf(QLatin1Char(';'), i);
            i = semi < 0 ? n : semi + 1;
        } else {
            semi = text.indexOf(QLatin1Char(';'), i);
            const qsizetype end = semi < 0 ? n : semi;
            item.value = text.mid(i, end - i).trimmed();
            i = end + 1;
        }
        if (!item.key.isEmpty())
            out.append(item);
    }
    return out;
}

DriverFamily familyOf(const QString &driverName)
{
    const QString d = driverName.toLower();
    if (d.contains(QLatin1String("postgres")) || d.contains(QLatin1String("psql")))
        return DriverFamily::PostgreSQL;
    if (d.contains(QLatin1String("mariadb")) || d.contains(QLatin1String("mysql")))
        return DriverFamily::MariaDB;
    if (d.contains(QLatin1String("sqlite")))
        return DriverFamily::SQLite;
    if (d.contains(QLatin1String("freetds")) || d.contains(QLatin1String("tds")))
        return DriverFamily::FreeTDS;
    if (d.contains(QLatin1String("sql server")))
        return DriverFamily::MsSqlServer;
    if (d.contains(QLatin1String("oracle")))
        return DriverFamily::Oracle;
    if (d.contains(QLatin1String("mdbtools")) || d.contains(QLatin1String("access")))
        return DriverFamily::MdbTools;
    return DriverFamily::Generic;
}

void splitHostPort(const QString &dataSource, QString &host, QString &port)
{
    static const QRegularExpression comma(QStringLiteral("^(.*),\\s*(\\d+)$"));
    static const QRegularExpression colon(QStringLiteral("^([^:]*):(\\d+)$"));
    const QString ds = dataSource.trimmed();
    QRegularExpressionMatch m = comma.match(ds);
    if (!m.hasMatch())
        m = colon.match(ds);
    if (m.hasMatch()) {
        host = m.captured(1).trimmed();
        port = m.captured(2);
    } else {
        host = ds;
        port.clear();
    }
}

QString mapConnectionString(const QString &classic, int connectionTimeoutSeconds,
    const QStringList &registeredDrivers, const QList<QPair<QString, QString>> &dataSources)
{
    QString provider, dataSource, catalog, user, password, dsn, driver, appName;
    bool hasUser = false, hasPassword = false;
    QList<ClassicItem> passThrough;
    QString extended;
    for (const ClassicItem &item : parseClassic(classic)) {
        const QString key = normalizedKey(item.key);
        if (key == QLatin1String("provider"))
            provider = item.value.trimmed();
        else if (key == QLatin1String("data source") || key == QLatin1String("server"))
            dataSource = item.value.trimmed();
        else if (key == QLatin1String("initial catalog") || key == QLatin1String("database"))
            catalog = item.value.trimmed();
        else if (key == QLatin1String("user id") || key == QLatin1String("uid")
            || key == QLatin1String("user"))
            user = item.value, hasUser = true;
        else if (key == QLatin1String("password") || key == QLatin1String("pwd"))
            password = item.value, hasPassword = true;
        else if (key == QLatin1String("dsn"))
            dsn = item.value.trimmed();
        else if (key == QLatin1String("driver"))
            driver = item.value.trimmed();
        else if (key == QLatin1String("application name"))
            appName = item.value;
        else if (key == QLatin1String("extended properties"))
            extended = item.value;
        else if (!isClassicOnly(key))
            passThrough.append(item);
    }
    // "Extended Properties" of the ODBC provider hold ODBC items themselves.
    if (!extended.isEmpty()) {
        for (const ClassicItem &item : parseClassic(extended)) {
            const QString key = normalizedKey(item.key);
            if (key == QLatin1String("dsn") && dsn.isEmpty())
                dsn = item.value.trimmed();
            else if (key == QLatin1String("driver") && driver.isEmpty())
                driver = item.value.trimmed();
            else
                passThrough.append(item);
        }
    }

    auto dsnDriver = [&](const QString &name) {
        for (const auto &ds : dataSources) {
            if (ds.first.compare(name, Qt::CaseInsensitive) == 0)
                return ds.second;
        }
        return QString();
    };

    OdbcItems out;
    bool useDataSource = true;
    DriverFamily family = DriverFamily::Generic;
    const QString p = provider.toLower();
    if (!dsn.isEmpty()) {
        out.set(QStringLiteral("DSN"), dsn);
        family = familyOf(dsnDriver(dsn));
        useDataSource = false;
    } else if (!driver.isEmpty()) {
        out.set(QStringLiteral("Driver"), driver);
        family = familyOf(driver);
    } else if (p == QLatin1String("msdasql") || p.startsWith(QLatin1String("msdasql."))) {
        out.set(QStringLiteral("DSN"), dataSource);
        family = familyOf(dsnDriver(dataSource));
        useDataSource = false;
    } else {
        QString name = findRegistered(registeredDrivers, provider);
        if (name.isEmpty()) {
            if (p.startsWith(QLatin1String("sqlncli")) || p.startsWith(QLatin1String("sqloledb"))
                || p.startsWith(QLatin1String("msoledbsql"))) {
                name = findRegistered(registeredDrivers, QStringLiteral("ODBC Driver 18 for SQL Server"));
                if (name.isEmpty())
                    name = findRegistered(registeredDrivers, QStringLiteral("ODBC Driver 17 for SQL Server"));
                if (name.isEmpty())
                    name = findRegisteredContaining(registeredDrivers, QStringLiteral("FreeTDS"));
                if (name.isEmpty())
                    name = QStringLiteral("FreeTDS");
            } else if (p.startsWith(QLatin1String("oraoledb")) || p.startsWith(QLatin1String("msdaora"))) {
                name = findRegisteredContaining(registeredDrivers, QStringLiteral("Oracle"));
                if (name.isEmpty())
                    name = QStringLiteral("Oracle");
            } else if (p.startsWith(QLatin1String("microsoft.jet.oledb"))
                || p.startsWith(QLatin1String("microsoft.ace.oledb"))) {
                name = findRegisteredContaining(registeredDrivers, QStringLiteral("MDBTools"));
                if (name.isEmpty())
                    name = QStringLiteral("MDBTools");
            } else {
                name = provider;
            }
        }
        out.set(QStringLiteral("Driver"), name);
        family = familyOf(name);
    }

    if (useDataSource && !dataSource.isEmpty()) {
        QString host, port;
        splitHostPort(dataSource, host, port);
        switch (family) {
        case DriverFamily::PostgreSQL:
            out.set(QStringLiteral("Servername"), host);
            if (!port.isEmpty())
                out.set(QStringLiteral("Port"), port);
            break;
        case DriverFamily::MsSqlServer:
            out.set(QStringLiteral("Server"), port.isEmpty() ? host : host + QLatin1Char(',') + port);
            break;
        case DriverFamily::Oracle:
        case DriverFamily::MdbTools:
            out.set(QStringLiteral("DBQ"), dataSource);
            break;
        case DriverFamily::SQLite:
            out.set(QStringLiteral("Database"), dataSource);
            break;
        default:
            out.set(QStringLiteral("Server"), host);
            if (!port.isEmpty())
                out.set(QStringLiteral("Port"), port);
            break;
        }
    }
    if (!catalog.isEmpty() && family != DriverFamily::Oracle && family != DriverFamily::SQLite
        && family != DriverFamily::MdbTools)
        out.set(QStringLiteral("Database"), catalog);
    if (hasUser && !user.isEmpty())
        out.set(QStringLiteral("UID"), user);
    if (hasPassword && (!password.isEmpty() || (hasUser && !user.isEmpty())))
        out.set(QStringLiteral("PWD"), password);
    if (!appName.isEmpty() && (family == DriverFamily::MsSqlServer || family == DriverFamily::FreeTDS))
        out.set(QStringLiteral("APP"), appName);
    for (const ClassicItem &item : passThrough)
        out.set(item.key, item.value);
    if (family == DriverFamily::MariaDB && connectionTimeoutSeconds > 0
        && !out.has(QStringLiteral("CONN_TIMEOUT")))
        out.set(QStringLiteral("CONN_TIMEOUT"), QString::number(connectionTimeoutSeconds));
    return out.text();
}

} // namespace kivodbc
