/*
 * Builds the connection strings used to reach the target database, for the KIVROOT account and for
 * each facility. The constructor picks the password from a file, an environment variable or a
 * built-in value. Init, fed from configuration by InitConnectionManager, stores the DBMS type,
 * provider, data source and timeouts. ConfigCnn4KIVROOT and ConfigCnn4FACILITY apply
 * BuildConnectionString and the timeouts to a connection. RefreshDsHASH and BuildConnectionString
 * consult a per-facility data-source table only while m_DataSourceReplace is set.
 */
#include "target/ConnectionManager.h"

#include "config/CommonKeys.h"
#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/KivVariant.h"
#include "runtime/LogSafe.h"
#include "runtime/ProgramIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kPasswordFile = QStringLiteral("tzpo.pzt");

// The password file of the folder, or "" when it has none.
QString FoundPasswordFile(const QString &folder)
{
    // A blank folder is not searched, because QDir would resolve an empty path to the current
    // directory.
    if (folder.trimmed().isEmpty())
        return {};
    const QString path = QDir(folder).filePath(kPasswordFile);
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace

QString DefaultKivdbaPassword()
{
    // An empty environment value counts as unset and falls through to the built-in value.
    const QString fromEnvironment = qEnvironmentVariable("NORVTAMO_KIVDBA_PASSWORD");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    QString p;
    p += QLatin1Char('N');
    p += QLatin1Char('7');
    p += QLatin1Char('t');
    p += QLatin1Char('m');
    p += QLatin1Char('o');
    return p;
}

// Reports a reason only while the trimmed configured data source still equals
// DefaultTargetDataSource() (case-insensitively); any other value gives an empty string, meaning
// the target looks configured.
QString UnconfiguredTargetReason()
{
    const QString dataSource
        = AppConfiguration().item(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE")).trimmed();
    if (dataSource.compare(DefaultTargetDataSource(), Qt::CaseInsensitive) != 0)
        return {};
    return QStringLiteral(
               "Norv TAMO is not configured: \"NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE\" still holds "
               "its default '")
        + DefaultTargetDataSource()
        + QStringLiteral("'. Set the target's connection settings; no connection was attempted.");
}

ConnectionManager::ConnectionManager()
{
    const QString programDir = App().ProgramDir;
    // For "/opt/kiv/bin" the parent is "/opt/kiv"; for "/kiv" the cut is 0 and the parent is "/";
    // a path with no slash gives an empty parent, which FoundPasswordFile skips.
    const qsizetype cut = programDir.lastIndexOf(QLatin1Char('/'));
    const QString parentDir = cut > 0 ? programDir.left(cut) : (cut == 0 ? QStringLiteral("/") : QString());
    // The file wins, from the parent folder (shared by the instances of a
    // host) or else the program folder, and is read where it was found;
    // without one, NORVTAMO_KIVDBA_PASSWORD, then the built-in password.
    QString file = FoundPasswordFile(parentDir);
    if (file.isEmpty())
        file = FoundPasswordFile(programDir);
    if (!file.isEmpty()) {
        m_password = GetPwdFromFile(file);
        m_DataSourceReplace = false;
    } else {
        m_password = DefaultKivdbaPassword();
        // This flag is true only when neither a file nor the environment variable supplied the
        // password.
        m_usesBuiltInPassword = qEnvironmentVariable("NORVTAMO_KIVDBA_PASSWORD").isEmpty();
        m_DB_TYPE = 1;
        m_PersistSecurityInfo = false;
        m_TemplateCnnString.clear();
        m_DataSourceReplace = false;
    }
}

QString ConnectionManager::GetPwdFromFile(const QString &path)
{
    QString result;
    try {
        // An empty path falls back to the password file in the program folder.
        QFile file(path.isEmpty() ? QDir(App().ProgramDir).filePath(kPasswordFile) : path);
        if (!file.exists())
            throw KivError(53, QStringLiteral("File not found"));
        // A file that is there but cannot be read says why ("Permission denied").
        if (!file.open(QIODevice::ReadOnly))
            throw KivError(75, file.errorString());
        // An empty file gives an empty password without an error.
        if (file.size() > 0) {
            QByteArray raw = file.readLine();
            if (file.error() != QFileDevice::NoError)
                throw KivError(57, file.errorString());
            // Only the first line counts. Trailing line ends are cut, and a lone CR inside the
            // line ends it, so a file with CR-only line breaks still gives just its first line.
            while (raw.endsWith('\n') || raw.endsWith('\r'))
                raw.chop(1);
            const qsizetype cr = raw.indexOf('\r');
            if (cr >= 0)
                raw.truncate(cr);
            // One byte is one character: the scrambled codes reach 0x80 and
            // above, which are no UTF-8 text.
            const QString line = QString::fromLatin1(raw);
            int key = 2;
            // Every sixth character from index 31 on gives one password character, less a key that
            // runs 2,3,4,5,6,1,2 and so on. The loop stops once fewer than 56 characters remain
            // from the position. Example: a 100-character line reads indexes 31, 37 and 43 with
            // keys 2, 3 and 4, which gives three characters.
            for (qsizetype pos = 32; pos + 55 < line.size(); pos += 6) {
                const int code = line.at(pos - 1).unicode() - key;
                // A character below its key fails the whole read, and the catch below turns it
                // into an empty password.
                if (code < 0)
                    throw KivError(5, QStringLiteral("Invalid procedure call or argument"));
                result += QChar(code);
                key = key == 6 ? 1 : key + 1;
            }
        }
    } catch (const KivError &e) {
        // Any failure is logged when a logger exists and returns an empty password, never a partly
        // decoded one.
        if (App().logger)
            AppLogger().WriteLog(
                QLatin1String("Error '") + e.description() + QLatin1String("' occured in GetPwdFromFile"), 0);
        result.clear();
    }
    return result;
}

bool ConnectionManager::Init(int aDB_TYPE, const QString &aDB_PROVIDER, const QString &aDB_DATASOURCE,
    const QString &aDB_CUSTOMIZATION, bool aPersistSecurityInfo, qint32 CnnTimeout_Sec,
    qint32 CommandTimeout_Sec)
{
    // Only types 1 and 2 have a string form in BuildConnectionString. Another type, or a blank
    // provider or data source, is refused before any member changes.
    if (aDB_TYPE != 1 && aDB_TYPE != 2)
        return false;
    const QString provider = aDB_PROVIDER.trimmed();
    const QString dataSource = aDB_DATASOURCE.trimmed();
    if (provider.isEmpty() || dataSource.isEmpty())
        return false;
    m_DB_TYPE = aDB_TYPE;
    m_DB_DATASOURCE = dataSource;
    m_DB_PROVIDER = provider;
    m_DB_CUSTOMIZATION = aDB_CUSTOMIZATION.trimmed();
    m_CONNECTION_TIMEOUT_s = CnnTimeout_Sec;
    m_COMMAND_TIMEOUT_s = CommandTimeout_Sec;
    m_PersistSecurityInfo = aPersistSecurityInfo;
    return true;
}

bool ConnectionManager::RefreshDsHASH(KivConnection &LiveCnnToKIVROOT)
{
    // Without replacement the facility table is never read, so this reports success without a
    // query.
    if (!m_DataSourceReplace)
        return true;
    try {
        KivRecordset rs;
        rs.Open(QStringLiteral("select filename, directory from facility order by lower(filename)"),
            LiveCnnToKIVROOT, adOpenStatic, adLockReadOnly);
        // The table is rebuilt on each refresh. Keys are upper-cased file names, matching the
        // upper-cased id that BuildConnectionString looks up. A failure after this reset returns
        // false and leaves the table empty or partly filled.
        m_facilityDataSources = HashTable<QString>();
        if (!rs.isEOF()) {
            const qint64 rows = rs.RecordCount();
            m_facilityDataSources.SetSize(static_cast<int>(rows * 2), 0, 0);
            while (!rs.isEOF()) {
                m_facilityDataSources.Add(rs.field(QStringLiteral("filename")).toString().toUpper(),
                    rs.field(QStringLiteral("directory")).toString().trimmed());
                rs.MoveNext();
            }
        }
        rs.Close();
        return true;
    } catch (const KivError &) {
        return false;
    }
}

void ConnectionManager::ConfigCnn4KIVROOT(KivConnection &objCnn2Configure)
{
    try {
        // Errors are swallowed, so the connection keeps whatever was set before the failing step.
        // An invalid facility id sets an empty connection string.
        objCnn2Configure.setCursorLocation(adUseClient);
        objCnn2Configure.setConnectionString(BuildConnectionString(QStringLiteral("KIVROOT")));
        objCnn2Configure.setCommandTimeout(m_COMMAND_TIMEOUT_s);
        objCnn2Configure.setConnectionTimeout(m_CONNECTION_TIMEOUT_s);
    } catch (const KivError &) { }
}

void ConnectionManager::ConfigCnn4FACILITY(KivConnection &objCnn2Configure, const QString &FacilityID)
{
    try {
        objCnn2Configure.setCursorLocation(adUseClient);
        objCnn2Configure.setConnectionString(BuildConnectionString(FacilityID.trimmed()));
        objCnn2Configure.setCommandTimeout(m_COMMAND_TIMEOUT_s);
        objCnn2Configure.setConnectionTimeout(m_CONNECTION_TIMEOUT_s);
    } catch (const KivError &) { }
}

// Accepts only letters and digits as QChar classifies them, plus '_', '$' and '-'. An empty id
// fails.
bool IsValidFacilityId(const QString &facilityID)
{
    if (facilityID.isEmpty())
        return false;
    for (const QChar c : facilityID) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('$') && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

QString ConnectionManager::BuildConnectionString(const QString &userString)
{
    const QString U = userString.toUpper();
    // The facility id comes from the target's facility table and is written
    // into the string as the catalogue or the user: an id such as
    // "X;Server=elsewhere" would send the account's login to another host.
    if (!IsValidFacilityId(U)) {
        if (App().logger)
            AppLogger().WriteLog(QStringLiteral("Facility '") + LogSafe(userString)
                    + QStringLiteral("' is skipped: a facility id holds only letters, digits, '_', '$' and "
                                     "'-'."),
                0);
        return QString();
    }
    QString DS = m_DB_DATASOURCE;
    // KIVROOT keeps the configured data source. A facility missing from the table gets an empty
    // Data Source rather than the configured one.
    if (U != QLatin1String("KIVROOT") && m_DataSourceReplace) {
        const QString *found = m_facilityDataSources.find(U);
        // The facility's own data source is read from the target: quoted, so
        // that it stays one value of the string.
        DS = found ? KivConnection::quoteClassicValue(*found) : QString();
    }
    const QString P = m_PersistSecurityInfo ? QStringLiteral("Persist Security Info=True")
                                            : QStringLiteral("Persist Security Info=False");
    const QString N = ProgramIdentity::ProductNumber();
    // A password holding ";" or braces stays one value of the string.
    const QString password = KivConnection::quoteClassicValue(m_password);
    // The customization text is appended unquoted, so it can add further keywords to the string.
    const QString tail = QLatin1String("OLE DB Services =-2") + QLatin1Char(';')
        + QLatin1String("Application Name=") + N + QLatin1Char(';') + m_DB_CUSTOMIZATION;
    // Type 1 logs in as the facility itself (User ID is the id). Type 2 logs in as KIVDBA and
    // names the facility as Initial Catalog. Each call also stores in m_TemplateCnnString the same
    // layout with @@@ for the id and ### for the password.
    if (m_DB_TYPE == 1) {
        m_TemplateCnnString = QLatin1String("Provider=") + m_DB_PROVIDER + QLatin1Char(';')
            + QLatin1String("Data Source=") + DS + QLatin1Char(';') + P + QLatin1Char(';')
            + QLatin1String("User ID=") + QLatin1String("@@@") + QLatin1Char(';') + QLatin1String("Password=")
            + QLatin1String("###") + QLatin1Char(';') + tail;
        return QLatin1String("Provider=") + m_DB_PROVIDER + QLatin1Char(';') + P + QLatin1Char(';')
            + QLatin1String("Data Source=") + DS + QLatin1Char(';') + QLatin1String("User ID=") + U
            + QLatin1Char(';') + QLatin1String("Password=") + password + QLatin1Char(';') + tail;
    }
    if (m_DB_TYPE == 2) {
        m_TemplateCnnString = QLatin1String("Provider=") + m_DB_PROVIDER + QLatin1Char(';')
            + QLatin1String("Data Source=") + DS + QLatin1Char(';') + P + QLatin1Char(';')
            + QLatin1String("Initial Catalog=") + QLatin1String("@@@") + QLatin1Char(';')
            + QLatin1String("User ID=KIVDBA;") + QLatin1String("Password=") + QLatin1String("###")
            + QLatin1Char(';') + tail;
        return QLatin1String("Provider=") + m_DB_PROVIDER + QLatin1Char(';') + P + QLatin1Char(';')
            + QLatin1String("Data Source=") + DS + QLatin1Char(';') + QLatin1String("Initial Catalog=") + U
            + QLatin1Char(';') + QLatin1String("User ID=KIVDBA;") + QLatin1String("Password=") + password
            + QLatin1Char(';') + tail;
    }
    // Any other type gives an empty connection string.
    return QString();
}

bool InitConnectionManager(ConnectionManager &manager)
{
    try {
        KIVConfiguration &config = AppConfiguration();
        // Whole-number readings of the key texts; a text that is no number
        // fails the initialisation.
        auto number = [&config](const char *key) {
            bool ok = false;
            const qint64 n = KivVariant(config.item(QString::fromLatin1(key))).toInt(&ok);
            if (!ok)
                throw KivError(13, QStringLiteral("Type mismatch"));
            return n;
        };
        // The type is narrowed through qint16, so a value outside its range wraps, for example
        // 65537 becomes 1.
        const int dbType = static_cast<qint16>(number("NORVTAMO\\NORVTAMO_CONNECTION_DBTYPE"));
        const QString provider = config.item(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_PROVIDER"));
        const QString dataSource = config.item(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE"));
        const QString customization
            = config.item(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS"));
        const auto timeout = static_cast<qint32>(number("NORVTAMO\\NORVTAMO_CONNECTION_TIMEOUT"));
        const auto commandTimeout
            = static_cast<qint32>(number("NORVTAMO\\NORVTAMO_CONNECTION_COMMAND_TIMEOUT"));
        // Persist Security Info is always passed as false from configuration.
        const bool ok
            = manager.Init(dbType, provider, dataSource, customization, false, timeout, commandTimeout);
        // The configured type is recorded even when Init rejected it.
        App().TargetDbType = dbType;
        return ok;
    } catch (const KivError &) {
        return false;
    }
}
