/*
 * Turns the "R52817\" settings into what the source queries need: the connection record and its
 * connection string, the date literal each DBMS type reads, the read bound of a slot, the monthly
 * table name and the parts of a source tag reference. ConfiguredSourceConnection fills a
 * SourceConnectionDef, which SourceConnectionStringText renders in one of four forms chosen by
 * type. SourceDateLiteral picks among the literal writers, and FormatSourceDate feeds it the UTC
 * setting and the configured type. The tag functions all start from SourceTagForm, whose number
 * decides which part of the text each one cuts out.
 */
#include "source/SourceDefinition.h"

#include "source/SourceKeys.h"

#include "runtime/db/KivDb.h"
#include "runtime/ProgramIdentity.h"
#include "runtime/TimeUtils.h"

#include <cstdio>
#include <cstring>

QString SourceApplicationName()
{
    // The title is fetched from ProgramIdentity on each call; types 1, 2, 5 and 6 write it into
    // their connection strings.
    return ProgramIdentity::Title();
}

SourceConnectionDef ConfiguredSourceConnection()
{
    // Each field is read afresh from its key, so a changed configuration shows in the next string;
    // SecurityInfo alone is fixed text rather than a setting.
    SourceConnectionDef def;
    // dbType converts the key's text to an integer and raises KivError 13 when it does not read as
    // a number, so a bad type stops the build here.
    def.DbType = static_cast<qint16>(SourceKeys::dbType());
    def.Provider = SourceKeys::text(QStringLiteral("DB_CONN_OLE_DB_PROVIDER"));
    def.SecurityInfo = QStringLiteral("Persist Security Info=False");
    def.DataSource = SourceKeys::text(QStringLiteral("DB_CONN_SOURCE"));
    def.Catalog = SourceKeys::text(QStringLiteral("DB_CONN_NAME"));
    def.UserName = SourceKeys::text(QStringLiteral("DB_CONN_USERNAME"));
    def.Password = SourceKeys::text(QStringLiteral("DB_CONN_PASSWORD"));
    def.Customization = SourceKeys::text(QStringLiteral("DB_CONN_CUSTOMIZATION"));
    return def;
}

// Every form ends with the tail and then Customization, which is appended as written after the
// last ";".
QString SourceConnectionStringText(const SourceConnectionDef &def)
{
    // User and password stay one value each even when they hold ";" or braces.
    const QString tail = QStringLiteral("User ID=") + KivConnection::quoteClassicValue(def.UserName)
        + QStringLiteral(";Password=") + KivConnection::quoteClassicValue(def.Password)
        + QStringLiteral(";OLE DB Services =-2;");
    // Types sharing a layout share one return: 1 and 6 (form A), 3 (form B), 4 and 7 (form C), 2
    // and 5 (form D). The tail already ends with ";", so the next item follows it directly.
    switch (def.DbType) {
    case SourceDbOracle:
    case SourceDbIp21: // form A
        return QStringLiteral("Provider=") + def.Provider + QLatin1Char(';') + def.SecurityInfo
            + QStringLiteral(";Data Source=") + def.DataSource + QLatin1Char(';') + tail
            + QStringLiteral("Application Name=") + SourceApplicationName() + QLatin1Char(';')
            + def.Customization;
    case SourceDbAccess: // form B
        // Form B leaves out both SecurityInfo and Application Name.
        return QStringLiteral("Provider=") + def.Provider + QStringLiteral(";Data Source=") + def.DataSource
            + QLatin1Char(';') + tail + def.Customization;
    case SourceDbOdbcDsn:
    case SourceDbMySql: // form C
        // Form C has no Data Source: the Provider field is written as the DSN name.
        return QStringLiteral("DSN=") + def.Provider + QLatin1Char(';') + tail + def.Customization;
    case SourceDbSqlServer:
    case SourceDbCitect: // form D
        return QStringLiteral("Provider=") + def.Provider + QLatin1Char(';') + def.SecurityInfo
            + QStringLiteral(";Data Source=") + def.DataSource + QStringLiteral(";Initial Catalog=")
            + def.Catalog + QLatin1Char(';') + tail + QStringLiteral("Application Name=")
            + SourceApplicationName() + QLatin1Char(';') + def.Customization;
    default:
        // A type outside 1..7 gives an empty string, which BuildSourceConnectionString still logs.
        return {};
    }
}

QString BuildSourceConnectionString(SourceConnectionDef def)
{
    const QString text = SourceConnectionStringText(def);
    // Only the log line is masked; the caller gets the string with the password as configured.
    SourceLog(QStringLiteral("Connection to source: ") + MaskConnectionPassword(text), 1);
    return text;
}

QString MaskConnectionPassword(const QString &connectionString)
{
    return KivConnection::maskPassword(connectionString, QStringLiteral("****"));
}

QString OracleDateLiteral(const KivDate &date)
{
    // The date is written with KivDate's pattern and handed to TO_DATE together with the matching
    // database-side pattern; the leading and trailing spaces let it be pasted between keywords.
    return QStringLiteral(" TO_DATE('") + date.format(QStringLiteral("dd-mmm-yyyy hh:mm:ss AMPM"))
        + QStringLiteral("', 'dd-Mon-yyyy HH:MI:SS AM') ");
}

namespace {
// "yyyy-mm-dd hh:mm:ss" between the given texts. Written by hand: the
// statistics engine renders two of these per request.
QString isoLiteral(const KivDate &date, const char *before, const char *after)
{
    const KivDate::Parts d = date.parts();
    char buf[64];
    const size_t lb = std::strlen(before);
    const size_t la = std::strlen(after);
    // The hand-written path needs a four-digit year and room for both texts plus the 19 date
    // characters in the 64-byte buffer. Otherwise snprintf writes it, truncating at the buffer's
    // end. Example: "dbo.ToBigInt('" (14) and "')" (2) need 35 bytes, so they take the fast path.
    if (d.year < 0 || d.year > 9999 || lb + la + 19 >= sizeof buf) {
        std::snprintf(buf, sizeof buf, "%s%04d-%02d-%02d %02d:%02d:%02d%s", before, d.year, d.month, d.day,
            d.hour, d.minute, d.second, after);
        return QString::fromLatin1(buf);
    }
    // The digits written directly: a formatted print cost more than the
    // rest of the query text.
    char *p = buf;
    std::memcpy(p, before, lb);
    p += lb;
    // digits fills width places from the right, one decimal digit each. Example: year 2021 at
    // width 4 writes '2','0','2','1', and month 3 at width 2 writes '0','3'.
    const auto digits = [&p](int value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            p[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        p += width;
    };
    const auto sep = [&p](char c) { *p++ = c; };
    digits(d.year, 4);
    sep('-');
    digits(d.month, 2);
    sep('-');
    digits(d.day, 2);
    sep(' ');
    digits(d.hour, 2);
    sep(':');
    digits(d.minute, 2);
    sep(':');
    digits(d.second, 2);
    std::memcpy(p, after, la);
    p += la;
    // The length is the count of bytes written, so the buffer needs no terminating zero.
    return QString::fromLatin1(buf, static_cast<qsizetype>(p - buf));
}
} // namespace

QString QuotedDateLiteral(const KivDate &date)
{
    return isoLiteral(date, "'", "'");
}

QString PlainDateLiteral(const KivDate &date)
{
    return isoLiteral(date, "", "");
}

QString HashDateLiteral(const KivDate &date)
{
    return isoLiteral(date, "#", "#");
}

QString CitectDateLiteral(const KivDate &date)
{
    // Type 5 wraps the quoted ISO text in a dbo.ToBigInt call, so the server compares against that
    // function's result.
    return isoLiteral(date, "dbo.ToBigInt('", "')");
}

QString Ip21DateLiteral(const KivDate &date)
{
    // Type 6 uses KivDate's day-month-year pattern with a two-digit year instead of the ISO form.
    return QLatin1Char('\'') + date.format(QStringLiteral("d-mmm-yy hh:mm:ss")) + QLatin1Char('\'');
}

QString SourceDateLiteral(const KivDate &date, int dbType)
{
    switch (dbType) {
    case SourceDbOracle:
        return OracleDateLiteral(date);
    case SourceDbSqlServer:
    case SourceDbMySql:
        return QuotedDateLiteral(date);
    case SourceDbCitect:
        return CitectDateLiteral(date);
    case SourceDbIp21:
        return Ip21DateLiteral(date);
    default:
        return HashDateLiteral(date);
    }
}

QString FormatSourceDate(const KivDate &date)
{
    // Both keys are read on every call, and the conversion runs before the literal is chosen, so
    // every form carries the converted time.
    const KivDate d = SourceKeys::sourceDatesUtc() ? LocalToUTC(date) : date;
    return SourceDateLiteral(d, SourceKeys::dbType());
}

KivDate SourceReadBound(const KivDate &localBound, bool sourceDatesUtc)
{
    const KivDate d = sourceDatesUtc ? LocalToUTC(localBound) : localBound;
    // Example: a local bound of 10:00 with local source dates becomes 10:59:59. A slot from 10:00
    // to 11:00 then reads rows from 10:59:59 up to but not including 11:59:59.
    return d.addSecs(3600 - 1);
}

QString MonthlyTableName(const QString &tableName, const KivDate &date)
{
    // The month has no leading zero: March 2021 gives "3_2021".
    const QString suffix = QString::number(date.month()) + QLatin1Char('_') + QString::number(date.year());
    const qsizetype last = tableName.lastIndexOf(QLatin1Char('_'));
    // A name whose last "_" is its first character gives an empty name, and a name with no "_"
    // gives the suffix alone.
    if (last == 0)
        return {};
    if (last < 0)
        return suffix;
    // Example: "HIST_DATA_1_2020" keeps "HIST_DATA_" and becomes "HIST_DATA_3_2021". With a single
    // "_" ("HIST_X") no earlier "_" is found, left(0) is empty, and only the suffix remains.
    const qsizetype secondLast = tableName.lastIndexOf(QLatin1Char('_'), last - 1);
    return tableName.left(secondLast + 1) + suffix;
}

qint16 SourceTagForm(const KivVariant &sourceTag)
{
    // A value without one, Null or Empty, is invalid (-1).
    if (!sourceTag.hasValue())
        return -1;
    return SourceTagForm(sourceTag.toString());
}

qint16 SourceTagForm(const QString &sourceTag)
{
    if (sourceTag.isEmpty())
        return -1;
    // a and b are one-based positions, 0 when the marker is absent, so a == 1 means the text
    // starts with "::".
    const qsizetype a = sourceTag.indexOf(QLatin1String("::")) + 1;
    const qsizetype b = sourceTag.indexOf(QLatin1String("@@")) + 1;
    // Example: "::SRC@@TAG" has a = 1 and b = 6, giving form 2, and "T::S@@X" has a = 2 and b = 5,
    // giving form 4. "::@@X" has b - a = 2, which leaves no source, so it is invalid, as is any
    // "@@" ahead of "::".
    if (a > 0 && b > 0) {
        if (b - a <= 2)
            return -1;
        return a == 1 ? 2 : 4;
    }
    // A "::" without "@@" is invalid. With neither marker, the whole text is the tag (form 1). An
    // "@@" at the start leaves no table, and anything else is TABLE@@TAG (form 3).
    if (a > 0)
        return -1;
    if (b == 0)
        return 1;
    if (b == 1)
        return -1;
    return 3;
}

QString SourceTagTable(const QString &sourceTag)
{
    switch (SourceTagForm(sourceTag)) {
    case 3:
        return sourceTag.left(sourceTag.indexOf(QLatin1String("@@")));
    case 4:
        return sourceTag.left(sourceTag.indexOf(QLatin1String("::")));
    default:
        // Forms 1 and 2 name no table and use mapping 1's NAME key; an invalid reference falls
        // here too.
        return SourceKeys::table(1, QStringLiteral("NAME"));
    }
}

qint16 SourceTagTableIndex(const QString &sourceTag)
{
    const int count = SourceKeys::number(QStringLiteral("TABLE_COUNT"));
    const QString name = SourceTagTable(sourceTag);
    if (name.isEmpty() || count <= 0)
        return 0;
    // Names compare without case, and the first match among mappings 1..TABLE_COUNT gives the
    // number. Example: "hist" against a TABLE2 NAME of "HIST" gives 2, and no match gives 0.
    for (int n = 1; n <= count; ++n) {
        if (name.compare(SourceKeys::table(n, QStringLiteral("NAME")), Qt::CaseInsensitive) == 0)
            return static_cast<qint16>(n);
    }
    return 0;
}

QString SourceTagName(const QString &sourceTag)
{
    switch (SourceTagForm(sourceTag)) {
    case 1:
        return sourceTag;
    case 2:
    case 3:
    case 4:
        // Forms 2 to 4 all end in "@@TAG", so the tag is the text after the first "@@"; an invalid
        // reference gives empty text.
        return sourceTag.mid(sourceTag.indexOf(QLatin1String("@@")) + 2);
    default:
        return {};
    }
}

QString SourceTagSource(const QString &sourceTag)
{
    const qint16 form = SourceTagForm(sourceTag);
    if (form != 2 && form != 4)
        return {};
    // Example: "T::S@@X" gives a = 3 and b = 4, so mid(3, 1) is "S". For form 2 the source starts
    // right after the leading "::".
    const qsizetype a = sourceTag.indexOf(QLatin1String("::")) + 2;
    const qsizetype b = sourceTag.indexOf(QLatin1String("@@"));
    return sourceTag.mid(a, b - a);
}

QString SourceTableOwnerPrefix(const QString &sourceTag, qint16 &tableNumber)
{
    // tableNumber is both input and output. A non-zero value is used as given, while 0 is resolved
    // from the tag and written back, so the caller's next call skips the search. It stays 0 when
    // no mapping matches, and then there is no prefix.
    if (tableNumber == 0)
        tableNumber = SourceTagTableIndex(sourceTag);
    if (tableNumber == 0)
        return {};
    const QString owner = SourceKeys::table(tableNumber, QStringLiteral("OWNER"));
    return owner.isEmpty() ? QString() : owner + QLatin1Char('.');
}

QString SqlTextValue(const QString &value, bool backslashEscapes)
{
    QString out = value;
    // Example: O'Br\x becomes O''Br\\x with backslash escapes, and O''Br\x without them.
    if (backslashEscapes)
        out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return out;
}

bool SourceBackslashEscapes(const QString &dbmsName, int dbType)
{
    // With a DBMS name from an open connection, the name alone decides, by a case-insensitive
    // substring match, and the configured type is ignored.
    if (dbmsName.isEmpty())
        return dbType == SourceDbMySql;
    return dbmsName.contains(QLatin1String("MySQL"), Qt::CaseInsensitive)
        || dbmsName.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive);
}
