#pragma once

#include <QString>

class KivConnection;

// The super-user login before an interactive import: the typed user must be
// a row of the target's user table whose decoded password matches (without
// regard to case or surrounding blanks) and whose type is exactly "Super".
namespace CommonUISuperUserLoginLogic {

QString Caption();

// The password of the target's stored form: two leading characters, the
// encoded characters in reverse order, three trailing characters. False in
// *ok (and an empty result) when the text is shorter than five characters.
QString DecodeStoredPassword(const QString &stored, bool *ok = nullptr);

// The query for the user's row. The name is trimmed and upper-cased, and its
// quotes are doubled, so a typed name stays one string literal.
QString UserQuery(const QString &userName);

// Runs the check on an open root-schema connection. A refusal shows its
// message ("Access Denied - ..."); an error while checking (a failing query,
// a stored password too short to decode) refuses without a message.
bool Check(KivConnection &con, const QString &userName, const QString &password);

} // namespace CommonUISuperUserLoginLogic
