#pragma once

#include "ui/WidgetUserInterface.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CommonUI;
class QWidget;

// What every screenshot entry gets: the main window (loaded as the start-up
// loads it, on the program folder's configuration), the interface whose
// dialogs the entries may answer, and the ways to write a window's PNG.
class ShotContext final
{
public:
    // The core-to-UI interface of the screenshots: the real one, with the
    // date picker answered (the last two days) and a hook on the progress.
    class Ui final : public WidgetUserInterface
    {
    public:
        bool pickDateRange(KivDate &start, KivDate &end) override;
        // A message box would stop the run: it is printed and answered OK.
        int messageBox(const QString &prompt, int buttons, const QString &title, const QString &helpFile,
            int context) override;
        void importProgress(const ImportProgress &progress) override;
        std::function<void(const ImportProgress &)> onProgress;
    };

    ShotContext(const QString &outputFolder, Ui &ui, CommonUI &window);

    Ui &ui() { return m_ui; }
    CommonUI &mainWindow() { return m_window; }

    // Writes <name>.png of the widget as it is on screen now.
    void save(QWidget *widget, const QString &name);
    // Calls open (which shows a modal dialog and returns when it closes),
    // writes <name>.png of the dialog once it is up (and, with ready, once
    // ready says its content has arrived, or after ten seconds), then closes it.
    void saveModal(const QString &name, const std::function<void()> &open,
        const std::function<bool(QWidget *)> &ready = {});
    // Lets events through until ready is true or ten seconds have passed:
    // content a window fills in later (a service's state) is in the picture.
    static void waitFor(const std::function<bool()> &ready);

    QStringList written() const { return m_written; }
    QStringList failures() const { return m_failures; }

private:
    QString m_folder;
    Ui &m_ui;
    CommonUI &m_window;
    QStringList m_written;
    QStringList m_failures;
};
