#include "csvcloud/CommonFacilityWriterCSV.h"

#include "csvcloud/CsvSettings.h"
#include "runtime/AppContext.h"
#include "runtime/LogSafe.h"
#include "runtime/SafeFile.h"
#include "runtime/SharedHelpers.h"
#include "runtime/StopRequest.h"

#include <QLocale>
#include <QStringBuilder>

#include <unistd.h>

namespace {

// Error numbers of the write error line, as the classic file statements
// report them.
constexpr long kBadFileNumber = 52;
constexpr long kDeviceIoError = 57;

bool IsTextType(const QString &vartype)
{
    return vartype == QLatin1String("T") || vartype == QLatin1String("E") || vartype == QLatin1String("B")
        || vartype == QLatin1String("X");
}

// The separator a locale puts between the fields of a date or time format:
// its first character that is neither a letter nor a blank, outside quotes.
// A format without one (the C locale's "d MMM yyyy") keeps the fallback.
QString FieldSeparator(const QString &format, QChar fallback)
{
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && !c.isLetter() && !c.isSpace())
            return QString(c);
    }
    return QString(fallback);
}

QString Quoted(QString field)
{
    // A double quote inside a field is doubled so that CSV readers keep it.
    field.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') % field % QLatin1Char('"');
}

} // namespace

CommonFacilityWriterCSV::CommonFacilityWriterCSV()
{
    ResetResults();
    FileCreated = OpenCsvFile();
}

CommonFacilityWriterCSV::~CommonFacilityWriterCSV()
{
    m_file.close();
}

void CommonFacilityWriterCSV::ResetResults()
{
    PerfromedPhysicalWrite = false;
    PerfromedLogicalWrite = false;
    ApprovalLevelDisabledWrite = false;
    PerfromedWriteDateStamp = KivDate();
}

QString CommonFacilityWriterCSV::HeaderLine()
{
    return QStringLiteral("\"StartTime\",\"StopTime\",\"Tag\",\"Value\"");
}

QString CommonFacilityWriterCSV::FormatLine(
    const QString &start, const QString &stop, const QString &tag, const QString &value)
{
    return Quoted(start) % QLatin1Char(',') % Quoted(stop) % QLatin1Char(',') % Quoted(tag) % QLatin1Char(',')
        % Quoted(value);
}

QString CommonFacilityWriterCSV::FormatNumber(double value)
{
    if (value == 0.0)
        return QStringLiteral("0"); // also for -0
    QString text = QString::number(value, 'G', 15);
    const QString point = QLocale::system().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}

QString CommonFacilityWriterCSV::FormatStamp(const KivDate &date)
{
    // The system's date and time separators stand in for "/" and ":", as the
    // decimal separator of the value does: under de_DE "2021.3.7 6:05" with
    // "12,5", never a mix of two locales.
    const QLocale system = QLocale::system();
    QString text = date.format(QStringLiteral("yyyy/m/d h:nn"));
    const QString dateSeparator = FieldSeparator(system.dateFormat(QLocale::ShortFormat), QLatin1Char('/'));
    const QString timeSeparator = FieldSeparator(system.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
    if (dateSeparator != QLatin1String("/"))
        text.replace(QLatin1Char('/'), dateSeparator);
    if (timeSeparator != QLatin1String(":"))
        text.replace(QLatin1Char(':'), timeSeparator);
    return text;
}

bool CommonFacilityWriterCSV::OpenCsvFile()
{
    const CsvSettingsRecord &settings = AppCsv().CsvSettings;
    m_fileName = settings.OutPath + ExpandDateTokens(settings.OutFileName, Now());
    AppCsv().LastCsvFilePath = m_fileName;

    m_file.setFileName(m_fileName);
    if (m_fileName.isEmpty())
        return false;
    // Through a folder handle and never through a link: the folder may
    // belong to the service account while an administrator runs as root.
    bool created = false;
    const int fd = SafeFile::Open(
        m_fileName, settings.OutOverwrite ? SafeFile::Access::Truncate : SafeFile::Access::Append, &created);
    if (fd < 0)
        return false;
    const QIODevice::OpenMode mode
        = settings.OutOverwrite ? QIODevice::WriteOnly : QIODevice::WriteOnly | QIODevice::Append;
    if (!m_file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    const bool fresh = settings.OutOverwrite || created;
    if (fresh) {
        const QByteArray header = HeaderLine().toUtf8() + "\r\n";
        if (m_file.write(header) != header.size() || !m_file.flush()) {
            m_file.close();
            return false;
        }
    }
    return true;
}

bool CommonFacilityWriterCSV::WriteToNorvTAMO(const QString &Vartype, qint32 VarId, const KivDate &DateStamp,
    double CurValue, const QString &TextValue, qint32 ApprovalLevel, const QString &strScadaTag,
    qint32 lngStopTimeMinutes, const QString &strStatistic)
{
    Q_UNUSED(VarId);
    Q_UNUSED(ApprovalLevel);
    ResetResults();
    if (facilID.isEmpty())
        return false;

    const qsizetype marker = strScadaTag.indexOf(QLatin1String("@@"));
    QString tag = marker >= 0 ? strScadaTag.mid(marker + 2) : strScadaTag;
    if (AppCsv().CsvSettings.OutScadaStat)
        tag += QLatin1Char(':') + strStatistic;
    const QString value = IsTextType(Vartype) ? TextValue : FormatNumber(CurValue);
    const QString start = FormatStamp(DateStamp);
    const QString stop = FormatStamp(DateStamp.addMinutes(qint64(lngStopTimeMinutes) - 1));
    const QByteArray line = FormatLine(start, stop, tag, value).toUtf8() + "\r\n";

    long errorNumber = 0;
    QString errorText;
    // A stop request waits for the whole line to reach the file.
    const StopRequest::WriteScope writing;
    if (!m_file.isOpen()) {
        errorNumber = kBadFileNumber;
        errorText = QStringLiteral("Bad file name or number");
    } else if (m_file.write(line) != line.size() || !m_file.flush()) {
        errorNumber = kDeviceIoError;
        errorText = m_file.errorString();
    }
    if (errorNumber != 0) {
        ShowActivity(QStringLiteral("Error in WriteToNorvTAMO (Writing to Text File): ")
                + QString::number(errorNumber) + QStringLiteral(" - ") + LogSafe(errorText),
            0);
        return false;
    }

    PerfromedPhysicalWrite = true;
    PerfromedLogicalWrite = true;
    PerfromedWriteDateStamp = DateStamp;
    return true;
}
