/*
 * Fetches the descendants of a tenant's reference with the bearer token, keeping the response and,
 * for any status but 200, the parsed errors.
 */
#include "csvcloud/CRequestGetLocationsCSV.h"

#include "csvcloud/CWinHttpRequestCSV.h"

#include <QUrl>

void CRequestGetLocationsCSV::GetLocationsCSV()
{
    response.reset();
    IsSuccessful = false;
    FFErrors.clear();

    CWinHttpRequestCSV request;
    // The tenant ID is percent-encoded so it stays one path segment, e.g. "a/b" becomes "a%2Fb".
    request.Url = Url + QStringLiteral("/enterprise/twin/v1/digitaltwin/ref/")
        + QString::fromLatin1(QUrl::toPercentEncoding(TenantID)) + QStringLiteral("/Descendants");
    request.Verb = QStringLiteral("GET");
    request.SetRequestHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + AccessToken);
    request.SetRequestHeader(QStringLiteral("Accept"), QStringLiteral("application/json"));
    response = request.GetResponse();
    if (!response)
        return;
    IsSuccessful = response->Status == 200;
    if (!IsSuccessful)
        FFErrors = CFFErrorCSV::ParseText(response->ResponseText);
}
