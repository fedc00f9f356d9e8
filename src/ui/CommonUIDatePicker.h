#pragma once

#include "adminlogic/CommonUIDatePickerLogic.h"
#include "runtime/KivDate.h"

#include <QDialog>

#include <memory>

namespace Ui {
class CommonUIDatePicker;
}

// "Select Date Range to Import": the local date range of an interactive
// import, filled by a shortcut and adjustable by hand. Cancel, Escape and
// the close box all cancel.
class CommonUIDatePicker final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonUIDatePicker)

public:
    explicit CommonUIDatePicker(QWidget *parent = nullptr);
    ~CommonUIDatePicker() override;

    bool WasCancelled() const { return m_logic.WasCancelled; }
    KivDate start() const { return m_logic.start(); }
    KivDate end() const { return m_logic.end(); }

    void reject() override;

private:
    void onToolbar(const QString &key);
    void showRange();

    std::unique_ptr<Ui::CommonUIDatePicker> m_ui;
    CommonUIDatePickerLogic m_logic;
};
