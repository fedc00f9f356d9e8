#pragma once

#include "runtime/KivDate.h"
#include "runtime/SafeFile.h"

#include <QFile>
#include <QString>

#include <mutex>

// Writes the program's activity into text files in the log folder: one file
// per process and date, lines "hh:mm:ss : text" written when their level
// (0..9) is not above the verbosity. Also removes old log files, at most once
// per clock hour. No member reports an error: failures are swallowed.
class KIVLoggerTXT final
{
public:
    KIVLoggerTXT();
    ~KIVLoggerTXT();
    KIVLoggerTXT(const KIVLoggerTXT &) = delete;
    KIVLoggerTXT &operator=(const KIVLoggerTXT &) = delete;

    void setLogHandleAssertion(bool on);
    // Setting the path also creates the folder (its last level); failures are ignored.
    void setLogPath(const QString &path);
    QString LogPath() const;
    void setPrefix(const QString &prefix);
    QString Prefix() const;
    void setPostfix(const QString &postfix);
    QString Postfix() const;
    void setVerbosity(int verbosity);
    int Verbosity() const;
    void setBufferLength(int length);
    int BufferLength() const;
    void setEnabled(bool enabled);
    bool Enabled() const;

    // Path of the pointer file that names the current log file (service
    // mode); empty means the program folder + "/" + exe name + ".log_handle".
    void setLogHandlePath(const QString &path);

    void closeLog();
    void AssertVerbosity();
    void WriteLog(const QString &text, int level);
    // True when a line of this level would be written: lets hot paths skip
    // building texts that the verbosity would drop.
    bool WouldWrite(int level) const;
    void LSM_Init(int days);
    void LSM_Run();

    KivDate GetLastModifiedFileTime(const QString &path) const;
    qint32 GetFileSizeInBytes(const QString &path) const;
    bool KillFileAndDiscardError(const QString &path) const;

    // The full path of the open file (empty when none is open).
    QString currentFilePath() const;

    // Run as root, the logger writes into this folder beside the log folder
    // whenever another account can write the log folder itself.
    static constexpr const char *kRootLogFolder = "root-log";

private:
    void OpenLogFile();
    // The folder the next file goes into, and its path.
    SafeFolder OpenWriteFolder(QString *folderPath, QString *error) const;
    void WriteLine(const QString &text);
    void WriteLogHandle(const QString &path);
    bool LsmIsDue();
    // Tells standard error once per file that the log cannot be written.
    void ReportUnwritable(const QString &path, const QString &reason);

    QString m_logPath;
    QString m_prefix;
    QString m_postfix;
    int m_verbosity = 0;
    int m_bufferLength = 1024;
    bool m_enabled = false;
    bool m_logHandleAssertion = false;
    QString m_logHandlePath;
    QString m_currentPath;
    QString m_writeFolder;
    QFile m_file;
    KivDate m_logDate;
    bool m_open = false;
    QString m_storageFolder;
    int m_keepDays = 0;
    bool m_storageOn = false;
    KivDate m_lastStorageHour;
    // A stop request's watcher thread writes its line while the main
    // thread may be writing one: each line is written whole.
    std::recursive_mutex m_writeMutex;
    QString m_unwritableReported;
};
