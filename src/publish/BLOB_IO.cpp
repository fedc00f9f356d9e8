/*
 * Stores local files as FILES rows through a root-schema connection that each put opens for
 * itself. Put reads the whole file into memory, looks for the row by upper-cased directory and
 * name, inserts or overwrites it with the audit user, time and bytes, then reads the row again for
 * its ID. PutFile and PutFileGetId differ only in whether an existing row may be overwritten and
 * in how failure reaches the caller.
 */
#include "publish/BLOB_IO.h"

#include "runcontrol/ImportRunControl.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/KivDate.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/SharedHelpers.h"
#include "target/ConnectionManager.h"

#include <QFile>
#include <QFileInfo>

namespace BLOB_IO {

namespace {

constexpr int kExclamation = 48;

QString RowQuery(const QString &directory, const QString &fileName)
{
    // Both values pass through SqlText, so a name such as O'NEIL is sent as 'O''NEIL'.
    return QStringLiteral("SELECT * FROM FILES WHERE DIRNAME=") + SqlText(directory)
        + QStringLiteral(" AND FILENAME=") + SqlText(fileName);
}

} // namespace

QString SqlText(const QString &value)
{
    // The copy is needed because replace works in place and value is const; ab'c becomes 'ab''c'.
    return QLatin1Char('\'') + QString(value).replace(QLatin1Char('\''), QStringLiteral("''"))
        + QLatin1Char('\'');
}

bool OpenRootConnection(KivConnection &connection)
{
    ConnectionManager manager;
    if (!InitConnectionManager(manager)) {
        KivMsgBox(QStringLiteral("Unable to init Norv TAMO Connection Manager"), kExclamation);
        return false;
    }
    // The manager only configures the caller's connection for the root schema; the caller owns and
    // closes it.
    manager.ConfigCnn4KIVROOT(connection);
    QString errorText;
    if (!OpenTargetConnection(connection, errorText)) {
        KivMsgBox(KivMessage(QStringLiteral("Error :\r\n")).outside(errorText), kExclamation,
            QStringLiteral("Failed to connect to Norv TAMO"));
        return false;
    }
    return true;
}

namespace {

// The put step, overwriting an existing row of the name or, with
// insertOnly, refusing it (the row belongs to someone else).
bool Put(const QString &localPath, const QString &directory, const QString &fileName, bool deleteAfter,
    QString *id, bool insertOnly)
{
    KivConnection connection;
    if (!OpenRootConnection(connection))
        return false;
    // A directory or a missing path fails here without any message.
    if (!QFileInfo(localPath).isFile())
        return false;
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The whole file is held in memory and stored as one field.
    const QByteArray bytes = file.readAll();
    file.close();

    // Upper-casing makes lookups and stored names agree: help.chm is stored and found as HELP.CHM.
    const QString dir = directory.toUpper();
    const QString name = fileName.toUpper();
    try {
        KivRecordset rs;
        rs.Open(RowQuery(dir, name), connection, adOpenStatic, adLockOptimistic);
        // Key fields are set only on a new row; an overwritten row keeps its own.
        if (rs.isEOF()) {
            rs.AddNew();
            rs.setField(QStringLiteral("DIRNAME"), KivVariant(dir));
            rs.setField(QStringLiteral("FILENAME"), KivVariant(name));
        } else if (insertOnly) {
            rs.Close();
            AppLogger().WriteLog(QStringLiteral("Storing %1 as %2/%3 refused: that FILES row exists already")
                                     .arg(localPath, dir, name),
                0);
            return false;
        }
        // Audit fields and bytes are set on both insert and overwrite.
        rs.setField(QStringLiteral("AUDITUSER"), KivVariant(CurrentAuditUser()));
        rs.setField(QStringLiteral("AUDITTIMESTAMP"), KivVariant(Now()));
        rs.setFieldBytes(QStringLiteral("FILEDATA"), bytes);
        rs.Update();
        rs.Close();
        // The database assigns the ID when the row is inserted; the layer
        // does not read it back, so the saved row is read again (on every
        // kind of target, not only Oracle).
        rs.Open(RowQuery(dir, name), connection, adOpenStatic, adLockReadOnly);
        // A row that cannot be read back counts as a failure even though Update succeeded.
        if (rs.isEOF())
            return false;
        if (id)
            *id = rs.field(QStringLiteral("ID")).toString();
        rs.Close();
    } catch (const KivError &e) {
        AppLogger().WriteLog(QStringLiteral("Storing %1 as %2/%3 failed: %4 - %5")
                                 .arg(localPath, dir, name, QString::number(e.number()), e.description()),
            0);
        return false;
    }
    connection.Close();
    if (deleteAfter)
        QFile::remove(localPath);
    return true;
}

} // namespace

bool PutFile(const QString &localPath, const QString &directory, const QString &fileName, bool deleteAfter,
    QString *id)
{
    // The only difference from PutFileGetId is that an existing row may be overwritten.
    return Put(localPath, directory, fileName, deleteAfter, id, false);
}

QString PutFileGetId(const QString &localPath, const QString &directory, const QString &fileName)
{
    QString id;
    // An empty ID counts as a failure too, so callers only need to test for "-1".
    if (!Put(localPath, directory, fileName, false, &id, true) || id.isEmpty())
        return QStringLiteral("-1");
    return id;
}

} // namespace BLOB_IO
