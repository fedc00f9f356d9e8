/*
 * Converts between KivVariant values and ODBC buffers. It describes result columns, reads one
 * column of the fetched row with SQLGetData, and fills ParamBuffer objects for SQLBindParameter.
 * readColumn picks the C type from the sqlType that describeColumns found. Long text and binary
 * are read in pieces until the driver answers SQL_SUCCESS. A failed read raises through raise()
 * with the statement's diagnostics. setValue may reallocate data, so a buffer is filled before
 * bind and left unchanged until execution.
 */
#include "runtime/db/OdbcValues.h"

#include <cstring>

namespace kivodbc {

bool isBinaryType(SQLSMALLINT t)
{
    return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}

bool isTextType(SQLSMALLINT t)
{
    return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR
        || t == SQL_WLONGVARCHAR;
}

bool isDateType(SQLSMALLINT t)
{
    return t == SQL_TYPE_TIMESTAMP || t == SQL_TIMESTAMP || t == SQL_TYPE_DATE || t == SQL_DATE
        || t == SQL_DATETIME;
}

static bool isIntegerType(SQLSMALLINT t)
{
    return t == SQL_INTEGER || t == SQL_SMALLINT || t == SQL_TINYINT || t == SQL_BIGINT;
}

// If SQLNumResultCols fails, count stays 0 and the list is empty. If SQLDescribeColW fails, the
// column keeps SQL_UNKNOWN_TYPE and an empty name, and readColumn then reads it as text.
std::vector<ColumnInfo> describeColumns(SQLHSTMT stmt)
{
    std::vector<ColumnInfo> out;
    SQLSMALLINT count = 0;
    SQLNumResultCols(stmt, &count);
    out.reserve(static_cast<size_t>(count));
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
        SQLWCHAR name[256];
        SQLSMALLINT nameLen = 0;
        ColumnInfo c;
        SQLSMALLINT nullable = 0;
        if (succeeded(
                SQLDescribeColW(stmt, i, name, 256, &nameLen, &c.sqlType, &c.size, &c.decimals, &nullable)))
            c.name = fromWide(name, qMin<qsizetype>(nameLen, 255));
        out.push_back(std::move(c));
    }
    return out;
}

SQL_TIMESTAMP_STRUCT toTimestamp(const KivDate &date)
{
    SQL_TIMESTAMP_STRUCT ts{};
    const KivDate::Parts p = date.parts();
    ts.year = static_cast<SQLSMALLINT>(p.year);
    ts.month = static_cast<SQLUSMALLINT>(p.month);
    ts.day = static_cast<SQLUSMALLINT>(p.day);
    ts.hour = static_cast<SQLUSMALLINT>(p.hour);
    ts.minute = static_cast<SQLUSMALLINT>(p.minute);
    ts.second = static_cast<SQLUSMALLINT>(p.second);
    // ODBC fractions are nanoseconds: 250 ms becomes 250000000.
    ts.fraction = static_cast<SQLUINTEGER>(p.msec) * 1000000u;
    return ts;
}

KivDate fromTimestamp(const SQL_TIMESTAMP_STRUCT &ts)
{
    // Sub-millisecond parts are dropped: a fraction of 123456789 gives 123 ms.
    return KivDate::fromParts(
        ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second, static_cast<int>(ts.fraction / 1000000u));
}

static void checkGet(SQLRETURN rc, SQLHSTMT stmt, KivConnection *connection)
{
    // SQL_NO_DATA passes here so that the piecewise readers can end their loop on it.
    if (!succeeded(rc) && rc != SQL_NO_DATA)
        raise(SQL_HANDLE_STMT, stmt, connection, QStringLiteral("Unable to read a field"));
}

static QString readText(SQLHSTMT stmt, SQLUSMALLINT col, bool *isNull, KivConnection *connection)
{
    QString out;
    // The driver terminates each text piece, so one of the 2048 characters is never data (capacity
    // 2047 below).
    std::vector<SQLWCHAR> buf(2048);
    *isNull = false;
    for (;;) {
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(
            stmt, col, SQL_C_WCHAR, buf.data(), static_cast<SQLLEN>(buf.size() * sizeof(SQLWCHAR)), &ind);
        if (rc == SQL_NO_DATA)
            break;
        checkGet(rc, stmt, connection);
        if (ind == SQL_NULL_DATA) {
            *isNull = true;
            return QString();
        }
        const qsizetype capacity = static_cast<qsizetype>(buf.size()) - 1;
        // ind is the remaining length in bytes. For example, 10000 bytes is 5000 characters, which
        // is more than 2047, so the full buffer is taken and the next call continues. SQL_NO_TOTAL
        // is treated the same way.
        qsizetype got = (ind == SQL_NO_TOTAL || ind / static_cast<SQLLEN>(sizeof(SQLWCHAR)) > capacity)
            ? capacity
            : static_cast<qsizetype>(ind / static_cast<SQLLEN>(sizeof(SQLWCHAR)));
        out.append(fromWide(buf.data(), got));
        // SQL_SUCCESS_WITH_INFO signals a truncated piece, so the loop asks again; SQL_SUCCESS
        // marks the last piece.
        if (rc == SQL_SUCCESS)
            break;
    }
    return out;
}

static QByteArray readBinary(SQLHSTMT stmt, SQLUSMALLINT col, bool *isNull, KivConnection *connection)
{
    QByteArray out;
    std::vector<char> buf(65536);
    *isNull = false;
    for (;;) {
        SQLLEN ind = 0;
        const SQLRETURN rc
            = SQLGetData(stmt, col, SQL_C_BINARY, buf.data(), static_cast<SQLLEN>(buf.size()), &ind);
        if (rc == SQL_NO_DATA)
            break;
        checkGet(rc, stmt, connection);
        if (ind == SQL_NULL_DATA) {
            *isNull = true;
            return QByteArray();
        }
        // Binary data has no terminator, so all 65536 bytes count.
        const qsizetype capacity = static_cast<qsizetype>(buf.size());
        const qsizetype got
            = (ind == SQL_NO_TOTAL || ind > capacity) ? capacity : static_cast<qsizetype>(ind);
        out.append(buf.data(), got);
        if (rc == SQL_SUCCESS)
            break;
    }
    return out;
}

KivVariant decimalValue(const QString &digits, const ColumnInfo &column)
{
    const QString text = digits.trimmed();
    // "12345" becomes qint64 12345. A 20-digit value overflows toLongLong and falls through to a
    // double. "12.50" becomes 12.5, and unparseable text stays text.
    if (column.decimals == 0) {
        bool ok = false;
        const qint64 i = text.toLongLong(&ok);
        if (ok)
            return KivVariant(i);
    }
    bool ok = false;
    const double dv = text.toDouble(&ok);
    return ok ? KivVariant(dv) : KivVariant(text);
}

KivVariant readColumn(
    SQLHSTMT stmt, int index, const ColumnInfo &column, QByteArray *bytes, KivConnection *connection)
{
    // The callers' index is 0-based, while ODBC columns start at 1.
    const SQLUSMALLINT col = static_cast<SQLUSMALLINT>(index + 1);
    SQLLEN ind = 0;
    const SQLSMALLINT t = column.sqlType;
    if (isIntegerType(t)) {
        qint64 v = 0;
        // Every integer width is fetched as a signed 64-bit value.
        checkGet(SQLGetData(stmt, col, SQL_C_SBIGINT, &v, 0, &ind), stmt, connection);
        return ind == SQL_NULL_DATA ? KivVariant::null() : KivVariant(v);
    }
    if (t == SQL_BIT) {
        unsigned char v = 0;
        checkGet(SQLGetData(stmt, col, SQL_C_BIT, &v, 0, &ind), stmt, connection);
        return ind == SQL_NULL_DATA ? KivVariant::null() : KivVariant(v != 0);
    }
    if (t == SQL_REAL || t == SQL_FLOAT || t == SQL_DOUBLE) {
        double v = 0;
        checkGet(SQLGetData(stmt, col, SQL_C_DOUBLE, &v, 0, &ind), stmt, connection);
        return ind == SQL_NULL_DATA ? KivVariant::null() : KivVariant(v);
    }
    if (t == SQL_DECIMAL || t == SQL_NUMERIC) {
        bool isNull = false;
        // The value is fetched as text so that no precision is lost before decimalValue chooses
        // the type.
        const QString text = readText(stmt, col, &isNull, connection);
        return isNull ? KivVariant::null() : decimalValue(text, column);
    }
    if (isDateType(t)) {
        SQL_TIMESTAMP_STRUCT ts{};
        checkGet(SQLGetData(stmt, col, SQL_C_TYPE_TIMESTAMP, &ts, sizeof(ts), &ind), stmt, connection);
        return ind == SQL_NULL_DATA ? KivVariant::null() : KivVariant(fromTimestamp(ts));
    }
    if (t == SQL_TYPE_TIME || t == SQL_TIME) {
        SQL_TIME_STRUCT tm{};
        checkGet(SQLGetData(stmt, col, SQL_C_TYPE_TIME, &tm, sizeof(tm), &ind), stmt, connection);
        if (ind == SQL_NULL_DATA)
            return KivVariant::null();
        // The time of day is given as milliseconds from zero: 01:02:03 gives (62*60+3)*1000 =
        // 3723000.
        return KivVariant(KivDate::fromMSecs(((tm.hour * 60LL + tm.minute) * 60LL + tm.second) * 1000LL));
    }
    if (isBinaryType(t)) {
        bool isNull = false;
        QByteArray b = readBinary(stmt, col, &isNull, connection);
        if (isNull)
            return KivVariant::null();
        if (bytes)
            *bytes = b;
        // Latin-1 maps each byte to one character, so byte values 0 to 255 survive in the text.
        return KivVariant(QString::fromLatin1(b));
    }
    bool isNull = false;
    const QString text = readText(stmt, col, &isNull, connection);
    return isNull ? KivVariant::null() : KivVariant(text);
}

void ParamBuffer::setValue(const KivVariant &value, SQLSMALLINT columnType, const QByteArray *bytes)
{
    // Only the date cases set digits, so it is reset for every value.
    digits = 0;
    if (bytes) {
        cType = SQL_C_BINARY;
        sqlType = isBinaryType(columnType) ? columnType : SQL_LONGVARBINARY;
        data.assign(bytes->constData(), bytes->constData() + bytes->size());
        // An empty array still gets one byte so that the bound pointer is valid. The indicator
        // still says length 0.
        if (data.empty())
            data.push_back(0);
        columnSize = static_cast<SQLULEN>(qMax<qsizetype>(bytes->size(), 1));
        indicator = static_cast<SQLLEN>(bytes->size());
        return;
    }
    switch (value.kind()) {
    case KivVariant::Kind::Empty:
    case KivVariant::Kind::Null:
        cType = SQL_C_WCHAR;
        // The indicator SQL_NULL_DATA carries the null. For a date column, 23 and 3 are the column
        // size and fractional digits of a millisecond timestamp.
        sqlType = columnType == SQL_UNKNOWN_TYPE ? SQL_VARCHAR : columnType;
        columnSize = 1;
        data.assign(sizeof(SQLWCHAR), 0);
        indicator = SQL_NULL_DATA;
        if (isDateType(sqlType)) {
            columnSize = 23;
            digits = 3;
        }
        return;
    case KivVariant::Kind::Bool:
    case KivVariant::Kind::Int: {
        qint64 v = value.toInt();
        if (value.kind() == KivVariant::Kind::Bool)
            v = columnType == SQL_BIT ? (value.toBool() ? 1 : 0) : (value.toBool() ? -1 : 0);
        cType = SQL_C_SBIGINT;
        // For a text column the value is declared SQL_BIGINT, so the driver does the conversion.
        sqlType = (columnType == SQL_UNKNOWN_TYPE || isTextType(columnType)) ? SQL_BIGINT : columnType;
        columnSize = 19;
        data.resize(sizeof(v));
        std::memcpy(data.data(), &v, sizeof(v));
        indicator = 0;
        return;
    }
    case KivVariant::Kind::Double: {
        const double v = value.toDouble();
        cType = SQL_C_DOUBLE;
        sqlType = (columnType == SQL_UNKNOWN_TYPE || isTextType(columnType) || isDateType(columnType))
            ? SQL_DOUBLE
            : columnType;
        columnSize = 15;
        // DECIMAL and NUMERIC columns receive the double declared as SQL_DOUBLE, not with their
        // own precision.
        if (sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC) {
            sqlType = SQL_DOUBLE;
        }
        data.resize(sizeof(v));
        std::memcpy(data.data(), &v, sizeof(v));
        indicator = 0;
        return;
    }
    case KivVariant::Kind::Date: {
        const SQL_TIMESTAMP_STRUCT ts = toTimestamp(value.toDate());
        cType = SQL_C_TYPE_TIMESTAMP;
        sqlType = SQL_TYPE_TIMESTAMP;
        columnSize = 23;
        digits = 3;
        data.resize(sizeof(ts));
        std::memcpy(data.data(), &ts, sizeof(ts));
        indicator = 0;
        return;
    }
    case KivVariant::Kind::Text: {
        const QString s = value.toString();
        cType = SQL_C_WCHAR;
        sqlType = columnType == SQL_UNKNOWN_TYPE ? SQL_WVARCHAR : columnType;
        const std::vector<SQLWCHAR> w = toWide(s);
        data.resize(w.size() * sizeof(SQLWCHAR));
        std::memcpy(data.data(), w.data(), data.size());
        // The column size counts UTF-16 units, with a minimum of 1.
        columnSize = static_cast<SQLULEN>(qMax<qsizetype>(s.size(), 1));
        if (isDateType(sqlType)) {
            columnSize = 23;
            digits = 3;
        }
        // Exact length, without the terminator.
        indicator = static_cast<SQLLEN>(s.size() * static_cast<qsizetype>(sizeof(SQLWCHAR)));
        return;
    }
    }
}

SQLRETURN ParamBuffer::bind(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT direction)
{
    // Only the addresses of data and indicator are handed over, so both must stay in place until
    // the statement has executed.
    return SQLBindParameter(stmt, number, direction, cType, sqlType, columnSize, digits, data.data(),
        static_cast<SQLLEN>(data.size()), &indicator);
}

} // namespace kivodbc
