/*
 * Escapes control characters in a value for a log line. A first scan finds the first character
 * that needs escaping; text with none is returned as it stands, otherwise the clean prefix is
 * copied and the rest is rebuilt character by character.
 */
#include "runtime/LogSafe.h"

namespace {

bool NeedsEscape(char16_t c)
{
    // C0 controls, DEL and the C1 range 0x7F to 0x9F, and the Unicode line and paragraph
    // separators U+2028 and U+2029.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

} // namespace

QString LogSafe(const QString &value)
{
    qsizetype first = 0;
    while (first < value.size() && !NeedsEscape(value.at(first).unicode()))
        ++first;
    if (first == value.size())
        return value;

    QString out = value.left(first);
    out.reserve(value.size() + 8);
    for (qsizetype i = first; i < value.size(); ++i) {
        const char16_t c = value.at(i).unicode();
        if (!NeedsEscape(c)) {
            out += QChar(c);
            continue;
        }
        switch (c) {
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c > 0xFF)
                out += QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
            else
                out += QLatin1String("\\x")
                    + QStringLiteral("%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char('0')).toUpper();
            break;
        }
    }
    return out;
}
