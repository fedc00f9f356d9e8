/*
 * A dialog that lists the logic's collector entries in a combo box, with each interfaceId stored
 * as item data. It keeps the logic's selected index in step with the combo. The chosen row goes
 * into the logic the moment it changes, so the toolbar's Apply and Save hand their work straight
 * to the logic without copying any form first.
 */
#include "ui/CommonConfigCollector.h"

#include "runtime/AppContext.h"
#include "runtime/UserInterface.h"
#include "ui/DialogKeys.h"
#include "ui/DialogToolbar.h"
#include "ui/WidgetUserInterface.h"
#include "ui/WindowMemory.h"
#include "ui_CommonConfigCollector.h"

CommonConfigCollector::CommonConfigCollector(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonConfigCollector>())
{
    m_ui->setupUi(this);
    setWindowTitle(CommonConfigCollectorLogic::Caption());
    m_ui->fraCollector->setTitle(CommonConfigCollectorLogic::Question());
    FillToolbar(m_ui->myToolBar, CommonConfigCollectorLogic::Toolbar(),
        [this](const QString &key) { onToolbar(key); });

    m_logic.Load();
    // Items are added in entries() order, so a combo index is also an index into entries().
    for (const CommonConfigCollectorLogic::Entry &entry : m_logic.entries())
        m_ui->dbCollector->addItem(entry.name, entry.interfaceId);
    // The selection is set before the connect below, so showing the stored choice does not call
    // setSelectedIndex.
    m_ui->dbCollector->setCurrentIndex(m_logic.selectedIndex());
    // The launch frame is hidden unless the logic reports that a launch is available.
    m_ui->fraLaunch->setVisible(CommonConfigCollectorLogic::launchAvailable());

    connect(m_ui->dbCollector, &QComboBox::currentIndexChanged, this,
        [this](int index) { m_logic.setSelectedIndex(index); });
    connect(
        m_ui->btnLaunch, &QPushButton::clicked, this, [] { CommonConfigCollectorLogic::LaunchCollector(); });
    // This button only runs pending events and opens nothing.
    connect(m_ui->btnConfigureCollector, &QPushButton::clicked, this, [] { AppUi().processEvents(); });
    BindToolbarKeys(this, QStringLiteral("check"), QStringLiteral("close"));
    RememberWindowLayout(this);
}

CommonConfigCollector::~CommonConfigCollector() = default;

void CommonConfigCollector::onToolbar(const QString &key)
{
    if (key == QLatin1String("check"))
        m_logic.ApplyCommand();
    else if (key == QLatin1String("save"))
        m_logic.SaveCommand();
    else if (key == QLatin1String("help"))
        ShowHelpTopic(QStringLiteral("12042"));
    else if (key == QLatin1String("close"))
        close();
}
