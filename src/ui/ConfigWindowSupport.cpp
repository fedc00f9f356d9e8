#include "ui/ConfigWindowSupport.h"

#include "ui/IconManager.h"

#include <QAction>
#include <QApplication>
#include <QToolBar>
#include <QWidget>

void InitKeyedToolbar(QToolBar *toolbar, const std::function<void(const QString &key)> &handler)
{
    AppIconManager().initToolbar(toolbar);
    for (QAction *action : toolbar->actions()) {
        const QString key = action->property("key").toString().toLower();
        QObject::connect(action, &QAction::triggered, toolbar, [handler, key] { handler(key); });
    }
}

BusyPointer::BusyPointer(QWidget *disabled)
    : m_disabled(disabled)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (m_disabled)
        m_disabled->setEnabled(false);
}

BusyPointer::~BusyPointer()
{
    if (m_disabled)
        m_disabled->setEnabled(true);
    QApplication::restoreOverrideCursor();
}
