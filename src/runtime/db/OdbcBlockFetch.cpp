/*
 * Reads an executed statement's result in blocks of rows through per-column arrays bound to the
 * ODBC statement. start builds a BlockFetch and calls bind, which takes each column's C form and
 * per-row size from formOf, sizes the block with blockRows, sets the statement's row-array
 * attributes and binds one data array and one indicator array per column; any refusal puts the
 * statement back with reset and yields nullptr. next hands out rows one by one from the current
 * block, calling fetchBlock when it is used up and decoding each cell through cell. A text cell
 * longer than its buffer is read again whole by reread, or an error is raised.
 */
#include "runtime/db/OdbcBlockFetch.h"

#include <algorithm>
#include <cstring>

namespace kivodbc {

namespace {

// Bytes bound per block at most, and rows per block at most: a block of a
// few hundred rows already takes the per-row driver calls out of the
// reading; more only holds more memory (and a buffer past the allocator's
// mapping threshold costs fresh pages on every statement).
constexpr size_t kBlockBytes = 64 * 1024;
constexpr SQLULEN kMaxBlockRows = 256;
// Text columns declared longer than this are read row by row.
constexpr SQLULEN kMaxBoundChars = 4000;

// Tells cell how to decode a row's bytes; Decimal is bound as wide text and parsed afterwards by
// decimalValue.
enum class Form { Integer, Bit, Double, Timestamp, Time, Text, Decimal };

bool isIntegerType(SQLSMALLINT t)
{
    return t == SQL_INTEGER || t == SQL_SMALLINT || t == SQL_TINYINT || t == SQL_BIGINT;
}

// How a column of the SQL type is bound, as readColumn reads it; false for
// a column that is read row by row.
bool formOf(const ColumnInfo &c, bool bindText, Form &form, SQLSMALLINT &cType, size_t &bytes)
{
    const SQLSMALLINT t = c.sqlType;
    if (isIntegerType(t)) {
        form = Form::Integer;
        cType = SQL_C_SBIGINT;
        bytes = sizeof(qint64);
    } else if (t == SQL_BIT) {
        form = Form::Bit;
        cType = SQL_C_BIT;
        bytes = sizeof(unsigned char);
    } else if (t == SQL_REAL || t == SQL_FLOAT || t == SQL_DOUBLE) {
        form = Form::Double;
        cType = SQL_C_DOUBLE;
        bytes = sizeof(double);
    } else if (isDateType(t)) {
        form = Form::Timestamp;
        cType = SQL_C_TYPE_TIMESTAMP;
        bytes = sizeof(SQL_TIMESTAMP_STRUCT);
    } else if (t == SQL_TYPE_TIME || t == SQL_TIME) {
        form = Form::Time;
        cType = SQL_C_TYPE_TIME;
        bytes = sizeof(SQL_TIME_STRUCT);
    } else if (isBinaryType(t) || t == SQL_LONGVARCHAR || t == SQL_WLONGVARCHAR || c.size == 0
        || c.size > kMaxBoundChars || !bindText) {
        // Returning false for any one column makes bind fail, so the whole result is read row by
        // row; bindText false sends every text and decimal column here too.
        return false;
    } else {
        // Text, and decimals as their text. Two UTF-16 units per declared
        // character (characters outside the basic plane), a sign and a
        // point for decimals, and the terminator.
        form = (t == SQL_DECIMAL || t == SQL_NUMERIC) ? Form::Decimal : Form::Text;
        cType = SQL_C_WCHAR;
        // With a two-byte SQLWCHAR, a VARCHAR(10) gets (10 * 2 + 4) * 2 = 48 bytes per row, that
        // is 24 units, 23 of them for characters.
        bytes = (static_cast<size_t>(c.size) * 2 + 4) * sizeof(SQLWCHAR);
    }
    return true;
}

} // namespace

struct BlockFetch::Column
{
    Form form = Form::Text;
    SQLSMALLINT cType = SQL_C_WCHAR;
    // Each data array holds bytes * block rows, and each indicator array one SQLLEN per row, where
    // the driver writes the length in bytes, SQL_NULL_DATA or SQL_NO_TOTAL.
    size_t bytes = 0; // per row
    // Left uninitialised: the driver writes each fetched row's cells.
    std::unique_ptr<char[]> data;
    std::unique_ptr<SQLLEN[]> indicator;
};

bool BlockFetch::declaredSizesHold(KivConnection &connection)
{
    // Text is bound unless the DBMS name contains "sqlite" in any case.
    return !connection.DbmsName().contains(QLatin1String("sqlite"), Qt::CaseInsensitive);
}

SQLULEN BlockFetch::blockRows(size_t rowBytes)
{
    // A row of one integer costs 8 + 8 = 16 bytes with an eight-byte SQLLEN, giving 65536 / 16 =
    // 4096, clamped to 256; a 4000-character text column costs 16008 + 8 = 16016 bytes, giving 4
    // rows; a zero row size is taken as 1 to avoid dividing by zero.
    return std::clamp<SQLULEN>(
        static_cast<SQLULEN>(kBlockBytes / std::max<size_t>(rowBytes, 1)), 1, kMaxBlockRows);
}

BlockFetch::BlockFetch(SQLHSTMT stmt, const std::vector<ColumnInfo> &columns, KivConnection *connection)
    : m_stmt(stmt)
    , m_columns(columns)
    , m_connection(connection)
{ }

BlockFetch::~BlockFetch() = default;

std::unique_ptr<BlockFetch> BlockFetch::start(
    SQLHSTMT stmt, const std::vector<ColumnInfo> &columns, KivConnection *connection)
{
    // A result with no columns is left untouched for row-by-row reads.
    if (columns.empty())
        return nullptr;
    std::unique_ptr<BlockFetch> f(new BlockFetch(stmt, columns, connection));
    if (!f->bind()) {
        // Undoes whatever attributes and bindings bind had set before it failed.
        reset(stmt);
        return nullptr;
    }
    return f;
}

bool BlockFetch::bind()
{
    size_t rowBytes = 0;
    m_bound.resize(m_columns.size());
    for (size_t i = 0; i < m_columns.size(); ++i) {
        Column &b = m_bound[i];
        // m_connection must not be null here.
        if (!formOf(m_columns[i], declaredSizesHold(*m_connection), b.form, b.cType, b.bytes))
            return false;
        // The indicator is counted with the data so that the block size covers both arrays.
        rowBytes += b.bytes + sizeof(SQLLEN);
    }
    m_rows = blockRows(rowBytes);
    // Column-wise binding puts row r of a column at offset r * bytes in its array, which cell
    // relies on.
    if (!succeeded(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_BIND_TYPE,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_BIND_BY_COLUMN)), 0)))
        return false;
    if (!succeeded(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(m_rows), 0)))
        return false;
    // A driver may settle on a smaller block (01S02); the buffers fit either.
    SQLULEN granted = 0;
    // A granted size below two rows or above the requested one is taken as a refusal, and start
    // falls back to row-by-row reads.
    if (!succeeded(SQLGetStmtAttr(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, &granted, 0, nullptr)) || granted < 2
        || granted > m_rows)
        return false;
    m_rows = granted;
    // The driver writes into m_status and m_fetched through these pointers on each fetch, so
    // neither may move while this object lives; entries start as SQL_ROW_NOROW, which next skips.
    m_status.assign(m_rows, SQL_ROW_NOROW);
    if (!succeeded(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_STATUS_PTR, m_status.data(), 0))
        || !succeeded(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, &m_fetched, 0)))
        return false;
    for (size_t i = 0; i < m_bound.size(); ++i) {
        Column &b = m_bound[i];
        // Allocated only after m_rows holds the granted size, so each array holds exactly one
        // block.
        b.data.reset(new char[b.bytes * m_rows]);
        b.indicator.reset(new SQLLEN[m_rows]);
        // ODBC numbers columns from 1; the length passed is the size of one row's element.
        if (!succeeded(SQLBindCol(m_stmt, static_cast<SQLUSMALLINT>(i + 1), b.cType, b.data.get(),
                static_cast<SQLLEN>(b.bytes), b.indicator.get())))
            return false;
    }
    return true;
}

void BlockFetch::reset(SQLHSTMT stmt) noexcept
{
    SQLFreeStmt(stmt, SQL_UNBIND);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(1)), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
}

bool BlockFetch::fetchBlock()
{
    // Cleared first so that a fetch that writes no count reads as the end of the result.
    m_fetched = 0;
    m_at = 0;
    const SQLRETURN rc
        = m_connection->watched(m_stmt, [this] { return SQLFetchScroll(m_stmt, SQL_FETCH_NEXT, 0); });
    if (rc == SQL_NO_DATA) {
        m_done = true;
        return false;
    }
    // raise throws, so a failed fetch never reaches the check below.
    if (!succeeded(rc))
        raise(SQL_HANDLE_STMT, m_stmt, m_connection, QStringLiteral("Unable to fetch a row"));
    // A successful fetch that brings no rows also ends the result.
    if (m_fetched == 0) {
        m_done = true;
        return false;
    }
    return true;
}

bool BlockFetch::next(std::vector<KivVariant> &values)
{
    for (;;) {
        if (m_done)
            return false;
        // The first call has m_at and m_fetched both at 0, so it fetches the first block.
        if (m_at >= m_fetched && !fetchBlock())
            return false;
        const SQLULEN row = m_at++;
        const SQLUSMALLINT status = m_status[row];
        // Skipped rows go round the loop again, fetching the next block when this one is used up.
        if (status == SQL_ROW_NOROW || status == SQL_ROW_DELETED)
            continue;
        if (status == SQL_ROW_ERROR)
            raise(SQL_HANDLE_STMT, m_stmt, m_connection, QStringLiteral("Unable to fetch a row"));
        values.resize(m_bound.size());
        for (size_t i = 0; i < m_bound.size(); ++i)
            values[i] = cell(i, row);
        return true;
    }
}

KivVariant BlockFetch::reread(size_t column, SQLULEN row)
{
    SQLUINTEGER extensions = 0;
    // SQLGetData on a block cursor needs both SQL_GD_BLOCK and SQL_GD_BOUND; if SQLGetInfo fails,
    // extensions stays 0 and the error below is raised.
    SQLGetInfo(static_cast<SQLHDBC>(m_connection->nativeHandle()), SQL_GETDATA_EXTENSIONS, &extensions,
        sizeof(extensions), nullptr);
    if (!(extensions & SQL_GD_BLOCK) || !(extensions & SQL_GD_BOUND)
        || !succeeded(
            SQLSetPos(m_stmt, static_cast<SQLSETPOSIROW>(row + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE)))
        raise(SQL_HANDLE_STMT, m_stmt, m_connection,
            QStringLiteral("A text value is longer than its column's declared size and the driver cannot "
                           "read it again whole"));
    return readColumn(m_stmt, static_cast<int>(column), m_columns[column], nullptr, m_connection);
}

KivVariant BlockFetch::cell(size_t column, SQLULEN row)
{
    const Column &b = m_bound[column];
    const SQLLEN ind = b.indicator[row];
    if (ind == SQL_NULL_DATA)
        return KivVariant::null();
    // Row r of the column starts r * bytes into its array.
    const char *p = b.data.get() + row * b.bytes;
    switch (b.form) {
    case Form::Integer: {
        qint64 v = 0;
        // memcpy reads the value without relying on the char array's alignment.
        std::memcpy(&v, p, sizeof(v));
        return KivVariant(v);
    }
    case Form::Bit:
        return KivVariant(*reinterpret_cast<const unsigned char *>(p) != 0);
    case Form::Double: {
        double v = 0;
        std::memcpy(&v, p, sizeof(v));
        return KivVariant(v);
    }
    case Form::Timestamp: {
        SQL_TIMESTAMP_STRUCT ts{};
        std::memcpy(&ts, p, sizeof(ts));
        return KivVariant(fromTimestamp(ts));
    }
    case Form::Time: {
        SQL_TIME_STRUCT tm{};
        std::memcpy(&tm, p, sizeof(tm));
        // 01:02:03 gives ((1 * 60 + 2) * 60 + 3) * 1000 = 3723000 milliseconds.
        return KivVariant(KivDate::fromMSecs(((tm.hour * 60LL + tm.minute) * 60LL + tm.second) * 1000LL));
    }
    case Form::Text:
    case Form::Decimal:
        break;
    }
    // Text: the whole value, or read again when the buffer cut it.
    const qsizetype capacity = static_cast<qsizetype>(b.bytes / sizeof(SQLWCHAR)) - 1;
    // The indicator counts bytes: an indicator of 50 is 25 units, more than 23, so the value was
    // cut; SQL_NO_TOTAL gives no length to check.
    if (ind == SQL_NO_TOTAL || ind / static_cast<SQLLEN>(sizeof(SQLWCHAR)) > capacity)
        return reread(column, row);
    const QString text
        = fromWide(reinterpret_cast<const SQLWCHAR *>(p), static_cast<qsizetype>(ind / sizeof(SQLWCHAR)));
    if (b.form == Form::Text)
        return KivVariant(text);
    return decimalValue(text, m_columns[column]);
}

} // namespace kivodbc
