#pragma once

// Reading a result of many rows in blocks: the columns are bound to arrays
// and each fetch brings up to a block of rows (SQL_ATTR_ROW_ARRAY_SIZE,
// SQL_ATTR_ROWS_FETCHED_PTR), instead of one fetch and one SQLGetData per
// column and row. Internal to the database layer.
//
// A result qualifies when every column has a fixed-size C form (numbers,
// dates, times, bits) or is text of a declared size the layer can bind
// whole, on a server that holds text to its declared size; long text,
// binary and unsized columns, and text on SQLite (whose declared sizes
// limit nothing), are read row by row. Should a bound text value still
// come back longer than its buffer, it is read again whole with SQLSetPos
// and SQLGetData where the driver offers that for block cursors, and an
// error is raised otherwise: a value is never handed out cut.

#include "runtime/db/OdbcValues.h"

#include <memory>
#include <vector>

namespace kivodbc {

class BlockFetch
{
public:
    // Binds the columns of the executed statement and sets the block size;
    // nullptr when the result does not qualify or the driver refuses a
    // block (the statement is then left as it was, for row-by-row reads).
    static std::unique_ptr<BlockFetch> start(
        SQLHSTMT stmt, const std::vector<ColumnInfo> &columns, KivConnection *connection);
    // Whether the server behind the connection holds text to its columns'
    // declared sizes, so that a text column can be bound.
    static bool declaredSizesHold(KivConnection &connection);
    ~BlockFetch();
    BlockFetch(const BlockFetch &) = delete;
    BlockFetch &operator=(const BlockFetch &) = delete;

    // The next row's values; false at the end of the result.
    bool next(std::vector<KivVariant> &values);

    // Unbinds the columns and sets the block size back to one row, so that
    // the handle can serve the next statement as a fresh one.
    static void reset(SQLHSTMT stmt) noexcept;

    // Rows per block for a row of `rowBytes` bound bytes.
    static SQLULEN blockRows(size_t rowBytes);

private:
    struct Column;
    BlockFetch(SQLHSTMT stmt, const std::vector<ColumnInfo> &columns, KivConnection *connection);
    bool bind();
    bool fetchBlock();
    KivVariant cell(size_t column, SQLULEN row);
    KivVariant reread(size_t column, SQLULEN row);

    SQLHSTMT m_stmt;
    const std::vector<ColumnInfo> &m_columns;
    KivConnection *m_connection;
    std::vector<Column> m_bound;
    std::vector<SQLUSMALLINT> m_status;
    SQLULEN m_rows = 0; // rows per block
    SQLULEN m_fetched = 0; // rows in the current block
    SQLULEN m_at = 0; // next row of the block to hand out
    bool m_done = false;
};

} // namespace kivodbc
