/*
 * Copies a CloudHttpResult's status, reason phrase and UTF-8 decoded body into the response
 * fields.
 */
#include "csvcloud/CWinHttpResponseCSV.h"

#include "csvcloud/CloudHttp.h"

void CWinHttpResponseCSV::SetProperties(const CloudHttpResult &winHttpResponse)
{
    Status = static_cast<qint16>(winHttpResponse.status);
    StatusText = winHttpResponse.statusText;
    ResponseText = QString::fromUtf8(winHttpResponse.body);
}
