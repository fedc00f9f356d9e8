#pragma once

#include "adminlogic/CustomConfigLogic.h"

#include <QDialog>

#include <memory>

namespace Ui {
class CustomConfig;
}
class QLineEdit;

// The source configuration dialog "Source Configuration": the source
// database, its narrow tables, the status filter and the connection check,
// with the connection and mapping tests and the two tag browser exports.
// Every rule is CustomConfigLogic's; this class moves values between the
// form and it.
class CustomConfig final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomConfig)

public:
    explicit CustomConfig(QWidget *parent = nullptr);
    ~CustomConfig() override;

    CustomConfigLogic &logic() { return m_logic; }

    // The main window's "&Source Configuration": shown modally, gone when closed.
    static void showModal(QWidget *parent);

private:
    void toolbarCommand(const QString &key);
    // Widgets -> logic for the fields a command reads; logic -> widgets after it.
    void fromForm();
    void toForm();
    void showTables();
    void showTableFields();
    void showAliveStrategy();
    void editTable(CustomConfigLogic::TableField field, const QString &text);
    void generateDefinitionFile();

    std::unique_ptr<Ui::CustomConfig> m_ui;
    CustomConfigLogic m_logic;
};
