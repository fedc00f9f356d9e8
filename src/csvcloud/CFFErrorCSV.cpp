/*
 * Turns an error response body into CFFErrorCSV items by plain text surgery: ParseText strips the
 * brackets and splits on commas, and ParsePiece strips braces and quotes from each piece. The
 * first piece that does not fit ends the list with one catch-all error, keeping the errors already
 * parsed before it.
 */
#include "csvcloud/CFFErrorCSV.h"

#include <optional>

namespace {

std::optional<CFFErrorCSV> ParsePiece(QString piece)
{
    piece.remove(QLatin1Char('{'));
    piece.remove(QLatin1Char('}'));
    if (piece.isEmpty())
        return std::nullopt;
    // Worked through: {"E1":"Bad user"} becomes "E1":"Bad user after the braces and the last
    // character go, giving Code E1 and Description Bad user.
    piece.chop(1);
    const QStringList parts = piece.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.at(0).size() < 2)
        return std::nullopt;
    CFFErrorCSV error;
    error.Code = parts.at(0).mid(1, parts.at(0).size() - 2);
    error.Description = parts.at(1).mid(1);
    return error;
}

} // namespace

QList<CFFErrorCSV> CFFErrorCSV::ParseText(const QString &sResponseText)
{
    QString text = sResponseText;
    text.remove(QLatin1Char('['));
    text.remove(QLatin1Char(']'));
    QList<CFFErrorCSV> errors;
    if (text.isEmpty())
        return errors; // an empty text has no pieces at all
    const QStringList pieces = text.split(QLatin1Char(','));
    for (const QString &piece : pieces) {
        const std::optional<CFFErrorCSV> error = ParsePiece(piece);
        if (!error) {
            CFFErrorCSV whole;
            whole.Description = text;
            errors.append(whole);
            break;
        }
        errors.append(*error);
    }
    return errors;
}
