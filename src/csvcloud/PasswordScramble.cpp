#include "csvcloud/PasswordScramble.h"

#include <QRandomGenerator>

QString ScramblePassword(const QString &password)
{
    QString shifted;
    const qsizetype length = password.size();
    // From the last character to the first, each shifted down by 2 and by
    // its 1-based position in the password; wraps below code 0 instead of
    // failing, so any password can be stored.
    for (qsizetype position = length; position >= 1; --position) {
        const QChar c = password[position - 1];
        shifted += QChar(static_cast<char16_t>(c.unicode() - 2 - position));
    }
    QRandomGenerator *random = QRandomGenerator::global();
    auto randomChar = [random]() { return QChar(static_cast<char16_t>(random->bounded(128) + 1)); };
    QString out = QStringLiteral("|~");
    out += randomChar();
    out += randomChar();
    out += shifted;
    for (int i = 0; i < 3; ++i)
        out += randomChar();
    return out;
}

QString UnscramblePassword(const QString &stored)
{
    if (stored.size() < 7)
        return {};
    const QString body = stored.mid(4, stored.size() - 7);
    const qsizetype length = body.size();
    QString out;
    for (qsizetype i = length; i >= 1; --i) {
        const QChar c = body[i - 1];
        out += QChar(static_cast<char16_t>(c.unicode() + 2 + (length - i + 1)));
    }
    return out;
}
