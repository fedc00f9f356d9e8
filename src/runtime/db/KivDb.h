#pragma once

// The database access layer: connections, stored-procedure commands and
// recordsets over the ODBC C API of unixODBC. Every failing operation throws
// KivError (number and description); the driver's diagnostics of the last
// operation stay readable through KivConnection::errors(). No other code of
// the project talks to ODBC.

#include "runtime/KivError.h"
#include "runtime/KivVariant.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Cursor types, lock types and cursor locations use the classic numbers.
enum KivCursorType { adOpenForwardOnly = 0, adOpenKeyset = 1, adOpenDynamic = 2, adOpenStatic = 3 };
enum KivLockType { adLockReadOnly = 1, adLockPessimistic = 2, adLockOptimistic = 3 };
enum KivCursorLocation { adUseServer = 2, adUseClient = 3 };

// Parameter types (classic numbering) and directions for stored procedures.
enum KivParamType {
    adInteger = 3,   // 32-bit
    adDouble = 5,
    adDate = 7,
    adBoolean = 11,
    adBigInt = 20,
    adChar = 129,
    adVarChar = 200,
    adDBTimeStamp = 135,
};
enum KivParamDirection { adParamInput = 1, adParamOutput = 2, adParamInputOutput = 3, adParamReturnValue = 4 };

// One diagnostic record of the driver.
struct KivProviderError
{
    long Number = 0;      // native error code
    QString SQLState;
    QString Description;
};

class KivRecordset;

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
    void setConnectionTimeout(int seconds);
    int ConnectionTimeout() const;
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

    // Runs a statement. When it yields rows the result is an open
    // forward-only recordset; otherwise a closed one. recordsAffected, when
    // given, receives the driver's row count.
    std::unique_ptr<KivRecordset> Execute(const QString &sql, qint64 *recordsAffected = nullptr);

    // The driver's diagnostics of the last failed operation.
    QList<KivProviderError> errors() const;

    // The ODBC connection string that a classic one maps to (exposed for
    // logging and tests).
    static QString toOdbcConnectionString(const QString &classic, int connectionTimeoutSeconds);

    // Internal: the ODBC handles (used by KivCommand and KivRecordset).
    void *nativeHandle() const;
    void setErrors(QList<KivProviderError> errors);

private:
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
    void appendParameter(const QString &name, int type, int direction, int size = 0,
                         const KivVariant &value = KivVariant());
    int parameterCount() const;
    KivParameter &parameter(const QString &name); // KivError 3265 when missing
    KivParameter &parameter(int index);
    void setValue(const QString &name, const KivVariant &value);
    KivVariant value(const QString &name) const;
    // Runs the call; output parameters are filled afterwards (Null for a
    // database null).
    void Execute();

private:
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

    // Internal: used by KivConnection::Execute.
    void attach(KivConnection &connection, void *statementHandle);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
