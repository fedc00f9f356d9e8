#pragma once

#include "runtime/KivDate.h"
#include "runtime/KivVariant.h"

#include <QFile>
#include <QString>
#include <QStringList>

// Writes a file of the target system's XML data interchange format (root
// "kivdataxml"): the header with the spec line, the data rows, the trace
// block of this program and host, and the closing root line. Every line ends
// in CR LF; the text is UTF-8. Each member logs its own failure ("ERROR: "
// name "() " description, level 0) and returns false.
//
//     KIVXMLWriter w;
//     w.CreateFile("defs.xml", "/srv/export/");
//     w.WriteSpec("R52817"); w.BeginWriteData();
//     w.WriteData("HIST", "FT-101", Now(), 0);
//     w.EndWriteData(); w.WriteTrace(); w.CloseFile();
class KIVXMLWriter final
{
public:
    // Whether the dates given to WriteData are already UTC (written as they
    // are) or local (converted with LocalTimeToUTC). Off by default.
    void setUsesUTC(bool on) { m_usesUTC = on; }

    bool WriteSpec(const QString &collector);
    bool WriteData(const QString &source, const QString &tag, const KivDate &date, const KivVariant &value);
    bool BeginWriteData();
    bool EndWriteData();
    bool WriteTrace();
    // Opens folder + file name for output, replacing an existing file.
    bool CreateFile(const QString &fileName, const QString &folder);
    // Writes the closing root line and closes the file.
    bool CloseFile();

    // The web address that describes the format, on the spec line.
    static QString FormatArticleUrl();
    // Text made safe for an element or a double-quoted attribute value.
    static QString Escaped(const QString &text);

private:
    QString ConvertDateTime(const KivDate &date) const;
    bool writeLines(const char *member, const QStringList &lines);

    QFile m_file;
    bool m_usesUTC = false;
};

// A local date-time as UTC text "yyyy-mm-ddThh:mm:ssZ", converted with the
// offset in force now (as the operating system's file-time conversion does);
// empty after logging "ERROR: LocalTimeToUTC() " when it cannot be converted.
QString LocalTimeToUTC(const KivDate &date);
// A date-time as "yyyy-mm-ddThh:mm:ssZ", unconverted.
QString UtcStampText(const KivDate &date);
