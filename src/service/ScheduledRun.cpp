#include "service/ScheduledRun.h"

#include "config/KIVConfiguration.h"
#include "csvcloud/CsvSettings.h"
#include "runcontrol/ExitStatus.h"
#include "runcontrol/ImportRunControl.h"
#include "runtime/AppContext.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/KivVariant.h"
#include "runtime/LogSafe.h"
#include "service/HealthClock.h"
#include "service/ServiceHealth.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

namespace {

// "OPTIONS\LOG_VERBOSITY" as a 16-bit whole number (halves to even), without
// the start-up's clamping: above 9 lets every line through, negative drops
// every line. A value that is no number or does not fit leaves the
// verbosity as it is.
void ApplyVerbosityFromConfiguration()
{
    const KivVariant text(AppConfiguration().item(QStringLiteral("OPTIONS\\LOG_VERBOSITY")));
    if (text.isNumeric()) {
        const double rounded = std::nearbyint(text.toDouble());
        if (rounded >= std::numeric_limits<qint16>::min() && rounded <= std::numeric_limits<qint16>::max())
            AppLogger().setVerbosity(static_cast<int>(rounded));
    }
    AppLogger().AssertVerbosity();
}

} // namespace

ScheduledRunOutcome ScheduledImportRun(bool testMode)
{
    if (!AppConfiguration().ReadConfig())
        return ScheduledRunOutcome::ConfigurationUnreadable;
    ApplyVerbosityFromConfiguration();
    const bool ok = AppCsv().CsvSettings.InputEnabled ? ImportAllFromCsv(testMode) : ImportAll(testMode);
    if (ok)
        return ScheduledRunOutcome::ImportSucceeded;
    return LastImportRefusal() ? ScheduledRunOutcome::ImportLocked : ScheduledRunOutcome::ImportFailed;
}

int RunOnce(bool testMode)
{
    // A run-once is an unattended run: no dialog may wait for a user, and the
    // last-run dates are read and stored as in the service.
    App().NTServiceMode = true;
    if (App().msgBoxHandler)
        AppMsgBoxHandler().setSilentOperation(true);

    // Its counters and outcome go to the metrics file as a service run's do;
    // the service manager hears nothing from it.
    SystemHealthClock clock;
    ServiceHealth health(clock, false);
    struct Installed
    {
        explicit Installed(RunHealthSink *sink) { App().health = sink; }
        ~Installed() { App().health = nullptr; }
        Installed(const Installed &) = delete;
        Installed &operator=(const Installed &) = delete;
    } installed(&health);

    health.runStarted();
    ScheduledRunOutcome outcome = ScheduledRunOutcome::ImportFailed;
    try {
        outcome = ScheduledImportRun(testMode);
    } catch (const std::exception &e) {
        AppLogger().WriteLog(
            QStringLiteral("Run ended by an unexpected error: ") + LogSafe(QString::fromUtf8(e.what())), 0);
    }
    health.runFinished(outcome);

    switch (outcome) {
    case ScheduledRunOutcome::ImportSucceeded:
        return ExitStatus::Success;
    case ScheduledRunOutcome::ImportFailed:
        return ExitStatus::RunFailed;
    case ScheduledRunOutcome::ImportLocked:
        std::fprintf(stderr, "%s\n", qPrintable(LastImportRefusal().value_or(QString())));
        return ExitStatus::ImportLocked;
    case ScheduledRunOutcome::ConfigurationUnreadable: {
        const QString text = QStringLiteral("Unable to read configuration at ") + AppConfiguration().path();
        AppLogger().WriteLog(text, 0);
        std::fprintf(stderr, "%s\n%s\n", qPrintable(text), qPrintable(AppConfiguration().LastReadError()));
        return ExitStatus::ConfigurationError;
    }
    }
    return ExitStatus::RunFailed;
}
