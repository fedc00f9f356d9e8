#pragma once

// Internal helpers of the database layer: the process-wide ODBC environment,
// text conversion between QString and SQLWCHAR, diagnostics and the error
// numbers raised for them. Only the layer's own .cpp files include this.

#include "runtime/db/KivDb.h"
#include "runtime/KivError.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <vector>

namespace kivodbc {

// Error numbers raised by the layer (the classic component's numbers, so log
// lines read as operators know them).
constexpr long kErrProvider = -2147467259; // generic provider failure
constexpr long kErrSyntax = -2147217900; // statement the server refused (SQLSTATE 42xxx)
constexpr long kErrTimeout = -2147217871; // time-out expired (HYT00, HYT01)
constexpr long kErrLogin = -2147217843; // authentication failed (28xxx)
constexpr long kErrClosed = 3704; // operation not allowed when the object is closed
constexpr long kErrNotFound = 3265; // item not found in the collection
constexpr long kErrBofEof = 3021; // no current record
constexpr long kErrRowNotLocated = -2147217864; // row cannot be located for updating
constexpr long kErrNotUpdatable = 3251; // the recordset does not support the operation

// The one ODBC 3 environment of the process.
SQLHENV environment();

// UTF-16 copies (SQLWCHAR is 16-bit with unixODBC).
std::vector<SQLWCHAR> toWide(const QString &text);
QString fromWide(const SQLWCHAR *text, qsizetype length);

// The diagnostic records of a handle.
QList<KivProviderError> diagnostics(SQLSMALLINT handleType, SQLHANDLE handle);
// The number a failure is raised with, chosen from its first diagnostic.
long errorNumberFor(const QList<KivProviderError> &errors);
// The description a failure is raised with: the driver's message(s).
QString describe(const QList<KivProviderError> &errors, const QString &fallback);

// Collects the handle's diagnostics into the connection's error collection
// (when a connection is given) and throws KivError.
[[noreturn]] void raise(
    SQLSMALLINT handleType, SQLHANDLE handle, KivConnection *connection, const QString &fallback);

inline bool succeeded(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// Registered drivers (with their library files) and data source name →
// driver, as the driver manager reports them now (ODBCSYSINI / ODBCINI
// honoured).
KivOdbcRegistry currentRegistry();

// Seconds a driver's own statement time-out is given before the watchdog
// cancels the statement (StatementWatchdog.h).
constexpr int kDriverGraceSeconds = 2;

// Statement time-out from the connection's command time-out.
void applyQueryTimeout(SQLHSTMT statement, int seconds);

} // namespace kivodbc
