#pragma once

#include "support/TestApp.h"

#include "runtime/AppContext.h"

#include "runtime/UserInterface.h"

#include <QList>
#include <QStringList>

// A user interface that records every message box and activity line instead
// of showing them.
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

// The test's process-wide objects (TestApp) in interactive mode, with message
// boxes and activity lines going to a RecordingUi.
class RecordingApp final
{
public:
    RecordingApp()
        : app(Options())
    {
        app.msgBox().setSilentOperation(false);
        app.setUi(&ui);
    }

    RecordingUi ui; // declared first: the app uninstalls it on destruction
    TestApp app;

private:
    static TestApp::Options Options()
    {
        TestApp::Options options;
        options.defineKeys = false;
        return options;
    }
};
