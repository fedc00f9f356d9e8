/*
 * Saves and restores per-user window layouts in an INI file. On restore it reads a window's
 * geometry and the saved states of its named splitters and horizontal table headers, moves the
 * window back onto a screen if it would otherwise sit off all of them, and installs a filter that
 * writes the same keys again each time the window is hidden or closed. Keys are built from object
 * names, so a window or part without a name is skipped. Saving and restoring both walk the parts
 * through EachPart, which keeps their keys matching.
 */
#include "ui/WindowMemory.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QWidget>

namespace {

// Builds a settings key from the window's object name, a slash and the part's object name; a
// window "main" with a splitter "split" gives "main/split".
QString Key(const QObject *owner, const QObject *part)
{
    return owner->objectName() + QLatin1Char('/') + part->objectName();
}

// The parts of a window whose state is remembered: splitters and the
// horizontal headers of its tables, each found by its object name.
template <typename F> void EachPart(QWidget *window, F &&f)
{
    for (QSplitter *splitter : window->findChildren<QSplitter *>()) {
        if (!splitter->objectName().isEmpty())
            f(Key(window, splitter), splitter);
    }
    // Headers are keyed by their view's name plus "/header", so a table "grid" in window "main" is
    // stored under "main/grid/header". Vertical headers and headers whose view has no name are
    // left out.
    for (QHeaderView *header : window->findChildren<QHeaderView *>()) {
        QWidget *view = header->parentWidget();
        if (header->orientation() == Qt::Horizontal && view && !view->objectName().isEmpty())
            f(Key(window, view) + QStringLiteral("/header"), header);
    }
}

// Opens the file afresh on each save; QSettings writes its changes out at the latest when the
// object is destroyed at the end of the function.
void Save(QWidget *window)
{
    QSettings settings(WindowMemoryFile(), QSettings::IniFormat);
    settings.setValue(window->objectName() + QStringLiteral("/geometry"), window->saveGeometry());
    EachPart(window, [&settings](const QString &key, QObject *part) {
        if (auto *splitter = qobject_cast<QSplitter *>(part))
            settings.setValue(key, splitter->saveState());
        else if (auto *header = qobject_cast<QHeaderView *>(part))
            settings.setValue(key, header->saveState());
    });
}

// A window restored off every screen today (a screen removed, a smaller
// resolution) is moved onto the primary one.
void KeepOnScreen(QWidget *window)
{
    // Only a window that touches no screen's available area is moved; a partly visible window
    // stays where it is.
    const QRect frame = window->frameGeometry();
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(frame))
            return;
    }
    if (const QScreen *primary = QGuiApplication::primaryScreen()) {
        const QRect area = primary->availableGeometry();
        // Shrinks the window to at most the primary screen's available size before centring it, so
        // no edge lands off that screen: a 1600x1200 window on a 1280x1024 area becomes 1280x1024.
        window->resize(window->size().boundedTo(area.size()));
        window->move(area.center() - window->rect().center());
    }
}

class Saver final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Both hide and close save, so a window that is only hidden still has its layout written.
        // Only top-level widgets are saved, and the base result is returned, so the window still
        // gets the event.
        if (event->type() == QEvent::Hide || event->type() == QEvent::Close) {
            if (auto *window = qobject_cast<QWidget *>(watched); window && window->isWindow())
                Save(window);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QString WindowMemoryFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/norvtamo-r52817/windows.conf");
}

void RememberWindowLayout(QWidget *window)
{
    // A window without an object name has no key: nothing is restored and no saver is installed,
    // so its layout is never saved either.
    if (window->objectName().isEmpty())
        return;
    QSettings settings(WindowMemoryFile(), QSettings::IniFormat);
    const QByteArray geometry
        = settings.value(window->objectName() + QStringLiteral("/geometry")).toByteArray();
    // KeepOnScreen runs only after a geometry was found and accepted; otherwise the window keeps
    // the size and position it already had.
    if (!geometry.isEmpty() && window->restoreGeometry(geometry))
        KeepOnScreen(window);
    EachPart(window, [&settings](const QString &key, QObject *part) {
        const QByteArray state = settings.value(key).toByteArray();
        // An empty state is skipped, so a part with nothing saved keeps the state it was built
        // with.
        if (state.isEmpty())
            return;
        if (auto *splitter = qobject_cast<QSplitter *>(part))
            splitter->restoreState(state);
        else if (auto *header = qobject_cast<QHeaderView *>(part))
            header->restoreState(state);
    });
    // The saver is parented to the window, so it is deleted along with it.
    window->installEventFilter(new Saver(window));
}
