/*
 * Loads the advanced settings from the application configuration into the public members of
 * CommonConfigAdvancedLogic, and writes them back on Apply. Load substitutes defaults for
 * non-numeric numbers and turns the stored flag texts into booleans. Apply first refuses
 * inconsistent CSV choices and runs checkNumbers over every number field, storing nothing if
 * either check fails. It then writes the option keys, handles a change of password protection
 * through the two prompt callbacks, and stores the checked numbers. It also copies the CSV keys
 * into the process-wide CsvSettingsRecord. LoadPlants fills plantNames and plantIds from the cloud
 * service, and a later Apply uses these lists to turn the chosen plant name into plantId.
 */
#include "adminlogic/CommonConfigAdvancedLogic.h"

#include "adminlogic/KeyRules.h"
#include "adminlogic/UiCoreSupport.h"

#include "config/KIVConfiguration.h"
#include "csvcloud/CloudApi.h"
#include "csvcloud/CloudParsing.h"
#include "csvcloud/CsvSettings.h"
#include "csvcloud/PasswordScramble.h"
#include "runtime/AppContext.h"
#include "runtime/KivError.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/UserInterface.h"

#include <algorithm>

namespace {

// Converts the Latin-1 key and reads it from the shared configuration; the helpers below rely on
// it, so a KivError it raises reaches the catch of Load or Apply.
QString Item(const char *key)
{
    return AppConfiguration().item(QLatin1String(key));
}

void SetItem(const char *key, const QString &value)
{
    AppConfiguration().setItem(QLatin1String(key), value);
}

QString YesNo(bool on)
{
    return on ? QStringLiteral("YES") : QStringLiteral("NO");
}

QString TrueFalse(bool on)
{
    return on ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

// The stored value as a whole number when it is numeric, else the default.
QString NumberOr(const char *key, int fallback)
{
    // Example: a stored "abc" for a key with fallback 30 gives "30"; a numeric value is normalised
    // through ToInt32 and QString::number.
    const QString value = Item(key);
    return UiCore::IsNumericText(value) ? QString::number(UiCore::ToInt32(value)) : QString::number(fallback);
}

void ValidationMessage(const QString &text)
{
    KivMsgBox(text, UiCore::StyleExclamation, QStringLiteral("Validation failed"));
}

} // namespace

CommonConfigAdvancedLogic::CommonConfigAdvancedLogic()
{
    changeConfigPassword
        = [](QString &newPassword) { return AppUi().askNewConfigurationPassword(newPassword); };
    askForConfigPassword = [] { return AppUi().askConfigurationPassword(); };
}

bool CommonConfigAdvancedLogic::Load()
{
    try {
        logLevel = Item("OPTIONS\\LOG_VERBOSITY");
        keepDays = Item("OPTIONS\\KEEP_LOGS_FOR");
        serviceName = Item("OPTIONS\\INSTANCE_SERVICE_NAME");

        // Only an upper bound is applied here: a stored 150000 is shown as "99999", while the
        // lower limits are left to KeyRules at Apply time.
        refreshLogSize = NumberOr("OPTIONS\\REFRESH_LOGSIZE", 4096);
        if (refreshLogSize.toInt() > 99999)
            refreshLogSize = QStringLiteral("99999");
        refreshLogSeconds = NumberOr("OPTIONS\\REFRESH_LOG_SECONDS", 30);
        refreshStatusSeconds = NumberOr("OPTIONS\\REFRESH_STATUS_SECONDS", 5);
        sourceAttempts = NumberOr("SOURCE\\RECOVERY\\ATTEMPTS", 99);
        targetAttempts = NumberOr("TARGET\\RECOVERY\\ATTEMPTS", 99);
        sourceSeconds = NumberOr("SOURCE\\RECOVERY\\SECONDS", 5);
        targetSeconds = NumberOr("TARGET\\RECOVERY\\SECONDS", 5);
        pollWait = NumberOr("OPTIONS\\PERFORMANCE\\POLL_WAIT", 500);

        // These three keys are compared after trimming and upper-casing, so " yes" or "Yes" loads
        // as true.
        auto yes = [](const char *key) { return Item(key).trimmed().toUpper() == QLatin1String("YES"); };
        encryptConfig = yes("OPTIONS\\ENCRYPT_PROTECT_CONFIG");
        protectConfig = yes("OPTIONS\\PASSWORD_PROTECT_CONFIG");
        protectInteractiveImport = yes("OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT");

        // Same tolerant comparison, but against "TRUE", because these performance keys are written
        // with TrueFalse rather than YesNo.
        auto enabled = [](const char *key) { return Item(key).trimmed().toUpper() == QLatin1String("TRUE"); };
        throttle = enabled("OPTIONS\\PERFORMANCE\\THROTTLE");
        msgBefore = enabled("OPTIONS\\PERFORMANCE\\MSG_BEFORE");
        msgAfter = enabled("OPTIONS\\PERFORMANCE\\MSG_AFTER");

        // The CSV keys must read exactly "YES"; a stored "yes" loads as false, and the next Apply
        // rewrites it as "NO".
        auto exactlyYes = [](const char *key) { return Item(key) == QLatin1String("YES"); };
        outputCsv = exactlyYes("CSV\\CSV_OUTPUT");
        overwrite = exactlyYes("CSV\\CSV_OUT_OVERWRITE");
        scadaStat = exactlyYes("CSV\\CSV_OUT_SCADA_STAT");
        inputCsv = exactlyYes("CSV\\CSV_INPUT");
        autoUpload = exactlyYes("CSV\\CSV_EXPORT");
        outputPath = Item("CSV\\CSV_OUT_PATH");
        outputFileName = Item("CSV\\CSV_OUT_FILENAME");
        inputPath = Item("CSV\\CSV_IN_PATH");
        inputFileName = Item("CSV\\CSV_IN_FILENAME");
        url = Item("CSV\\CSV_EXP_URL");
        user = Item("CSV\\CSV_EXP_USER");
        // The member holds the password in plain text; it is scrambled again only when Apply
        // writes the key.
        password = UnscramblePassword(Item("CSV\\CSV_EXP_PWD"));
        proxy = Item("CSV\\CSV_EXP_PROXY");
        plant = Item("CSV\\CSV_EXP_PLANT");
        plantId = Item("CSV\\CSV_EXP_PLANT_ID");
        return true;
    } catch (const KivError &) {
        KivMsgBox(QStringLiteral("Failed to refresh UI from CONFIG"), UiCore::StylePlain);
        return false;
    }
}

// The table fixes the order of the checks, so the first refused field in this order is the one
// reported. The pairs appended for earlier fields remain in stored on failure, and Apply then
// discards them by returning. A refused box is reset to the raw stored text. An accepted box keeps
// the typed text even when verdict.stored is a clamped or rounded value.
bool CommonConfigAdvancedLogic::checkNumbers(QList<QPair<QString, QString>> &stored)
{
    const struct
    {
        QString *box;
        const char *key;
    } fields[] = {
        {&keepDays, "OPTIONS\\KEEP_LOGS_FOR"},
        {&refreshStatusSeconds, "OPTIONS\\REFRESH_STATUS_SECONDS"},
        {&refreshLogSeconds, "OPTIONS\\REFRESH_LOG_SECONDS"},
        {&refreshLogSize, "OPTIONS\\REFRESH_LOGSIZE"},
        {&sourceAttempts, "SOURCE\\RECOVERY\\ATTEMPTS"},
        {&sourceSeconds, "SOURCE\\RECOVERY\\SECONDS"},
        {&targetAttempts, "TARGET\\RECOVERY\\ATTEMPTS"},
        {&targetSeconds, "TARGET\\RECOVERY\\SECONDS"},
        {&pollWait, "OPTIONS\\PERFORMANCE\\POLL_WAIT"},
    };
    for (const auto &f : fields) {
        const QString key = QLatin1String(f.key);
        const KeyRules::Verdict verdict = KeyRules::CheckValue(key, *f.box);
        if (!verdict.accepted) {
            ValidationMessage(KeyRules::InvalidValueText(key, verdict.reason));
            *f.box = Item(f.key);
            return false;
        }
        // Queues the value the rule produced, which may differ from the typed text; nothing is
        // written to the configuration until every field has passed.
        stored.append({key, verdict.stored});
    }
    return true;
}

// Compares the checkbox with the stored flag. Turning protection on asks for a new password, and
// turning it off asks for the current one. A cancelled prompt leaves the stored flag unchanged and
// does not fail Apply, even though protectConfig still holds the new choice.
void CommonConfigAdvancedLogic::applyConfigPassword()
{
    const bool wasProtected = Item("OPTIONS\\PASSWORD_PROTECT_CONFIG") == QLatin1String("YES");
    if (protectConfig && !wasProtected) {
        QString newPassword;
        if (changeConfigPassword(newPassword)) {
            // The password key is written before the flag that enables protection.
            SetItem("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD", newPassword);
            SetItem("OPTIONS\\PASSWORD_PROTECT_CONFIG", QStringLiteral("YES"));
        }
    } else if (!protectConfig && wasProtected) {
        if (askForConfigPassword())
            SetItem("OPTIONS\\PASSWORD_PROTECT_CONFIG", QStringLiteral("NO"));
    } else {
        // No change of state: the flag is rewritten with its current value, and no prompt is
        // shown.
        SetItem("OPTIONS\\PASSWORD_PROTECT_CONFIG", YesNo(protectConfig));
    }
}

// Compares the typed text with the value the rule stored. Typing "2.5" shows the rounding message.
// If the rule stored 1 while the typed value is below 1, the minimum message is shown; a stored
// 9999 with a typed value above 9999 gives the maximum message. The box then shows the stored
// value.
void CommonConfigAdvancedLogic::reportPollWait(const QString &stored)
{
    if (pollWait.contains(QLatin1Char('.')))
        ValidationMessage(
            QStringLiteral("Artificial Wait between Source Polling field can only accept whole numbers. ")
            + pollWait + QStringLiteral(" will be rounded to nearest whole number"));
    const int value = stored.toInt();
    if (value == 1 && UiCore::ToInt32(pollWait) < 1)
        ValidationMessage(QStringLiteral("Invalid value provided for Artificial Wait between Source Polling. "
                                         "Will use minimum value of 1."));
    else if (value == 9999 && UiCore::ToInt32(pollWait) > 9999)
        ValidationMessage(QStringLiteral("Invalid value provided for Artificial Wait between Source Polling. "
                                         "Will use maximum value of 9999."));
    pollWait = stored;
}

bool CommonConfigAdvancedLogic::Apply()
{
    try {
        // Both CSV consistency checks run before any key is written, so a refusal here leaves the
        // store untouched.
        if (!outputCsv && autoUpload) {
            KivMsgBox(QStringLiteral("If Auto Uploading CSV file, Output to CSV must be checked!"),
                UiCore::StylePlain);
            return false;
        }
        if (!outputCsv && inputCsv) {
            KivMsgBox(QStringLiteral("If importing Variables from CSV file, Output to CSV must be checked!"),
                UiCore::StylePlain);
            return false;
        }
        // Every number field is checked before anything is stored: one that
        // its rule refuses is reported, shows the stored value again, and
        // nothing is applied.
        QList<QPair<QString, QString>> numbers;
        if (!checkNumbers(numbers))
            return false;

        SetItem("OPTIONS\\LOG_VERBOSITY", logLevel);
        SetItem("OPTIONS\\INSTANCE_SERVICE_NAME", serviceName.trimmed());
        SetItem("OPTIONS\\ENCRYPT_PROTECT_CONFIG", YesNo(encryptConfig));
        SetItem("OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT", YesNo(protectInteractiveImport));
        // Runs after the first option keys are already written, so its prompts appear in the
        // middle of the apply.
        applyConfigPassword();
        // The checked numbers are stored in table order. The poll wait's messages are shown only
        // after its value is in the store.
        for (const auto &[key, value] : numbers) {
            AppConfiguration().setItem(key, value);
            if (key == QLatin1String("OPTIONS\\PERFORMANCE\\POLL_WAIT"))
                reportPollWait(value);
        }
        SetItem("OPTIONS\\PERFORMANCE\\THROTTLE", TrueFalse(throttle));
        SetItem("OPTIONS\\PERFORMANCE\\MSG_BEFORE", TrueFalse(msgBefore));
        SetItem("OPTIONS\\PERFORMANCE\\MSG_AFTER", TrueFalse(msgAfter));

        // Each CSV key is also copied into the process-wide settings, flags as
        // booleans and texts as entered; the password goes to the key scrambled.
        CsvSettingsRecord &csv = AppCsv().CsvSettings;
        // Member pointers pair each dialog member with its CSVSettingsRecord field, so one loop
        // writes both the key (as YES/NO) and the process-wide boolean.
        const struct
        {
            const char *key;
            bool CommonConfigAdvancedLogic::*field;
            bool CsvSettingsRecord::*setting;
        } flags[] = {
            {"CSV\\CSV_OUTPUT", &CommonConfigAdvancedLogic::outputCsv, &CsvSettingsRecord::OutputEnabled},
            {"CSV\\CSV_OUT_OVERWRITE", &CommonConfigAdvancedLogic::overwrite,
                &CsvSettingsRecord::OutOverwrite},
            {"CSV\\CSV_OUT_SCADA_STAT", &CommonConfigAdvancedLogic::scadaStat,
                &CsvSettingsRecord::OutScadaStat},
            {"CSV\\CSV_INPUT", &CommonConfigAdvancedLogic::inputCsv, &CsvSettingsRecord::InputEnabled},
            {"CSV\\CSV_EXPORT", &CommonConfigAdvancedLogic::autoUpload, &CsvSettingsRecord::ExportEnabled}};
        for (const auto &f : flags) {
            SetItem(f.key, YesNo(this->*f.field));
            csv.*f.setting = this->*f.field;
        }
        const struct
        {
            const char *key;
            QString CommonConfigAdvancedLogic::*field;
            QString CsvSettingsRecord::*setting;
        } texts[]
            = {{"CSV\\CSV_OUT_PATH", &CommonConfigAdvancedLogic::outputPath, &CsvSettingsRecord::OutPath},
                {"CSV\\CSV_OUT_FILENAME", &CommonConfigAdvancedLogic::outputFileName,
                    &CsvSettingsRecord::OutFileName},
                {"CSV\\CSV_IN_PATH", &CommonConfigAdvancedLogic::inputPath, &CsvSettingsRecord::InPath},
                {"CSV\\CSV_IN_FILENAME", &CommonConfigAdvancedLogic::inputFileName,
                    &CsvSettingsRecord::InFileName},
                {"CSV\\CSV_EXP_URL", &CommonConfigAdvancedLogic::url, &CsvSettingsRecord::ExpUrl},
                {"CSV\\CSV_EXP_USER", &CommonConfigAdvancedLogic::user, &CsvSettingsRecord::ExpUser},
                {"CSV\\CSV_EXP_PROXY", &CommonConfigAdvancedLogic::proxy, &CsvSettingsRecord::ExpProxy},
                {"CSV\\CSV_EXP_PLANT", &CommonConfigAdvancedLogic::plant, &CsvSettingsRecord::ExpPlant}};
        for (const auto &t : texts) {
            SetItem(t.key, this->*t.field);
            csv.*t.setting = this->*t.field;
        }
        // The key receives the scrambled password, while the process-wide settings receive it in
        // plain text.
        SetItem("CSV\\CSV_EXP_PWD", ScramblePassword(password));
        csv.ExpPassword = password;

        // The plant id is replaced only after a successful LoadPlants. An empty list clears it,
        // and an unmatched name keeps the previous id. Example: plantNames {"A","B"} with plantIds
        // {"1","2"} and plant "B" gives index 1 and id "2". QList::value returns an empty string
        // when the ids list is shorter.
        if (plantsLoaded) {
            if (plantNames.isEmpty()) {
                plantId.clear();
            } else {
                const qsizetype match = plantNames.indexOf(plant);
                if (match >= 0)
                    plantId = plantIds.value(match);
            }
        }
        SetItem("CSV\\CSV_EXP_PLANT_ID", plantId);
        csv.ExpPlantId = plantId;
        return true;
    } catch (const KivError &) {
        return false;
    }
}

void CommonConfigAdvancedLogic::CheckCommand()
{
    UiCore::ReportApply(Apply());
}

void CommonConfigAdvancedLogic::SaveCommand()
{
    UiCore::SaveAfterApply(Apply());
}

void CommonConfigAdvancedLogic::TestConnectionCommand()
{
    // The connection is tested only with the values Apply has just stored, and only when
    // ReportApply returns true for a successful apply.
    if (!UiCore::ReportApply(Apply()))
        return;
    QString token;
    CloudLogin(token, true);
}

// setBusy is optional; without a callback, the busy state is simply not shown.
void CommonConfigAdvancedLogic::busy(bool on) const
{
    if (setBusy)
        setBusy(on);
}

// The result of CloudLogin is not checked here; a failed login shows up through the "Error" prefix
// of the following look-ups. Every return path calls busy(false) before any message box is shown.
bool CommonConfigAdvancedLogic::LoadPlants()
{
    QString token;
    CloudLogin(token, false);
    busy(true);
    const QString users = GetUsersCSV(token);
    if (users.left(5) == QLatin1String("Error")) {
        busy(false);
        KivMsgBox(
            QStringLiteral("Error occured in GetUsers. Unable to load Operations!"), UiCore::StylePlain);
        return false;
    }
    // If the user is not found, tenantId keeps its value from an earlier load.
    if (const auto tenant = FindTenantId(users, user))
        tenantId = *tenant;
    const QString locations = GetLocationsCSV(tenantId, token);
    // A failed look-up has shown its own message; the plant list stays as
    // it was rather than being emptied by an answer that is no list.
    if (locations.left(5) == QLatin1String("Error")) {
        busy(false);
        return false;
    }
    const CloudLocationLists lists = ParseLocationLists(locations);
    plantNames.clear();
    plantIds.clear();
    for (const CloudLocation &location : lists.plants) {
        plantNames.append(location.name);
        plantIds.append(location.twinReferenceId);
    }
    // Set only after a complete list has been read, which is what lets Apply trust an empty list
    // as "no plants".
    plantsLoaded = true;
    busy(false);
    KivMsgBox(QStringLiteral("Load Completed!"), UiCore::StylePlain);
    return true;
}

void CommonConfigAdvancedLogic::ChooseOutputFolder(const QString &folder)
{
    // An empty folder means the browse dialog was cancelled. Otherwise a trailing slash is
    // appended, for example " C:/out" becomes "C:/out/".
    if (!folder.isEmpty())
        outputPath = folder.trimmed() + QLatin1Char('/');
}

void CommonConfigAdvancedLogic::ChooseInputFile(const QString &path)
{
    // Splits the path at the last '/'. For example, "C:/in/data.csv" gives inputPath "C:/in/" and,
    // only when no file name was set yet, inputFileName "data.csv". A path without '/' is ignored.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return;
    inputPath = path.left(slash + 1);
    if (inputFileName.isEmpty())
        inputFileName = path.mid(slash + 1);
}

void CommonConfigAdvancedLogic::SetDefaultUrl()
{
    url = DefaultCloudServiceUrl();
}
