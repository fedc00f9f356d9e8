/*
 * Binds a watcher to the instance service and the window's status label, starts the periodic
 * status refresh, and passes start and stop straight to the watcher. The signal handler is
 * connected before InitServiceControl runs; bound receives the service name once the manager's
 * answer confirms it, or an empty text when binding fails at once or later.
 */
#include "adminlogic/CommonNTControlLogic.h"

#include "adminlogic/UiCoreSupport.h"
#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/KivError.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/KivVariant.h"

#include <algorithm>
#include <cmath>

QString CommonNTControlLogic::Caption()
{
    return QStringLiteral("NT Service Status and Control");
}

QList<ToolbarButton> CommonNTControlLogic::Toolbar()
{
    return {
        {QStringLiteral("Start"), QStringLiteral("add"), QStringLiteral("Starts the service")},
        {QStringLiteral("Stop"), QStringLiteral("stop"), QStringLiteral("Stops the service")},
        {QStringLiteral("Help"), QStringLiteral("help"), QStringLiteral("Displays Help Article")},
        {QStringLiteral("Close"), QStringLiteral("close"), QStringLiteral("Closes this form")},
    };
}

qint32 CommonNTControlLogic::RefreshSeconds(const QString &setting)
{
    // Anything that is no number, an empty setting included, gives the slowest refresh, 99
    // seconds.
    if (!UiCore::IsNumericText(setting))
        return 99;
    // A number past the 16-bit range is clamped like any other.
    const double value = std::nearbyint(KivVariant(setting).toDouble());
    return static_cast<qint32>(std::clamp(value, 1.0, 99.0));
}

CommonNTControlLogic::CommonNTControlLogic(const KIVntSvcCM &manager)
    : m_watcher(manager)
{ }

void CommonNTControlLogic::Load(qint32 hWnd, ServiceStatusLabel *statusLabel, Bound bound)
{
    KIVConfiguration &config = AppConfiguration();
    m_watcher.Init(hWnd);
    QObject::connect(&m_watcher, &KIVntSvcWatcher::ServiceControlChecked, &m_watcher,
        [this, bound](bool ok, const QString &error) {
            if (!ok)
                UiCore::ReportServiceControlUnbound(error);
            bound(ok ? m_watcher.NTserviceNAME() : QString());
        });
    QString error;
    if (!m_watcher.InitServiceControl(
            config.item(QStringLiteral("OPTIONS\\INSTANCE_SERVICE_NAME")), statusLabel, error)) {
        UiCore::ReportServiceControlUnbound(error);
        bound(QString());
    }
    // Without a bound service the watcher leaves its timer off; a service
    // the manager turns out not to know stops it again.
    m_watcher.EnableStatusAutoRefresh(
        RefreshSeconds(config.item(QStringLiteral("OPTIONS\\REFRESH_STATUS_SECONDS"))));
}
