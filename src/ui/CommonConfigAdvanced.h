#pragma once

#include "adminlogic/CommonConfigAdvancedLogic.h"

#include <QDialog>

#include <memory>

namespace Ui {
class CommonConfigAdvanced;
}

// The "Advanced Configuration" dialog: logging, monitoring, protection,
// recovery, performance and the CSV/cloud settings. Every rule is
// CommonConfigAdvancedLogic's; this class moves values between the form and it.
class CommonConfigAdvanced final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonConfigAdvanced)

public:
    explicit CommonConfigAdvanced(QWidget *parent = nullptr);
    ~CommonConfigAdvanced() override;

    CommonConfigAdvancedLogic &logic() { return m_logic; }

    // The main window's "&Advanced Configuration": shown modally, gone when closed.
    static void showModal(QWidget *parent);

private:
    void toolbarCommand(const QString &key);
    void fromForm();
    void toForm();
    void showThrottleState();

    std::unique_ptr<Ui::CommonConfigAdvanced> m_ui;
    CommonConfigAdvancedLogic m_logic;
};
