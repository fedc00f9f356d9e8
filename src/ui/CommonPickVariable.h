#pragma once

#include "adminlogic/CommonPickVariableLogic.h"

#include <QDialog>

#include <memory>

class CommonVarGatherer;
class QLabel;
class QTimer;

namespace Ui {
class CommonPickVariable;
}

// "Pick Norv TAMO Variables to Import Into": the collector's variables in a
// multi-column list with a facility filter, a delayed free-text search,
// select all / none and sorting by a clicked header. Import closes it with
// the selection; Cancel, Escape and the close box cancel.
class CommonPickVariable final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonPickVariable)

public:
    explicit CommonPickVariable(QWidget *parent = nullptr);
    ~CommonPickVariable() override;

    // Fills the list from the gatherer; called once before the window is shown.
    void PreLoadVariables(CommonVarGatherer &aVarGatherer);
    bool WasCancelled() const { return m_logic.WasCancelled; }
    // A new gatherer holding exactly the selected rows; nothing on an error.
    std::unique_ptr<CommonVarGatherer> resultVarGatherer() const;

    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Model;

    void onToolbar(const QString &key);
    void runFilter();
    void setSearchPlaceholder();
    void clearSearch();
    // Rows, hidden rows, selection and sort indicator from the logic.
    void showRows();
    // The selected and shown counts in the status bar; Import only with a selection.
    void showCounts();

    std::unique_ptr<Ui::CommonPickVariable> m_ui;
    CommonPickVariableLogic m_logic;
    Model *m_model = nullptr;
    QTimer *m_timer = nullptr;
    QLabel *m_counts = nullptr;
    bool m_searchGrey = false;
    bool m_showingRows = false;
};
