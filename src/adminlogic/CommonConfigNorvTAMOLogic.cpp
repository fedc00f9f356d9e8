/*
 * Loads the six Norv TAMO connection keys into editable Values, checks both time-outs by their
 * KeyRules before anything else, and stores the values only after TestConnection has opened a
 * root-schema connection built from them. Load and Apply map the stored type code and the box
 * index in opposite directions: on load code 1 gives index 0 and any other number index 1; on
 * apply index 0 writes "1" and any other index writes "2". Each public method catches KivError and
 * returns false.
 */
#include "adminlogic/CommonConfigNorvTAMOLogic.h"

#include "adminlogic/KeyRules.h"

#include "catalogue/CatalogueSupport.h"
#include "config/KIVConfiguration.h"
#include "runcontrol/ImportRunControl.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/KivMessage.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/KivVariant.h"
#include "runtime/UserInterface.h"
#include "target/ConnectionManager.h"

namespace {

constexpr int kExclamation = 48;
constexpr int kInformation = 64;

const QString kDbType = QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DBTYPE");
const QString kProvider = QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_PROVIDER");
const QString kDataSource = QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE");
const QString kCustomizations = QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS");
const QString kTimeout = QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_TIMEOUT");
const QString kCommandTimeout = QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_COMMAND_TIMEOUT");

// Converts a box or stored text to a 32-bit number through the catalogue's variant conversion;
// used for stored time-outs on load and for the time-outs passed to the connection manager.
qint32 ToInt32(const QString &text)
{
    return CatalogueSupport::ToLong(KivVariant(text));
}

QString Setting(const QString &key)
{
    return AppConfiguration().item(key);
}

} // namespace

QString CommonConfigNorvTAMOLogic::Caption()
{
    return QStringLiteral("Connection To Norv TAMO");
}

QList<ToolbarButton> CommonConfigNorvTAMOLogic::Toolbar()
{
    return SettingsDialogToolbar();
}

QList<ToolbarButton> CommonConfigNorvTAMOLogic::TestToolbar()
{
    return {{QStringLiteral("Test Connection"), QStringLiteral("connect"),
        QStringLiteral("Attempts to connect to Norv TAMO")}};
}

QStringList CommonConfigNorvTAMOLogic::DbTypeItems()
{
    return {QStringLiteral("Oracle"), QStringLiteral("Microsoft SQL Server")};
}

// Index 0 gives the Oracle provider; every other index, not only 1, gives the SQL Server one.
QString CommonConfigNorvTAMOLogic::ProviderFor(int dbTypeIndex)
{
    return dbTypeIndex == 0 ? QStringLiteral("OraOLEDB.Oracle") : QStringLiteral("SQLNCLI");
}

bool CommonConfigNorvTAMOLogic::Load(Values &values)
{
    try {
        const KivVariant type(Setting(kDbType));
        // A missing or non-numeric type raises the error caught below before any field of values
        // is assigned, so Load reports "Failed to refresh UI from CONFIG" and leaves values
        // unchanged.
        if (!type.isNumeric())
            throw KivError(13, QStringLiteral("Type mismatch"));
        // Stored code 1 selects Oracle (index 0); any other number, such as 2 or 5, selects SQL
        // Server.
        values.dbTypeIndex = type.toDouble() == 1 ? 0 : 1;
        values.provider = Setting(kProvider);
        values.datasource = Setting(kDataSource);
        values.customization = Setting(kCustomizations);

        // A stored time-out that is no number shows its default, 15 for the connection and 30 for
        // the command, instead of failing the load; a numeric one is shown after the 32-bit
        // conversion.
        auto timeout = [](const QString &key, int fallback) {
            const QString stored = Setting(key);
            if (!KivVariant(stored).isNumeric())
                return QString::number(fallback);
            return QString::number(ToInt32(stored));
        };
        values.connectionTimeout = timeout(kTimeout, 15);
        values.commandTimeout = timeout(kCommandTimeout, 30);
        return true;
    } catch (const KivError &) {
        KivMsgBox(QStringLiteral("Failed to refresh UI from CONFIG"));
        return false;
    }
}

std::optional<QString> CommonConfigNorvTAMOLogic::RefusedTimeout(const Values &values)
{
    // The connection time-out is checked first, so when both are refused only its message is
    // returned.
    for (const auto &[key, text] :
        {std::pair{kTimeout, values.connectionTimeout}, std::pair{kCommandTimeout, values.commandTimeout}}) {
        const KeyRules::Verdict verdict = KeyRules::CheckValue(key, text);
        if (!verdict.accepted)
            return KeyRules::InvalidValueText(key, verdict.reason);
    }
    return std::nullopt;
}

bool CommonConfigNorvTAMOLogic::TestConnection(const Values &values)
{
    // A time-out the rule refuses is named before any connection is tried.
    if (const std::optional<QString> refused = RefusedTimeout(values)) {
        KivMsgBox(*refused, kExclamation, QStringLiteral("Validation failed"));
        return false;
    }
    try {
        // The inverse of the mapping in Load: index 0 passes type code 1, any other index code 2.
        const int typeCode = values.dbTypeIndex == 0 ? 1 : 2;
        ConnectionManager manager;
        if (!manager.Init(typeCode, values.provider, values.datasource, values.customization, false,
                ToInt32(values.connectionTimeout), ToInt32(values.commandTimeout))) {
            KivMsgBox(QStringLiteral("Connection Init Failed"), kExclamation,
                QStringLiteral("Connection test failed"));
            return false;
        }
        KivConnection connection;
        manager.ConfigCnn4KIVROOT(connection);
        QString errorText;
        // Whether the user interface is interactive is passed on, so the open can go through the
        // connect window only when there is one.
        if (!OpenTargetConnection(connection, errorText, AppUi().isInteractive(), nullptr)) {
            KivMsgBox(KivMessage(QStringLiteral("Connection Error :\n")).outside(errorText), kExclamation,
                QStringLiteral("Connection test failed"));
            return false;
        }
        connection.Close();
        KivMsgBox(QStringLiteral("Connection to Norv TAMO was successful."), kInformation,
            QStringLiteral("Connection successful"));
        return true;
    } catch (const KivError &) {
        return false;
    }
}

bool CommonConfigNorvTAMOLogic::Apply(Values &values)
{
    // Every field is checked before the test and before anything is
    // stored: a refused time-out is named, its box shows the stored value
    // again, and nothing is applied.
    if (const std::optional<QString> refused = RefusedTimeout(values)) {
        KivMsgBox(*refused, kExclamation, QStringLiteral("Validation failed"));
        // Each time-out is checked again on its own, so only a refused box is reset to its stored
        // value and an accepted one keeps what the user typed.
        const KIVConfiguration &config = AppConfiguration();
        if (!KeyRules::CheckValue(kTimeout, values.connectionTimeout).accepted)
            values.connectionTimeout = config.item(kTimeout);
        if (!KeyRules::CheckValue(kCommandTimeout, values.commandTimeout).accepted)
            values.commandTimeout = config.item(kCommandTimeout);
        return false;
    }
    // TestConnection repeats the time-out check, which passes here, and shows its own message on
    // failure; nothing is stored unless it succeeds.
    if (!TestConnection(values))
        return false;
    try {
        KIVConfiguration &config = AppConfiguration();
        config.setItem(kDbType, values.dbTypeIndex == 0 ? QStringLiteral("1") : QStringLiteral("2"));
        config.setItem(kProvider, values.provider.trimmed());
        config.setItem(kDataSource, values.datasource.trimmed());
        config.setItem(kCustomizations, values.customization.trimmed());
        // Each time-out is stored as the text its key's rule returns for storage, not as typed.
        config.setItem(kTimeout, KeyRules::CheckValue(kTimeout, values.connectionTimeout).stored);
        config.setItem(kCommandTimeout, KeyRules::CheckValue(kCommandTimeout, values.commandTimeout).stored);
        return true;
    } catch (const KivError &) {
        return false;
    }
}
