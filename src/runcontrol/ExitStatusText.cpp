/*
 * Pairs each exit status with the text that the help output and the manual page show for it, so
 * all of them describe the statuses from this one list.
 */
#include "runcontrol/ExitStatusText.h"

#include "runcontrol/ExitStatus.h"

QList<ExitStatusMeaning> ExitStatusMeanings()
{
    // The list is built anew on each call, in the order 0, 1, 2, 75, 78. Each number comes from
    // ExitStatus, so a changed constant carries its text with it.
    return {
        {ExitStatus::Success,
            QStringLiteral("success: the run or the action did its job (--run-once and import: the import "
                           "succeeded; config check: no value a run fails on)")},
        {ExitStatus::RunFailed,
            QStringLiteral("failure: the import or the action ran and failed (its messages and the log say "
                           "why)")},
        {ExitStatus::NoDisplay,
            QStringLiteral("wrong usage: an unknown action or option, a value a key's rule or an option "
                           "refuses, a range that imports nothing; or the window was asked for and there is "
                           "no display")},
        {ExitStatus::ImportLocked,
            QStringLiteral("another import of the program folder is running (the service, the window, "
                           "another --run-once or import): nothing was imported; try again later")},
        {ExitStatus::ConfigurationError,
            QStringLiteral("the configuration cannot be read or decrypted (config check: a value a run "
                           "would fail on)")},
    };
}
