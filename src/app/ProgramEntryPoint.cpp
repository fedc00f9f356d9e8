/*
 * Turns the process arguments into a request and runs it. ParseCommandLine picks the action or run
 * mode. Main checks the program folder, runs startup, installs the stop-signal handling and then
 * starts the chosen starter. Main needs a QCoreApplication instance, because it reads the
 * application's paths and enters its event loop.
 */
#include "app/ProgramEntryPoint.h"

#include "app/CommandLineHelp.h"
#include "runcontrol/ExitStatus.h"
#include "runcontrol/TerminationSignals.h"
#include "runtime/AppContext.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/ProgramIdentity.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>

namespace {

// How long an unattended run has, after a stop request, to end by itself
// (it does so before its next slot) before the process is ended: a stop
// during a connect or a long source query would otherwise wait for the
// login or command time-out.
constexpr std::chrono::milliseconds kStopGrace{1000};

} // namespace

CommandLineRequest ParseCommandLine(const QStringList &arguments)
{
    CommandLineRequest request;
    // Arguments are matched as whole lists, so "--test --run-once" or any extra word leaves the
    // request at its defaults.
    request.argumentString = arguments.join(QLatin1Char(' '));
    if (arguments == QStringList{QStringLiteral("--version")}) {
        request.action = CommandLineRequest::Action::Version;
    } else if (arguments == QStringList{QStringLiteral("--help")}
        || arguments == QStringList{QStringLiteral("-h")}) {
        request.action = CommandLineRequest::Action::Help;
    } else if (arguments == QStringList{QStringLiteral("--run-once")}) {
        request.mode = RunMode::RunOnce;
    } else if (arguments == QStringList({QStringLiteral("--run-once"), QStringLiteral("--test")})) {
        request.mode = RunMode::RunOnce;
        request.testMode = true;
    } else if (request.argumentString.toUpper() == QLatin1String("NTSERVICE")) {
        request.mode = RunMode::Service;
    }
    return request;
}

QString VersionText()
{
    return ProgramIdentity::Title() + QStringLiteral(" version ") + ProgramIdentity::VersionText()
        + QStringLiteral(" (Build ") + ProgramIdentity::BuildStamp() + QStringLiteral(")\n")
        + ProgramIdentity::Description() + QLatin1Char('\n');
}

QString HelpText(const QString &exeName)
{
    return CommandLineHelp::HelpText(exeName);
}

QString NoDisplayText(const QString &exeName)
{
    return QStringLiteral("%1: the interactive mode needs a display, and none was found (DISPLAY and "
                          "WAYLAND_DISPLAY are not set).\n"
                          "Run the service with \"%1 NTSERVICE\", or one import with \"%1 --run-once\" "
                          "(add --test for a test run).\n")
        .arg(exeName);
}

bool HasDisplay()
{
    // Only the part before the first ':' counts, so "wayland:opts" is tested as wayland. Any other
    // forced platform, such as offscreen, passes without a check.
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(QLatin1Char(':'), 0, 0);
    if (!platform.isEmpty() && platform != QLatin1String("xcb")
        && !platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform == QLatin1String("xcb"))
        return !qEnvironmentVariableIsEmpty("DISPLAY");
    if (platform.startsWith(QLatin1String("wayland")))
        return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

Starters PlaceholderStarters()
{
    Starters s;
    // An empty interactive starter and a service starter that only logs both leave Main in the
    // event loop until a stop quits it.
    s.interactive = [] {};
    s.service = [] {
        AppLogger().WriteLog(QStringLiteral("Service started. No scheduler is part of this build: "
                                            "waiting until the service is stopped."),
            0);
    };
    s.runOnce = [](bool) {
        const QString text = QStringLiteral("No import is configured yet: this build has no import engine.");
        AppLogger().WriteLog(text, 0);
        std::fprintf(stderr, "%s\n", qPrintable(text));
        // Main returns this value as the process's exit status.
        return 3;
    };
    return s;
}

int Main(const CommandLineRequest &request, const Starters &starters)
{
    const QString exe = QCoreApplication::applicationFilePath().section(QLatin1Char('/'), -1);
    if (const QString problem = ProgramDirectoryProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(exe), qPrintable(problem));
        return ExitStatus::ConfigurationError;
    }
    // A failed startup ends interactive runs with RunFailed and unattended ones with
    // ConfigurationError.
    if (!RunStartup(request, ProgramDirectory(), exe, starters.ui, QCoreApplication::applicationDirPath()))
        return request.mode == RunMode::Interactive ? ExitStatus::RunFailed : ExitStatus::ConfigurationError;

    // Declared before the connect and the event loop so that it outlives every signal it delivers;
    // the handler captures it by reference.
    TerminationSignals termination;
    // Unattended, a stop request also reaches a run blocked in a driver call
    // (see TerminationSignals): it ends within the grace period unless a
    // write is in flight.
    if (request.mode != RunMode::Interactive)
        termination.endUnfinishedRunAfter(kStopGrace);
    QObject::connect(&termination, &TerminationSignals::terminationRequested, QCoreApplication::instance(),
        [&termination](int signalNumber) {
            // The message is skipped when watcherLogs() is true, so the stop is not logged twice.
            if (!termination.watcherLogs())
                AppLogger().WriteLog(
                    QStringLiteral("Stop requested (signal %1); ending the program.").arg(signalNumber), 0);
            // A running import ends before its next read; the loop ends when it returns.
            App().ImportStopRequested = true;
            App().ProgramEnding = true;
            QCoreApplication::quit();
        });
    // Run-once returns its starter's status without entering the event loop; a missing starter
    // counts as RunFailed.
    if (request.mode == RunMode::RunOnce)
        return starters.runOnce ? starters.runOnce(request.testMode) : ExitStatus::RunFailed;
    if (request.mode == RunMode::Service) {
        if (starters.service)
            starters.service();
    } else if (starters.interactive) {
        starters.interactive();
    }
    return QCoreApplication::exec();
}
