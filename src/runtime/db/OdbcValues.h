#pragma once

// Moving values between KivVariant and ODBC buffers: reading one column of
// the current row, and a parameter buffer that binds one value. Internal to
// the database layer.

#include "runtime/db/OdbcSupport.h"
#include "runtime/KivVariant.h"

#include <QByteArray>

#include <vector>

namespace kivodbc {

struct ColumnInfo
{
    QString name;
    SQLSMALLINT sqlType = SQL_UNKNOWN_TYPE;
    SQLULEN size = 0;
    SQLSMALLINT decimals = 0;
};

bool isBinaryType(SQLSMALLINT sqlType);
bool isTextType(SQLSMALLINT sqlType);
bool isDateType(SQLSMALLINT sqlType);

// Describes the result columns of an executed statement.
std::vector<ColumnInfo> describeColumns(SQLHSTMT stmt);

// Reads column `index` (0-based) of the fetched row with SQLGetData. Binary
// data goes to *bytes (and the value holds it as Latin-1 text).
KivVariant readColumn(
    SQLHSTMT stmt, int index, const ColumnInfo &column, QByteArray *bytes, KivConnection *connection);

// A DECIMAL or NUMERIC column's value from its text: a whole number for a
// column without decimals, else a double, else the text itself.
KivVariant decimalValue(const QString &text, const ColumnInfo &column);

SQL_TIMESTAMP_STRUCT toTimestamp(const KivDate &date);
KivDate fromTimestamp(const SQL_TIMESTAMP_STRUCT &ts);

// One bound parameter value: the buffer stays put from binding to execution.
struct ParamBuffer
{
    SQLSMALLINT cType = SQL_C_WCHAR;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    SQLULEN columnSize = 0;
    SQLSMALLINT digits = 0;
    std::vector<char> data;
    SQLLEN indicator = 0;

    // Fills the buffer with a value for a column of the given SQL type
    // (SQL_UNKNOWN_TYPE: chosen from the value).
    void setValue(const KivVariant &value, SQLSMALLINT columnType, const QByteArray *bytes = nullptr);
    SQLRETURN bind(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT direction = SQL_PARAM_INPUT);
};

} // namespace kivodbc
