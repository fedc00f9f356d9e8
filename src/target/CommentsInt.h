#pragma once

#include "runtime/KivDate.h"

#include <QString>

#include <memory>

class KivCommand;
class KivConnection;

// Client of the target's stored procedures for daily comments. There is no
// seek procedure: Seekcmts does nothing and NoMatch stays True.
class CommentsInt final
{
public:
    CommentsInt();
    ~CommentsInt();
    CommentsInt(const CommentsInt &) = delete;
    CommentsInt &operator=(const CommentsInt &) = delete;

    void Connect(KivConnection *aCnn);
    void WriteData(const KivDate &DateValue, qint32 VarId, const QString &Comment);
    void deletecmts(const KivDate &DateValue, qint32 VarId);
    void Seekcmts(const KivDate &DateValue, qint32 VarId, QString &Comment, QString &AuditUser,
        KivDate &AuditTimeStamp);

    bool NoMatch() const { return m_NoMatch; }

private:
    KivConnection *m_cnn = nullptr;
    bool m_NoMatch = true;
    std::unique_ptr<KivCommand> m_cmdDelete;
    std::unique_ptr<KivCommand> m_cmdWrite;
};
