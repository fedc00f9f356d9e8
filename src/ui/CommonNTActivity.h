#pragma once

#include "adminlogic/CommonNTActivityLogic.h"
#include "ui/ServiceStatusWidgets.h"

#include <QDialog>

#include <memory>

namespace Ui {
class CommonNTActivity;
}
class QLabel;

// "NT Service Activity View for '<service>'": the tail of the service's
// current log, newest line first, refreshed every few seconds; the
// service's state (read once) in the status bar. Modeless.
class CommonNTActivity final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonNTActivity)

public:
    explicit CommonNTActivity(QWidget *parent = nullptr, const KIVntSvcCM &manager = KIVntSvcCM());
    ~CommonNTActivity() override;

    CommonNTActivityLogic &logic() { return m_logic; }

private:
    // The hidden status label: its caption goes into the second panel.
    class HiddenStatus final : public ServiceStatusLabel
    {
    public:
        explicit HiddenStatus(QLabel *panel)
            : m_panel(panel)
        { }
        void setCaption(const QString &text) override;
        void setBackColor(qint32 colour) override { Q_UNUSED(colour); }

    private:
        QLabel *m_panel;
    };

    void onToolbar(const QString &key);

    std::unique_ptr<Ui::CommonNTActivity> m_ui;
    QLabel *m_servicePanel = nullptr;
    QLabel *m_statusPanel = nullptr;
    std::unique_ptr<HiddenStatus> m_status;
    std::unique_ptr<PlainTextLog> m_log;
    CommonNTActivityLogic m_logic;
};

// The main window's "Activity Log View": a new modeless window each time.
CommonNTActivity *ShowServiceActivityView(QWidget *parent);
