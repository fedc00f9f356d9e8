#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class CommonAskForConfigPassword;
}

// "Configuration is password protected": asks for the current configuration
// password. OK closes only when it matches; Cancel, Escape and the close box
// cancel.
class CommonAskForConfigPassword final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonAskForConfigPassword)

public:
    explicit CommonAskForConfigPassword(QWidget *parent = nullptr);
    ~CommonAskForConfigPassword() override;

    bool CancelPressed() const { return m_cancelPressed; }

    void reject() override;

private:
    std::unique_ptr<Ui::CommonAskForConfigPassword> m_ui;
    bool m_cancelPressed = false;
};
