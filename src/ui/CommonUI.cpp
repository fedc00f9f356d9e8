/*
 * The program's main window: menus and toolbar start imports, open the configuration, service and
 * test windows, and show help. Activity lines are queued and added to the list in batches by a 100
 * ms single-shot timer, and the status panel shows whichever line the user picks. An import runs
 * inside runImport until the command returns. runImport refuses a second import, resets the stop
 * flag and refreshes the command states before and after. Closing during an import asks it to stop
 * and closes once runImport finishes. App().ImportStopRequested and App().ProgramEnding carry the
 * stop request to the import code.
 */
#include "ui/CommonUI.h"

#include "adminlogic/CommonUILogic.h"
#include "csvcloud/CsvSettings.h"
#include "publish/CommonDefUpload.h"
#include "runcontrol/ImportRunControl.h"
#include "runtime/AppContext.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/UserInterface.h"
#include "ui/CommonConfigAdvanced.h"
#include "ui/CommonConfigNTSvc.h"
#include "ui/CommonHelpAbout.h"
#include "ui/CommonLastRunViewer.h"
#include "ui/CommonNTActivity.h"
#include "ui/CommonNTControl.h"
#include "ui/CommonTestSource.h"
#include "ui/ConfigWindowSupport.h"
#include "ui/CustomConfig.h"
#include "ui/DialogLaunchers.h"
#include "ui/DialogToolbar.h"
#include "ui/IconManager.h"
#include "ui/WidgetUserInterface.h"
#include "ui/WindowMemory.h"
#include "ui_CommonUI.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QUrl>

#include <optional>

namespace {

// Shows an activity line's tabs as the columns they stand for (a list item
// draws a tab as nothing); the item keeps the line's own text.
class TabExpandingDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Expands each tab to the next multiple of 8 characters; for example, "ab\tc" becomes "ab",
    // six spaces and "c".
    QString displayText(const QVariant &value, const QLocale &) const override
    {
        const QString text = value.toString();
        if (!text.contains(QLatin1Char('\t')))
            return text;
        constexpr int kTabStop = 8;
        QString out;
        // The reserve covers the text plus some tab padding; more tabs only make the string grow.
        out.reserve(text.size() + kTabStop * 2);
        for (const QChar c : text) {
            // The padding is measured from the expanded text so far: at 10 characters a tab adds 6
            // spaces, and at 16 it adds a full 8.
            if (c == QLatin1Char('\t'))
                out.append(QString(kTabStop - out.size() % kTabStop, QLatin1Char(' ')));
            else
                out.append(c);
        }
        return out;
    }

    // A line wider than the list shows in full as the tool tip of its row;
    // the list's own tool tip stays for the lines that fit.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override
    {
        // Returning false hands the event back to the default handling, which shows the list's own
        // tool tip.
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return false;
        const QString text = displayText(index.data(), QLocale());
        // The text's width is compared with the viewport space right of the item's left edge; a
        // line that fits gets no row tip.
        if (option.fontMetrics.horizontalAdvance(text) <= view->viewport()->width() - option.rect.x())
            return false;
        QToolTip::showText(event->globalPos(), text, view);
        return true;
    }
};

} // namespace

CommonUI::CommonUI(QWidget *parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::CommonUI>())
{
    m_ui->setupUi(this);
    m_ui->lstActivityLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_ui->lstActivityLog->setItemDelegate(new TabExpandingDelegate(m_ui->lstActivityLog));
    m_ui->mnuSupReleaseNotes->setText(CommonUILogic::ReleaseNotesCaption());
    m_ui->mnuSupUpdates->setText(CommonUILogic::UpdatesCaption());

    // The status bar's one panel ("path") and, beside it, the progress of a
    // running import.
    m_path = new QLabel(QStringLiteral("Most Recent Activity"), this);
    m_path->setObjectName(QStringLiteral("path"));
    // A minimum width of 1 lets the panel shrink below its text, so a long chosen line does not
    // widen the window.
    m_path->setMinimumWidth(1);
    m_ui->StatusBar1->addWidget(m_path, 1);
    m_progressText = new QLabel(this);
    m_progressText->setObjectName(QStringLiteral("importProgressText"));
    m_progressText->hide();
    // Permanent widgets sit at the right end of the status bar, beside the path panel.
    m_ui->StatusBar1->addPermanentWidget(m_progressText);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("importProgress"));
    m_progress->setFixedWidth(160);
    m_progress->setTextVisible(false);
    m_progress->hide();
    m_ui->StatusBar1->addPermanentWidget(m_progress);

    m_flushLines.setSingleShot(true);
    // Lines that arrive within 100 ms go into the list in a single addItems call.
    m_flushLines.setInterval(100);
    connect(&m_flushLines, &QTimer::timeout, this, &CommonUI::flushActivityLines);

    AppIconManager().initToolbar(m_ui->myToolBar);
    ShowToolbarTextsAsGiven(m_ui->myToolBar);
    AppIconManager().InitForm(this, QStringLiteral("ntamo"));
    connectCommands();
    RememberWindowLayout(this);
}

CommonUI::~CommonUI() = default;

QListWidget *CommonUI::lstActivityLog() const
{
    return m_ui->lstActivityLog;
}

void CommonUI::appendActivityLine(const QString &text)
{
    m_pendingLines.append(text);
    // Only the first line of a burst starts the timer, and later lines wait for the same timeout,
    // so a steady stream flushes about every 100 ms.
    if (!m_flushLines.isActive())
        m_flushLines.start();
}

void CommonUI::clearActivityLines()
{
    // The pending lines are dropped too, so a later flush cannot bring back lines from before the
    // clear.
    m_pendingLines.clear();
    m_ui->lstActivityLog->clear();
}

int CommonUI::activityLineCount() const
{
    // Queued lines count as well, so the total is right between timer runs.
    return m_ui->lstActivityLog->count() + static_cast<int>(m_pendingLines.size());
}

void CommonUI::flushActivityLines()
{
    // Stopping the timer makes a direct call from runImport take the place of the pending timeout.
    m_flushLines.stop();
    if (m_pendingLines.isEmpty())
        return;
    QListWidget *list = m_ui->lstActivityLog;
    list->addItems(m_pendingLines);
    m_pendingLines.clear();
    // The newest line becomes current without moving the status panel,
    // which follows the user's choice only.
    m_selectingNewest = true;
    list->setCurrentRow(list->count() - 1);
    m_selectingNewest = false;
}

void CommonUI::loadWindow()
{
    CommonUILogic::WindowLoad();
    refreshCommandStates();
}

void CommonUI::refreshCommandStates()
{
    const QHash<QString, bool> states
        = CommonUILogic::CommandStates(AppCsv().CsvSettings.InputEnabled, m_importRunning);
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        if (auto *action = findChild<QAction *>(it.key()))
            action->setEnabled(it.value());
        else if (auto *menu = findChild<QMenu *>(it.key()))
            menu->menuAction()->setEnabled(it.value());
    }
}

void CommonUI::showImportProgress(const ImportProgress &progress)
{
    // A bar moves only when its value does (at most once per pixel); the
    // text changes with the variable.
    m_progress->setRange(0, CommonUILogic::ProgressMaximum(progress));
    m_progress->setValue(CommonUILogic::ProgressValue(progress));
    // Once a stop has been requested, the stopping text stays instead of being replaced by the
    // next variable.
    if (progress.event == ImportProgress::Event::VariableStarted && !App().ImportStopRequested)
        m_progressText->setText(CommonUILogic::ProgressText(progress));
    m_progressText->show();
    m_progress->show();
}

void CommonUI::closeEvent(QCloseEvent *event)
{
    // The close is refused while an import runs: a stop is requested, ProgramEnding is set, and
    // m_exitPending makes runImport close the window again once the command returns.
    if (m_importRunning) {
        m_exitPending = true;
        App().ImportStopRequested = true;
        App().ProgramEnding = true;
        m_progressText->setText(CommonUILogic::StoppingText());
        event->ignore();
        return;
    }
    event->accept();
    // quit ends the application's event loop, not just this window.
    QCoreApplication::quit();
}

void CommonUI::runImport(const std::function<bool()> &command)
{
    // ImportInProgress covers an import that runImport did not start; either kind of running
    // import blocks a new one.
    if (m_importRunning || ImportInProgress())
        return;
    m_importRunning = true;
    // A Stop of an earlier import does not reach this one.
    App().ImportStopRequested = App().ProgramEnding;
    refreshCommandStates();
    // The command's boolean result is not used; the window's state is reset the same way either
    // way.
    command();
    // Lines still queued from the import are added before the progress widgets hide and the
    // commands re-enable.
    flushActivityLines();
    m_importRunning = false;
    m_progress->hide();
    m_progressText->hide();
    refreshCommandStates();
    if (m_exitPending)
        close();
}

void CommonUI::stopImport()
{
    // A stop with no import running changes nothing, not even the progress text.
    if (!m_importRunning)
        return;
    App().ImportStopRequested = true;
    m_progressText->setText(CommonUILogic::StoppingText());
}

void CommonUI::openAddress(const QString &address)
{
    // A page that cannot be opened is not reported.
    if (!address.isEmpty())
        QDesktopServices::openUrl(QUrl(address));
}

void CommonUI::connectCommands()
{
    Ui::CommonUI &ui = *m_ui;
    // Connects an action's triggered signal to a handler; the handlers here take no arguments,
    // which connect accepts.
    const auto on = [this](QAction *action, auto &&handler) {
        connect(action, &QAction::triggered, this, std::forward<decltype(handler)>(handler));
    };

    on(ui.mnuFileImportAll, [this] { runImport([] { return ImportAll(false); }); });
    on(ui.mnuFileImportVariables, [this] { runImport([] { return ImportSelectedVariables(false); }); });
    on(ui.mnuTestImportAll, [this] { runImport([] { return ImportAll(true); }); });
    on(ui.mnuTestSelectedVars, [this] { runImport([] { return ImportSelectedVariables(true); }); });
    // The toolbar import buttons run the logic's own functions as the import command.
    on(ui.tbWizard, [this] { runImport(CommonUILogic::ToolbarImportAll); });
    on(ui.tbSelectVar, [this] { runImport(CommonUILogic::ToolbarImportVariables); });
    on(ui.tbStop, [this] { stopImport(); });
    on(ui.mnuStopImport, [this] { stopImport(); });
    // Exit goes through close, so it gets the same import check as the window's close box.
    on(ui.mnuExit, [this] { close(); });
    on(ui.tbExit, [this] { close(); });

    on(ui.mnuNorvSettings, [this] { ShowTargetConnectionDialog(this); });
    on(ui.mnuCollector, [this] { ShowCollectorDesignationDialog(this); });
    on(ui.mnuSaveConfig, [] { CommonUILogic::SaveAllConfiguration(); });
    on(ui.mnuTestNorvTAMOCnn, [] { CommonUILogic::TestTargetConnection(); });

    on(ui.mnuSourceSettings, [this] { showSourceConfiguration(); });
    on(ui.mnuNtConfig, [this] { showAutomatedImportConfiguration(); });
    on(ui.mnuNorvOptions, [this] { showAdvancedConfiguration(); });
    on(ui.mnuNTActLog, [this] { showActivityView(); });
    on(ui.tbSetup, [this] { showActivityView(); });
    on(ui.mnuNTstatus, [this] { showStatusAndControl(); });
    on(ui.mnuLastRun, [this] { showLastRunDates(); });
    on(ui.mnuTestSource, [this] { showSourceReadTest(); });
    on(ui.mnuUploadDef, [this] { uploadDefinition(); });

    // The logic returns the address to open; an empty one opens nothing.
    on(ui.mnuSupReleaseNotes, [this] { openAddress(CommonUILogic::ConfirmReleaseNotes()); });
    on(ui.mnuSupUpdates, [this] { openAddress(CommonUILogic::ConfirmUpdates()); });

    on(ui.mnuContent, [] { ShowHelpTopic(QStringLiteral("12036")); });
    on(ui.tbHelp, [] { ShowHelpTopic(QStringLiteral("12036")); });
    on(ui.mnuStepbyStep, [] { ShowHelpTopic(QStringLiteral("12069")); });
    on(ui.mnuChapIntro, [] { ShowHelpTopic(QStringLiteral("0P2M5A")); });
    on(ui.mnuHelpHowTo, [] { ShowHelpTopic(QStringLiteral("7B8T6U")); });
    on(ui.mnuHelpMain, [] { ShowHelpTopic(QStringLiteral("0J2O1P")); });
    on(ui.mnuRNinterface, [] { ShowHelpTopic(QStringLiteral("12200")); });
    on(ui.mnuRNType, [] { ShowHelpTopic(QStringLiteral("12068")); });
    on(ui.mnuRNplatform, [] { ShowHelpTopic(QStringLiteral("12033")); });
    on(ui.mnuChapInterTopics, [] { ShowHelpTopic(QStringLiteral("1I4N6A")); });
    on(ui.mnuAbout, [this] { ShowHelpAbout(this); });
    on(ui.tbNtamo, [this] { ShowHelpAbout(this); });

    // The status panel shows the line the user chose, by a click or by moving
    // the current line with the keyboard.
    connect(ui.lstActivityLog, &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { m_path->setText(item->text()); });
    // The item is null when the list has been cleared, so it is checked before use.
    connect(ui.lstActivityLog, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        if (item && !m_selectingNewest)
            m_path->setText(item->text());
    });
}

// The windows below come with later work; each command plugs in here.

void CommonUI::showSourceConfiguration()
{
    CustomConfig::showModal(this);
}

void CommonUI::showAutomatedImportConfiguration()
{
    ShowAutomatedImportConfiguration(this);
}

void CommonUI::showAdvancedConfiguration()
{
    CommonConfigAdvanced::showModal(this);
    // The Advanced dialog can switch CSV input.
    refreshCommandStates();
}

void CommonUI::showActivityView()
{
    // The returned window is not kept; it deletes itself when closed.
    ShowServiceActivityView(this);
}

void CommonUI::showStatusAndControl()
{
    ShowServiceStatusAndControl(this);
}

void CommonUI::showLastRunDates()
{
    CommonLastRunViewer::showModal(this);
}

void CommonUI::showSourceReadTest()
{
    CommonTestSource::showModal(this);
}

void CommonUI::uploadDefinition()
{
    // The busy pointer from the chosen file to the end of the upload.
    std::optional<BusyPointer> busy;
    UploadDefinitionCommand([this, &busy](const QString &startFolder) {
        const QString file = QFileDialog::getOpenFileName(
            this, CommonDefUpload::dialogTitle(), startFolder, CommonDefUpload::dialogFilter());
        if (!file.isEmpty())
            busy.emplace();
        return file;
    });
}
