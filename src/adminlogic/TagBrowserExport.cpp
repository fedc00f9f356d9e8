/*
 * Builds tag lists from the source tables a dialog maps and either pushes them into a
 * per-collector table on the target connection or writes them as an XML definition file. Both
 * paths read each table's tags through ListDistinctTags, which opens and destroys its own source
 * connection per table. GenTagstoTAMO skips tables whose connection fails, while SaveDBDefToXML
 * gathers every table first and fails the whole export on any unreachable one.
 */
#include "adminlogic/TagBrowserExport.h"

#include "adminlogic/KIVXMLWriter.h"

#include "config/KIVConfiguration.h"
#include "runcontrol/ImportRunControl.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/KivError.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/KivMessage.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/LogSafe.h"
#include "runtime/UserInterface.h"
#include "source/DBSourceConn.h"
#include "source/SourceDefinition.h"
#include "target/ConnectionManager.h"

#include <QFile>

#include <cstdio>

namespace TagBrowserExport {

QString TagTableName(qint16 collectorId)
{
    // Example: collector 7 gives "Z8_R52817_7_TAGS".
    return QStringLiteral("Z8_R52817_") + QString::number(collectorId).trimmed() + QStringLiteral("_TAGS");
}

QString CreateTagTableStatement(int targetDbType, const QString &table)
{
    // Type 1 gets double-quoted identifiers and nvarchar2 columns; any other type gets the
    // bracketed dbo form. Both forms have TAG at 200, DESCRIPTION at 500 and the rest at 100.
    if (targetDbType == 1) {
        QString sql = QStringLiteral("CREATE TABLE \"") + table + QStringLiteral("\"(")
            + QStringLiteral("\"TAG\" nvarchar2 (200) NULL, ")
            + QStringLiteral("\"DESCRIPTION\" nvarchar2 (500) NULL,");
        for (const char *column : {"UNITS", "UD1", "UD2", "UD3", "UD4"})
            sql += QLatin1Char('"') + QLatin1String(column) + QStringLiteral("\" nvarchar2 (100) NULL,");
        return sql + QStringLiteral("\"UD5\" nvarchar2 (100) NULL)");
    }
    return QStringLiteral("CREATE TABLE [dbo].") + table + QStringLiteral("(")
        + QStringLiteral("[TAG] [nvarchar](200) NULL,")
        + QStringLiteral("[DESCRIPTION] [nvarchar](500) NULL,")
        + QStringLiteral("[UNITS][nvarchar](100) NULL,") + QStringLiteral("[UD1] [nvarchar](100) NULL,")
        + QStringLiteral("[UD2] [nvarchar](100) NULL,") + QStringLiteral("[UD3] [nvarchar](100) NULL,")
        + QStringLiteral("[UD4] [nvarchar](100) NULL,") + QStringLiteral("[UD5] [nvarchar](100) NULL")
        + QStringLiteral(") ON [PRIMARY]");
}

QString ListedTableName(const QString &name, int sourceDbType)
{
    // Only SourceDbSqlServer wraps the name, e.g. "Tags" becomes "[Tags]".
    return sourceDbType == SourceDbSqlServer ? QLatin1Char('[') + name + QLatin1Char(']') : name;
}

QString DefinitionSource(const TableMappingRecord &table, const QString &source)
{
    // Layout 1 gives the table name alone; any other layout appends the source, e.g. "T::S3".
    return table.Layout == 1 ? table.Name : table.Name + QStringLiteral("::") + source;
}

bool TableExistsInDB(KivConnection &connection, const QString &table)
{
    // Existence is probed by running a count; any KivError from the statement reads as the table
    // being absent.
    try {
        connection.Execute(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        return true;
    } catch (const KivError &) {
        return false;
    }
}

bool ListDistinctTags(
    const UiCore::SourceConnectionFields &fields, const TableMappingRecord &table, HashTable<QString> &tags)
{
    DBSourceConn connection;
    // Returns false only when the connection can't be initialised. Afterwards, tags maps each tag
    // to its source, the form ForEachTag and SaveDBDefToXML read back.
    if (!UiCore::InitSourceConnection(connection, fields))
        return false;
    connection.GetDistinctTags(ListedTableName(table.Name, fields.DbType), table.Owner, table.TagCol,
        table.SourceCol, table.DateCol, table.Layout, static_cast<qint16>(fields.DbType), tags);
    connection.DestroyConnection();
    return true;
}

namespace {

// Calls visit(table, tag, source) for every tag of every table whose source
// connection opens, table by table in list order, tags in key-table order.
template <typename Visit>
void ForEachTag(
    const UiCore::SourceConnectionFields &fields, const QList<TableMappingRecord> &tables, Visit visit)
{
    for (const TableMappingRecord &mapping : tables) {
        HashTable<QString> tags;
        if (!ListDistinctTags(fields, mapping, tags))
            continue;
        // Keys and values are read as two lists and paired by index.
        const QList<QString> keys = tags.Keys();
        const QList<QString> sources = tags.Values();
        for (qsizetype i = 0; i < keys.size(); ++i)
            visit(mapping, keys[i], sources[i]);
    }
}

} // namespace

bool GenTagstoTAMO(
    const UiCore::SourceConnectionFields &fields, const QList<TableMappingRecord> &tables, QObject *owner)
{
    try {
        const qint16 collectorId = UiCore::CollectorId();
        const qint16 targetType = UiCore::ToInt16(
            AppConfiguration().item(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DBTYPE")));
        ConnectionManager manager;
        if (!InitConnectionManager(manager)) {
            KivMsgBox(
                QStringLiteral("Unable to init Norv TAMO Connection Manager"), UiCore::StyleExclamation);
            return false;
        }
        KivConnection connection;
        manager.ConfigCnn4KIVROOT(connection);
        QString errorText;
        // The interactive flag and owner are passed through, so opening can involve the user when
        // the interface is interactive.
        if (!OpenTargetConnection(connection, errorText, AppUi().isInteractive(), owner)) {
            KivMsgBox(KivMessage(QStringLiteral("Error :\r\n")).outside(errorText), UiCore::StyleExclamation,
                QStringLiteral("Failed to connect to Norv TAMO"));
            return false;
        }

        const QString table = TagTableName(collectorId);
        // A missing table is created in the dialect of the target type read from the configuration
        // above.
        if (!TableExistsInDB(connection, table))
            connection.Execute(CreateTagTableStatement(targetType, table));
        {
            KivRecordset count;
            count.Open(
                QStringLiteral("Select COUNT(*) from ") + table, connection, adOpenStatic, adLockReadOnly);
            // Existing rows are cleared so each push replaces the whole list; the delete runs only
            // when there are rows.
            if (count.field(0).toDouble() > 0)
                connection.Execute(QStringLiteral("DELETE FROM ") + table);
            count.Close();
        }

        // The rows go in through the recordset, so every tag and source is a
        // bound value, never part of the statement.
        KivRecordset rows;
        rows.Open(QStringLiteral("Select * from ") + table, connection, adOpenStatic, adLockOptimistic);
        ForEachTag(fields, tables,
            [&rows](const TableMappingRecord &mapping, const QString &tag, const QString &source) {
                rows.AddNew();
                // Layout 1 keeps the tag untrimmed in Tag and UD3. Other layouts also fill UD2 and
                // trim the source and tag inside Tag only: "T", " S ", "A " gives "T::S@@A".
                if (mapping.Layout == 1) {
                    rows.setField(
                        QStringLiteral("Tag"), KivVariant(mapping.Name + QStringLiteral("@@") + tag));
                    rows.setField(QStringLiteral("UD1"), KivVariant(mapping.Name));
                    rows.setField(QStringLiteral("UD3"), KivVariant(tag));
                } else {
                    rows.setField(QStringLiteral("UD1"), KivVariant(mapping.Name));
                    rows.setField(QStringLiteral("UD2"), KivVariant(source));
                    rows.setField(QStringLiteral("UD3"), KivVariant(tag));
                    rows.setField(QStringLiteral("Tag"),
                        KivVariant(mapping.Name + QStringLiteral("::") + source.trimmed()
                            + QStringLiteral("@@") + tag.trimmed()));
                }
                rows.Update();
            });
        rows.Close();
        connection.Close();
        UiCore::PlatformMessageBox(
            QStringLiteral("Tag List pushed to KIVROOT.") + table + QStringLiteral(" for Browsers"),
            UiCore::StylePlain);
        return true;
    } catch (const KivError &e) {
        KivMsgBox(KivMessage(QStringLiteral("Error in GenTagstoTAMO:") + QString::number(e.number())
                      + QStringLiteral(" - "))
                      .outside(e.description()),
            UiCore::StylePlain);
        return false;
    }
}

bool SaveDBDefToXML(const UiCore::SourceConnectionFields &fields, const QList<TableMappingRecord> &tables,
    const QString &location, const QString &fileName, QString *failure)
{
    // Records the text for the caller when asked, logs it when a logger exists, and returns false
    // so each failure can be a single return.
    auto failed = [failure](const QString &text) {
        if (failure)
            *failure = text;
        if (App().logger)
            AppLogger().WriteLog(QStringLiteral("ERROR: SaveDBDefToXML() ") + text, 0);
        return false;
    };
    QString folder = location;
    // An empty location leaves the target as the bare file name.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QString target = folder + fileName;

    // Every table's tags first: a table whose source cannot be reached
    // fails the export before a file is touched, so an earlier file is never
    // replaced by one that lacks that table's tags.
    struct Row
    {
        QString source;
        QString tag;
    };
    QList<Row> rows;
    for (qsizetype i = 0; i < tables.size(); ++i) {
        const TableMappingRecord &mapping = tables[i];
        HashTable<QString> tags;
        if (!ListDistinctTags(fields, mapping, tags))
            return failed(
                QStringLiteral("Connection to database failed for table %1 '%2' (R52817\\TABLE%1): ")
                    .arg(i + 1)
                    .arg(LogSafe(mapping.Name))
                + target + QStringLiteral(" was not written"));
        const QList<QString> keys = tags.Keys();
        const QList<QString> sources = tags.Values();
        for (qsizetype k = 0; k < keys.size(); ++k)
            rows.append({DefinitionSource(mapping, sources[k]), keys[k]});
    }

    // Then the file, under a temporary name beside it, renamed over the
    // file only when it is whole.
    const QString partName = QLatin1Char('.') + fileName + QStringLiteral(".part");
    KIVXMLWriter writer;
    bool ok = writer.CreateFile(partName, folder);
    if (ok) {
        try {
            // The call sits left of "&& ok", so every step still runs after an earlier failure and
            // ok gathers all results.
            ok = writer.WriteSpec(QStringLiteral("R52817")) && ok;
            ok = writer.BeginWriteData() && ok;
            const KivDate now = Now();
            for (const Row &row : std::as_const(rows))
                ok = writer.WriteData(row.source, row.tag, now, KivVariant(0)) && ok;
            ok = writer.EndWriteData() && ok;
            ok = writer.WriteTrace() && ok;
        } catch (const KivError &e) {
            if (App().logger)
                AppLogger().WriteLog(QStringLiteral("ERROR: SaveDBDefToXML() ") + e.description(), 0);
            ok = false;
        }
        // Runs whenever the file was created, even after a KivError, so the writer is always
        // closed before the rename or removal.
        ok = writer.CloseFile() && ok;
    }
    const QString part = folder + partName;
    if (ok && std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    // Reached on any failed step or failed rename; the partial file is removed so only a whole
    // file ever takes the target name.
    QFile::remove(part);
    return failed(target + QStringLiteral(" could not be written (the log says why)"));
}

} // namespace TagBrowserExport
