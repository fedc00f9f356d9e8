#include "csvcloud/CloudHttp.h"

#include <QEventLoop>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

// Inactivity limit of one request, as the platform HTTP stacks' default
// connect and receive time-outs.
constexpr int kTransferTimeoutMs = 60000;

struct ConnectTarget
{
    QString address;
    quint16 port = 0;
};

QHash<QString, ConnectTarget> &connectOverrides()
{
    static QHash<QString, ConnectTarget> overrides;
    return overrides;
}

class SystemProxyFactory final : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        return QNetworkProxyFactory::systemProxyForQuery(query);
    }
};

QSslConfiguration verifyingSslConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString caFile = qEnvironmentVariable("SSL_CERT_FILE");
    if (!caFile.isEmpty())
        config.addCaCertificates(QSslCertificate::fromPath(caFile, QSsl::Pem));
    return config;
}

} // namespace

CloudHttpResult CloudHttpExchange(const CloudHttpRequest &request)
{
    QUrl target = request.url;
    QNetworkRequest netRequest;
    const auto override = connectOverrides().constFind(request.url.host().toLower());
    if (override != connectOverrides().cend()) {
        target.setHost(override->address);
        target.setPort(override->port);
        netRequest.setPeerVerifyName(request.url.host());
        QString host = request.url.host();
        const int port = request.url.port();
        if (port != -1 && port != (request.url.scheme() == QLatin1String("https") ? 443 : 80))
            host += QLatin1Char(':') + QString::number(port);
        netRequest.setRawHeader("Host", host.toUtf8());
    }
    netRequest.setUrl(target);
    netRequest.setSslConfiguration(verifyingSslConfiguration());
    netRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    netRequest.setTransferTimeout(kTransferTimeoutMs);
    if (!request.userAgent.isEmpty())
        netRequest.setRawHeader("User-Agent", request.userAgent);
    for (const auto &[name, value] : request.headers)
        netRequest.setRawHeader(name, value);

    QNetworkAccessManager manager;
    if (request.proxyMode == CloudProxyMode::Direct)
        manager.setProxy(QNetworkProxy::NoProxy);
    else
        manager.setProxyFactory(new SystemProxyFactory); // the manager owns it

    QNetworkReply *reply = nullptr;
    if (request.verb == "GET" && request.body.isEmpty())
        reply = manager.get(netRequest);
    else
        reply = manager.sendCustomRequest(netRequest, request.verb, request.body);

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();

    CloudHttpResult result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        result.responded = true;
        result.status = status.toInt();
        result.statusText = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        result.body = reply->readAll();
    } else {
        result.errorNumber = static_cast<int>(reply->error());
        result.errorText = reply->errorString();
    }
    delete reply;
    return result;
}

void SetCloudConnectOverride(const QString &host, const QString &address, quint16 port)
{
    connectOverrides().insert(host.toLower(), ConnectTarget{address, port});
}

void ClearCloudConnectOverrides()
{
    connectOverrides().clear();
}
