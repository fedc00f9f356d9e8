#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// The advanced settings dialog without its widgets: logging, monitoring,
// protection, recovery, performance and the CSV/cloud settings, with the
// clamping and messages of Apply and the cloud tools (connection test, plant
// list). The dialog copies its widgets into these members and back; a
// command-line action uses the same object:
//
//     CommonConfigAdvancedLogic advanced;
//     advanced.Load();
//     advanced.keepDays = "14";
//     if (advanced.Apply()) SaveConfigurationIfChanged();
class CommonConfigAdvancedLogic final
{
public:
    // -- What the controls show ------------------------------------------
    QString logLevel; // o_log_level
    QString keepDays; // o_log_keepdays
    QString serviceName; // o_ntservice_name
    QString refreshStatusSeconds; // o_display_status
    QString refreshLogSeconds; // o_display_log
    QString refreshLogSize; // o_display_bytes
    bool encryptConfig = false; // o_protect_encrypt
    bool protectConfig = false; // o_protect_change
    bool protectInteractiveImport = false; // o_require_interactive
    QString targetAttempts; // o_tamo_reconnect_total
    QString targetSeconds; // o_tamo_reconnect_second
    QString sourceAttempts; // o_source_reconnect_total
    QString sourceSeconds; // o_source_reconnect_second
    bool throttle = false; // optThrottleEnabled / optThrottleDisabled
    QString pollWait; // txtPollWait
    bool msgBefore = false; // optMsgBeforeEnabled / ...Disabled
    bool msgAfter = false; // optMsgAfterEnabled / ...Disabled
    bool outputCsv = false; // chkOutputCSV
    QString outputPath; // txtOutputCSVPath
    QString outputFileName; // txtOutputCSVFilename
    bool overwrite = false; // optOutputFileExist: true "Overwrite", false "Append"
    bool scadaStat = false; // chkOutScadaStat
    bool inputCsv = false; // chkInputCSV
    QString inputPath; // txtInputCSVPath
    QString inputFileName; // txtInputCSVFilename
    bool autoUpload = false; // chkAutoUpload
    QString url; // txtVTRURL
    QString user; // txtVTRUser
    QString password; // txtVTRPwd (plain)
    QString proxy; // txtVTRProxy
    QString plant; // cboVTRPlant text

    // -- Dialog state -----------------------------------------------------
    QString plantId; // from "CSV\CSV_EXP_PLANT_ID", replaced by a Load's match
    QString tenantId; // found by the last Load
    bool plantsLoaded = false; // a Load has run since the dialog opened
    QStringList plantNames;
    QStringList plantIds;

    // The configuration-password dialogs: a new password when protection is
    // switched on (false when cancelled), the current one when it is
    // switched off (false when cancelled). Both ask through the user
    // interface (its new-password and password prompts); a command-line
    // action may set its own.
    std::function<bool(QString &newPassword)> changeConfigPassword;
    std::function<bool()> askForConfigPassword;
    // Called with true while a cloud look-up runs (busy pointer, plant list
    // disabled) and with false when it ends.
    std::function<void(bool busy)> setBusy;

    CommonConfigAdvancedLogic();

    // Every control from the store; false (after "Failed to refresh UI from
    // CONFIG") when a value could not be read.
    bool Load();
    // Validates and writes the store and the process-wide CSV settings. Every
    // check runs before the first value is written: at the first refused
    // check (its message shown, a refused number's box showing the stored
    // value again) the result is false and nothing is stored.
    bool Apply();

    // Toolbar commands and buttons, with their messages.
    void CheckCommand();
    void SaveCommand();
    void TestConnectionCommand();
    // Fills the plant list from the cloud service; false when it failed.
    bool LoadPlants();

    // Whether the poll-wait and message options are usable (throttle on).
    bool throttleControlsEnabled() const { return throttle; }
    // The browse buttons and "Set to Default".
    void ChooseOutputFolder(const QString &folder);
    void ChooseInputFile(const QString &path);
    void SetDefaultUrl();

private:
    // The number fields by their keys' rules (KeyRules): the values to store,
    // or false after the message of the first one refused (its box shows the
    // stored value again). Clamped values leave the box as typed.
    bool checkNumbers(QList<QPair<QString, QString>> &stored);
    // The poll wait's own messages for a rounded or clamped entry; its box
    // then shows the stored value.
    void reportPollWait(const QString &stored);
    void applyConfigPassword();
    void busy(bool on) const;
};
