#pragma once

#include <QMainWindow>

class QListWidget;

// The main window of interactive mode. For now a shell: the caption and the
// activity list that ShowActivity fills.
class CommonUI final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonUI)

public:
    explicit CommonUI(QWidget *parent = nullptr);

    QListWidget *lstActivityLog() const { return m_lstActivityLog; }

private:
    QListWidget *m_lstActivityLog = nullptr;
};
