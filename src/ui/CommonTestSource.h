#pragma once

#include "adminlogic/CommonTestSourceLogic.h"

#include <QDialog>

#include <memory>

namespace Ui {
class CommonTestSource;
}

// The "Source Read Test" dialog: one request of the source object with the
// values typed in, its result, and a plot of the readings behind it.
class CommonTestSource final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonTestSource)

public:
    explicit CommonTestSource(QWidget *parent = nullptr);
    ~CommonTestSource() override;

    CommonTestSourceLogic &logic() { return m_logic; }

    // The main window's "&Source Read Test": shown modally, gone when closed.
    static void showModal(QWidget *parent);

private:
    void fromForm();
    void showResult(const CommonTestSourceLogic::Result &result, const QString &title);

    std::unique_ptr<Ui::CommonTestSource> m_ui;
    CommonTestSourceLogic m_logic;
};
