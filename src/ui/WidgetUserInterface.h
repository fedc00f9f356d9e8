#pragma once

#include "runtime/UserInterface.h"

#include <QPointer>

#include <memory>

class CommonUI;
class CommonUIConnectProgress;
class QWidget;

// The core-to-UI interface in interactive mode: message boxes as
// QMessageBox, activity lines into the main window's list, and the dialogs
// of an interactive import (connect window, super-user login, date pickers,
// variable picker, configuration passwords), each shown modally over the
// active window. Tests derive from it to answer a dialog without showing it.
class WidgetUserInterface : public UserInterface
{
public:
    WidgetUserInterface();
    ~WidgetUserInterface() override;
    WidgetUserInterface(const WidgetUserInterface &) = delete;
    WidgetUserInterface &operator=(const WidgetUserInterface &) = delete;

    bool isInteractive() const override { return true; }
    int messageBox(const QString &prompt, int buttons, const QString &title, const QString &helpFile,
        int context) override;
    void addActivityLine(const QString &text) override;
    void clearActivityList() override;
    int activityLineCount() const override;
    bool askConfigurationPassword() override;
    bool askNewConfigurationPassword(QString &newPassword) override;
    void showConnectProgress(const QString &dataSource) override;
    void hideConnectProgress() override;
    bool connectDialog(KivConnection &connection, QString &errorText) override;
    void runResponsive(const std::function<void()> &work) override;
    bool superUserLogin(KivConnection &connection, QString &userName) override;
    bool pickDateRange(KivDate &start, KivDate &end) override;
    bool pickDateRangeUtc(const QString &collectorTimeZoneId, double collectorOffsetMinutes,
        double interfaceOffsetMinutes, KivDate &start, KivDate &end) override;
    bool pickVariables(CommonVarGatherer &all, std::unique_ptr<CommonVarGatherer> &picked) override;
    void importProgress(const ImportProgress &progress) override;

    // The window whose list receives the activity lines (and owns the boxes).
    void setMainWindow(CommonUI *window);
    CommonUI *mainWindow() const;

private:
    // The owner of a dialog: the active modal window, else the main window.
    QWidget *dialogParent() const;

    QPointer<CommonUI> m_window;
    std::unique_ptr<CommonUIConnectProgress> m_progress;
};

// Opens the help page of a topic in the default browser. When the page is
// missing or cannot be opened, "Unable to display help" says so (and the
// log names the page); false then.
bool ShowHelpTopic(const QString &topic);
