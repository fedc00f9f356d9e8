#include "runtime/db/ConnectionStringMap.h"

#include "runtime/db/OdbcSupport.h"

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

// One piece of a classic string between separators: an item "key=value", or
// a piece without "=" (which the mapping skips).
struct Segment
{
    ClassicItem item;
    bool hasEquals = false;
    qsizetype start = 0; // the piece, without its separating ";"
    qsizetype end = 0;
};

QList<Segment> scanClassic(const QString &text)
{
    QList<Segment> out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        Segment seg;
        seg.start = i;
        const qsizetype eq = text.indexOf(QLatin1Char('='), i);
        qsizetype semi = text.indexOf(QLatin1Char(';'), i);
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            seg.end = semi < 0 ? n : semi;
            out.append(seg);
            i = seg.end + 1;
            continue;
        }
        seg.hasEquals = true;
        seg.item.key = text.mid(i, eq - i).trimmed();
        i = eq + 1;
        while (i < n && text.at(i) == QLatin1Char(' '))
            ++i;
        seg.item.valueStart = i;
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
            seg.item.value = value;
            seg.item.valueLength = i - seg.item.valueStart;
            semi = text.indexOf(QLatin1Char(';'), i);
            seg.end = semi < 0 ? n : semi;
        } else {
            semi = text.indexOf(QLatin1Char(';'), i);
            seg.end = semi < 0 ? n : semi;
            const QString raw = text.mid(i, seg.end - i);
            seg.item.value = raw.trimmed();
            seg.item.valueLength = raw.size();
            while (seg.item.valueLength > 0 && raw.at(seg.item.valueLength - 1).isSpace())
                --seg.item.valueLength;
        }
        out.append(seg);
        i = seg.end + 1;
    }
    return out;
}

// The registered driver of that name (any case), nullptr when none.
const QPair<QString, QString> *registered(const KivOdbcRegistry &registry, const QString &name)
{
    for (const auto &driver : registry.drivers) {
        if (driver.first.compare(name, Qt::CaseInsensitive) == 0)
            return &driver;
    }
    return nullptr;
}

QString findRegistered(const KivOdbcRegistry &registry, const QString &name)
{
    const auto *driver = registered(registry, name);
    return driver ? driver->first : QString();
}

QString findRegisteredContaining(const KivOdbcRegistry &registry, const QString &part)
{
    for (const auto &driver : registry.drivers) {
        if (driver.first.contains(part, Qt::CaseInsensitive))
            return driver.first;
    }
    return QString();
}

QString libraryOf(const KivOdbcRegistry &registry, const QString &driverName)
{
    const auto *driver = registered(registry, driverName);
    return driver ? driver->second : QString();
}

// The major version of Microsoft's SQL Server driver ("ODBC Driver 18 for SQL
// Server", ".../libmsodbcsql-18.3.so.2.1"), 0 for any other driver.
int msDriverVersion(const QString &driverName, const QString &library)
{
    static const QRegularExpression byName(
        QStringLiteral("odbc driver (\\d+) for sql server"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression byLibrary(
        QStringLiteral("msodbcsql-?(\\d+)"), QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch m = byLibrary.match(library);
    if (!m.hasMatch())
        m = byName.match(driverName);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// The TDS version FreeTDS is told when the string names the driver. With its
// default ("auto") a login to a peer that never answers times out, is
// retried with an older login packet and then waits inside the driver beyond
// any login time-out; with a fixed version it fails within the time-out. 7.4
// is SQL Server 2012's; an older server answers with its own version.
const QString kFreeTdsVersion = QStringLiteral("7.4");

// How a driver reads values of its connection string, as measured with the
// drivers here (unixODBC 2.3.11 itself reads {...} with "}}" for "}").
enum class Quoting {
    // Every value in braces with "}" doubled (the ODBC rule): MariaDB's
    // driver, Microsoft's, and drivers not measured here.
    Braces,
    // FreeTDS 1.3 ends a braced value at the first "}" followed by ";" and
    // keeps "}}" as it is, so a value with "}" cannot be written for both it
    // and the driver manager.
    BracesWithoutClosing,
    // psqlODBC 13 reads braces in PWD only; other values are taken as
    // written, braces included.
    BracesForPasswordOnly,
    // The SQLite driver reads no braces at all.
    None,
};

Quoting quotingOf(DriverFamily family)
{
    switch (family) {
    case DriverFamily::FreeTDS:
        return Quoting::BracesWithoutClosing;
    case DriverFamily::PostgreSQL:
        return Quoting::BracesForPasswordOnly;
    case DriverFamily::SQLite:
        return Quoting::None;
    default:
        return Quoting::Braces;
    }
}

QString familyLabel(DriverFamily family)
{
    switch (family) {
    case DriverFamily::PostgreSQL:
        return QStringLiteral("PostgreSQL");
    case DriverFamily::MariaDB:
        return QStringLiteral("MariaDB");
    case DriverFamily::SQLite:
        return QStringLiteral("SQLite");
    case DriverFamily::FreeTDS:
        return QStringLiteral("FreeTDS");
    case DriverFamily::MsSqlServer:
        return QStringLiteral("SQL Server");
    case DriverFamily::Oracle:
        return QStringLiteral("Oracle");
    case DriverFamily::MdbTools:
        return QStringLiteral("MDBTools");
    case DriverFamily::Generic:
        break;
    }
    return QStringLiteral("ODBC");
}

[[noreturn]] void refuseValue(const QString &key, DriverFamily family, const char *what)
{
    throw KivError(kErrProvider,
        QStringLiteral("The value of the connection string item %1 holds %2, which the %3 driver cannot "
                       "read as one value; the connection is not opened.")
            .arg(key, QLatin1String(what), familyLabel(family)));
}

QString braced(const QString &value)
{
    QString v = value;
    v.replace(QLatin1String("}"), QLatin1String("}}"));
    return QLatin1Char('{') + v + QLatin1Char('}');
}

// A value written as it is must not end the item early or look braced.
QString plain(const QString &key, const QString &value, DriverFamily family)
{
    if (value.contains(QLatin1Char(';')))
        refuseValue(key, family, "\";\"");
    if (value.startsWith(QLatin1Char('{')))
        refuseValue(key, family, "a leading \"{\"");
    return value;
}

QString quoted(const QString &key, const QString &value, DriverFamily family)
{
    const bool password = key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0
        || key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0;
    switch (quotingOf(family)) {
    case Quoting::Braces:
        return braced(value);
    case Quoting::BracesWithoutClosing:
        if (value.contains(QLatin1Char('}')))
            refuseValue(key, family, "\"}\"");
        return QLatin1Char('{') + value + QLatin1Char('}');
    case Quoting::BracesForPasswordOnly:
        return password ? braced(value) : plain(key, value, family);
    case Quoting::None:
        return plain(key, value, family);
    }
    return braced(value);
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
    QString text(DriverFamily family) const
    {
        QStringList parts;
        for (const auto &[key, value] : items) {
            // The driver manager reads the driver's name; the driver never does.
            if (key.compare(QLatin1String("Driver"), Qt::CaseInsensitive) == 0)
                parts.append(key + QLatin1Char('=') + braced(value));
            else
                parts.append(key + QLatin1Char('=') + quoted(key, value, family));
        }
        QString out = parts.join(QLatin1Char(';'));
        // FreeTDS keeps the closing brace of a braced value that ends the
        // string; a final ";" ends it as every other one.
        if (quotingOf(family) == Quoting::BracesWithoutClosing && !out.isEmpty())
            out += QLatin1Char(';');
        return out;
    }
};

// The classic provider names of Microsoft's SQL Server components whose
// default is an unencrypted connection.
bool isUnencryptedByDefault(const QString &provider)
{
    return provider.startsWith(QLatin1String("sqlncli")) || provider.startsWith(QLatin1String("sqloledb"));
}

} // namespace

QString normalizedKey(const QString &key)
{
    return key.simplified().toLower();
}

QList<ClassicItem> parseClassic(const QString &text)
{
    QList<ClassicItem> out;
    for (const Segment &seg : scanClassic(text)) {
        if (seg.hasEquals && !seg.item.key.isEmpty())
            out.append(seg.item);
    }
    return out;
}

QString quoteClassic(const QString &value)
{
    if (value.isEmpty())
        return value;
    const QChar first = value.front();
    const bool needs = value.contains(QLatin1Char(';')) || first == QLatin1Char('{')
        || first == QLatin1Char('"') || first == QLatin1Char('\'') || first.isSpace()
        || value.back().isSpace();
    return needs ? braced(value) : value;
}

bool isSecretKey(const QString &normalized)
{
    return normalized.contains(QLatin1String("password")) || normalized == QLatin1String("pwd")
        || normalized.endsWith(QLatin1String(" pwd")) || normalized.endsWith(QLatin1String(":pwd"));
}

QString maskSecrets(const QString &connectionString, const QString &mask)
{
    const QList<Segment> segments = scanClassic(connectionString);
    QString out;
    qsizetype copied = 0;
    for (qsizetype s = 0; s < segments.size(); ++s) {
        const Segment &seg = segments.at(s);
        if (!seg.hasEquals || !isSecretKey(normalizedKey(seg.item.key)) || seg.item.valueLength == 0)
            continue;
        qsizetype maskEnd = seg.item.valueStart + seg.item.valueLength;
        while (s + 1 < segments.size() && !segments.at(s + 1).hasEquals) {
            ++s;
            if (segments.at(s).end > segments.at(s).start)
                maskEnd = segments.at(s).end;
        }
        out += connectionString.mid(copied, seg.item.valueStart - copied);
        out += mask;
        copied = maskEnd;
    }
    out += connectionString.mid(copied);
    return out;
}

DriverFamily familyOf(const QString &driverName, const QString &library)
{
    auto classify = [](const QString &text) {
        const QString d = text.toLower();
        if (d.contains(QLatin1String("postgres")) || d.contains(QLatin1String("psql")))
            return DriverFamily::PostgreSQL;
        if (d.contains(QLatin1String("mariadb")) || d.contains(QLatin1String("mysql"))
            || d.contains(QLatin1String("maodbc")) || d.contains(QLatin1String("myodbc")))
            return DriverFamily::MariaDB;
        if (d.contains(QLatin1String("sqlite")))
            return DriverFamily::SQLite;
        if (d.contains(QLatin1String("msodbcsql")) || d.contains(QLatin1String("sql server")))
            return DriverFamily::MsSqlServer;
        if (d.contains(QLatin1String("freetds")) || d.contains(QLatin1String("tds")))
            return DriverFamily::FreeTDS;
        if (d.contains(QLatin1String("oracle")) || d.contains(QLatin1String("sqora")))
            return DriverFamily::Oracle;
        if (d.contains(QLatin1String("mdbtools")) || d.contains(QLatin1String("mdbodbc"))
            || d.contains(QLatin1String("access")))
            return DriverFamily::MdbTools;
        return DriverFamily::Generic;
    };
    const DriverFamily byLibrary = classify(library);
    return byLibrary != DriverFamily::Generic ? byLibrary : classify(driverName);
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

QString mapConnectionString(const QString &classic, int connectionTimeoutSeconds, int commandTimeoutSeconds,
    const KivOdbcRegistry &registry)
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

    // A data source's driver is a registered name or a library file.
    auto dsnFamily = [&](const QString &name) {
        for (const auto &ds : registry.dataSources) {
            if (ds.first.compare(name, Qt::CaseInsensitive) == 0)
                return familyOf(ds.second, libraryOf(registry, ds.second));
        }
        return DriverFamily::Generic;
    };

    OdbcItems out;
    bool useDataSource = true;
    bool viaDsn = false;
    DriverFamily family = DriverFamily::Generic;
    QString driverName;
    const QString p = provider.toLower();
    if (!dsn.isEmpty()) {
        out.set(QStringLiteral("DSN"), dsn);
        family = dsnFamily(dsn);
        useDataSource = false;
        viaDsn = true;
    } else if (!driver.isEmpty()) {
        out.set(QStringLiteral("Driver"), driver);
        driverName = driver;
        family = familyOf(driver, libraryOf(registry, driver));
    } else if (p == QLatin1String("msdasql") || p.startsWith(QLatin1String("msdasql."))) {
        out.set(QStringLiteral("DSN"), dataSource);
        family = dsnFamily(dataSource);
        useDataSource = false;
        viaDsn = true;
    } else {
        QString name = findRegistered(registry, provider);
        if (name.isEmpty()) {
            if (p.startsWith(QLatin1String("sqlncli")) || p.startsWith(QLatin1String("sqloledb"))
                || p.startsWith(QLatin1String("msoledbsql"))) {
                name = findRegistered(registry, QStringLiteral("ODBC Driver 18 for SQL Server"));
                if (name.isEmpty())
                    name = findRegistered(registry, QStringLiteral("ODBC Driver 17 for SQL Server"));
                if (name.isEmpty())
                    name = findRegisteredContaining(registry, QStringLiteral("FreeTDS"));
                if (name.isEmpty())
                    name = QStringLiteral("FreeTDS");
            } else if (p.startsWith(QLatin1String("oraoledb")) || p.startsWith(QLatin1String("msdaora"))) {
                name = findRegisteredContaining(registry, QStringLiteral("Oracle"));
                if (name.isEmpty())
                    name = QStringLiteral("Oracle");
            } else if (p.startsWith(QLatin1String("microsoft.jet.oledb"))
                || p.startsWith(QLatin1String("microsoft.ace.oledb"))) {
                name = findRegisteredContaining(registry, QStringLiteral("MDBTools"));
                if (name.isEmpty())
                    name = QStringLiteral("MDBTools");
            } else {
                name = provider;
            }
        }
        out.set(QStringLiteral("Driver"), name);
        driverName = name;
        // A name registered as an alias ("SQLNCLI11" for FreeTDS or
        // Microsoft's driver) is known by the library it points to.
        family = familyOf(name, libraryOf(registry, name));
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

    // Microsoft's driver encrypts by default from version 18 on; the classic
    // SQL Server providers do not, so a string written for them keeps their
    // default unless it says otherwise.
    if (!viaDsn && isUnencryptedByDefault(p)
        && msDriverVersion(driverName, libraryOf(registry, driverName)) >= 18
        && !out.has(QStringLiteral("Encrypt")))
        out.set(QStringLiteral("Encrypt"), QStringLiteral("no"));
    // freetds.conf may give a DSN's server its version; a string that names
    // the driver gets one here.
    if (family == DriverFamily::FreeTDS && !viaDsn && !out.has(QStringLiteral("TDS_Version")))
        out.set(QStringLiteral("TDS_Version"), kFreeTdsVersion);
    if (family == DriverFamily::MariaDB) {
        // MariaDB's driver ignores the login time-out attribute, and its
        // statement time-out is the server's: a peer that stops answering is
        // noticed by the client's own read and write time-outs, which end
        // the wait a second after the command time-out (before the
        // watchdog's cancel) with the driver's "Lost connection" error.
        if (connectionTimeoutSeconds > 0 && !out.has(QStringLiteral("CONN_TIMEOUT")))
            out.set(QStringLiteral("CONN_TIMEOUT"), QString::number(connectionTimeoutSeconds));
        if (commandTimeoutSeconds > 0) {
            const QString limit = QString::number(commandTimeoutSeconds + 1);
            if (!out.has(QStringLiteral("READ_TIMEOUT")))
                out.set(QStringLiteral("READ_TIMEOUT"), limit);
            if (!out.has(QStringLiteral("WRITE_TIMEOUT")))
                out.set(QStringLiteral("WRITE_TIMEOUT"), limit);
        }
    }
    return out.text(family);
}

} // namespace kivodbc
