/*
 * Converts the wrapper's URL, verb, headers and body into a CloudHttpRequest with no proxy and
 * runs it through CloudHttpExchange. An answer with any status becomes a CWinHttpResponseCSV,
 * while a missing answer is shown in an error box and yields no value.
 */
#include "csvcloud/CWinHttpRequestCSV.h"

#include "csvcloud/CloudHttp.h"
#include "runtime/KivMessage.h"
#include "runtime/KIVmsgBoxHandler.h"

#include <QNetworkReply>

namespace {
constexpr int kCriticalIcon = 16;
}

void CWinHttpRequestCSV::SetRequestHeader(const QString &headerKey, const QString &headerValue)
{
    m_headers.append(CRequestHeaderCSV{headerKey, headerValue});
}

QByteArray CWinHttpRequestCSV::UserAgent()
{
    return QByteArrayLiteral("NorvTAMO-R52817");
}

std::optional<CWinHttpResponseCSV> CWinHttpRequestCSV::GetResponse()
{
    CloudHttpRequest request;
    request.verb = Verb.toLatin1();
    request.url = QUrl(Url);
    for (const CRequestHeaderCSV &header : m_headers)
        request.headers.append({header.Key.toUtf8(), header.Value.toUtf8()});
    request.body = body;
    request.userAgent = UserAgent();
    request.proxyMode = CloudProxyMode::Direct;

    CloudHttpResult result;
    // A URL without a host, such as "api-x.y/connect/token" with no scheme, never reaches the
    // network and is reported like an unknown host, naming the URL.
    if (request.url.isValid() && !request.url.host().isEmpty()) {
        result = CloudHttpExchange(request);
    } else {
        result.errorNumber = static_cast<int>(QNetworkReply::HostNotFoundError);
        result.errorText = QStringLiteral("Invalid URL '") + Url + QLatin1Char('\'');
    }
    if (!result.responded) {
        KivMsgBox(KivMessage(QStringLiteral("Error ") + QString::number(result.errorNumber)
                      + QStringLiteral(" occured!") + QStringLiteral("\r\n"))
                      .outside(result.errorText),
            kCriticalIcon, QStringLiteral("WinHTTP Request"));
        return std::nullopt;
    }
    CWinHttpResponseCSV response;
    response.SetProperties(result);
    return response;
}
