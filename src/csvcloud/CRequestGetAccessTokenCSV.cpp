/*
 * Posts the form-encoded login to Url through CWinHttpRequestCSV and fills AccessToken on status
 * 200 or FFErrors on any other status. IsSuccessful, response and FFErrors are reset on each call,
 * so they describe only the last one.
 */
#include "csvcloud/CRequestGetAccessTokenCSV.h"

#include "csvcloud/CFormUrlEncoderCSV.h"
#include "csvcloud/CWinHttpRequestCSV.h"

QString CRequestGetAccessTokenCSV::RequestBody() const
{
    const QStringList pairs = {
        CFormUrlEncoderCSV::EncodeAttribute(QStringLiteral("client_id"), ClientId),
        CFormUrlEncoderCSV::EncodeAttribute(QStringLiteral("client_secret"), ClientSecret),
        CFormUrlEncoderCSV::EncodeAttribute(QStringLiteral("username"), username),
        CFormUrlEncoderCSV::EncodeAttribute(QStringLiteral("password"), password),
        CFormUrlEncoderCSV::EncodeAttribute(QStringLiteral("grant_type"), GrantType),
        CFormUrlEncoderCSV::EncodeAttribute(QStringLiteral("scope"), Scope),
    };
    return pairs.join(QLatin1Char('&'));
}

void CRequestGetAccessTokenCSV::getAccessToken()
{
    response.reset();
    IsSuccessful = false;
    FFErrors.clear();

    CWinHttpRequestCSV request;
    request.Url = Url;
    request.Verb = QStringLiteral("POST");
    request.body = RequestBody().toUtf8();
    request.SetRequestHeader(
        QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    // Counted from the UTF-8 bytes actually sent, not from the characters of the body text.
    request.SetRequestHeader(QStringLiteral("Content-Length"), QString::number(request.body.size()));
    response = request.GetResponse();
    // Without a response the request has already shown its error box; IsSuccessful stays false and
    // FFErrors stays empty.
    if (!response)
        return;

    if (response->Status == 200) {
        // The token is the value of the response object's first member.
        const QString first = response->ResponseText.section(QLatin1Char(','), 0, 0);
        // E.g. {"access_token":"ab1","expires_in":60} gives the first section
        // {"access_token":"ab1" and parts[1] "ab1", from which quotes and spaces are then dropped.
        const QStringList parts = first.split(QLatin1Char(':'));
        // A 200 answer without a colon leaves IsSuccessful false and no errors.
        if (parts.size() < 2)
            return;
        QString token = parts.at(1);
        token.remove(QLatin1Char('"'));
        token.remove(QLatin1Char(' '));
        AccessToken = token;
        IsSuccessful = true;
    } else {
        FFErrors = CFFErrorCSV::ParseText(response->ResponseText);
        IsSuccessful = false;
    }
}
