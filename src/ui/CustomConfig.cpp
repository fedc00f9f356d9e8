/*
 * Edits the source configuration through CustomConfigLogic. The constructor wires each widget to a
 * handler, loads the logic and copies it to the form. A command that reads values first copies the
 * form into the logic with fromForm. It then lets the logic act, and copies the result back with
 * toForm where the logic may have changed fields. Table mapping edits go into the logic one field
 * at a time, and the table views are redrawn by showTables and showTableFields.
 */
#include "ui/CustomConfig.h"

#include "ui_CustomConfig.h"

#include "ui/CommonUI.h"
#include "ui/ConfigWindowSupport.h"
#include "ui/DialogKeys.h"
#include "ui/frmSaveDatabaseDef.h"
#include "ui/WidgetUserInterface.h"
#include "ui/WindowMemory.h"

#include <QHeaderView>
#include <QSignalBlocker>

CustomConfig::CustomConfig(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CustomConfig>())
{
    m_ui->setupUi(this);
    InitKeyedToolbar(m_ui->myToolBar, [this](const QString &key) { toolbarCommand(key); });
    m_ui->grdStatusValues->horizontalHeader()->setStretchLastSection(true);

    connect(m_ui->cboTemplates, &QComboBox::activated, this, [this](int index) {
        // fromForm first hands the current entries to the logic before ChooseTemplate, and toForm
        // then shows whatever the choice changed.
        fromForm();
        m_logic.ChooseTemplate(index);
        toForm();
    });
    connect(m_ui->dbType, &QComboBox::activated, this, [this](int index) {
        fromForm();
        // Combo rows are zero-based while DbType is one-based: row 0 is type 1 and row 2 is type
        // 3. fromForm and toForm use the same offset.
        m_logic.ChooseDbType(index + 1);
        toForm();
    });
    connect(m_ui->cboTableName, &QComboBox::activated, this, [this](int index) {
        // Selecting a table redraws only its fields; the rest of the form is not read.
        m_logic.SelectTable(index);
        showTableFields();
    });
    using Field = CustomConfigLogic::TableField;
    // Each line edit is paired with the table field it edits, so one loop wires all seven.
    const std::pair<QLineEdit *, Field> tableEdits[] = {{m_ui->txtTableName, Field::Name},
        {m_ui->txtTableOwner, Field::Owner}, {m_ui->txtDateCol, Field::DateCol},
        {m_ui->txtTagCol, Field::TagCol}, {m_ui->txtValueCol, Field::ValueCol},
        {m_ui->txtSourceCol, Field::SourceCol}, {m_ui->txtStatusCol, Field::StatusCol}};
    for (const auto &[edit, field] : tableEdits) {
        connect(edit, &QLineEdit::textEdited, this,
            [this, field = field](const QString &text) { editTable(field, text); });
    }
    connect(m_ui->optDTV, &QRadioButton::clicked, this, [this] {
        // Layout 1 belongs to optDTV and 2 to optDSTV; showTableFields maps back with the same
        // numbers.
        m_logic.ChooseLayout(1);
        showTableFields();
    });
    connect(m_ui->optDSTV, &QRadioButton::clicked, this, [this] {
        m_logic.ChooseLayout(2);
        showTableFields();
    });
    connect(m_ui->btnAddTable, &QPushButton::clicked, this, [this] {
        m_logic.AddTable();
        // showTables rebuilds the list from the logic, so the added or removed table and the new
        // selection appear.
        showTables();
    });
    connect(m_ui->btnDeleteTable, &QPushButton::clicked, this, [this] {
        m_logic.RemoveTable();
        showTables();
    });
    for (QRadioButton *option :
        {m_ui->optAdvancedAliveTOP, m_ui->optAdvancedAliveDATE, m_ui->optAdvancedAliveCUSTOM})
        connect(option, &QRadioButton::toggled, this, [this] {
            // Any of the three options toggling re-reads the custom option, so the SQL box shows
            // only while the custom strategy is checked.
            m_ui->txtAdvancedAliveCustomSQL->setVisible(m_ui->optAdvancedAliveCUSTOM->isChecked());
        });
    connect(m_ui->btnTestConnection, &QPushButton::clicked, this, [this] {
        fromForm();
        m_logic.TestConnectionCommand();
    });
    connect(m_ui->btnTestMappings, &QPushButton::clicked, this, [this] {
        fromForm();
        m_logic.TestMappingsCommand();
    });
    connect(m_ui->btnGenBrowserTables, &QPushButton::clicked, this, [this] {
        fromForm();
        // The busy pointer and the disabled button last until this lambda returns, so they cover
        // the whole export.
        BusyPointer busy(m_ui->btnGenBrowserTables);
        m_logic.GenerateBrowserTable(this);
    });
    connect(m_ui->btnGenerateXMLFile, &QPushButton::clicked, this, [this] { generateDefinitionFile(); });

    m_logic.Load();
    toForm();
    BindToolbarKeys(this, QStringLiteral("check"), QStringLiteral("close"));
    RememberWindowLayout(this);
}

CustomConfig::~CustomConfig() = default;

void CustomConfig::showModal(QWidget *parent)
{
    CustomConfig dialog(parent);
    dialog.exec();
}

void CustomConfig::toolbarCommand(const QString &key)
{
    if (key == QLatin1String("check")) {
        fromForm();
        m_logic.CheckCommand();
    } else if (key == QLatin1String("save")) {
        fromForm();
        m_logic.SaveCommand();
    } else if (key == QLatin1String("help")) {
        ShowHelpTopic(QStringLiteral("12203"));
    } else if (key == QLatin1String("close")) {
        hide();
        reject();
    }
}

void CustomConfig::fromForm()
{
    UiCore::SourceConnectionFields &c = m_logic.connection;
    c.DbType = m_ui->dbType->currentIndex() + 1;
    c.Provider = m_ui->provider->text();
    c.DataSource = m_ui->datasource->text();
    c.Database = m_ui->txtDatabase->text();
    c.UserName = m_ui->txtUsername->text();
    c.Password = m_ui->txtPassword->text();
    c.Customization = m_ui->customization->text();
    c.ConnectionTimeout = m_ui->connection_timeout->text();
    c.CommandTimeout = m_ui->command_timeout->text();
    m_logic.templateIndex = m_ui->cboTemplates->currentIndex();
    m_logic.sourceDatesUtc = m_ui->chkSourceDatesUTC->isChecked();
    // If neither TOP nor CUSTOM is checked, the strategy falls to Date.
    m_logic.aliveStrategy = m_ui->optAdvancedAliveTOP->isChecked() ? CustomConfigLogic::AliveStrategy::Top
        : m_ui->optAdvancedAliveCUSTOM->isChecked()                ? CustomConfigLogic::AliveStrategy::Custom
                                                                   : CustomConfigLogic::AliveStrategy::Date;
    m_logic.customAliveSql = m_ui->txtAdvancedAliveCustomSQL->text();
    // Only optDataType_1 is read: checked means numeric, and anything else counts as not numeric.
    m_logic.statusNumeric = m_ui->optDataType_1->isChecked();
    QStringList rows;
    for (int r = 0; r < m_ui->grdStatusValues->rowCount(); ++r) {
        const QTableWidgetItem *item = m_ui->grdStatusValues->item(r, 0);
        // Only the first column is read. A row without an item becomes an empty string, so rows
        // keep their positions.
        rows.append(item ? item->text() : QString());
    }
    m_logic.statusRows = rows;
}

void CustomConfig::toForm()
{
    const UiCore::SourceConnectionFields &c = m_logic.connection;
    {
        // Clearing and refilling the combo moves its current index several times; the blocker
        // keeps those moves from emitting signals.
        const QSignalBlocker blockTemplates(m_ui->cboTemplates);
        m_ui->cboTemplates->clear();
        m_ui->cboTemplates->addItems(m_logic.templateNames);
        m_ui->cboTemplates->setCurrentIndex(m_logic.templateIndex);
    }
    {
        const QSignalBlocker blockType(m_ui->dbType);
        m_ui->dbType->setCurrentIndex(c.DbType - 1);
    }
    m_ui->provider->setText(c.Provider);
    m_ui->datasource->setText(c.DataSource);
    m_ui->txtDatabase->setText(c.Database);
    m_ui->txtUsername->setText(c.UserName);
    m_ui->txtPassword->setText(c.Password);
    m_ui->customization->setText(c.Customization);
    m_ui->connection_timeout->setText(c.ConnectionTimeout);
    m_ui->command_timeout->setText(c.CommandTimeout);
    m_ui->frmDataSource->setEnabled(m_logic.dataSourceEnabled);
    m_ui->frmDatabase->setEnabled(m_logic.databaseEnabled);

    m_ui->chkSourceDatesUTC->setChecked(m_logic.sourceDatesUtc);
    m_ui->txtAdvancedAliveCustomSQL->setText(m_logic.customAliveSql);
    showAliveStrategy();
    (m_logic.statusNumeric ? m_ui->optDataType_1 : m_ui->optDataType_0)->setChecked(true);
    m_ui->grdStatusValues->setRowCount(static_cast<int>(m_logic.statusRows.size()));
    for (int r = 0; r < m_logic.statusRows.size(); ++r)
        m_ui->grdStatusValues->setItem(r, 0, new QTableWidgetItem(m_logic.statusRows.at(r)));

    // Last, because showTables also redraws the selected table's fields.
    showTables();
}

void CustomConfig::showTables()
{
    {
        const QSignalBlocker blockTables(m_ui->cboTableName);
        m_ui->cboTableName->clear();
        for (const TableMappingRecord &table : std::as_const(m_logic.tables))
            m_ui->cboTableName->addItem(table.Name);
        // selectedTable can be -1, which leaves the combo with no current row.
        m_ui->cboTableName->setCurrentIndex(m_logic.selectedTable);
    }
    showTableFields();
}

void CustomConfig::showAliveStrategy()
{
    switch (m_logic.aliveStrategy) {
    case CustomConfigLogic::AliveStrategy::Top:
        m_ui->optAdvancedAliveTOP->setChecked(true);
        break;
    case CustomConfigLogic::AliveStrategy::Date:
        m_ui->optAdvancedAliveDATE->setChecked(true);
        break;
    case CustomConfigLogic::AliveStrategy::Custom:
        m_ui->optAdvancedAliveCUSTOM->setChecked(true);
        break;
    }
    m_ui->txtAdvancedAliveCustomSQL->setVisible(
        m_logic.aliveStrategy == CustomConfigLogic::AliveStrategy::Custom);
}

void CustomConfig::showTableFields()
{
    const TableMappingRecord &t = m_logic.tableFields;
    m_ui->txtTableName->setText(t.Name);
    m_ui->txtTableOwner->setText(t.Owner);
    m_ui->txtDateCol->setText(t.DateCol);
    m_ui->txtTagCol->setText(t.TagCol);
    m_ui->txtValueCol->setText(t.ValueCol);
    m_ui->txtSourceCol->setText(t.SourceCol);
    m_ui->txtStatusCol->setText(t.StatusCol);
    (t.Layout == 1 ? m_ui->optDTV : m_ui->optDSTV)->setChecked(true);
    m_ui->txtSourceCol->setEnabled(m_logic.sourceColEnabled);
    m_ui->lblSourceCol->setEnabled(m_logic.sourceColEnabled);
}

void CustomConfig::editTable(CustomConfigLogic::TableField field, const QString &text)
{
    m_logic.EditTableField(field, text);
    // Only a name edit touches the table list, and only when a table is selected; the row's text
    // is replaced without rebuilding the list.
    if (field == CustomConfigLogic::TableField::Name && m_logic.selectedTable >= 0)
        m_ui->cboTableName->setItemText(m_logic.selectedTable, text);
}

void CustomConfig::generateDefinitionFile()
{
    frmSaveDatabaseDef fileDialog(this);
    fileDialog.exec();
    const frmSaveDatabaseDefLogic &file = frmSaveDatabaseDef::state();
    // The file dialog reports through the static state(); any response other than 1 ends here
    // without generating.
    if (file.response != 1)
        return;
    // The form is read only after the file dialog has closed, so generation uses the entries as
    // they stand then.
    fromForm();
    m_logic.GenerateDefinitionFileCommand(file.txtLocation, file.txtFileName);
}
