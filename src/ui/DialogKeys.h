#pragma once

class QAbstractButton;
class QAction;
class QString;
class QWidget;

// Enter and Escape of a window as shortcuts of its existing commands: Enter
// (both the main and the keypad key) runs the window's main command, Escape
// its Close or Cancel command. A disabled command is not run; a null one
// leaves its key as the window has it. The shortcuts live as long as the
// window and answer only while it is the active window.
void BindDialogKeys(QWidget *window, QAction *enter, QAction *escape);
void BindDialogKeys(QWidget *window, QAbstractButton *enter, QAbstractButton *escape);
// The same for the window's toolbar commands with these keys (see
// ToolbarCommand); an empty key binds nothing.
void BindToolbarKeys(QWidget *window, const QString &enterKey, const QString &escapeKey);

// The window's toolbar command with this key (its "key" property, compared
// without regard to case); null when there is none.
QAction *ToolbarCommand(QWidget *window, const QString &key);
