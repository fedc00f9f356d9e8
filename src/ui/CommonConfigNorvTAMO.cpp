/*
 * Edits the target connection settings as a CommonConfigNorvTAMOLogic::Values record. values()
 * reads the form into a record and showValues writes one back. Apply and Save pass apply() as a
 * callback to the shared settings commands. Both toolbars send their keys to onToolbar, and
 * choosing a database type fills in its provider.
 */
#include "ui/CommonConfigNorvTAMO.h"

#include "adminlogic/SettingsCommands.h"
#include "ui/DialogKeys.h"
#include "ui/DialogToolbar.h"
#include "ui/WidgetUserInterface.h"
#include "ui/WindowMemory.h"
#include "ui_CommonConfigNorvTAMO.h"

CommonConfigNorvTAMO::CommonConfigNorvTAMO(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonConfigNorvTAMO>())
{
    m_ui->setupUi(this);
    setWindowTitle(CommonConfigNorvTAMOLogic::Caption());
    FillToolbar(m_ui->myToolBar, CommonConfigNorvTAMOLogic::Toolbar(),
        [this](const QString &key) { onToolbar(key); });
    FillToolbar(m_ui->Toolbar1, CommonConfigNorvTAMOLogic::TestToolbar(),
        [this](const QString &key) { onToolbar(key); });
    m_ui->dbType->addItems(CommonConfigNorvTAMOLogic::DbTypeItems());

    CommonConfigNorvTAMOLogic::Values stored;
    // When Load fails, the form keeps its designer defaults and the first dbType item.
    if (CommonConfigNorvTAMOLogic::Load(stored))
        showValues(stored);

    // activated fires only on a user choice, not on the setCurrentIndex in showValues, so a loaded
    // provider is not overwritten.
    connect(m_ui->dbType, &QComboBox::activated, this,
        [this](int index) { m_ui->provider->setText(CommonConfigNorvTAMOLogic::ProviderFor(index)); });
    BindToolbarKeys(this, QStringLiteral("check"), QStringLiteral("close"));
    RememberWindowLayout(this);
}

CommonConfigNorvTAMO::~CommonConfigNorvTAMO() = default;

CommonConfigNorvTAMOLogic::Values CommonConfigNorvTAMO::values() const
{
    CommonConfigNorvTAMOLogic::Values v;
    v.dbTypeIndex = m_ui->dbType->currentIndex();
    v.provider = m_ui->provider->text();
    v.datasource = m_ui->datasource->text();
    v.customization = m_ui->customization->text();
    v.connectionTimeout = m_ui->connection_timeout->text();
    v.commandTimeout = m_ui->command_timeout->text();
    return v;
}

void CommonConfigNorvTAMO::showValues(const CommonConfigNorvTAMOLogic::Values &values)
{
    m_ui->dbType->setCurrentIndex(values.dbTypeIndex);
    m_ui->provider->setText(values.provider);
    m_ui->datasource->setText(values.datasource);
    m_ui->customization->setText(values.customization);
    m_ui->connection_timeout->setText(values.connectionTimeout);
    m_ui->command_timeout->setText(values.commandTimeout);
}

bool CommonConfigNorvTAMO::apply()
{
    CommonConfigNorvTAMOLogic::Values v = values();
    // Apply may rewrite the two timeouts in v, and only those boxes are refreshed. The result goes
    // back to the settings command that called apply.
    const bool ok = CommonConfigNorvTAMOLogic::Apply(v);
    m_ui->connection_timeout->setText(v.connectionTimeout);
    m_ui->command_timeout->setText(v.commandTimeout);
    return ok;
}

void CommonConfigNorvTAMO::onToolbar(const QString &key)
{
    // Keys from both toolbars arrive here.
    if (key == QLatin1String("check"))
        ApplySettingsCommand([this] { return apply(); });
    else if (key == QLatin1String("save"))
        SaveSettingsCommand([this] { return apply(); });
    else if (key == QLatin1String("help"))
        ShowHelpTopic(QStringLiteral("12037"));
    else if (key == QLatin1String("close"))
        close();
    else if (key == QLatin1String("connect"))
        CommonConfigNorvTAMOLogic::TestConnection(values());
}
