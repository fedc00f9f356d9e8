#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class CommonHelpAbout;
}

// The About dialog: a read-only grid with the program's version,
// description, build numbers and product number, two links that open their
// own address, and Close.
class CommonHelpAbout final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonHelpAbout)

public:
    explicit CommonHelpAbout(QWidget *parent = nullptr);
    ~CommonHelpAbout() override;

private:
    std::unique_ptr<Ui::CommonHelpAbout> m_ui;
};

// Shows the About dialog modally with the given owner.
void ShowHelpAbout(QWidget *parent);
