/*
 * Runs a stored procedure over ODBC for one command object. It builds an ODBC call escape from the
 * procedure name and its appended parameters, prepares it once on a cached statement handle, binds
 * each parameter to a buffer in its slot, executes, drains every result set and copies output
 * values back into the parameters. Impl keeps the statement, the prepared flag and the bindings;
 * freeStatement drops them whenever the name, the parameter list or the connection changes, so the
 * next Execute rebuilds them. Parameter values are read again on each Execute, so setValue between
 * calls needs no re-prepare.
 */
#include "runtime/db/KivDb.h"
#include "runtime/db/OdbcSupport.h"
#include "runtime/db/OdbcValues.h"

#include <cstring>

using namespace kivodbc;

namespace {

// One parameter with the buffer the driver reads from and writes into.
struct Slot
{
    KivParameter p;
    // These record the binding last given to SQLBindParameter; fill compares new values against
    // them to decide whether a rebind is needed.
    SQLSMALLINT cType = 0;
    SQLSMALLINT sqlType = 0;
    SQLSMALLINT ioType = 0;
    SQLULEN columnSize = 0;
    SQLSMALLINT digits = 0;
    // The buffer only grows: a later, smaller need keeps the larger buffer, and its full size is
    // passed to the driver as the buffer length.
    std::vector<char> buffer;
    // The driver reads the input length from here and writes the output length or SQL_NULL_DATA
    // back, so its address has to stay fixed while it is bound.
    SQLLEN indicator = 0;
    // Cleared by freeStatement and after each prepare, which forces the next fill to report a
    // rebind.
    bool bound = false;
};

SQLSMALLINT ioTypeOf(int direction)
{
    switch (direction) {
    case adParamOutput:
        return SQL_PARAM_OUTPUT;
    case adParamInputOutput:
        return SQL_PARAM_INPUT_OUTPUT;
    // A return value is bound as a plain output, because callText places it in the leading "? ="
    // marker.
    case adParamReturnValue:
        return SQL_PARAM_OUTPUT;
    default:
        return SQL_PARAM_INPUT;
    }
}

bool isInput(int direction)
{
    return direction == adParamInput || direction == adParamInputOutput;
}

// Output, InputOutput and ReturnValue all count here, as does any direction value other than
// adParamInput.
bool isOutput(int direction)
{
    return direction != adParamInput;
}

} // namespace

struct KivCommand::Impl
{
    KivConnection *connection = nullptr;
    QString name;
    // Slots are held through unique_ptr so that buffer and indicator addresses stay put when the
    // vector reallocates on append.
    std::vector<std::unique_ptr<Slot>> params;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    bool prepared = false;
    // -1 means no timeout has been applied to the current statement yet, so the first Execute
    // always applies the connection's value.
    int appliedTimeout = -1;

    void freeStatement() noexcept
    {
        if (stmt != SQL_NULL_HSTMT) {
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            stmt = SQL_NULL_HSTMT;
        }
        prepared = false;
        appliedTimeout = -1;
        for (auto &s : params)
            s->bound = false;
    }

    // For a ReturnValue, Input and Output parameter on "sp", this gives "{? = call sp(?,?)}". With
    // no parameters it gives "{call sp}". A ReturnValue counts as the leading marker only when it
    // is the first parameter.
    QString callText() const
    {
        QString text = QStringLiteral("{");
        size_t first = 0;
        if (!params.empty() && params.front()->p.Direction == adParamReturnValue) {
            text += QLatin1String("? = ");
            first = 1;
        }
        text += QLatin1String("call ") + name;
        if (params.size() > first) {
            QStringList marks;
            for (size_t i = first; i < params.size(); ++i)
                marks.append(QStringLiteral("?"));
            text += QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
        }
        return text + QLatin1Char('}');
    }

    // Puts the parameter's value into its buffer; returns true when the
    // binding (type, size or buffer address) has to be renewed.
    static bool fill(Slot &s)
    {
        const KivParameter &p = s.p;
        SQLSMALLINT cType = SQL_C_WCHAR;
        SQLSMALLINT sqlType = SQL_WVARCHAR;
        SQLULEN columnSize = 0;
        SQLSMALLINT digits = 0;
        size_t bufferSize = 0;
        QString text;
        switch (p.Type) {
        case adInteger:
            cType = SQL_C_SLONG, sqlType = SQL_INTEGER, columnSize = 10, bufferSize = sizeof(SQLINTEGER);
            break;
        case adBigInt:
            cType = SQL_C_SBIGINT, sqlType = SQL_BIGINT, columnSize = 19, bufferSize = sizeof(qint64);
            break;
        case adDouble:
            cType = SQL_C_DOUBLE, sqlType = SQL_DOUBLE, columnSize = 15, bufferSize = sizeof(double);
            break;
        case adBoolean:
            cType = SQL_C_BIT, sqlType = SQL_BIT, columnSize = 1, bufferSize = 1;
            break;
        case adDate:
        case adDBTimeStamp:
            cType = SQL_C_TYPE_TIMESTAMP, sqlType = SQL_TYPE_TIMESTAMP, columnSize = 23, digits = 3;
            bufferSize = sizeof(SQL_TIMESTAMP_STRUCT);
            break;
        default: {
            cType = SQL_C_WCHAR;
            sqlType = (p.Type == adVarWChar || p.Type == adWChar || p.Type == adLongVarWChar) ? SQL_WVARCHAR
                                                                                              : SQL_VARCHAR;
            // The column size is at least 1 and at least Size, and grows to the input text's
            // length. For example, Size 10 with the value "hello world!" gives a column size of 12
            // and a buffer of 13 SQLWCHARs, one of them for the terminator.
            qsizetype chars = qMax(p.Size, 1);
            if (isInput(p.Direction) && !p.Value.isNull() && !p.Value.isEmpty()) {
                text = p.Value.toString();
                chars = qMax<qsizetype>(chars, text.size());
            }
            columnSize = static_cast<SQLULEN>(chars);
            bufferSize = static_cast<size_t>(chars + 1) * sizeof(SQLWCHAR);
            break;
        }
        }
        // For text, the column size follows the value's length, so a value of a different length
        // forces a rebind even when the buffer is already big enough.
        bool rebind = !s.bound || cType != s.cType || sqlType != s.sqlType || digits != s.digits
            || columnSize != s.columnSize;
        // Growing the buffer can move its data, so the address the driver holds has to be bound
        // again.
        if (s.buffer.size() < bufferSize) {
            s.buffer.assign(bufferSize, 0);
            rebind = true;
        }
        s.cType = cType, s.sqlType = sqlType, s.columnSize = columnSize, s.digits = digits;
        s.ioType = ioTypeOf(p.Direction);

        // Output-only parameters send no value; their buffer is left for the driver to write into.
        if (!isInput(p.Direction)) {
            s.indicator = 0;
            return rebind;
        }
        // An empty value is sent as SQL NULL, just like a null one.
        if (p.Value.isNull() || p.Value.isEmpty()) {
            s.indicator = SQL_NULL_DATA;
            return rebind;
        }
        char *b = s.buffer.data();
        switch (p.Type) {
        case adInteger: {
            const SQLINTEGER v = static_cast<SQLINTEGER>(p.Value.toInt());
            std::memcpy(b, &v, sizeof(v));
            s.indicator = 0;
            break;
        }
        case adBigInt: {
            const qint64 v = p.Value.toInt();
            std::memcpy(b, &v, sizeof(v));
            s.indicator = 0;
            break;
        }
        case adDouble: {
            const double v = p.Value.toDouble();
            std::memcpy(b, &v, sizeof(v));
            s.indicator = 0;
            break;
        }
        case adBoolean:
            b[0] = p.Value.toBool() ? 1 : 0;
            s.indicator = 0;
            break;
        case adDate:
        case adDBTimeStamp: {
            const SQL_TIMESTAMP_STRUCT ts = toTimestamp(p.Value.toDate());
            std::memcpy(b, &ts, sizeof(ts));
            s.indicator = 0;
            break;
        }
        default: {
            const auto *src = reinterpret_cast<const char16_t *>(text.constData());
            std::memcpy(b, src, static_cast<size_t>(text.size()) * sizeof(SQLWCHAR));
            reinterpret_cast<SQLWCHAR *>(b)[text.size()] = 0;
            // Exact length: the terminator is never sent.
            s.indicator = static_cast<SQLLEN>(text.size() * static_cast<qsizetype>(sizeof(SQLWCHAR)));
            break;
        }
        }
        return rebind;
    }

    // Reads what the driver wrote into the slot's buffer, decoding it by the parameter's declared
    // type.
    static KivVariant output(const Slot &s)
    {
        if (s.indicator == SQL_NULL_DATA)
            return KivVariant::null();
        const char *b = s.buffer.data();
        switch (s.p.Type) {
        case adInteger: {
            SQLINTEGER v = 0;
            std::memcpy(&v, b, sizeof(v));
            return KivVariant(static_cast<int>(v));
        }
        case adBigInt: {
            qint64 v = 0;
            std::memcpy(&v, b, sizeof(v));
            return KivVariant(v);
        }
        case adDouble: {
            double v = 0;
            std::memcpy(&v, b, sizeof(v));
            return KivVariant(v);
        }
        case adBoolean:
            return KivVariant(b[0] != 0);
        case adDate:
        case adDBTimeStamp: {
            SQL_TIMESTAMP_STRUCT ts{};
            std::memcpy(&ts, b, sizeof(ts));
            return KivVariant(fromTimestamp(ts));
        }
        default: {
            // The capacity leaves out the terminator. A negative indicator or SQL_NO_TOTAL falls
            // back to the whole capacity; otherwise the indicator's byte count is turned into
            // characters and clipped. For example, with a capacity of 10, an indicator of 4
            // characters' worth of bytes gives 4, and one of 20 characters' worth gives 10.
            const qsizetype capacity = static_cast<qsizetype>(s.buffer.size() / sizeof(SQLWCHAR)) - 1;
            qsizetype chars = capacity;
            if (s.indicator >= 0 && s.indicator != SQL_NO_TOTAL)
                chars = qMin<qsizetype>(capacity, s.indicator / static_cast<SQLLEN>(sizeof(SQLWCHAR)));
            return KivVariant(fromWide(reinterpret_cast<const SQLWCHAR *>(b), chars));
        }
        }
    }
};

KivCommand::KivCommand()
    : d(std::make_unique<Impl>())
{ }

KivCommand::~KivCommand()
{
    d->freeStatement();
    if (d->connection)
        d->connection->unregisterChild(this);
}

void KivCommand::setActiveConnection(KivConnection *connection)
{
    // Setting the same connection again keeps the prepared statement and its bindings.
    if (connection == d->connection)
        return;
    d->freeStatement();
    if (d->connection)
        d->connection->unregisterChild(this);
    d->connection = connection;
    if (connection)
        connection->registerChild(this);
}

// Unlike setActiveConnection, this does not call unregisterChild. Until a new connection is set,
// Execute throws kErrClosed.
void KivCommand::connectionClosing() noexcept
{
    d->freeStatement();
    d->connection = nullptr;
}

void KivCommand::setCommandText(const QString &procedureName)
{
    // Setting the same name again keeps the prepared statement.
    if (procedureName != d->name) {
        d->name = procedureName;
        d->freeStatement();
    }
}

QString KivCommand::CommandText() const
{
    return d->name;
}

void KivCommand::appendParameter(
    const QString &name, int type, int direction, int size, const KivVariant &value)
{
    auto slot = std::make_unique<Slot>();
    slot->p.Name = name;
    slot->p.Type = type;
    slot->p.Direction = direction;
    slot->p.Size = size;
    slot->p.Value = value;
    d->params.push_back(std::move(slot));
    // A new parameter changes the call text and the positions of the markers, so the statement has
    // to be prepared again.
    d->freeStatement();
}

int KivCommand::parameterCount() const
{
    return static_cast<int>(d->params.size());
}

// When names repeat, the first matching parameter wins; an exact match is preferred over a
// case-insensitive one.
KivParameter &KivCommand::parameter(const QString &name)
{
    // Callers mostly spell the name as it was appended: try that first.
    for (auto &s : d->params) {
        if (s->p.Name == name)
            return s->p;
    }
    for (auto &s : d->params) {
        if (s->p.Name.compare(name, Qt::CaseInsensitive) == 0)
            return s->p;
    }
    throw KivError(kErrNotFound,
        QStringLiteral("Item cannot be found in the collection corresponding to the "
                       "requested name or ordinal."));
}

KivParameter &KivCommand::parameter(int index)
{
    if (index < 0 || index >= static_cast<int>(d->params.size()))
        throw KivError(kErrNotFound,
            QStringLiteral("Item cannot be found in the collection corresponding to the "
                           "requested name or ordinal."));
    return d->params[static_cast<size_t>(index)]->p;
}

void KivCommand::setValue(const QString &name, const KivVariant &value)
{
    parameter(name).Value = value;
}

KivVariant KivCommand::value(const QString &name) const
{
    // parameter has only a non-const form; this path only reads the value it returns.
    return const_cast<KivCommand *>(this)->parameter(name).Value;
}

void KivCommand::Execute()
{
    KivConnection *conn = d->connection;
    if (!conn || !conn->isOpen())
        throw KivError(kErrClosed, QStringLiteral("Operation is not allowed when the object is closed."));
    if (d->name.trimmed().isEmpty())
        throw KivError(kErrProvider, QStringLiteral("Command text was not set for the command object."));
    // Errors from an earlier call are cleared first, so a failure here reports only its own
    // diagnostics.
    conn->setErrors({});
    SQLHDBC dbc = static_cast<SQLHDBC>(conn->nativeHandle());
    // The statement handle is allocated once and reused by later Execute calls until freeStatement
    // runs.
    if (d->stmt == SQL_NULL_HSTMT) {
        if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &d->stmt))) {
            d->stmt = SQL_NULL_HSTMT;
            raise(SQL_HANDLE_DBC, dbc, conn, QStringLiteral("Unable to allocate a statement"));
        }
        d->prepared = false;
    }
    // The query timeout is set again only when the connection's CommandTimeout has changed since
    // the last apply.
    if (d->appliedTimeout != conn->CommandTimeout()) {
        applyQueryTimeout(d->stmt, conn->CommandTimeout());
        d->appliedTimeout = conn->CommandTimeout();
    }
    if (!d->prepared) {
        std::vector<SQLWCHAR> text = toWide(d->callText());
        SQLHSTMT stmt = d->stmt;
        if (!succeeded(conn->watched(stmt,
                [&] { return SQLPrepareW(stmt, text.data(), static_cast<SQLINTEGER>(text.size() - 1)); })))
            raise(SQL_HANDLE_STMT, d->stmt, conn, QStringLiteral("Unable to prepare the call"));
        d->prepared = true;
        for (auto &s : d->params)
            s->bound = false;
    }
    for (size_t i = 0; i < d->params.size(); ++i) {
        Slot &s = *d->params[i];
        // fill runs for every parameter on every Execute to load the current values, but
        // SQLBindParameter runs only when fill reports that the binding changed.
        if (Impl::fill(s)) {
            const SQLRETURN rc = SQLBindParameter(d->stmt, static_cast<SQLUSMALLINT>(i + 1), s.ioType,
                s.cType, s.sqlType, s.columnSize, s.digits, s.buffer.data(),
                static_cast<SQLLEN>(s.buffer.size()), &s.indicator);
            if (!succeeded(rc))
                raise(SQL_HANDLE_STMT, d->stmt, conn, QStringLiteral("Unable to bind parameter ") + s.p.Name);
            s.bound = true;
        }
    }
    SQLHSTMT stmt = d->stmt;
    SQLRETURN rc = SQL_ERROR;
    try {
        rc = conn->watched(stmt, [stmt] { return SQLExecute(stmt); });
        // Outputs arrive after every result set has been consumed.
        while (succeeded(rc) || rc == SQL_NO_DATA) {
            const SQLRETURN more = conn->watched(stmt, [stmt] { return SQLMoreResults(stmt); });
            if (more == SQL_NO_DATA)
                break;
            rc = more;
        }
    } catch (const KivError &) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        throw;
    }
    if (!succeeded(rc) && rc != SQL_NO_DATA) {
        // Diagnostics are read before SQLFreeStmt, because any further call on the handle clears
        // them.
        QList<KivProviderError> errors = diagnostics(SQL_HANDLE_STMT, d->stmt);
        SQLFreeStmt(d->stmt, SQL_CLOSE);
        conn->setErrors(errors);
        throw KivError(errorNumberFor(errors),
            describe(errors, QStringLiteral("Call of ") + d->name + QLatin1String(" failed")));
    }
    // Only the cursor is closed: the statement stays prepared and bound, so the next Execute skips
    // both steps.
    SQLFreeStmt(d->stmt, SQL_CLOSE);
    // Outputs are copied back only after a successful call; on failure the parameters keep their
    // earlier values.
    for (auto &s : d->params) {
        if (isOutput(s->p.Direction))
            s->p.Value = Impl::output(*s);
    }
}
