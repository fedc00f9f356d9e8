/*
 * Runs a connection attempt behind a "connecting" window. The logic object holds the connection,
 * the flags and the result. When ShowOnActivate is set, showing the window queues the attempt
 * until after it has painted. The window then closes with Accepted or Rejected, following
 * AttemptConnect. While the logic reports busy, Escape and the close box are ignored.
 */
#include "ui/CommonUIConnectProgress.h"

#include "ui_CommonUIConnectProgress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>

CommonUIConnectProgress::CommonUIConnectProgress(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonUIConnectProgress>())
{
    m_ui->setupUi(this);
    setWindowTitle(CommonUIConnectProgressLogic::Caption());
    QFont big = m_ui->lblProduct->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    m_ui->lblProduct->setFont(big);
}

CommonUIConnectProgress::~CommonUIConnectProgress() = default;

void CommonUIConnectProgress::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_logic.ShowOnActivate)
        return;
    // The work starts once the window is up and painted.
    QTimer::singleShot(0, this, [this] {
        // A false return leaves the window open; done is reached only when Activate succeeds.
        if (!m_logic.Activate())
            return;
        QCoreApplication::processEvents();
        done(m_logic.AttemptConnect ? Accepted : Rejected);
    });
}

void CommonUIConnectProgress::reject()
{
    if (!m_logic.busy())
        QDialog::reject();
}

void CommonUIConnectProgress::closeEvent(QCloseEvent *event)
{
    if (m_logic.busy())
        event->ignore();
    else
        QDialog::closeEvent(event);
}
