#pragma once

#include "runtime/KivMessage.h"

#include "runtime/KivDate.h"

#include <QString>

#include <functional>
#include <memory>

class KivConnection;
class CommonVarGatherer;

// Where a running import is: the facility and the variable being read, each
// numbered from 1 over the whole run, with their names, and how many slots
// the run has finished. The engine reports it when a variable starts
// (VariableStarted) and after each slot (SlotDone, with slotsDone counted
// over the whole run and variableSlotsDone within the variable).
struct ImportProgress
{
    enum class Event { VariableStarted, SlotDone };
    Event event = Event::VariableStarted;
    QString facility;
    int facilityNumber = 0;
    int facilityCount = 0;
    QString variable;
    int variableNumber = 0;
    int variableCount = 0;
    qint64 slotsDone = 0;
    qint64 variableSlotsDone = 0;
    // The current variable's slots; 0 until they are known.
    qint64 variableSlotCount = 0;
};

// Everything the core asks of the widgets goes through this interface. The
// base class is the silent behaviour of service mode: no window, dialogs
// answer "cancelled", message boxes are left to KIVmsgBoxHandler's silent
// path. The widget layer derives from it in interactive mode; tests derive
// from it to script answers.
class UserInterface
{
public:
    virtual ~UserInterface() = default;

    // True when a real window exists (interactive mode with widgets).
    virtual bool isInteractive() const { return false; }

    // Shows a message box and returns the pressed button's code (1 OK ... 7 No),
    // 0 when it cannot be shown.
    virtual int messageBox(
        const QString &prompt, int buttons, const QString &title, const QString &helpFile, int context)
    {
        Q_UNUSED(prompt);
        Q_UNUSED(buttons);
        Q_UNUSED(title);
        Q_UNUSED(helpFile);
        Q_UNUSED(context);
        return 0;
    }
    // The same with a message whose outside values travel apart: a window
    // shows it raw (the default); a terminal or a log escapes those values.
    virtual int messageBoxParts(
        const KivMessage &prompt, int buttons, const QString &title, const QString &helpFile, int context)
    {
        return messageBox(prompt.raw(), buttons, title, helpFile, context);
    }

    // The main window's activity list.
    virtual void addActivityLine(const QString &text) { Q_UNUSED(text); }
    virtual void clearActivityList() { }
    virtual int activityLineCount() const { return 0; }

    // Lets pending events through (timers, repaints, user actions).
    virtual void processEvents();

    // Runs a call that blocks for long (a connection opening) so that the
    // window stays responsive meanwhile: the widget layer shows the pending
    // activity lines, runs the call on a worker thread and lets events
    // through until it returns. The call's objects belong to the caller,
    // which alone uses them once this returns. An exception of the call is
    // thrown again here. Without a window the call runs at once.
    virtual void runResponsive(const std::function<void()> &work) { work(); }

    // Configuration-password prompt before a save; false when cancelled.
    virtual bool askConfigurationPassword() { return false; }

    // Asks for a new configuration password (the current one, then the new
    // one twice) when protection is switched on; false when cancelled.
    virtual bool askNewConfigurationPassword(QString &newPassword)
    {
        newPassword.clear();
        return false;
    }

    // Connect-progress window shown while a target connection opens.
    virtual void showConnectProgress(const QString &dataSource) { Q_UNUSED(dataSource); }
    virtual void hideConnectProgress() { }

    // The modal connect dialog: tries to open the connection; false with the
    // error text when it failed or was cancelled.
    virtual bool connectDialog(KivConnection &connection, QString &errorText)
    {
        Q_UNUSED(connection);
        errorText.clear();
        return false;
    }

    // The target super-user login; false when cancelled. userName receives
    // the entered name.
    virtual bool superUserLogin(KivConnection &connection, QString &userName)
    {
        Q_UNUSED(connection);
        Q_UNUSED(userName);
        return false;
    }

    // The date-range picker; false when cancelled.
    virtual bool pickDateRange(KivDate &start, KivDate &end)
    {
        Q_UNUSED(start);
        Q_UNUSED(end);
        return false;
    }

    // The time-zone date-range picker (indirect collectors); false when cancelled.
    virtual bool pickDateRangeUtc(const QString &collectorTimeZoneId, double collectorOffsetMinutes,
        double interfaceOffsetMinutes, KivDate &start, KivDate &end)
    {
        Q_UNUSED(collectorTimeZoneId);
        Q_UNUSED(collectorOffsetMinutes);
        Q_UNUSED(interfaceOffsetMinutes);
        Q_UNUSED(start);
        Q_UNUSED(end);
        return false;
    }

    // The import engine is about to read the next variable, or finished one
    // of its slots (progress.event). Shown beside the status bar or on the
    // terminal; never an activity or log line.
    virtual void importProgress(const ImportProgress &progress) { Q_UNUSED(progress); }

    // The variable picker over 'all'; false when cancelled. Otherwise
    // 'picked' receives a gatherer of the chosen variables, or nothing when
    // the picker could not build one.
    virtual bool pickVariables(CommonVarGatherer &all, std::unique_ptr<CommonVarGatherer> &picked)
    {
        Q_UNUSED(all);
        Q_UNUSED(picked);
        return false;
    }
};
