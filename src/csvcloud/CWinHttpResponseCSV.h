#pragma once

#include <QString>

struct CloudHttpResult;

// What came back for one request of CWinHttpRequestCSV.
class CWinHttpResponseCSV final
{
public:
    qint16 Status = 0;
    QString StatusText;
    QString ResponseText;

    // Copies status, status text and the body (decoded as UTF-8).
    void SetProperties(const CloudHttpResult &winHttpResponse);
};
