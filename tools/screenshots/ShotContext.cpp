/*
 * Provides the screenshot helpers: a user interface that answers the date picker and message boxes
 * without waiting for anyone, and a context that grabs widgets into PNG files in the output
 * folder. Each grab records its path as written, or its name as a failure. saveModal starts a
 * polling timer before calling open, because open blocks inside the dialog's own event loop; the
 * timer grabs and closes the dialog so open can return.
 */
#include "ShotContext.h"

#include "runtime/TimeUtils.h"
#include "runtime/UserInterface.h"
#include "ui/CommonUI.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// How long a picture waits for content a window fills in later.
constexpr int kReadyWaitMs = 10000;

} // namespace

bool ShotContext::Ui::pickDateRange(KivDate &start, KivDate &end)
{
    // The range ends today and starts two days earlier, so day D gives D-2 to D.
    end = Now().dateOnly();
    start = end.addDays(-2);
    return true;
}

int ShotContext::Ui::messageBox(const QString &prompt, int, const QString &title, const QString &, int)
{
    // Every message box gets the same answer, 1, whatever its buttons.
    std::fprintf(stderr, "nt_screenshots: message box \"%s\": %s\n", qPrintable(title), qPrintable(prompt));
    return 1;
}

void ShotContext::Ui::importProgress(const ImportProgress &progress)
{
    // The base class still handles the progress, and the hook runs after it.
    WidgetUserInterface::importProgress(progress);
    if (onProgress)
        onProgress(progress);
}

ShotContext::ShotContext(const QString &outputFolder, Ui &ui, CommonUI &window)
    : m_folder(outputFolder)
    , m_ui(ui)
    , m_window(window)
{ }

void ShotContext::save(QWidget *widget, const QString &name)
{
    // Let layouts settle and pending paints happen before the grab.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    const QString path = m_folder + QLatin1Char('/') + name + QStringLiteral(".png");
    // A null widget and a failed write both count as a failure under the name.
    if (widget && widget->grab().save(path))
        m_written << path;
    else
        m_failures << name;
}

void ShotContext::waitFor(const std::function<bool()> &ready)
{
    QDeadlineTimer deadline(kReadyWaitMs);
    while (!ready() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

void ShotContext::saveModal(
    const QString &name, const std::function<void()> &open, const std::function<bool(QWidget *)> &ready)
{
    bool taken = false;
    QDeadlineTimer deadline(kReadyWaitMs);
    // Polls until the dialog is the active modal window (and ready), then
    // grabs and closes it.
    auto *poll = new QTimer(&m_window);
    poll->setInterval(50);
    // The deadline and the taken flag are captured by reference; they stay valid because open
    // returns and the timer is stopped before this function ends.
    QObject::connect(poll, &QTimer::timeout, poll, [this, poll, name, ready, &deadline, &taken]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // Once ten seconds have passed, the dialog is grabbed even if it is not ready.
        if (ready && !ready(modal) && !deadline.hasExpired())
            return;
        poll->stop();
        save(modal, name);
        taken = true;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    });
    poll->start();
    open();
    poll->stop();
    poll->deleteLater();
    // Reached when open returned before the timer found a visible modal dialog.
    if (!taken)
        m_failures << name;
}
