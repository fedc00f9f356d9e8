#pragma once

// How one scheduled run ended. ImportLocked: it did not import, because
// another process held the program folder's import lock.
enum class ScheduledRunOutcome { ConfigurationUnreadable, ImportFailed, ImportSucceeded, ImportLocked };

// The body of one scheduled run: re-reads the configuration (a failed read
// ends here), sets the log verbosity from "OPTIONS\LOG_VERBOSITY" without
// clamping, then runs ImportAllFromCsv when CSV input is on, else ImportAll,
// in the given test mode.
ScheduledRunOutcome ScheduledImportRun(bool testMode);

// "--run-once [--test]": one scheduled run's body now, with service-mode
// semantics (silent message boxes, last-run dates read and stored). Returns
// the process exit status: 0 only when the import reported success, 78 when
// the configuration could not be read again, 75 when another import of the
// program folder held its lock (see runcontrol/ExitStatus.h).
int RunOnce(bool testMode);
