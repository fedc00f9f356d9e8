#pragma once

#include "runtime/AppContext.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/UserInterface.h"

#include <QList>
#include <QStringList>
#include <QTemporaryDir>

// The process-wide objects for the CSV and cloud tests: a logger in a
// temporary folder, an interactive message-box handler and a user interface
// that records every message box and activity line instead of showing them.
class RecordingUi final : public UserInterface
{
public:
    struct Box
    {
        QString prompt;
        int buttons = 0;
        QString title;
    };

    bool isInteractive() const override { return true; }
    int messageBox(const QString &prompt, int buttons, const QString &title, const QString &helpFile,
        int context) override
    {
        Q_UNUSED(helpFile);
        Q_UNUSED(context);
        boxes.append(Box{prompt, buttons, title});
        return 1;
    }
    void addActivityLine(const QString &text) override { activity.append(text); }
    void clearActivityList() override { activity.clear(); }
    int activityLineCount() const override { return static_cast<int>(activity.size()); }

    QList<Box> boxes;
    QStringList activity;
};

class RecordingApp final
{
public:
    RecordingApp()
    {
        ResetApp();
        logger.setLogPath(logDir.path());
        logger.setVerbosity(9);
        logger.setEnabled(true);
        msgBox.setLogHandler(&logger);
        App().logger = &logger;
        App().msgBoxHandler = &msgBox;
        App().ui = &ui;
    }
    ~RecordingApp() { ResetApp(); }
    RecordingApp(const RecordingApp &) = delete;
    RecordingApp &operator=(const RecordingApp &) = delete;

    QTemporaryDir logDir;
    KIVLoggerTXT logger;
    KIVmsgBoxHandler msgBox;
    RecordingUi ui;
};
