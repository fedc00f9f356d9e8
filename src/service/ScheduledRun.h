#pragma once

// How one scheduled run ended.
enum class ScheduledRunOutcome { ConfigurationUnreadable, ImportFailed, ImportSucceeded };

// The body of one scheduled run: re-reads the configuration (a failed read
// ends here), sets the log verbosity from "OPTIONS\LOG_VERBOSITY" without
// clamping, then runs ImportAllFromCsv when CSV input is on, else ImportAll,
// in the given test mode.
ScheduledRunOutcome ScheduledImportRun(bool testMode);

// "--run-once [--test]": one scheduled run's body now, with service-mode
// semantics (silent message boxes, last-run dates read and stored). Returns
// the process exit status: 0 only when the import reported success, 78 when
// the configuration could not be read again (see app/ExitStatus.h).
int RunOnce(bool testMode);
