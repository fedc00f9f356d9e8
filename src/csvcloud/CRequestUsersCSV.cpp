/*
 * Fetches the users resource with "expand=tenant" through CWinHttpRequestCSV; IsSuccessful is set
 * only for status 200, and any other answer is parsed into FFErrors.
 */
#include "csvcloud/CRequestUsersCSV.h"

#include "csvcloud/CWinHttpRequestCSV.h"

void CRequestUsersCSV::GetUsersCSV()
{
    response.reset();
    IsSuccessful = false;
    FFErrors.clear();

    CWinHttpRequestCSV request;
    request.Url = Url + QStringLiteral("/enterprise/core/v1/user") + QStringLiteral("?expand=tenant");
    request.Verb = QStringLiteral("GET");
    request.SetRequestHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + AccessToken);
    request.SetRequestHeader(QStringLiteral("Accept"), QStringLiteral("application/json"));
    response = request.GetResponse();
    // No response means the request already showed its transport error; FFErrors stays empty.
    if (!response)
        return;
    IsSuccessful = response->Status == 200;
    if (!IsSuccessful)
        FFErrors = CFFErrorCSV::ParseText(response->ResponseText);
}
