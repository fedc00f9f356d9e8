/*
 * Holds a query result over a statement handle borrowed from KivConnection. Open runs SQL through
 * the connection and attach adopts a handle from KivConnection::Execute; both then call LoadRows.
 * LoadRows reads the column descriptions and either loads every row into memory and gives the
 * handle back at once (static), or keeps one current row and the handle for streaming
 * (forward-only). Editing copies the current or a new row into an edit buffer with one change flag
 * per column. Update turns that buffer into a parameterised INSERT or UPDATE on the table named
 * after the first FROM, and navigation saves a pending edit before it moves.
 */
#include "runtime/db/KivDb.h"
#include "runtime/db/OdbcBlockFetch.h"
#include "runtime/db/OdbcSupport.h"
#include "runtime/db/OdbcValues.h"

#include <QHash>
#include <QRegularExpression>

using namespace kivodbc;

namespace {

// A column value of one row. Binary columns read row by row also keep their raw bytes, and isBytes
// tells fieldBytes and Update to use those bytes instead of the value.
struct Cell
{
    KivVariant value;
    QByteArray bytes;
    bool isBytes = false;
};
using Row = std::vector<Cell>;

// Add: a new row is pending; Edit: changes to the current row are pending. In both modes current()
// returns the edit buffer.
enum class EditMode { None, Add, Edit };

const QString kNoCurrent = QStringLiteral("Either BOF or EOF is True, or the current record has been "
                                          "deleted. Requested operation requires a current "
                                          "record.");

} // namespace

struct KivRecordset::Impl
{
    KivConnection *connection = nullptr;
    // Non-null only while rows remain to be read. A static recordset returns it right after
    // loading; a forward-only one keeps it until the end of the rows.
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    bool open = false;
    bool isStatic = true;
    int lockType = adLockReadOnly;
    QString sql;
    std::vector<ColumnInfo> columns;
    // Both are mutable so that names() can build the index lazily from const accessors.
    mutable QHash<QString, int> byName;
    mutable bool namesBuilt = false;
    std::vector<Row> rows; // static: all rows; forward-only: the current one
    qint64 pos = 0; // static: index of the current row
    bool streamEof = true; // forward-only: no current row
    // Set by the first MoveNext of a forward-only recordset. After that MoveFirst throws, and
    // isBOF can tell an empty result from rows that were read to the end.
    bool movedFromFirst = false;
    EditMode mode = EditMode::None;
    Row edit;
    // One flag per column. Only flagged columns enter the INSERT column list or the SET clause.
    std::vector<bool> changed;
    // Statements opened as recordsets read their rows in blocks where the
    // result and the driver allow; results of KivConnection::Execute (one
    // row as a rule) are read row by row.
    bool blockAllowed = false;
    // Non-null when BlockFetch::start accepted the statement; fetch then reads from it instead of
    // calling SQLFetch.
    std::unique_ptr<BlockFetch> block;
    // Reused buffer that receives one row's values from the block reader.
    std::vector<KivVariant> blockRow;
    bool readsInBlocks = false;

    // The block reader is destroyed and BlockFetch::reset applied before the handle goes back, and
    // the connection is told Columns so it also unbinds. Without a connection the handle is freed
    // directly. stmt is nulled, so a second call does nothing.
    void freeStatement() noexcept
    {
        if (stmt == SQL_NULL_HSTMT)
            return;
        // A recordset binds columns only to read in blocks, and never binds
        // parameters.
        KivConnection::Bound bound = KivConnection::Bound::Nothing;
        if (block) {
            block.reset();
            BlockFetch::reset(stmt);
            bound = KivConnection::Bound::Columns;
        }
        if (connection)
            connection->giveBackStatement(stmt, bound);
        else
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        stmt = SQL_NULL_HSTMT;
    }

    void takeColumns()
    {
        // New columns invalidate the name index, so it is rebuilt on the next look-up by name.
        columns = describeColumns(stmt);
        byName.clear();
        namesBuilt = false;
    }

    // The columns by lower-case name, built when a name is first looked up:
    // most statements of an import are read by position only.
    const QHash<QString, int> &names() const
    {
        if (!namesBuilt) {
            byName.clear();
            for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
                const QString key = columns[static_cast<size_t>(i)].name.toLower();
                // For duplicate names the first column wins: "select a.id, b.id" maps "id" to 0.
                if (!byName.contains(key))
                    byName.insert(key, i);
            }
            namesBuilt = true;
        }
        return byName;
    }

    // Fetches the next row into `row`; false at the end.
    bool fetch(Row &row)
    {
        // Cells filled from a block never carry bytes, since isBytes is cleared for every cell.
        if (block) {
            if (!block->next(blockRow))
                return false;
            // A row handed on to the static rows is empty here and is made
            // anew; the forward-only row is refilled in place.
            if (row.size() != columns.size()) {
                row.clear();
                row.resize(columns.size());
            }
            for (size_t i = 0; i < columns.size(); ++i) {
                Cell &c = row[i];
                c.value = std::move(blockRow[i]);
                c.isBytes = false;
                c.bytes.clear();
            }
            return true;
        }
        // Row-by-row path: SQL_NO_DATA ends the rows and any other failure throws. row.assign
        // resets every cell, and binary columns are given a bytes buffer to read into.
        const SQLRETURN rc = connection->watched(stmt, [this] { return SQLFetch(stmt); });
        if (rc == SQL_NO_DATA)
            return false;
        if (!succeeded(rc))
            raise(SQL_HANDLE_STMT, stmt, connection, QStringLiteral("Unable to fetch a row"));
        row.assign(columns.size(), Cell());
        for (size_t i = 0; i < columns.size(); ++i) {
            Cell &c = row[i];
            c.isBytes = isBinaryType(columns[i].sqlType);
            c.value = readColumn(
                stmt, static_cast<int>(i), columns[i], c.isBytes ? &c.bytes : nullptr, connection);
        }
        return true;
    }

    bool eof() const
    {
        // A pending new row is never at EOF, so field() can read it back. For a static set with 3
        // rows, pos 3 is EOF.
        if (mode == EditMode::Add)
            return false;
        return isStatic ? pos >= static_cast<qint64>(rows.size()) : streamEof;
    }

    const Row *current() const
    {
        if (mode != EditMode::None)
            return &edit;
        if (eof())
            return nullptr;
        // Forward-only keeps its single current row at rows.front().
        return isStatic ? &rows[static_cast<size_t>(pos)] : &rows.front();
    }

    // The look-up is case-insensitive because both the index keys and the wanted name are
    // lower-cased.
    int indexOf(const QString &name) const
    {
        const QHash<QString, int> &index = names();
        const auto it = index.constFind(name.toLower());
        if (it == index.constEnd())
            throw KivError(kErrNotFound,
                QStringLiteral("Item cannot be found in the collection corresponding to "
                               "the requested name or ordinal."));
        return it.value();
    }
};

KivRecordset::KivRecordset()
    : d(std::make_unique<Impl>())
{ }

KivRecordset::~KivRecordset()
{
    Close();
}

void KivRecordset::Open(const QString &sql, KivConnection &connection, int cursorType, int lockType)
{
    // Both checks come before executeDirect; if executeDirect throws, this object stays closed and
    // untouched.
    if (d->open)
        throw KivError(kErrProvider, QStringLiteral("Operation is not allowed when the object is open."));
    if (!connection.isOpen())
        throw KivError(kErrClosed, QStringLiteral("Operation is not allowed when the object is closed."));
    connection.setErrors({});
    SQLHSTMT stmt = static_cast<SQLHSTMT>(connection.executeDirect(sql));
    d->sql = sql;
    d->lockType = lockType;
    // Any cursor type other than forward-only, or a client-side connection, gives a static set:
    // adOpenKeyset on a server-side connection loads all rows.
    d->isStatic = cursorType != adOpenForwardOnly || connection.CursorLocation() == adUseClient;
    d->stmt = stmt;
    d->connection = &connection;
    d->mode = EditMode::None;
    d->blockAllowed = true;
    // Registration comes before LoadRows, so the Close run by a failing LoadRows also unregisters.
    connection.registerChild(this);
    d->open = true;
    LoadRows();
}

// Reads the columns of the open statement, then every row (static cursor)
// or the first row (forward-only); closes the recordset on any error.
void KivRecordset::LoadRows()
{
    try {
        d->takeColumns();
        if (d->blockAllowed)
            d->block = BlockFetch::start(d->stmt, d->columns, d->connection);
        // Records whether BlockFetch took the statement, for readsInBlocks().
        d->readsInBlocks = d->block != nullptr;
        // All rows are loaded and the handle is returned at once, so the rows stay readable while
        // the connection runs other statements.
        if (d->isStatic) {
            Row row;
            while (d->fetch(row))
                d->rows.push_back(std::move(row));
            d->freeStatement();
            d->pos = 0;
        } else {
            // A single row slot, refilled by each MoveNext. The handle goes back as soon as the
            // first fetch finds no row.
            d->rows.assign(1, Row());
            d->streamEof = !d->fetch(d->rows.front());
            if (d->streamEof)
                d->freeStatement();
        }
    } catch (...) {
        // Closing returns the handle and unregisters, so a failure does not leave a half-loaded
        // recordset open.
        Close();
        throw;
    }
}

void KivRecordset::attach(KivConnection &connection, void *statementHandle)
{
    // Close drops any earlier result first. A handle from Execute is never read in blocks and is
    // always read-only.
    Close();
    d->connection = &connection;
    d->stmt = static_cast<SQLHSTMT>(statementHandle);
    d->isStatic = connection.CursorLocation() == adUseClient;
    d->lockType = adLockReadOnly;
    d->blockAllowed = false;
    connection.registerChild(this);
    d->open = true;
    LoadRows();
}

bool KivRecordset::isOpen() const
{
    return d->open;
}

// A second call finds nothing to release.
void KivRecordset::Close() noexcept
{
    if (!d)
        return;
    d->freeStatement();
    if (d->connection)
        d->connection->unregisterChild(this);
    d->connection = nullptr;
    d->open = false;
    d->rows.clear();
    d->columns.clear();
    d->byName.clear();
    d->namesBuilt = false;
    d->pos = 0;
    d->streamEof = true;
    d->movedFromFirst = false;
    d->readsInBlocks = false;
    d->mode = EditMode::None;
    d->edit.clear();
    d->changed.clear();
}

// Called by KivConnection::Close. The recordset stays open: static rows remain readable, a
// forward-only one shows EOF, and a later Update throws because the connection is gone.
void KivRecordset::connectionClosing() noexcept
{
    d->freeStatement();
    d->connection = nullptr;
    if (!d->isStatic) {
        // A streamed result cannot go on without its connection.
        d->streamEof = true;
    }
}

static void requireOpen(bool open)
{
    if (!open)
        throw KivError(kErrClosed, QStringLiteral("Operation is not allowed when the object is closed."));
}

bool KivRecordset::isEOF() const
{
    requireOpen(d->open);
    return d->eof();
}

// A static set is at BOF only when it has no rows; a forward-only one only when no row was ever
// read.
bool KivRecordset::isBOF() const
{
    requireOpen(d->open);
    if (d->mode == EditMode::Add)
        return false;
    // Without a move before the first row, BOF is true only for an empty set.
    return d->isStatic ? d->rows.empty() : (d->streamEof && !d->movedFromFirst);
}

// A pending edit is saved first. On a forward-only set this is a no-op before the first MoveNext
// and an error after it.
void KivRecordset::MoveFirst()
{
    requireOpen(d->open);
    if (d->mode != EditMode::None)
        Update();
    if (d->isStatic) {
        d->pos = 0;
        return;
    }
    if (d->movedFromFirst)
        throw KivError(kErrNotUpdatable, QStringLiteral("Rowset does not support fetching backward."));
}

// A pending edit is saved first and moving past EOF throws. A forward-only set with no handle left
// reports EOF instead of fetching.
void KivRecordset::MoveNext()
{
    requireOpen(d->open);
    if (d->mode != EditMode::None)
        Update();
    if (d->eof())
        throw KivError(kErrBofEof, kNoCurrent);
    if (d->isStatic) {
        ++d->pos;
        return;
    }
    d->movedFromFirst = true;
    if (d->stmt == SQL_NULL_HSTMT) {
        d->streamEof = true;
        return;
    }
    d->streamEof = !d->fetch(d->rows.front());
    if (d->streamEof)
        d->freeStatement();
}

bool KivRecordset::readsInBlocks() const
{
    return d->readsInBlocks;
}

qint64 KivRecordset::RecordCount() const
{
    requireOpen(d->open);
    // For a static set the count includes rows added through AddNew and Update.
    return d->isStatic ? static_cast<qint64>(d->rows.size()) : -1;
}

int KivRecordset::fieldCount() const
{
    requireOpen(d->open);
    return static_cast<int>(d->columns.size());
}

QString KivRecordset::fieldName(int index) const
{
    requireOpen(d->open);
    if (index < 0 || index >= static_cast<int>(d->columns.size()))
        throw KivError(kErrNotFound,
            QStringLiteral("Item cannot be found in the collection corresponding to the "
                           "requested name or ordinal."));
    return d->columns[static_cast<size_t>(index)].name;
}

KivVariant KivRecordset::field(int index) const
{
    requireOpen(d->open);
    // The index is checked before the current row, so a bad index reports not-found even at EOF.
    if (index < 0 || index >= static_cast<int>(d->columns.size()))
        throw KivError(kErrNotFound,
            QStringLiteral("Item cannot be found in the collection corresponding to the "
                           "requested name or ordinal."));
    const Row *row = d->current();
    if (!row)
        throw KivError(kErrBofEof, kNoCurrent);
    return (*row)[static_cast<size_t>(index)].value;
}

KivVariant KivRecordset::field(const QString &name) const
{
    requireOpen(d->open);
    return field(d->indexOf(name));
}

bool KivRecordset::hasField(const QString &name) const
{
    // Returns false on a closed recordset instead of throwing.
    return d->open && d->names().contains(name.toLower());
}

QByteArray KivRecordset::fieldBytes(const QString &name) const
{
    requireOpen(d->open);
    const int i = d->indexOf(name);
    const Row *row = d->current();
    if (!row)
        throw KivError(kErrBofEof, kNoCurrent);
    const Cell &c = (*row)[static_cast<size_t>(i)];
    // Cells without raw bytes give their value's text encoded as UTF-8.
    return c.isBytes ? c.bytes : c.value.toString().toUtf8();
}

static void requireUpdatable(int lockType)
{
    // Only adLockReadOnly is refused; any other lock type allows editing.
    if (lockType == adLockReadOnly)
        throw KivError(kErrNotUpdatable,
            QStringLiteral("Current Recordset does not support updating. This may be "
                           "a limitation of the provider, or of the selected locktype."));
}

void KivRecordset::AddNew()
{
    requireOpen(d->open);
    requireUpdatable(d->lockType);
    // A pending edit is saved first. In the new row every cell is null and no column is flagged,
    // so columns never set are left out of the INSERT and the server fills them.
    if (d->mode != EditMode::None)
        Update();
    d->mode = EditMode::Add;
    d->edit.assign(d->columns.size(), Cell());
    for (Cell &c : d->edit)
        c.value = KivVariant::null();
    d->changed.assign(d->columns.size(), false);
}

void KivRecordset::setField(const QString &name, const KivVariant &value)
{
    requireOpen(d->open);
    requireUpdatable(d->lockType);
    const int i = d->indexOf(name);
    // The first setField on an existing row copies that row into the edit buffer and enters Edit
    // mode. In Add mode the value goes into the new row. A set value always replaces any raw
    // bytes.
    if (d->mode == EditMode::None) {
        const Row *row = d->current();
        if (!row)
            throw KivError(kErrBofEof, kNoCurrent);
        d->edit = *row;
        d->changed.assign(d->columns.size(), false);
        d->mode = EditMode::Edit;
    }
    Cell &c = d->edit[static_cast<size_t>(i)];
    c.value = value;
    c.bytes.clear();
    c.isBytes = false;
    d->changed[static_cast<size_t>(i)] = true;
}

void KivRecordset::setFieldBytes(const QString &name, const QByteArray &bytes)
{
    // The bytes as Latin-1 text become the visible value; raw bytes and isBytes are then attached
    // so Update binds the bytes.
    setField(name, KivVariant(QString::fromLatin1(bytes)));
    Cell &c = d->edit[static_cast<size_t>(d->indexOf(name))];
    c.bytes = bytes;
    c.isBytes = true;
}

namespace {

// The table of a single-table statement: the name after the first FROM.
QString tableOf(const QString &sql)
{
    // The regular expression is compiled once and is case-insensitive. It captures the name after
    // the first word "from": a double-quoted, bracketed or back-quoted name, or a dotted name of
    // word characters, "$" and "#", optionally followed by further dotted parts. "select * from
    // dbo.Orders where id = 1" gives "dbo.Orders"; no match gives an empty string.
    static const QRegularExpression re(
        QStringLiteral(
            "\\bfrom\\s+(\"[^\"]+\"|\\[[^\\]]+\\]|`[^`]+`|[\\w.$#]+(?:\\.(?:\"[^\"]+\"|[\\w$#]+))*)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(sql);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString unquoted(const QString &name)
{
    // Strips one pair of matching delimiters: "[Order Details]" becomes "Order Details". Anything
    // else is returned unchanged.
    if (name.size() >= 2
        && ((name.front() == QLatin1Char('"') && name.back() == QLatin1Char('"'))
            || (name.front() == QLatin1Char('[') && name.back() == QLatin1Char(']'))
            || (name.front() == QLatin1Char('`') && name.back() == QLatin1Char('`'))))
        return name.mid(1, name.size() - 2);
    return name;
}

QStringList primaryKeyOf(KivConnection &connection, const QString &table)
{
    QStringList keys;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    // A handle is allocated directly, outside the spare pool. The Free guard releases it on every
    // exit, including an exception from watched.
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(connection.nativeHandle()), &stmt)))
        return keys;
    struct Free
    {
        SQLHSTMT h;
        ~Free() { SQLFreeHandle(SQL_HANDLE_STMT, h); }
    } free{stmt};
    QString name = unquoted(table);
    // Splits at the last dot: "dbo.Orders" gives schema "dbo" and name "Orders". Without a dot, no
    // schema is passed to the driver.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString schema;
    if (dot >= 0) {
        schema = unquoted(name.left(dot));
        name = unquoted(name.mid(dot + 1));
    }
    std::vector<SQLWCHAR> wname = toWide(name);
    std::vector<SQLWCHAR> wschema = toWide(schema);
    SQLRETURN rc = connection.watched(stmt, [&] {
        return SQLPrimaryKeysW(stmt, nullptr, 0, schema.isEmpty() ? nullptr : wschema.data(),
            schema.isEmpty() ? 0 : static_cast<SQLSMALLINT>(schema.size()), wname.data(),
            static_cast<SQLSMALLINT>(name.size()));
    });
    // Any failure gives an empty or partial list. An empty list makes Update fall back to matching
    // by values.
    if (succeeded(rc)) {
        while (succeeded(connection.watched(stmt, [stmt] { return SQLFetch(stmt); }))) {
            SQLWCHAR col[256];
            SQLLEN ind = 0;
            // Column 4 of the SQLPrimaryKeys result is COLUMN_NAME. The indicator counts bytes, so
            // it is halved into characters and capped at 255, the buffer's 256 characters less the
            // terminator.
            if (succeeded(SQLGetData(stmt, 4, SQL_C_WCHAR, col, sizeof(col), &ind)) && ind > 0)
                keys.append(fromWide(col, qMin<qsizetype>(ind / static_cast<SQLLEN>(sizeof(SQLWCHAR)), 255)));
        }
    }
    return keys;
}

} // namespace

void KivRecordset::Update()
{
    requireOpen(d->open);
    // Without a pending edit there is nothing to write.
    if (d->mode == EditMode::None)
        return;
    requireUpdatable(d->lockType);
    KivConnection *conn = d->connection;
    if (!conn || !conn->isOpen())
        throw KivError(kErrClosed, QStringLiteral("Operation is not allowed when the object is closed."));
    const QString table = tableOf(d->sql);
    if (table.isEmpty())
        throw KivError(kErrNotUpdatable,
            QStringLiteral("Insufficient base table information for updating or "
                           "refreshing."));
    // SET values come first and WHERE values after, matching the order of the "?" marks. Each
    // column adds at most one of each, hence the capacity of two per column.
    std::vector<ParamBuffer> params;
    params.reserve(d->columns.size() * 2);
    QStringList names;
    QString sql;
    auto addParam = [&](const Cell &cell, const ColumnInfo &column) {
        params.emplace_back();
        params.back().setValue(cell.value, column.sqlType, cell.isBytes ? &cell.bytes : nullptr);
    };
    if (d->mode == EditMode::Add) {
        QStringList marks;
        for (size_t i = 0; i < d->columns.size(); ++i) {
            if (!d->changed[i])
                continue;
            names.append(d->columns[i].name);
            marks.append(QStringLiteral("?"));
            addParam(d->edit[i], d->columns[i]);
        }
        // A new row with no column set inserts server defaults only.
        if (names.isEmpty())
            sql = QLatin1String("INSERT INTO ") + table + QLatin1String(" DEFAULT VALUES");
        else
            sql = QLatin1String("INSERT INTO ") + table + QLatin1String(" (")
                + names.join(QLatin1String(", ")) + QLatin1String(") VALUES (")
                + marks.join(QLatin1String(", ")) + QLatin1Char(')');
    } else {
        // The row as last read, not the edit buffer, so the WHERE clause matches what the server
        // holds.
        const Row &original = d->isStatic ? d->rows[static_cast<size_t>(d->pos)] : d->rows.front();
        QStringList sets;
        for (size_t i = 0; i < d->columns.size(); ++i) {
            if (!d->changed[i])
                continue;
            sets.append(d->columns[i].name + QLatin1String(" = ?"));
            addParam(d->edit[i], d->columns[i]);
        }
        // Nothing changed: edit mode ends without running any statement.
        if (sets.isEmpty()) {
            d->mode = EditMode::None;
            return;
        }
        // The row is found by its primary key when the statement selected
        // all of it, otherwise by every original value that compares exactly.
        QList<int> keyColumns;
        const QStringList pk = primaryKeyOf(*conn, table);
        // The primary key is used only if every key column is in the result. One missing column,
        // as with a key (id) and "select name, qty", drops the whole key and the fallback below is
        // used.
        for (const QString &k : pk) {
            const auto it = d->names().constFind(k.toLower());
            if (it == d->names().constEnd()) {
                keyColumns.clear();
                break;
            }
            keyColumns.append(it.value());
        }
        if (keyColumns.isEmpty()) {
            for (int i = 0; i < static_cast<int>(d->columns.size()); ++i) {
                const SQLSMALLINT t = d->columns[static_cast<size_t>(i)].sqlType;
                // Binary, long text and floating-point columns are left out of the value match.
                if (!isBinaryType(t) && t != SQL_LONGVARCHAR && t != SQL_WLONGVARCHAR && t != SQL_REAL
                    && t != SQL_FLOAT && t != SQL_DOUBLE)
                    keyColumns.append(i);
            }
        }
        QStringList where;
        for (int i : keyColumns) {
            const Cell &cell = original[static_cast<size_t>(i)];
            const ColumnInfo &column = d->columns[static_cast<size_t>(i)];
            // An empty original value is also matched with IS NULL and takes no parameter.
            if (cell.value.isNull() || cell.value.isEmpty()) {
                where.append(column.name + QLatin1String(" IS NULL"));
            } else {
                where.append(column.name + QLatin1String(" = ?"));
                addParam(cell, column);
            }
        }
        sql = QLatin1String("UPDATE ") + table + QLatin1String(" SET ") + sets.join(QLatin1String(", "));
        if (!where.isEmpty())
            sql += QLatin1String(" WHERE ") + where.join(QLatin1String(" AND "));
    }

    // The handle comes from the pool. Guard gives it back with the default Bound::Parameters on
    // every exit, so the prepared text and the bound parameters are reset.
    SQLHSTMT stmt = static_cast<SQLHSTMT>(conn->takeStatement());
    struct Guard
    {
        KivConnection *c;
        SQLHSTMT h;
        ~Guard() { c->giveBackStatement(h); }
    } guard{conn, stmt};
    std::vector<SQLWCHAR> text = toWide(sql);
    if (!succeeded(conn->watched(
            stmt, [&] { return SQLPrepareW(stmt, text.data(), static_cast<SQLINTEGER>(text.size() - 1)); })))
        raise(SQL_HANDLE_STMT, stmt, conn, QStringLiteral("Unable to prepare the update"));
    for (size_t i = 0; i < params.size(); ++i) {
        // Parameter numbers are 1-based, hence i + 1.
        if (!succeeded(params[i].bind(stmt, static_cast<SQLUSMALLINT>(i + 1))))
            raise(SQL_HANDLE_STMT, stmt, conn, QStringLiteral("Unable to bind a value"));
    }
    const SQLRETURN rc = conn->watched(stmt, [stmt] { return SQLExecute(stmt); });
    if (!succeeded(rc) && rc != SQL_NO_DATA)
        raise(SQL_HANDLE_STMT, stmt, conn, QStringLiteral("Unable to save the row"));
    SQLLEN affected = -1;
    SQLRowCount(stmt, &affected);
    // MySQL and MariaDB count changed rows, not matched ones: a save that
    // changes nothing reports 0 there, so only other servers are checked.
    const QString dbms = conn->DbmsName().toLower();
    const bool countsChangedRows
        = dbms.contains(QLatin1String("mysql")) || dbms.contains(QLatin1String("mariadb"));
    // A zero count for an edit means no row matched. The throw happens before the mode is reset,
    // so the edit stays pending. Inserts are not checked.
    if (d->mode == EditMode::Edit && affected == 0 && !countsChangedRows)
        throw KivError(kErrRowNotLocated,
            QStringLiteral("Row cannot be located for updating. Some values may "
                           "have been changed since it was last read."));
    // On success the buffer becomes the stored row. A new row is appended to a static set and
    // becomes current; a forward-only set replaces its single row.
    if (d->mode == EditMode::Add) {
        if (d->isStatic) {
            d->rows.push_back(d->edit);
            d->pos = static_cast<qint64>(d->rows.size()) - 1;
        } else {
            d->rows.assign(1, d->edit);
        }
    } else if (d->isStatic) {
        d->rows[static_cast<size_t>(d->pos)] = d->edit;
    } else {
        d->rows.front() = d->edit;
    }
    d->mode = EditMode::None;
    d->edit.clear();
    d->changed.clear();
}
