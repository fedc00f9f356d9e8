/*
 * Validates a change of the configuration password. Problem checks, in order, that the current
 * entry equals the password item held in memory, that the new password matches its confirmation,
 * and that it has at least MinimumLength characters. It returns the first failing check's message,
 * or an empty string. Check shows that message in a box and returns false, or returns true when
 * there is none.
 */
#include "adminlogic/CommonChangeConfigPasswordLogic.h"

#include "config/CommonKeys.h"
#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/KIVmsgBoxHandler.h"

namespace CommonChangeConfigPasswordLogic {

QString Caption()
{
    return QStringLiteral("Change Configuration Protection Password");
}

QString DefaultPasswordNote()
{
    return QStringLiteral("NOTE: Default current password is '") + DefaultConfigPassword()
        + QStringLiteral("'");
}

QString Problem(const QString &current, const QString &newPassword, const QString &confirmation)
{
    // item() gives the in-memory value, whereas CommonAskForConfigPasswordLogic::Check compares
    // with savedItem().
    if (current != AppConfiguration().item(QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD")))
        return QStringLiteral("Provided Current Password is invalid");
    if (newPassword != confirmation)
        return QStringLiteral("New passwords do not match.");
    if (newPassword.size() < MinimumLength)
        return QStringLiteral("Password must be at least 5 characters long.");
    return QString();
}

bool Check(const QString &current, const QString &newPassword, const QString &confirmation)
{
    const QString problem = Problem(current, newPassword, confirmation);
    if (problem.isEmpty())
        return true;
    KivMsgBox(problem, 48, QStringLiteral("Unable to change password"));
    return false;
}

} // namespace CommonChangeConfigPasswordLogic
