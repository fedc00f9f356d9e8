#pragma once

#include "adminlogic/CommonUIDatePickerUTCLogic.h"
#include "runtime/KivDate.h"

#include <QDialog>

#include <memory>

namespace Ui {
class CommonUIDatePickerUTC;
}

// The date range of an indirect-type collector: shown in UTC, the
// collector's zone or this computer's zone, handed back in UTC. Cancel,
// Escape and the close box all cancel.
class CommonUIDatePickerUTC final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonUIDatePickerUTC)

public:
    explicit CommonUIDatePickerUTC(QWidget *parent = nullptr);
    ~CommonUIDatePickerUTC() override;

    // The collector's time-zone id and the offsets (minutes); fills the zone
    // list (reading the collector's zone name from the target) and the
    // default range. Called before the window is shown.
    void Init(const QString &collectTzId, double collectTzOff, double interfaceTzOff);

    bool WasCancelled() const { return m_logic.WasCancelled; }
    KivDate InteractiveStart() const { return m_logic.InteractiveStart(); }
    KivDate InteractiveEnd() const { return m_logic.InteractiveEnd(); }

    void reject() override;

private:
    void onToolbar(const QString &key);
    void showRange();
    void refreshLabels();

    std::unique_ptr<Ui::CommonUIDatePickerUTC> m_ui;
    CommonUIDatePickerUTCLogic m_logic;
};
