#pragma once

#include <QString>

class KivConnection;

// The connect window's work: opens a prepared target connection while the
// main window's activity list tells the user so (the lines go to the list
// directly, not to the log).
class CommonUIConnectProgressLogic final
{
public:
    static QString Caption();

    // The connection to open, configured by a ConnectionManager.
    KivConnection *InCnn = nullptr;
    // True: the window opens InCnn itself when it is first activated.
    bool ShowOnActivate = false;
    // The outcome of that activation.
    bool AttemptConnect = false;
    QString ResErrorMessage;

    // The activation work, once per window: opens InCnn when ShowOnActivate
    // is set and it has not run yet, off the window's thread (the window
    // stays responsive; InCnn is used from this thread only afterwards).
    // True when it ran.
    bool Activate();

    // True while the connection is being opened.
    bool busy() const { return m_busy; }

private:
    bool m_activated = false;
    bool m_busy = false;
};
