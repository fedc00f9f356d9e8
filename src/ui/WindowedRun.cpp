/*
 * Builds the Qt Widgets application and its user interface on the stack and hands the interface to
 * `run`. The main window is made only when `run` calls the given function, and it is declared
 * after `ui`, so it is destroyed first.
 */
#include "ui/WindowedRun.h"

#include "runcontrol/RunStartup.h"
#include "ui/CommonUI.h"
#include "ui/WidgetUserInterface.h"

#include <QApplication>

#include <memory>

int RunWithWindows(int &argc, char **argv,
    const std::function<int(UserInterface *ui, std::function<void()> openMainWindow)> &run)
{
    QApplication app(argc, argv);
    WidgetUserInterface ui;
    std::unique_ptr<CommonUI> window;
    return run(&ui, [&] {
        window = std::make_unique<CommonUI>();
        window->setWindowTitle(InteractiveCaption());
        ui.setMainWindow(window.get());
        window->loadWindow();
        window->show();
    });
}
