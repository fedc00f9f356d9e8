#pragma once

#include <QString>

#include <functional>

class KIVLoggerTXT;
class KIVConfiguration;
class KIVmsgBoxHandler;
class NetInfo;
class RunHealthSink;
class UserInterface;

// The process-wide objects and values. Main creates the objects and installs
// them here; everything else reaches them through the accessors below. Tests
// install their own (see tests/support/TestApp.h) and reset between cases.
struct AppContext
{
    KIVLoggerTXT *logger = nullptr;
    KIVConfiguration *configuration = nullptr;
    KIVmsgBoxHandler *msgBoxHandler = nullptr;
    NetInfo *netInfo = nullptr;
    // The core's way to the widgets (dialogs, activity list, progress
    // windows). Never null: a silent implementation stands in when no
    // window exists (service mode, tests that do not script it).
    UserInterface *ui = nullptr;
    // Listens to the import's progress and counters in service mode and for
    // a single run (see RunHealth.h); null otherwise.
    RunHealthSink *health = nullptr;

    bool NTServiceMode = false;
    // Kind of target database, recorded by InitConnectionManager: 1 Oracle, 2 SQL Server.
    int TargetDbType = 0;
    // Audit user seen at the import start; read by CurrentAuditUser.
    QString LastAuditUserDetected;
    // Asks the running import to end before its next time slot, so no write
    // is cut off: set by the main window's Stop command and when the program
    // is asked to end; the window clears it when it starts an import.
    bool ImportStopRequested = false;
    // Set with ImportStopRequested when the program is asked to end (a stop
    // request, Exit or the close box of the main window); never cleared. It
    // tells the import's last line which of the two stopped it.
    bool ProgramEnding = false;
    // Server clock minus local clock in seconds, measured by SyncServerTime.
    int ServerClockOffset = 0;

    // The program folder (no trailing "/"): the executable's folder, or the
    // service instance's folder named by NORVTAMO_PROGRAM_DIR. It holds the
    // configuration, the log folder and the pointer file. ExeName is the
    // executable's base name.
    QString ProgramDir;
    QString ExeName;
    // The folder of the executable itself, where the help pages are; empty
    // when it is the program folder.
    QString ExecutableDir;
    // The whole argument string as the process received it.
    QString CommandLine;
    // Where the help pages are: the folder "help" beside the executable.
    QString HelpFile;
};

// The one registry. The returned reference is valid for the process.
AppContext &App();
// Restores every field to its initial value (the objects are not deleted:
// whoever installed them owns them), then runs the resets registered with
// OnResetApp.
void ResetApp();
// Process-wide values that a higher floor keeps beside these (the CSV
// settings, say) register here how to restore them, so that ResetApp resets
// them too without this floor knowing them.
void OnResetApp(std::function<void()> reset);

KIVLoggerTXT &AppLogger();
KIVConfiguration &AppConfiguration();
KIVmsgBoxHandler &AppMsgBoxHandler();
NetInfo &AppNetInfo();
UserInterface &AppUi();
inline bool NTServiceMode()
{
    return App().NTServiceMode;
}
