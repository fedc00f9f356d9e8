/*
 * Opens a modeless view of the service's activity, titled with the configured service name. Three
 * things receive the logic's output: a callback that puts the service text in the first status-bar
 * panel, a HiddenStatus that routes the status caption into the second panel, and a PlainTextLog
 * that writes into the log view. All of them are handed to CommonNTActivityLogic::Load, so they
 * must exist before that call. m_status and m_log are declared before m_logic, so they are
 * destroyed after it. ShowServiceActivityView makes a new window on each call.
 */
#include "ui/CommonNTActivity.h"

#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "ui/DialogKeys.h"
#include "ui/DialogToolbar.h"
#include "ui/IconManager.h"
#include "ui/WidgetUserInterface.h"
#include "ui/WindowMemory.h"
#include "ui_CommonNTActivity.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QLabel>
#include <QUrl>

void CommonNTActivity::HiddenStatus::setCaption(const QString &text)
{
    m_panel->setText(text);
}

CommonNTActivity::CommonNTActivity(QWidget *parent, const KIVntSvcCM &manager)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonNTActivity>())
    , m_logic(manager)
{
    m_ui->setupUi(this);
    setWindowTitle(CommonNTActivityLogic::Caption(
        AppConfiguration().item(QStringLiteral("OPTIONS\\INSTANCE_SERVICE_NAME")).trimmed()));
    FillToolbar(
        m_ui->myToolBar, CommonNTActivityLogic::Toolbar(), [this](const QString &key) { onToolbar(key); });
    AppIconManager().initToolbar(m_ui->myToolBar);
    m_ui->UI_logview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_servicePanel = new QLabel(this);
    m_statusPanel = new QLabel(this);
    m_ui->StatusBar1->addWidget(m_servicePanel, 1);
    m_ui->StatusBar1->addWidget(m_statusPanel);
    // HiddenStatus ignores background colours and only forwards the caption, so the state shows as
    // text in the panel.
    m_status = std::make_unique<HiddenStatus>(m_statusPanel);
    m_log = std::make_unique<PlainTextLog>(m_ui->UI_logview);
    // The manager's answer fills the panels and the log in later; the window
    // is free meanwhile.
    m_logic.Load(
        0, m_status.get(), m_log.get(), [this](const QString &service) { m_servicePanel->setText(service); });
    BindToolbarKeys(this, QString(), QStringLiteral("close"));
    RememberWindowLayout(this);
}

CommonNTActivity::~CommonNTActivity() = default;

void CommonNTActivity::onToolbar(const QString &key)
{
    if (key == QLatin1String("help")) {
        ShowHelpTopic(QStringLiteral("12049"));
    } else if (key == QLatin1String("refresh")) {
        m_logic.Refresh();
    } else if (key == QLatin1String("order")) {
        const QString path = m_logic.CurrentLogFile();
        // An empty path means the logic has no current log file, and nothing is opened; a failed
        // open is not reported.
        if (!path.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    } else if (key == QLatin1String("close")) {
        close();
    }
}

CommonNTActivity *ShowServiceActivityView(QWidget *parent)
{
    auto *window = new CommonNTActivity(parent);
    // With WA_DeleteOnClose, closing the window deletes it, so the returned pointer must not be
    // used after the window has closed.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setModal(false);
    window->show();
    return window;
}
