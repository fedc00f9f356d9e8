#pragma once

#include <functional>

class UserInterface;

// The program's interactive mode: makes the widgets' application object and
// their UserInterface, then calls `run` with that interface and a function
// that makes and shows the main window (the program's entry calls it once
// start-up is done). Returns what `run` returns. The only place outside the
// windows themselves that needs Qt Widgets, so the program's entry does not.
int RunWithWindows(int &argc, char **argv,
    const std::function<int(UserInterface *ui, std::function<void()> openMainWindow)> &run);
