/*
 * Opens one database connection for the source dialog's checks and runs them on it. InitConnection
 * stores the trimmed settings, builds a connection string from them and opens it. GetDistinctTags
 * and VerifyTableMappings each run their statements on that connection and report errors only to
 * the log, as false or as a hash left unfilled. The object owns the connection; DestroyConnection
 * closes and frees it, and the destructor calls DestroyConnection. A second InitConnection call
 * reuses the existing connection object with a new string.
 */
#include "source/DBSourceConn.h"

#include "source/SourceDefinition.h"
#include "source/SourceKeys.h"
#include "source/SourceQueries.h"

#include "runtime/db/KivDb.h"
#include "runtime/KivError.h"
#include "runtime/LogSafe.h"

namespace {
// Error 91, raised when a method runs before InitConnection has created the connection or after
// DestroyConnection has freed it.
KivError notConnected()
{
    return KivError(91, QStringLiteral("Object variable or With block variable not set"));
}
} // namespace

DBSourceConn::DBSourceConn() = default;

DBSourceConn::~DBSourceConn()
{
    DestroyConnection();
}

bool DBSourceConn::InitConnection(qint16 aDB_TYPE, const QString &aDB_PROVIDER, const QString &aDB_DATASOURCE,
    const QString &aDB_NAME, const QString &aDB_USERNAME, const KivVariant &aDB_PASSWORD,
    const QString &aDB_CUSTOMIZATION, bool aPersistSecurityInfo, qint32 CnnTimeout_Sec,
    qint32 CommandTimeout_Sec)
{
    const QString provider = aDB_PROVIDER.trimmed();
    const QString dataSource = aDB_DATASOURCE.trimmed();
    // With a blank provider or data source, nothing is stored and no connection is created, so
    // earlier settings stay in place.
    if (provider.isEmpty() || dataSource.isEmpty())
        return false;
    m_dbType = aDB_TYPE;
    m_provider = provider;
    m_dataSource = dataSource;
    m_catalog = aDB_NAME;
    m_userName = aDB_USERNAME;
    m_password = aDB_PASSWORD.toString();
    m_customization = aDB_CUSTOMIZATION.trimmed();
    m_connectionTimeout = CnnTimeout_Sec;
    m_commandTimeout = CommandTimeout_Sec;
    m_persistSecurityInfo = aPersistSecurityInfo;

    // A connection object from an earlier call is kept; only its string, cursor location and
    // timeouts are set again.
    if (!myCnn)
        myCnn = std::make_unique<KivConnection>();
    try {
        myCnn->setCursorLocation(adUseClient);
        SourceConnectionDef def;
        def.DbType = m_dbType;
        def.Provider = m_provider;
        def.SecurityInfo = m_persistSecurityInfo ? QStringLiteral("Persist Security Info=True")
                                                 : QStringLiteral("Persist Security Info=False");
        def.DataSource = m_dataSource;
        def.Catalog = m_catalog;
        def.UserName = m_userName;
        def.Password = m_password;
        def.Customization = m_customization;
        myCnn->setConnectionString(BuildSourceConnectionString(def));
        myCnn->setCommandTimeout(m_commandTimeout);
        myCnn->setConnectionTimeout(m_connectionTimeout);
    } catch (const KivError &) {
        // A setting that cannot be applied leaves the connection's default.
    }
    try {
        // The string is logged with its password masked before the open is tried, so a failed open
        // still shows what was used.
        SourceActivity(
            QStringLiteral("Connection String: ") + MaskConnectionPassword(myCnn->ConnectionString()), 0);
        // An open error is logged and returns false, but the connection object stays allocated
        // until DestroyConnection.
        myCnn->Open();
        return true;
    } catch (const KivError &e) {
        SourceActivity(
            QStringLiteral("Error occurred opening connection to database. ") + LogSafe(e.description()), 0);
        return false;
    }
}

void DBSourceConn::GetDistinctTags(const QString &TableName, const QString &Owner, const QString &TagCol,
    const QString &SourceCol, const QString &DateCol, qint16 TableType, qint16 dbType,
    HashTable<QString> &DistinctHash)
{
    SourceLog(QStringLiteral("GetDistinctTags for ") + TableName, 9);
    try {
        if (!myCnn)
            throw notConnected();
        QString sql;
        // IP21 gets its query with an empty date literal; every other type first reads the table's
        // newest date to build a cut-off.
        if (dbType == SourceDbIp21) {
            sql = SourceQueries::DistinctTagsQuery(
                dbType, TableType, TableName, Owner, TagCol, SourceCol, DateCol, QString());
        } else {
            // Now remains the base when the table has no row or only a Null newest date.
            KivDate newest = Now();
            {
                KivRecordset rs;
                const QString newestSql = SourceQueries::NewestDateQuery(dbType, TableName, Owner, DateCol);
                if (newestSql.isEmpty())
                    throw KivError(3709, QStringLiteral("The command text is empty"));
                rs.Open(newestSql, *myCnn, adOpenStatic, adLockReadOnly);
                if (!rs.isEOF()) {
                    // MySQL's newest date is read by column position, the other types by the date
                    // column's name.
                    const KivVariant v = dbType == SourceDbMySql ? rs.field(0) : rs.field(DateCol);
                    // MAX over an empty table gives one row holding Null: no newest date either.
                    if (v.hasValue()) {
                        bool ok = false;
                        newest = v.toDate(&ok);
                        // A value that does not convert to a date ends the listing with error 13
                        // before any tag is added.
                        if (!ok)
                            throw KivError(13, QStringLiteral("Type mismatch"));
                    }
                }
                rs.Close();
            }
            // Seven days before the newest date: a newest date of 10 March 12:00 gives a cut-off
            // of 3 March 12:00.
            const KivDate cutOff = newest.addDays(-7);
            QString literal;
            // Oracle takes its own form, Access and ODBC DSN take the hash form, and every other
            // type, SQL Server and MySQL included, takes the quoted form.
            if (dbType == SourceDbOracle)
                literal = OracleDateLiteral(cutOff);
            else if (dbType == SourceDbAccess || dbType == SourceDbOdbcDsn)
                literal = HashDateLiteral(cutOff);
            else
                literal = QuotedDateLiteral(cutOff);
            sql = SourceQueries::DistinctTagsQuery(
                dbType, TableType, TableName, Owner, TagCol, SourceCol, DateCol, literal);
        }
        SourceLog(QStringLiteral("GetDistinctTags with SQL ") + sql, 9);
        if (sql.isEmpty())
            throw KivError(3709, QStringLiteral("The command text is empty"));
        KivRecordset rs;
        rs.Open(sql, *myCnn, adOpenStatic, adLockReadOnly);
        // The loop stops at RecordCount or at end of data, whichever comes first, so a count of -1
        // reads no row.
        const qint64 count = rs.RecordCount();
        for (qint64 i = 0; i < count && !rs.isEOF(); ++i) {
            const QString tag = rs.field(TagCol).toString();
            // Layout 1 has no source column, so each of its tags is added with an empty source;
            // other layouts pair each tag with its row's source.
            if (TableType == 1) {
                DistinctHash.Add(tag, QString());
                SourceLog(QStringLiteral("Add Tag ") + LogSafe(tag), 9);
            } else {
                const QString source = rs.field(SourceCol).toString();
                DistinctHash.Add(tag, source);
                SourceLog(
                    QStringLiteral("Add Tag, Source ") + LogSafe(tag) + QLatin1Char(',') + LogSafe(source),
                    9);
            }
            rs.MoveNext();
        }
        rs.Close();
    } catch (const KivError &e) {
        // Every KivError, including a missing connection, ends here: the hash keeps what was added
        // before the error, and the caller is not told.
        SourceLog(QStringLiteral("ERROR: GetDistinctTags() ") + LogSafe(e.description()), 0);
    }
}

bool DBSourceConn::VerifyTableMappings(const QString &TableName, const QString &SchemaOwner,
    const QString &dtCol, const QString &TagCol, const QString &valueCol, const QString &SourceCol,
    const QString &StatusCol)
{
    try {
        SourceActivity(QStringLiteral("Verify Map with DB type of ") + QString::number(m_dbType), 9);
        const QString sql = SourceQueries::VerifyMappingQuery(m_dbType, TableName, SchemaOwner, dtCol, TagCol,
            valueCol, SourceCol, StatusCol, Ip21DateLiteral(Now().addMSecs(864000)));
        if (m_dbType == SourceDbMySql)
            SourceActivity(QStringLiteral("Map test Query:") + sql, 0);
        // The statement is built and checked before the connection, so an empty statement reports
        // error 3709 even when there is no connection.
        if (sql.isEmpty())
            throw KivError(3709, QStringLiteral("The command text is empty"));
        if (!myCnn)
            throw notConnected();
        KivRecordset rs;
        // No row is read: the mapping passes when the statement opens, whatever it returns.
        rs.Open(sql, *myCnn, adOpenForwardOnly, adLockReadOnly);
        const bool opened = rs.isOpen();
        rs.Close();
        return opened;
    } catch (const KivError &e) {
        SourceActivity(
            QStringLiteral("Error occurred verifying table mappings. ") + LogSafe(e.description()), 0);
        return false;
    }
}

void DBSourceConn::DestroyConnection()
{
    // Calling this before InitConnection, or a second time, only resets a null pointer.
    if (myCnn)
        myCnn->Close();
    myCnn.reset();
}
