/*
 * Declares the connection holder behind the source dialog's checks. The methods that read tables
 * need the connection that InitConnection creates, and the accessors return the settings as
 * InitConnection last stored them. Copying is deleted because the object owns its connection.
 */
#pragma once

#include "config/HashTable.h"
#include "runtime/KivVariant.h"

#include <QString>

#include <memory>

class KivConnection;

// A connection to the source for one action of the source dialog: test the
// connection, test a table's column mapping, list the tags of a table.
class DBSourceConn final
{
public:
    DBSourceConn();
    ~DBSourceConn();
    DBSourceConn(const DBSourceConn &) = delete;
    DBSourceConn &operator=(const DBSourceConn &) = delete;

    // Returns false when the provider or the data source is blank, or when the open fails; in the
    // second case the settings are still stored.
    bool InitConnection(qint16 aDB_TYPE, const QString &aDB_PROVIDER, const QString &aDB_DATASOURCE,
        const QString &aDB_NAME, const QString &aDB_USERNAME, const KivVariant &aDB_PASSWORD,
        const QString &aDB_CUSTOMIZATION, bool aPersistSecurityInfo, qint32 CnnTimeout_Sec,
        qint32 CommandTimeout_Sec);
    // Adds the table's tags to DistinctHash and only logs a failure.
    void GetDistinctTags(const QString &TableName, const QString &Owner, const QString &TagCol,
        const QString &SourceCol, const QString &DateCol, qint16 TableType, qint16 dbType,
        HashTable<QString> &DistinctHash);
    bool VerifyTableMappings(const QString &TableName, const QString &SchemaOwner, const QString &dtCol,
        const QString &TagCol, const QString &valueCol, const QString &SourceCol, const QString &StatusCol);
    void DestroyConnection();

    qint16 DbType() const { return m_dbType; }
    QString Provider() const { return m_provider; }
    QString DataSource() const { return m_dataSource; }
    QString Customization() const { return m_customization; }
    QString Catalog() const { return m_catalog; }
    QString UserName() const { return m_userName; }
    QString Password() const { return m_password; }
    qint32 ConnectionTimeout() const { return m_connectionTimeout; }
    qint32 CommandTimeout() const { return m_commandTimeout; }
    bool PersistSecurityInfo() const { return m_persistSecurityInfo; }

private:
    qint16 m_dbType = 0;
    QString m_provider;
    QString m_dataSource;
    QString m_customization;
    QString m_catalog;
    QString m_userName;
    QString m_password;
    qint32 m_connectionTimeout = 0;
    qint32 m_commandTimeout = 0;
    bool m_persistSecurityInfo = false;
    // Owned; null before InitConnection and after DestroyConnection.
    std::unique_ptr<KivConnection> myCnn;
};
