/*
 * Builds the contents of test definition packages and writes them as zip archives. Package
 * assembles six named entries: three quoted identity files, a definition XML, which is the
 * standard one unless one is given, and two binary program files. Without and With return edited
 * copies of an entry list, matched by name. WriteZip hands each entry's buffer to libzip without
 * copying and writes everything at zip_close, so the list must stay alive until WriteZip returns.
 */
#include "DefinitionPackages.h"

#include <QFile>
#include <QXmlStreamWriter>

#include <zip.h>

#include <sys/stat.h>

namespace testpackages {

Attributes StandardAttributes()
{
    // 5 fixed attributes, then 5 + 5 user-field ones, 1 article id, 5 + 5 browser ones and 2
    // date-adjust ones: 28 in all, in this order.
    Attributes a{
        {QStringLiteral("QUICK_DESC"), QStringLiteral("Narrow table collector")},
        {QStringLiteral("COLLECTOR_CONTEXT"), QStringLiteral("SERVER")},
        {QStringLiteral("COLLECTOR_TYPE"), QStringLiteral("R52817")},
        {QStringLiteral("COLLECTOR_COM"), QStringLiteral("NorvTamo.R52817")},
        {QStringLiteral("BROWSER_IMPLEMENTED"), QStringLiteral("true")},
    };
    for (int i = 1; i <= 5; ++i)
        a.append({QStringLiteral("UD_REQ%1").arg(i), QStringLiteral("false")});
    for (int i = 1; i <= 5; ++i)
        a.append({QStringLiteral("UD_CAPTION%1").arg(i), QStringLiteral("User field %1").arg(i)});
    a.append({QStringLiteral("BROWSER_CHM_ARTICLE_ID"), QStringLiteral("12203")});
    for (int i = 1; i <= 5; ++i)
        a.append({QStringLiteral("BROWSER_REQ%1").arg(i), QStringLiteral("false")});
    for (int i = 1; i <= 5; ++i)
        a.append({QStringLiteral("BROWSER_CAPTION%1").arg(i), QStringLiteral("Browser field %1").arg(i)});
    a.append({QStringLiteral("COLLECTOR_DATEADJUST_IMPLEMENTED"), QStringLiteral("false")});
    a.append({QStringLiteral("COLLECTOR_DATEADJUST_CAPTION"), QStringLiteral("Time shift")});
    return a;
}

QList<Attributes> StandardFeatures()
{
    QList<Attributes> out;
    // FEATURE_1 to FEATURE_3, with CURVALUE 1 to 3 and matching descriptions.
    for (int i = 1; i <= 3; ++i)
        out.append({{QStringLiteral("KEYVALUE"), QStringLiteral("FEATURE_%1").arg(i)},
            {QStringLiteral("CURVALUE"), QString::number(i)},
            {QStringLiteral("KEY_DESC"), QStringLiteral("Feature %1").arg(i)}});
    return out;
}

QByteArray DefinitionXml(const Attributes &attributes, const QList<Attributes> &features, bool featureList)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("definition"));
    w.writeStartElement(QStringLiteral("z8_server_lu"));
    // Attributes are written in list order.
    for (const auto &[name, value] : attributes)
        w.writeAttribute(name, value);
    w.writeEndElement();
    if (featureList) {
        w.writeStartElement(QStringLiteral("z8_lu_f_lu"));
        for (const Attributes &feature : features) {
            w.writeStartElement(QStringLiteral("feature"));
            for (const auto &[name, value] : feature)
                w.writeAttribute(name, value);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

QByteArray HelpBytes()
{
    QByteArray b;
    // 1024 bytes: 0 to 255, four times over.
    for (int i = 0; i < 1024; ++i)
        b.append(static_cast<char>(i % 256));
    return b;
}

QByteArray BrowserBytes()
{
    // The explicit length of 12 keeps the zero bytes inside the literal, which would otherwise end
    // it. Then 256 bytes follow, from 255 down to 0, for 268 bytes in all.
    QByteArray b("\x7f"
                 "ELF\0\0\0\r\n'\\",
        12);
    for (int i = 255; i >= 0; --i)
        b.append(static_cast<char>(i));
    return b;
}

QList<Entry> Package(
    const QString &collector, const QString &locale, const QString &version, const QByteArray &definition)
{
    // Each identity file is its value in double quotes followed by CRLF; for example, 52817
    // becomes "52817" and CRLF, 9 bytes.
    auto item
        = [](const QString &value) { return (QLatin1Char('"') + value + QStringLiteral("\"\r\n")).toUtf8(); };
    return {
        {QStringLiteral("collector"), item(collector)},
        {QStringLiteral("locale"), item(locale)},
        {QStringLiteral("version"), item(version)},
        {QStringLiteral("definition.xml"),
            definition.isEmpty() ? DefinitionXml(StandardAttributes(), StandardFeatures()) : definition},
        {QStringLiteral("Browser.exe"), BrowserBytes()},
        {QStringLiteral("help.chm"), HelpBytes()},
    };
}

QList<Entry> Without(QList<Entry> entries, const QString &name)
{
    // Removes every entry of that name, not just the first.
    entries.removeIf([&](const Entry &e) { return e.name == name; });
    return entries;
}

QList<Entry> With(QList<Entry> entries, const Entry &entry)
{
    // The replacement goes to the end of the list, so the order of entries changes.
    entries = Without(entries, entry.name);
    entries.append(entry);
    return entries;
}

bool WriteZip(const QString &path, const QList<Entry> &entries, QString *error)
{
    int code = 0;
    // ZIP_TRUNCATE discards any archive already at path.
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        if (error)
            *error = QStringLiteral("zip_open failed: %1").arg(code);
        return false;
    }
    for (const Entry &e : entries) {
        // The last argument 0 means libzip neither copies nor frees e.data; it only reads the
        // buffer at zip_close.
        zip_source_t *source
            = zip_source_buffer(archive, e.data.constData(), static_cast<zip_uint64_t>(e.data.size()), 0);
        const zip_int64_t index
            = source ? zip_file_add(archive, e.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (error)
                *error = QStringLiteral("cannot add %1: %2")
                             .arg(e.name, QString::fromUtf8(zip_strerror(archive)));
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        if (e.uncompressed)
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        if (e.symbolicLink)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    // The entries' buffers must live until here: zip_close reads them.
    if (zip_close(archive) != 0) {
        if (error)
            *error = QString::fromUtf8(zip_strerror(archive));
        // A failed zip_close leaves the archive open, so it is discarded here.
        zip_discard(archive);
        return false;
    }
    return true;
}

} // namespace testpackages
