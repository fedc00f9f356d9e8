#pragma once

#include "adminlogic/CommonNTControlLogic.h"
#include "ui/ServiceStatusWidgets.h"

#include <QDialog>

#include <memory>

namespace Ui {
class CommonNTControl;
}
class QLabel;

// "NT Service Status and Control": the state of the service, refreshed
// every few seconds, with start and stop.
class CommonNTControl final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonNTControl)

public:
    explicit CommonNTControl(QWidget *parent = nullptr, const KIVntSvcCM &manager = KIVntSvcCM());
    ~CommonNTControl() override;

    CommonNTControlLogic &logic() { return m_logic; }

private:
    void onToolbar(const QString &key);

    std::unique_ptr<Ui::CommonNTControl> m_ui;
    std::unique_ptr<LabelStatus> m_status;
    QLabel *m_servicePanel = nullptr;
    CommonNTControlLogic m_logic;
};

// The main window's "Status And Control".
void ShowServiceStatusAndControl(QWidget *parent);
