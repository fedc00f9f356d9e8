/*
 * Binds a service watcher to the instance service and, once the service manager confirms the
 * service, to the log view, with an automatic refresh read from configuration. The signal handler
 * is connected before the service control is initialised, so the answer to the opening check
 * reaches it however soon it comes. bound gets the service's name on success and an empty text on
 * either failure path.
 */
#include "adminlogic/CommonNTActivityLogic.h"

#include "adminlogic/UiCoreSupport.h"
#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/KivError.h"
#include "runtime/KIVmsgBoxHandler.h"

namespace {

// A 32-bit setting, or its default when it is none.
qint32 Setting32(const QString &key, qint32 fallback)
{
    // ToInt32 raises KivError for a setting it cannot convert, and that error becomes the default
    // here.
    try {
        return UiCore::ToInt32(AppConfiguration().item(key));
    } catch (const KivError &) {
        return fallback;
    }
}

} // namespace

QString CommonNTActivityLogic::Caption(const QString &serviceName)
{
    return QStringLiteral("NT Service Activity View for '") + serviceName + QLatin1Char('\'');
}

QList<ToolbarButton> CommonNTActivityLogic::Toolbar()
{
    return {
        {QStringLiteral("Refresh"), QStringLiteral("refresh"),
            QStringLiteral("Shows the newest lines of the log")},
        {QStringLiteral("Open Log"), QStringLiteral("order"),
            QStringLiteral("Opens the service's current log file")},
        {QStringLiteral("Help"), QStringLiteral("help"), QStringLiteral("Displays Help Article")},
        {QStringLiteral("Close"), QStringLiteral("close"), QStringLiteral("Closes this form")},
    };
}

CommonNTActivityLogic::CommonNTActivityLogic(const KIVntSvcCM &manager)
    : m_watcher(manager)
{ }

void CommonNTActivityLogic::Load(
    qint32 hWnd, ServiceStatusLabel *hiddenLabel, ServiceLogView *logView, Bound bound)
{
    m_watcher.Init(hWnd);
    QObject::connect(&m_watcher, &KIVntSvcWatcher::ServiceControlChecked, &m_watcher,
        [this, logView, bound](bool ok, const QString &error) {
            if (ok)
                BindLog(logView);
            else
                UiCore::ReportServiceControlUnbound(error);
            bound(ok ? m_watcher.NTserviceNAME() : QString());
        });
    QString error;
    // A failure known at once is reported here, without waiting for the signal.
    if (!m_watcher.InitServiceControl(
            AppConfiguration().item(QStringLiteral("OPTIONS\\INSTANCE_SERVICE_NAME")), hiddenLabel, error)) {
        UiCore::ReportServiceControlUnbound(error);
        bound(QString());
    }
}

void CommonNTActivityLogic::BindLog(ServiceLogView *logView)
{
    QString error;
    if (!m_watcher.InitLogView(logView, error)) {
        KivMsgBox(QStringLiteral("Failed to Initialize Log View for the following reason : \r\n") + error,
            UiCore::StylePlain);
        return;
    }
    // Settings that are no numbers fall back to their defaults.
    m_watcher.EnableLogAutoRefresh(Setting32(QStringLiteral("OPTIONS\\REFRESH_LOG_SECONDS"), 2),
        Setting32(QStringLiteral("OPTIONS\\REFRESH_LOGSIZE"), 4096));
}
