#pragma once

#include "runtime/UserInterface.h"

#include <QPointer>

class CommonUI;
class QWidget;

// The core-to-UI interface in interactive mode: message boxes as
// QMessageBox, activity lines into the main window's list. Tests derive from
// it to answer a dialog without showing it.
class WidgetUserInterface : public UserInterface
{
public:
    bool isInteractive() const override { return true; }
    int messageBox(const QString &prompt, int buttons, const QString &title, const QString &helpFile,
        int context) override;
    void addActivityLine(const QString &text) override;
    void clearActivityList() override;
    int activityLineCount() const override;
    bool askConfigurationPassword() override;
    void importProgress(const ImportProgress &progress) override;

    // The window whose list receives the activity lines (and owns the boxes).
    void setMainWindow(CommonUI *window);
    CommonUI *mainWindow() const { return m_window; }

private:
    QPointer<CommonUI> m_window;
};

// Opens the help page of a topic in the default browser; errors are ignored.
void ShowHelpTopic(const QString &topic);
