#pragma once

#include <QString>

// The current configuration password, asked before a protected
// configuration is saved or its protection switched off.
namespace CommonAskForConfigPasswordLogic {

QString Caption();
QString Explanation();
// True when the entry is exactly "OPTIONS\PASSWORD_PROTECT_CONFIG_PASSWORD"
// as the configuration file holds it (case-sensitive, untrimmed); otherwise the "Invalid Password" message is
// shown and the result is false.
bool Check(const QString &current);

} // namespace CommonAskForConfigPasswordLogic
