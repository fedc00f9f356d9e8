#pragma once

#include "adminlogic/CommonUIConnectProgressLogic.h"

#include <QDialog>

#include <memory>

class KivConnection;

namespace Ui {
class CommonUIConnectProgress;
}

// "Connecting to Norv TAMO...". Shown without modality it only tells the
// user that the caller is opening a connection. Shown modally with
// ShowOnActivate set, it opens InCnn itself once it is up, then hides; the
// caller reads AttemptConnect and ResErrorMessage.
class CommonUIConnectProgress final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonUIConnectProgress)

public:
    explicit CommonUIConnectProgress(QWidget *parent = nullptr);
    ~CommonUIConnectProgress() override;

    void setInCnn(KivConnection *connection) { m_logic.InCnn = connection; }
    void setShowOnActivate(bool on) { m_logic.ShowOnActivate = on; }
    bool AttemptConnect() const { return m_logic.AttemptConnect; }
    QString ResErrorMessage() const { return m_logic.ResErrorMessage; }

    // While the connection opens the window stays: the attempt ends by
    // itself within the connection's time-out.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<Ui::CommonUIConnectProgress> m_ui;
    CommonUIConnectProgressLogic m_logic;
};
