#include "ui/DialogToolbar.h"

#include "ui/IconManager.h"

#include <QAction>
#include <QToolBar>

void FillToolbar(
    QToolBar *bar, const QList<ToolbarButton> &buttons, std::function<void(const QString &)> onKey)
{
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setMovable(false);
    bar->setFloatable(false);
    for (const ToolbarButton &button : buttons) {
        QAction *action = bar->addAction(button.caption);
        action->setObjectName(button.key);
        action->setProperty("key", button.key);
        action->setToolTip(button.toolTip.isEmpty() ? button.caption : button.toolTip);
        const QString key = button.key.toLower();
        QObject::connect(action, &QAction::triggered, bar, [onKey, key] { onKey(key); });
    }
    AppIconManager().initToolbar(bar);
}
