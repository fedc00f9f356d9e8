/*
 * Keeps a window's status label and log box in step with one service. InitServiceControl binds the
 * service and asks the manager for its state without waiting. ServiceChecked takes that first
 * answer and unbinds a service the manager cannot reach or does not know. After that the status
 * timer calls RefreshServiceStatus, which keeps one question in flight and folds any asked
 * meanwhile into one follow-up. The log timer calls RefreshLog, which finds the current log
 * through the pointer file and shows its tail newest line first. Init must come first, since the
 * other entry points check m_initialised, and the binding number lets a later InitServiceControl
 * drop answers meant for an earlier one.
 */
#include "service/KIVntSvcWatcher.h"

#include "runtime/AppContext.h"
#include "runtime/KivError.h"
#include "runtime/LogSafe.h"
#include "runtime/SafeFile.h"
#include "runtime/UserInterface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <unistd.h>
#include <utility>

namespace {

// Cap passed to SafeFile::ReadAll for the pointer file, of which only the first line is used.
constexpr qint64 kMaxPointerBytes = 64 * 1024;

const QString kNotInitialised
    = QStringLiteral("General Init must be performed before calling InitServiceControl()");

// Formats a caught error as the Init calls report it: number 5 and "bad" give "{Unhandled
// Exception} : 5 - bad"; a std::exception carries no number and gets 0.
QString UnhandledText(long number, const QString &description)
{
    return QStringLiteral("{Unhandled Exception} : ") + QString::number(number) + QStringLiteral(" - ")
        + description;
}

} // namespace

KIVntSvcWatcher::KIVntSvcWatcher(QObject *parent)
    : KIVntSvcWatcher(KIVntSvcCM(), parent)
{ }

KIVntSvcWatcher::KIVntSvcWatcher(const KIVntSvcCM &manager, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
{
    // Ids and handlers are set once here; Init later gives both timers the window handle, and
    // neither fires until it is enabled.
    m_statusTimer.setId(QStringLiteral("SVCCOM_Status_Timer"));
    m_logTimer.setId(QStringLiteral("SVCCOM_Log_Timer"));
    connect(&m_statusTimer, &KIVTimer::Timer, this, &KIVntSvcWatcher::myTimer_Timer);
    connect(&m_logTimer, &KIVTimer::Timer, this, &KIVntSvcWatcher::mylogTimer_Timer);
}

KIVntSvcWatcher::~KIVntSvcWatcher()
{
    // Both timers are stopped before the members are destroyed, so no further tick reaches the
    // handlers.
    m_statusTimer.setEnabled(false);
    m_logTimer.setEnabled(false);
}

bool KIVntSvcWatcher::Init(qint32 hWnd)
{
    m_hWnd = hWnd;
    m_statusTimer.setHWnd(hWnd);
    m_logTimer.setHWnd(hWnd);
    // Every other entry point checks this flag, so Init must run before them.
    m_initialised = true;
    return true;
}

bool KIVntSvcWatcher::InitServiceControl(
    const QString &serviceName, ServiceStatusLabel *statusLabel, QString &errorMessage)
{
    if (!m_initialised) {
        errorMessage = kNotInitialised;
        return false;
    }
    try {
        // A name of only spaces counts as empty; the trimmed name is what the manager is asked
        // about and what NTserviceNAME returns.
        const QString name = serviceName.trimmed();
        if (name.isEmpty()) {
            errorMessage = QStringLiteral("Empty service name provided");
            return false;
        }
        m_serviceName = name;
        m_statusLabel = statusLabel;
        // The window shows its frame at once: the label holds the unknown
        // state until the manager answers, and a refresh asked meanwhile
        // follows the answer.
        ShowServiceStatus(QString());
        // m_statusPending is the flag RefreshServiceStatus tests, so a timer tick or request
        // during this check only sets m_refreshAgain; the new binding number makes ServiceChecked
        // ignore answers still due for an earlier call.
        m_checking = true;
        m_statusPending = true;
        m_refreshAgain = false;
        const quint64 binding = ++m_binding;
        m_manager.ServiceStatusAsync(QString(), name, this,
            [this, binding](const QString &status) { ServiceChecked(binding, status); });
        // True means only that the question went out; whether the service is bound arrives later
        // through ServiceControlChecked.
        errorMessage.clear();
        return true;
    } catch (const KivError &e) {
        errorMessage = UnhandledText(e.number(), e.description());
    } catch (const std::exception &e) {
        errorMessage = UnhandledText(0, QString::fromUtf8(e.what()));
    }
    return false;
}

void KIVntSvcWatcher::ServiceChecked(quint64 binding, const QString &status)
{
    // The answer belongs to an earlier InitServiceControl that a newer binding replaced, so it
    // changes nothing.
    if (binding != m_binding)
        return;
    m_checking = false;
    m_statusPending = false;
    QString error;
    // Only these two texts unbind the service; StatusQueryFailed or any state text keeps the
    // binding.
    if (status == KIVntSvcCM::StatusNoManager())
        error = QStringLiteral("Unable to connect to service manager");
    else if (status == KIVntSvcCM::StatusNotFound())
        error = QStringLiteral("Service not found (") + m_serviceName + QLatin1Char(')');
    // The label shows the answer even when the binding is then dropped: an error text shows as N/A
    // on red.
    ShowServiceStatus(status);
    if (!error.isEmpty()) {
        // Not this program's service: nothing refreshes it any more.
        m_serviceName.clear();
        m_statusLabel = nullptr;
        m_refreshAgain = false;
        // With the name cleared, RefreshServiceStatus and the timer handler do nothing, and
        // EnableStatusAutoRefresh will not start the timer again.
        m_statusTimer.setEnabled(false);
    } else if (std::exchange(m_refreshAgain, false)) {
        RefreshServiceStatus();
    }
    emit ServiceControlChecked(error.isEmpty(), error);
}

bool KIVntSvcWatcher::InitLogView(ServiceLogView *textBox, QString &errorMessage)
{
    if (!m_initialised) {
        errorMessage = kNotInitialised;
        return false;
    }
    try {
        // A null box is accepted; RefreshLog then does nothing.
        m_logView = textBox;
        // The log timer stops on every rebinding; EnableLogAutoRefresh must be called again to
        // restart it.
        m_logTimer.setEnabled(false);
        if (m_logView)
            m_logView->setText(QString());
        errorMessage.clear();
    } catch (const KivError &e) {
        errorMessage = UnhandledText(e.number(), e.description());
        return false;
    } catch (const std::exception &e) {
        errorMessage = UnhandledText(0, QString::fromUtf8(e.what()));
        return false;
    }
    // First fill, outside the try because RefreshLog swallows its own errors.
    RefreshLog();
    return true;
}

qint32 KIVntSvcWatcher::TimerInterval(qint32 seconds)
{
    // Seconds from a setting: a product past the 32-bit range would wrap.
    const qint64 ms = static_cast<qint64>(seconds) * 1000;
    // Example: 5 s gives 5000 ms; 3,000,000 s gives 3,000,000,000 ms, clamped to 2,147,483,647; a
    // negative setting clamps at the 32-bit minimum.
    return static_cast<qint32>(
        std::clamp<qint64>(ms, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

void KIVntSvcWatcher::EnableStatusAutoRefresh(qint32 seconds)
{
    // Refused until a service is bound, including after ServiceChecked unbound an unknown one.
    if (!m_initialised || m_serviceName.isEmpty())
        return;
    m_statusTimer.setInterval(TimerInterval(seconds));
    m_statusTimer.setEnabled(true);
}

void KIVntSvcWatcher::EnableLogAutoRefresh(qint32 seconds, qint32 bufferSizeBytes)
{
    if (!m_initialised)
        return;
    // The number of bytes read from the end of the log, used from the next RefreshLog on.
    m_logBufferSize = bufferSizeBytes;
    m_logTimer.setInterval(TimerInterval(seconds));
    m_logTimer.setEnabled(true);
}

void KIVntSvcWatcher::myTimer_Timer()
{
    // No exception may leave a timer handler, so an error drops this tick and the next tick tries
    // again.
    try {
        if (m_initialised && !m_serviceName.isEmpty())
            RefreshServiceStatus();
    } catch (...) { }
}

void KIVntSvcWatcher::mylogTimer_Timer()
{
    try {
        if (m_initialised)
            RefreshLog();
    } catch (...) { }
}

// The requests and the refreshes leave the window free: the manager's
// answer (which polkit may hold while it asks for a password) arrives later,
// and the state shown follows it.
void KIVntSvcWatcher::StartNTservice()
{
    // The result is ignored: the refresh after the answer shows whatever state the request left.
    // With no service bound, that refresh does nothing.
    m_manager.StartServiceAsync(
        QString(), m_serviceName, this, [this](bool, const QString &) { RefreshServiceStatus(); });
}

void KIVntSvcWatcher::StopNTservice()
{
    m_manager.StopServiceAsync(
        QString(), m_serviceName, this, [this](bool, const QString &) { RefreshServiceStatus(); });
}

void KIVntSvcWatcher::RefreshServiceStatus()
{
    if (m_serviceName.isEmpty())
        return;
    // One question at a time; a refresh asked meanwhile follows the answer.
    if (m_statusPending) {
        m_refreshAgain = true;
        return;
    }
    // Cleared in the callback, which the manager runs on this watcher's thread and never after the
    // watcher is gone.
    m_statusPending = true;
    m_manager.ServiceStatusAsync(QString(), m_serviceName, this, [this](const QString &status) {
        m_statusPending = false;
        ShowServiceStatus(status);
        // Many refreshes asked for during one question cause exactly one more question.
        if (std::exchange(m_refreshAgain, false))
            RefreshServiceStatus();
    });
}

QString KIVntSvcWatcher::StatusCaption(const QString &status)
{
    // Any text containing "ERROR:" shows as N/A, e.g. "ERROR: Service not found!".
    return status.contains(QLatin1String("ERROR:")) ? QStringLiteral("N/A") : status;
}

std::optional<qint32> KIVntSvcWatcher::StatusColour(const QString &status)
{
    static const QStringList red
        = {QStringLiteral("Stopped"), QStringLiteral("Start Pending"), QStringLiteral("Stop Pending"),
            QStringLiteral("Continue Pending"), QStringLiteral("Pause Pending"), QStringLiteral("Paused")};
    // Errors and the listed stopped, paused and pending states are red and Running is green; the
    // empty unknown state and any unlisted text keep the label's colour.
    if (status.contains(QLatin1String("ERROR:")))
        return ColourRed;
    if (status == QLatin1String("Running"))
        return ColourGreen;
    if (red.contains(status))
        return ColourRed;
    return std::nullopt;
}

void KIVntSvcWatcher::ShowServiceStatus(const QString &status)
{
    if (m_statusLabel) {
        m_statusLabel->setCaption(StatusCaption(status));
        if (const std::optional<qint32> colour = StatusColour(status))
            m_statusLabel->setBackColor(*colour);
    }
    // Processes pending events even with no label bound, so the change is drawn before control
    // returns to the event loop.
    AppUi().processEvents();
}

QString KIVntSvcWatcher::PointerFilePath()
{
    return App().ProgramDir + QLatin1Char('/') + App().ExeName + QStringLiteral(".log_handle");
}

QString KIVntSvcWatcher::LastLogFilePath() const
{
    // Read without following a link: the service account owns the file.
    QByteArray content;
    // Any read failure gives the empty path, which CurrentLogFile turns into its no-log-named
    // error.
    if (!SafeFile::ReadAll(PointerFilePath(), &content, kMaxPointerBytes))
        return {};
    QString line = QString::fromUtf8(content);
    // Cuts at the first comma, CR or LF: "<folder>/log/run.log , 42\r\n" gives
    // "<folder>/log/run.log" once trimmed.
    const qsizetype end = line.indexOf(QRegularExpression(QStringLiteral("[,\r\n]")));
    if (end >= 0)
        line.truncate(end);
    return line.trimmed();
}

QString KIVntSvcWatcher::CurrentLogFile(QString *error) const
{
    const QString path = LastLogFilePath();
    if (path.isEmpty()) {
        if (error)
            *error = PointerFilePath()
                + QStringLiteral(": no log file named (the service writes it when it starts)");
        return {};
    }
    // The service account writes the pointer: it names a log file only when
    // that file lies directly in the instance's log folder. Anything else
    // (a file elsewhere, a link, a device) is never opened.
    const QString logFolder = App().ProgramDir + QStringLiteral("/log");
    // The path is normalised, then its folder is resolved through links and compared with the
    // resolved log folder; a relative path or a folder that does not exist is refused too.
    const QFileInfo named(QDir::cleanPath(path));
    const QString namedFolder = QFileInfo(named.absolutePath()).canonicalFilePath();
    if (!named.isAbsolute() || namedFolder.isEmpty()
        || namedFolder != QFileInfo(logFolder).canonicalFilePath()) {
        if (error)
            *error = LogSafe(path) + QStringLiteral(" (named by ") + PointerFilePath()
                + QStringLiteral(") is not a file in the log folder ") + logFolder;
        return {};
    }
    // The opened path is rebuilt from the log folder and the bare file name, so only the name
    // comes from the pointer.
    const QString file = logFolder + QLatin1Char('/') + named.fileName();
    QString refusal;
    // This only proves the file opens as SafeFile allows; the descriptor is closed at once and
    // ReadLogTail opens the file again.
    const int fd = SafeFile::Open(file, SafeFile::Access::Read, nullptr, &refusal);
    if (fd < 0) {
        if (error)
            *error
                = file + QStringLiteral(" (named by ") + PointerFilePath() + QStringLiteral("): ") + refusal;
        return {};
    }
    ::close(fd);
    return file;
}

void KIVntSvcWatcher::RefreshLog()
{
    try {
        if (!m_logView)
            return;
        // An unknown or refused log clears the box instead of leaving an older log's lines.
        const QString path = CurrentLogFile();
        if (path.isEmpty())
            m_logView->setText(QString());
        else
            m_logView->setText(ReverseLines(LogSafeLines(ReadLogTail(path, m_logBufferSize))));
        AppUi().processEvents();
    } catch (...) { }
}

QString KIVntSvcWatcher::ReadLogTail(const QString &path, qint64 size, QString *error)
{
    // SafeFile's refusal text comes back through error; the failures after it leave error
    // unchanged.
    const int fd = SafeFile::Open(path, SafeFile::Access::Read, nullptr, error);
    if (fd < 0)
        return {};
    QFile f;
    // AutoCloseHandle gives the descriptor to f, which closes it when it goes out of scope; only a
    // failed open closes it by hand.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    // Example: a 5000-byte file and size 1024 give n = 1024, read from offset 3976; a 300-byte
    // file is read whole; size 0 or negative gives empty.
    const qint64 n = std::max<qint64>(0, std::min(f.size(), size));
    if (n == 0 || !f.seek(f.size() - n))
        return {};
    const QByteArray bytes = f.read(n);
    // A short read gives empty rather than part of the tail.
    if (bytes.size() != n)
        return {};
    return QString::fromUtf8(bytes);
}

QString KIVntSvcWatcher::LogSafeLines(const QString &text)
{
    // The box shows line breaks as such (a tail may begin inside a CR LF);
    // every other control character is written as its escape.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            out += c;
        else
            out += LogSafe(QString(c));
    }
    return out;
}

QString KIVntSvcWatcher::ReverseLines(const QString &text)
{
    if (text.isEmpty())
        return {}; // no lines at all
    // Example: "a\r\nb" becomes "b\r\na\r\n"; a lone LF does not split a line.
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    QString out;
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        out += *it + QStringLiteral("\r\n");
    return out;
}
