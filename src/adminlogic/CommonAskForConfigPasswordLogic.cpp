#include "adminlogic/CommonAskForConfigPasswordLogic.h"

#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/KIVmsgBoxHandler.h"

namespace CommonAskForConfigPasswordLogic {

QString Caption()
{
    return QStringLiteral("Configuration is password protected");
}

QString Explanation()
{
    return QStringLiteral(
        "You must provide current password in order to save any changes to the current configuration.");
}

bool Check(const QString &current)
{
    // The password stored in the file: a new password set in memory by the
    // change being saved does not unlock it.
    if (current == AppConfiguration().savedItem(QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD")))
        return true;
    KivMsgBox(QStringLiteral("Provided Current Password is invalid"), 48, QStringLiteral("Invalid Password"));
    return false;
}

} // namespace CommonAskForConfigPasswordLogic
