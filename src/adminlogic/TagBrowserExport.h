#pragma once

#include "adminlogic/TableMappingRecord.h"
#include "adminlogic/UiCoreSupport.h"

#include "config/HashTable.h"

#include <QList>
#include <QString>

class KivConnection;
class QObject;

// Publishing the source's tags for the target system's tag browsers: as the
// table Z8_R52817_<collector>_TAGS in the target's root schema, or as a
// "kivdataxml" definition file. Both list the distinct tags of every table
// of the source dialog's working list, through a connection made from the
// dialog's current fields.
namespace TagBrowserExport {

// "Z8_R52817_" collector id "_TAGS".
QString TagTableName(qint16 collectorId);
// The statement that creates the tag table on a target of the type (1
// Oracle, anything else SQL Server).
QString CreateTagTableStatement(int targetDbType, const QString &table);
// The table name as the tag listing receives it: bracketed for an SQL
// Server source (type 2), whose listing queries do not bracket it
// themselves; as it stands for every other source type.
QString ListedTableName(const QString &name, int sourceDbType);
// The "s" text of a definition-file row: the table, or for layout 2 the
// table "::" source.
QString DefinitionSource(const TableMappingRecord &table, const QString &source);

// True when "SELECT COUNT(*) FROM " table runs on the open connection.
bool TableExistsInDB(KivConnection &connection, const QString &table);

// The distinct tags of one table (key tag, value source for layout 2) over
// a new source connection; false when that connection did not open.
bool ListDistinctTags(
    const UiCore::SourceConnectionFields &fields, const TableMappingRecord &table, HashTable<QString> &tags);

// Writes the tag table into the target (creating it when missing, emptying
// it when it has rows) and tells the user how it went. The target
// connection opens with the connect dialog when a window exists. True when
// the rows were written.
bool GenTagstoTAMO(const UiCore::SourceConnectionFields &fields, const QList<TableMappingRecord> &tables,
    QObject *owner = nullptr);

// Writes the definition file folder + file name, only when it can be
// whole: every table's tags are read first, and the file is written under a
// temporary name beside it and renamed over it at the end. False, with the
// reason in *failure (the table whose source connection failed, or the file
// that could not be written) and the log, when it was not written; an
// earlier file is then left as it was.
bool SaveDBDefToXML(const UiCore::SourceConnectionFields &fields, const QList<TableMappingRecord> &tables,
    const QString &location, const QString &fileName, QString *failure = nullptr);

} // namespace TagBrowserExport
