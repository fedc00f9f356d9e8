/*
 * A minimal HTTPS server for the tests. Each TLS connection's bytes are buffered and split into
 * HTTP/1.1 requests framed by the blank line and Content-Length. Every request is recorded, then
 * passed to a replaceable handler whose Response is written back. A response can also be withheld,
 * or its body sent one byte per timer tick. MakeTestCertificates uses the openssl command to
 * create a throwaway CA and a server certificate signed by it, for use with this server.
 */
#include "TestHttpsServer.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace {

bool RunOpenssl(const QStringList &arguments, QString &error)
{
    QProcess process;
    // Merging stderr into stdout lets the error text carry openssl's diagnostics.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // A run fails on timeout (60000 ms), crash, or a non-zero exit code; the message gathers the
    // command, its output and QProcess's error string.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        error = QStringLiteral("openssl ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
            + QString::fromLocal8Bit(process.readAll()) + process.errorString();
        return false;
    }
    return true;
}

} // namespace

// Header names match case-insensitively; the first match wins, and a missing header gives an empty
// value.
QByteArray TestHttpsServer::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Counts repeated headers, which header() alone cannot show.
int TestHttpsServer::Request::headerCount(const QByteArray &name) const
{
    int n = 0;
    for (const auto &header : headers)
        n += header.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return n;
}

TestHttpsServer::TestHttpsServer(const QString &certificateChain, const QString &key, QObject *parent)
    : QObject(parent)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(QSslCertificate::fromPath(certificateChain, QSsl::Pem));
    QFile keyFile(key);
    // The key is read as an EC key in PEM format; if the file cannot be opened, no private key is
    // set.
    if (keyFile.open(QIODevice::ReadOnly))
        config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem));
    // The server does not ask clients for certificates.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(config);
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &TestHttpsServer::onConnection);
    // The default handler answers each request with a default-constructed Response.
    m_handler = [](const Request &) { return Response{}; };
}

TestHttpsServer::~TestHttpsServer() = default;

bool TestHttpsServer::listen()
{
    // Port 0 lets the system pick a free port on the local host.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

bool TestHttpsServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

void TestHttpsServer::onConnection()
{
    // All pending connections are drained at once, since one signal may stand for several of them.
    while (m_server.hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(m_server.nextPendingConnection());
        if (!socket)
            continue;
        connect(socket, &QIODevice::readyRead, this, [this, socket] { onData(socket); });
        // On disconnect the socket's partial buffer is dropped and the socket deleted later, which
        // also ends any trickle timer parented to it.
        connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void TestHttpsServer::onData(QSslSocket *socket)
{
    // Each socket has its own buffer, so a request split across several reads is put back
    // together.
    QByteArray &data = m_buffers[socket];
    data += socket->readAll();
    // The loop handles several requests arriving in one read; on an incomplete request it returns,
    // and the headers are parsed again on the next read.
    for (;;) {
        const qsizetype headerEnd = data.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request request;
        // Lines are split on '\n' and trimmed, which also drops each '\r'; header lines without a
        // colon are skipped.
        const QList<QByteArray> lines = data.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            // If Content-Length appears more than once, the last value wins; a request without one
            // has no body.
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        // For example, 100 header bytes before "\r\n\r\n" and Content-Length 10 give total = 114,
        // so the server waits until 114 bytes are buffered.
        const qsizetype total = headerEnd + 4 + contentLength;
        if (data.size() < total)
            return;
        request.body = data.mid(headerEnd + 4, contentLength);
        request.raw = data.left(total);
        data.remove(0, total);
        // The request is recorded before the handler runs, so even requests left unanswered can be
        // checked.
        m_requests.append(request);

        const Response response = m_handler(request);
        // A silent response writes nothing and leaves the connection open.
        if (response.silent)
            continue;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
        out += "Content-Type: " + response.contentType + "\r\n";
        for (const auto &[name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        // Content-Length is always computed from the body, after any extra headers the handler
        // set.
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
        if (response.trickleMs <= 0) {
            socket->write(out + response.body);
            continue;
        }
        // The headers are sent at once; the body follows one byte per timer tick. For example, a
        // 3-byte body with trickleMs 100 is complete after about 300 ms, and the fourth tick stops
        // the timer.
        socket->write(out);
        auto *timer = new QTimer(socket);
        // The shared counter keeps its value between timer calls, because the lambda is copied
        // with it.
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = response.body] {
            if (*sent >= body.size()) {
                timer->stop();
                return;
            }
            socket->write(body.mid((*sent)++, 1));
        });
        timer->start(response.trickleMs);
    }
}

TestCertificates MakeTestCertificates(const QString &folder, const QString &prefix, const QString &caName,
    const QString &hostName, QString &error)
{
    // Every file is named with the same folder-and-prefix base, so several certificate sets can
    // share one folder.
    const QString base = folder + QLatin1Char('/') + prefix;
    const QString caKey = base + QStringLiteral("ca.key");
    const QString caPem = base + QStringLiteral("ca.pem");
    const QString key = base + QStringLiteral("server.key");
    const QString csr = base + QStringLiteral("server.csr");
    const QString pem = base + QStringLiteral("server.pem");
    const QString ext = base + QStringLiteral("server.ext");

    QFile extFile(ext);
    if (!extFile.open(QIODevice::WriteOnly)) {
        error = extFile.errorString();
        return {};
    }
    extFile.write("subjectAltName=DNS:" + hostName.toUtf8()
        + ",DNS:localhost,IP:127.0.0.1\n"
          "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    extFile.close();

    // Each key is a P-256 EC key written without a passphrase (-nodes).
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The steps run in order (self-signed CA, server key and request, CA signature) and && stops
    // at the first failure, leaving that step's message in error. -CAcreateserial writes a serial
    // file next to the CA certificate.
    const bool ok
        = RunOpenssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                  + QStringList{QStringLiteral("-keyout"), caKey, QStringLiteral("-out"), caPem,
                      QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                      QStringLiteral("/CN=") + caName, QStringLiteral("-addext"),
                      QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                      QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
              error)
        && RunOpenssl(QStringList{QStringLiteral("req")} + ec
                + QStringList{QStringLiteral("-keyout"), key, QStringLiteral("-out"), csr,
                    QStringLiteral("-subj"), QStringLiteral("/CN=") + hostName},
            error)
        && RunOpenssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr,
                          QStringLiteral("-CA"), caPem, QStringLiteral("-CAkey"), caKey,
                          QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), pem,
                          QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), ext},
            error);
    // On failure an empty TestCertificates is returned, and error says why.
    if (!ok)
        return {};
    // On success the result holds the paths of the CA certificate, the server certificate and the
    // server key.
    return TestCertificates{caPem, pem, key};
}
