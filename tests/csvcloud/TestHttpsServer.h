#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslServer>
#include <QString>

#include <functional>

class QSslSocket;

// A real HTTPS/1.1 server on a loopback address for the cloud client's tests. It
// records every request byte for byte and answers each with what the
// handler returns.
class TestHttpsServer final : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray raw; // request line, headers and body exactly as received
        QByteArray method;
        QByteArray target; // path and query
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const;
        int headerCount(const QByteArray &name) const;
    };
    struct Response
    {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray body;
        QByteArray contentType = "application/json; charset=utf-8";
        QList<QPair<QByteArray, QByteArray>> headers; // further header lines
        bool silent = false; // read the request, answer nothing
        int trickleMs = 0; // > 0: the body one byte at a time, this far apart
    };
    using Handler = std::function<Response(const Request &)>;

    // A JSON answer with this status line and body.
    static Response Json(int status, const QByteArray &reason, const QByteArray &body)
    {
        Response r;
        r.status = status;
        r.reason = reason;
        r.body = body;
        return r;
    }

    // certificateChain and key are PEM files.
    TestHttpsServer(const QString &certificateChain, const QString &key, QObject *parent = nullptr);
    ~TestHttpsServer() override;

    // On 127.0.0.1 and a free port; or on the given address and port (443
    // for the upload, see TestHosts.h).
    bool listen();
    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    const QList<Request> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

private:
    void onConnection();
    void onData(QSslSocket *socket);

    // Declared before the server: its sockets use them until they are gone.
    QHash<QSslSocket *, QByteArray> m_buffers;
    Handler m_handler;
    QList<Request> m_requests;
    QSslServer m_server;
};

// A throwaway certificate authority and server certificates made with the
// openssl command in a folder of the caller's.
struct TestCertificates
{
    QString caCertificate; // PEM of the CA
    QString serverCertificate; // PEM, signed by the CA
    QString serverKey; // PEM private key
};
// Creates a CA named caName and a server certificate for 'hostName',
// "localhost" and 127.0.0.1 in folder/prefix*. Empty paths on failure, with
// the tool's output in 'error'.
TestCertificates MakeTestCertificates(const QString &folder, const QString &prefix, const QString &caName,
    const QString &hostName, QString &error);
