/*
 * Asks for a user name and password and checks them with CommonUISuperUserLoginLogic::Check on the
 * connection given through setCon. A failed check leaves the window open for another try. reject
 * sets CancelPressed; a passing OK clears it.
 */
#include "ui/CommonUISuperUserLogin.h"

#include "adminlogic/CommonUISuperUserLoginLogic.h"
#include "ui/ConfigWindowSupport.h"
#include "ui/DialogKeys.h"
#include "ui/WidgetUserInterface.h"
#include "ui_CommonUISuperUserLogin.h"

CommonUISuperUserLogin::CommonUISuperUserLogin(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonUISuperUserLogin>())
{
    m_ui->setupUi(this);
    setWindowTitle(CommonUISuperUserLoginLogic::Caption());
    FitCaption(this);
    connect(m_ui->btnOK, &QPushButton::clicked, this, [this] {
        // With no connection set, OK does nothing.
        if (m_con
            && CommonUISuperUserLoginLogic::Check(*m_con, m_ui->username->text(), m_ui->password->text())) {
            m_cancelPressed = false;
            accept();
        }
    });
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &CommonUISuperUserLogin::reject);
    connect(m_ui->btnHelpMe, &QPushButton::clicked, this, [] { ShowHelpTopic(QStringLiteral("12057")); });
    BindDialogKeys(this, m_ui->btnOK, m_ui->btnCancel);
}

CommonUISuperUserLogin::~CommonUISuperUserLogin() = default;

QString CommonUISuperUserLogin::userName() const
{
    return m_ui->username->text();
}

void CommonUISuperUserLogin::reject()
{
    m_cancelPressed = true;
    QDialog::reject();
}
