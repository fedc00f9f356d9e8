#pragma once

#include "adminlogic/CommonConfigNorvTAMOLogic.h"

#include <QDialog>

#include <memory>

namespace Ui {
class CommonConfigNorvTAMO;
}

// "Connection To Norv TAMO": edits the target connection settings; Apply and
// Save store them only after a connection test with the values on screen
// has succeeded.
class CommonConfigNorvTAMO final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonConfigNorvTAMO)

public:
    explicit CommonConfigNorvTAMO(QWidget *parent = nullptr);
    ~CommonConfigNorvTAMO() override;

private:
    void onToolbar(const QString &key);
    CommonConfigNorvTAMOLogic::Values values() const;
    void showValues(const CommonConfigNorvTAMOLogic::Values &values);
    bool apply();

    std::unique_ptr<Ui::CommonConfigNorvTAMO> m_ui;
};
