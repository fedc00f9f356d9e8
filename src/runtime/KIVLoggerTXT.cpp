/*
 * Writes a text log into dated files named <prefix>mm_dd_yyyy__hh_nn_ss<postfix>.log inside the
 * log folder. The first WriteLog opens a file, and a line on a new calendar day moves to a fresh
 * one. Files are opened through folder handles without following links; a process run as root
 * writes into a separate root-only folder. An optional log-handle file records the current path.
 * The LSM_ functions remove old logs at most once per clock hour. Writes are serialised by a
 * recursive mutex, because a day change makes WriteLine call WriteLog again while the lock is
 * held.
 */
#include "runtime/KIVLoggerTXT.h"

#include "runtime/AppContext.h"
#include "runtime/LogSafe.h"
#include "runtime/SafeFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "##,###,##0.00" with the grouping and decimal signs of the system locale.
QString FormatKiloBytes(double kb)
{
    // Groups the digits by hand from a fixed two-decimal string, counting threes from the right:
    // 1234567.891 gives "1234567.89", and with "," and "." that becomes "1,234,567.89".
    const QLocale locale = QLocale::system();
    const QString plain = QString::number(kb, 'f', 2);
    const qsizetype point = plain.indexOf(QLatin1Char('.'));
    QString whole = plain.left(point);
    const QString fraction = plain.mid(point + 1);
    QString grouped;
    const QString group = locale.groupSeparator();
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += group;
        grouped += whole[i];
    }
    return grouped + locale.decimalPoint() + fraction;
}

} // namespace

KIVLoggerTXT::KIVLoggerTXT()
{
    // Without a program folder, the log path stays empty until setLogPath is called.
    if (!App().ProgramDir.isEmpty())
        m_logPath = App().ProgramDir + QStringLiteral("/log");
}

KIVLoggerTXT::~KIVLoggerTXT()
{
    if (m_file.isOpen())
        m_file.close();
}

void KIVLoggerTXT::setLogHandleAssertion(bool on)
{
    m_logHandleAssertion = on;
}

void KIVLoggerTXT::setLogPath(const QString &path)
{
    m_logPath = path;
    // Only the last level is created, as a missing parent is a configuration fault.
    SafeFile::MakeFolder(path, 0750);
}

QString KIVLoggerTXT::LogPath() const
{
    return m_logPath;
}
void KIVLoggerTXT::setPrefix(const QString &prefix)
{
    m_prefix = prefix;
}
QString KIVLoggerTXT::Prefix() const
{
    return m_prefix;
}
void KIVLoggerTXT::setPostfix(const QString &postfix)
{
    m_postfix = postfix;
}
QString KIVLoggerTXT::Postfix() const
{
    return m_postfix;
}
void KIVLoggerTXT::setVerbosity(int verbosity)
{
    m_verbosity = verbosity;
}
int KIVLoggerTXT::Verbosity() const
{
    return m_verbosity;
}
void KIVLoggerTXT::setBufferLength(int length)
{
    m_bufferLength = length;
}
int KIVLoggerTXT::BufferLength() const
{
    return m_bufferLength;
}
void KIVLoggerTXT::setEnabled(bool enabled)
{
    m_enabled = enabled;
}
bool KIVLoggerTXT::Enabled() const
{
    return m_enabled;
}
void KIVLoggerTXT::setLogHandlePath(const QString &path)
{
    m_logHandlePath = path;
}
QString KIVLoggerTXT::currentFilePath() const
{
    return m_open ? m_currentPath : QString();
}

void KIVLoggerTXT::closeLog()
{
    // When logging is disabled, the file is not closed here but only marked closed; OpenLogFile
    // closes it before opening the next one.
    if (m_enabled && m_open)
        m_file.close();
    m_open = false;
}

void KIVLoggerTXT::AssertVerbosity()
{
    WriteLog(QStringLiteral("[Log Verbosity is set to %1, Log Date is %2]")
                 .arg(m_verbosity)
                 .arg(Now().format(QStringLiteral("m/d/yyyy"))),
        0);
}

void KIVLoggerTXT::WriteLog(const QString &text, int level)
{
    // Out-of-range levels are clamped first: a level of 12 counts as 9, and a negative one as 0.
    level = std::clamp(level, 0, 9);
    if (!m_enabled)
        return;
    const std::lock_guard<std::recursive_mutex> lock(m_writeMutex);
    // The file is opened even when the line is filtered out by the verbosity check that follows.
    if (!m_open)
        OpenLogFile();
    if (m_verbosity >= level)
        WriteLine(text);
}

bool KIVLoggerTXT::WouldWrite(int level) const
{
    return m_enabled && m_verbosity >= std::clamp(level, 0, 9);
}

SafeFolder KIVLoggerTXT::OpenWriteFolder(QString *folderPath, QString *error) const
{
    SafeFolder folder = SafeFile::OpenFolder(m_logPath, error);
    *folderPath = m_logPath;
    // A process that is not root uses the configured folder even when it failed to open;
    // OpenLogFile then reports it unwritable.
    if (geteuid() != 0 || (folder.isOpen() && !folder.writableByOthers()))
        return folder;
    // Run as root in a log folder that the service account owns: that
    // account could plant links under the names of the next files. Root's
    // lines go to a folder beside it that only root writes.
    *folderPath = QFileInfo(m_logPath).absolutePath() + QLatin1Char('/') + QLatin1String(kRootLogFolder);
    SafeFile::MakeFolder(*folderPath, 0700, error);
    folder = SafeFile::OpenFolder(*folderPath, error);
    // The root folder is refused when another account can write it, and the empty result leaves
    // the log unopened.
    if (folder.isOpen() && folder.writableByOthers()) {
        if (error)
            *error = *folderPath + QStringLiteral(" can be written by another account");
        return {};
    }
    return folder;
}

void KIVLoggerTXT::OpenLogFile()
{
    const KivDate now = Now();
    const QString name
        = m_prefix + now.format(QStringLiteral("mm_dd_yyyy__hh_nn_ss")) + m_postfix + QStringLiteral(".log");
    if (m_file.isOpen())
        m_file.close();
    QString folderPath;
    QString error;
    const SafeFolder folder = OpenWriteFolder(&folderPath, &error);
    const QString path = folderPath + QLatin1Char('/') + name;
    // Opened without following a link, created only when missing and with
    // its final mode (0640) from the first moment.
    const int fd
        = folder.isOpen() ? SafeFile::OpenIn(folder, name, SafeFile::Access::Append, nullptr, &error) : -1;
    // A buffer of one character means every line reaches the disk at once.
    QIODevice::OpenMode mode = QIODevice::Append | QIODevice::WriteOnly;
    // With a buffer length of 0 or 1, every write goes straight to the file; a longer buffer is
    // flushed in WriteLine once it holds more than that many bytes.
    if (m_bufferLength <= 1)
        mode |= QIODevice::Unbuffered;
    if (fd < 0 || !m_file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        // Unattended, nobody would learn that the log is lost: the service
        // manager's journal gets the reason, once per file.
        ReportUnwritable(path, fd < 0 ? error : m_file.errorString());
        return;
    }
    // The path and folder are kept only on success, so LSM_Run cleans the folder actually written,
    // and m_logDate drives the day change in WriteLine.
    m_currentPath = path;
    m_writeFolder = folderPath;
    m_logDate = now.dateOnly();
    if (m_logHandleAssertion)
        WriteLogHandle(path);
    m_open = true;
}

void KIVLoggerTXT::WriteLine(const QString &text)
{
    if (!m_enabled || !m_open)
        return;
    const KivDate now = Now();
    // On a new day, the old file is closed and WriteLog reopens a new one and writes the link line
    // into it, under the same recursive lock. The current line is then written to the new file, or
    // dropped when opening failed.
    if (now.dateOnly() != m_logDate) {
        const QString previous = m_currentPath;
        closeLog();
        WriteLog(QStringLiteral("Previous log file for this session = ") + previous, 0);
        if (!m_open)
            return;
    }
    const QByteArray line
        = (now.format(QStringLiteral("hh:nn:ss")) + QStringLiteral(" : ") + text + QStringLiteral("\r\n"))
              .toUtf8();
    if (m_file.write(line) != line.size())
        ReportUnwritable(m_currentPath, m_file.errorString());
    // Only with a buffer longer than one character: pending bytes beyond m_bufferLength are pushed
    // to disk.
    if (m_bufferLength > 1 && m_file.bytesToWrite() > m_bufferLength)
        m_file.flush();
}

void KIVLoggerTXT::ReportUnwritable(const QString &path, const QString &reason)
{
    // Reports once per path: repeated failures on the same file stay silent, while a different
    // failing path is reported again.
    if (m_unwritableReported == path)
        return;
    m_unwritableReported = path;
    std::fprintf(
        stderr, "Unable to write the log file %s: %s\n", qPrintable(LogSafe(path)), qPrintable(reason));
}

void KIVLoggerTXT::WriteLogHandle(const QString &path)
{
    QString handle = m_logHandlePath;
    // The default is <program folder>/<executable name>.log_handle.
    if (handle.isEmpty())
        handle = App().ProgramDir + QLatin1Char('/') + App().ExeName + QStringLiteral(".log_handle");
    // Rewritten in place, so the file can stay writable in a folder that
    // is not; a file that cannot be opened is replaced. Never through a link.
    const QFileInfo info(handle);
    const SafeFolder folder = SafeFile::OpenFolder(info.absolutePath());
    int fd = SafeFile::OpenIn(folder, info.fileName(), SafeFile::Access::Truncate);
    // An existing handle file that cannot be opened for truncation is removed and created again.
    if (fd < 0) {
        SafeFile::RemoveIn(folder, info.fileName());
        fd = SafeFile::OpenIn(folder, info.fileName(), SafeFile::Access::Truncate);
    }
    if (fd < 0)
        return;
    QFile f;
    if (!f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    f.write((path + QStringLiteral("\r\n")).toUtf8());
}

void KIVLoggerTXT::LSM_Init(int days)
{
    // The retention is clamped to 7 to 1000 days, so 3 becomes 7. Resetting the hour mark allows a
    // new clean-up check against the current hour.
    m_keepDays = std::clamp(days, 7, 1000);
    // The folder keeps its letter case: file names are case-sensitive here.
    m_storageFolder = m_logPath;
    WriteLog(QStringLiteral("Logs in '%1' will be removed after they are older than %2 days.")
                 .arg(m_storageFolder)
                 .arg(m_keepDays),
        0);
    m_lastStorageHour = KivDate();
    m_storageOn = true;
}

bool KIVLoggerTXT::LsmIsDue()
{
    if (!m_storageOn)
        return false;
    const KivDate now = Now();
    // The hour mark is the date plus the whole hour: 14:37 gives today 14:00, so a second call
    // within that hour returns false.
    const KivDate hour = now.dateOnly().addHours(now.hour());
    if (hour > m_lastStorageHour) {
        m_lastStorageHour = hour;
        return true;
    }
    return false;
}

void KIVLoggerTXT::LSM_Run()
{
    if (!m_storageOn || !LsmIsDue())
        return;
    // Only when storage is on and the hour has changed; a file modified before now minus
    // m_keepDays is removed.
    const KivDate cutOff = Now().addDays(-m_keepDays);
    int count = 0;
    qint64 freed = 0;
    // The folder this process writes (root's own when run as root), held
    // as a handle: an entry is removed, never followed.
    const QString folderPath = m_writeFolder.isEmpty() ? m_storageFolder : m_writeFolder;
    const SafeFolder folder = SafeFile::OpenFolder(folderPath);
    if (!folder.isOpen())
        return;
    QDirIterator it(folderPath, QDir::Files | QDir::System | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        struct stat st
        {
        };
        // Stats the entry itself without following a link, so the age and size are those of the
        // directory entry in the held folder.
        if (::fstatat(folder.fd(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QDateTime local = QDateTime::fromSecsSinceEpoch(st.st_mtime);
        const KivDate modified
            = KivDate::fromQDate(local.date()).addSecs(local.time().msecsSinceStartOfDay() / 1000);
        const qint32 size = static_cast<qint32>(static_cast<quint32>(st.st_size & 0xffffffff));
        if (modified < cutOff && SafeFile::RemoveIn(folder, name)) {
            ++count;
            freed += size;
        }
    }
    if (count > 0) {
        // Written through WriteLine, so the count line skips the verbosity check and appears only
        // while a log file is open.
        WriteLine(QStringLiteral("Removed %1 logs. Freed %2 kB of disk space.")
                      .arg(count)
                      .arg(FormatKiloBytes(static_cast<double>(freed) / 1024.0)));
    }
}

KivDate KIVLoggerTXT::GetLastModifiedFileTime(const QString &path) const
{
    const QFileInfo info(path);
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    // A missing file or an invalid time gives the current time.
    if (!modified.isValid())
        return Now();
    const QDateTime local = modified.toLocalTime();
    return KivDate::fromQDate(local.date()).addSecs(local.time().msecsSinceStartOfDay() / 1000);
}

qint32 KIVLoggerTXT::GetFileSizeInBytes(const QString &path) const
{
    return static_cast<qint32>(static_cast<quint32>(QFileInfo(path).size() & 0xffffffff));
}

bool KIVLoggerTXT::KillFileAndDiscardError(const QString &path) const
{
    return QFile::remove(path);
}
