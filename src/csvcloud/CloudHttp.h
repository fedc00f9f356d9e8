#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// The HTTPS transport of the cloud client: one blocking request over
// QNetworkAccessManager, run in a local event loop (pending events get
// through while it waits). Certificates are always verified; the CA list is
// the system's plus the PEM certificates of the file named by SSL_CERT_FILE,
// as OpenSSL programs honour that variable.

enum class CloudProxyMode {
    Direct, // never through a proxy
    System, // the system's proxy settings (http_proxy, https_proxy, no_proxy)
};

struct CloudHttpRequest
{
    QByteArray verb;
    QUrl url;
    // Sent in this order; a later header replaces an earlier one of the same name.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray userAgent;
    CloudProxyMode proxyMode = CloudProxyMode::Direct;
};

struct CloudHttpResult
{
    // True when the server answered with an HTTP status (any status).
    bool responded = false;
    int status = 0;
    QString statusText;
    QByteArray body;
    // Transport failure (no answer): the network error code and its text.
    int errorNumber = 0;
    QString errorText;
};

CloudHttpResult CloudHttpExchange(const CloudHttpRequest &request);

// Test hook, like curl's --connect-to: requests for the host name 'host' (any
// port) connect to address:port instead, while the Host header, the TLS
// server name and the certificate check still use 'host'. Production code
// never sets it. Clear with ClearCloudConnectOverrides.
void SetCloudConnectOverride(const QString &host, const QString &address, quint16 port);
void ClearCloudConnectOverrides();
