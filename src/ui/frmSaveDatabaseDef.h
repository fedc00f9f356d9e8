#pragma once

#include "adminlogic/frmSaveDatabaseDefLogic.h"

#include <QDialog>

#include <memory>

namespace Ui {
class frmSaveDatabaseDef;
}

// Asks for the folder and the file name of the tag definition file. Its two
// texts outlive the dialog (they are offered again at the next export while
// the program runs).
class frmSaveDatabaseDef final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmSaveDatabaseDef)

public:
    explicit frmSaveDatabaseDef(QWidget *parent = nullptr);
    ~frmSaveDatabaseDef() override;

    // The texts and the response, shared by every use of the dialog.
    static frmSaveDatabaseDefLogic &state();
    frmSaveDatabaseDefLogic &logic() { return state(); }

private:
    void browse();

    std::unique_ptr<Ui::frmSaveDatabaseDef> m_ui;
};
