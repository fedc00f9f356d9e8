#pragma once

#include "config/HashTable.h"

#include <QString>

class KivConnection;

// Builds the connection strings for the target's root schema (KIVROOT) and
// for one facility, from the configured database type, provider, data
// source, customisation and time-outs, and the password of the fixed
// database account. Callers create one, initialise it with
// InitConnectionManager, let it configure a fresh connection and open that.
class ConnectionManager final
{
public:
    // Finds the account password: "tzpo.pzt" in the parent of the program's
    // folder, then in the program's folder; without the file the built-in
    // default (DefaultKivdbaPassword) is used.
    ConnectionManager();

    bool Init(int aDB_TYPE, const QString &aDB_PROVIDER, const QString &aDB_DATASOURCE,
        const QString &aDB_CUSTOMIZATION, bool aPersistSecurityInfo, qint32 CnnTimeout_Sec,
        qint32 CommandTimeout_Sec);

    bool DataSourceReplace() const { return m_DataSourceReplace; }
    void setDataSourceReplace(bool on) { m_DataSourceReplace = on; }
    QString password() const { return m_password; }
    // True when neither "tzpo.pzt" nor NORVTAMO_KIVDBA_PASSWORD gave the
    // password, so the built-in one, which every copy of the program holds,
    // is sent.
    bool UsesBuiltInPassword() const { return m_usesBuiltInPassword; }
    qint32 CONNECTION_TIMEOUT_s() const { return m_CONNECTION_TIMEOUT_s; }
    void setCONNECTION_TIMEOUT_s(qint32 seconds) { m_CONNECTION_TIMEOUT_s = seconds; }
    qint32 COMMAND_TIMEOUT_s() const { return m_COMMAND_TIMEOUT_s; }
    void setCOMMAND_TIMEOUT_s(qint32 seconds) { m_COMMAND_TIMEOUT_s = seconds; }
    QString TemplateCnnString() const { return m_TemplateCnnString; }
    QString DB_PROVIDER() const { return m_DB_PROVIDER; }
    QString DB_DATASOURCE() const { return m_DB_DATASOURCE; }
    QString DB_CUSTOMIZATION() const { return m_DB_CUSTOMIZATION; }
    int DB_TYPE() const { return m_DB_TYPE; }

    // Loads upper-cased facility file name -> trimmed directory over an
    // open root connection (only when DataSourceReplace is on).
    bool RefreshDsHASH(KivConnection &LiveCnnToKIVROOT);
    // Client-side cursors, the connection string and both time-outs; the
    // connection is not opened. Errors are swallowed.
    void ConfigCnn4KIVROOT(KivConnection &objCnn2Configure);
    void ConfigCnn4FACILITY(KivConnection &objCnn2Configure, const QString &FacilityID);
    QString BuildConnectionString(const QString &userString);

    // Reads the scrambled password from the first line of the password file
    // at path ("tzpo.pzt" in the program's folder when empty), one byte per
    // character; "" (and a log line with the reason) on any error.
    QString GetPwdFromFile(const QString &path = QString());

private:
    bool m_DataSourceReplace = false;
    bool m_PersistSecurityInfo = false;
    HashTable<QString> m_facilityDataSources;
    int m_DB_TYPE = 0;
    QString m_DB_PROVIDER;
    QString m_DB_DATASOURCE;
    QString m_DB_CUSTOMIZATION;
    QString m_password;
    bool m_usesBuiltInPassword = false;
    qint32 m_CONNECTION_TIMEOUT_s = 0;
    qint32 m_COMMAND_TIMEOUT_s = 0;
    QString m_TemplateCnnString;
};

// Initialises a manager from the "NORVTAMO\NORVTAMO_CONNECTION_..." keys and
// records the database type in App().TargetDbType.
bool InitConnectionManager(ConnectionManager &manager);

// A facility id that may be written into a connection string: not empty,
// only letters, digits, "_", "$" and "-". BuildConnectionString builds no
// string for any other id (and logs it), so its facility is skipped.
bool IsValidFacilityId(const QString &facilityID);

// Why a run must not connect to the target: the data source is still the
// built-in default, so the settings were never made (or were lost, as when
// the configuration could not be decrypted). Empty when one is configured.
QString UnconfiguredTargetReason();

// The password of the fixed account when no "tzpo.pzt" exists: the
// environment variable NORVTAMO_KIVDBA_PASSWORD when set and not empty,
// otherwise the built-in five-character default.
QString DefaultKivdbaPassword();
