#pragma once

#include <QMainWindow>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QLabel;
class QListWidget;
class QProgressBar;
struct ImportProgress;

namespace Ui {
class CommonUI;
}

// The main window of interactive mode: menus, toolbar, the activity list
// that ShowActivity fills and a status bar with one panel and, during an
// import, a progress bar. Each command calls the import run control, a
// dialog or CommonUILogic; the window itself only moves values between its
// widgets and those.
class CommonUI final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonUI)

public:
    explicit CommonUI(QWidget *parent = nullptr);
    ~CommonUI() override;

    QListWidget *lstActivityLog() const;

    // The activity list as ShowActivity sees it. New lines reach the list
    // together at most every 100 ms, with the newest selected: a list view
    // lays all its rows out again after every change it shows, so showing
    // each line of a long import at once costs more than the import.
    void appendActivityLine(const QString &text);
    void clearActivityLines();
    int activityLineCount() const;
    // Shows the lines not yet in the list now.
    void flushActivityLines();

    // The window-load steps after the images: the activity list's first
    // lines and the command states. Needs the window installed as the
    // activity list of WidgetUserInterface.
    void loadWindow();
    // Sets the commands' enabled states from CSV input and the running import
    // (after load, after the Advanced dialog, around every import).
    void refreshCommandStates();
    // Shows where the running import is (WidgetUserInterface forwards it).
    void showImportProgress(const ImportProgress &progress);

    bool importRunning() const { return m_importRunning; }

protected:
    // During an import the window stays: the import is asked to stop before
    // its next write, and the window closes (ending the program) when the
    // import has returned. Otherwise closing ends the program.
    void closeEvent(QCloseEvent *event) override;

private:
    void connectCommands();
    // Runs an import command with the import commands and configuration
    // dialogs disabled; refused while another import runs.
    void runImport(const std::function<bool()> &command);
    // Asks the running import to stop before its next time slot.
    void stopImport();
    void openAddress(const QString &address);

    // The commands whose windows come later: each says "Not available yet."
    // until its window exists.
    void showSourceConfiguration();
    void showAutomatedImportConfiguration();
    void showAdvancedConfiguration();
    void showActivityView();
    void showStatusAndControl();
    void showLastRunDates();
    void showSourceReadTest();
    void uploadDefinition();

    std::unique_ptr<Ui::CommonUI> m_ui;
    QLabel *m_path = nullptr;
    QLabel *m_progressText = nullptr;
    QProgressBar *m_progress = nullptr;
    QStringList m_pendingLines;
    QTimer m_flushLines;
    bool m_importRunning = false;
    bool m_exitPending = false;
    bool m_selectingNewest = false;
};
