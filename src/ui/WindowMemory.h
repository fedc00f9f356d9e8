#pragma once

#include <QString>

class QWidget;

// Remembers a window's size and position, and the state of its splitters
// and table headers (column widths, order), per user: in the user's
// configuration folder (windows.conf under the program's name), never in
// the program's configuration. Restores them now, within the screens as
// they are today, and saves them whenever the window is hidden or closed.
// The window's object name is its key.
void RememberWindowLayout(QWidget *window);

// The file that holds the remembered layouts.
QString WindowMemoryFile();
