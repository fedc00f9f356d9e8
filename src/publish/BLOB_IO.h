#pragma once

#include <QString>

class KivConnection;

// Stores local files as binary rows of the target's FILES table (ID,
// DIRNAME, FILENAME, FILEDATA, AUDITUSER, AUDITTIMESTAMP) in the root schema.
namespace BLOB_IO {

// The put step: opens its own root-schema connection (its failures show the
// connection manager's and the connection's messages), then stores the bytes
// of localPath as the row (directory, file name), both upper-cased; an
// existing row of that name is overwritten. False without a message when no
// file exists at localPath. *id receives the row's ID. deleteAfter removes
// the local file once it is stored.
bool PutFile(const QString &localPath, const QString &directory, const QString &fileName, bool deleteAfter,
    QString *id);

// The upload's wrapper: the new row's ID as text, "-1" on failure; the local
// file is kept. It only ever inserts: a row of that name that exists already
// is not this upload's to overwrite, so the wrapper fails instead.
QString PutFileGetId(const QString &localPath, const QString &directory, const QString &fileName);

// Opens a root-schema connection the way the upload and the put step do
// (connection manager, root schema, no connect dialog); on failure shows
// "Unable to init Norv TAMO Connection Manager" or, titled "Failed to
// connect to Norv TAMO", "Error :" and the error text, and returns false.
bool OpenRootConnection(KivConnection &connection);

// A text as a quoted SQL literal, single quotes doubled.
QString SqlText(const QString &value);

} // namespace BLOB_IO
