#pragma once

// The database access layer: connections, stored-procedure commands and
// recordsets over the ODBC C API of unixODBC. Every failing operation throws
// KivError (number and description); the driver's diagnostics of the last
// operation stay readable through KivConnection::errors(). No other code of
// the project talks to ODBC.

#include "runtime/KivError.h"
#include "runtime/KivVariant.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// Cursor types, lock types and cursor locations use the classic numbers.
enum KivCursorType { adOpenForwardOnly = 0, adOpenKeyset = 1, adOpenDynamic = 2, adOpenStatic = 3 };
enum KivLockType { adLockReadOnly = 1, adLockPessimistic = 2, adLockOptimistic = 3 };
enum KivCursorLocation { adUseServer = 2, adUseClient = 3 };

// Parameter types (classic numbering) and directions for stored procedures.
enum KivParamType {
    adInteger = 3, // 32-bit
    adDouble = 5,
    adDate = 7,
    adBoolean = 11,
    adBigInt = 20,
    adChar = 129, // single-byte text
    adWChar = 130, // Unicode text
    adDBTimeStamp = 135,
    adVarChar = 200, // variable-length single-byte text ("text(n)")
    adLongVarChar = 201,
    adVarWChar = 202, // variable-length Unicode text ("wtext(n)")
    adLongVarWChar = 203,
};
enum KivParamDirection {
    adParamInput = 1,
    adParamOutput = 2,
    adParamInputOutput = 3,
    adParamReturnValue = 4
};

// One diagnostic record of the driver.
struct KivProviderError
{
    long Number = 0; // native error code
    QString SQLState;
    QString Description;
};

class KivRecordset;
class KivCommand;

// The drivers and data sources the driver manager knows.
struct KivOdbcRegistry
{
    QList<QPair<QString, QString>> drivers; // registered name -> library file ("" when unknown)
    QList<QPair<QString, QString>> dataSources; // data source name -> its driver (name or library file)
};

class KivConnection final
{
public:
    KivConnection();
    ~KivConnection();
    KivConnection(const KivConnection &) = delete;
    KivConnection &operator=(const KivConnection &) = delete;

    // The classic connection string as the calling code builds it
    // ("Provider=...;Data Source=...;..." or "DSN=..."); turned into an ODBC
    // connection string at open.
    void setConnectionString(const QString &text);
    QString ConnectionString() const;
    // Seconds; the login time-out (15 by default, 0: none).
    void setConnectionTimeout(int seconds);
    int ConnectionTimeout() const;
    // Seconds; the time-out of every statement and call (30 by default, 0: none).
    void setCommandTimeout(int seconds);
    int CommandTimeout() const;
    void setCursorLocation(int location);
    int CursorLocation() const;

    // A property of the connection string by its classic name ("Data Source",
    // "Initial Catalog", "Provider", "User ID"), empty when absent.
    QString Property(const QString &name) const;

    // Opens; user and password, when given, replace those of the string.
    void Open(const QString &user = QString(), const QString &password = QString());
    bool isOpen() const;
    void Close() noexcept;

    // Runs a statement. When it yields rows the result is an open recordset
    // (forward-only, or static when the cursor location is client side);
    // otherwise a closed one. recordsAffected, when
    // given, receives the driver's row count.
    std::unique_ptr<KivRecordset> Execute(const QString &sql, qint64 *recordsAffected = nullptr);

    // Transactions, as the classic component names them: BeginTrans turns
    // the driver's auto-commit off until CommitTrans or RollbackTrans ends
    // the transaction (both turn it back on). RollbackTrans never throws: it
    // runs on error paths. Closing a connection inside a transaction rolls
    // it back.
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans() noexcept;
    bool inTransaction() const;

    // The driver's diagnostics of the last failed operation.
    QList<KivProviderError> errors() const;

    // The ODBC connection string that a classic one maps to (exposed for
    // logging and tests), with the drivers and data sources registered now.
    //  - "DSN=x" stays a DSN; "Provider=MSDASQL;Data Source=x" becomes DSN=x.
    //  - A provider that names a registered driver is used as Driver={...}
    //    and treated as the driver its library is (an administrator may
    //    register "SQLNCLI11" as an alias of FreeTDS or Microsoft's driver);
    //    otherwise SQLNCLI*/SQLOLEDB/MSOLEDBSQL map to "ODBC Driver 18 (or
    //    17) for SQL Server" when registered, else FreeTDS; OraOLEDB.Oracle to
    //    the registered Oracle driver; Microsoft.Jet/ACE.OLEDB to MDBTools.
    //  - "Data Source" is the server: "host,port" and "host:port" both give
    //    the port (Servername/Port for psqlODBC, Server/Port for FreeTDS and
    //    MariaDB, Server=host,port for Microsoft's driver); DBQ for Oracle
    //    and Access, Database for SQLite. "Initial Catalog" is Database.
    //  - "User ID"/"Password" are UID/PWD; items only the classic component
    //    knows ("OLE DB Services", "Persist Security Info", "Application
    //    Name" except as APP for SQL Server drivers) are dropped; every other
    //    pair (the customisation: Port=, TDS_Version=, sslmode=...) passes
    //    through and wins over a mapped item of the same name.
    //  - Values are written so that the driver reads each whole: in braces
    //    where the driver reads braces; a value that the driver could only
    //    misread (a ";" for a driver without braces) raises KivError.
    //  - Time-outs the drivers need in the string: CONN_TIMEOUT, READ_TIMEOUT
    //    and WRITE_TIMEOUT for MariaDB's driver, and a fixed TDS_Version for
    //    FreeTDS named by Driver= (its automatic version outlasts the login
    //    time-out against a peer that never answers).
    //  - SQLNCLI*/SQLOLEDB reaching Microsoft's driver 18 or later get
    //    Encrypt=no, the default of those providers, unless the string says.
    static QString toOdbcConnectionString(
        const QString &classic, int connectionTimeoutSeconds, int commandTimeoutSeconds);
    static QString toOdbcConnectionString(const QString &classic, int connectionTimeoutSeconds,
        int commandTimeoutSeconds, const KivOdbcRegistry &registry);
    // A value written into a classic connection string so that it is read
    // back whole: unchanged unless it holds ";" or leading or trailing
    // blanks or begins with a quote or "{"; then in braces with "}" doubled.
    static QString quoteClassicValue(const QString &value);
    // The text with the value of every secret item (Password, PWD,
    // sslpassword, ...) replaced by the mask, by the items as the layer parses
    // them, quoted values and pieces of an unquoted password after a ";"
    // included.
    static QString maskPassword(const QString &connectionString, const QString &mask = QStringLiteral("***"));
    // The DBMS name the driver reports once open ("PostgreSQL", "MariaDB"...).
    QString DbmsName() const;

    // Internal: the ODBC handles (used by KivCommand and KivRecordset).
    void *nativeHandle() const;
    void setErrors(QList<KivProviderError> errors);
    // Runs one driver call that may wait for the server (execute, fetch,
    // prepare, more results; a null statement for a commit or rollback)
    // under the watchdog of the command time-out and
    // returns its result. When the watchdog had to end the call and the call
    // failed, the time-out error is raised instead.
    short watched(void *statementHandle, const std::function<short()> &call);

private:
    friend class KivRecordset;
    friend class KivCommand;
    void registerChild(KivRecordset *rs);
    void unregisterChild(KivRecordset *rs);
    void registerChild(KivCommand *cmd);
    void unregisterChild(KivCommand *cmd);
    // Statement handles for one-shot statements. A finished handle is closed,
    // reset and kept for the next statement instead of being freed, which
    // saves the driver's allocation work on every query of an import.
    // What a statement bound to the handle beyond its cursor; a handle given
    // back is closed, and only what was bound is reset with it.
    enum class Bound { Nothing, Columns, Parameters };
    void *takeStatement();
    void giveBackStatement(void *statementHandle, Bound bound = Bound::Parameters) noexcept;
    // Runs a statement on a taken handle and returns the handle; on failure
    // the driver's diagnostics become the connection's errors and KivError is
    // raised.
    void *executeDirect(const QString &sql);

    struct Impl;
    std::unique_ptr<Impl> d;
};

class KivParameter final
{
public:
    QString Name;
    int Type = adVarChar;
    int Direction = adParamInput;
    int Size = 0;
    KivVariant Value;
};

// A stored-procedure call "{call NAME(?,...)}" with its parameters in order.
class KivCommand final
{
public:
    KivCommand();
    ~KivCommand();
    KivCommand(const KivCommand &) = delete;
    KivCommand &operator=(const KivCommand &) = delete;

    void setActiveConnection(KivConnection *connection);
    void setCommandText(const QString &procedureName);
    QString CommandText() const;
    // Appends a parameter; the call's placeholders follow the append order.
    void appendParameter(
        const QString &name, int type, int direction, int size = 0, const KivVariant &value = KivVariant());
    int parameterCount() const;
    KivParameter &parameter(const QString &name); // KivError 3265 when missing
    KivParameter &parameter(int index);
    void setValue(const QString &name, const KivVariant &value);
    KivVariant value(const QString &name) const;
    // Runs the call; output parameters are filled afterwards (Null for a
    // database null). The statement is prepared once and reused until the
    // connection, the procedure name or the parameter list changes.
    void Execute();

private:
    friend class KivConnection;
    void connectionClosing() noexcept;

    struct Impl;
    std::unique_ptr<Impl> d;
};

class KivRecordset final
{
public:
    KivRecordset();
    ~KivRecordset();
    KivRecordset(const KivRecordset &) = delete;
    KivRecordset &operator=(const KivRecordset &) = delete;

    // Opens a statement. A static cursor fetches every row into memory
    // (RecordCount known, MoveFirst allowed); a forward-only one streams.
    // On a connection whose cursor location is client side every recordset
    // is static, as with the classic component's client cursors. Keyset and
    // dynamic cursors are served as static ones.
    void Open(const QString &sql, KivConnection &connection, int cursorType = adOpenForwardOnly,
        int lockType = adLockReadOnly);
    bool isOpen() const;
    void Close() noexcept;

    // End and beginning of the rows (EOF and BOF; EOF is a C macro).
    bool isEOF() const;
    bool isBOF() const;
    void MoveFirst();
    void MoveNext();
    // Number of rows (static), -1 for a forward-only cursor.
    qint64 RecordCount() const;

    int fieldCount() const;
    QString fieldName(int index) const;
    KivVariant field(int index) const;
    // By name, case-insensitive; KivError 3265 when there is no such field.
    KivVariant field(const QString &name) const;
    bool hasField(const QString &name) const;

    // Adding or changing a row through a recordset opened on one table
    // ("select ... from T where ..."): AddNew starts a new row, setField
    // sets values, Update writes it (an INSERT for a new row, an UPDATE keyed
    // by the original values of the row otherwise).
    void AddNew();
    void setField(const QString &name, const KivVariant &value);
    void Update();

    // Binary columns: field() gives their bytes as Latin-1 text; these give
    // and set the bytes themselves.
    QByteArray fieldBytes(const QString &name) const;
    void setFieldBytes(const QString &name, const QByteArray &bytes);

    // Whether the rows of this recordset are read in blocks of many rows
    // (bound column arrays) rather than row by row.
    bool readsInBlocks() const;

    // Internal: used by KivConnection::Execute.
    void attach(KivConnection &connection, void *statementHandle);

private:
    friend class KivConnection;
    void connectionClosing() noexcept;
    void LoadRows();

    struct Impl;
    std::unique_ptr<Impl> d;
};
