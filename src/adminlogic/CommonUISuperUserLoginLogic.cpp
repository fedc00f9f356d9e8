/*
 * Checks super-user credentials against the target's user table over a connection the caller has
 * already opened. Check validates the input, reads the user's row with UserQuery, decodes the
 * stored password with DecodeStoredPassword, compares it with the typed one and then requires the
 * user type. Each refusal returns false, and most of them show a message box first.
 */
#include "adminlogic/CommonUISuperUserLoginLogic.h"

#include "catalogue/CatalogueSupport.h"
#include "runtime/db/KivDb.h"
#include "runtime/KIVmsgBoxHandler.h"

namespace CommonUISuperUserLoginLogic {

namespace {

constexpr int kExclamation = 48;

QString InvalidCredentials()
{
    return QStringLiteral("Access Denied - Invalid Username or Password");
}

} // namespace

QString Caption()
{
    return QStringLiteral("Must Provide Norv TAMO Super User Credentials");
}

QString DecodeStoredPassword(const QString &stored, bool *ok)
{
    // *ok is set before the length test, so the caller learns the outcome even when the result is
    // empty.
    if (ok)
        *ok = stored.size() >= 5;
    if (stored.size() < 5)
        return QString();
    // Drops two leading and three trailing characters. A stored text of 8 characters leaves the 3
    // at positions 2 to 4.
    const QString encoded = stored.mid(2, stored.size() - 5);
    const qsizetype n = encoded.size();
    QString password(n, QChar());
    for (qsizetype k = 1; k <= n; ++k)
        password[k - 1] = QChar(static_cast<char16_t>(encoded.at(n - k).unicode() + 27 + k));
    return password;
}

QString UserQuery(const QString &userName)
{
    // USER is in double quotes, which makes it a quoted identifier in SQL.
    return QStringLiteral("select * from \"USER\" WHERE USERNAME='")
        + CatalogueSupport::SqlText(userName.trimmed().toUpper()) + QStringLiteral("'");
}

bool Check(KivConnection &con, const QString &userName, const QString &password)
{
    // Empty input is refused before any query runs.
    if (userName.isEmpty() || password.isEmpty()) {
        KivMsgBox(InvalidCredentials(), kExclamation);
        return false;
    }
    QString stored;
    QString userType;
    try {
        KivRecordset rs;
        rs.Open(UserQuery(userName), con, adOpenStatic, adLockReadOnly);
        if (rs.isEOF()) {
            rs.Close();
            // A missing user gets the same message as a wrong password.
            KivMsgBox(InvalidCredentials(), kExclamation);
            return false;
        }
        stored = rs.field(QStringLiteral("Password")).toString();
        userType = rs.field(QStringLiteral("usertype")).toString();
        rs.Close();
    } catch (const KivError &) {
        // A query error refuses without a message.
        return false;
    }
    bool decoded = false;
    const QString expected = DecodeStoredPassword(stored, &decoded);
    // A stored value too short to decode refuses silently.
    if (!decoded)
        return false;
    // Both sides are trimmed and upper-cased, so case and surrounding blanks do not matter.
    if (expected.trimmed().toUpper() != password.trimmed().toUpper()) {
        KivMsgBox(InvalidCredentials(), kExclamation);
        return false;
    }
    // Case-sensitive and checked only after the password matched, so a wrong password never
    // reveals the type check.
    if (userType != QLatin1String("Super")) {
        KivMsgBox(QStringLiteral("Access Denied - You need to have Super User priviledges"), kExclamation);
        return false;
    }
    return true;
}

} // namespace CommonUISuperUserLoginLogic
