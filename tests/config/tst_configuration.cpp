/*
 * Exercises KIVConfiguration, the key/value store kept in an XML file: key case and trimming,
 * undefined keys, creating a missing file, element order, broken and unknown content, and values
 * that XML cannot hold raw. It also covers encryption under each key source (raw key file,
 * passphrase file, environment, built-in key), files that will not decrypt, and the caching of a
 * derived key. Further tests cover the change marker, password-protected saves, a second writer of
 * the same file, owner and mode kept on save, and masking of secrets in the dump. Each test makes
 * its own TestApp, which supplies the store, its file path, a folder for the key file and the
 * captured log lines. OpensAsSaltedForm decrypts saved text independently of the store to pin the
 * file format.
 */
#include "config/CommonKeys.h"
#include "config/KIVConfiguration.h"
#include "config/SourceDefaults.h"
#include "runtime/AppContext.h"
#include "runtime/UserInterface.h"
#include "support/TestApp.h"
#include "support/TestSecrets.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHashSeed>
#include <QTest>

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The key most tests set and read back. Backslashes separate levels, which the file holds as
// nested elements (OPTIONS, then LOG_VERBOSITY); its default is "0".
const QString kVerbosity = QStringLiteral("OPTIONS\\LOG_VERBOSITY");

// A fixture in the source tree under NT_SOURCE_DIR. It is never written; UseFixture copies it.
QString Fixture(const QString &name)
{
    return qEnvironmentVariable("NT_SOURCE_DIR") + QStringLiteral("/tests/data/config/") + name;
}

// Returns an empty array when the file cannot be opened, so a missing file and an empty one
// compare equal.
QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the test's configuration file with a fixture.
void UseFixture(TestApp &app, const QString &name)
{
    // QFile::copy does not overwrite an existing file, so the old configuration is removed first.
    QFile::remove(app.configPath());
    QVERIFY2(QFile::copy(Fixture(name), app.configPath()), qPrintable(Fixture(name)));
    // The copy keeps the fixture's permissions, which may be read-only; owner read and write lets
    // later saves replace the file.
    QFile::setPermissions(app.configPath(), QFile::ReadOwner | QFile::WriteOwner);
}

// Truncates, then checks that every byte was written. A failure ends only this helper, with the
// test marked failed.
void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A key file of 32 random bytes beside the test's program: the key itself,
// so the tests need no Argon2 derivation (64 MiB and a tenth of a second each).
QByteArray UseRandomKeyFile(TestApp &app)
{
    // Exactly 32 bytes, the length the store takes as a raw key rather than a passphrase line. The
    // key is returned so that wrongKeyCannotDecrypt can put it back later.
    QByteArray key(32, '\0');
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    WriteBytes(app.filePath(QStringLiteral("norvtamo-r52817.configkey")), key);
    return key;
}

// Sets an environment variable for the life of the object.
class ScopedEnv final
{
public:
    // A null QByteArray, the default in the data rows, unsets the variable; any other value is
    // put. The destructor unsets it either way and does not restore an earlier value.
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name)
    {
        if (value.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, value);
    }
    ~ScopedEnv() { qunsetenv(m_name); }
    // Copies are barred so that only one object unsets the name.
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char *m_name;
};

// Opens the protected "data" text as its form is defined: salt (16 bytes),
// nonce (24), sealed text; the key is the random key file itself, or
// Argon2id (interactive limits) over the passphrase and the salt.
bool OpensAsSaltedForm(const QString &dataText, const QByteArray &passphrase, const QByteArray &rawKey)
{
    // The element's text is base64, so it is trimmed of layout whitespace and decoded as Latin-1.
    const QByteArray box = QByteArray::fromBase64(dataText.trimmed().toLatin1());
    // Salt plus nonce, 16 + 24 = 40 bytes. With the 16-byte MAC, any box shorter than 56 bytes
    // cannot be a sealed text and fails at once.
    const qsizetype head = crypto_pwhash_SALTBYTES + crypto_secretbox_NONCEBYTES;
    if (box.size() < head + static_cast<qsizetype>(crypto_secretbox_MACBYTES))
        return false;
    const auto *bytes = reinterpret_cast<const unsigned char *>(box.constData());
    QByteArray key = rawKey;
    // No raw key means the key is derived. Argon2id runs over the passphrase with the box's first
    // 16 bytes as salt; the caller passes a raw key only for a 32-byte key file, whose salt bytes
    // go unused.
    if (key.isEmpty()) {
        key = QByteArray(crypto_secretbox_KEYBYTES, '\0');
        // crypto_pwhash reports failure with a nonzero result, for instance when the memory limit
        // cannot be met.
        if (crypto_pwhash(reinterpret_cast<unsigned char *>(key.data()), crypto_secretbox_KEYBYTES,
                passphrase.constData(), static_cast<unsigned long long>(passphrase.size()), bytes,
                crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                crypto_pwhash_ALG_ARGON2ID13)
            != 0)
            return false;
    }
    // The plain text is the box minus the 40-byte head and the 16-byte MAC.
    QByteArray plain(box.size() - head - static_cast<qsizetype>(crypto_secretbox_MACBYTES), '\0');
    // The nonce is read from offset 16 and the sealed text from offset 40, MAC included. The open
    // succeeds only if authentication passes, and the text must also hold the verbosity 5 that
    // encryptionRoundTrip stored, so a wrong key or stray content both give false.
    return crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), bytes + head,
               static_cast<unsigned long long>(box.size() - head), bytes + crypto_pwhash_SALTBYTES,
               reinterpret_cast<const unsigned char *>(key.constData()))
        == 0
        && plain.contains("<LOG_VERBOSITY>5</LOG_VERBOSITY>");
}

// Only the start of the log warning; the tests check with contains.
const QString kBuiltInKeyWarning = QStringLiteral(
    "WARNING : The configuration is encrypted with the built-in key, so its settings are only "
    "obscured");

// Answers the configuration-password prompt as scripted.
class PasswordUi final : public UserInterface
{
public:
    // Reporting interactive makes a failed decryption non-fatal to a read, which
    // wrongKeyCannotDecrypt depends on.
    bool isInteractive() const override { return true; }
    // Counts each prompt and answers with accept. It starts false, which plays a cancelled prompt.
    bool askConfigurationPassword() override
    {
        ++asked;
        return accept;
    }
    // Collects the lines meant for the user, so the tests can check how many of them a save
    // produced.
    void addActivityLine(const QString &text) override { lines << text; }
    bool accept = false;
    int asked = 0;
    QStringList lines;
};

} // namespace

// QTest runs these slots in declaration order. Each one builds its own TestApp, so no state passes
// between them except the environment variables they set.
class tst_Configuration : public QObject
{
    Q_OBJECT

private slots:
    void keyCaseHandling();
    void undefinedKey_data();
    void undefinedKey();
    void firstReadCreatesTheFile();
    void fileOrderFollowsEnumeration();
    void readFixtures_data();
    void readFixtures();
    void brokenFiles_data();
    void brokenFiles();
    void unknownElementsDisappearAtSave();
    void specAttributesInFixedOrder();
    void encryptionRoundTrip_data();
    void encryptionRoundTrip();
    void earlierEncryptedFormStillReads_data();
    void earlierEncryptedFormStillReads();
    void wrongKeyCannotDecrypt();
    void otherPassphraseCannotReuseTheDerivedKey();
    void readingAgainGivesWhatTheFileHolds_data();
    void readingAgainGivesWhatTheFileHolds();
    void keyFileOverridesBuiltInKey();
    void everyValueReadsBackAsWritten();
    void changeMarker();
    void saveIfChanged();
    void saveIfChangedAsksForPassword_data();
    void saveIfChangedAsksForPassword();
    void unwritableFileFailsSave();
    void secondWriter_data();
    void secondWriter();
    void saveKeepsOwnerGroupAndMode();
    void dumpMasksSecrets();
    void commonAndSourceKeysInOrder();
};

// Lookups through item and setItem ignore case, but ItemExists matches the stored text exactly.
// Stored keys are trimmed and upper-cased.
void tst_Configuration::keyCaseHandling()
{
    TestApp app;
    KIVConfiguration &c = app.config();
    c.DefineTree(QStringLiteral("options\\log_verbosity "), QStringLiteral("7"));
    // Defining a key that already exists keeps its value: "0", not the new default "7".
    QCOMPARE(c.item(kVerbosity), QStringLiteral("0"));
    QCOMPARE(c.item(QStringLiteral("Options\\Log_Verbosity")), QStringLiteral("0"));
    // Same key as kVerbosity in lower case, yet not found: ItemExists compares with the stored
    // upper-case form.
    QVERIFY(!c.ItemExists(QStringLiteral("options\\log_verbosity")));
    QVERIFY(c.ItemExists(kVerbosity));
    QVERIFY(!c.ItemExists(QString()));
    // setItem finds the key whatever its case, so the change shows under kVerbosity.
    c.setItem(QStringLiteral("options\\log_verbosity"), QStringLiteral("3"));
    QCOMPARE(c.item(kVerbosity), QStringLiteral("3"));
    // A key defined with blanks is stored trimmed.
    c.DefineTree(QStringLiteral("  new\\key  "), QStringLiteral("x"));
    QVERIFY(c.ItemExists(QStringLiteral("NEW\\KEY")));
}

// Each row names a key that no definition covers. The error text upper-cases the key but does not
// trim it, so a trailing blank stays visible; an empty key leaves nothing after ": ".
void tst_Configuration::undefinedKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("description");
    QTest::newRow("get, mixed case") << "Options\\No_Such" << false
                                     << "Key does not exist in TreeHash (KB10781): OPTIONS\\NO_SUCH";
    QTest::newRow("get, trailing blank is not trimmed")
        << "OPTIONS\\LOG_VERBOSITY " << false
        << "Key does not exist in TreeHash (KB10781): OPTIONS\\LOG_VERBOSITY ";
    QTest::newRow("let") << "csv\\nothing" << true
                         << "Key does not exist in TreeHash (KB10781): CSV\\NOTHING";
    QTest::newRow("empty") << "" << false << "Key does not exist in TreeHash (KB10781): ";
}

// item and setItem both throw KivError 10781. QFAIL catches a call that returns normally, and a
// refused setItem must not set the change marker.
void tst_Configuration::undefinedKey()
{
    QFETCH(QString, key);
    QFETCH(bool, write);
    QFETCH(QString, description);
    TestApp app;
    try {
        if (write)
            app.config().setItem(key, QStringLiteral("v"));
        else
            app.config().item(key);
        QFAIL("no error raised");
    } catch (const KivError &e) {
        QCOMPARE(e.number(), 10781L);
        QCOMPARE(e.description(), description);
    }
    QVERIFY(!app.config().ChangeWasMade());
}

// Only two keys are defined, so the file created on the first read holds just those. Creation logs
// three lines, yields root, spec and data elements, and leaves the change marker clear.
void tst_Configuration::firstReadCreatesTheFile()
{
    TestApp::Options options;
    options.defineKeys = false;
    TestApp app(options);
    KIVConfiguration &c = app.config();
    c.DefineTree(kVerbosity, QStringLiteral("0"));
    c.DefineTree(QStringLiteral("CSV\\CSV_EXP_PWD"), QString());
    QVERIFY(c.ReadConfig());
    QCOMPARE(app.logLines(),
        QStringList({QStringLiteral("Configuration file does not exist at ") + app.configPath(),
            QStringLiteral("Attempting to create a default configuration file..."),
            QStringLiteral("Default configuration file successfully created.")}));
    QDomDocument doc;
    QVERIFY(doc.setContent(ReadBytes(app.configPath())));
    const QDomElement root = doc.documentElement();
    QCOMPARE(root.tagName(), QStringLiteral("kivconfigurationxml"));
    const QDomElement specElement = root.firstChildElement();
    QCOMPARE(specElement.tagName(), QStringLiteral("spec"));
    QCOMPARE(specElement.attribute(QStringLiteral("version")), QStringLiteral("1"));
    QCOMPARE(specElement.attribute(QStringLiteral("encrypted")), QStringLiteral("False"));
    QVERIFY(specElement.text().endsWith(QStringLiteral("/instantkb/article.aspx?id=10770")));
    const QDomElement data = specElement.nextSiblingElement();
    QCOMPARE(data.tagName(), QStringLiteral("data"));
    QCOMPARE(data.firstChildElement(QStringLiteral("OPTIONS"))
                 .firstChildElement(QStringLiteral("LOG_VERBOSITY"))
                 .text(),
        QStringLiteral("0"));
    // An empty value is an empty element.
    const QDomElement pwd
        = data.firstChildElement(QStringLiteral("CSV")).firstChildElement(QStringLiteral("CSV_EXP_PWD"));
    // CSV_EXP_PWD has an empty default, so its element exists but has no text node.
    QVERIFY(!pwd.isNull());
    QVERIFY(!pwd.hasChildNodes());
    QVERIFY(!c.ChangeWasMade());

    // A missing path is reported and fails.
    KIVConfiguration other;
    // A second store sharing the app's log. A path of blanks trims to empty, and ReadConfig then
    // fails with a logged line instead of creating a file.
    other.setLogHandler(&app.logger());
    other.setPath(QStringLiteral("   "));
    QCOMPARE(other.path(), QString());
    QVERIFY(!other.ReadConfig());
    QVERIFY(app.logLines().contains(
        QStringLiteral("Unable to create default configuration file in KIVConfiguration.ReadConfig().")));
}

// Saves every key, then checks that element order in the file follows keys() order. Each section
// element comes first where the first key below it is written.
void tst_Configuration::fileOrderFollowsEnumeration()
{
    TestApp app;
    QVERIFY(app.config().SaveConfig());
    QDomDocument doc;
    QVERIFY(doc.setContent(ReadBytes(app.configPath())));
    const QDomElement data = doc.documentElement().firstChildElement(QStringLiteral("data"));

    // Walk the file: every element's key path, in document order.
    QStringList fileOrder;
    // std::function lets the lambda call itself. walk lists every element path depth-first, in
    // document order.
    std::function<void(const QDomElement &, const QString &)> walk
        = [&](const QDomElement &e, const QString &path) {
              for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
                  const QString key = path.isEmpty() ? c.tagName() : path + QLatin1Char('\\') + c.tagName();
                  fileOrder << key;
                  walk(c, key);
              }
          };
    walk(data, QString());
    QVERIFY(fileOrder.size() > app.config().keys().size()); // plus the elements no key names (OPTIONS\\NOIU)

    // Each element appears where the first key that needs it was written.
    QStringList expected;
    // For a key such as OPTIONS\NOIU\ASKFORDATES\FIX_STARTDATE this lists OPTIONS, then
    // OPTIONS\NOIU, then OPTIONS\NOIU\ASKFORDATES, then the key, skipping any already listed. cut
    // > 0 also stops at a leading backslash.
    std::function<void(const QString &)> need = [&](const QString &key) {
        const qsizetype cut = key.lastIndexOf(QLatin1Char('\\'));
        if (cut > 0)
            need(key.left(cut));
        if (!expected.contains(key))
            expected << key;
    };
    for (const QString &key : app.config().keys())
        need(key);
    // Children are listed under their parent in the file; compare per parent.
    auto children = [](const QStringList &order, const QString &parent) {
        QStringList out;
        for (const QString &k : order) {
            const qsizetype cut = k.lastIndexOf(QLatin1Char('\\'));
            if ((cut < 0 ? QString() : k.left(cut)) == parent)
                out << k;
        }
        return out;
    };
    for (const QString &parent :
        {QString(), QStringLiteral("OPTIONS"), QStringLiteral("R52817"), QStringLiteral("R52817\\TEMPLATE1")})
        QCOMPARE(children(fileOrder, parent), children(expected, parent));
    // The order is not alphabetical: it depends on the key texts' hashes.
    QVERIFY(children(fileOrder, QString())
        != Strings({"CSV", "NORVTAMO", "OPTIONS", "R52817", "SOURCE", "TARGET"}));
}

// Each row names a fixture and the two values read from it. The rows cover an empty element giving
// empty text, an element in lower case not matching its key, and unknown elements being skipped.
void tst_Configuration::readFixtures_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("verbosity");
    QTest::addColumn<QString>("keepLogsFor");
    QTest::newRow("empty element sets the empty text") << "EmptyVerbosity.xml"
                                                       << ""
                                                       << "45";
    QTest::newRow("lower-case element does not match") << "LowerCaseElement.xml"
                                                       << "0"
                                                       << "30";
    QTest::newRow("unknown elements are ignored") << "UnknownElements.xml"
                                                  << "4"
                                                  << "30";
    // A key reads the first element of each name on its path; a key missing
    // under that first element keeps its default.
    QTest::newRow("first of repeated elements wins") << "DuplicateElements.xml"
                                                     << "5"
                                                     << "30";
}

// TABLE12's name is not changed by any fixture, so every row must keep the default that the source
// definitions give it.
void tst_Configuration::readFixtures()
{
    QFETCH(QString, fixture);
    QFETCH(QString, verbosity);
    QFETCH(QString, keepLogsFor);
    TestApp app;
    UseFixture(app, fixture);
    QVERIFY(app.config().ReadConfig());
    QCOMPARE(app.config().item(kVerbosity), verbosity);
    QCOMPARE(app.config().item(QStringLiteral("OPTIONS\\KEEP_LOGS_FOR")), keepLogsFor);
    QCOMPARE(app.config().item(QStringLiteral("R52817\\TABLE12\\NAME")), QStringLiteral("Table12"));
}

// Five fixtures are well-formed but fail validation and end the log with the same line. A file
// that is not XML fails earlier, at loading.
void tst_Configuration::brokenFiles_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("lastLine");
    const QString invalid = QStringLiteral("ValidateXMLFormat failed in KIVConfiguration.ReadConfig().");
    QTest::newRow("root in upper case") << "BrokenRootUpperCase.xml" << invalid;
    QTest::newRow("wrong root") << "WrongRoot.xml" << invalid;
    QTest::newRow("version 2") << "BrokenVersion2.xml" << invalid;
    QTest::newRow("no header element") << "BrokenNoHeader.xml" << invalid;
    QTest::newRow("no data") << "BrokenNoData.xml" << invalid;
    QTest::newRow("not well-formed") << "BrokenNotXml.xml"
                                     << "LoadXML() failed in KIVConfiguration.ReadConfig().";
}

// The value is set before the read, which puts "6" in memory and sets the change marker. A failed
// read must leave both alone.
void tst_Configuration::brokenFiles()
{
    QFETCH(QString, fixture);
    QFETCH(QString, lastLine);
    TestApp app;
    app.config().setItem(kVerbosity, QStringLiteral("6"));
    UseFixture(app, fixture);
    QVERIFY(!app.config().ReadConfig());
    QCOMPARE(app.logLines().constLast(), lastLine);
    // In-memory values are left as they were.
    QCOMPARE(app.config().item(kVerbosity), QStringLiteral("6"));
    QVERIFY(app.config().ChangeWasMade());
    if (fixture == QLatin1String("BrokenNotXml.xml")) {
        const QStringList lines = app.logLines();
        // The separator is ">>>" plus 62 dashes, 65 characters.
        const QString separator = QStringLiteral(">>>") + QString(62, QLatin1Char('-'));
        // Six lines: the five-line block checked here, then the ReadConfig failure already checked
        // as the last line.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], separator);
        QCOMPARE(
            lines[1], QStringLiteral("DocumentRoot.LoadXmlFile returned 0 in KIVConfiguration.LoadXML()"));
        QCOMPARE(lines[2], QStringLiteral("    Details:"));
        // The parser's own detail text is not fixed, so it is only required to be non-empty.
        QVERIFY(!lines[3].isEmpty());
        QCOMPARE(lines[4], separator);
    }
}

// A save writes only defined keys, so elements the store does not know vanish. Values read from
// the fixture are written back.
void tst_Configuration::unknownElementsDisappearAtSave()
{
    TestApp app;
    UseFixture(app, QStringLiteral("UnknownElements.xml"));
    QVERIFY(app.config().ReadConfig());
    QVERIFY(app.config().SaveConfig());
    const QByteArray saved = ReadBytes(app.configPath());
    QVERIFY(!saved.contains("NO_SUCH_OPTION"));
    QVERIFY(!saved.contains("LEFTOVER"));
    QVERIFY(saved.contains("<LOG_VERBOSITY>4</LOG_VERBOSITY>"));
    QVERIFY(saved.contains("<STOREONSTOPDATE>NO</STOREONSTOPDATE>"));
}

// QtXml keeps attributes in a hash whose order follows the hash seed, which
// changes between processes; the file must not.
void tst_Configuration::specAttributesInFixedOrder()
{
    // A section key given text of its own puts an element with both text and children in the file.
    // That text must survive both the repeated saves and the encrypted round trip.
    TestApp app;
    // A section key with a value of its own: its text and its children.
    app.config().setItem(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT"), QStringLiteral("section text"));
    QByteArray first;
    // Every save follows a fresh random hash seed. With two attributes, a seed-dependent order
    // would give the same bytes in all 16 saves with a chance of about 1 in 32768.
    for (int i = 0; i < 16; ++i) {
        // New elements take the seed of the moment for their attributes.
        QHashSeed::resetRandomGlobalSeed();
        QVERIFY(app.config().SaveConfig());
        const QByteArray saved = ReadBytes(app.configPath());
        QVERIFY2(saved.contains("<spec version=\"1\" encrypted=\"False\">"), saved.left(200).constData());
        if (i == 0)
            first = saved;
        else
            QCOMPARE(saved, first);
    }
    QHashSeed::resetRandomGlobalSeed();
    // A raw key file needs no Argon2 derivation and gives no built-in-key warning.
    UseRandomKeyFile(app);
    app.config().setEncryptData(true);
    QVERIFY(app.config().SaveConfig());
    QVERIFY(ReadBytes(app.configPath()).contains("<spec version=\"1\" encrypted=\"True\">"));

    // The section text is cleared in memory first, so the value checked after the read can only
    // have come from the encrypted file.
    app.config().setItem(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT"), QString());
    QVERIFY(app.config().ReadConfig());
    QCOMPARE(app.config().item(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT")), QStringLiteral("section text"));
}

// One row for each key source. A file of exactly 32 bytes is a raw key; a passphrase comes from
// the environment or from the key file's trimmed line; with neither, the built-in key is used and
// a warning is logged.
void tst_Configuration::encryptionRoundTrip_data()
{
    QTest::addColumn<QByteArray>("environmentKey");
    QTest::addColumn<QByteArray>("keyFile");
    QTest::addColumn<bool>("builtInWarning");
    QTest::newRow("random key file") << QByteArray() << QByteArray(32, '\x5a') << false;
    QTest::newRow("passphrase in the environment") << QByteArray("correct horse") << QByteArray() << false;
    QTest::newRow("passphrase in the key file") << QByteArray() << QByteArray("battery staple\n") << false;
    QTest::newRow("built-in key: only obscured") << QByteArray() << QByteArray() << true;
}

// The password holds XML markup and quotes. After saving, data holds only encrypted text: no child
// elements, no section names, no secret.
void tst_Configuration::encryptionRoundTrip()
{
    QFETCH(QByteArray, environmentKey);
    QFETCH(QByteArray, keyFile);
    QFETCH(bool, builtInWarning);
    TestApp app;
    const ScopedEnv env("NORVTAMO_CONFIG_KEY", environmentKey);
    if (!keyFile.isEmpty())
        WriteBytes(app.filePath(QStringLiteral("norvtamo-r52817.configkey")), keyFile);
    app.config().setItem(kVerbosity, QStringLiteral("5"));
    app.config().setItem(QStringLiteral("R52817\\DB_CONN_PASSWORD"), QStringLiteral("s3cret <&> \"x\""));
    app.config().setEncryptData(true);
    QVERIFY(app.config().SaveConfig());
    QCOMPARE(app.logText().contains(kBuiltInKeyWarning), builtInWarning);
    const QByteArray saved = ReadBytes(app.configPath());
    QDomDocument doc;
    QVERIFY(doc.setContent(saved));
    QCOMPARE(doc.documentElement()
                 .firstChildElement(QStringLiteral("spec"))
                 .attribute(QStringLiteral("encrypted")),
        QStringLiteral("True"));
    const QDomElement data = doc.documentElement().firstChildElement(QStringLiteral("data"));
    QVERIFY(data.firstChildElement().isNull());
    QVERIFY(!saved.contains("OPTIONS"));
    QVERIFY(!saved.contains("s3cret"));
    if (!builtInWarning) {
        // The environment wins over the key file. A key-file line loses its trailing line end, as
        // it does inside the store.
        const QByteArray passphrase = environmentKey.isEmpty() ? keyFile.trimmed() : environmentKey;
        // For the 32-byte row, the file's bytes are the key and the passphrase goes unused.
        QVERIFY(OpensAsSaltedForm(data.text(), passphrase, keyFile.size() == 32 ? keyFile : QByteArray()));
    }

    // A fresh store with the same keys reads every value back.
    KIVConfiguration fresh;
    fresh.setLogHandler(&app.logger());
    fresh.setPath(app.configPath());
    // A decryption failure now fails the read, so a successful read proves the file decrypted.
    fresh.setFailOnDecryptError(true);
    // The common and source definitions give the fresh store the keys compared in the loop below.
    DefineCommonKeys(fresh, Now());
    DefineSourceDefaults(fresh);
    QVERIFY(fresh.ReadConfig());
    QCOMPARE(fresh.item(kVerbosity), QStringLiteral("5"));
    QCOMPARE(fresh.item(QStringLiteral("R52817\\DB_CONN_PASSWORD")), QStringLiteral("s3cret <&> \"x\""));
    for (const QString &key : app.config().keys())
        QCOMPARE(fresh.item(key), app.config().item(key));
    // No key source may have fallen back to a failed decryption during any read.
    QVERIFY(!app.logText().contains(QStringLiteral("Failed to decrypt")));
}

// Files encrypted before the key was derived with Argon2id (nonce and sealed
// text, the key one hash of the passphrase) still read.
void tst_Configuration::earlierEncryptedFormStillReads_data()
{
    // Both fixtures are in the earlier form. One uses the built-in key; the other needs its
    // passphrase in the environment.
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QByteArray>("environmentKey");
    QTest::newRow("built-in key") << "EncryptedOldForm.xml" << QByteArray();
    QTest::newRow("passphrase in the environment")
        << "EncryptedOldFormPassphrase.xml" << QByteArray("old form passphrase");
}

void tst_Configuration::earlierEncryptedFormStillReads()
{
    QFETCH(QString, fixture);
    QFETCH(QByteArray, environmentKey);
    // The passphrase is in place before the TestApp and its store are made.
    const ScopedEnv env("NORVTAMO_CONFIG_KEY", environmentKey);
    TestApp app;
    UseFixture(app, fixture);
    app.config().setFailOnDecryptError(true);
    QVERIFY(app.config().ReadConfig());
    QCOMPARE(app.config().item(kVerbosity), QStringLiteral("7"));
    QCOMPARE(app.config().item(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE")),
        QStringLiteral("db1.example.net,1433"));
    QCOMPARE(app.config().item(QStringLiteral("CSV\\CSV_EXP_USER")), QStringLiteral("old-form user"));
    // Saved again, it takes the current form, which reads back too.
    app.config().setEncryptData(true);
    QVERIFY(app.config().SaveConfig());
    app.config().setItem(kVerbosity, QStringLiteral("0"));
    QVERIFY(app.config().ReadConfig());
    QCOMPARE(app.config().item(kVerbosity), QStringLiteral("7"));
}

// A file that cannot be decrypted: interactively the read goes on with the
// values held, unattended it fails; either way it is never saved over, as
// a save would put the defaults in place of the settings it holds.
void tst_Configuration::wrongKeyCannotDecrypt()
{
    // Encrypts with one random key, then puts a different random key file in place.
    TestApp app;
    PasswordUi ui;
    app.setUi(&ui);
    const QByteArray rightKey = UseRandomKeyFile(app);
    app.config().setItem(kVerbosity, QStringLiteral("5"));
    app.config().setEncryptData(true);
    QVERIFY(app.config().SaveConfig());
    const QByteArray file = ReadBytes(app.configPath());

    UseRandomKeyFile(app);
    app.config().setItem(kVerbosity, QStringLiteral("1"));
    // The read still succeeds, as the UI is interactive and the fail flag is off. The value set
    // before it stays, and DecryptionFailed records the failure.
    QVERIFY(app.config().ReadConfig());
    QVERIFY(app.logLines().contains(
        QStringLiteral("Failed to decrypt XML data in KIVConfiguration.ValidateXMLformat()")));
    QCOMPARE(app.config().item(kVerbosity), QStringLiteral("1"));
    QVERIFY(app.config().DecryptionFailed());

    app.config().setItem(kVerbosity, QStringLiteral("2"));
    // SaveConfig and SaveConfigurationIfChanged are both refused. The bytes stay as written with
    // the right key, and the change marker stays set.
    QVERIFY(!app.config().SaveConfig());
    QVERIFY(!SaveConfigurationIfChanged());
    QCOMPARE(ReadBytes(app.configPath()), file);
    QVERIFY(app.config().ChangeWasMade());
    QVERIFY(app.logLines().contains(app.config().SaveRefusedText()));
    // Two refused saves, but only one line reaches the user.
    QCOMPARE(ui.lines, QStringList{app.config().SaveRefusedText()});

    // Failing mode turns the same decryption error into a failed read. The error is kept in
    // LastReadError, and the memory value "2" stays.
    app.config().setFailOnDecryptError(true);
    QVERIFY(!app.config().ReadConfig());
    QCOMPARE(app.logLines().constLast(),
        QStringLiteral("ValidateXMLFormat failed in KIVConfiguration.ReadConfig()."));
    QCOMPARE(app.config().LastReadError(),
        QStringLiteral("Failed to decrypt XML data in KIVConfiguration.ValidateXMLformat()"));
    QCOMPARE(app.config().item(kVerbosity), QStringLiteral("2"));

    // With the right key the file reads, and saves are allowed again.
    WriteBytes(app.filePath(QStringLiteral("norvtamo-r52817.configkey")), rightKey);
    QVERIFY(app.config().ReadConfig());
    QCOMPARE(app.config().item(kVerbosity), QStringLiteral("5"));
    QVERIFY(!app.config().DecryptionFailed());
    QVERIFY(app.config().SaveConfig());
}

// A key derived from a passphrase is kept for the next read of the same
// file; another passphrase, given between two reads of that file, must not
// get it.
void tst_Configuration::otherPassphraseCannotReuseTheDerivedKey()
{
    // The variable is set directly so it can be changed between reads. The ScopedEnv below serves
    // only to unset it when the test ends, even after a failed check.
    TestApp app;
    qputenv("NORVTAMO_CONFIG_KEY", "the right passphrase");
    const ScopedEnv unset("NORVTAMO_CONFIG_KEY", "the right passphrase");
    app.config().setItem(kVerbosity, QStringLiteral("5"));
    app.config().setEncryptData(true);
    QVERIFY(app.config().SaveConfig());
    QVERIFY(app.config().ReadConfig());
    QCOMPARE(app.config().item(kVerbosity), QStringLiteral("5"));

    // The file is unchanged, so a cached key would decrypt it. The read must notice the new
    // passphrase, fail to decrypt, and keep "1".
    qputenv("NORVTAMO_CONFIG_KEY", "another passphrase");
    app.config().setItem(kVerbosity, QStringLiteral("1"));
    QVERIFY(app.config().ReadConfig());
    QVERIFY(app.config().DecryptionFailed());
    QCOMPARE(app.config().item(kVerbosity), QStringLiteral("1"));

    // The first passphrase decrypts again, so the failure came from the passphrase and not from
    // the file.
    qputenv("NORVTAMO_CONFIG_KEY", "the right passphrase");
    QVERIFY(app.config().ReadConfig());
    QVERIFY(!app.config().DecryptionFailed());
    QCOMPARE(app.config().item(kVerbosity), QStringLiteral("5"));
}

// A read of an unchanged file into unchanged keys is skipped; every change
// between two reads (in the file, in memory, in the keys defined, in the
// key that decrypts it) must still make the second read give what the file
// holds.
void tst_Configuration::readingAgainGivesWhatTheFileHolds_data()
{
    // Each row names one change made between two reads, the key then read, and its expected value.
    // Only the row that replaces the key file leaves the second read unable to decrypt.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("decryptionFails");
    QTest::newRow("nothing changed") << "none" << kVerbosity << "5" << false;
    QTest::newRow("another writer saved") << "other writer" << kVerbosity << "7" << false;
    QTest::newRow("value set in memory, not saved") << "set" << kVerbosity << "5" << false;
    QTest::newRow("value set and set back") << "set back" << kVerbosity << "5" << false;
    QTest::newRow("key defined after the read") << "define"
                                                << "TEST\\LATE"
                                                << "from the file" << false;
    QTest::newRow("optional key declared after the read") << "optional"
                                                          << "TEST\\LATE"
                                                          << "from the file" << false;
    // The bytes and the values are as they were; the key is not.
    QTest::newRow("encrypted, key file replaced") << "key file" << kVerbosity << "5" << true;
}

// A writer store first saves the file with verbosity 5 and with TEST\LATE, a key the app's store
// does not define yet. The app's store reads it once, then one change is made and the read is
// repeated.
void tst_Configuration::readingAgainGivesWhatTheFileHolds()
{
    QFETCH(QString, change);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QFETCH(bool, decryptionFails);
    TestApp app;
    const QString late = QStringLiteral("TEST\\LATE");
    {
        // The file as another program writes it: a key this one does not
        // define yet.
        KIVConfiguration writer;
        writer.setPath(app.configPath());
        DefineCommonKeys(writer, Now());
        writer.DefineTree(late, QString());
        QVERIFY(writer.ReadConfig());
        writer.setItem(kVerbosity, QStringLiteral("5"));
        writer.setItem(late, QStringLiteral("from the file"));
        // The key file is written before the writer saves, so the file is encrypted with it. The
        // second read then sees a different key file.
        if (change == QLatin1String("key file")) {
            UseRandomKeyFile(app);
            writer.setEncryptData(true);
        }
        QVERIFY(writer.SaveConfig());
    }
    KIVConfiguration &config = app.config();
    config.setItem(kVerbosity, QStringLiteral("1"));
    QVERIFY(config.ReadConfig());
    QCOMPARE(config.item(kVerbosity), QStringLiteral("5"));

    if (change == QLatin1String("other writer")) {
        KIVConfiguration writer;
        writer.setPath(app.configPath());
        DefineCommonKeys(writer, Now());
        QVERIFY(writer.ReadConfig());
        writer.setItem(kVerbosity, QStringLiteral("7"));
        QVERIFY(writer.SaveConfig());
    } else if (change == QLatin1String("set")) {
        // "set" and "set back" change only memory; the second read must still restore the file's
        // 5.
        config.setItem(kVerbosity, QStringLiteral("3"));
    } else if (change == QLatin1String("set back")) {
        config.setItem(kVerbosity, QStringLiteral("3"));
        config.setItem(kVerbosity, QStringLiteral("5"));
    } else if (change == QLatin1String("define")) {
        // A key defined after the first read must take the file's text on the next read, not its
        // default.
        config.DefineTree(late, QStringLiteral("default"));
    } else if (change == QLatin1String("optional")) {
        config.DefineOptional(late, QStringLiteral("default"));
    } else if (change == QLatin1String("key file")) {
        UseRandomKeyFile(app);
    }
    // In every row, including the failed decryption, the second read leaves the change marker
    // clear.
    QVERIFY(config.ReadConfig());
    QCOMPARE(config.item(key), expected);
    QCOMPARE(config.DecryptionFailed(), decryptionFails);
    QVERIFY(!config.ChangeWasMade());
}

// The built-in key is 10 characters. A key file overrides it, and NORVTAMO_CONFIG_KEY overrides
// the key file. Each call reads the sources again, so changes take effect without a new store.
void tst_Configuration::keyFileOverridesBuiltInKey()
{
    TestApp app;
    const QString builtIn = app.config().ConfigKey();
    QCOMPARE(builtIn.size(), 10);
    QFile keyFile(app.filePath(QStringLiteral("norvtamo-r52817.configkey")));
    QVERIFY(keyFile.open(QIODevice::WriteOnly));
    keyFile.write("from the key file\n");
    keyFile.close();
    // The line end is dropped from the key file's text.
    QCOMPARE(app.config().ConfigKey(), QStringLiteral("from the key file"));
    QCOMPARE(app.config().ConfigSecret().source, KIVConfiguration::Secret::Source::KeyFile);
    qputenv("NORVTAMO_CONFIG_KEY", "from the environment");
    QCOMPARE(app.config().ConfigKey(), QStringLiteral("from the environment"));
    QCOMPARE(app.config().ConfigSecret().source, KIVConfiguration::Secret::Source::Environment);
    // Unset so that the key file decides again below.
    qunsetenv("NORVTAMO_CONFIG_KEY");
    // Exactly 32 bytes are a random key; a 32-character line with its line
    // end is a passphrase.
    const QString keyPath = keyFile.fileName();
    // 32 bytes without a line end are a raw key. The same 32 characters followed by a line end are
    // a passphrase of 32 characters.
    WriteBytes(keyPath, QByteArray(32, 'k'));
    QCOMPARE(app.config().ConfigSecret().source, KIVConfiguration::Secret::Source::RandomKeyFile);
    QCOMPARE(app.config().ConfigSecret().key, QByteArray(32, 'k'));
    WriteBytes(keyPath, QByteArray(32, 'k') + '\n');
    QCOMPARE(app.config().ConfigSecret().source, KIVConfiguration::Secret::Source::KeyFile);
    QCOMPARE(app.config().ConfigKey(), QString(32, QLatin1Char('k')));
    // The passphrase line is put back for the encrypted save below.
    WriteBytes(keyPath, "from the key file\n");

    // A file saved with the key file's key is not readable with the built-in one.
    app.config().setItem(kVerbosity, QStringLiteral("8"));
    app.config().setEncryptData(true);
    QVERIFY(app.config().SaveConfig());
    // Without the key file the built-in key is used, which cannot open the file. The read still
    // returns true, as the fail flag is off, and "2" stays in memory.
    QVERIFY(keyFile.remove());
    app.config().setItem(kVerbosity, QStringLiteral("2"));
    QVERIFY(app.config().ReadConfig());
    QCOMPARE(app.config().item(kVerbosity), QStringLiteral("2"));
}

// The value starts with "|~" and holds every character from 1 to 31, line ends, markup, quotes,
// non-ASCII, U+FFFF and U+0080. XML 1.0 text cannot hold most of the controls or U+FFFF raw, yet
// the value must read back unchanged.
void tst_Configuration::everyValueReadsBackAsWritten()
{
    TestApp app;
    QString awkward = QStringLiteral("|~");
    for (char16_t c = 1; c < 0x20; ++c)
        awkward += QChar(c);
    awkward += QStringLiteral("\r\n<tag>&amp; \"q\" 'a' \u00e9\u20ac ") + QChar(char16_t(0xFFFF))
        + QChar(char16_t(0x80));
    app.config().setItem(QStringLiteral("CSV\\CSV_EXP_PWD"), awkward);
    // Leading and trailing blanks in a value are kept, unlike blanks in a key.
    app.config().setItem(QStringLiteral("CSV\\CSV_OUT_PATH"), QStringLiteral(" /data/out/ "));
    QVERIFY(app.config().SaveConfig());
    app.config().setItem(QStringLiteral("CSV\\CSV_EXP_PWD"), QString());
    app.config().setItem(QStringLiteral("CSV\\CSV_OUT_PATH"), QString());
    QVERIFY(app.config().ReadConfig());
    QCOMPARE(app.config().item(QStringLiteral("CSV\\CSV_EXP_PWD")), awkward);
    QCOMPARE(app.config().item(QStringLiteral("CSV\\CSV_OUT_PATH")), QStringLiteral(" /data/out/ "));
}

// Defining a key does not set the marker, but any setItem does, even to the same value. Both a
// read and a save clear it.
void tst_Configuration::changeMarker()
{
    TestApp app;
    KIVConfiguration &c = app.config();
    QVERIFY(!c.ChangeWasMade());
    c.DefineTree(QStringLiteral("NEW\\KEY"), QStringLiteral("1"));
    QVERIFY(!c.ChangeWasMade());
    c.setItem(kVerbosity, QStringLiteral("0")); // the same value still counts
    QVERIFY(c.ChangeWasMade());
    QVERIFY(c.ReadConfig());
    QVERIFY(!c.ChangeWasMade());
    c.setItem(kVerbosity, QStringLiteral("2"));
    QVERIFY(c.SaveConfig());
    QVERIFY(!c.ChangeWasMade());
}

// With nothing changed, SaveConfigurationIfChanged succeeds without writing, so the removed file
// stays missing.
void tst_Configuration::saveIfChanged()
{
    TestApp app;
    PasswordUi ui;
    app.setUi(&ui);
    QVERIFY(QFile::remove(app.configPath()));
    QVERIFY(SaveConfigurationIfChanged());
    QVERIFY(!QFile::exists(app.configPath())); // nothing changed: nothing written

    // A lower-case "yes" here turns encryption on. No password is asked, as protection is off, and
    // the user gets one line naming the saved file.
    app.config().setItem(QStringLiteral("OPTIONS\\ENCRYPT_PROTECT_CONFIG"), QStringLiteral("yes"));
    QVERIFY(SaveConfigurationIfChanged());
    QCOMPARE(ui.asked, 0);
    QVERIFY(app.config().EncryptData());
    QVERIFY(ReadBytes(app.configPath()).contains("encrypted=\"True\""));
    QCOMPARE(ui.lines, QStringList{QStringLiteral("Configuration saved to ") + app.configPath()});
    QVERIFY(app.logLines().contains(QStringLiteral("Configuration saved to ") + app.configPath()));
    QVERIFY(!app.config().ChangeWasMade());
}

// The protection value saved first, then one change. Every change to a protected file asks for the
// password, including switching protection off and setting a new password; switching it on does
// not, and only an upper-case YES counts as protected.
void tst_Configuration::saveIfChangedAsksForPassword_data()
{
    QTest::addColumn<QString>("onDisk"); // "OPTIONS\PASSWORD_PROTECT_CONFIG" as saved
    QTest::addColumn<QString>("key"); // the change being saved
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("asks");
    const QString protect = QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG");
    const QString verbosity = QStringLiteral("OPTIONS\\LOG_VERBOSITY");
    QTest::newRow("protected, another key")
        << QStringLiteral("YES") << verbosity << QStringLiteral("3") << true;
    QTest::newRow("protected, switched off")
        << QStringLiteral("YES") << protect << QStringLiteral("NO") << true;
    QTest::newRow("protected, new password")
        << QStringLiteral("YES") << QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD")
        << QStringLiteral("newpass1") << true;
    // Switching on: the new password came through the change-password prompt.
    QTest::newRow("unprotected, switched on")
        << QStringLiteral("NO") << protect << QStringLiteral("YES") << false;
    QTest::newRow("\"yes\" is not YES") << QStringLiteral("yes") << verbosity << QStringLiteral("3") << false;
}

void tst_Configuration::saveIfChangedAsksForPassword()
{
    QFETCH(QString, onDisk);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, asks);
    TestApp app;
    PasswordUi ui;
    app.setUi(&ui);
    app.config().setItem(QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG"), onDisk);
    QVERIFY(app.config().SaveConfig());

    app.config().setItem(key, value);
    const QByteArray before = ReadBytes(app.configPath());
    // True when no prompt is needed and the save goes through; false when the prompt is cancelled.
    QCOMPARE(SaveConfigurationIfChanged(), !asks); // the prompt is cancelled
    QCOMPARE(ui.asked, asks ? 1 : 0);
    if (!asks)
        return;
    QCOMPARE(ReadBytes(app.configPath()), before); // a refused change stores nothing
    QVERIFY(app.config().ChangeWasMade());

    // Accepting lets the save through. The second prompt shows that the earlier refusal cached no
    // approval.
    ui.accept = true;
    QVERIFY(SaveConfigurationIfChanged());
    QCOMPARE(ui.asked, 2);
    QCOMPARE(app.config().savedItem(key), value);
}

// The folder does not exist, so writing fails and SaveConfig returns false. The test also expects
// the change marker clear afterwards.
void tst_Configuration::unwritableFileFailsSave()
{
    TestApp app;
    app.config().setPath(app.filePath(QStringLiteral("missing/folder/config.xml")));
    app.config().setItem(kVerbosity, QStringLiteral("3"));
    QVERIFY(!app.config().SaveConfig());
    QVERIFY(!app.config().ChangeWasMade());
    const QStringList lines = app.logLines();
    QVERIFY(lines.contains(QStringLiteral("XMLTree.SaveXML returned 0 in KIVConfiguration.SaveXML()")));
}

// Two writers of one file (a window left open and a command-line action):
// a save refuses when the file is no longer the one this store read or last
// wrote, so the other writer's settings are never undone; what leaves the
// file as it was does not count as a change.
void tst_Configuration::secondWriter_data()
{
    // Each row names what happens to the file between the window's save and its next one, and
    // whether that next save is refused. A rewrite with the same settings, a deletion or the
    // window's own save do not cause a refusal.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("refused");
    QTest::newRow("another writer saved a change") << QStringLiteral("other saves") << true;
    QTest::newRow("another writer saved the same settings") << QStringLiteral("other saves same") << false;
    QTest::newRow("edited by hand") << QStringLiteral("edit") << true;
    QTest::newRow("deleted") << QStringLiteral("delete") << false;
    QTest::newRow("nothing: a second own save") << QStringLiteral("own save") << false;
}

// The window saves first, then a second store reads the file; the row's action follows. After it
// the window changes verbosity to 3 and saves through SaveConfigurationIfChanged.
void tst_Configuration::secondWriter()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, refused);
    TestApp app;
    PasswordUi ui;
    app.setUi(&ui);
    KIVConfiguration &window = app.config();
    QVERIFY(window.SaveConfig()); // the file with every key, as the window last saved it

    KIVConfiguration other;
    other.setPath(app.configPath());
    DefineCommonKeys(other, Now());
    DefineSourceDefaults(other);
    QVERIFY(other.ReadConfig());

    if (meanwhile == QLatin1String("other saves")) {
        other.setItem(kVerbosity, QStringLiteral("4"));
        QVERIFY(other.SaveConfig());
    } else if (meanwhile == QLatin1String("other saves same")) {
        // Forces a save with no value changed, so the file is rewritten with the same settings and
        // the window's save must still go through.
        other.setChangeWasMade(true);
        QVERIFY(other.SaveConfig());
    } else if (meanwhile == QLatin1String("edit")) {
        QByteArray text = ReadBytes(app.configPath());
        // Relies on the saved default "0". The hand edit turns it into "6".
        text.replace("<LOG_VERBOSITY>0</LOG_VERBOSITY>", "<LOG_VERBOSITY>6</LOG_VERBOSITY>");
        WriteBytes(app.configPath(), text);
    } else if (meanwhile == QLatin1String("delete")) {
        QVERIFY(QFile::remove(app.configPath()));
    } else {
        window.setItem(kVerbosity, QStringLiteral("2"));
        QVERIFY(window.SaveConfig());
    }
    const QByteArray before = ReadBytes(app.configPath());

    window.setItem(kVerbosity, QStringLiteral("3"));
    QCOMPARE(SaveConfigurationIfChanged(), !refused);
    if (refused) {
        // On refusal the file keeps the other writer's bytes. The error names the path, reaches
        // the user once and the log, and the window's change stays pending.
        QCOMPARE(ReadBytes(app.configPath()), before);
        QCOMPARE(window.LastSaveError(), window.ChangedOnDiskText());
        QVERIFY(window.ChangedOnDiskText().contains(app.configPath()));
        QCOMPARE(ui.lines, QStringList{window.ChangedOnDiskText()});
        QVERIFY(app.logLines().contains(window.ChangedOnDiskText()));
        QVERIFY(window.ChangeWasMade()); // the change is still unsaved
        // Read again, the store sees the other writer's file and saves over it.
        QVERIFY(window.ReadConfig());
        window.setItem(kVerbosity, QStringLiteral("3"));
        QVERIFY(window.SaveConfig());
    } else {
        QVERIFY(window.LastSaveError().isEmpty());
    }
    // Every row ends with the window's 3 in the file, after a refusal or not.
    QVERIFY(ReadBytes(app.configPath()).contains("<LOG_VERBOSITY>3</LOG_VERBOSITY>"));
}

// A save replaces the file, and the new file takes the old one's owner,
// group and mode (without the rights of others): a configuration of
// root:<service group> 0640 that root saves stays readable by the service.
void tst_Configuration::saveKeepsOwnerGroupAndMode()
{
    // Changing a file's owner needs root, so other users skip this test.
    if (::geteuid() != 0)
        QSKIP("giving the file to another owner needs root");
    TestApp app;
    QVERIFY(app.config().ReadConfig());
    const QByteArray path = QFile::encodeName(app.configPath());
    constexpr uid_t nobody = 65534;
    constexpr gid_t nogroup = 65534;
    QCOMPARE(::chown(path.constData(), nobody, nogroup), 0);
    // 0664 gives others read. After the save it must be 0660: the owner and group bits are kept
    // and the others' bits dropped.
    QCOMPARE(::chmod(path.constData(), 0664), 0);

    app.config().setItem(kVerbosity, QStringLiteral("5"));
    QVERIFY(app.config().SaveConfig());
    struct stat st = {};
    QCOMPARE(::stat(path.constData(), &st), 0);
    QCOMPARE(st.st_uid, nobody);
    QCOMPARE(st.st_gid, nogroup);
    QCOMPARE(st.st_mode & 07777, mode_t(0660));
    QVERIFY(ReadBytes(app.configPath()).contains("<LOG_VERBOSITY>5</LOG_VERBOSITY>"));
}

// Stores password values and connection strings with password items, then dumps at two
// verbosities.
void tst_Configuration::dumpMasksSecrets()
{
    TestApp app;
    app.config().setItem(QStringLiteral("R52817\\DB_CONN_PASSWORD"), testsecrets::kSourcePassword);
    app.config().setItem(QStringLiteral("CSV\\CSV_EXP_PWD"), QStringLiteral("|~abcdefg"));
    app.config().setItem(QStringLiteral("R52817\\DB_CONN_USERNAME"), QStringLiteral("reader"));
    // Connection-string items of the customisations and the custom check
    // query: their secrets are masked, the rest is shown.
    app.config().setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS"),
        QStringLiteral("Port=5433;PWD=%1;sslmode=require").arg(testsecrets::kCustomisationPassword));
    app.config().setItem(
        QStringLiteral("R52817\\DB_CONN_CUSTOMIZATION"), QStringLiteral("sslpassword={k;ey2};Port=1"));
    app.config().setItem(
        QStringLiteral("R52817\\CONNECTION_ALIVE_STRATEGY_CUSTOM"), QStringLiteral("Password=abc;zq9x"));
    // At verbosity 1 the dump writes nothing.
    app.logger().setVerbosity(1);
    app.config().dumpConfiguration();
    QVERIFY(app.logText().isEmpty());

    app.logger().setVerbosity(2);
    app.config().dumpConfiguration();
    const QStringList lines = app.logLines();
    const QString separator = QStringLiteral(">>>") + QString(62, QLatin1Char('-'));
    QCOMPARE(lines.first(), separator);
    QCOMPARE(lines[1], QStringLiteral("Configuration Settings :"));
    QCOMPARE(lines.last(), separator);
    // A separator, a header, one line per key and a closing separator: the key count plus 3.
    QCOMPARE(lines.size(), app.config().keys().size() + 3);
    QVERIFY(lines.contains(QStringLiteral("R52817\\DB_CONN_PASSWORD : ********")));
    QVERIFY(lines.contains(QStringLiteral("CSV\\CSV_EXP_PWD : ********")));
    QVERIFY(lines.contains(QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD : ********")));
    // An empty password shows nothing after ": ", not the stars.
    QVERIFY(lines.contains(QStringLiteral("R52817\\TEMPLATE2\\DB_CONN_PASSWORD : ")));
    QVERIFY(lines.contains(QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG : NO")));
    QVERIFY(lines.contains(QStringLiteral("R52817\\DB_CONN_USERNAME : reader")));
    QVERIFY(lines.contains(
        QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS : Port=5433;PWD=***;sslmode=require")));
    // Only the password item is masked, here a value in braces even though it holds ";", so
    // "sslpassword={k;ey2};Port=1" becomes "sslpassword=***;Port=1". In the check-query key,
    // everything after "Password=" is masked, including the part after ";".
    QVERIFY(lines.contains(QStringLiteral("R52817\\DB_CONN_CUSTOMIZATION : sslpassword=***;Port=1")));
    QVERIFY(lines.contains(QStringLiteral("R52817\\CONNECTION_ALIVE_STRATEGY_CUSTOM : Password=***")));
    QVERIFY(!app.logText().contains(testsecrets::kSourcePassword));
    QVERIFY(!app.logText().contains(QStringLiteral("48151")));
    for (const QString &secret :
        {testsecrets::kCustomisationPassword, QStringLiteral("ey2"), QStringLiteral("zq9x")})
        QVERIFY2(!app.logText().contains(secret), qPrintable(secret));
}

// Only the common keys at first, at a fixed moment. There are 75 of them, and the derived dates
// depend on that moment: the last run is the day before at midnight, the fixed start the day
// before at the same time, and the fixed end the moment itself, all as month-day-year.
void tst_Configuration::commonAndSourceKeysInOrder()
{
    TestApp::Options options;
    options.defineKeys = false;
    TestApp app(options);
    const KivDate now = KivDate::fromParts(2022, 3, 1, 7, 5, 9);
    DefineCommonKeys(app.config(), now);
    KIVConfiguration &c = app.config();
    QCOMPARE(c.keys().size(), 75);
    QCOMPARE(c.item(QStringLiteral("OPTIONS\\INSTANCE_SERVICE_NAME")),
        QStringLiteral("Norv_TAMO_R52817_Interface"));
    QCOMPARE(c.item(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN")),
        QStringLiteral("02-28-2022 00:00:00"));
    QCOMPARE(c.item(QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\FIX_STARTDATE")),
        QStringLiteral("02-28-2022 07:05:09"));
    QCOMPARE(c.item(QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\FIX_ENDDATE")),
        QStringLiteral("03-01-2022 07:05:09"));
    QCOMPARE(c.item(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE")),
        QStringLiteral("localhost\\kivsql"));
    QCOMPARE(c.item(QStringLiteral("SOURCE\\CACHE\\LIMIT_BY_BYTES_SETPOINT")), QStringLiteral("483840"));

    // The source keys: the section, one read (the file is created with what
    // is defined so far), then the rest.
    DefineSourceDefaults(c);
    // Defining the source keys reads the file once after the section is defined, so the file holds
    // an empty R52817 element and none of the keys defined after it.
    const QByteArray file = ReadBytes(app.configPath());
    QVERIFY(file.contains("<R52817/>"));
    QVERIFY(!file.contains("DB_CONN_SOURCE"));
    QCOMPARE(c.item(QStringLiteral("R52817\\TABLE_COUNT")), QStringLiteral("0"));
    QCOMPARE(c.item(QStringLiteral("R52817\\TABLE100\\NAME")), QStringLiteral("Table100"));
    QCOMPARE(c.item(QStringLiteral("R52817\\TABLE12\\FORMAT")), QStringLiteral("1"));
    QVERIFY(!c.ItemExists(QStringLiteral("R52817\\TABLE101\\NAME")));
    QCOMPARE(c.item(QStringLiteral("R52817\\TEMPLATE_COUNT")), QStringLiteral("2"));
    QCOMPARE(c.item(QStringLiteral("R52817\\TEMPLATE1_NAME")), QStringLiteral("ZororUdu"));
    QCOMPARE(c.item(QStringLiteral("R52817\\TEMPLATE1\\TABLE2\\NAME")), QStringLiteral("VADEZEVAD_DATA"));
    QCOMPARE(c.item(QStringLiteral("R52817\\TEMPLATE1\\TABLE1\\SOURCE_COL")), QStringLiteral("TRAINNUMBER"));
    QCOMPARE(c.item(QStringLiteral("R52817\\TEMPLATE2\\DB_CONN_OLE_DB_PROVIDER")),
        QStringLiteral("EXPDataSourceDSN"));
    QCOMPARE(c.item(QStringLiteral("R52817\\TEMPLATE2\\TABLE1\\DATE_COL")), QStringLiteral("TimeStamp"));
    QVERIFY(!c.ItemExists(QStringLiteral("R52817\\TEMPLATE2\\TABLE2\\NAME")));
    QVERIFY(!c.ItemExists(QStringLiteral("R52817\\TEMPLATE1\\TABLE1\\STATUS_COL")));
    // The sum is 1043 keys.
    QCOMPARE(c.keys().size(), 75 + 1 + 18 + 900 + 1 + 2 * 12 + 8 * 3);
}

// Builds main with a QCoreApplication, without GUI, and runs the slots in declaration order.
QTEST_GUILESS_MAIN(tst_Configuration)
#include "tst_configuration.moc"
