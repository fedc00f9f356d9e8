#pragma once

#include "adminlogic/CommonLastRunViewerLogic.h"

#include <QDialog>

#include <memory>

namespace Ui {
class CommonLastRunViewer;
}

// The "Last Run Dates" window: the last-run record of every facility of this
// collector, with its dates editable and saved back into the target.
class CommonLastRunViewer final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonLastRunViewer)

public:
    explicit CommonLastRunViewer(QWidget *parent = nullptr);
    ~CommonLastRunViewer() override;

    CommonLastRunViewerLogic &logic() { return m_logic; }

    // The main window's "&Last Run Dates": shown modally, gone when closed.
    static void showModal(QWidget *parent);

private:
    void toolbarCommand(const QString &key);
    void load();
    void showRows();
    void readDates();

    std::unique_ptr<Ui::CommonLastRunViewer> m_ui;
    CommonLastRunViewerLogic m_logic;
};
