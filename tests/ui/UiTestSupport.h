#pragma once

#include "adminlogic/CommonUILogic.h"
#include "runcontrol/ImportRunControl.h"
#include "ui/CommonUI.h"
#include "ui/WidgetUserInterface.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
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
        auto *bar = mainWindow()->findChild<QProgressBar *>(QStringLiteral("importProgress"));
        // Each slot moves the bar; the text names the variable.
        if (progress.event == ImportProgress::Event::SlotDone) {
            slotBarValues << (bar ? bar->value() : -1);
            if (duringSlot)
                duringSlot(progress);
            return;
        }
        auto *text = mainWindow()->findChild<QLabel *>(QStringLiteral("importProgressText"));
        // A variable starts at its share of the bar.
        const int steps = CommonUILogic::kProgressSteps;
        const bool shown = bar && bar->isVisibleTo(mainWindow())
            && bar->value() == (progress.variableNumber - 1) * steps
            && bar->maximum() == progress.variableCount * steps && text->isVisibleTo(mainWindow());
        progressShown << (shown ? text->text() : QString());
        if (duringProgress)
            duringProgress(static_cast<int>(progressShown.size()));
    }

    int messageBox(const QString &prompt, int buttons, const QString &title, const QString &helpFile,
        int context) override
    {
        // The pointer the user sees when the box is asked for.
        const QCursor *cursor = QApplication::overrideCursor();
        pointerAtMessages << (cursor ? int(cursor->shape()) : -1);
        return WidgetUserInterface::messageBox(prompt, buttons, title, helpFile, context);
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
    std::function<void(const ImportProgress &)> duringSlot;
    // The bar's value after each slot.
    QList<int> slotBarValues;
    // The override pointer's shape at each message box (-1: none).
    QList<int> pointerAtMessages;
    QList<Moment> moments;
    QStringList progressShown;

private:
    void record(const QString &dialog)
    {
        moments << Moment{dialog, ImportInProgress(), action("mnuFileImportAll")->isEnabled(),
            action("mnuNorvSettings")->isEnabled()};
    }
};
