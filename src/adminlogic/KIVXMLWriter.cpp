/*
 * Builds the lines of an XML interchange file and appends them to one open QFile, each batch
 * encoded as UTF-8 with CR LF endings. CreateFile opens the file. The header, data rows and trace
 * block are then written in the order the format needs, and CloseFile writes the root's closing
 * line and closes the file. Every writer goes through writeLines, which refuses when no file is
 * open and logs each failure under the member's name. The free functions at the end turn dates
 * into UTC stamp text, chosen by the m_usesUTC flag.
 */
#include "adminlogic/KIVXMLWriter.h"

#include "runtime/AppContext.h"
#include "runtime/KivError.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/NetInfo.h"
#include "runtime/ProgramIdentity.h"
#include "runtime/TimeUtils.h"

#include <QDir>

namespace {

// Logs only when the application has a logger; otherwise the failure is silent and only the false
// return shows it.
void LogError(const char *member, const QString &description)
{
    if (App().logger)
        AppLogger().WriteLog(
            QStringLiteral("ERROR: ") + QLatin1String(member) + QStringLiteral("() ") + description, 0);
}

// Builds one element on a single line with its text escaped, e.g. Element("t", "A<B") gives
// <t>A&lt;B</t>.
QString Element(const char *name, const QString &text)
{
    const QString tag = QLatin1String(name);
    return QLatin1Char('<') + tag + QLatin1Char('>') + KIVXMLWriter::Escaped(text) + QStringLiteral("</")
        + tag + QLatin1Char('>');
}

} // namespace

QString KIVXMLWriter::FormatArticleUrl()
{
    return QStringLiteral("https://support.norvtamo.example/instantkb/Article.aspx?id=12115");
}

QString KIVXMLWriter::Escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The whole batch is encoded into one buffer and written with one call. A short write counts as a
// failure, and QFile's error text is logged.
bool KIVXMLWriter::writeLines(const char *member, const QStringList &lines)
{
    if (!m_file.isOpen()) {
        LogError(member, QStringLiteral("Bad file name or number"));
        return false;
    }
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + "\r\n";
    if (m_file.write(bytes) != bytes.size()) {
        LogError(member, m_file.errorString());
        return false;
    }
    return true;
}

bool KIVXMLWriter::CreateFile(const QString &fileName, const QString &folder)
{
    // A file left open by an earlier CreateFile is closed first, so the object writes to one file
    // at a time.
    if (m_file.isOpen())
        m_file.close();
    QString path = folder;
    // A separator is added only when the folder is non-empty and lacks one: folder "/srv/out" and
    // "a.xml" give "/srv/out/a.xml", while an empty folder gives just "a.xml".
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += fileName;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        LogError("CreateFile",
            m_file.errorString() + QStringLiteral(" (") + QDir::toNativeSeparators(path) + QLatin1Char(')'));
        return false;
    }
    return true;
}

bool KIVXMLWriter::WriteSpec(const QString &collector)
{
    return writeLines("WriteSpec",
        {QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"), QStringLiteral("<kivdataxml>"),
            QStringLiteral("<spec revision=\"2\" collector=\"") + Escaped(collector)
                + QStringLiteral("\" context=\"raw\" encrypted=\"False\" compressed=\"False\">")
                + Escaped(FormatArticleUrl()) + QStringLiteral("</spec>")});
}

bool KIVXMLWriter::BeginWriteData()
{
    return writeLines("BeginWriteData", {QStringLiteral("<data>")});
}

bool KIVXMLWriter::EndWriteData()
{
    return writeLines("EndWriteData", {QStringLiteral("</data>")});
}

bool KIVXMLWriter::WriteData(
    const QString &source, const QString &tag, const KivDate &date, const KivVariant &value)
{
    return writeLines("WriteData",
        {QStringLiteral("<r>"), Element("s", source), Element("t", tag), Element("d", ConvertDateTime(date)),
            Element("v", value.toString()), QStringLiteral("<q /><u /><c /><a /><x />"),
            QStringLiteral("</r>")});
}

bool KIVXMLWriter::WriteTrace()
{
    NetInfo &net = AppNetInfo();
    // Refreshes the host details before the getters below read them.
    net.GetNetInfo();
    return writeLines("WriteTrace",
        {QStringLiteral("<trace>"), QStringLiteral("<r>"), QStringLiteral("<audituser>R52817</audituser>"),
            Element("audittimestamp", LocalTimeToUTC(Now())), Element("apptitle", ProgramIdentity::Title()),
            Element("appexename", App().ExeName), Element("appversion", ProgramIdentity::VersionText()),
            Element("apppath", App().ProgramDir), Element("netuser", net.NetUser()),
            Element("ip", net.IPAddrs()),
            Element("winversion", net.WinVersion() + QLatin1Char(' ') + net.WinBuild()),
            QStringLiteral("</r>"), QStringLiteral("</trace>")});
}

bool KIVXMLWriter::CloseFile()
{
    // The file is closed even when the closing line could not be written; the result reports only
    // that write.
    const bool written = writeLines("CloseFile", {QStringLiteral("</kivdataxml>")});
    if (m_file.isOpen())
        m_file.close();
    return written;
}

QString KIVXMLWriter::ConvertDateTime(const KivDate &date) const
{
    return m_usesUTC ? UtcStampText(date) : LocalTimeToUTC(date);
}

QString UtcStampText(const KivDate &date)
{
    return date.format(QStringLiteral("yyyy-mm-dd")) + QLatin1Char('T')
        + date.format(QStringLiteral("hh:nn:ss")) + QLatin1Char('Z');
}

QString LocalTimeToUTC(const KivDate &date)
{
    try {
        // Subtracts the current local offset: with an offset of +3600 s, local 10:00:00 becomes
        // 09:00:00Z. A KivError from the conversion is logged and gives empty text.
        return UtcStampText(date.addSecs(-LocalUtcOffsetSeconds()));
    } catch (const KivError &e) {
        LogError("LocalTimeToUTC", e.description());
        return {};
    }
}
