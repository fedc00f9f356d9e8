/*
 * A dialog that takes the old password and the new one twice. Check decides whether OK may close
 * the dialog, and newPassword hands the first new entry to the caller. Cancel paths go through
 * reject, which sets the flag that CancelPressed reports.
 */
#include "ui/CommonChangeConfigPassword.h"

#include "adminlogic/CommonChangeConfigPasswordLogic.h"
#include "ui/ConfigWindowSupport.h"
#include "ui/DialogKeys.h"
#include "ui/WidgetUserInterface.h"
#include "ui_CommonChangeConfigPassword.h"

CommonChangeConfigPassword::CommonChangeConfigPassword(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonChangeConfigPassword>())
{
    m_ui->setupUi(this);
    setWindowTitle(CommonChangeConfigPasswordLogic::Caption());
    FitCaption(this);
    m_ui->lblNote->setText(CommonChangeConfigPasswordLogic::DefaultPasswordNote());
    connect(m_ui->btnOK, &QPushButton::clicked, this, [this] {
        if (CommonChangeConfigPasswordLogic::Check(
                m_ui->pOld->text(), m_ui->pNew1->text(), m_ui->pnew2->text())) {
            // Cleared on success, so a dialog shown again after an earlier cancel reports the OK
            // correctly.
            m_cancelPressed = false;
            accept();
        }
    });
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &CommonChangeConfigPassword::reject);
    connect(m_ui->btnHelpMe, &QPushButton::clicked, this, [] { ShowHelpTopic(QStringLiteral("12055")); });
    BindDialogKeys(this, m_ui->btnOK, m_ui->btnCancel);
}

CommonChangeConfigPassword::~CommonChangeConfigPassword() = default;

QString CommonChangeConfigPassword::newPassword() const
{
    // Only the first new-password box is read, and only a caller that saw accept should use it.
    return m_ui->pNew1->text();
}

void CommonChangeConfigPassword::reject()
{
    m_cancelPressed = true;
    QDialog::reject();
}
