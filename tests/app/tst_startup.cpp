/*
 * Tests program start-up as a whole: command-line parsing, loading and correcting the
 * configuration, CSV settings, failures to read or decrypt the configuration, the modes of created
 * files, help paths, fixed texts and password scrambling. Most tests write a configuration named
 * after kExe into a temporary folder, call RunStartup on that folder and then inspect the global
 * state through App(), AppConfiguration(), AppLogger(), AppCsv() and AppMsgBoxHandler(). That
 * state lives across test functions, so cleanup runs after each one to close any log and reset it.
 * The process umask and the NORVTAMO_CONFIG_KEY variable are also process-wide, so tests change
 * them only for a bounded scope.
 */
#include "app/ProgramEntryPoint.h"
#include "config/CommonKeys.h"
#include "config/KIVConfiguration.h"
#include "csvcloud/CommonFacilityWriterCSV.h"
#include "csvcloud/CsvSettings.h"
#include "csvcloud/PasswordScramble.h"
#include "runtime/AppContext.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/UserInterface.h"
#include "support/TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Base name for the configuration (kExe + ".xml") and the pointer file (kExe + ".log_handle"), and
// the program name passed to RunStartup and the text functions.
const QString kExe = QStringLiteral("norvtamo-r52817");

// An interactive user interface that shows nothing: each message box is recorded as {prompt,
// buttons, title} and answered with 1, so a start-up failure can be checked without a display.
class RecordingUi final : public UserInterface
{
public:
    bool isInteractive() const override { return true; }
    int messageBox(const QString &prompt, int buttons, const QString &title, const QString &, int) override
    {
        shown << QStringList{prompt, QString::number(buttons), title};
        return 1;
    }
    QList<QStringList> shown;
};

CommandLineRequest Request(const QStringList &arguments)
{
    return ParseCommandLine(arguments);
}

// Writes a configuration with the common keys and the given values, as the
// program itself saves it.
void WriteConfig(const QString &path, const QList<QPair<QString, QString>> &values)
{
    KIVConfiguration config;
    config.setPath(path);
    DefineCommonKeys(config, Now());
    for (const auto &[key, value] : values)
        config.setItem(key, value);
    QVERIFY(config.SaveConfig());
}

// The permission bits of a file or folder.
int Mode(const QString &path)
{
    // Zero-initialised, so a failed stat leaves nothing to read; the function then returns -1,
    // which never equals an expected mode.
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Masking with 07777 drops the file-type bits, so a regular file reads as 0640, not 0100640.
    return static_cast<int>(st.st_mode & 07777);
}

// Sets the process's umask for the life of the object.
class ScopedUmask final
{
public:
    // umask returns the previous mask; it is kept so the destructor can restore it, and copying is
    // deleted so that restore happens exactly once.
    explicit ScopedUmask(mode_t mask)
        : m_old(::umask(mask))
    { }
    ~ScopedUmask() { ::umask(m_old); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t m_old;
};

} // namespace

class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void commandLine_data();
    void commandLine();
    void correctsLogSettings_data();
    void correctsLogSettings();
    void csvSettingsAndEncryptionFlag();
    void unreadableConfigurationInteractive();
    void undecryptableConfiguration_data();
    void undecryptableConfiguration();
    void createdFilesAreForOwnerAndGroup();
    void helpFile();
    void captionAndTexts();
    void passwordScramble_data();
    void passwordScramble();
};

void tst_Startup::cleanup()
{
    // Not every test starts a logger (helpFile and captionAndTexts never call RunStartup), so the
    // log is closed only when one exists, and before ResetApp clears the state.
    if (App().logger)
        AppLogger().closeLog();
    ResetApp();
}

void tst_Startup::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("testMode");
    const int start = int(CommandLineRequest::Action::Start);
    const int interactive = int(RunMode::Interactive), service = int(RunMode::Service),
              once = int(RunMode::RunOnce);
    // The rows show NTSERVICE matched regardless of case but only as the single, exact argument: a
    // leading blank or a second word gives interactive mode, and --test sets testMode only
    // together with --run-once.
    QTest::newRow("none") << QStringList() << start << interactive << false;
    QTest::newRow("NTSERVICE") << Strings({"NTSERVICE"}) << start << service << false;
    QTest::newRow("ntservice") << Strings({"ntservice"}) << start << service << false;
    QTest::newRow("leading blank") << Strings({" ntservice"}) << start << interactive << false;
    QTest::newRow("further word") << Strings({"ntservice", "now"}) << start << interactive << false;
    QTest::newRow("--version") << Strings({"--version"}) << int(CommandLineRequest::Action::Version)
                               << interactive << false;
    QTest::newRow("--help") << Strings({"--help"}) << int(CommandLineRequest::Action::Help) << interactive
                            << false;
    QTest::newRow("--run-once") << Strings({"--run-once"}) << start << once << false;
    QTest::newRow("--run-once --test") << Strings({"--run-once", "--test"}) << start << once << true;
    QTest::newRow("--test alone") << Strings({"--test"}) << start << interactive << false;
}

void tst_Startup::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(int, mode);
    QFETCH(bool, testMode);
    const CommandLineRequest r = ParseCommandLine(arguments);
    QCOMPARE(int(r.action), action);
    QCOMPARE(int(r.mode), mode);
    QCOMPARE(r.testMode, testMode);
    // argumentString is the arguments joined by single spaces, e.g. {"ntservice", "now"} gives
    // "ntservice now", and no arguments give an empty string.
    QCOMPARE(r.argumentString, arguments.join(QLatin1Char(' ')));
}

void tst_Startup::correctsLogSettings_data()
{
    QTest::addColumn<QString>("verbosity");
    QTest::addColumn<QString>("keep");
    QTest::addColumn<QString>("verbosityAfter");
    QTest::addColumn<QString>("keepAfter");
    // The rows show verbosity held to 0..9 and the log retention to 7..1000; text that is no
    // finite number gives 0 and 30.
    QTest::newRow("-3 / 3") << "-3"
                            << "3"
                            << "0"
                            << "7";
    QTest::newRow("12 / 5000") << "12"
                               << "5000"
                               << "9"
                               << "1000";
    QTest::newRow("abc / empty") << "abc"
                                 << ""
                                 << "0"
                                 << "30";
    // Not finite, so no number: the same as "abc".
    QTest::newRow("nan / NaN") << "nan"
                               << "NaN"
                               << "0"
                               << "30";
    QTest::newRow("inf / -inf") << "inf"
                                << "-inf"
                                << "0"
                                << "30";
    // Halves round to even: 2.5 becomes 2 and 45.5 becomes 46.
    QTest::newRow("2.5 rounds to even / 45.5") << "2.5"
                                               << "45.5"
                                               << "2"
                                               << "46";
    QTest::newRow("in range") << "4"
                              << "60"
                              << "4"
                              << "60";
}

void tst_Startup::correctsLogSettings()
{
    QFETCH(QString, verbosity);
    QFETCH(QString, keep);
    QFETCH(QString, verbosityAfter);
    QFETCH(QString, keepAfter);
    QTemporaryDir dir;
    const QString config = dir.filePath(kExe + QStringLiteral(".xml"));
    WriteConfig(config,
        {{QStringLiteral("OPTIONS\\LOG_VERBOSITY"), verbosity},
            {QStringLiteral("OPTIONS\\KEEP_LOGS_FOR"), keep}});
    // A byte snapshot taken before start-up, so the test can prove the file was not rewritten; if
    // the file cannot be opened it is empty.
    const QByteArray before = [&] {
        QFile f(config);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Run as a service, so no message box can stop the start-up.
    QVERIFY(RunStartup(Request({QStringLiteral("NTSERVICE")}), dir.path(), kExe));
    QCOMPARE(AppConfiguration().item(QStringLiteral("OPTIONS\\LOG_VERBOSITY")), verbosityAfter);
    QCOMPARE(AppConfiguration().item(QStringLiteral("OPTIONS\\KEEP_LOGS_FOR")), keepAfter);
    // The logger takes the corrected verbosity, not the raw text from the file.
    QCOMPARE(AppLogger().Verbosity(), verbosityAfter.toInt());
    // Corrected in memory, not saved.
    QVERIFY(AppConfiguration().ChangeWasMade());
    QFile f(config);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void tst_Startup::csvSettingsAndEncryptionFlag()
{
    QTemporaryDir dir;
    WriteConfig(dir.filePath(kExe + QStringLiteral(".xml")),
        {{QStringLiteral("OPTIONS\\ENCRYPT_PROTECT_CONFIG"), QStringLiteral("yes")},
            {QStringLiteral("CSV\\CSV_OUTPUT"), QStringLiteral("yes")},
            {QStringLiteral("CSV\\CSV_INPUT"), QStringLiteral("YES")},
            {QStringLiteral("CSV\\CSV_OUT_PATH"), QStringLiteral(" /data/out/")},
            {QStringLiteral("CSV\\CSV_OUT_FILENAME"), QStringLiteral("out_{yyyy}.csv")},
            {QStringLiteral("CSV\\CSV_EXPORT"), QStringLiteral("YES")},
            {QStringLiteral("CSV\\CSV_EXP_USER"), QStringLiteral("me")},
            {QStringLiteral("CSV\\CSV_EXP_PWD"), ScramblePassword(QStringLiteral("Pa55word"))},
            {QStringLiteral("CSV\\CSV_EXP_PLANT_ID"), QStringLiteral("17")}});
    // CSV_OUTPUT "yes" leaves output off while "YES" turns input and export on, so the flags match
    // only the upper-case word; the blank before OutPath is kept as written.
    QVERIFY(RunStartup(Request({}), dir.path(), kExe));
    QVERIFY(AppConfiguration().EncryptData());
    const CsvSettingsRecord &csv = AppCsv().CsvSettings;
    QVERIFY(!csv.OutputEnabled);
    QVERIFY(csv.InputEnabled);
    QVERIFY(csv.ExportEnabled);
    QVERIFY(!csv.OutOverwrite);
    QCOMPARE(csv.OutPath, QStringLiteral(" /data/out/"));
    QCOMPARE(csv.OutFileName, QStringLiteral("out_{yyyy}.csv"));
    QCOMPARE(csv.ExpUser, QStringLiteral("me"));
    // The password is stored scrambled and comes back in plain text after start-up.
    QCOMPARE(csv.ExpPassword, QStringLiteral("Pa55word"));
    QCOMPARE(csv.ExpPlantId, QStringLiteral("17"));
    // With no arguments the run is interactive: not service mode and not silent.
    QVERIFY(!App().NTServiceMode);
    QVERIFY(!AppMsgBoxHandler().SilentOperation());
}

void tst_Startup::unreadableConfigurationInteractive()
{
    QTemporaryDir dir;
    const QString config = dir.filePath(kExe + QStringLiteral(".xml"));
    QFile f(config);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Well-formed XML with an empty root is still refused as unreadable.
    f.write("<?xml version=\"1.0\"?><kivconfig/>");
    f.close();
    RecordingUi ui;
    QVERIFY(!RunStartup(Request({}), dir.path(), kExe, &ui));
    QCOMPARE(ui.shown.size(), 1);
    // Exactly one box: the prompt carries the full configuration path, followed by the buttons
    // value and the title.
    QCOMPARE(ui.shown[0],
        QStringList({QStringLiteral("Unable to read configuration at ") + config, QStringLiteral("48"),
            QStringLiteral("Unable to start Norv_TAMO_R52817_Interface")}));
}

// Unattended, a configuration that cannot be decrypted is unreadable: the
// start-up ends. Interactively it goes on, but the file is never saved over.
void tst_Startup::undecryptableConfiguration_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("starts");
    QTest::newRow("service") << Strings({"NTSERVICE"}) << false;
    QTest::newRow("run-once") << Strings({"--run-once"}) << false;
    QTest::newRow("interactive") << QStringList() << true;
}

void tst_Startup::undecryptableConfiguration()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, starts);
    QTemporaryDir dir;
    const QString config = dir.filePath(kExe + QStringLiteral(".xml"));
    QVERIFY(QFile::copy(qEnvironmentVariable("NT_SOURCE_DIR")
            + QStringLiteral("/tests/data/config/EncryptedOldFormPassphrase.xml"),
        config));
    // The copied file is made owner-writable, so the unchanged bytes at the end show that saving
    // was refused, not blocked by the file's mode.
    QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray before = [&] {
        QFile f(config);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // The wrong key is set only around RunStartup and removed right after, so later tests never
    // see it.
    qputenv("NORVTAMO_CONFIG_KEY", "not the key it was saved with");
    const bool started = RunStartup(Request(arguments), dir.path(), kExe);
    qunsetenv("NORVTAMO_CONFIG_KEY");
    QCOMPARE(started, starts);
    QCOMPARE(AppConfiguration().LastReadError(),
        QStringLiteral("Failed to decrypt XML data in KIVConfiguration.ValidateXMLformat()"));
    QVERIFY(AppConfiguration().DecryptionFailed());
    // This change marks the configuration as modified, yet SaveConfigurationIfChanged must return
    // false because decryption failed.
    AppConfiguration().setItem(QStringLiteral("OPTIONS\\LOG_VERBOSITY"), QStringLiteral("3"));
    QVERIFY(!SaveConfigurationIfChanged());
    QFile f(config);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

// Whatever the umask, what the program creates is for its owner and group:
// the configuration, the log folder and files, the pointer file, CSV output.
void tst_Startup::createdFilesAreForOwnerAndGroup()
{
    // Under umask 022 a plain create would give 0644 files and 0755 folders, so 0640 and 0750 show
    // the program sets the modes itself.
    const ScopedUmask umask(022);
    QTemporaryDir dir;
    QVERIFY(RunStartup(Request({QStringLiteral("NTSERVICE")}), dir.path(), kExe));
    const QString config = dir.filePath(kExe + QStringLiteral(".xml"));
    QCOMPARE(Mode(config), 0640);
    QCOMPARE(Mode(dir.filePath(QStringLiteral("log"))), 0750);
    QVERIFY(!AppLogger().currentFilePath().isEmpty());
    QCOMPARE(Mode(AppLogger().currentFilePath()), 0640);
    QCOMPARE(Mode(dir.filePath(kExe + QStringLiteral(".log_handle"))), 0640);

    // Points CSV output into the temporary folder so the file the writer creates can be checked.
    AppCsv().CsvSettings.OutPath = dir.path() + QLatin1Char('/');
    AppCsv().CsvSettings.OutFileName = QStringLiteral("out_{yyyy}.csv");
    {
        // Scoped so the writer is destroyed before its file's mode is read.
        CommonFacilityWriterCSV writer;
        QVERIFY(writer.FileCreated);
    }
    QCOMPARE(Mode(AppCsv().LastCsvFilePath), 0640);

    // A configuration someone made readable by all loses that at the next save.
    QVERIFY(QFile::setPermissions(
        config, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // Saving sets the mode again, so the group and other read bits added above are removed: 0644
    // becomes 0640.
    QVERIFY(AppConfiguration().SaveConfig());
    QCOMPARE(Mode(config), 0640);
}

void tst_Startup::helpFile()
{
    // The trailing blank is trimmed and "help" appended; with "/" as the program folder no slash
    // is doubled.
    App().ProgramDir = QStringLiteral("/opt/nt ");
    SetHelpFile();
    QCOMPARE(App().HelpFile, QStringLiteral("/opt/nt/help"));
    App().ProgramDir = QStringLiteral("/");
    SetHelpFile();
    QCOMPARE(App().HelpFile, QStringLiteral("/help"));
    // A topic path is the help folder, the topic and ".html".
    QCOMPARE(HelpTopicPath(QStringLiteral("12230")), QStringLiteral("/help/12230.html"));
}

void tst_Startup::captionAndTexts()
{
    QCOMPARE(InteractiveCaption(),
        QStringLiteral("R52817 Norv TAMO Direct Server-Side Interface to Custom Narrow "
                       "Table OLEDB Source v8.0.0 - Interactive Mode"));
    QVERIFY(NoDisplayText(kExe).contains(QStringLiteral("NTSERVICE")));
    QVERIFY(NoDisplayText(kExe).contains(QStringLiteral("--run-once")));
    QVERIFY(HelpText(kExe).contains(QStringLiteral("--run-once --test")));
    QVERIFY(VersionText().startsWith(
        QStringLiteral("Norv_TAMO_R52817_Interface version 8.0.0 (Build I20211201)")));
}

void tst_Startup::passwordScramble_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("empty") << "";
    QTest::newRow("one character") << "x";
    QTest::newRow("word") << "Pa55word";
    QTest::newRow("punctuation at the end") << "secret!#";
    QTest::newRow("long, wraps below code 0") << QString(60, QLatin1Char('!'));
    QTest::newRow("non-Latin") << QStringLiteral("p\u00e4ss\u20ac");
}

void tst_Startup::passwordScramble()
{
    QFETCH(QString, password);
    const QString stored = ScramblePassword(password);
    // Seven characters are added to each password, starting with "|~"; for "Pa55word" the reversed
    // text fills indices 4 through 11 of the 15.
    QCOMPARE(stored.size(), password.size() + 7);
    QVERIFY(stored.startsWith(QStringLiteral("|~")));
    QCOMPARE(UnscramblePassword(stored), password);
    if (password == QLatin1String("Pa55word")) {
        // Reversed, each shifted down by 2 + its position: 'd' (100) at 8 -> 90 'Z'.
        QCOMPARE(stored.at(4), QChar(u'Z'));
        // 'P' is at position 1, so it is shifted down by 2 + 1 = 3 and lands last among the
        // reversed characters.
        QCOMPARE(stored.at(11), QChar(char16_t(u'P' - 3)));
    }
    // A null string unscrambles to a null string rather than failing on the missing prefix.
    QCOMPARE(UnscramblePassword(QString()), QString());
}

QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"
