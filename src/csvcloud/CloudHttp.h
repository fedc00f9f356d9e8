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
//
// A request ends at the latest after its overall deadline, whatever the
// server sends meanwhile, and a response larger than the cap is not read
// further; both count as no answer, with a text that says which. Redirects
// are followed only to the same scheme, host and port: credentials in a
// header or a form body never go to another origin, and a redirect elsewhere
// is a failure that names where it pointed.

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

// The limits of every request.
struct CloudHttpLimits
{
    // The whole request, from the connect to the last byte of the answer.
    int deadlineMs = 5 * 60 * 1000;
    // Without receiving a byte (the platform stacks' receive time-out).
    int inactivityMs = 60 * 1000;
    // The answer's body; a large tenant's location list is well below it.
    qint64 maxResponseBytes = 16 * 1024 * 1024;
};
// The limits in force; tests shorten them and put the defaults back with
// SetCloudHttpLimits(CloudHttpLimits()).
const CloudHttpLimits &CurrentCloudHttpLimits();
void SetCloudHttpLimits(const CloudHttpLimits &limits);
