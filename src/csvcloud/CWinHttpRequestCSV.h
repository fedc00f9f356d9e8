#pragma once

#include "csvcloud/CWinHttpResponseCSV.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class CRequestHeaderCSV final
{
public:
    QString Key;
    QString Value;
};

// One blocking HTTPS request of the login and look-up calls. It always goes
// direct, never through a proxy. A transport failure (no answer at all) shows
// the "WinHTTP Request" error box and yields no response; any HTTP status is
// a response.
class CWinHttpRequestCSV final
{
public:
    QString Url;
    QString Verb;
    QByteArray body;

    // Appends a header; headers are sent in the order added.
    void SetRequestHeader(const QString &headerKey, const QString &headerValue);
    std::optional<CWinHttpResponseCSV> GetResponse();

    // The User-Agent of these requests.
    static QByteArray UserAgent();

private:
    QList<CRequestHeaderCSV> m_headers;
};
