#pragma once

#include "runtime/KivDate.h"
#include "runtime/KivVariant.h"

#include <QString>

#include <memory>

class KivCommand;
class KivConnection;

// Client of the target's stored procedures for daily values (one row per
// variable and day). Database errors propagate to the caller (KivError).
class DatatblInt final
{
public:
    DatatblInt();
    ~DatatblInt();
    DatatblInt(const DatatblInt &) = delete;
    DatatblInt &operator=(const DatatblInt &) = delete;

    // Keeps the connection (not owned) and prepares the commands.
    void Connect(KivConnection *aCnn);

    // FORCED (when given) is 0 first; a day without a row sets NoMatch and
    // leaves the other outputs alone. value is a number, or Null when the
    // day stores none.
    void SeekDateVarId(const KivDate &DateValue, qint32 VarId, KivVariant &value, QString &TextValue,
        QString *AuditUser = nullptr, KivDate *AuditTimeStamp = nullptr, qint32 *FORCED = nullptr,
        qint32 *Status = nullptr);
    void WriteData(const KivDate &DateValue, qint32 VarId, const KivVariant &value, const QString &TextValue,
        qint32 Status);
    void deletedtbl(const KivDate &DateValue, qint32 VarId);
    void SetForced(const KivDate &DateValue, qint32 VarId, qint32 FORCED);
    // Writes the stored value and text again with the new status, only when
    // a row exists and its status differs.
    void SetStatus(const KivDate &DateValue, qint32 VarId, qint32 Status);

    bool NoMatch() const { return m_NoMatch; }

private:
    KivConnection *m_cnn = nullptr;
    bool m_NoMatch = true;
    std::unique_ptr<KivCommand> m_cmdSeek;
    std::unique_ptr<KivCommand> m_cmdDelete;
    std::unique_ptr<KivCommand> m_cmdWrite;
    std::unique_ptr<KivCommand> m_cmdSetForced;
};
