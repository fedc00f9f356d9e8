#pragma once

#include "adminlogic/CommonUIDatePickerUTCLogic.h"
#include "runtime/UserInterface.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <optional>

// What "import" was asked for: the variables, the range and how to answer
// the import's questions.
struct ImportRequest
{
    QStringList facilities; // --facility, ids or names
    QStringList variables; // --variable, varids or source tags
    std::optional<KivDate> from; // --from / --to, read in the zone below
    std::optional<KivDate> to;
    QString range; // --range, a shortcut name of the date pickers
    CommonUIDatePickerUTCLogic::Zone zone = CommonUIDatePickerUTCLogic::Collector; // --zone
    bool testMode = false; // --test
    bool yes = false; // --yes: no question before the import writes
    QString loginFile; // --login-file: the super user's name and password
};

// The import's dialogs on a terminal, over the action's console: the
// variable picker selects what the request names (the picker's own logic),
// the date pickers give the request's range by their rules, the super-user
// login reads the name and password from the terminal or the login file and
// checks them as the login window does, and the import's progress is one
// line, redrawn in place on a terminal and a plain line per variable
// otherwise. Message boxes, activity lines and the configuration password go
// to the console underneath.
class ImportConsole final : public UserInterface
{
public:
    ImportConsole(UserInterface &console, ImportRequest request);

    bool isInteractive() const override { return true; }
    int messageBox(const QString &prompt, int buttons, const QString &title, const QString &helpFile,
        int context) override;
    void addActivityLine(const QString &text) override;
    int activityLineCount() const override { return 0; }
    void processEvents() override { m_console.processEvents(); }
    bool askConfigurationPassword() override { return m_console.askConfigurationPassword(); }
    bool superUserLogin(KivConnection &connection, QString &userName) override;
    bool pickVariables(CommonVarGatherer &all, std::unique_ptr<CommonVarGatherer> &picked) override;
    bool pickDateRange(KivDate &start, KivDate &end) override;
    bool pickDateRangeUtc(const QString &collectorTimeZoneId, double collectorOffsetMinutes,
        double interfaceOffsetMinutes, KivDate &start, KivDate &end) override;
    void importProgress(const ImportProgress &progress) override;

    // Ends a progress line drawn in place (before the action's last lines).
    void finishProgress();
    // Why the picker selected nothing (a name that matches no variable);
    // empty when it selected.
    QString selectionRefusal() const { return m_selectionRefusal; }
    // The slots the import finished.
    qint64 slotsDone() const { return m_slotsDone; }

    // The progress line: "Facility i of n (name), variable j of m (name), k slot(s) done".
    static QString ProgressLine(const ImportProgress &progress);

private:
    // Says what will be imported and, unless --yes or --test, asks.
    bool confirm(const KivDate &start, const KivDate &end, const QString &zoneNote);
    void clearProgress();

    UserInterface &m_console;
    ImportRequest m_request;
    QString m_what = QStringLiteral("every variable of the collector");
    QString m_selectionRefusal;
    bool m_terminal = false;
    bool m_lineShown = false;
    QString m_line;
    QElapsedTimer m_drawn;
    qint64 m_slotsDone = 0;
};
