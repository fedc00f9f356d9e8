#include "ui/ConfigWindowSupport.h"

#include "ui/DialogToolbar.h"
#include "ui/IconManager.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QToolBar>
#include <QWidget>

void InitKeyedToolbar(QToolBar *toolbar, const std::function<void(const QString &key)> &handler)
{
    AppIconManager().initToolbar(toolbar);
    for (QAction *action : toolbar->actions()) {
        const QString key = action->property("key").toString().toLower();
        QObject::connect(action, &QAction::triggered, toolbar, [handler, key] { handler(key); });
    }
    ShowToolbarTextsAsGiven(toolbar);
}

void FitCaption(QWidget *window)
{
    // The title bar's font is the window system's; a bold one of the
    // window's size is the wider of the usual ones.
    QFont font = window->font();
    font.setBold(true);
    constexpr int kIconAndButtons = 160;
    const int needed = QFontMetrics(font).horizontalAdvance(window->windowTitle()) + kIconAndButtons;
    // A minimum: the window's first size follows its contents, not yet known.
    if (window->minimumWidth() < needed)
        window->setMinimumWidth(needed);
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
