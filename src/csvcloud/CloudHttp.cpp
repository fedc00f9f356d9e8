/*
 * Runs one HTTP exchange synchronously by spinning a local event loop on a Qt network reply. The
 * request gets peer-verified TLS with optional extra CA certificates, HTTP/1.1, same-origin
 * redirects and an inactivity timeout. A single-shot timer enforces an overall deadline, and the
 * readyRead handler caps the body size. The limits are process-wide: SetCloudHttpLimits sets them,
 * and each exchange copies them at its start. The outcome is either a responded result with status
 * and body or an error number and text.
 */
#include "csvcloud/CloudHttp.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

namespace {

CloudHttpLimits &limitsSetting()
{
    static CloudHttpLimits limits;
    return limits;
}

QString originOf(const QUrl &url)
{
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    return url.scheme() + QStringLiteral("://") + url.host() + QLatin1Char(':')
        + QString::number(url.port(defaultPort));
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
    // The PEM certificates are added to the default authorities, not put in their place; a path
    // that yields no certificates adds nothing.
    if (!caFile.isEmpty())
        config.addCaCertificates(QSslCertificate::fromPath(caFile, QSsl::Pem));
    return config;
}

} // namespace

CloudHttpResult CloudHttpExchange(const CloudHttpRequest &request)
{
    QNetworkRequest netRequest;
    netRequest.setUrl(request.url);
    netRequest.setSslConfiguration(verifyingSslConfiguration());
    netRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    const CloudHttpLimits limits = CurrentCloudHttpLimits();
    netRequest.setTransferTimeout(limits.inactivityMs);
    netRequest.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    if (!request.userAgent.isEmpty())
        netRequest.setRawHeader("User-Agent", request.userAgent);
    // Set after User-Agent, so a "User-Agent" entry in headers replaces it.
    for (const auto &[name, value] : request.headers)
        netRequest.setRawHeader(name, value);

    QNetworkAccessManager manager;
    if (request.proxyMode == CloudProxyMode::Direct)
        manager.setProxy(QNetworkProxy::NoProxy);
    else
        manager.setProxyFactory(new SystemProxyFactory); // the manager owns it

    QNetworkReply *reply = nullptr;
    // A GET with a body goes through sendCustomRequest so the body is sent.
    if (request.verb == "GET" && request.body.isEmpty())
        reply = manager.get(netRequest);
    else
        reply = manager.sendCustomRequest(netRequest, request.verb, request.body);

    // The body is taken as it arrives, so the cap holds without Qt's own
    // buffer growing past it.
    QByteArray body;
    QString failure;
    // Keeps only the first reason; abort makes the reply finish, which quits the loop.
    auto giveUp = [&](const QString &why) {
        if (failure.isEmpty())
            failure = why;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        if (!failure.isEmpty())
            return;
        // Reads at most one byte past the cap: with a cap of 1000 and 990 bytes held, up to 11 are
        // read, and 1001 bytes or anything still unread means giving up.
        body += reply->read(limits.maxResponseBytes + 1 - body.size());
        if (body.size() > limits.maxResponseBytes || reply->bytesAvailable() > 0)
            giveUp(QStringLiteral("The response is larger than %1 bytes; it was not read.")
                       .arg(limits.maxResponseBytes));
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
        giveUp(
            QStringLiteral("The request did not finish within %1 seconds.").arg(limits.deadlineMs / 1000.0));
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is entered only while the reply is unfinished, since only a later finished signal
    // quits it.
    if (!reply->isFinished()) {
        deadline.start(limits.deadlineMs);
        loop.exec();
    }
    deadline.stop();

    CloudHttpResult result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (failure.isEmpty()
        && (reply->error() == QNetworkReply::InsecureRedirectError
            || reply->error() == QNetworkReply::TooManyRedirectsError)) {
        // Resolved against the reply URL so a relative Location still names a full address; user
        // info is dropped from the message.
        const QUrl location = reply->url().resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
        failure = QStringLiteral("The service redirected the request to '%1'; only redirects within %2 "
                                 "are followed.")
                      .arg(location.toString(QUrl::RemoveUserInfo), originOf(request.url));
    }
    if (!failure.isEmpty()) {
        // A reply aborted here normally reports OperationCanceledError; NoError is mapped to it so
        // errorNumber is not zero on this failure path.
        result.errorNumber = static_cast<int>(reply->error() == QNetworkReply::NoError
                ? QNetworkReply::OperationCanceledError
                : reply->error());
        result.errorText = failure;
    } else if (status.isValid()) {
        result.responded = true;
        result.status = status.toInt();
        result.statusText = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        body += reply->readAll();
        result.body = body;
    } else {
        result.errorNumber = static_cast<int>(reply->error());
        result.errorText = reply->errorString();
    }
    delete reply;
    return result;
}

const CloudHttpLimits &CurrentCloudHttpLimits()
{
    return limitsSetting();
}

void SetCloudHttpLimits(const CloudHttpLimits &limits)
{
    // Affects only exchanges started afterwards, since each copies the limits at its start.
    limitsSetting() = limits;
}
