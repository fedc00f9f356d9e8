#pragma once

#include "adminlogic/ToolbarButton.h"
#include "service/KIVntSvcWatcher.h"

#include <QList>
#include <QString>

#include <functional>

// "NT Service Status and Control" without its widgets: a watcher bound to
// the service "OPTIONS\INSTANCE_SERVICE_NAME" and the window's status label,
// refreshed every "OPTIONS\REFRESH_STATUS_SECONDS", and the start and stop
// commands.
class CommonNTControlLogic final
{
public:
    static QString Caption();
    // Keys "add" (start), "stop", "help", "close".
    static QList<ToolbarButton> Toolbar();
    // "OPTIONS\REFRESH_STATUS_SECONDS" as whole seconds, 1 to 99; 99 when it
    // is no number.
    static qint32 RefreshSeconds(const QString &setting);

    explicit CommonNTControlLogic(const KIVntSvcCM &manager = KIVntSvcCM());

    // The service's name for the status bar once the manager has answered
    // the opening check; empty when the service could not be bound.
    using Bound = std::function<void(const QString &serviceName)>;

    // The window's load: binds the service and the label and starts the
    // status refresh without waiting for the manager (the label shows the
    // unknown state until it answers). When the service cannot be bound the
    // message "Failed to Initialize Service Control for the following
    // reason : " and the reason is shown, then bound gets the empty name.
    void Load(qint32 hWnd, ServiceStatusLabel *statusLabel, Bound bound);
    void Start() { m_watcher.StartNTservice(); }
    void Stop() { m_watcher.StopNTservice(); }

    KIVntSvcWatcher &watcher() { return m_watcher; }

private:
    KIVntSvcWatcher m_watcher;
};
