#pragma once

#include <QHash>
#include <QString>

struct ImportProgress;

// What the main window decides, without widgets: which commands are enabled,
// what the window shows when it loads, the connection test, the save command,
// the web-page prompts and the toolbar's import buttons. The window only
// moves values between its widgets and these functions.
namespace CommonUILogic {

// The enabled state of every command the state rules govern, by the object
// name of its menu item, menu or toolbar button. With CSV input on, the
// commands that need the target's variable list or a target designation are
// off; while an import runs, the import commands and the configuration
// dialogs are off (their Apply would change keys mid-run).
QHash<QString, bool> CommandStates(bool csvInput, bool importRunning);

// The window-load lines: empties the activity list, reports where the
// configuration came from and, without a collector designation, shows the
// two warning lines (in the list only, not in the log).
void WindowLoad();
// The designated collector id as a whole number (0 when none or not a number).
qint32 DesignatedCollectorId();

// "Test Connection to Norv TAMO": opens and closes a root-schema connection;
// a failure is shown in a message box. True when the connection opened.
bool TestTargetConnection();
// "Save All Configuration": saves when something changed and says how it went.
bool SaveAllConfiguration();

// The captions of the two Support menu items.
QString ReleaseNotesCaption();
QString UpdatesCaption();
// Ask before sending the user to the maker's web site; the address to open,
// or empty when the user cancelled.
QString ConfirmReleaseNotes();
QString ConfirmUpdates();

// The toolbar's "Import All": from the CSV input file when CSV input is on,
// else from the target; never in test mode.
bool ToolbarImportAll();
// The toolbar's "Import For Vars": the variable picker's import; nothing with
// CSV input on (false).
bool ToolbarImportVariables();

// The progress bar's text during an import: which facility and variable of
// how many are being read.
QString ProgressText(const ImportProgress &progress);
// The progress bar's text once Stop was chosen or the window was closed
// during an import.
QString StoppingText();
// The progress bar's steps: each variable is kProgressSteps steps, advanced
// by the variable's slots done, so a long variable moves the bar too.
constexpr int kProgressSteps = 100;
int ProgressMaximum(const ImportProgress &progress);
int ProgressValue(const ImportProgress &progress);

} // namespace CommonUILogic
