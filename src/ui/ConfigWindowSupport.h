#pragma once

#include <QString>

#include <functional>

class QToolBar;
class QWidget;

// What the configuration windows share: their keyed toolbars and the busy
// pointer around long actions.

// Gives every toolbar action the image of its key (its "key" property) and
// wires triggering to the handler with the key in lower case.
void InitKeyedToolbar(QToolBar *toolbar, const std::function<void(const QString &key)> &handler);

// Widens a window so that its caption is not cut in the title bar (room
// for the caption, its icon and the title bar's buttons).
void FitCaption(QWidget *window);

// The busy pointer for as long as it lives; the widget, when given, is
// disabled meanwhile.
class BusyPointer final
{
public:
    explicit BusyPointer(QWidget *disabled = nullptr);
    ~BusyPointer();
    BusyPointer(const BusyPointer &) = delete;
    BusyPointer &operator=(const BusyPointer &) = delete;

private:
    QWidget *m_disabled;
};
