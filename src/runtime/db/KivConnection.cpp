/*
 * Manages one ODBC connection handle and lends statement handles to the recordsets and commands
 * built on it. Open maps the classic string to an ODBC one, connects without prompting, notes
 * which sockets appeared during the connect and reads the DBMS name. Statement handles go out
 * through takeStatement and come back through giveBackStatement, which keeps up to four closed and
 * reset handles for reuse. Every driver call that may wait on the server runs through watched,
 * which arms the shared StatementWatchdog with this connection's sockets and command time-out.
 * Recordsets and commands register themselves, so Close can make them hand back their handles
 * before the spares, any open transaction and the connection handle are released.
 */
#include "runtime/db/ConnectionStringMap.h"
#include "runtime/db/KivDb.h"
#include "runtime/db/OdbcSupport.h"
#include "runtime/db/StatementWatchdog.h"

#include <algorithm>

using namespace kivodbc;

// Private state of the connection. dbc is null and open is false until Open succeeds; Close
// returns both to that state.
struct KivConnection::Impl
{
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool open = false;
    QString connectionString;
    int connectionTimeout = 15;
    int commandTimeout = 30;
    // Read by KivRecordset through CursorLocation(): with adUseClient, every recordset on this
    // connection loads all its rows into memory.
    int cursorLocation = adUseServer;
    // Diagnostics of the last failing operation. Open, Execute, BeginTrans and CommitTrans clear
    // them first, so a success leaves the list empty.
    QList<KivProviderError> errors;
    // Non-owning pointers. Each child removes itself through unregisterChild, and Close clears
    // both lists after notifying the children.
    std::vector<KivRecordset *> recordsets;
    std::vector<KivCommand *> commands;
    // Finished handles kept for reuse, with the query time-out each carries
    // (closing and resetting a handle leaves its attributes as they were).
    struct Spare
    {
        SQLHSTMT stmt;
        int timeout;
    };
    std::vector<Spare> spareStatements;
    // For each handle currently lent out, the query time-out it was given when taken.
    // giveBackStatement moves that value into the spare entry; a handle missing from this list is
    // filed with -1, so its next taker sets the time-out again.
    std::vector<std::pair<SQLHSTMT, int>> takenTimeouts;
    QString dbmsName;
    // The sockets the driver opened for this connection, for the watchdog.
    std::vector<DriverSocket> sockets;
    // Set only after auto-commit was switched off successfully. While it is set, Close rolls back
    // before disconnecting.
    bool inTransaction = false;
};

namespace {
// Enough for a query, the check beside it and a nested look-up; more spare
// handles would only hold driver memory.
constexpr size_t kMaxSpareStatements = 4;
} // namespace

KivConnection::KivConnection()
    : d(std::make_unique<Impl>())
{ }

KivConnection::~KivConnection()
{
    // Close is noexcept and also runs the children's connectionClosing, so recordsets still alive
    // after this object give up their handles first.
    Close();
}

void KivConnection::setConnectionString(const QString &text)
{
    d->connectionString = text;
}

QString KivConnection::ConnectionString() const
{
    return d->connectionString;
}

void KivConnection::setConnectionTimeout(int seconds)
{
    d->connectionTimeout = seconds;
}

int KivConnection::ConnectionTimeout() const
{
    return d->connectionTimeout;
}

void KivConnection::setCommandTimeout(int seconds)
{
    d->commandTimeout = seconds;
}

int KivConnection::CommandTimeout() const
{
    return d->commandTimeout;
}

void KivConnection::setCursorLocation(int location)
{
    d->cursorLocation = location;
}

int KivConnection::CursorLocation() const
{
    return d->cursorLocation;
}

// Parses the stored string on every call and compares both keys after normalizedKey. The value of
// the first matching item is returned; with no match the result is an empty QString.
QString KivConnection::Property(const QString &name) const
{
    const QString wanted = normalizedKey(name);
    for (const ClassicItem &item : parseClassic(d->connectionString)) {
        if (normalizedKey(item.key) == wanted)
            return item.value;
    }
    return QString();
}

QString KivConnection::toOdbcConnectionString(
    const QString &classic, int connectionTimeoutSeconds, int commandTimeoutSeconds)
{
    // Uses currentRegistry(), so the mapping reflects the drivers and data sources registered at
    // the moment of the call, not at construction.
    return mapConnectionString(classic, connectionTimeoutSeconds, commandTimeoutSeconds, currentRegistry());
}

QString KivConnection::toOdbcConnectionString(const QString &classic, int connectionTimeoutSeconds,
    int commandTimeoutSeconds, const KivOdbcRegistry &registry)
{
    return mapConnectionString(classic, connectionTimeoutSeconds, commandTimeoutSeconds, registry);
}

QString KivConnection::quoteClassicValue(const QString &value)
{
    return quoteClassic(value);
}

QString KivConnection::maskPassword(const QString &connectionString, const QString &mask)
{
    return maskSecrets(connectionString, mask);
}

// Order matters: checks, then mapping, then handle allocation, login time-out, connect, and only
// then the state change. A failure at any step leaves the object closed with no handle held.
void KivConnection::Open(const QString &user, const QString &password)
{
    if (d->open)
        throw KivError(kErrProvider, QStringLiteral("Operation is not allowed when the object is open."));
    d->errors.clear();
    // Without a string the driver manager would fall back to a data source
    // named "Default"; nothing is opened instead.
    if (d->connectionString.trimmed().isEmpty())
        throw KivError(kErrProvider, QStringLiteral("The connection string is empty; nothing is opened."));
    // User and password are appended to a copy as later items, quoted with quoteClassic so a ";"
    // in a password cannot split it. The stored connection string is not changed.
    QString classic = d->connectionString;
    if (!user.isEmpty())
        classic += QLatin1String(";User ID=") + quoteClassic(user);
    if (!password.isEmpty())
        classic += QLatin1String(";Password=") + quoteClassic(password);
    const QString odbc = toOdbcConnectionString(classic, d->connectionTimeout, d->commandTimeout);

    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, environment(), &dbc)))
        raise(SQL_HANDLE_ENV, environment(), this, QStringLiteral("Unable to allocate a connection handle"));
    // With 0 the attribute is left unset, so the driver's own login time-out applies.
    if (d->connectionTimeout > 0) {
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(d->connectionTimeout)), 0);
    }
    // toWide returns the text with a terminating character, hence size() - 1 as the length passed
    // to the driver.
    std::vector<SQLWCHAR> in = toWide(odbc);
    // The completed connection string the driver writes here is not used afterwards.
    SQLWCHAR outText[1024];
    SQLSMALLINT outLen = 0;
    // The sockets that appear during the connect are the driver's for this
    // connection (the program connects from one thread).
    const std::vector<DriverSocket> socketsBefore = ProcessSockets();
    const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, in.data(), static_cast<SQLSMALLINT>(in.size() - 1),
        outText, 1024, &outLen, SQL_DRIVER_NOPROMPT);
    // The diagnostics live on the connection handle, so they are read before the handle is freed.
    if (!succeeded(rc)) {
        QList<KivProviderError> errors = diagnostics(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        d->errors = errors;
        QString text = describe(errors, QStringLiteral("Unable to connect"));
        // SQLSTATE IM002 is the driver manager's "data source not found and no default driver"
        // code. The mapped string is added with its secrets masked so the chosen driver can be
        // seen in the message.
        if (!errors.isEmpty() && errors.first().SQLState == QLatin1String("IM002"))
            text += QLatin1String(" (ODBC connection string: ") + maskPassword(odbc) + QLatin1Char(')');
        throw KivError(errorNumberFor(errors), text);
    }
    d->dbc = dbc;
    d->open = true;
    // Sockets present after the connect but not before; watched hands them to the watchdog.
    d->sockets = AddedSockets(socketsBefore, ProcessSockets());
    SQLWCHAR name[256];
    SQLSMALLINT nameLen = 0;
    // SQLGetInfoW reports the length in bytes. For "MariaDB", 14 bytes divided by sizeof(SQLWCHAR)
    // == 2 gives 7 characters. On failure dbmsName stays empty, which Update treats as a server
    // whose row count is checked.
    if (succeeded(SQLGetInfoW(dbc, SQL_DBMS_NAME, name, sizeof(name), &nameLen)))
        d->dbmsName = fromWide(name, nameLen / static_cast<SQLSMALLINT>(sizeof(SQLWCHAR)));
}

bool KivConnection::isOpen() const
{
    return d->open;
}

void KivConnection::Close() noexcept
{
    // d is only null if the object has no private state, so there is nothing to release.
    if (!d)
        return;
    // Children give their statement handles back before the connection goes.
    const std::vector<KivRecordset *> recordsets = d->recordsets;
    for (KivRecordset *rs : recordsets)
        rs->connectionClosing();
    const std::vector<KivCommand *> commands = d->commands;
    for (KivCommand *cmd : commands)
        cmd->connectionClosing();
    d->recordsets.clear();
    d->commands.clear();
    for (const Impl::Spare &spare : d->spareStatements)
        SQLFreeHandle(SQL_HANDLE_STMT, spare.stmt);
    d->spareStatements.clear();
    d->takenTimeouts.clear();
    if (d->dbc != SQL_NULL_HDBC) {
        // A driver refuses to disconnect inside a transaction: roll it back.
        if (d->open && d->inTransaction) {
            try {
                // With a null statement handle the watchdog watches the connection itself. A
                // time-out error thrown by watched is swallowed here because Close is noexcept.
                watched(nullptr, [this] { return SQLEndTran(SQL_HANDLE_DBC, d->dbc, SQL_ROLLBACK); });
            } catch (const KivError &) {
                // The connection goes anyway.
            }
        }
        if (d->open)
            SQLDisconnect(d->dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, d->dbc);
        d->dbc = SQL_NULL_HDBC;
    }
    d->open = false;
    d->inTransaction = false;
    d->dbmsName.clear();
    d->sockets.clear();
}

// The row count is read before the handle is given away. count starts at -1, so a driver that
// reports nothing yields -1.
std::unique_ptr<KivRecordset> KivConnection::Execute(const QString &sql, qint64 *recordsAffected)
{
    if (!d->open)
        throw KivError(kErrClosed, QStringLiteral("Operation is not allowed when the object is closed."));
    d->errors.clear();
    SQLHSTMT stmt = static_cast<SQLHSTMT>(executeDirect(sql));
    if (recordsAffected) {
        SQLLEN count = -1;
        SQLRowCount(stmt, &count);
        *recordsAffected = count;
    }
    auto rs = std::make_unique<KivRecordset>();
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    // With result columns, the recordset takes over the handle and reads it. Otherwise the handle
    // goes straight back to the pool and the caller gets a closed recordset.
    if (columns > 0) {
        rs->attach(*this, stmt);
    } else {
        giveBackStatement(stmt, Bound::Nothing);
    }
    return rs;
}

// There is no nesting: a second call while a transaction is active only sets auto-commit off
// again.
void KivConnection::BeginTrans()
{
    if (!d->open)
        throw KivError(kErrClosed, QStringLiteral("Operation is not allowed when the object is closed."));
    d->errors.clear();
    if (!succeeded(SQLSetConnectAttr(d->dbc, SQL_ATTR_AUTOCOMMIT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_OFF)), 0)))
        raise(SQL_HANDLE_DBC, d->dbc, this, QStringLiteral("Unable to start a transaction"));
    d->inTransaction = true;
}

void KivConnection::CommitTrans()
{
    if (!d->open)
        throw KivError(kErrClosed, QStringLiteral("Operation is not allowed when the object is closed."));
    if (!d->inTransaction)
        throw KivError(kErrProvider, QStringLiteral("No transaction is active."));
    d->errors.clear();
    // If the commit fails, inTransaction stays true, so a later RollbackTrans or Close still rolls
    // back. Failing to restore auto-commit is not reported.
    if (!succeeded(watched(nullptr, [this] { return SQLEndTran(SQL_HANDLE_DBC, d->dbc, SQL_COMMIT); })))
        raise(SQL_HANDLE_DBC, d->dbc, this, QStringLiteral("Unable to commit the transaction"));
    d->inTransaction = false;
    SQLSetConnectAttr(d->dbc, SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON)), 0);
}

// The flag is cleared and auto-commit restored even when the rollback failed or timed out.
void KivConnection::RollbackTrans() noexcept
{
    if (!d->open || !d->inTransaction)
        return;
    try {
        watched(nullptr, [this] { return SQLEndTran(SQL_HANDLE_DBC, d->dbc, SQL_ROLLBACK); });
    } catch (const KivError &) {
        // Nothing to report on an error path; the connection is lost anyway.
    }
    d->inTransaction = false;
    SQLSetConnectAttr(d->dbc, SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON)), 0);
}

bool KivConnection::inTransaction() const
{
    return d->inTransaction;
}

QList<KivProviderError> KivConnection::errors() const
{
    return d->errors;
}

QString KivConnection::DbmsName() const
{
    return d->dbmsName;
}

void *KivConnection::nativeHandle() const
{
    return d->dbc;
}

void KivConnection::setErrors(QList<KivProviderError> errors)
{
    d->errors = std::move(errors);
}

// Repeated registration of the same child is ignored, so each pointer appears at most once in the
// list.
void KivConnection::registerChild(KivRecordset *rs)
{
    if (std::find(d->recordsets.begin(), d->recordsets.end(), rs) == d->recordsets.end())
        d->recordsets.push_back(rs);
}

void KivConnection::unregisterChild(KivRecordset *rs)
{
    d->recordsets.erase(std::remove(d->recordsets.begin(), d->recordsets.end(), rs), d->recordsets.end());
}

void KivConnection::registerChild(KivCommand *cmd)
{
    if (std::find(d->commands.begin(), d->commands.end(), cmd) == d->commands.end())
        d->commands.push_back(cmd);
}

void KivConnection::unregisterChild(KivCommand *cmd)
{
    d->commands.erase(std::remove(d->commands.begin(), d->commands.end(), cmd), d->commands.end());
}

// Spare handles are reused last-in first-out. The time-out is set only when it differs from the
// one the handle carries: a spare with 30 s under a command time-out of 60 s gets
// applyQueryTimeout(60), and (stmt, 60) is recorded. A new handle starts from -1, so it is always
// set.
void *KivConnection::takeStatement()
{
    if (!d->open)
        throw KivError(kErrClosed, QStringLiteral("Operation is not allowed when the object is closed."));
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    int applied = -1; // not known: a new handle has the driver's default
    if (!d->spareStatements.empty()) {
        stmt = d->spareStatements.back().stmt;
        applied = d->spareStatements.back().timeout;
        d->spareStatements.pop_back();
    } else if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, d->dbc, &stmt))) {
        raise(SQL_HANDLE_DBC, d->dbc, this, QStringLiteral("Unable to allocate a statement"));
    }
    if (applied != d->commandTimeout)
        applyQueryTimeout(stmt, d->commandTimeout);
    d->takenTimeouts.emplace_back(stmt, d->commandTimeout);
    return stmt;
}

void *KivConnection::executeDirect(const QString &sql)
{
    SQLHSTMT stmt = static_cast<SQLHSTMT>(takeStatement());
    std::vector<SQLWCHAR> text = toWide(sql);
    SQLRETURN rc = SQL_ERROR;
    // A time-out thrown by watched would otherwise leak the handle, so it is given back before the
    // error is rethrown.
    try {
        rc = watched(stmt,
            [&] { return SQLExecDirectW(stmt, text.data(), static_cast<SQLINTEGER>(text.size() - 1)); });
    } catch (const KivError &) {
        giveBackStatement(stmt, Bound::Nothing);
        throw;
    }
    // SQL_NO_DATA, which ODBC returns for example for a searched UPDATE or DELETE that touches no
    // rows, counts as success and the handle is returned to the caller.
    if (!succeeded(rc) && rc != SQL_NO_DATA) {
        QList<KivProviderError> errors = diagnostics(SQL_HANDLE_STMT, stmt);
        giveBackStatement(stmt, Bound::Nothing);
        d->errors = errors;
        throw KivError(errorNumberFor(errors), describe(errors, QStringLiteral("Statement failed")));
    }
    return stmt;
}

// The ticket ties disarm to this call's arming. A call's own result stands unless the watchdog
// cancelled it and it failed; a call that succeeded despite a cancel keeps its result.
short KivConnection::watched(void *statementHandle, const std::function<short()> &call)
{
    StatementWatchdog &watchdog = StatementWatchdog::instance();
    const std::uint64_t ticket
        = watchdog.arm(static_cast<SQLHSTMT>(statementHandle), d->sockets, d->commandTimeout);
    const SQLRETURN rc = call();
    const StatementWatchdog::Outcome outcome = watchdog.disarm(ticket);
    if (!outcome.cancelled || succeeded(rc) || rc == SQL_NO_DATA)
        return rc;
    // The driver's own message (a lost connection, a cancelled statement)
    // follows the time-out that caused it.
    QList<KivProviderError> errors = statementHandle ? diagnostics(SQL_HANDLE_STMT, statementHandle)
                                                     : diagnostics(SQL_HANDLE_DBC, d->dbc);
    // With a command time-out of 30 the description reads "Timeout expired: the server did not
    // answer within the command time-out of 30 s". When the watchdog shut the sockets, "; the
    // connection was closed" is appended. The record goes first, ahead of the driver's own
    // records.
    KivProviderError timeout;
    timeout.SQLState = QStringLiteral("HYT00");
    timeout.Description = QStringLiteral("Timeout expired: the server did not answer within the command "
                                         "time-out of %1 s")
                              .arg(d->commandTimeout);
    if (outcome.socketsShut)
        timeout.Description += QLatin1String("; the connection was closed");
    errors.prepend(timeout);
    d->errors = errors;
    throw KivError(kErrTimeout, describe(errors, timeout.Description));
}

// A null handle is ignored.
void KivConnection::giveBackStatement(void *statementHandle, Bound bound) noexcept
{
    SQLHSTMT stmt = static_cast<SQLHSTMT>(statementHandle);
    if (stmt == SQL_NULL_HSTMT)
        return;
    int timeout = -1;
    // The entry is removed whether the handle is kept or freed, so takenTimeouts holds only
    // handles still lent out.
    for (auto it = d->takenTimeouts.begin(); it != d->takenTimeouts.end(); ++it) {
        if (it->first == stmt) {
            timeout = it->second;
            d->takenTimeouts.erase(it);
            break;
        }
    }
    // A handle that does not close and reset cleanly is freed, so a later
    // statement never inherits a cursor, bound columns or parameters. What
    // the statement never bound needs no reset: the driver calls saved count
    // on every query of an import.
    const bool reusable = d->open && d->spareStatements.size() < kMaxSpareStatements
        && succeeded(SQLFreeStmt(stmt, SQL_CLOSE))
        && (bound == Bound::Nothing || succeeded(SQLFreeStmt(stmt, SQL_UNBIND)))
        && (bound != Bound::Parameters || succeeded(SQLFreeStmt(stmt, SQL_RESET_PARAMS)));
    if (reusable)
        d->spareStatements.push_back(Impl::Spare{stmt, timeout});
    else
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}
