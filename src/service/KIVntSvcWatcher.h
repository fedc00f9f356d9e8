#pragma once

#include "runtime/KIVTimer.h"
#include "service/KIVntSvcCM.h"

#include <QObject>
#include <QString>

#include <optional>

// The status label a watcher writes the service's state into. The window
// implements it with its label (or, for a hidden label, with whatever shows
// the caption elsewhere).
class ServiceStatusLabel
{
public:
    virtual ~ServiceStatusLabel() = default;
    virtual void setCaption(const QString &text) = 0;
    // A classic colour value, 0x00BBGGRR: 65280 is green, 255 red.
    virtual void setBackColor(qint32 colour) = 0;
};

// The multi-line text box a watcher writes the tail of the service's log into.
class ServiceLogView
{
public:
    virtual ~ServiceLogView() = default;
    virtual void setText(const QString &text) = 0;
};

// Binds a status label and a log text box to one service and refreshes them
// with two timers: the state from the service manager (KIVntSvcCM), the log
// from the service's current log file, which the pointer file
// <program folder>/<exe name>.log_handle names (the service's logger writes
// it). Neither timer runs until it is enabled; both stop when the watcher is
// destroyed.
class KIVntSvcWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KIVntSvcWatcher)

public:
    static constexpr qint32 ColourGreen = 65280;
    static constexpr qint32 ColourRed = 255;
    static constexpr qint32 DefaultLogBufferSize = 1024;

    explicit KIVntSvcWatcher(QObject *parent = nullptr);
    // With another service manager connection (the tests' private bus).
    explicit KIVntSvcWatcher(const KIVntSvcCM &manager, QObject *parent = nullptr);
    ~KIVntSvcWatcher() override;

    // The timers' handlers: each refreshes its control when the watcher is
    // ready for it, and swallows every error. The state is asked for without
    // waiting: the label changes when the manager answers.
    void myTimer_Timer();
    void mylogTimer_Timer();
    // The first field of the pointer file's first line (up to a comma),
    // trimmed; empty when the file cannot be read.
    QString LastLogFilePath() const;
    // The log file the pointer names, accepted only when it lies directly in
    // the instance's log folder; empty (and why in error) otherwise.
    QString CurrentLogFile(QString *error = nullptr) const;
    static QString PointerFilePath();
    // Shows the newest lines of the service's log first; clears the box when
    // no log is known. Errors are swallowed.
    void RefreshLog();
    bool InitLogView(ServiceLogView *textBox, QString &errorMessage);
    // Binds the service and its label and asks the manager for the state
    // without waiting: the label shows the unknown state (the empty text)
    // until the answer, which ServiceControlChecked reports. False at once
    // (and why in errorMessage) for a watcher not initialised or an empty
    // name. A manager that cannot be reached or a service it does not know
    // unbinds the service again (its status refresh stops) and is reported
    // with the same texts: "Unable to connect to service manager", "Service
    // not found (<name>)".
    bool InitServiceControl(
        const QString &serviceName, ServiceStatusLabel *statusLabel, QString &errorMessage);
    // True while the opening check of InitServiceControl awaits its answer.
    bool checkingService() const { return m_checking; }
    QString NTserviceNAME() const { return m_serviceName; }
    // Binds both timers to the window; the other Init calls need it first.
    bool Init(qint32 hWnd);
    void EnableStatusAutoRefresh(qint32 seconds);
    void EnableLogAutoRefresh(qint32 seconds, qint32 bufferSizeBytes);
    // Requests a start or stop of the bound service and, once the manager
    // has answered, shows its state; returns at once.
    void StartNTservice();
    void StopNTservice();

    // The last min(file length, size) bytes of the file; empty on any error.
    // Opened as a regular file without following a link.
    static QString ReadLogTail(const QString &path, qint64 size, QString *error = nullptr);
    // The text with its control characters but CR and LF escaped (LogSafe):
    // text written by another account never drives what shows it.
    static QString LogSafeLines(const QString &text);
    // The text's CR LF lines in reverse order, each followed by CR LF.
    static QString ReverseLines(const QString &text);
    // What ShowServiceStatus puts on the label for a state text: "N/A" for
    // an error text; the colour, or none when the colour stays as it was.
    static QString StatusCaption(const QString &status);
    static std::optional<qint32> StatusColour(const QString &status);

    const KIVTimer &statusTimer() const { return m_statusTimer; }
    const KIVTimer &logTimer() const { return m_logTimer; }
    qint32 logBufferSize() const { return m_logBufferSize; }
    bool initialised() const { return m_initialised; }

signals:
    // The answer to InitServiceControl's question: the service is bound, or
    // it is not and errorMessage says why.
    void ServiceControlChecked(bool bound, const QString &errorMessage);

private:
    void RefreshServiceStatus();
    void ShowServiceStatus(const QString &status);
    void ServiceChecked(quint64 binding, const QString &status);
    static qint32 TimerInterval(qint32 seconds);

    qint32 m_hWnd = 0;
    QString m_serviceName;
    KIVntSvcCM m_manager;
    ServiceStatusLabel *m_statusLabel = nullptr;
    ServiceLogView *m_logView = nullptr;
    qint32 m_logBufferSize = DefaultLogBufferSize;
    bool m_initialised = false;
    bool m_statusPending = false;
    bool m_checking = false;
    // Which InitServiceControl an answer belongs to: a later binding drops
    // the answers to an earlier one.
    quint64 m_binding = 0;
    bool m_refreshAgain = false;
    KIVTimer m_statusTimer;
    KIVTimer m_logTimer;
};
