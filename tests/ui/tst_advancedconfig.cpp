// The advanced settings dialog on real widgets: loading, the clamping and
// messages of Apply, the configuration password, the CSV keys with the
// process-wide CSV settings, Save, and the plant list from a real local
// HTTPS server.

#include "ConfigWindowTestSupport.h"
#include "csvcloud/CsvSettings.h"

#include "TestHosts.h"
#include "TestHttpsServer.h"

#include "ui/CommonConfigAdvanced.h"

#include "config/KIVConfiguration.h"
#include "csvcloud/CloudHttp.h"
#include "csvcloud/PasswordScramble.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <memory>

namespace {

// Writes straight into the process-wide configuration, so a test can set what the dialog loads
// when it is constructed, or what its checks start from.
void SetItem(const QString &key, const QString &value)
{
    AppConfiguration().setItem(key, value);
}

// Reads a key back from the process-wide configuration; the tests compare it after the dialog's
// check or save commands to see what was stored.
QString Item(const QString &key)
{
    return AppConfiguration().item(key);
}

// A canned server answer from tests/data/csvcloud under the directory in NT_SOURCE_DIR; a file
// that cannot be opened yields an empty body, so a test using it fails on its comparisons rather
// than here.
QByteArray Fixture(const QString &name)
{
    QFile file(qEnvironmentVariable("NT_SOURCE_DIR") + QStringLiteral("/tests/data/csvcloud/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test builds its own UiTestApp and dialog, so the recorded boxes and the prompt counters
// start at zero. Only the certificate directory, the HTTPS server and the locations answer outlive
// a single test.
class tst_AdvancedConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void loadShowsTheStoredValues();
    void throttleEnablesItsControls();
    void numbersAreClamped_data();
    void numbersAreClamped();
    void refusedFieldStoresNothing();
    void csvOutputRequired_data();
    void csvOutputRequired();
    void configurationPassword_data();
    void configurationPassword();
    void csvKeysFollowTheControls();
    void saveWritesTheFile_data();
    void saveWritesTheFile();
    void plantList();
    void failedLookupKeepsThePlantList();

private:
    // Holds the generated CA, server certificate and key for the whole run; the server is built
    // from them.
    QTemporaryDir m_certDir;
    std::unique_ptr<TestHttpsServer> m_server;
    // What the server answers to any request ending in /Descendants; the plant tests set it before
    // clicking Load, and the handler reads it only when a request arrives.
    TestHttpsServer::Response m_locations;
};

void tst_AdvancedConfig::initTestCase()
{
    QVERIFY(m_certDir.isValid());
    QString error;
    // Creates a CA and a server certificate for the name api-test.example in the temporary
    // directory; on failure the CA path is empty and error says why.
    const TestCertificates certs = MakeTestCertificates(m_certDir.path(), QStringLiteral("ui-"),
        QStringLiteral("Advanced Dialog Test CA"), QStringLiteral("api-test.example"), error);
    QVERIFY2(!certs.caCertificate.isEmpty(), qPrintable(error));
    // Points SSL_CERT_FILE at the generated CA, so the client can verify the test server's
    // certificate.
    qputenv("SSL_CERT_FILE", certs.caCertificate.toLocal8Bit());
    // Clears every proxy variable in both spellings, so requests go straight to the local server
    // and not through a proxy named by the environment.
    for (const char *name :
        {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    // Built even when the test hosts are not ready; only listening depends on them.
    m_server = std::make_unique<TestHttpsServer>(certs.serverCertificate, certs.serverKey);
    if (!testhosts::Ready())
        return; // the two tests that need it skip
    // Port 443 is the HTTPS default, so a URL with no port reaches this server at the address the
    // test hosts give for the name.
    QVERIFY(m_server->listen(testhosts::Address(QStringLiteral("api-test.example")), 443));
    // The handler captures this and reads m_locations on each request, so a test may change the
    // answer between two clicks of Load. The token and user endpoints get fixed answers, and any
    // other target gets 404 with no body.
    m_server->setHandler([this](const TestHttpsServer::Request &request) {
        TestHttpsServer::Response response;
        if (request.target == "/connect/token")
            response.body = "{\"access_token\":\"tok-1\",\"expires_in\":3600}";
        else if (request.target == "/enterprise/core/v1/user?expand=tenant")
            response.body = Fixture(QStringLiteral("users.json"));
        else if (request.target.endsWith("/Descendants"))
            response = m_locations;
        else
            response.status = 404;
        return response;
    });
}

// Nothing to undo between tests: the app and dialog of each test are locals.
void tst_AdvancedConfig::cleanup() { }

void tst_AdvancedConfig::loadShowsTheStoredValues()
{
    UiTestApp t;
    // Several stored values are malformed or out of range on purpose; the checks below show what
    // loading makes of each.
    SetItem(QStringLiteral("OPTIONS\\LOG_VERBOSITY"), QStringLiteral("4"));
    SetItem(QStringLiteral("OPTIONS\\KEEP_LOGS_FOR"), QStringLiteral("14 days"));
    SetItem(QStringLiteral("OPTIONS\\REFRESH_LOGSIZE"), QStringLiteral("150000"));
    SetItem(QStringLiteral("OPTIONS\\REFRESH_LOG_SECONDS"), QStringLiteral("soon"));
    SetItem(QStringLiteral("OPTIONS\\REFRESH_STATUS_SECONDS"), QStringLiteral("2.5"));
    SetItem(QStringLiteral("SOURCE\\RECOVERY\\ATTEMPTS"), QStringLiteral("x"));
    SetItem(QStringLiteral("TARGET\\RECOVERY\\SECONDS"), QStringLiteral(""));
    SetItem(QStringLiteral("OPTIONS\\PERFORMANCE\\POLL_WAIT"), QStringLiteral("n/a"));
    SetItem(QStringLiteral("OPTIONS\\ENCRYPT_PROTECT_CONFIG"), QStringLiteral(" yes "));
    SetItem(QStringLiteral("OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT"), QStringLiteral("Y"));
    SetItem(QStringLiteral("OPTIONS\\PERFORMANCE\\MSG_BEFORE"), QStringLiteral("false"));
    SetItem(QStringLiteral("CSV\\CSV_OUTPUT"), QStringLiteral("YES"));
    SetItem(QStringLiteral("CSV\\CSV_INPUT"), QStringLiteral("yes"));
    SetItem(QStringLiteral("CSV\\CSV_OUT_OVERWRITE"), QStringLiteral("YES"));
    SetItem(QStringLiteral("CSV\\CSV_EXP_PWD"), ScramblePassword(QStringLiteral("cloud-pw")));
    SetItem(QStringLiteral("CSV\\CSV_EXP_PLANT"), QStringLiteral("Lakeside WTP"));

    // The dialog reads the configuration when it is built, so every SetItem above has to come
    // first.
    CommonConfigAdvanced dialog;
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Advanced Configuration"));
    QCOMPARE(Child<QComboBox>(&dialog, "o_log_level")->currentText(), QStringLiteral("4"));
    QCOMPARE(Child<QComboBox>(&dialog, "o_log_level")->count(), 10);
    QCOMPARE(Child<QLineEdit>(&dialog, "o_log_keepdays")->text(), QStringLiteral("14 days"));
    // Loading clamps and falls back: 150000 is shown as 99999, "soon" as 30, "2.5" as 2, "x" as
    // 99, an empty value as 5 and "n/a" as 500.
    QCOMPARE(Child<QLineEdit>(&dialog, "o_display_bytes")->text(), QStringLiteral("99999"));
    QCOMPARE(Child<QLineEdit>(&dialog, "o_display_log")->text(), QStringLiteral("30"));
    QCOMPARE(Child<QLineEdit>(&dialog, "o_display_status")->text(), QStringLiteral("2"));
    QCOMPARE(Child<QLineEdit>(&dialog, "o_source_reconnect_total")->text(), QStringLiteral("99"));
    QCOMPARE(Child<QLineEdit>(&dialog, "o_tamo_reconnect_second")->text(), QStringLiteral("5"));
    QCOMPARE(Child<QLineEdit>(&dialog, "txtPollWait")->text(), QStringLiteral("500"));
    // " yes " with blanks counts as set, while "Y" does not check o_require_interactive and
    // "false" selects the disabled message-before option.
    QVERIFY(Child<QCheckBox>(&dialog, "o_protect_encrypt")->isChecked());
    QVERIFY(!Child<QCheckBox>(&dialog, "o_require_interactive")->isChecked());
    QVERIFY(Child<QRadioButton>(&dialog, "optMsgBeforeDisabled")->isChecked());
    QVERIFY(Child<QCheckBox>(&dialog, "chkOutputCSV")->isChecked());
    // CSV_OUTPUT "YES" checks its box, but CSV_INPUT "yes" leaves chkInputCSV unchecked.
    QVERIFY(!Child<QCheckBox>(&dialog, "chkInputCSV")->isChecked());
    QVERIFY(Child<QRadioButton>(&dialog, "optOutputFileExist_0")->isChecked());
    // The password is stored scrambled, yet the edit shows the plain text behind a password echo
    // mode.
    QCOMPARE(Child<QLineEdit>(&dialog, "txtVTRPwd")->text(), QStringLiteral("cloud-pw"));
    QCOMPARE(Child<QLineEdit>(&dialog, "txtVTRPwd")->echoMode(), QLineEdit::Password);
    QCOMPARE(Child<QComboBox>(&dialog, "cboVTRPlant")->currentText(), QStringLiteral("Lakeside WTP"));
    // All three launcher buttons are expected to be disabled in this setup.
    for (const char *launcher : {"LaunchCacheConfig", "LaunchUnitConfig", "LaunchAInfoConfig"})
        QVERIFY(!Child<QPushButton>(&dialog, launcher)->isEnabled());
    // Loading bad values raises no message box; they are corrected silently.
    QVERIFY(t.ui.boxes.isEmpty());
}

void tst_AdvancedConfig::throttleEnablesItsControls()
{
    UiTestApp t;
    // The blanks and mixed case test that loading still reads this as enabled.
    SetItem(QStringLiteral("OPTIONS\\PERFORMANCE\\THROTTLE"), QStringLiteral(" True "));
    CommonConfigAdvanced dialog;
    dialog.show();
    auto *pollWait = Child<QGroupBox>(&dialog, "frmPollWait");
    QVERIFY(Child<QRadioButton>(&dialog, "optThrottleEnabled")->isChecked());
    QVERIFY(pollWait->isEnabled());
    QVERIFY(Child<QGroupBox>(&dialog, "frmMsgAfter")->isEnabled());
    // A real click, so the toggled handler runs and disables the throttle frames.
    Child<QRadioButton>(&dialog, "optThrottleDisabled")->click();
    QVERIFY(!pollWait->isEnabled());
    QVERIFY(!Child<QGroupBox>(&dialog, "frmMsgBefore")->isEnabled());
    Trigger(&dialog, "check");
    // Written back in upper case, whatever spelling was loaded.
    QCOMPARE(Item(QStringLiteral("OPTIONS\\PERFORMANCE\\THROTTLE")), QStringLiteral("FALSE"));
}

void tst_AdvancedConfig::numbersAreClamped_data()
{
    // "stored" is the key's value after the check command, "shown" the edit's text afterwards, and
    // "message" every expected box in order, empty for none.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("message");
    const QString keep = QStringLiteral("OPTIONS\\KEEP_LOGS_FOR");
    const QString poll = QStringLiteral("OPTIONS\\PERFORMANCE\\POLL_WAIT");
    // Silent clamps store the bound and leave the typed text in the edit: 3 stores 7, 5000 stores
    // 1000, and 10.5 stores 10.
    QTest::newRow("keep days 3") << "o_log_keepdays" << keep << "3"
                                 << "7"
                                 << "3"
                                 << "";
    QTest::newRow("keep days 5000") << "o_log_keepdays" << keep << "5000"
                                    << "1000"
                                    << "5000"
                                    << "";
    QTest::newRow("keep days 10.5") << "o_log_keepdays" << keep << "10.5"
                                    << "10"
                                    << "10.5"
                                    << "";
    // A refused value puts up a message; both the key and the edit then read 30.
    QTest::newRow("keep days text")
        << "o_log_keepdays" << keep << "a week"
        << "30"
        << "30"
        << "Invalid value provided for 'OPTIONS\\KEEP_LOGS_FOR': 'a week' is no number.";
    // The keep-days field is refused past the 16-bit range of -32768 to 32767, before any clamp
    // applies.
    QTest::newRow("keep days past 16 bits")
        << "o_log_keepdays" << keep << "99999"
        << "30"
        << "30"
        << "Invalid value provided for 'OPTIONS\\KEEP_LOGS_FOR': '99999' is out of range (-32768 to 32767).";
    QTest::newRow("log size 500") << "o_display_bytes"
                                  << "OPTIONS\\REFRESH_LOGSIZE"
                                  << "500"
                                  << "1024"
                                  << "500"
                                  << "";
    QTest::newRow("status seconds 150") << "o_display_status"
                                        << "OPTIONS\\REFRESH_STATUS_SECONDS"
                                        << "150"
                                        << "99"
                                        << "150"
                                        << "";
    QTest::newRow("log seconds -1") << "o_display_log"
                                    << "OPTIONS\\REFRESH_LOG_SECONDS"
                                    << "-1"
                                    << "0"
                                    << "-1"
                                    << "";
    QTest::newRow("source attempts 5000") << "o_source_reconnect_total"
                                          << "SOURCE\\RECOVERY\\ATTEMPTS"
                                          << "5000"
                                          << "999"
                                          << "5000"
                                          << "";
    QTest::newRow("source seconds 0") << "o_source_reconnect_second"
                                      << "SOURCE\\RECOVERY\\SECONDS"
                                      << "0"
                                      << "1"
                                      << "0"
                                      << "";
    QTest::newRow("target seconds 60") << "o_tamo_reconnect_second"
                                       << "TARGET\\RECOVERY\\SECONDS"
                                       << "60"
                                       << "59"
                                       << "60"
                                       << "";
    // Unlike the other fields, poll wait also rewrites the edit and explains itself: 2.5 becomes 2
    // in both the key and the edit.
    QTest::newRow("poll wait 2.5")
        << "txtPollWait" << poll << "2.5"
        << "2"
        << "2"
        << "Artificial Wait between Source Polling field can only accept whole numbers. 2.5 "
           "will be rounded to nearest whole number";
    // 0 and 12000 are pulled to the bounds 1 and 9999 with a message, but nothing is refused.
    QTest::newRow("poll wait 0")
        << "txtPollWait" << poll << "0"
        << "1"
        << "1"
        << "Invalid value provided for Artificial Wait between Source Polling. Will use "
           "minimum value of 1.";
    QTest::newRow("poll wait 12000")
        << "txtPollWait" << poll << "12000"
        << "9999"
        << "9999"
        << "Invalid value provided for Artificial Wait between Source Polling. Will use "
           "maximum value of 9999.";
    // A non-number is refused, and the key and the edit read 500.
    QTest::newRow("poll wait text")
        << "txtPollWait" << poll << "fast"
        << "500"
        << "500"
        << "Invalid value provided for 'OPTIONS\\PERFORMANCE\\POLL_WAIT': 'fast' is no number.";
}

void tst_AdvancedConfig::numbersAreClamped()
{
    QFETCH(QString, control);
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, message);
    UiTestApp t;
    // With throttling on, the poll-wait group is enabled (see throttleEnablesItsControls), so the
    // typed text reaches txtPollWait like any other edit.
    SetItem(QStringLiteral("OPTIONS\\PERFORMANCE\\THROTTLE"), QStringLiteral("TRUE"));
    CommonConfigAdvanced dialog;
    dialog.show();
    // findChild rather than Child, because the control name comes from the data table as a
    // QString.
    auto *box = dialog.findChild<QLineEdit *>(control);
    QVERIFY(box);
    Type(box, typed);
    Trigger(&dialog, "check");

    QCOMPARE(Item(key), stored);
    QCOMPARE(box->text(), shown);
    if (message.isEmpty()) {
        // On failure, prints every prompt joined by "|" so the unexpected boxes can be seen.
        QVERIFY2(t.ui.boxes.isEmpty(), qPrintable(t.ui.prompts().join(QLatin1Char('|'))));
    } else {
        // A refused field applies nothing, which the command then says.
        const bool refused = message.startsWith(QStringLiteral("Invalid value provided for '"));
        // The "refused" test relies on the quote after "for": the poll-wait range messages say
        // "for Artificial…" and are clamps that apply, so they expect one box and no "Unable to
        // apply settings".
        const QStringList expected = refused
            ? QStringList{message, QStringLiteral("Unable to apply settings")}
            : QStringList{message};
        QCOMPARE(t.ui.prompts(), expected);
        // Only the first box is checked for its title and for the style value passed as buttons.
        QCOMPARE(t.ui.boxes.first().title, QStringLiteral("Validation failed"));
        QCOMPARE(t.ui.boxes.first().style, 48);
    }
}

// A field its rule refuses stores nothing at all: the other fields keep
// their stored values too, so a later Save writes nothing half-applied.
void tst_AdvancedConfig::refusedFieldStoresNothing()
{
    UiTestApp t;
    SetItem(QStringLiteral("OPTIONS\\REFRESH_STATUS_SECONDS"), QStringLiteral("5"));
    SetItem(QStringLiteral("CSV\\CSV_EXP_USER"), QStringLiteral("before"));
    // Clears the change flag, so the final check proves this dialog marked nothing as changed.
    AppConfiguration().setChangeWasMade(false);
    CommonConfigAdvanced dialog;
    dialog.show();
    Type(dialog.findChild<QLineEdit *>(QStringLiteral("o_display_status")), QStringLiteral("50"));
    Type(dialog.findChild<QLineEdit *>(QStringLiteral("txtVTRUser")), QStringLiteral("after"));
    // 9999999999 does not fit a 32-bit int, so this field is refused (see the expected range).
    Type(dialog.findChild<QLineEdit *>(QStringLiteral("o_tamo_reconnect_second")),
        QStringLiteral("9999999999"));
    // Save applies the fields first; because one field is refused, no save message follows the two
    // prompts.
    Trigger(&dialog, "save");
    QCOMPARE(t.ui.prompts(),
        (QStringList{
            QStringLiteral(
                "Invalid value provided for 'TARGET\\RECOVERY\\SECONDS': '9999999999' is out of range "
                "(-2147483648 to 2147483647)."),
            QStringLiteral("Unable to apply settings")}));
    // Neither the valid status field typed before the bad one nor the CSV user took its typed
    // value.
    QCOMPARE(Item(QStringLiteral("OPTIONS\\REFRESH_STATUS_SECONDS")), QStringLiteral("5"));
    QCOMPARE(Item(QStringLiteral("CSV\\CSV_EXP_USER")), QStringLiteral("before"));
    QVERIFY(!AppConfiguration().ChangeWasMade());
}

void tst_AdvancedConfig::csvOutputRequired_data()
{
    QTest::addColumn<bool>("output");
    QTest::addColumn<bool>("input");
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("message");
    // When upload and input are both checked without output, the upload message is the one shown
    // (second row).
    const QString upload = QStringLiteral("If Auto Uploading CSV file, Output to CSV must be checked!");
    const QString input
        = QStringLiteral("If importing Variables from CSV file, Output to CSV must be checked!");
    QTest::newRow("upload without output") << false << false << true << upload;
    QTest::newRow("upload and input without output") << false << true << true << upload;
    QTest::newRow("input without output") << false << true << false << input;
    QTest::newRow("input with output") << true << true << true << QString();
}

void tst_AdvancedConfig::csvOutputRequired()
{
    QFETCH(bool, output);
    QFETCH(bool, input);
    QFETCH(bool, upload);
    QFETCH(QString, message);
    UiTestApp t;
    CommonConfigAdvanced dialog;
    dialog.show();
    Child<QCheckBox>(&dialog, "chkOutputCSV")->setChecked(output);
    Child<QCheckBox>(&dialog, "chkInputCSV")->setChecked(input);
    Child<QCheckBox>(&dialog, "chkAutoUpload")->setChecked(upload);
    // Index 7 serves as a marker: it is stored only if the check applies anything.
    Child<QComboBox>(&dialog, "o_log_level")->setCurrentIndex(7);
    Trigger(&dialog, "check");
    if (message.isEmpty()) {
        QVERIFY(t.ui.boxes.isEmpty());
        // InputEnabled is read from the process-wide CSV settings, which a successful check
        // updates as well as the keys.
        QCOMPARE(Item(QStringLiteral("OPTIONS\\LOG_VERBOSITY")), QStringLiteral("7"));
        QVERIFY(AppCsv().CsvSettings.InputEnabled);
    } else {
        QCOMPARE(t.ui.prompts(), (QStringList{message, QStringLiteral("Unable to apply settings")}));
        // The refusal leaves the verbosity key at "0"; the marker was not applied.
        QCOMPARE(Item(QStringLiteral("OPTIONS\\LOG_VERBOSITY")), QStringLiteral("0"));
    }
}

void tst_AdvancedConfig::configurationPassword_data()
{
    QTest::addColumn<QString>("storedProtect");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("protect");
    QTest::addColumn<QString>("password");
    // changePrompts counts the new-password dialogs and askPrompts the prompts for the current
    // password.
    QTest::addColumn<int>("changePrompts");
    QTest::addColumn<int>("askPrompts");
    // Switching protection on asks for a new password; the answer stores YES and ScriptedUi's
    // newPassword, while a cancel stores nothing.
    QTest::newRow("switched on") << "NO" << true << true << "YES"
                                 << "n3w-pass" << 1 << 0;
    QTest::newRow("switching on cancelled") << "NO" << true << false << "NO"
                                            << "48151" << 1 << 0;
    // Switching protection off asks for the current password once; a cancel keeps YES, and the
    // password already stored (48151 in these rows) stays either way.
    QTest::newRow("switched off") << "YES" << false << true << "NO"
                                  << "48151" << 0 << 1;
    QTest::newRow("switching off cancelled") << "YES" << false << false << "YES"
                                             << "48151" << 0 << 1;
    // Leaving the box as it was asks nothing.
    QTest::newRow("left on") << "YES" << true << true << "YES"
                             << "48151" << 0 << 0;
    QTest::newRow("left off") << "NO" << false << true << "NO"
                              << "48151" << 0 << 0;
}

void tst_AdvancedConfig::configurationPassword()
{
    QFETCH(QString, storedProtect);
    QFETCH(bool, checked);
    QFETCH(bool, answer);
    QFETCH(QString, protect);
    QFETCH(QString, password);
    QFETCH(int, changePrompts);
    QFETCH(int, askPrompts);
    UiTestApp t;
    SetItem(QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG"), storedProtect);
    CommonConfigAdvanced dialog;
    dialog.show();
    // The scripted answer covers only the prompts raised by the check below.
    t.ui.passwordAnswer = answer;
    Child<QCheckBox>(&dialog, "o_protect_change")->setChecked(checked);
    Trigger(&dialog, "check");

    QCOMPARE(Item(QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG")), protect);
    QCOMPARE(Item(QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD")), password);
    QCOMPARE(t.ui.newPasswordPrompts, changePrompts);
    QCOMPARE(t.ui.passwordPrompts, askPrompts);
    QVERIFY(t.ui.boxes.isEmpty());
}

void tst_AdvancedConfig::csvKeysFollowTheControls()
{
    UiTestApp t;
    {
        CommonConfigAdvanced dialog;
        dialog.show();
        Child<QCheckBox>(&dialog, "chkOutputCSV")->setChecked(true);
        // The trailing blank of the path is kept both in the key and in the CSV settings; contrast
        // the service name in saveWritesTheFile, which is trimmed.
        Type(Child<QLineEdit>(&dialog, "txtOutputCSVPath"), QStringLiteral("/srv/out/ "));
        Type(Child<QLineEdit>(&dialog, "txtOutputCSVFilename"), QStringLiteral("out_{yyyy}.csv"));
        // The second overwrite option stores CSV_OUT_OVERWRITE as "NO".
        Child<QRadioButton>(&dialog, "optOutputFileExist_1")->click();
        Child<QCheckBox>(&dialog, "chkOutScadaStat")->setChecked(true);
        Child<QCheckBox>(&dialog, "chkAutoUpload")->setChecked(true);
        // Fills the export URL with the dialog's default, which the key is then compared against.
        Child<QPushButton>(&dialog, "btnDefaultURL")->click();
        Type(Child<QLineEdit>(&dialog, "txtVTRUser"), QStringLiteral("op@plant-x"));
        Type(Child<QLineEdit>(&dialog, "txtVTRPwd"), QStringLiteral("s3cret-Pw"));
        Type(Child<QLineEdit>(&dialog, "txtVTRProxy"), QStringLiteral("proxy:3128"));
        Trigger(&dialog, "check");
        QVERIFY(t.ui.boxes.isEmpty());
    }
    QCOMPARE(Item(QStringLiteral("CSV\\CSV_OUTPUT")), QStringLiteral("YES"));
    QCOMPARE(Item(QStringLiteral("CSV\\CSV_OUT_PATH")), QStringLiteral("/srv/out/ "));
    QCOMPARE(Item(QStringLiteral("CSV\\CSV_OUT_OVERWRITE")), QStringLiteral("NO"));
    QCOMPARE(Item(QStringLiteral("CSV\\CSV_OUT_SCADA_STAT")), QStringLiteral("YES"));
    QCOMPARE(Item(QStringLiteral("CSV\\CSV_EXPORT")), QStringLiteral("YES"));
    QCOMPARE(
        Item(QStringLiteral("CSV\\CSV_EXP_URL")), QStringLiteral("https://api-operations.vuvuzover.com"));
    // The password is stored scrambled behind a "|~" prefix, never in plain text, and unscrambles
    // back to the typed value.
    const QString stored = Item(QStringLiteral("CSV\\CSV_EXP_PWD"));
    QVERIFY(stored.startsWith(QStringLiteral("|~")));
    QVERIFY(!stored.contains(QStringLiteral("s3cret-Pw")));
    QCOMPARE(UnscramblePassword(stored), QStringLiteral("s3cret-Pw"));
    // The process-wide CSV settings hold the plain password, so the export can use it without
    // unscrambling.
    const CsvSettingsRecord &csv = AppCsv().CsvSettings;
    QVERIFY(csv.OutputEnabled && csv.OutScadaStat && csv.ExportEnabled && !csv.OutOverwrite);
    QCOMPARE(csv.OutPath, QStringLiteral("/srv/out/ "));
    QCOMPARE(csv.OutFileName, QStringLiteral("out_{yyyy}.csv"));
    QCOMPARE(csv.ExpPassword, QStringLiteral("s3cret-Pw"));
    QCOMPARE(csv.ExpProxy, QStringLiteral("proxy:3128"));
    // The plain password must not reach the log either.
    QVERIFY(!t.app.logText().contains(QStringLiteral("s3cret-Pw")));

    // A new dialog unscrambles the stored password into its edit again.
    CommonConfigAdvanced reopened;
    reopened.show();
    QCOMPARE(Child<QLineEdit>(&reopened, "txtVTRPwd")->text(), QStringLiteral("s3cret-Pw"));
}

void tst_AdvancedConfig::saveWritesTheFile_data()
{
    QTest::addColumn<QString>("protect");
    QTest::addColumn<bool>("passwordGiven");
    QTest::addColumn<bool>("saved");
    // "saved" means that the file on disk gets the change and that the success box is shown.
    QTest::newRow("unprotected") << "NO" << false << true;
    QTest::newRow("protected, password given") << "YES" << true << true;
    QTest::newRow("protected, prompt cancelled") << "YES" << false << false;
}

void tst_AdvancedConfig::saveWritesTheFile()
{
    QFETCH(QString, protect);
    QFETCH(bool, passwordGiven);
    QFETCH(bool, saved);
    UiTestApp t;
    SetItem(QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG"), protect);
    QVERIFY(AppConfiguration().SaveConfig()); // the protection is the file's
    t.ui.passwordAnswer = passwordGiven;
    CommonConfigAdvanced dialog;
    dialog.show();
    // The blanks around the name are trimmed on store.
    Type(Child<QLineEdit>(&dialog, "o_ntservice_name"), QStringLiteral("  plant-collector "));
    Trigger(&dialog, "save");

    // The in-memory key is updated even when the password prompt cancels the save; only the file
    // write is withheld.
    QCOMPARE(Item(QStringLiteral("OPTIONS\\INSTANCE_SERVICE_NAME")), QStringLiteral("plant-collector"));
    QCOMPARE(t.ui.prompts(),
        QStringList{
            saved ? QStringLiteral("Saved successfully") : QStringLiteral("Unable to save configuration")});
    QFile file(t.app.configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file contains the new name only when the save went through.
    QCOMPARE(file.readAll().contains("plant-collector"), saved);
}

void tst_AdvancedConfig::plantList()
{
    UiTestApp t;
    if (!testhosts::Ready())
        QSKIP(qPrintable(testhosts::Error()));
    // Reset first, because m_locations is a member and a status or reason set by another test
    // would otherwise remain.
    m_locations = TestHttpsServer::Response();
    m_locations.body = Fixture(QStringLiteral("locations.json"));
    SetItem(QStringLiteral("CSV\\CSV_EXP_PLANT_ID"), QStringLiteral("OLD-ID"));
    SetItem(QStringLiteral("CSV\\CSV_EXP_URL"), QStringLiteral("https://portal-test.example"));
    SetItem(QStringLiteral("CSV\\CSV_EXP_USER"), QStringLiteral("op@plant-x"));
    CommonConfigAdvanced dialog;
    dialog.show();
    auto *plants = Child<QComboBox>(&dialog, "cboVTRPlant");

    // Before a Load the stored identifier stays, whatever the combo says.
    plants->setCurrentText(QStringLiteral("Hill Reservoir"));
    Trigger(&dialog, "check");
    QCOMPARE(Item(QStringLiteral("CSV\\CSV_EXP_PLANT_ID")), QStringLiteral("OLD-ID"));

    // Cleared so that the last request recorded below is the Load's own.
    m_server->clearRequests();
    Child<QPushButton>(&dialog, "btnLoadTennant")->click();
    QCOMPARE(t.ui.prompts(), QStringList{QStringLiteral("Load Completed!")});
    QVERIFY(plants->isEnabled());
    QStringList names;
    for (int i = 0; i < plants->count(); ++i)
        names.append(plants->itemText(i));
    // The three plants of locations.json, in the order of the answer.
    QCOMPARE(names,
        (QStringList{
            QStringLiteral("Lakeside WTP"), QStringLiteral("River WWTP"), QStringLiteral("Hill Reservoir")}));
    // The Load's last request is for the descendants of the reference taken from the fixtures.
    QCOMPARE(m_server->requests().last().target,
        QByteArray("/enterprise/twin/v1/digitaltwin/ref/5f0e8a4c-1111-4222-8333-444455556666/Descendants"));

    // Choosing a loaded plant stores both its name and its identifier, in the key and in the
    // process-wide CSV settings.
    plants->setCurrentIndex(2);
    Trigger(&dialog, "check");
    QCOMPARE(Item(QStringLiteral("CSV\\CSV_EXP_PLANT")), QStringLiteral("Hill Reservoir"));
    QCOMPARE(Item(QStringLiteral("CSV\\CSV_EXP_PLANT_ID")), QStringLiteral("RES-04"));
    QCOMPARE(AppCsv().CsvSettings.ExpPlantId, QStringLiteral("RES-04"));
    // A name that matches no loaded plant keeps the identifier.
    plants->setCurrentText(QStringLiteral("Typed Plant"));
    Trigger(&dialog, "check");
    QCOMPARE(Item(QStringLiteral("CSV\\CSV_EXP_PLANT_ID")), QStringLiteral("RES-04"));

    // An answer with no plants empties it.
    m_locations.body
        = "{\"items\":[{\"categoryId\":1,\"twinReferenceId\":\"P\",\"name\":\"Region\",\"x\":1}],"
          "\"searchOption\":{}}";
    Child<QPushButton>(&dialog, "btnLoadTennant")->click();
    QCOMPARE(plants->count(), 0);
    Trigger(&dialog, "check");
    // With no plants loaded, the check stores an empty identifier, unlike the typed name above.
    QCOMPARE(Item(QStringLiteral("CSV\\CSV_EXP_PLANT_ID")), QString());
}

void tst_AdvancedConfig::failedLookupKeepsThePlantList()
{
    UiTestApp t;
    if (!testhosts::Ready())
        QSKIP(qPrintable(testhosts::Error()));
    SetItem(QStringLiteral("CSV\\CSV_EXP_PLANT_ID"), QStringLiteral("KEEP-ID"));
    // The URL goes into the process-wide CSV settings rather than the configuration key, and the
    // Load still reaches the server.
    AppCsv().CsvSettings.ExpUrl = QStringLiteral("https://portal-test.example");
    m_locations = TestHttpsServer::Response();
    m_locations.status = 500;
    m_locations.reason = "Internal Server Error";
    CommonConfigAdvanced dialog;
    dialog.show();
    Child<QPushButton>(&dialog, "btnLoadTennant")->click();
    // The error box names the HTTP status of the locations answer.
    QCOMPARE(t.ui.prompts(), QStringList{QStringLiteral("GetLocations response returned error 500")});
    // A failed Load leaves the combo enabled and keeps the stored identifier.
    QVERIFY(Child<QComboBox>(&dialog, "cboVTRPlant")->isEnabled());
    Trigger(&dialog, "check");
    QCOMPARE(Item(QStringLiteral("CSV\\CSV_EXP_PLANT_ID")), QStringLiteral("KEEP-ID"));
}

int main(int argc, char *argv[])
{
    testhosts::Enter(); // first, while this process has one thread
    // A QApplication, not a core one, because the tests build and show real widgets.
    QApplication app(argc, argv);
    tst_AdvancedConfig test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_advancedconfig.moc"
