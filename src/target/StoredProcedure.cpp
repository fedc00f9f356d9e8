/*
 * Builds stored-procedure commands from parameter lists and turns Null or empty outputs into an
 * empty string or a default KivDate.
 */
#include "target/StoredProcedure.h"

std::unique_ptr<KivCommand> MakeProcedure(
    KivConnection *connection, const QString &name, std::initializer_list<ProcParam> params)
{
    auto cmd = std::make_unique<KivCommand>();
    cmd->setActiveConnection(connection);
    cmd->setCommandText(name);
    for (const ProcParam &p : params)
        cmd->appendParameter(QString::fromLatin1(p.name), p.type, p.direction, p.size);
    return cmd;
}

QString TextOf(const KivVariant &v)
{
    return v.isNull() || v.isEmpty() ? QString() : v.toString();
}

KivDate DateOrZero(const KivVariant &v)
{
    return v.isNull() || v.isEmpty() ? KivDate() : v.toDate();
}
