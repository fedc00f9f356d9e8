/*
 * Holds the single process-wide AppContext and a silent UserInterface that AppUi returns when none
 * is installed. The accessors return the installed objects, and the pointer accessors assert, in
 * debug builds only, that the object is present. ResetApp restores the defaults, then runs every
 * hook registered with OnResetApp.
 */
#include "runtime/AppContext.h"

#include "runtime/UserInterface.h"

#include <QCoreApplication>

#include <vector>

namespace {
AppContext g_app;
UserInterface g_silentUi;

// A function-local static, so hooks registered during static initialisation find the vector
// already built.
std::vector<std::function<void()>> &ResetHooks()
{
    static std::vector<std::function<void()>> hooks;
    return hooks;
}
} // namespace

void UserInterface::processEvents()
{
    // Only when an application object exists, so code without one (tests, early start-up) does not
    // fail here.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

AppContext &App()
{
    return g_app;
}

void ResetApp()
{
    g_app = AppContext();
    // Hooks run in the order they were registered; they are never removed, and a hook registered
    // twice runs twice.
    for (const auto &reset : ResetHooks())
        reset();
}

void OnResetApp(std::function<void()> reset)
{
    ResetHooks().push_back(std::move(reset));
}

KIVLoggerTXT &AppLogger()
{
    Q_ASSERT(g_app.logger);
    return *g_app.logger;
}

KIVConfiguration &AppConfiguration()
{
    Q_ASSERT(g_app.configuration);
    return *g_app.configuration;
}

KIVmsgBoxHandler &AppMsgBoxHandler()
{
    Q_ASSERT(g_app.msgBoxHandler);
    return *g_app.msgBoxHandler;
}

NetInfo &AppNetInfo()
{
    Q_ASSERT(g_app.netInfo);
    return *g_app.netInfo;
}

UserInterface &AppUi()
{
    return g_app.ui ? *g_app.ui : g_silentUi;
}
