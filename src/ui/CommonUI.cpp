#include "ui/CommonUI.h"

#include <QListWidget>

CommonUI::CommonUI(QWidget *parent)
    : QMainWindow(parent)
{
    m_lstActivityLog = new QListWidget(this);
    m_lstActivityLog->setObjectName(QStringLiteral("lstActivityLog"));
    m_lstActivityLog->setUniformItemSizes(true);
    setCentralWidget(m_lstActivityLog);
    resize(900, 600);
}
