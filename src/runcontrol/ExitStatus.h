#pragma once

// The exit statuses of the program (docs/operations.md lists them for operators).
namespace ExitStatus {

// The command did what it was asked; for --run-once: the import succeeded.
constexpr int Success = 0;
// A run that failed (target or source unreachable, collector missing, a
// facility skipped, ...); also an interactive start whose configuration
// cannot be read.
constexpr int RunFailed = 1;
// The main window was asked for and there is no display.
constexpr int NoDisplay = 2;
// --run-once or the "import" action did not import: another import of the
// program folder (the service, a window, another action) held the folder's
// import lock. Trying again later can succeed (EX_TEMPFAIL of sysexits.h).
constexpr int ImportLocked = 75;
// NTSERVICE or --run-once found the configuration unreadable or could not
// decrypt it (EX_CONFIG of sysexits.h): restarting cannot help, so a service
// manager must not restart the program for it.
constexpr int ConfigurationError = 78;

} // namespace ExitStatus
