#pragma once

#include "csvcloud/CsvSettings.h"

#include <QString>

class KIVConfiguration;
class UserInterface;

// How the process runs: decided once from the command line.
enum class RunMode {
    Interactive, // the main window
    Service, // the whole argument string is "NTSERVICE" (any case)
    RunOnce, // --run-once [--test]: one scheduled run's body, then exit
    Admin, // an administration action on the terminal (log "..._admin.log")
};

// What the command line asks for.
struct CommandLineRequest
{
    enum class Action { Start, Version, Help };
    Action action = Action::Start;
    RunMode mode = RunMode::Interactive;
    bool testMode = false;
    // The arguments joined by single blanks, as the program logs them.
    QString argumentString;
};

// The window caption of interactive mode: "R52817 <Description> v8.0.0 - Interactive Mode".
QString InteractiveCaption();

// The CSV settings as the configuration holds them (flags exactly "YES",
// the password in plain form).
CsvSettingsRecord ReadCsvSettings(KIVConfiguration &config);

// The program folder: NORVTAMO_PROGRAM_DIR when it is set (a service
// instance's own folder for configuration, logs and pointer file), otherwise
// the folder that holds the executable.
QString ProgramDirectory();
// Why NORVTAMO_PROGRAM_DIR cannot be the program folder (its last part is
// "." or ".."), or "" when it can.
QString ProgramDirectoryProblem();

// Sets App().HelpFile: the folder "help" beside the executable (which is not
// the program folder when NORVTAMO_PROGRAM_DIR names another).
void SetHelpFile();
// The page of a help topic: <help folder>/<topic>.html.
QString HelpTopicPath(const QString &topic);

// The start-up from creating the process-wide objects to the hand-over: the
// run mode, the log, the start-up block, the keys and their defaults, the
// configuration read, the corrections of the log settings, the diagnostic
// lines and the CSV settings. Returns false when the configuration cannot be
// read (the message box was shown or, in service mode, logged).
// programDir is the program folder, exeName the executable's base name,
// executableDir the executable's folder when it is not programDir.
bool RunStartup(const CommandLineRequest &request, const QString &programDir, const QString &exeName,
    UserInterface *ui = nullptr, const QString &executableDir = QString());
