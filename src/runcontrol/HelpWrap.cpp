/*
 * Splits the text at blanks, skipping runs of blanks, and builds lines word by word, so no word is
 * ever broken.
 */
#include "runcontrol/HelpWrap.h"

#include <QStringList>

namespace HelpWrap {

QString Wrapped(const QString &prefix, const QString &text)
{
    QString out;
    QString line = prefix;
    bool lineHasWord = false;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The first word of a line is always placed, so a word too long for the room can still
        // push a line past 79 characters.
        if (lineHasWord && line.size() + 1 + word.size() > 79) {
            out += line + QLatin1Char('\n');
            line = QString(prefix.size(), QLatin1Char(' '));
            lineHasWord = false;
        }
        line += (lineHasWord ? QStringLiteral(" ") : QString()) + word;
        lineHasWord = true;
    }
    return out + line + QLatin1Char('\n');
}

} // namespace HelpWrap
