/*
 * Holds the main window's decisions as widget-free functions. CommandStates maps command object
 * names to enabled flags from two inputs. Other functions run the connection test, the save
 * command and the start-up activity lines, build the web-page prompts and their addresses, choose
 * the CSV or target import for the toolbar, and turn an ImportProgress into the progress bar's
 * text, maximum and value. Group lists are held in function-local statics and built once on first
 * use.
 */
#include "adminlogic/CommonUILogic.h"

#include "config/KIVConfiguration.h"
#include "csvcloud/CsvSettings.h"
#include "runcontrol/ImportRunControl.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/KivMessage.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/KivVariant.h"
#include "runtime/ProgramIdentity.h"
#include "runtime/SharedHelpers.h"
#include "runtime/UserInterface.h"
#include "target/ConnectionManager.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Message-box style and answer codes passed to KivMsgBox or compared with its result.
constexpr int kOkCancel = 1;
constexpr int kQuestion = 32;
constexpr int kExclamation = 48;
constexpr int kInformation = 64;
constexpr int kCancel = 2;

// Off with CSV input on: they need the target's variable list, a designated
// collector or a target connection of their own.
const QStringList &CsvInputOff()
{
    // Several of these names also appear in ImportRunningOff; such a name is off when either
    // condition holds.
    static const QStringList names{QStringLiteral("tbSelectVar"), QStringLiteral("mnuFileImportVariables"),
        QStringLiteral("mnuNorvSettings"), QStringLiteral("mnuCollector"),
        QStringLiteral("mnuTestNorvTAMOCnn"), QStringLiteral("mnuTestSelectedVars"),
        QStringLiteral("mnuUploadDef")};
    return names;
}

// Enabled again together with the above when CSV input is off.
const QStringList &AlsoEnabledWithoutCsvInput()
{
    static const QStringList names{
        QStringLiteral("tbSetup"), QStringLiteral("mnuNtConfig"), QStringLiteral("mnuNTmain")};
    return names;
}

// Off while an import runs: a second import, and every dialog whose Apply
// changes the keys the running import reads.
const QStringList &ImportRunningOff()
{
    static const QStringList names{QStringLiteral("tbWizard"), QStringLiteral("tbSelectVar"),
        QStringLiteral("mnuFileImportAll"), QStringLiteral("mnuFileImportVariables"),
        QStringLiteral("mnuTestImportAll"), QStringLiteral("mnuTestSelectedVars"),
        QStringLiteral("mnuNorvSettings"), QStringLiteral("mnuCollector"),
        QStringLiteral("mnuSourceSettings"), QStringLiteral("mnuNtConfig"), QStringLiteral("mnuNorvOptions")};
    return names;
}

const QStringList &StopCommands()
{
    static const QStringList names{QStringLiteral("tbStop"), QStringLiteral("mnuStopImport")};
    return names;
}

QString NoteLine()
{
    return QStringLiteral("Note : No information will be transmitted to or from NORV Company");
}

// Asks with OK and Cancel; the address unless the answer was Cancel.
QString ConfirmAddress(const QString &prompt, const QString &title, const QString &address)
{
    // Only an answer equal to kCancel gives an empty string; any other answer gives the address.
    return KivMsgBox(prompt, kOkCancel | kQuestion, title) == kCancel ? QString() : address;
}

} // namespace

namespace CommonUILogic {

// Example: csvInput true and importRunning false gives tbSelectVar and mnuCollector false, tbSetup
// and tbWizard true, and tbStop false.
QHash<QString, bool> CommandStates(bool csvInput, bool importRunning)
{
    QHash<QString, bool> states;
    // Every governed name starts enabled. A name listed in two groups is inserted once.
    for (const QStringList *group : {&CsvInputOff(), &AlsoEnabledWithoutCsvInput(), &ImportRunningOff()}) {
        for (const QString &name : *group)
            states.insert(name, true);
    }
    // The disabling passes run after the enabling pass, so a name that is in both groups stays off
    // when either flag is set.
    if (csvInput) {
        for (const QString &name : CsvInputOff())
            states[name] = false;
    }
    if (importRunning) {
        for (const QString &name : ImportRunningOff())
            states[name] = false;
    }
    // Stop asks the running interactive import to end; there is nothing to
    // stop otherwise.
    for (const QString &name : StopCommands())
        states.insert(name, importRunning);
    return states;
}

qint32 DesignatedCollectorId()
{
    const KivVariant id(AppConfiguration().item(QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID")));
    // A missing or non-numeric setting counts as no designation.
    if (!id.isNumeric())
        return 0;
    // Rounds in the current floating-point rounding mode. Under the default mode halves go to
    // even: 6.5 gives 6 and 7.5 gives 8.
    const double rounded = std::nearbyint(id.toDouble());
    // The range is checked before the cast because converting a double outside qint32 is
    // undefined; such values give 0.
    if (rounded < -2147483648.0 || rounded > 2147483647.0)
        return 0;
    return static_cast<qint32>(rounded);
}

void WindowLoad()
{
    ClearActivityList();
    ShowActivity(QStringLiteral("Configuration loaded from ") + AppConfiguration().path(), 0);
    // 0 is the value DesignatedCollectorId returns for a missing, non-numeric or out-of-range id.
    if (DesignatedCollectorId() == 0) {
        AppUi().addActivityLine(
            QStringLiteral("WARNING : No designation has been made for this collector instance. Use "
                           "'Configuration\\Collector Configuration' to set it."));
        AppUi().addActivityLine(QStringLiteral(
            "Go to 'Help\\Chapters\\Step-by-step Configuration Instructions' for configuration help"));
    }
}

bool TestTargetConnection()
{
    ConnectionManager manager;
    if (!InitConnectionManager(manager)) {
        KivMsgBox(QStringLiteral("Unable to init Norv TAMO Connection Manager"), kExclamation);
        return false;
    }
    KivConnection connection;
    manager.ConfigCnn4KIVROOT(connection);
    QString errorText;
    if (OpenTargetConnection(connection, errorText, false, nullptr)) {
        // The connection is closed at once; only whether it opened matters.
        connection.Close();
        return true;
    }
    KivMsgBox(KivMessage(QStringLiteral("Error :\n")).outside(errorText), kExclamation,
        QStringLiteral("Failed to connect to Norv TAMO"));
    return false;
}

bool SaveAllConfiguration()
{
    const bool saved = SaveConfigurationIfChanged();
    // The result of SaveConfigurationIfChanged decides which of the two messages appears, and it
    // is also returned.
    if (saved)
        KivMsgBox(QStringLiteral("Saved successfully"), kInformation);
    else
        KivMsgBox(QStringLiteral("Unable to save configuration"), kExclamation);
    return saved;
}

QString ReleaseNotesCaption()
{
    return QStringLiteral("View Most Recent Release Notes on ") + ProgramIdentity::MakerWebSiteName();
}

QString UpdatesCaption()
{
    return QStringLiteral("Check for New Updates on ") + ProgramIdentity::MakerWebSiteName();
}

QString ConfirmReleaseNotes()
{
    return ConfirmAddress(
        QStringLiteral("After clicking OK, you will be redirected to online Norv TAMO Knowledgebase \n(")
            + ProgramIdentity::MakerWebSiteName()
            + QStringLiteral(") where the latest release notes article resides.\n\n") + NoteLine()
            + QStringLiteral("\n\n"),
        QStringLiteral("Online Release Notes"),
        ProgramIdentity::MakerWebSite() + QStringLiteral("/instantkb/article.aspx?id=12200"));
}

QString ConfirmUpdates()
{
    return ConfirmAddress(QStringLiteral("After clicking OK, you will be redirected to the support area of ")
            + ProgramIdentity::MakerWebSiteName()
            + QStringLiteral("\nto check for new update packages for this interface\n\n") + NoteLine()
            + QStringLiteral("\n\n"),
        QStringLiteral("Check New Update Packages"),
        ProgramIdentity::MakerWebSite() + QStringLiteral("/support_product_jump.aspx?id=")
            + ProgramIdentity::ProductNumber());
}

bool ToolbarImportAll()
{
    // The CSV setting is read at each click, so a change to it takes effect on the next press.
    return AppCsv().CsvSettings.InputEnabled ? ImportAllFromCsv(false) : ImportAll(false);
}

bool ToolbarImportVariables()
{
    // With CSV input on nothing is imported and the result is false.
    return AppCsv().CsvSettings.InputEnabled ? false : ImportSelectedVariables(false);
}

QString ProgressText(const ImportProgress &p)
{
    return QStringLiteral("Facility %1 of %2 (%3), variable %4 of %5 (%6)")
        .arg(p.facilityNumber)
        .arg(p.facilityCount)
        .arg(p.facility)
        .arg(p.variableNumber)
        .arg(p.variableCount)
        .arg(p.variable);
}

int ProgressMaximum(const ImportProgress &p)
{
    // qMax keeps the maximum positive when there are no variables: a count of 0 gives 100 steps.
    return qMax(1, p.variableCount) * kProgressSteps;
}

// Example: 4 variables, on variable 2, with 3 of 12 slots done. within = 3*100/12 = 25, and the
// value is 1*100 + 25 = 125 of a maximum of 400.
int ProgressValue(const ImportProgress &p)
{
    const qint64 steps = kProgressSteps;
    qint64 within = 0;
    // With no slot count the current variable contributes nothing, which avoids dividing by zero.
    if (p.variableSlotCount > 0)
        within = std::clamp(p.variableSlotsDone * steps / p.variableSlotCount, qint64(0), steps);
    // variableNumber counts from 1, so all variables before the current one count as finished; 0
    // or less counts as none.
    const qint64 value = qint64(qMax(0, p.variableNumber - 1)) * steps + within;
    // Clamped so counters that run past their totals cannot push the bar outside 0..maximum.
    return static_cast<int>(std::clamp(value, qint64(0), qint64(ProgressMaximum(p))));
}

QString StoppingText()
{
    return QStringLiteral("Stopping the import before its next time slot ...");
}

} // namespace CommonUILogic
