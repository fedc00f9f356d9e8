/*
 * Shows the service's state in UIsvcLabel through a LabelStatus and its name in a status-bar
 * panel, with start and stop on the toolbar. The LabelStatus and the name callback are handed to
 * CommonNTControlLogic::Load. m_status is declared before m_logic, so it outlives the logic's use
 * of it. ShowServiceStatusAndControl runs the dialog modally on the stack.
 */
#include "ui/CommonNTControl.h"

#include "ui/DialogKeys.h"
#include "ui/DialogToolbar.h"
#include "ui/IconManager.h"
#include "ui/WidgetUserInterface.h"
#include "ui/WindowMemory.h"
#include "ui_CommonNTControl.h"

#include <QLabel>

CommonNTControl::CommonNTControl(QWidget *parent, const KIVntSvcCM &manager)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonNTControl>())
    , m_logic(manager)
{
    m_ui->setupUi(this);
    setWindowTitle(CommonNTControlLogic::Caption());
    FillToolbar(
        m_ui->myToolBar, CommonNTControlLogic::Toolbar(), [this](const QString &key) { onToolbar(key); });
    AppIconManager().initToolbar(m_ui->myToolBar);
    m_servicePanel = new QLabel(this);
    m_ui->StatusBar1->addWidget(m_servicePanel, 1);
    m_status = std::make_unique<LabelStatus>(m_ui->UIsvcLabel);
    // The manager's answer fills the panel in later; the window is free meanwhile.
    m_logic.Load(0, m_status.get(), [this](const QString &service) { m_servicePanel->setText(service); });
    BindToolbarKeys(this, QString(), QStringLiteral("close"));
    RememberWindowLayout(this);
}

CommonNTControl::~CommonNTControl() = default;

void CommonNTControl::onToolbar(const QString &key)
{
    // The toolbar's "add" key is the start command.
    if (key == QLatin1String("add"))
        m_logic.Start();
    else if (key == QLatin1String("stop"))
        m_logic.Stop();
    else if (key == QLatin1String("help"))
        ShowHelpTopic(QStringLiteral("12047"));
    else if (key == QLatin1String("close"))
        close();
}

void ShowServiceStatusAndControl(QWidget *parent)
{
    CommonNTControl dialog(parent);
    dialog.exec();
}
