#include "publish/CommonDefUpload.h"

#include "publish/BLOB_IO.h"
#include "publish/DefinitionArchive.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/KivMessage.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/LogSafe.h"
#include "runtime/SharedHelpers.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QList>
#include <QPair>
#include <QTemporaryDir>

namespace {

constexpr int kNoIcon = 0;

// The package's entries and the local names they are extracted to. The
// browser program is stored as "browser.exe", so that is also its one local
// name (the archive calls it "Browser.exe").
const QString kCollectorEntry = QStringLiteral("collector");
const QString kLocaleEntry = QStringLiteral("locale");
const QString kVersionEntry = QStringLiteral("version");
const QString kDefinitionEntry = QStringLiteral("definition.xml");
const QString kHelpEntry = QStringLiteral("help.chm");
const QString kBrowserEntry = QStringLiteral("Browser.exe");
const QString kHelpLocal = QStringLiteral("help.chm");
const QString kBrowserLocal = QStringLiteral("browser.exe");

const QString kIncorrectState
    = QStringLiteral("Could not read XML File. Z8_Server_LU file is in an incorrect state.");

using Row = QList<QPair<QString, KivVariant>>;

// One row added through a recordset on the table: the layer writes it as an
// INSERT with every value bound.
void InsertRow(KivConnection &connection, const QString &table, const Row &row)
{
    KivRecordset rs;
    rs.Open(QStringLiteral("select * from ") + table + QStringLiteral(" where 1 = 0"), connection,
        adOpenStatic, adLockOptimistic);
    rs.AddNew();
    for (const auto &[column, value] : row)
        rs.setField(column, value);
    rs.Update();
    rs.Close();
}

// -1 when the flag is exactly "true", else 0.
KivVariant ExactTrueFlag(const QDomElement &e, const QString &name)
{
    return KivVariant(e.attribute(name) == QLatin1String("true") ? -1 : 0);
}

KivVariant Text(const QDomElement &e, const QString &name)
{
    return KivVariant(e.attribute(name));
}

KivVariant Id(const QString &text)
{
    return KivVariant(text.toLongLong());
}

} // namespace

QString CommonDefUpload::Identity::packageName() const
{
    return collector + QLatin1Char('-') + locale + QLatin1Char('-') + version;
}

bool CommonDefUpload::ReadFirstItem(const QString &path, QString *item)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    if (text.isEmpty())
        return false;
    QString value;
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t')))
        ++i;
    if (i < text.size() && text.at(i) == QLatin1Char('"')) {
        const qsizetype close = text.indexOf(QLatin1Char('"'), i + 1);
        value = text.mid(i + 1, close < 0 ? -1 : close - i - 1);
    } else {
        qsizetype end = i;
        while (end < text.size() && text.at(end) != QLatin1Char(',') && text.at(end) != QLatin1Char('\r')
            && text.at(end) != QLatin1Char('\n'))
            ++end;
        value = text.mid(i, end - i).trimmed();
    }
    *item = value;
    return true;
}

bool CommonDefUpload::UploadCurrentDefinition(const PackageChooser &choosePackage)
{
    try {
        KivConnection connection;
        if (!BLOB_IO::OpenRootConnection(connection))
            return false;
        const QString packagePath = choosePackage ? choosePackage(App().ProgramDir) : QString();
        if (packagePath.isEmpty())
            return false;
        const bool ok = uploadPackage(connection, packagePath);
        connection.Close();
        return ok;
    } catch (const std::exception &e) {
        AppLogger().WriteLog(QStringLiteral("The definition upload ended on an unexpected error: ")
                + QString::fromUtf8(e.what()),
            0);
        return false;
    }
}

bool CommonDefUpload::uploadPackage(KivConnection &connection, const QString &packagePath)
{
    // The working folder T, removed with everything in it on the way out.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/norvtamo-definition-XXXXXX"));
    const QString t = work.path();
    // The refusal may quote the package's entry names: they travel as
    // outside text, escaped on their way into the log.
    auto extractionFailed = [](int number, const KivMessage &text, const QString &folder) {
        KivMsgBox(KivMessage(QString::number(number) + QStringLiteral(" - "))
                      .append(text)
                      .text(QStringLiteral(" Could not extract files to ") + folder),
            kNoIcon);
        return false;
    };
    if (!work.isValid())
        return extractionFailed(
            DefinitionArchive::kLocalWriteFailed, KivMessage().outside(work.errorString()), t);

    // Step 3: the identity and the description.
    DefinitionArchive archive;
    if (!archive.open(packagePath))
        return extractionFailed(archive.errorNumber(), archive.errorMessage(), t);
    for (const QString &entry : {kCollectorEntry, kDefinitionEntry, kLocaleEntry, kVersionEntry}) {
        if (!archive.extract(entry, t + QLatin1Char('/') + entry))
            return extractionFailed(archive.errorNumber(), archive.errorMessage(), t);
    }

    // Step 4: is this definition in the target already?
    const QString readError
        = QStringLiteral("There was an error Reading the collector, locale, or version definition files. ");
    Identity id;
    if (!ReadFirstItem(t + QLatin1Char('/') + kCollectorEntry, &id.collector)
        || !ReadFirstItem(t + QLatin1Char('/') + kLocaleEntry, &id.locale)
        || !ReadFirstItem(t + QLatin1Char('/') + kVersionEntry, &id.version)) {
        KivMsgBox(readError, kNoIcon);
        return false;
    }
    // Identities compare without regard to letter case: the FILES rows of a
    // package are named in upper case, so "en" beside an installed "EN"
    // would reach the installed definition's files.
    bool exists = false;
    try {
        KivRecordset rs;
        rs.Open(QStringLiteral("Select lu_ID from Z8_SERVER_LU where UPPER(LU_ID) = UPPER(")
                + BLOB_IO::SqlText(id.collector) + QStringLiteral(") and UPPER(LU_LOCALE_ID) = UPPER(")
                + BLOB_IO::SqlText(id.locale) + QStringLiteral(") and UPPER(LU_Version) = UPPER(")
                + BLOB_IO::SqlText(id.version) + QLatin1Char(')'),
            connection, adOpenStatic, adLockReadOnly);
        exists = !rs.isEOF();
        rs.Close();
    } catch (const KivError &) {
        KivMsgBox(readError, kNoIcon);
        return false;
    }
    if (exists) {
        KivMsgBox(QStringLiteral("Definition already exists. Operation Aborted."), kNoIcon);
        return false;
    }
    if (!clearLeftOverFiles(connection, id.packageName().toUpper()))
        return false;

    // Step 5: the two program files into D. A missing entry leaves no file,
    // which the storing steps report.
    const QString d = t + QStringLiteral("/files");
    if (!QDir().mkdir(d))
        return extractionFailed(
            DefinitionArchive::kLocalWriteFailed, QStringLiteral("Cannot create the folder"), d);
    const QString helpPath = d + QLatin1Char('/') + kHelpLocal;
    const QString browserPath = d + QLatin1Char('/') + kBrowserLocal;
    if (!archive.extract(kBrowserEntry, browserPath, true) || !archive.extract(kHelpEntry, helpPath, true))
        return extractionFailed(archive.errorNumber(), archive.errorMessage(), d);
    archive.close();

    // Steps 6 and 7: the files as FILES rows of the package N.
    const QString n = id.packageName();
    const QString helpId = BLOB_IO::PutFileGetId(helpPath, n, kHelpLocal);
    if (helpId == QLatin1String("-1")) {
        KivMsgBox(QStringLiteral("CHM File was not uploaded to the database properly."), kNoIcon);
        return false;
    }
    const QString browserId = BLOB_IO::PutFileGetId(browserPath, n, kBrowserLocal);
    if (browserId == QLatin1String("-1")) {
        KivMsgBox(QStringLiteral("Browser File was not uploaded to the database properly. Action Aborted"),
            kNoIcon);
        deleteFileRows(connection, {helpId});
        return false;
    }

    // Step 8: the description.
    if (!insertDescription(connection, t + QLatin1Char('/') + kDefinitionEntry, id, helpId, browserId)) {
        deleteFileRows(connection, {helpId, browserId});
        return false;
    }
    ShowActivity(QStringLiteral("Upload Successful"), 0);
    return true;
}

bool CommonDefUpload::insertDescription(KivConnection &connection, const QString &definitionPath,
    const Identity &identity, const QString &helpFileId, const QString &browserFileId)
{
    QDomDocument doc;
    QFile file(definitionPath);
    const bool loaded = file.open(QIODevice::ReadOnly) && doc.setContent(&file);
    file.close();
    const QDomElement lu = doc.elementsByTagName(QStringLiteral("z8_server_lu")).item(0).toElement();
    if (!loaded || lu.isNull() || lu.attributes().count() != 28) {
        KivMsgBox(kIncorrectState, kNoIcon);
        return false;
    }

    Row row{
        {QStringLiteral("LU_ID"), KivVariant(identity.collector)},
        {QStringLiteral("LU_VERSION"), KivVariant(identity.version)},
        {QStringLiteral("LU_LOCALE_ID"), KivVariant(identity.locale)},
        {QStringLiteral("QUICK_DESC"), Text(lu, QStringLiteral("QUICK_DESC"))},
        {QStringLiteral("COLLECTOR_CONTEXT"), Text(lu, QStringLiteral("COLLECTOR_CONTEXT"))},
        {QStringLiteral("COLLECTOR_TYPE"), Text(lu, QStringLiteral("COLLECTOR_TYPE"))},
        {QStringLiteral("COLLECTOR_COM"), Text(lu, QStringLiteral("COLLECTOR_COM"))},
        {QStringLiteral("BROWSER_IMPLEMENTED"), ExactTrueFlag(lu, QStringLiteral("BROWSER_IMPLEMENTED"))},
        {QStringLiteral("CHM_FILE_ID"), Id(helpFileId)},
    };
    for (int i = 1; i <= 5; ++i) {
        const QString name = QStringLiteral("UD_REQ%1").arg(i);
        row.append({name, ExactTrueFlag(lu, name)});
    }
    // A UD caption that exists is stored even when empty; a missing one is null.
    for (int i = 1; i <= 5; ++i) {
        const QString name = QStringLiteral("UD_CAPTION%1").arg(i);
        row.append({name, lu.hasAttribute(name) ? Text(lu, name) : KivVariant::null()});
    }
    row.append({QStringLiteral("BROWSER_PLUGIN_FILE_ID"), Id(browserFileId)});
    row.append(
        {QStringLiteral("BROWSER_CHM_ARTICLE_ID"), Text(lu, QStringLiteral("BROWSER_CHM_ARTICLE_ID"))});
    for (int i = 1; i <= 5; ++i) {
        const QString name = QStringLiteral("BROWSER_REQ%1").arg(i);
        row.append({name, ExactTrueFlag(lu, name)});
    }
    // A browser caption is null when missing or empty.
    for (int i = 1; i <= 5; ++i) {
        const QString name = QStringLiteral("BROWSER_CAPTION%1").arg(i);
        const QString value = lu.attribute(name);
        row.append({name, value.isEmpty() ? KivVariant::null() : KivVariant(value)});
    }
    row.append({QStringLiteral("COLLECTOR_DATEADJUST_IMP"),
        KivVariant(lu.attribute(QStringLiteral("COLLECTOR_DATEADJUST_IMPLEMENTED")).toLower()
                    == QLatin1String("true")
                ? -1
                : 0)});
    row.append({QStringLiteral("COLLECTOR_DATEADJUST_CAPTION"),
        Text(lu, QStringLiteral("COLLECTOR_DATEADJUST_CAPTION"))});

    try {
        connection.BeginTrans();
        InsertRow(connection, QStringLiteral("z8_Server_LU"), row);
        // The features: as many elements as the list has, from its first
        // "feature" on. A missing list, a missing element or one whose
        // attribute count is not 3 leaves nothing of this description.
        const QDomElement features = doc.elementsByTagName(QStringLiteral("z8_lu_f_lu")).item(0).toElement();
        bool sound = !features.isNull();
        int count = 0;
        for (QDomElement c = features.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            ++count;
        QDomElement feature = features.firstChildElement(QStringLiteral("feature"));
        for (int i = 0; sound && i < count; ++i) {
            if (feature.isNull() || feature.attributes().count() != 3) {
                sound = false;
                break;
            }
            InsertRow(connection, QStringLiteral("z8_LU_F_LU"),
                {
                    {QStringLiteral("LU_ID"), KivVariant(identity.collector)},
                    {QStringLiteral("LU_VERSION"), KivVariant(identity.version)},
                    {QStringLiteral("LU_LOCALE_ID"), KivVariant(identity.locale)},
                    {QStringLiteral("KEYVALUE"), Text(feature, QStringLiteral("KEYVALUE"))},
                    {QStringLiteral("CURVALUE"), Text(feature, QStringLiteral("CURVALUE"))},
                    {QStringLiteral("KEY_DESC"), Text(feature, QStringLiteral("KEY_DESC"))},
                });
            feature = feature.nextSiblingElement();
        }
        if (!sound) {
            connection.RollbackTrans();
            KivMsgBox(kIncorrectState, kNoIcon);
            return false;
        }
        connection.CommitTrans();
        return true;
    } catch (const KivError &e) {
        connection.RollbackTrans();
        // The driver's text (which may quote the package's values) travels apart.
        KivMsgBox(KivMessage(QString::number(e.number()) + QStringLiteral(" - "))
                      .outside(e.description())
                      .text(QStringLiteral(" Could not insert recordes into z8_lu or z8_lu_f_lu.")),
            kNoIcon);
        return false;
    }
}

bool CommonDefUpload::clearLeftOverFiles(KivConnection &connection, const QString &directory)
{
    // The FILES rows of the package name, each with the number of installed
    // definitions that point at it.
    QStringList leftOver;
    bool installed = false;
    try {
        KivRecordset rs;
        rs.Open(QStringLiteral("select f.ID, (select count(*) from z8_server_lu l where l.CHM_FILE_ID = f.ID "
                               "or l.BROWSER_PLUGIN_FILE_ID = f.ID) from FILES f where f.DIRNAME = ")
                + BLOB_IO::SqlText(directory),
            connection, adOpenStatic, adLockReadOnly);
        for (; !rs.isEOF(); rs.MoveNext()) {
            if (rs.field(1).toDouble() > 0)
                installed = true;
            else
                leftOver << QString::number(rs.field(0).toString().toLongLong());
        }
        rs.Close();
    } catch (const KivError &e) {
        KivMsgBox(KivMessage(QString::number(e.number()) + QStringLiteral(" - "))
                      .outside(e.description())
                      .text(QStringLiteral(" Could not read the FILES rows of "))
                      .outside(directory),
            kNoIcon);
        return false;
    }
    // Files an installed definition uses (whose identity only spells the
    // package name the same way) are never touched.
    if (installed) {
        KivMsgBox(QStringLiteral("Definition already exists. Operation Aborted."), kNoIcon);
        return false;
    }
    // Rows no definition uses were left by an upload that failed after
    // storing them: this upload replaces them.
    if (!leftOver.isEmpty()) {
        deleteFileRows(connection, leftOver);
        ShowActivity(
            QStringLiteral("Replacing the file rows %1 of %2, left by an earlier upload that did not "
                           "complete.")
                .arg(leftOver.join(QStringLiteral(", ")), LogSafe(directory)),
            0);
    }
    return true;
}

void CommonDefUpload::deleteFileRows(KivConnection &connection, const QStringList &ids)
{
    for (const QString &id : ids) {
        try {
            // The ID is the number the database assigned, never package text.
            connection.Execute(QStringLiteral("delete from files where ID = '")
                + QString::number(id.toLongLong()) + QLatin1Char('\''));
        } catch (const KivError &e) {
            AppLogger().WriteLog(QStringLiteral("Could not delete the FILES row %1: %2 - %3")
                                     .arg(id, QString::number(e.number()), e.description()),
                0);
        }
    }
}

bool UploadDefinitionCommand(const CommonDefUpload::PackageChooser &choosePackage)
{
    CommonDefUpload upload;
    if (upload.UploadCurrentDefinition(choosePackage))
        return true;
    KivMsgBox(QStringLiteral("Failed to upload"));
    ShowActivity(QStringLiteral("Upload Failed."), 0);
    return false;
}
