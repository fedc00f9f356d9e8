#pragma once

#include "adminlogic/ToolbarButton.h"
#include "service/KIVntSvcWatcher.h"

#include <QList>
#include <QString>

// "NT Service Activity View" without its widgets: a watcher bound to the
// service "OPTIONS\INSTANCE_SERVICE_NAME" (its state shown once, in the
// status bar) and to the log box, which shows the tail of the service's
// current log, newest line first, every "OPTIONS\REFRESH_LOG_SECONDS".
class CommonNTActivityLogic final
{
public:
    // "NT Service Activity View for '<service>'".
    static QString Caption(const QString &serviceName);
    // Keys "help", "refresh", "order" (open the log file), "close".
    static QList<ToolbarButton> Toolbar();

    explicit CommonNTActivityLogic(const KIVntSvcCM &manager = KIVntSvcCM());

    // The window's load: binds the service to the hidden status label and
    // the log box and starts the log refresh. Messages: "Failed to
    // Initialize Service Control for the following reason : " or "Failed to
    // Initialize Log View for the following reason : " and the reason.
    // Returns the service's name for the status bar, empty when it could not
    // be bound (the log box then stays empty).
    QString Load(qint32 hWnd, ServiceStatusLabel *hiddenLabel, ServiceLogView *logView);
    void Refresh() { m_watcher.RefreshLog(); }
    // The log file the "order" command opens.
    QString CurrentLogFile() const { return m_watcher.CurrentLogFile(); }

    KIVntSvcWatcher &watcher() { return m_watcher; }

private:
    KIVntSvcWatcher m_watcher;
};
