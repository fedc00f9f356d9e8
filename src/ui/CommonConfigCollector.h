#pragma once

#include "adminlogic/CommonConfigCollectorLogic.h"

#include <QDialog>

#include <memory>

namespace Ui {
class CommonConfigCollector;
}

// "Collector Configuration": which collector row of the target this
// installation imports for, and the start of the collector program when one
// is configured.
class CommonConfigCollector final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonConfigCollector)

public:
    explicit CommonConfigCollector(QWidget *parent = nullptr);
    ~CommonConfigCollector() override;

private:
    void onToolbar(const QString &key);

    std::unique_ptr<Ui::CommonConfigCollector> m_ui;
    CommonConfigCollectorLogic m_logic;
};
