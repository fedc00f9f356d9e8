#pragma once

#include "config/KIVConfiguration.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/NetInfo.h"
#include "support/TestPrinters.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class UserInterface;

// The process-wide objects of a test: a temporary program folder with a real
// logger (enabled, writing to <folder>/log), a configuration store
// (<folder>/norvtamo-r52817.xml) with every common key and the source keys
// defined, a silent message box handler and the host information, all
// installed into App(). The configuration file exists on disk (the source
// keys' definition reads it once, which creates it) and the log starts empty.
// The destructor restores App(), the system clock and the system time zone.
//
//     TestApp app;                    // verbosity 9
//     AppConfiguration().setItem("OPTIONS\\LOG_VERBOSITY", "3");
//     QVERIFY(app.logText().contains("..."));
class TestApp final
{
public:
    struct Options
    {
        int verbosity = 9;
        // Define the common keys and the "R52817\" keys (and so write the file).
        bool defineKeys = true;
        // Interactive (false) or service (true) mode for App().NTServiceMode.
        bool serviceMode = false;
    };

    TestApp();
    explicit TestApp(const Options &options);
    ~TestApp();
    TestApp(const TestApp &) = delete;
    TestApp &operator=(const TestApp &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString programDir() const { return m_dir.path(); }
    QString logDir() const { return m_dir.path() + QStringLiteral("/log"); }
    QString configPath() const { return m_dir.path() + QStringLiteral("/norvtamo-r52817.xml"); }
    // A path inside the program folder.
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    KIVLoggerTXT &logger() { return m_logger; }
    KIVConfiguration &config() { return m_config; }
    KIVmsgBoxHandler &msgBox() { return m_msgBox; }
    NetInfo &netInfo() { return m_netInfo; }

    // Installs a scripted user interface (nullptr: the silent one).
    void setUi(UserInterface *ui);

    // The log files of the folder in name order (which is opening order
    // within one day).
    QStringList logFiles() const;
    // The text of every log file, concatenated in name order.
    QString logText() const;
    // The log lines without their "hh:mm:ss : " time stamp.
    QStringList logLines() const;
    bool logContains(const QString &text) const { return logText().contains(text); }
    // Closes the log and deletes the log files: what follows starts a new file.
    void clearLog();

private:
    void install(const Options &options);
    void KeepLogsForTheSecretsCheck() const;

    QTemporaryDir m_dir;
    KIVLoggerTXT m_logger;
    KIVConfiguration m_config;
    KIVmsgBoxHandler m_msgBox;
    NetInfo m_netInfo;
    QByteArray m_oldConfigHome;
    bool m_hadConfigHome = false;
};

// The text of every administration log (*_admin.log) in programDir's log
// folder, concatenated in name order: what the program's actions logged.
QString AdminLogText(const QString &programDir);
