#pragma once

#include "runcontrol/RunStartup.h"

#include <QString>
#include <QStringList>

#include <functional>

class UserInterface;

// The arguments without the program name. "NTSERVICE" in any case selects the
// service; "--version", "--help", "--run-once" and "--run-once --test" are
// the extra forms; anything else (extra blanks, further words) is interactive.
CommandLineRequest ParseCommandLine(const QStringList &arguments);
QString VersionText();
// The usage block of --help (CommandLineHelp::HelpText).
QString HelpText(const QString &exeName);
// The error printed when interactive mode has no display.
QString NoDisplayText(const QString &exeName);
// True when a window can be opened (an explicit non-X11, non-Wayland Qt
// platform such as offscreen, or DISPLAY / WAYLAND_DISPLAY set).
bool HasDisplay();

// The hand-over points of the start-up. Built by main: the window and the
// service scheduler live in libraries that the core does not link.
struct Starters
{
    // The widgets' side of the core-to-UI interface, installed before the
    // first message box can appear (interactive mode only; nullptr: silent).
    UserInterface *ui = nullptr;
    // Shows the main window; the program then lives in the event loop.
    std::function<void()> interactive;
    // Starts the service's scheduler; the program then lives in the event
    // loop until it is stopped.
    std::function<void()> service;
    // Runs one import with service semantics; the result is the exit status.
    std::function<int(bool testMode)> runOnce;
};

// Starters that stand in until the scheduler and the import engine exist:
// the service only logs and waits, --run-once reports that no import is
// configured and fails.
Starters PlaceholderStarters();

// The whole program after the application object exists: RunStartup, then
// the starter of the run mode, then the event loop (interactive and service
// mode) until the window closes or the process is told to stop. Returns the
// exit status.
int Main(const CommandLineRequest &request, const Starters &starters);
