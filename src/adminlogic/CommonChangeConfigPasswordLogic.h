#pragma once

#include <QString>

// Setting a new configuration password when protection is switched on: the
// current password must match "OPTIONS\PASSWORD_PROTECT_CONFIG_PASSWORD"
// exactly, the new one be typed twice alike and have at least five
// characters. The caller stores the new password.
namespace CommonChangeConfigPasswordLogic {

QString Caption();
// "NOTE: Default current password is '...'" with the key's default.
QString DefaultPasswordNote();
inline constexpr int MinimumLength = 5;

// The message of the first rule the entries break, empty when they pass.
QString Problem(const QString &current, const QString &newPassword, const QString &confirmation);
// Problem(), with the message shown ("Unable to change password"); true when it passes.
bool Check(const QString &current, const QString &newPassword, const QString &confirmation);

} // namespace CommonChangeConfigPasswordLogic
