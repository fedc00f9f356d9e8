/*
 * Shared ODBC helpers: a process-wide environment handle created once, conversion between QString
 * and SQLWCHAR text, collection of a handle's diagnostic records, and raise, which stores them on
 * the connection when one is given, maps them to an error number with errorNumberFor and a message
 * with describe, and throws KivError. Also lists the installed drivers and data sources and sets a
 * statement's query time-out.
 */
#include "runtime/db/OdbcSupport.h"

#include <algorithm>
#include <mutex>

namespace kivodbc {

SQLHENV environment()
{
    // A function-local static is initialised once, even under concurrent calls; a failure is kept,
    // so every later call throws without trying again.
    static SQLHENV env = [] {
        SQLHENV h = SQL_NULL_HENV;
        if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
            return SQLHENV(SQL_NULL_HENV);
        // Declares ODBC 3 behaviour on the environment; the result is not checked.
        SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return h;
    }();
    if (env == SQL_NULL_HENV)
        throw KivError(kErrProvider, QStringLiteral("Unable to allocate the ODBC environment"));
    return env;
}

std::vector<SQLWCHAR> toWide(const QString &text)
{
    // One unit per UTF-16 unit of the text plus a zero terminator; surrogate pairs are copied as
    // they are.
    std::vector<SQLWCHAR> out(static_cast<size_t>(text.size()) + 1, 0);
    const auto *src = reinterpret_cast<const char16_t *>(text.constData());
    for (qsizetype i = 0; i < text.size(); ++i)
        out[static_cast<size_t>(i)] = static_cast<SQLWCHAR>(src[i]);
    return out;
}

QString fromWide(const SQLWCHAR *text, qsizetype length)
{
    if (!text || length <= 0)
        return QString();
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text), length);
}

QList<KivProviderError> diagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    QList<KivProviderError> out;
    if (!handle)
        return out;
    // Records are numbered from 1; the loop ends when SQLGetDiagRecW stops succeeding, as past the
    // last record, or after record 51.
    for (SQLSMALLINT rec = 1;; ++rec) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT needed = 0;
        std::vector<SQLWCHAR> message(1024, 0);
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, rec, state, &native, message.data(),
            static_cast<SQLSMALLINT>(message.size()), &needed);
        // needed counts characters without the terminator, so a value that fills the buffer means
        // the message was cut; the same record is read again with needed + 1 units.
        if (rc == SQL_SUCCESS_WITH_INFO && needed >= static_cast<SQLSMALLINT>(message.size())) {
            message.assign(static_cast<size_t>(needed) + 1, 0);
            rc = SQLGetDiagRecW(handleType, handle, rec, state, &native, message.data(),
                static_cast<SQLSMALLINT>(message.size()), &needed);
        }
        if (!succeeded(rc))
            break;
        KivProviderError e;
        e.Number = native;
        e.SQLState = fromWide(state, 5);
        // Clamped to the buffer so that a message still cut is never read past its end.
        qsizetype len = needed;
        if (len > static_cast<qsizetype>(message.size()) - 1)
            len = static_cast<qsizetype>(message.size()) - 1;
        e.Description = fromWide(message.data(), len).trimmed();
        out.append(e);
        if (rec > 50)
            break;
    }
    return out;
}

long errorNumberFor(const QList<KivProviderError> &errors)
{
    // Only the first record decides the error number.
    if (errors.isEmpty())
        return kErrProvider;
    const QString state = errors.first().SQLState;
    // 57014: PostgreSQL cancelled the statement at its statement time-out.
    if (state == QLatin1String("HYT00") || state == QLatin1String("HYT01") || state == QLatin1String("57014"))
        return kErrTimeout;
    // SQLSTATE class 28 is invalid authorisation and class 42 is syntax error or access violation.
    if (state.startsWith(QLatin1String("28")))
        return kErrLogin;
    if (state.startsWith(QLatin1String("42")))
        return kErrSyntax;
    return kErrProvider;
}

QString describe(const QList<KivProviderError> &errors, const QString &fallback)
{
    QStringList parts;
    for (const KivProviderError &e : errors) {
        // Empty and repeated descriptions are dropped, keeping first-seen order.
        if (!e.Description.isEmpty() && !parts.contains(e.Description))
            parts.append(e.Description);
    }
    if (parts.isEmpty())
        return fallback;
    return parts.join(QLatin1Char('\n'));
}

void raise(SQLSMALLINT handleType, SQLHANDLE handle, KivConnection *connection, const QString &fallback)
{
    QList<KivProviderError> errors = diagnostics(handleType, handle);
    if (connection)
        connection->setErrors(errors);
    throw KivError(errorNumberFor(errors), describe(errors, fallback));
}

KivOdbcRegistry currentRegistry()
{
    KivOdbcRegistry r;
    SQLHENV env = environment();
    // SQLDriversW and SQLDataSourcesW keep their FETCH_NEXT position in the one shared
    // environment, so enumerations are serialised.
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    SQLWCHAR desc[512];
    SQLWCHAR attrs[2048];
    SQLSMALLINT descLen = 0;
    SQLSMALLINT attrLen = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (succeeded(SQLDriversW(env, direction, desc, 512, &descLen, attrs, 2048, &attrLen))) {
        // The attributes are "key=value" texts, each ended by a NUL.
        QString library;
        // Clamped so that a cut attribute list is not read past the buffer.
        const QString all = fromWide(attrs, std::min<qsizetype>(attrLen, 2047));
        for (const QString &attribute : all.split(QChar(0), Qt::SkipEmptyParts)) {
            if (attribute.startsWith(QLatin1String("Driver="), Qt::CaseInsensitive))
                library = attribute.mid(7).trimmed();
        }
        r.drivers.append({fromWide(desc, descLen), library});
        direction = SQL_FETCH_NEXT;
    }
    // Data sources are listed from their first entry, independently of the driver walk.
    direction = SQL_FETCH_FIRST;
    SQLWCHAR name[SQL_MAX_DSN_LENGTH + 1];
    SQLSMALLINT nameLen = 0;
    while (succeeded(
        SQLDataSourcesW(env, direction, name, SQL_MAX_DSN_LENGTH + 1, &nameLen, desc, 512, &descLen))) {
        r.dataSources.append({fromWide(name, nameLen), fromWide(desc, descLen)});
        direction = SQL_FETCH_NEXT;
    }
    return r;
}

void applyQueryTimeout(SQLHSTMT statement, int seconds)
{
    // A negative time-out becomes 0, which ODBC takes as no time-out; the result of setting it is
    // not checked.
    if (seconds < 0)
        seconds = 0;
    SQLSetStmtAttr(
        statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), 0);
}

} // namespace kivodbc
