#pragma once

#include "adminlogic/CommonConfigNTSvcLogic.h"

#include <QDateTime>
#include <QDialog>

#include <memory>

namespace Ui {
class CommonConfigNTSvc;
}

// "Automated Import Configuration": the service's schedule, the default
// start of an automated import, calculation requests and the operation
// mode.
class CommonConfigNTSvc final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonConfigNTSvc)

public:
    explicit CommonConfigNTSvc(QWidget *parent = nullptr);
    ~CommonConfigNTSvc() override;

private:
    void onToolbar(const QString &key);
    void showFields();
    void takeFields();

    std::unique_ptr<Ui::CommonConfigNTSvc> m_ui;
    CommonConfigNTSvcLogic m_logic;
    // The start date as shown: a different one at Apply was chosen by the user.
    QDateTime m_shownStart;
};

// The main window's "Automated Import Configuration".
void ShowAutomatedImportConfiguration(QWidget *parent);
