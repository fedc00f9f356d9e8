#pragma once

#include "adminlogic/ToolbarButton.h"
#include "service/KIVntSvcWatcher.h"

#include <QList>
#include <QString>

#include <functional>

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

    // The service's name for the status bar once the manager has answered
    // the opening check; empty when the service could not be bound.
    using Bound = std::function<void(const QString &serviceName)>;

    // The window's load: binds the service to the hidden status label
    // without waiting for the manager. Once it has answered, the log box is
    // bound and its refresh started, and bound gets the service's name.
    // Messages: "Failed to Initialize Service Control for the following
    // reason : " (bound then gets the empty name and the log box stays
    // empty) or "Failed to Initialize Log View for the following reason : "
    // and the reason.
    void Load(qint32 hWnd, ServiceStatusLabel *hiddenLabel, ServiceLogView *logView, Bound bound);
    void Refresh() { m_watcher.RefreshLog(); }
    // The log file the "order" command opens.
    QString CurrentLogFile() const { return m_watcher.CurrentLogFile(); }

    KIVntSvcWatcher &watcher() { return m_watcher; }

private:
    void BindLog(ServiceLogView *logView);

    KIVntSvcWatcher m_watcher;
};
