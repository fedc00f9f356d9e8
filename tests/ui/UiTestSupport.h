#pragma once

#include "runcontrol/ImportRunControl.h"
#include "ui/CommonUI.h"
#include "ui/WidgetUserInterface.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>

#include <functional>
#include <memory>

// The window's side of the core-to-UI interface with the dialogs answered
// by the test: each seam records what the window shows at that moment (the
// import flag, which commands are enabled) and answers as told. Everything
// else is the real WidgetUserInterface, so activity lines and progress reach
// the real window.
class ScriptedWindowUi : public WidgetUserInterface
{
public:
    // What was true when a dialog of the import came up.
    struct Moment
    {
        QString dialog;
        bool importInProgress = false;
        bool importAllEnabled = false;
        bool connectionDialogEnabled = false;
    };

    bool superUserLogin(KivConnection &, QString &userName) override
    {
        record(QStringLiteral("login"));
        userName = QStringLiteral("operator1");
        return !cancelLogin;
    }
    bool pickVariables(CommonVarGatherer &all, std::unique_ptr<CommonVarGatherer> &picked) override;
    bool pickDateRange(KivDate &start, KivDate &end) override
    {
        record(QStringLiteral("dates"));
        if (duringDatePicker)
            duringDatePicker();
        if (!answerDates)
            return false;
        start = pickStart;
        end = pickEnd;
        return true;
    }
    void importProgress(const ImportProgress &progress) override
    {
        WidgetUserInterface::importProgress(progress);
        // The window shows the variables; the slots' ticks leave it as it is.
        if (progress.event != ImportProgress::Event::VariableStarted)
            return;
        auto *bar = mainWindow()->findChild<QProgressBar *>(QStringLiteral("importProgress"));
        auto *text = mainWindow()->findChild<QLabel *>(QStringLiteral("importProgressText"));
        const bool shown = bar && bar->isVisibleTo(mainWindow()) && bar->value() == progress.variableNumber
            && bar->maximum() == progress.variableCount && text->isVisibleTo(mainWindow());
        progressShown << (shown ? text->text() : QString());
        if (duringProgress)
            duringProgress(static_cast<int>(progressShown.size()));
    }

    QAction *action(const char *name) const
    {
        return mainWindow()->findChild<QAction *>(QString::fromLatin1(name));
    }

    bool cancelLogin = false;
    // The date picker's answer: the range, or Cancel.
    bool answerDates = false;
    KivDate pickStart;
    KivDate pickEnd;
    std::function<void()> duringDatePicker;
    std::function<void(int)> duringProgress;
    QList<Moment> moments;
    QStringList progressShown;

private:
    void record(const QString &dialog)
    {
        moments << Moment{dialog, ImportInProgress(), action("mnuFileImportAll")->isEnabled(),
            action("mnuNorvSettings")->isEnabled()};
    }
};
