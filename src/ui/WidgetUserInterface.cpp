#include "ui/WidgetUserInterface.h"

#include "catalogue/CommonVarGatherer.h"
#include "config/KIVConfiguration.h"
#include "runcontrol/RunStartup.h"
#include "runtime/AppContext.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/ProgramIdentity.h"
#include "ui/CommonAskForConfigPassword.h"
#include "ui/CommonChangeConfigPassword.h"
#include "ui/CommonPickVariable.h"
#include "ui/CommonUI.h"
#include "ui/CommonUIConnectProgress.h"
#include "ui/CommonUIDatePicker.h"
#include "ui/CommonUIDatePickerUTC.h"
#include "ui/CommonUISuperUserLogin.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QUrl>

#include <exception>

namespace {

// A thread that runs one call. (QThread::create builds a std::future, whose
// thread-local state makes the program need the dynamic loader's library by
// name, which the package's dependency scan cannot resolve.)
class CallThread final : public QThread
{
public:
    explicit CallThread(std::function<void()> call)
        : m_call(std::move(call))
    { }

protected:
    void run() override { m_call(); }

private:
    std::function<void()> m_call;
};

struct ButtonDef
{
    QMessageBox::StandardButton button;
    int code;
};

// The buttons of each button set, in their order on the box.
QList<ButtonDef> ButtonSet(int set)
{
    switch (set) {
    case 1:
        return {{QMessageBox::Ok, 1}, {QMessageBox::Cancel, 2}};
    case 2:
        return {{QMessageBox::Abort, 3}, {QMessageBox::Retry, 4}, {QMessageBox::Ignore, 5}};
    case 3:
        return {{QMessageBox::Yes, 6}, {QMessageBox::No, 7}, {QMessageBox::Cancel, 2}};
    case 4:
        return {{QMessageBox::Yes, 6}, {QMessageBox::No, 7}};
    case 5:
        return {{QMessageBox::Retry, 4}, {QMessageBox::Cancel, 2}};
    default:
        return {{QMessageBox::Ok, 1}};
    }
}

QMessageBox::Icon IconOf(int style)
{
    switch (style & 0x70) {
    case 16:
        return QMessageBox::Critical;
    case 32:
        return QMessageBox::Question;
    case 48:
        return QMessageBox::Warning;
    case 64:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

int WidgetUserInterface::messageBox(
    const QString &prompt, int buttons, const QString &title, const QString &helpFile, int context)
{
    QMessageBox box(m_window);
    box.setWindowTitle(title.isEmpty() ? ProgramIdentity::Title() : title);
    box.setText(prompt);
    box.setIcon(IconOf(buttons));
    const QList<ButtonDef> set = ButtonSet(buttons % 8);
    for (const ButtonDef &b : set)
        box.addButton(b.button);
    const int defaultIndex = (buttons & 256) ? 1 : (buttons & 512) ? 2 : 0;
    box.setDefaultButton(set.value(defaultIndex < set.size() ? defaultIndex : 0).button);
    QPushButton *help = nullptr;
    if (buttons & 16384)
        help = box.addButton(QMessageBox::Help);
    // A box asked during a long action (with the busy pointer on) is answered
    // with the ordinary pointer.
    const bool busy = QApplication::overrideCursor() != nullptr;
    if (busy)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    const auto restore = qScopeGuard([busy] {
        if (busy)
            QApplication::restoreOverrideCursor();
    });
    for (;;) {
        box.exec();
        if (help && box.clickedButton() == help) {
            Q_UNUSED(helpFile);
            ShowHelpTopic(QString::number(context));
            continue;
        }
        break;
    }
    const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
    for (const ButtonDef &b : set) {
        if (b.button == clicked)
            return b.code;
    }
    // Closed with Escape or the title bar: Cancel when the set has one.
    for (const ButtonDef &b : set) {
        if (b.code == 2)
            return 2;
    }
    return set.size() == 1 ? set.first().code : 0;
}

void WidgetUserInterface::addActivityLine(const QString &text)
{
    if (m_window)
        m_window->appendActivityLine(text);
}

void WidgetUserInterface::clearActivityList()
{
    if (m_window)
        m_window->clearActivityLines();
}

int WidgetUserInterface::activityLineCount() const
{
    return m_window ? m_window->activityLineCount() : 0;
}

WidgetUserInterface::WidgetUserInterface() = default;
WidgetUserInterface::~WidgetUserInterface() = default;

QWidget *WidgetUserInterface::dialogParent() const
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return m_window;
}

bool WidgetUserInterface::askConfigurationPassword()
{
    CommonAskForConfigPassword dialog(dialogParent());
    dialog.exec();
    return !dialog.CancelPressed();
}

bool WidgetUserInterface::askNewConfigurationPassword(QString &newPassword)
{
    CommonChangeConfigPassword dialog(dialogParent());
    dialog.exec();
    newPassword = dialog.CancelPressed() ? QString() : dialog.newPassword();
    return !dialog.CancelPressed();
}

void WidgetUserInterface::showConnectProgress(const QString &dataSource)
{
    Q_UNUSED(dataSource);
    m_progress = std::make_unique<CommonUIConnectProgress>(dialogParent());
    m_progress->show();
    QCoreApplication::processEvents();
}

void WidgetUserInterface::runResponsive(const std::function<void()> &work)
{
    // The lines that announce the call are drawn before it starts.
    if (m_window)
        m_window->flushActivityLines();
    QCoreApplication::processEvents();
    std::exception_ptr failure;
    auto worker = std::make_unique<CallThread>([&work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    // Repaints and timers go on; the user's clicks and keys wait for the
    // call's end (it ends within its time-out), so no command starts
    // meanwhile, and no socket a command would open is taken for the
    // connection's while it connects.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop also ends when the program is asked to quit; the call's
    // objects are the caller's, so it waits for the call in any case.
    worker->wait();
    if (failure)
        std::rethrow_exception(failure);
}

void WidgetUserInterface::hideConnectProgress()
{
    m_progress.reset();
}

bool WidgetUserInterface::connectDialog(KivConnection &connection, QString &errorText)
{
    CommonUIConnectProgress dialog(dialogParent());
    dialog.setInCnn(&connection);
    dialog.setShowOnActivate(true);
    dialog.exec();
    errorText = dialog.ResErrorMessage();
    return dialog.AttemptConnect();
}

bool WidgetUserInterface::superUserLogin(KivConnection &connection, QString &userName)
{
    CommonUISuperUserLogin dialog(dialogParent());
    dialog.setCon(&connection);
    dialog.exec();
    if (dialog.CancelPressed())
        return false;
    userName = dialog.userName();
    return true;
}

bool WidgetUserInterface::pickDateRange(KivDate &start, KivDate &end)
{
    CommonUIDatePicker dialog(dialogParent());
    dialog.exec();
    if (dialog.WasCancelled())
        return false;
    start = dialog.start();
    end = dialog.end();
    return true;
}

bool WidgetUserInterface::pickDateRangeUtc(const QString &collectorTimeZoneId, double collectorOffsetMinutes,
    double interfaceOffsetMinutes, KivDate &start, KivDate &end)
{
    CommonUIDatePickerUTC dialog(dialogParent());
    dialog.Init(collectorTimeZoneId, collectorOffsetMinutes, interfaceOffsetMinutes);
    dialog.exec();
    if (dialog.WasCancelled())
        return false;
    start = dialog.InteractiveStart();
    end = dialog.InteractiveEnd();
    return true;
}

bool WidgetUserInterface::pickVariables(CommonVarGatherer &all, std::unique_ptr<CommonVarGatherer> &picked)
{
    CommonPickVariable dialog(dialogParent());
    dialog.PreLoadVariables(all);
    dialog.exec();
    if (dialog.WasCancelled())
        return false;
    picked = dialog.resultVarGatherer();
    return true;
}

void WidgetUserInterface::importProgress(const ImportProgress &progress)
{
    // The window shows which variable is read, and its bar moves with every
    // slot.
    if (m_window)
        m_window->showImportProgress(progress);
}

void WidgetUserInterface::setMainWindow(CommonUI *window)
{
    m_window = window;
}

CommonUI *WidgetUserInterface::mainWindow() const
{
    return m_window;
}

bool ShowHelpTopic(const QString &topic)
{
    // A page that is not there, or no program to show it, is said: the
    // user asked for help and would otherwise see nothing happen.
    const QString page = HelpTopicPath(topic);
    if (QFileInfo(page).isFile() && QDesktopServices::openUrl(QUrl::fromLocalFile(page)))
        return true;
    if (App().logger)
        AppLogger().WriteLog(QStringLiteral("Help page not shown: ") + page, 0);
    KivMsgBox(QStringLiteral("Unable to display help"), 48);
    return false;
}
