// The cloud upload against HTTPS servers whose certificate must be refused:
// self-signed, expired, or made for another host. The run reports the
// failure and nothing reaches the server (the TLS handshake fails before
// any request). The same run against a good certificate uploads, so the
// refusals are the certificates'.

#include "CsvRunFixture.h"
#include "EngineFixture.h"
#include "FaultFixture.h"
#include "RecordingApp.h"
#include "TestHosts.h"
#include "TestHttpsServer.h"

#include "config/KIVConfiguration.h"
#include "csvcloud/CloudHttp.h"
#include "runcontrol/ImportRunControl.h"
#include "support/TestSecrets.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace EngineFixture;

namespace {

// Database, data-source name and host name used by every row; kHost is the name the certificates
// are issued for and the address the test server listens on.
const QString kDatabase = QStringLiteral("nt_faults_tls");
const QString kDsn = QStringLiteral("NT_FAULTS_TLS");
const QString kHost = QStringLiteral("api-test.example");

// Runs openssl with stdout and stderr merged and returns "" on success; on a start failure, a
// crash, a nonzero exit or no finish within 60 seconds, it returns the command line followed by
// everything openssl printed, so a QVERIFY2 shows why.
QString Openssl(const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("openssl ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
            + QString::fromLocal8Bit(p.readAll());
    return {};
}

} // namespace

// Each row of badCertificateUploadsNothing starts a fresh HTTPS server with one certificate and
// runs the same import-and-upload; every certificate is written once by initTestCase.
class TlsFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void badCertificateUploadsNothing_data();
    void badCertificateUploadsNothing();

private:
    // A certificate for `host` signed by the trusted CA, valid from `start`
    // to `end` (openssl's YYYYMMDDHHMMSSZ); returns an error text or "".
    QString signedCertificate(
        const QString &name, const QString &host, const QString &start, const QString &end);

    // Holds every key, certificate and CA file of the test case; it lives as long as the test
    // object, so the files outlive all rows.
    QTemporaryDir m_certDir;
    // The trusted CA and a good server certificate for kHost; its caCertificate is also what
    // SSL_CERT_FILE names.
    TestCertificates m_trusted;
    // The day whose readings are loaded and uploaded, set once in initTestCase.
    KivDate m_day0;
    RecordingUi m_ui;
    std::unique_ptr<TestApp> m_app;
};

void TlsFaultsTest::initTestCase()
{
    QVERIFY(m_certDir.isValid());
    QString error;
    m_trusted = MakeTestCertificates(
        m_certDir.path(), QStringLiteral("ca-"), QStringLiteral("Faults Test CA"), kHost, error);
    QVERIFY2(!m_trusted.caCertificate.isEmpty(), qPrintable(error));
    // SSL_CERT_FILE makes the TLS library trust only this CA file, so the good row's certificate
    // passes and the self-signed one fails. The proxy variables are removed so the upload connects
    // straight to the test server.
    qputenv("SSL_CERT_FILE", m_trusted.caCertificate.toLocal8Bit());
    for (const char *name :
        {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    const QString dir = m_certDir.path();
    // Self-signed, for the right host.
    error = Openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
        QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
        QStringLiteral("-nodes"), QStringLiteral("-keyout"), dir + QStringLiteral("/self.key"),
        QStringLiteral("-out"), dir + QStringLiteral("/self.pem"), QStringLiteral("-days"),
        QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + kHost,
        QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:%1,IP:127.0.0.1").arg(kHost)});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // A certificate from the trusted CA, for the right host, whose whole validity window lies in
    // the past, so only its dates make it bad.
    error = signedCertificate(QStringLiteral("expired"), kHost, QStringLiteral("20200101000000Z"),
        QStringLiteral("20200201000000Z"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // A current certificate from the trusted CA whose only name is another host, so only the name
    // check can refuse it.
    error = signedCertificate(QStringLiteral("otherhost"), QStringLiteral("other-host.example"),
        QStringLiteral("20240101000000Z"), QStringLiteral("20991231000000Z"));
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Yesterday's date; the two FLOW readings fall 60 and 90 minutes after its midnight.
    m_day0 = Now().dateOnly().addDays(-1);
    error = LoadReadings(kDatabase,
        {{m_day0.addMinutes(60), QStringLiteral("FLOW"), 10},
            {m_day0.addMinutes(90), QStringLiteral("FLOW"), 30}});
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

QString TlsFaultsTest::signedCertificate(
    const QString &name, const QString &host, const QString &start, const QString &end)
{
    const QString dir = m_certDir.path() + QLatin1Char('/');
    // The CA database is removed and recreated empty on every call, so each signing starts from an
    // empty index.
    QFile::remove(dir + QStringLiteral("index.txt"));
    QFile index(dir + QStringLiteral("index.txt"));
    QFile serial(dir + QStringLiteral("serial"));
    QFile cnf(dir + QStringLiteral("ca.cnf"));
    QFile ext(dir + name + QStringLiteral(".ext"));
    if (!index.open(QIODevice::WriteOnly) || !serial.open(QIODevice::WriteOnly)
        || !cnf.open(QIODevice::WriteOnly) || !ext.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write the CA files");
    // A fresh serial from the current time in milliseconds, in hex padded to 16 digits: for
    // example, 255 ms gives 00000000000000ff.
    serial.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch(), 16).rightJustified(16, '0') + "\n");
    // A minimal openssl ca configuration in which every file is in m_certDir. policy any requires
    // only a common name, and unique_subject no allows repeated subjects.
    cnf.write(QStringLiteral("[ca]\ndefault_ca = tca\n[tca]\ndatabase = %1index.txt\nnew_certs_dir = %1\n"
                             "serial = %1serial\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                             "[any]\ncommonName = supplied\n")
                  .arg(dir)
                  .toUtf8());
    // The extension file gives the certificate its one DNS name, marks it as a non-CA and limits
    // it to server authentication.
    ext.write(
        QStringLiteral("subjectAltName=DNS:%1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
            .arg(host)
            .toUtf8());
    // The files are closed, and so flushed, before openssl reads them.
    index.close();
    serial.close();
    cnf.close();
    ext.close();
    // A new P-256 key and a request for host, then the CA signs that request with the given start
    // and end dates. This yields <name>.key and <name>.pem, which badCertificateUploadsNothing
    // loads by name.
    QString error = Openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"),
        QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
        QStringLiteral("-keyout"), dir + name + QStringLiteral(".key"), QStringLiteral("-out"),
        dir + name + QStringLiteral(".csr"), QStringLiteral("-subj"), QStringLiteral("/CN=") + host});
    if (!error.isEmpty())
        return error;
    return Openssl({QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-notext"),
        QStringLiteral("-config"), dir + QStringLiteral("ca.cnf"), QStringLiteral("-cert"),
        m_trusted.caCertificate, QStringLiteral("-keyfile"), dir + QStringLiteral("ca-ca.key"),
        QStringLiteral("-in"), dir + name + QStringLiteral(".csr"), QStringLiteral("-out"),
        dir + name + QStringLiteral(".pem"), QStringLiteral("-startdate"), start, QStringLiteral("-enddate"),
        end, QStringLiteral("-extfile"), dir + name + QStringLiteral(".ext")});
}

void TlsFaultsTest::init()
{
    // A new TestApp and a cleared RecordingUi for every row, so no activity or message box of an
    // earlier row is checked again.
    m_app = std::make_unique<TestApp>();
    m_ui.activity.clear();
    m_ui.boxes.clear();
    CsvRunFixture::PrepareUploadRun(
        *m_app, &m_ui, m_day0, kDsn, kDatabase, QStringLiteral("out.csv"), testsecrets::kCloudPassword);
}

void TlsFaultsTest::cleanup()
{
    m_app.reset();
}

void TlsFaultsTest::badCertificateUploadsNothing_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("refused");
    // The row name is the file stem under m_certDir; "good" instead selects the trusted CA's
    // server certificate and key.
    QTest::newRow("trusted (control)") << QStringLiteral("good") << false;
    QTest::newRow("self-signed") << QStringLiteral("self") << true;
    QTest::newRow("expired") << QStringLiteral("expired") << true;
    QTest::newRow("wrong host") << QStringLiteral("otherhost") << true;
}

void TlsFaultsTest::badCertificateUploadsNothing()
{
    QFETCH(QString, certificate);
    QFETCH(bool, refused);
    const QString dir = m_certDir.path() + QLatin1Char('/');
    const bool good = certificate == QLatin1String("good");
    TestHttpsServer server(good ? m_trusted.serverCertificate : dir + certificate + QStringLiteral(".pem"),
        good ? m_trusted.serverKey : dir + certificate + QStringLiteral(".key"));
    // Runs after the server is built but before it listens; when testhosts is not ready, the row
    // is skipped with its reason.
    if (!testhosts::Ready())
        QSKIP(qPrintable(testhosts::Error()));
    // The portal's address resolves to this server; the upload goes to 443.
    QVERIFY(server.listen(testhosts::Address(kHost), 443));
    // The token path answers with a bearer token; any other target answers 201 with import counts,
    // as an accepted upload.
    server.setHandler([](const TestHttpsServer::Request &request) {
        if (request.target == "/connect/token")
            return TestHttpsServer::Json(
                200, "OK", R"({"access_token":"tok-1","expires_in":3600,"token_type":"Bearer"})");
        return TestHttpsServer::Json(201, "Created", R"({"ImportedRecords":1,"MatchedTags":1})");
    });
    // The import step succeeds in every row, whatever the certificate; only the upload differs.
    const bool ok = ImportAllFromCsv(false);
    const QString activity = m_ui.activity.join(QLatin1Char('\n'));
    QVERIFY2(m_ui.activity.contains(QStringLiteral("Import was successful.")), qPrintable(activity));
    if (!refused) {
        QVERIFY2(ok, qPrintable(activity));
        // The token request and the upload.
        QCOMPARE(server.requests().size(), 2);
        return;
    }
    QVERIFY2(!ok, qPrintable(activity));
    QCOMPARE(m_ui.activity.last(), QStringLiteral("File upload failed."));
    // No request at all, not even the token request, shows that the handshake was refused.
    QVERIFY2(server.requests().isEmpty(), "a request reached a server whose certificate must be refused");
}

// A main of its own, so that testhosts::Enter runs before QCoreApplication exists.
int main(int argc, char *argv[])
{
    testhosts::Enter(); // first, while this process has one thread
    QCoreApplication app(argc, argv);
    TlsFaultsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tlsfaults_test.moc"
