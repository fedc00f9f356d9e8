/*
 * A password prompt that closes with accept only when CommonAskForConfigPasswordLogic::Check
 * passes the typed text. Any other exit goes through the overridden reject, which records the
 * cancel that CancelPressed reports.
 */
#include "ui/CommonAskForConfigPassword.h"

#include "adminlogic/CommonAskForConfigPasswordLogic.h"
#include "ui/DialogKeys.h"
#include "ui/WidgetUserInterface.h"
#include "ui_CommonAskForConfigPassword.h"

CommonAskForConfigPassword::CommonAskForConfigPassword(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonAskForConfigPassword>())
{
    m_ui->setupUi(this);
    setWindowTitle(CommonAskForConfigPasswordLogic::Caption());
    m_ui->lblExplanation->setText(CommonAskForConfigPasswordLogic::Explanation());
    connect(m_ui->btnOK, &QPushButton::clicked, this, [this] {
        // A failed check leaves the dialog open so the password can be typed again.
        if (CommonAskForConfigPasswordLogic::Check(m_ui->pOld->text()))
            accept();
    });
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &CommonAskForConfigPassword::reject);
    connect(m_ui->btnHelpMe, &QPushButton::clicked, this, [] { ShowHelpTopic(QStringLiteral("12056")); });
    BindDialogKeys(this, m_ui->btnOK, m_ui->btnCancel);
}

CommonAskForConfigPassword::~CommonAskForConfigPassword() = default;

void CommonAskForConfigPassword::reject()
{
    // Set before QDialog::reject, so the flag is already true when exec() returns; Escape and the
    // close box also reach this virtual reject.
    m_cancelPressed = true;
    QDialog::reject();
}
