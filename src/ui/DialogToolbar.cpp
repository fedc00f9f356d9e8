#include "ui/DialogToolbar.h"

#include "ui/IconManager.h"

#include <QAction>
#include <QEvent>
#include <QToolBar>
#include <QWidget>

namespace {

// Swallows the tool tip request of the widgets it watches.
class NoToolTip final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

// A caption as a tool button shows it by default: without mnemonics and
// without a trailing ellipsis. An action without a tool tip of its own
// answers with this text.
QString ShownCaption(QString text)
{
    text.remove(QLatin1Char('&'));
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.trimmed();
}

} // namespace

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
        if (!button.toolTip.isEmpty())
            action->setToolTip(button.toolTip);
        const QString key = button.key.toLower();
        QObject::connect(action, &QAction::triggered, bar, [onKey, key] { onKey(key); });
    }
    AppIconManager().initToolbar(bar);
    ShowToolbarTextsAsGiven(bar);
}

void ShowToolbarTextsAsGiven(QToolBar *bar)
{
    NoToolTip *noToolTip = nullptr;
    for (QAction *action : bar->actions()) {
        if (action->isSeparator())
            continue;
        action->setIconText(action->text());
        if (action->toolTip() != ShownCaption(action->text()))
            continue;
        QWidget *button = bar->widgetForAction(action);
        if (!button)
            continue;
        if (!noToolTip)
            noToolTip = new NoToolTip(bar);
        button->installEventFilter(noToolTip);
    }
}
