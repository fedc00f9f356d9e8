#pragma once

#include <QList>
#include <QString>

// One error reported by the cloud service in an error response body.
class CFFErrorCSV final
{
public:
    QString Code;
    QString Description;

    // Takes an error body apart without a JSON parser: brackets removed, one
    // error per ","-separated piece, "name":"value" giving Code and
    // Description. A piece that does not fit ends the list with one error
    // whose Description is the whole text (brackets removed).
    static QList<CFFErrorCSV> ParseText(const QString &sResponseText);
};
