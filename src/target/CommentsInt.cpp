/*
 * Binds two stored procedures of the target, deletecmts and WRITETBL_C, and runs them for one date
 * and variable id, stamping each call with the current audit user. Connect must come first: until
 * then both commands are null and every write or delete throws error 91.
 */
#include "target/CommentsInt.h"

#include "runtime/SharedHelpers.h"
#include "target/StoredProcedure.h"

using namespace procparam;

CommentsInt::CommentsInt() = default;
CommentsInt::~CommentsInt() = default;

void CommentsInt::Connect(KivConnection *aCnn)
{
    m_cnn = aCnn;
    m_cmdDelete = MakeProcedure(
        aCnn, QStringLiteral("deletecmts"), {dateIn("date"), integerIn("varId"), textIn("audituser", 50)});
    // The audit parameter is declared as audittuser here, and WriteData must set that same name.
    m_cmdWrite = MakeProcedure(aCnn, QStringLiteral("WRITETBL_C"),
        {dateIn("date"), integerIn("varId"), wtextIn("comment_in", 2000), textIn("audittuser", 50)});
}

// Turns a command that Connect has not created yet into error 91 instead of a null dereference.
static KivCommand &connected(const std::unique_ptr<KivCommand> &cmd)
{
    if (!cmd)
        throw KivError(91, QStringLiteral("Object variable or With block variable not set"));
    return *cmd;
}

void CommentsInt::WriteData(const KivDate &DateValue, qint32 VarId, const QString &Comment)
{
    KivCommand &cmd = connected(m_cmdWrite);
    cmd.setValue(QStringLiteral("date"), DateValue);
    cmd.setValue(QStringLiteral("varId"), VarId);
    cmd.setValue(QStringLiteral("comment_in"), Comment);
    cmd.setValue(QStringLiteral("audittuser"), CurrentAuditUser());
    cmd.Execute();
}

void CommentsInt::deletecmts(const KivDate &DateValue, qint32 VarId)
{
    KivCommand &cmd = connected(m_cmdDelete);
    cmd.setValue(QStringLiteral("date"), DateValue);
    cmd.setValue(QStringLiteral("varId"), VarId);
    cmd.setValue(QStringLiteral("audituser"), CurrentAuditUser());
    cmd.Execute();
}

void CommentsInt::Seekcmts(const KivDate &, qint32, QString &, QString &, KivDate &) { }
