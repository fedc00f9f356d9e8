/*
 * Runs the CSV cloud client against real HTTPS servers on loopback addresses and checks its
 * requests byte for byte. The pure encoding, URL and parsing functions are checked from data
 * tables without any server. Login, upload and look-ups go through the configured portal URL, the
 * way the program reaches the portal, so their requests land on TestHttpsServer instances; the
 * test then compares the recorded requests and the RecordingApp's message boxes, activity lines
 * and log with what is expected. initTestCase builds two certificate authorities, trusts only the
 * first and starts the servers once. init gives each test a fresh application, folder and default
 * answers, which a test may change before it calls the client; cleanup restores the HTTP limits
 * and the secret variable.
 */
#include "csvcloud/CsvSettings.h"
#include "RecordingApp.h"
#include "TestHosts.h"
#include "TestHttpsServer.h"

#include "csvcloud/CFFErrorCSV.h"
#include "csvcloud/CFormUrlEncoderCSV.h"
#include "csvcloud/CloudApi.h"
#include "csvcloud/CloudHttp.h"
#include "csvcloud/CloudParsing.h"
#include "csvcloud/CRequestUploadFileCSV.h"
#include "csvcloud/PasswordScramble.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kHost = QStringLiteral("api-test.example");
// The multipart boundary both upload paths are expected to send; the tests compare it byte for
// byte in the Content-Type header and in the body.
const QByteArray kBoundary = "2baa65e6-d0fe-8336-23a2-ded5da47a964";
const QByteArray kTokenPath = "/connect/token";
// The upload path ends with the plant id that init stores in ExpPlantId ("plant-7"), so changing
// that setting changes the path DefaultHandler must match.
const QByteArray kUploadPath = "/operations/spreadsheet/v1/plant-7/importfile";

// Reads a recorded answer from the source tree. An unreadable file gives an empty array rather
// than a failure, so tests that parse a fixture first check that it is not empty.
QByteArray Fixture(const QString &name)
{
    QFile file(qEnvironmentVariable("NT_SOURCE_DIR") + QStringLiteral("/tests/data/csvcloud/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Joins every message-box prompt with "\n---\n" so a whole sequence of boxes compares as one
// string. No boxes gives an empty string, which the tests use to assert that nothing was shown.
QString Prompts(const QList<RecordingUi::Box> &boxes)
{
    QStringList prompts;
    for (const RecordingUi::Box &box : boxes)
        prompts.append(box.prompt);
    return prompts.join(QStringLiteral("\n---\n"));
}

} // namespace

// Qt Test runs each private slot in turn, with init before and cleanup after every test function,
// and a slot ending in _data supplies the rows of the test of the same name.
class TestCloudClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Pure functions: no request is made, so these also run when testhosts cannot provide the
    // loopback addresses.
    void encode_data();
    void encode();
    void buildApiBaseUrl_data();
    void buildApiBaseUrl();
    void parseText_data();
    void parseText();
    void parseImportSummary_data();
    void parseImportSummary();
    void tenantFromUsersResponse_data();
    void tenantFromUsersResponse();
    void plantsFromLocationsResponse();
    void passwordScrambleRoundTrip_data();
    void passwordScrambleRoundTrip();

    // Login against the portal server, including answers without a token and connections that
    // never get an answer.
    void loginSendsFormBody_data();
    void loginSendsFormBody();
    void loginAnswered_data();
    void loginAnswered();
    void loginWithoutDashSendsNothing();
    void loginWithoutAnswer_data();
    void loginWithoutAnswer();

    // Full runs of RunCsvUpload and direct use of CRequestUploadFileCSV.
    void uploadMatchesWireFormat();
    void failedLoginSendsNoFile_data();
    void failedLoginSendsNoFile();
    void uploadFailures_data();
    void uploadFailures();
    void uploadCsvFileMember();

    void lookups();
    void lookupErrors();

    // Overall deadline, response cap and redirect rules of the HTTP layer.
    void requestLimits_data();
    void requestLimits();
    void uploadWithinTheDeadline();
    void largeAnswerUnderTheDefaultCap();
    void redirects_data();
    void redirects();

private:
    // Writes the CSV into the per-test folder under a fixed name; the name reappears as the
    // filename in the multipart body.
    QString WriteCsv(const QByteArray &content);
    // Routes requests by target to the four m_*Response members.
    TestHttpsServer::Handler DefaultHandler();

    // Holds the generated PEM files for the whole run; it is declared first, so it is destroyed
    // after every server.
    QTemporaryDir m_certDir;
    TestCertificates m_trusted;
    // Made by a CA that is never trusted, so the client must refuse the handshake with its server.
    TestCertificates m_untrusted;
    // The portal at api-test.example: port 443 (the upload always, the
    // login by default) and 8443 (a login address with that port).
    std::unique_ptr<TestHttpsServer> m_server;
    // Shares the trusted certificate with m_server; only the port differs.
    std::unique_ptr<TestHttpsServer> m_server8443;
    std::unique_ptr<TestHttpsServer> m_untrustedServer;
    // A second trusted origin (another port) that redirects may point to.
    std::unique_ptr<TestHttpsServer> m_otherServer;
    // Recreated in every init, so message boxes, activity and log start empty for each test.
    std::unique_ptr<RecordingApp> m_app;
    // Recreated for each test; resetting it in cleanup deletes the CSV written by WriteCsv.
    std::unique_ptr<QTemporaryDir> m_dir;

    // DefaultHandler returns these at the moment a request arrives, so a test may change them
    // after init and before it calls the client.
    TestHttpsServer::Response m_tokenResponse;
    TestHttpsServer::Response m_uploadResponse;
    TestHttpsServer::Response m_usersResponse;
    TestHttpsServer::Response m_locationsResponse;
};

// Runs once before all tests. When the test hosts are not ready it still builds the certificates
// but starts no server, and init skips the tests that need one.
void TestCloudClient::initTestCase()
{
    QVERIFY(m_certDir.isValid());
    QString error;
    m_trusted = MakeTestCertificates(
        m_certDir.path(), QStringLiteral("trusted-"), QStringLiteral("Csvcloud Test CA"), kHost, error);
    // An empty CA path is how MakeTestCertificates reports failure; error then holds the tool's
    // output.
    QVERIFY2(!m_trusted.caCertificate.isEmpty(), qPrintable(error));
    m_untrusted = MakeTestCertificates(m_certDir.path(), QStringLiteral("untrusted-"),
        QStringLiteral("Unknown Test CA"), QStringLiteral("api-untrusted.example"), error);
    QVERIFY2(!m_untrusted.caCertificate.isEmpty(), qPrintable(error));

    // Only the first CA is trusted, through the standard OpenSSL variable.
    qputenv("SSL_CERT_FILE", m_trusted.caCertificate.toLocal8Bit());
    // Requests must go straight to the loopback servers, so any proxy taken from the environment
    // is removed.
    for (const char *name :
        {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    // With the variable unset, the client uses its built-in secret, which the first row of
    // loginSendsFormBody expects.
    qunsetenv("NORVTAMO_CLOUD_CLIENT_SECRET");
    // Fixture builds its paths from this variable, so the parsing tests cannot run without it.
    QVERIFY2(!qEnvironmentVariable("NT_SOURCE_DIR").isEmpty(), "NT_SOURCE_DIR names the source tree");

    // Leaving m_server null is the signal init checks before it skips a test.
    if (!testhosts::Ready())
        return; // the tests that need a server skip in init()
    const QHostAddress portal = testhosts::Address(kHost);
    m_server = std::make_unique<TestHttpsServer>(m_trusted.serverCertificate, m_trusted.serverKey);
    // Port 443 because the upload always goes there, and a login URL without a port uses it too.
    QVERIFY(m_server->listen(portal, 443));
    m_server8443 = std::make_unique<TestHttpsServer>(m_trusted.serverCertificate, m_trusted.serverKey);
    // Serves logins whose configured URL names port 8443, as in uploadMatchesWireFormat.
    QVERIFY(m_server8443->listen(portal, 8443));
    m_untrustedServer
        = std::make_unique<TestHttpsServer>(m_untrusted.serverCertificate, m_untrusted.serverKey);
    QVERIFY(m_untrustedServer->listen(testhosts::Address(QStringLiteral("api-untrusted.example")), 443));
    m_otherServer = std::make_unique<TestHttpsServer>(m_trusted.serverCertificate, m_trusted.serverKey);
    QVERIFY(m_otherServer->listen());
    m_otherServer->setHandler(
        [](const TestHttpsServer::Request &) { return TestHttpsServer::Json(200, "OK", "{}"); });
}

TestHttpsServer::Handler TestCloudClient::DefaultHandler()
{
    // The lambda captures this and reads the members on each request, so changes a test makes
    // later still take effect.
    return [this](const TestHttpsServer::Request &request) {
        // The query is cut off here only for the Descendants check; the other routes compare the
        // whole target.
        const QByteArray path = request.target.split('?').first();
        // An exact match: a token request with any query string falls through to the 404.
        if (request.target == kTokenPath)
            return m_tokenResponse;
        if (request.target == kUploadPath)
            return m_uploadResponse;
        // The users look-up matches only with this exact query.
        if (request.target == "/enterprise/core/v1/user?expand=tenant")
            return m_usersResponse;
        // Any tenant id between the prefix and "/Descendants" matches, e.g.
        // "/enterprise/twin/v1/digitaltwin/ref/5f0e8a4c-1111-4222-8333-444455556666/Descendants".
        if (path.startsWith("/enterprise/twin/v1/digitaltwin/ref/") && path.endsWith("/Descendants"))
            return m_locationsResponse;
        // Any other target gets 404 with "{}".
        return TestHttpsServer::Json(404, "Not Found", "{}");
    };
}

// Runs before each test function.
void TestCloudClient::init()
{
    m_app = std::make_unique<RecordingApp>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // These settings are written anew for every test, so a test that changes ExpUrl affects only
    // itself. With them the login form carries "op%40plant%2Dx" and "p+w%2D1".
    CsvSettingsRecord &csv = AppCsv().CsvSettings;
    csv.ExpUrl = QStringLiteral("https://portal-test.example");
    csv.ExpUser = QStringLiteral("op@plant-x");
    csv.ExpPassword = QStringLiteral("p w-1");
    csv.ExpPlantId = QStringLiteral("plant-7");
    // The pure functions need no server; the rest reach the local servers
    // through the configured address, as the program reaches the portal.
    static const QStringList offline = {QStringLiteral("encode"), QStringLiteral("encodeAttribute"),
        QStringLiteral("buildApiBaseUrl"), QStringLiteral("parseText"), QStringLiteral("parseImportSummary"),
        QStringLiteral("tenantFromUsersResponse"), QStringLiteral("plantsFromLocationsResponse"),
        QStringLiteral("passwordScrambleRoundTrip"), QStringLiteral("loginWithoutDashSendsNothing")};
    // Without servers, only the functions named in the offline list run; every other test is
    // skipped with the reason testhosts gives.
    if (!m_server) {
        if (!offline.contains(QString::fromLatin1(QTest::currentTestFunction())))
            QSKIP(qPrintable(testhosts::Error()));
        return;
    }
    // Reinstalled every time because redirects replaces m_server's handler with its own.
    m_server->setHandler(DefaultHandler());
    m_server8443->setHandler(DefaultHandler());
    // Request counts are asserted per test, so each recorded list starts empty.
    m_server->clearRequests();
    m_server8443->clearRequests();
    m_untrustedServer->clearRequests();
    m_otherServer->clearRequests();

    // A good login: the token the upload later sends as "Bearer eyJ0.abc-def_1".
    m_tokenResponse = TestHttpsServer::Json(
        200, "OK", "{\"access_token\":\"eyJ0.abc-def_1\",\"expires_in\":3600,\"token_type\":\"Bearer\"}");
    // The upload succeeds with 201 Created and the recorded import summary.
    m_uploadResponse = TestHttpsServer::Json(201, "Created", Fixture(QStringLiteral("import_summary.json")));
    m_usersResponse = TestHttpsServer::Json(200, "OK", Fixture(QStringLiteral("users.json")));
    m_locationsResponse = TestHttpsServer::Json(200, "OK", Fixture(QStringLiteral("locations.json")));
}

// Runs after each test, even when it failed.
void TestCloudClient::cleanup()
{
    // requestLimits and uploadWithinTheDeadline shorten the deadline; the defaults are restored
    // before the next test.
    SetCloudHttpLimits(CloudHttpLimits());
    // loginSendsFormBody may set this variable, and it must not leak into other tests.
    qunsetenv("NORVTAMO_CLOUD_CLIENT_SECRET");
    m_dir.reset();
    m_app.reset();
}

// Returns the path, or an empty string when the file cannot be opened; a second call overwrites
// the same file.
QString TestCloudClient::WriteCsv(const QByteArray &content)
{
    const QString path = m_dir->path() + QStringLiteral("/out_20210307.csv");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(content);
    return path;
}

// Every character except ASCII letters and digits is percent-encoded with uppercase hex, even ".",
// "_" and "~", and a space becomes "+". Non-ASCII text is encoded as its UTF-8 bytes: "é" is C3
// A9, so it becomes "%C3%A9".
void TestCloudClient::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("letters and digits stay") << "AZaz09"
                                             << "AZaz09";
    QTest::newRow("space and dash") << "a-b c"
                                    << "a%2Db+c";
    QTest::newRow("unreserved marks are encoded too") << "._~"
                                                      << "%2E%5F%7E";
    QTest::newRow("user name") << "op@plant-x"
                               << "op%40plant%2Dx";
    QTest::newRow("non-ASCII as UTF-8 bytes") << QString::fromUtf8("\xC3\xA9") << "%C3%A9";
    QTest::newRow("empty") << ""
                           << "";
}

void TestCloudClient::encode()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(CFormUrlEncoderCSV::Encode(text), encoded);
}

void TestCloudClient::buildApiBaseUrl_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("base");
    QTest::newRow("api host kept") << "https://api-dm.example.com"
                                   << "https://api-dm.example.com";
    QTest::newRow("other first label replaced") << "https://portal-dm.example.com"
                                                << "https://api-dm.example.com";
    QTest::newRow("from the first dash") << "https://a.b-c-d.example"
                                         << "https://api-c-d.example";
    QTest::newRow("port and path kept") << "https://x-y.example:8443/base"
                                        << "https://api-y.example:8443/base";
    QTest::newRow("no dash") << "https://portal.example.com"
                             << "";
}

void TestCloudClient::buildApiBaseUrl()
{
    QFETCH(QString, configured);
    QFETCH(QString, base);
    // BuildApiBaseUrl reads the configured URL from the settings, not from an argument.
    AppCsv().CsvSettings.ExpUrl = configured;
    QCOMPARE(BuildApiBaseUrl(QStringLiteral("api")), base);
}

// Each parsed error is written as Code "|" Description. Object members and objects in an array
// give one error each. A piece without a colon ends the list and adds the whole body as a
// description with an empty code. Plain text gives one code-less error, with brackets removed. An
// empty body gives no errors.
void TestCloudClient::parseText_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("errors"); // Code "|" Description

    QTest::newRow("single member") << R"({"error":"invalid_grant"})" << Strings({"error|invalid_grant"});
    QTest::newRow("two members")
        << R"({"error":"invalid_grant","error_description":"invalid_username_or_password"})"
        << Strings({"error|invalid_grant", "error_description|invalid_username_or_password"});
    QTest::newRow("array of objects")
        << R"([{"code":"E1"},{"code":"E2"}])" << Strings({"code|E1", "code|E2"});
    QTest::newRow("piece without colon ends the list")
        << R"({"error":"x",oops})" << Strings({"error|x", R"(|{"error":"x",oops})"});
    QTest::newRow("plain text") << "Unauthorized" << Strings({"|Unauthorized"});
    QTest::newRow("brackets removed in the fallback") << "[bad]" << Strings({"|bad"});
    QTest::newRow("empty body gives no errors") << "" << QStringList{};
}

void TestCloudClient::parseText()
{
    QFETCH(QString, body);
    QFETCH(QStringList, errors);
    QStringList parsed;
    for (const CFFErrorCSV &error : CFFErrorCSV::ParseText(body))
        parsed.append(error.Code + QLatin1Char('|') + error.Description);
    QCOMPARE(parsed, errors);
}

// The summary lists "S:" items as "Name=value" lines in their order. In these rows "S:X" is left
// out, and keys without "S:", a missing "keyValues" marker or an unterminated item list give an
// empty summary. The fixture row is prefixed with "&", the same form the upload responses take in
// uploadFailures' messages.
void TestCloudClient::parseImportSummary_data()
{
    QTest::addColumn<QString>("response");
    QTest::addColumn<QString>("summary");
    QTest::newRow("recorded answer, read in one piece")
        << QStringLiteral("&") + QString::fromUtf8(Fixture(QStringLiteral("import_summary.json")))
        << "ImportedRecords=3\r\nMatchedTags=2\r\n";
    QTest::newRow("item order kept")
        << R"({"keyValues":{"items":[{"key":"S:MatchedTags","value":"5"},{"key":"S:ImportedRecords","value":"9"},{"key":"S:X","value":"1"}]}})"
        << "MatchedTags=5\r\nImportedRecords=9\r\n";
    QTest::newRow("no marker") << R"({"status":"Completed"})"
                               << "";
    QTest::newRow("marker without end") << R"({"keyValues":{"items":[{"key":"S:ImportedRecords","value":"9"})"
                                        << "";
    QTest::newRow("items without the expected form")
        << R"({"keyValues":{"items":[{"key":"ImportedRecords","value":"9"},{"x"}]}})"
        << "";
}

void TestCloudClient::parseImportSummary()
{
    QFETCH(QString, response);
    QFETCH(QString, summary);
    QCOMPARE(ParseImportSummary(response), summary);
}

// A listed user gets their own tenant; a user not in the fixture gets the first tenant it lists.
void TestCloudClient::tenantFromUsersResponse_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("tenant");
    QTest::newRow("the user's own tenant") << "op@plant-x"
                                           << "5f0e8a4c-1111-4222-8333-444455556666";
    QTest::newRow("unknown user: first tenant") << "nobody"
                                                << "9b1c0d2e-7a31-4f6b-8c11-3e5d2a4b6c70";
}

void TestCloudClient::tenantFromUsersResponse()
{
    QFETCH(QString, user);
    QFETCH(QString, tenant);
    const QString users = QString::fromUtf8(Fixture(QStringLiteral("users.json")));
    QVERIFY(!users.isEmpty());
    QCOMPARE(FindTenantId(users, user), std::optional<QString>(tenant));
    // A user who is listed but has no tenants gives no id at all, rather than another user's
    // tenant.
    QCOMPARE(FindTenantId(QStringLiteral(R"({"items":[{"userName":"op@plant-x","tenants":[]}]})"), user),
        std::nullopt);
}

// Regions become parents; only locations whose parent is one of those regions become plants, in
// fixture order.
void TestCloudClient::plantsFromLocationsResponse()
{
    const QString locations = QString::fromUtf8(Fixture(QStringLiteral("locations.json")));
    QVERIFY(!locations.isEmpty());
    const CloudLocationLists lists = ParseLocationLists(locations);

    QStringList parents;
    for (const CloudLocation &parent : lists.parents)
        parents.append(parent.twinReferenceId + QLatin1Char('=') + parent.name);
    QCOMPARE(parents, (Strings({"P-NORTH=North Region", "P-SOUTH=South Region"})));

    // The pump station's parent is no region of the list, so it is left out.
    QStringList plants;
    for (const CloudLocation &plant : lists.plants)
        plants.append(plant.twinReferenceId + QLatin1Char('=') + plant.name);
    QCOMPARE(plants, (Strings({"WTP-01=Lakeside WTP", "WWTP-02=River WWTP", "RES-04=Hill Reservoir"})));

    // An answer without items yields no plants rather than an error.
    QVERIFY(ParseLocationLists(QStringLiteral("{}")).plants.isEmpty());
}

// The rows cover marks, a single character and the empty password.
void TestCloudClient::passwordScrambleRoundTrip_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("letters and digits") << "Secret42";
    QTest::newRow("marks and spaces") << "p w-1@x!";
    QTest::newRow("one character") << "z";
    QTest::newRow("empty") << "";
}

void TestCloudClient::passwordScrambleRoundTrip()
{
    QFETCH(QString, password);
    const QString stored = ScramblePassword(password);
    // The stored form is always seven characters longer: "Secret42" has 8 characters and is stored
    // as 15.
    QCOMPARE(stored.size(), password.size() + 7);
    QVERIFY(stored.startsWith(QStringLiteral("|~")));
    // A single character can occur in the scrambled text by chance, so only longer passwords must
    // not appear verbatim.
    if (password.size() > 1)
        QVERIFY(!stored.contains(password));
    QCOMPARE(UnscramblePassword(stored), password);
}

// A secret set in the environment replaces the built-in one, and it is form-encoded like every
// other field: "s3cr-et" is sent as "s3cr%2Det".
void TestCloudClient::loginSendsFormBody_data()
{
    QTest::addColumn<QByteArray>("secretSetting");
    QTest::addColumn<QByteArray>("encodedSecret");
    QTest::newRow("built-in secret") << QByteArray()
                                     << QByteArray("6A1D3C52%2D9E47%2D4B0F%2DA2C8%2D7D15E93B04F6");
    QTest::newRow("secret from the environment") << QByteArray("s3cr-et") << QByteArray("s3cr%2Det");
}

void TestCloudClient::loginSendsFormBody()
{
    QFETCH(QByteArray, secretSetting);
    QFETCH(QByteArray, encodedSecret);
    // The built-in row leaves the variable unset, as initTestCase and cleanup leave it.
    if (!secretSetting.isEmpty())
        qputenv("NORVTAMO_CLOUD_CLIENT_SECRET", secretSetting);

    // Starting from "stale" shows that the login overwrites the token rather than leaving it as it
    // was.
    QString token = QStringLiteral("stale");
    // With true, the success box checked below is shown; loginAnswered passes false and sees no
    // box on success.
    CloudLogin(token, true);
    QCOMPARE(token, QStringLiteral("eyJ0.abc-def_1"));
    QCOMPARE(
        Prompts(m_app->ui.boxes), QStringLiteral("Successfully connected and logged into Ventara Kiv DM"));

    // Exactly one request: no retry and no second call.
    QCOMPARE(m_server->requests().size(), 1);
    const TestHttpsServer::Request &request = m_server->requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, kTokenPath);
    // No port in Host, because the login URL uses the default 443.
    QCOMPARE(request.header("Host"), QByteArray("api-test.example"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // A single Content-Length header that matches the body size.
    QCOMPARE(request.headerCount("Content-Length"), 1);
    QCOMPARE(request.header("Content-Length"), QByteArray::number(request.body.size()));
    // The fields come in this fixed order, each value form-encoded; the password "p w-1" is sent
    // as "p+w%2D1".
    QCOMPARE(request.body,
        "client_id=TAMOARTInterface&client_secret=" + encodedSecret
            + "&username=op%40plant%2Dx&password=p+w%2D1&grant_type=password&scope=FFAccessAPI");
}

// A refused login lists each parsed error as "Code: Description" on its own line after the status.
// A 401 without a body ends right after "401: ". When access_token is not the first member, the
// token read is "Bearer", the first member's value, and no box is shown.
void TestCloudClient::loginAnswered_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("message");

    QTest::newRow("refused with errors")
        << 400
        << QByteArray(R"({"error":"invalid_grant","error_description":"invalid_username_or_password"})") << ""
        << "Login Failed\r\nReturn Status: 400: error: invalid_grant\r\n"
           "error_description: invalid_username_or_password\r\n";
    QTest::newRow("unauthorized without body") << 401 << QByteArray() << ""
                                               << "Login Failed\r\nReturn Status: 401: ";
    QTest::newRow("token not the first member")
        << 200 << QByteArray(R"({"token_type":"Bearer","access_token":"abc"})") << "Bearer"
        << "";
}

void TestCloudClient::loginAnswered()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, token);
    QFETCH(QString, message);
    // The reason phrase does not matter here; only the status and the body do.
    m_tokenResponse = TestHttpsServer::Json(status, "Status", body);

    QString received = QStringLiteral("stale");
    CloudLogin(received, false);
    QCOMPARE(received, token);
    QCOMPARE(Prompts(m_app->ui.boxes), message);
    // Login failures are shown in a box whose buttons value is 0, unlike the transport errors in
    // loginWithoutAnswer, whose value is 16.
    if (!message.isEmpty())
        QCOMPARE(m_app->ui.boxes.first().buttons, 0);
}

// "portal.example" has no dash, so BuildApiBaseUrl gives an empty base. The login fails in a box
// without any request reaching a server.
void TestCloudClient::loginWithoutDashSendsNothing()
{
    AppCsv().CsvSettings.ExpUrl = QStringLiteral("https://portal.example");
    QString token = QStringLiteral("stale");
    CloudLogin(token, true);
    QCOMPARE(token, QString());
    QCOMPARE(m_app->ui.boxes.size(), 1);
    QVERIFY2(m_app->ui.boxes.first().prompt.startsWith(QStringLiteral("Login Failed\r\n")),
        qPrintable(m_app->ui.boxes.first().prompt));
    QVERIFY(m_server->requests().isEmpty());
}

// A refused connection is expected to report error 1, and a certificate from the untrusted CA
// error 6.
void TestCloudClient::loginWithoutAnswer_data()
{
    QTest::addColumn<bool>("untrustedCertificate");
    QTest::addColumn<QString>("errorNumber");
    QTest::newRow("connection refused") << false << "1";
    QTest::newRow("certificate from an unknown CA") << true << "6";
}

void TestCloudClient::loginWithoutAnswer()
{
    QFETCH(bool, untrustedCertificate);
    QFETCH(QString, errorNumber);
    // No server started in initTestCase listens for the "closed" host, so that connection is
    // refused; the "untrusted" host reaches m_untrustedServer.
    AppCsv().CsvSettings.ExpUrl = untrustedCertificate ? QStringLiteral("https://portal-untrusted.example")
                                                       : QStringLiteral("https://portal-closed.example");

    QString token = QStringLiteral("stale");
    CloudLogin(token, true);
    QCOMPARE(token, QString());
    QCOMPARE(m_app->ui.boxes.size(), 1);
    const RecordingUi::Box &box = m_app->ui.boxes.first();
    // Failures to get any answer use this title and buttons value 16, unlike the "Login Failed"
    // boxes.
    QCOMPARE(box.title, QStringLiteral("WinHTTP Request"));
    QCOMPARE(box.buttons, 16);
    QVERIFY2(box.prompt.startsWith(QStringLiteral("Error ") + errorNumber + QStringLiteral(" occured!\r\n")),
        qPrintable(box.prompt));
    // The handshake fails before any request bytes are read, so the server with the unknown CA
    // records nothing.
    QVERIFY(m_untrustedServer->requests().isEmpty());
}

// A login status of 0 means the login reaches the untrusted server. A 200 answer whose body is
// "{}" has no token and shows no message at all.
void TestCloudClient::failedLoginSendsNoFile_data()
{
    QTest::addColumn<int>("loginStatus"); // 0: the login reaches a server with an unknown CA
    QTest::addColumn<QString>("message");
    QTest::newRow("login refused") << 401 << QStringLiteral("Login Failed\r\nReturn Status: 401: ");
    QTest::newRow("no token in the answer") << 200 << QString();
    QTest::newRow("wrong certificate") << 0 << QStringLiteral("Error 6 occured!\r\n");
}

// The login's own failure is what the user sees; no request carries the
// file (nor an empty bearer token), and the run reports failure.
void TestCloudClient::failedLoginSendsNoFile()
{
    QFETCH(int, loginStatus);
    QFETCH(QString, message);
    if (loginStatus == 0)
        AppCsv().CsvSettings.ExpUrl = QStringLiteral("https://portal-untrusted.example");
    else
        m_tokenResponse = TestHttpsServer::Json(loginStatus, "Status", loginStatus == 200 ? "{}" : "");
    // A header-only CSV is enough, because the upload must never be attempted.
    AppCsv().LastCsvFilePath = WriteCsv("\"StartTime\",\"StopTime\",\"Tag\",\"Value\"\r\n");

    QVERIFY(!RunCsvUpload());
    // Neither server may see the upload path, so an upload with an empty bearer token is never
    // sent.
    for (const TestHttpsServer *server : {m_server.get(), m_untrustedServer.get()}) {
        for (const TestHttpsServer::Request &request : server->requests())
            QVERIFY2(request.target != kUploadPath, request.raw.constData());
    }
    // One box exactly when a message is expected; the row without a token shows none.
    QCOMPARE(m_app->ui.boxes.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QVERIFY2(
            m_app->ui.boxes.first().prompt.startsWith(message), qPrintable(m_app->ui.boxes.first().prompt));
}

void TestCloudClient::uploadMatchesWireFormat()
{
    // The login keeps the configured port; the upload always goes to 443.
    AppCsv().CsvSettings.ExpUrl = QStringLiteral("https://portal-test.example:8443");
    // Three data rows under the header, which the activity line later reports as "Rows in file 3".
    const QByteArray csv = "\"StartTime\",\"StopTime\",\"Tag\",\"Value\"\r\n"
                           "\"2021/3/7 6:00\",\"2021/3/7 6:59\",\"FT-101\",\"12.5\"\r\n"
                           "\"2021/3/7 7:00\",\"2021/3/7 7:59\",\"FT-101\",\"13\"\r\n"
                           "\"2021/3/7 6:00\",\"2021/3/7 6:59\",\"LT-7\",\"2.25\"\r\n";
    AppCsv().LastCsvFilePath = WriteCsv(csv);

    QVERIFY(RunCsvUpload());
    QVERIFY(m_app->app.logContains(QStringLiteral("Start of file upload")));

    // The login alone goes to 8443, and its Host carries the port.
    QCOMPARE(m_server8443->requests().size(), 1);
    const TestHttpsServer::Request &login = m_server8443->requests().at(0);
    QCOMPARE(login.target, kTokenPath);
    QCOMPARE(login.header("Host"), QByteArray("api-test.example:8443"));

    // The upload alone goes to 443, whose Host carries no port.
    QCOMPARE(m_server->requests().size(), 1);
    const TestHttpsServer::Request &upload = m_server->requests().at(0);
    QVERIFY2(upload.raw.startsWith("POST " + kUploadPath + " HTTP/1.1\r\n"), upload.raw.constData());
    QCOMPARE(upload.header("Host"), QByteArray("api-test.example"));
    QCOMPARE(upload.header("Content-Type"), "multipart/form-data; boundary=" + kBoundary);
    QCOMPARE(upload.header("Authorization"), QByteArray("Bearer eyJ0.abc-def_1"));
    QCOMPARE(upload.header("Accept"), QByteArray("*/*"));
    QCOMPARE(upload.header("Accept-Encoding"), QByteArray("gzip, deflate, br"));
    QCOMPARE(upload.header("Connection"), QByteArray("keep-alive"));
    QCOMPARE(upload.header("User-Agent"), QByteArray("Uploader"));
    // Only the relative order of these five headers is checked; Host, User-Agent and
    // Content-Length may come anywhere.
    const QList<QByteArray> fiveInOrder
        = {"Content-Type", "Authorization", "Accept", "Accept-Encoding", "Connection"};
    QList<QByteArray> sent;
    for (const auto &header : upload.headers) {
        if (fiveInOrder.contains(header.first))
            sent.append(header.first);
    }
    QCOMPARE(sent, fiveInOrder);
    // A single part named "file" with the CSV's own filename and text/csv. The file is followed by
    // CRLF, the closing boundary with "--" and a final CRLF.
    QCOMPARE(upload.body,
        "--" + kBoundary
            + "\r\n"
              "Content-Disposition: form-data; name=\"file\"; filename=\"out_20210307.csv\"\r\n"
              "Content-Type: text/csv\r\n\r\n"
            + csv + "\r\n--" + kBoundary + "--\r\n");

    const QString path = AppCsv().LastCsvFilePath;
    const QString summary = QStringLiteral("ImportedRecords=3\r\nMatchedTags=2\r\n");
    // Activity shows the file, the row count and the summary parsed from the 201 answer's fixture,
    // in that order.
    QCOMPARE(m_app->ui.activity,
        (QStringList{QStringLiteral("File Uploaded ") + path, QStringLiteral("Rows in file 3"), summary}));
    QCOMPARE(Prompts(m_app->ui.boxes),
        QStringLiteral("File successfully uploaded\r\n") + path + QStringLiteral("\r\n\r\n") + summary);
    // The status is kept as the text "201".
    QCOMPARE(CloudUpload().UploadStatusCode, QStringLiteral("201"));
    QCOMPARE(CloudUpload().CsvRowCount, 3);
}

// "requests" counts what m_server on port 443 records. Login plus upload gives 2. A login to the
// closed host sends nothing there, which gives 0. A missing file gives 1, because only the login
// is sent.
void TestCloudClient::uploadFailures_data()
{
    QTest::addColumn<int>("uploadStatus");
    QTest::addColumn<QByteArray>("uploadBody");
    QTest::addColumn<bool>("serverReachable");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QString>("lastMessage");
    QTest::addColumn<int>("requests");

    QTest::newRow("unauthorized") << 401 << QByteArray(R"({"error":"token expired"})") << true << true
                                  << R"(File upload failed!  Response = '&{"error":"token expired"}')" << 2;
    // Only 201 counts as success, so 200 with a body is reported as a failure.
    QTest::newRow("200 is not success")
        << 200 << QByteArray("ok") << true << true << "File upload failed!  Response = '&ok'" << 2;
    // The login fails first: its message is the only one, nothing is sent.
    QTest::newRow("connection refused") << 201 << QByteArray() << false << true << "" << 0;
    // No upload request is sent when the file is missing, and the message carries an empty
    // response.
    QTest::newRow("no file written") << 201 << QByteArray() << true << false
                                     << "File upload failed!  Response = ''" << 1;
}

void TestCloudClient::uploadFailures()
{
    QFETCH(int, uploadStatus);
    QFETCH(QByteArray, uploadBody);
    QFETCH(bool, serverReachable);
    QFETCH(bool, fileExists);
    QFETCH(QString, lastMessage);
    QFETCH(int, requests);

    m_uploadResponse = TestHttpsServer::Json(uploadStatus, "Status", uploadBody);
    // The upload's own answer is never reached here, because the login fails first.
    if (!serverReachable)
        AppCsv().CsvSettings.ExpUrl = QStringLiteral("https://portal-closed.example");
    AppCsv().LastCsvFilePath = fileExists ? WriteCsv("\"StartTime\",\"StopTime\",\"Tag\",\"Value\"\r\n")
                                          : m_dir->path() + QStringLiteral("/never_written.csv");

    QVERIFY(!RunCsvUpload());
    QVERIFY(!m_app->ui.boxes.isEmpty());
    // The upload message is checked only when the login could succeed; otherwise the last box is
    // the login's transport error.
    if (serverReachable)
        QCOMPARE(m_app->ui.boxes.last().prompt, lastMessage);
    QCOMPARE(m_server->requests().size(), requests);
    if (!serverReachable) { // the login reported its own failure, and that was all
        QCOMPARE(m_app->ui.boxes.size(), 1);
        QCOMPARE(m_app->ui.boxes.first().title, QStringLiteral("WinHTTP Request"));
    }
    // A failed run adds no activity lines.
    QVERIFY(m_app->ui.activity.isEmpty());
}

// The member upload differs from RunCsvUpload's: the part is named "uploadfile", its type is
// application/octet-stream and nothing follows the closing boundary. 201 counts as success here,
// and 202 does not.
void TestCloudClient::uploadCsvFileMember()
{
    const QByteArray csv = "\"StartTime\",\"StopTime\",\"Tag\",\"Value\"\r\n";
    CRequestUploadFileCSV upload;
    // The API base is given directly, so no BuildApiBaseUrl step runs.
    upload.Url = QStringLiteral("https://api-test.example");
    upload.PlantID = QStringLiteral("plant-7");
    upload.filepath = WriteCsv(csv);
    upload.AccessToken = QStringLiteral("tok");
    upload.UploadCSVFile();
    QVERIFY(upload.IsSuccessful);

    QCOMPARE(m_server->requests().size(), 1);
    const TestHttpsServer::Request &request = m_server->requests().first();
    QCOMPARE(request.target, kUploadPath);
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
    QCOMPARE(request.header("Content-Type"), "multipart/form-data; boundary=" + kBoundary);
    QCOMPARE(request.body,
        "--" + kBoundary
            + "\r\n"
              "Content-Disposition: form-data; name=\"uploadfile\"; filename=\"out_20210307.csv\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\n"
            + csv + "\r\n--" + kBoundary + "--");

    m_uploadResponse = TestHttpsServer::Json(202, "Accepted", {});
    upload.UploadCSVFile();
    QVERIFY(!upload.IsSuccessful);
}

void TestCloudClient::lookups()
{
    // Both look-ups return the answer body unchanged, which is compared with the fixtures byte for
    // byte.
    const QString users = GetUsersCSV(QStringLiteral("tok"));
    QCOMPARE(users.toUtf8(), Fixture(QStringLiteral("users.json")));
    // The tenant is chosen for the configured user, and the next request's path carries it.
    const std::optional<QString> tenant = FindTenantId(users, AppCsv().CsvSettings.ExpUser);
    QVERIFY(tenant);
    const QString locations = GetLocationsCSV(*tenant, QStringLiteral("tok"));
    QCOMPARE(locations.toUtf8(), Fixture(QStringLiteral("locations.json")));
    QVERIFY(m_app->ui.boxes.isEmpty());

    // Two GETs, each with the given bearer token and a JSON Accept header.
    QCOMPARE(m_server->requests().size(), 2);
    for (const TestHttpsServer::Request &request : m_server->requests()) {
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    }
    QCOMPARE(m_server->requests().at(1).target,
        QByteArray("/enterprise/twin/v1/digitaltwin/ref/5f0e8a4c-1111-4222-8333-444455556666/Descendants"));
}

// An error status gives a fixed return string and one box with the status, one box per call in
// call order.
void TestCloudClient::lookupErrors()
{
    m_usersResponse = TestHttpsServer::Json(403, "Forbidden", "{}");
    m_locationsResponse = TestHttpsServer::Json(500, "Internal Server Error", "{}");
    QCOMPARE(GetUsersCSV(QStringLiteral("tok")), QStringLiteral("Error in GetUsers"));
    QCOMPARE(GetLocationsCSV(QStringLiteral("t1"), QStringLiteral("tok")),
        QStringLiteral("Error in GetLocationsCSV"));
    QCOMPARE(Prompts(m_app->ui.boxes),
        QStringLiteral(
            "GetUsers response returned error 403\n---\nGetLocations response returned error 500"));
}

// "tcp" is a plain TCP listener that accepts and never starts TLS. "silent" reads the request and
// never answers. "https" answers normally, trickled or not.
void TestCloudClient::requestLimits_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("trickleMs");
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<QString>("reason");

    // The default cap, used by every row except the one that tests the cap.
    const qint64 noCap = CloudHttpLimits().maxResponseBytes;
    const QString late = QStringLiteral("The request did not finish within 1.5 seconds.");
    QTest::newRow("accepts and never starts TLS") << "tcp" << 0 << 0 << noCap << late;
    QTest::newRow("reads the request and never answers") << "silent" << 0 << 0 << noCap << late;
    // 200 "a"s plus the JSON around them, one byte per 100 ms, need more than 20 seconds, far past
    // the 1.5 s deadline, while no single gap comes near the 60 s inactivity limit.
    QTest::newRow("trickles a byte every 100 ms") << "https" << 100 << 200 << noCap << late;
    // The 5000-byte token alone exceeds the 1000-byte cap.
    QTest::newRow("answer over the cap")
        << "https" << 0 << 5000 << qint64(1000)
        << QStringLiteral("The response is larger than 1000 bytes; it was not read.");
}

// Each request ends within its overall deadline however the server behaves,
// and reads no more than the cap; the inactivity limit alone would wait a
// minute for every byte.
void TestCloudClient::requestLimits()
{
    QFETCH(QString, server);
    QFETCH(int, trickleMs);
    QFETCH(int, bodyBytes);
    QFETCH(qint64, cap);
    QFETCH(QString, reason);
    CloudHttpLimits limits;
    limits.deadlineMs = 1500;
    // The inactivity limit is large on purpose, so only the deadline or the cap can end these
    // requests.
    limits.inactivityMs = 60000;
    limits.maxResponseBytes = cap;
    SetCloudHttpLimits(limits);

    // Declared outside the branch so that it keeps listening until the login is over.
    QTcpServer tcp;
    if (server == QLatin1String("tcp")) {
        QVERIFY(tcp.listen(testhosts::Address(QStringLiteral("api-silent.example")), 443));
        // "portal-silent.example" becomes "api-silent.example", where only this plain TCP listener
        // waits.
        AppCsv().CsvSettings.ExpUrl = QStringLiteral("https://portal-silent.example");
    }
    // bodyBytes sets the token's length and with it the size of the answer.
    m_tokenResponse
        = TestHttpsServer::Json(200, "OK", "{\"access_token\":\"" + QByteArray(bodyBytes, 'a') + "\"}");
    m_tokenResponse.silent = server == QLatin1String("silent");
    m_tokenResponse.trickleMs = trickleMs;

    QElapsedTimer clock;
    clock.start();
    QString token = QStringLiteral("stale");
    CloudLogin(token, true);
    // 5 seconds leaves room above the 1.5 s deadline for the handshake and for scheduling.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(token, QString());
    QCOMPARE(m_app->ui.boxes.size(), 1);
    QCOMPARE(m_app->ui.boxes.first().title, QStringLiteral("WinHTTP Request"));
    // The reason follows the "occured!" line, so the ending identifies which limit stopped the
    // request.
    QVERIFY2(m_app->ui.boxes.first().prompt.endsWith(QStringLiteral(" occured!\r\n") + reason),
        qPrintable(m_app->ui.boxes.first().prompt));
}

// Only the upload answer is trickled, at 200 ms a byte; the login answers at once, so the deadline
// ends the upload.
void TestCloudClient::uploadWithinTheDeadline()
{
    CloudHttpLimits limits;
    limits.deadlineMs = 1500;
    SetCloudHttpLimits(limits);
    m_uploadResponse.trickleMs = 200;
    AppCsv().LastCsvFilePath = WriteCsv("\"StartTime\",\"StopTime\",\"Tag\",\"Value\"\r\n");

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!RunCsvUpload());
    QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
    // The timed-out upload reports an empty response; the reason appears only in the log.
    QCOMPARE(m_app->ui.boxes.last().prompt, QStringLiteral("File upload failed!  Response = ''"));
    QVERIFY(m_app->app.logContains(
        QStringLiteral("File upload request failed: The request did not finish within 1.5 seconds.")));
}

void TestCloudClient::largeAnswerUnderTheDefaultCap()
{
    // A tenant with many locations: 4 MiB of answer is read whole.
    QByteArray items = R"({"items":[)";
    // Items are appended until the answer has at least 4 * 1024 * 1024 = 4194304 bytes; a final
    // item closes the list.
    while (items.size() < 4 * 1024 * 1024)
        items += R"({"categoryId":"1","twinReferenceId":"R-000000","name":"Reservoir 000000"},)";
    items += R"({"categoryId":"1"}],"searchOption":{}})";
    m_locationsResponse = TestHttpsServer::Json(200, "OK", items);
    // The same length back shows the whole answer was read under the default cap.
    QCOMPARE(GetLocationsCSV(QStringLiteral("t1"), QStringLiteral("tok")).size(), items.size());
    QVERIFY(m_app->ui.boxes.isEmpty());
}

// Each row redirects one call; only the last keeps the redirect within the origin.
void TestCloudClient::redirects_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("sameOrigin");
    QTest::newRow("login to another origin") << "login" << kTokenPath << false;
    QTest::newRow("users look-up to another origin")
        << "users" << QByteArray("/enterprise/core/v1/user") << false;
    QTest::newRow("upload to another origin") << "upload" << kUploadPath << false;
    QTest::newRow("login within the origin") << "login" << kTokenPath << true;
}

// A redirect never takes the bearer token or the form body with the user's
// password to another origin; within the origin it is followed.
void TestCloudClient::redirects()
{
    QFETCH(QString, call);
    QFETCH(QByteArray, path);
    QFETCH(bool, sameOrigin);
    const QByteArray location = sameOrigin
        ? QByteArray("/connect/token2")
        : "https://127.0.0.1:" + QByteArray::number(m_otherServer->port()) + path;
    // 307 keeps the method and the body, so a followed login would resend the form with the
    // password.
    TestHttpsServer::Response redirect = TestHttpsServer::Json(307, "Temporary Redirect", {});
    redirect.headers = {{"Location", location}};
    // Copied now so the handler answers with the token response this test started with.
    const TestHttpsServer::Response token = m_tokenResponse;
    m_server->setHandler([&](const TestHttpsServer::Request &request) {
        // Checked first because "/connect/token2" also starts with kTokenPath and would otherwise
        // get the redirect again.
        if (request.target == "/connect/token2")
            return token;
        // A prefix match, so the users look-up with "?expand=tenant" is redirected too.
        if (request.target.startsWith(path))
            return redirect;
        // For the users and upload rows the login is answered normally, so the redirected call
        // itself is reached.
        if (request.target == kTokenPath)
            return token;
        return TestHttpsServer::Json(404, "Not Found", "{}");
    });
    // Needed only by the upload row, which runs the whole upload.
    AppCsv().LastCsvFilePath = WriteCsv("\"StartTime\",\"StopTime\",\"Tag\",\"Value\"\r\n");

    QString token2;
    bool succeeded = false;
    if (call == QLatin1String("login")) {
        CloudLogin(token2, false);
        succeeded = !token2.isEmpty();
    } else if (call == QLatin1String("users")) {
        succeeded = GetUsersCSV(QStringLiteral("tok")) != QLatin1String("Error in GetUsers");
    } else {
        succeeded = RunCsvUpload();
    }

    // The call succeeds exactly when the redirect stays within the origin.
    QCOMPARE(succeeded, sameOrigin);
    // Nothing, neither the token nor the password, may reach the other origin.
    QVERIFY(m_otherServer->requests().isEmpty());
    if (sameOrigin) {
        // Followed, with the form body; Qt may send the first request twice
        // on its connection, always to this origin.
        QVERIFY(m_server->requests().size() >= 2);
        // The last request is the followed one to the relative target.
        QCOMPARE(m_server->requests().last().target, QByteArray("/connect/token2"));
        QCOMPARE(m_server->requests().last().body, m_server->requests().first().body);
        return;
    }
    // The refusal names the target and the allowed origin with its port written out, 443.
    const QString refused = QStringLiteral("The service redirected the request to '")
        + QString::fromUtf8(location)
        + QStringLiteral("'; only redirects within https://api-test.example:443 are followed.");
    // A refused upload is reported in the log with its reason; the other calls show it in a box
    // after the "occured!" line.
    if (call == QLatin1String("upload")) {
        QVERIFY2(m_app->app.logContains(QStringLiteral("File upload request failed: ") + refused),
            qPrintable(m_app->app.logText()));
    } else {
        QVERIFY(!m_app->ui.boxes.isEmpty());
        QVERIFY2(m_app->ui.boxes.first().prompt.endsWith(QStringLiteral(" occured!\r\n") + refused),
            qPrintable(m_app->ui.boxes.first().prompt));
    }
}

// Builds the application object itself instead of using QTEST_MAIN, so that testhosts::Enter runs
// before it.
int main(int argc, char *argv[])
{
    testhosts::Enter(); // first, while this process has one thread
    QCoreApplication app(argc, argv);
    TestCloudClient test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_cloudclient.moc"
