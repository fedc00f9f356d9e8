#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class CommonChangeConfigPassword;
}

// "Change Configuration Protection Password": the current password and the
// new one twice. OK closes only when the entries pass; Cancel, Escape and the
// close box cancel. The caller stores the new password.
class CommonChangeConfigPassword final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonChangeConfigPassword)

public:
    explicit CommonChangeConfigPassword(QWidget *parent = nullptr);
    ~CommonChangeConfigPassword() override;

    bool CancelPressed() const { return m_cancelPressed; }
    QString newPassword() const;

    void reject() override;

private:
    std::unique_ptr<Ui::CommonChangeConfigPassword> m_ui;
    bool m_cancelPressed = false;
};
