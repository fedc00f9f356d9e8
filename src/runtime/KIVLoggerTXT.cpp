#include "runtime/KIVLoggerTXT.h"

#include "runtime/AppContext.h"
#include "runtime/FileModes.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace {

// "##,###,##0.00" with the grouping and decimal signs of the system locale.
QString FormatKiloBytes(double kb)
{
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
    CreatePrivateFolder(path);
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
    level = std::clamp(level, 0, 9);
    if (!m_enabled)
        return;
    if (!m_open)
        OpenLogFile();
    if (m_verbosity >= level)
        WriteLine(text);
}

bool KIVLoggerTXT::WouldWrite(int level) const
{
    return m_enabled && m_verbosity >= std::clamp(level, 0, 9);
}

void KIVLoggerTXT::OpenLogFile()
{
    const KivDate now = Now();
    const QString path = m_logPath + QLatin1Char('/') + m_prefix
        + now.format(QStringLiteral("mm_dd_yyyy__hh_nn_ss")) + m_postfix + QStringLiteral(".log");
    if (m_file.isOpen())
        m_file.close();
    m_file.setFileName(path);
    // A buffer of one character means every line reaches the disk at once.
    QIODevice::OpenMode mode = QIODevice::Append | QIODevice::WriteOnly;
    if (m_bufferLength <= 1)
        mode |= QIODevice::Unbuffered;
    const bool existed = QFileInfo::exists(path);
    if (!m_file.open(mode))
        return;
    if (!existed)
        RestrictNewFile(m_file);
    m_currentPath = path;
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
    m_file.write(line);
    if (m_bufferLength > 1 && m_file.bytesToWrite() > m_bufferLength)
        m_file.flush();
}

void KIVLoggerTXT::WriteLogHandle(const QString &path)
{
    QString handle = m_logHandlePath;
    if (handle.isEmpty())
        handle = App().ProgramDir + QLatin1Char('/') + App().ExeName + QStringLiteral(".log_handle");
    // Rewritten in place, so the file can stay writable in a folder that
    // is not; a file that cannot be opened is replaced.
    QFile f(handle);
    bool created = !f.exists();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QFile::remove(handle);
        created = true;
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
    }
    if (created)
        RestrictNewFile(f);
    f.write((path + QStringLiteral("\r\n")).toUtf8());
}

void KIVLoggerTXT::LSM_Init(int days)
{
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
    const KivDate cutOff = Now().addDays(-m_keepDays);
    int count = 0;
    qint64 freed = 0;
    QDirIterator it(m_storageFolder, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        const KivDate modified = GetLastModifiedFileTime(path);
        const qint32 size = GetFileSizeInBytes(path);
        if (modified < cutOff && KillFileAndDiscardError(path)) {
            ++count;
            freed += size;
        }
    }
    if (count > 0) {
        WriteLine(QStringLiteral("Removed %1 logs. Freed %2 kB of disk space.")
                      .arg(count)
                      .arg(FormatKiloBytes(static_cast<double>(freed) / 1024.0)));
    }
}

KivDate KIVLoggerTXT::GetLastModifiedFileTime(const QString &path) const
{
    const QFileInfo info(path);
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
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
