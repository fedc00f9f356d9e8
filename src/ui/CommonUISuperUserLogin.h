#pragma once

#include <QDialog>

#include <memory>

class KivConnection;

namespace Ui {
class CommonUISuperUserLogin;
}

// "Must Provide Norv TAMO Super User Credentials": the user name and
// password of a target user of type "Super", checked on Con (an open
// root-schema connection). OK closes only when the check passes; Cancel,
// Escape and the close box cancel.
class CommonUISuperUserLogin final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonUISuperUserLogin)

public:
    explicit CommonUISuperUserLogin(QWidget *parent = nullptr);
    ~CommonUISuperUserLogin() override;

    void setCon(KivConnection *connection) { m_con = connection; }
    bool CancelPressed() const { return m_cancelPressed; }
    QString userName() const;

    void reject() override;

private:
    std::unique_ptr<Ui::CommonUISuperUserLogin> m_ui;
    KivConnection *m_con = nullptr;
    bool m_cancelPressed = false;
};
