// Runs the built program in a temporary program folder and reads what it
// leaves there: the configuration file, the log, the pointer file.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The built executable's name. The configuration (".xml") and the pointer file (".log_handle") in
// the program folder are named after it.
const QString kExe = QStringLiteral("norvtamo-r52817");

// Reads a whole file as UTF-8. A missing or unreadable file gives an empty string, so checks
// against it fail instead of stopping the test.
QString ReadText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A program folder holding a copy of the built executable.
class ProgramFolder
{
public:
    // Copies the executable from NT_BINARY_DIR/src into a fresh temporary folder, which is removed
    // along with the object. isValid is false if either step failed.
    ProgramFolder()
    {
        const QString built = qEnvironmentVariable("NT_BINARY_DIR") + QStringLiteral("/src/") + kExe;
        m_ok = m_dir.isValid() && QFile::copy(built, exePath());
    }
    bool isValid() const { return m_ok; }
    QString path() const { return m_dir.path(); }
    QString exePath() const { return m_dir.filePath(kExe); }
    QString configPath() const { return m_dir.filePath(kExe + QStringLiteral(".xml")); }
    QString logDir() const { return m_dir.filePath(QStringLiteral("log")); }

    QStringList logFiles() const
    {
        QStringList out;
        // The log files only: a service run also leaves its metrics file there.
        const QDir d(logDir());
        // Sorted by name, so logLines reads the files in a fixed order.
        for (const QString &name : d.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name))
            out << d.filePath(name);
        return out;
    }
    // The lines of every log file without their time stamps.
    QStringList logLines() const
    {
        QStringList out;
        for (const QString &file : logFiles()) {
            // Lines end in CR LF. Empty lines are dropped, and the first 11 characters of each
            // line, the time stamp, are cut off before any comparison.
            for (const QString &line : ReadText(file).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
                out << line.mid(11);
        }
        return out;
    }
    // Each call re-reads every log file, so it sees lines written since the last check; the
    // polling in RunServiceAndStop depends on that.
    bool logHas(const QString &start) const { return logCount(start) > 0; }
    qsizetype logCount(const QString &start) const
    {
        qsizetype n = 0;
        for (const QString &line : logLines()) {
            if (line.startsWith(start))
                ++n;
        }
        return n;
    }

    // A configuration with the given elements of "OPTIONS" and further
    // sections of "data".
    void writeConfig(const QString &options, const QString &sections = QString())
    {
        QFile f(configPath());
        // The options fill %1 inside OPTIONS and the sections fill %2 after it, so
        // writeConfig("<LOG_VERBOSITY>2</LOG_VERBOSITY>") gives an OPTIONS element holding only
        // that key. The file is marked as not encrypted, and a failed open writes nothing.
        if (f.open(QIODevice::WriteOnly))
            f.write(QStringLiteral("<?xml version=\"1.0\"?>\n<kivconfigurationxml><spec version=\"1\" "
                                   "encrypted=\"False\">x</spec><data><OPTIONS>%1</OPTIONS>%2</data>"
                                   "</kivconfigurationxml>\n")
                        .arg(options, sections)
                        .toUtf8());
    }
    void copyConfig(const QString &fixture)
    {
        // Fixtures come from NT_SOURCE_DIR/tests/data/config. QFile::copy does not overwrite, so
        // this has to run before anything has written the configuration.
        QFile::copy(qEnvironmentVariable("NT_SOURCE_DIR") + QStringLiteral("/tests/data/config/") + fixture,
            configPath());
    }

    // Starts the program with the given environment changes.
    void start(QProcess &p, const QStringList &arguments, const QStringList &unset = {},
        const QList<QPair<QString, QString>> &set = {}) const
    {
        // Starts from the test's own environment, removes and then inserts, so a name that is both
        // unset and set ends up set.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : unset)
            env.remove(name);
        for (const auto &[name, value] : set)
            env.insert(name, value);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(path());
        p.start(exePath(), arguments);
    }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

// Runs the service until the start-up is over, then stops it as systemd does.
void RunServiceAndStop(ProgramFolder &folder, const QStringList &arguments = {QStringLiteral("NTSERVICE")})
{
    // Starts the program in the folder, waits for the retention line, gives the rest a moment,
    // then sends SIGTERM and requires a normal exit with status 0. The default argument is the
    // upper-case service command.
    QProcess p;
    folder.start(p, arguments);
    QVERIFY(p.waitForStarted());
    // The retention line comes after the configuration read; the diagnostics
    // and the dump follow without waiting.
    QTRY_VERIFY_WITH_TIMEOUT(folder.logHas(QStringLiteral("Logs in '")), 20000);
    // Waits 200 ms so that the lines following the retention line are written before the stop.
    QTest::qWait(200);
    // On Unix, terminate sends SIGTERM. The service must treat it as a normal stop, which the next
    // two checks confirm.
    p.terminate();
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
}

} // namespace

// Each slot makes its own ProgramFolder, so no test sees files left by another.
class tst_Program : public QObject
{
    Q_OBJECT

private slots:
    void firstStartInServiceMode();
    void logSettingsAreCorrected_data();
    void logSettingsAreCorrected();
    void diagnosticsAtVerbosity2();
    void unreadableConfigurationStops_data();
    void unreadableConfigurationStops();
    void interactiveModeOffscreen();
    void interactiveWithoutDisplay();
    void versionAndHelp();
    void runOnceWithDefaultTargetDoesNotConnect();
    void builtInAccountPasswordWarns_data();
    void builtInAccountPasswordWarns();
    void forgedLineBreakStaysInItsLine();
    void newFilesAreCreatedWithTheirMode();
    void adminActionOnUndecryptableConfigurationStops();
    void instanceDotIsRefused_data();
    void instanceDotIsRefused();
};

void tst_Program::firstStartInServiceMode()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(!QFile::exists(folder.configPath()));
    // The lower-case command is accepted as the service mode, and it is what names the log file.
    RunServiceAndStop(folder, {QStringLiteral("ntservice")});

    const QStringList files = folder.logFiles();
    QCOMPARE(files.size(), 1);
    QVERIFY(files[0].endsWith(QStringLiteral("_ntservice.log")));
    // The name must end in two, two and four digits, then three groups of two digits, each group
    // separated by underscores, the last two by a double one, followed by "_ntservice.log".
    static const QRegularExpression name(
        QStringLiteral("/\\d\\d_\\d\\d_\\d{4}__\\d\\d_\\d\\d_\\d\\d_ntservice\\.log$"));
    QVERIFY(name.match(files[0]).hasMatch());
    // The pointer file next to the executable holds the full path of the current log file.
    QCOMPARE(ReadText(folder.path() + QStringLiteral("/") + kExe + QStringLiteral(".log_handle")).trimmed(),
        files[0]);

    const QStringList lines = folder.logLines();
    QVERIFY(lines.size() > 10);
    QCOMPARE(lines[0],
        QStringLiteral("Norv TAMO Direct Server-Side Interface to Custom Narrow Table OLEDB Source"));
    QCOMPARE(lines[1], QStringLiteral("Norv_TAMO_R52817_Interface version 8.0.0 (Build I20211201)"));
    QCOMPARE(lines[2], QStringLiteral("Build Numbers : I20211201 (Application)  66 (Type) 149 (Platform)"));
    QCOMPARE(lines[3], QStringLiteral("ID: 52817"));
    QVERIFY(lines[4].startsWith(QStringLiteral("Running on Linux ")));
    QVERIFY(lines[4].contains(QStringLiteral(", IP Address = ")));
    QVERIFY(lines[4].contains(QStringLiteral(", Workstation = ")));
    QVERIFY(lines[4].contains(QStringLiteral(", Network User = ")));
    // With no configuration present, the log says so, then reports that a default one was created,
    // before the log settings are read.
    QCOMPARE(lines[5], QStringLiteral("Configuration file does not exist at ") + folder.configPath());
    QCOMPARE(lines[6], QStringLiteral("Attempting to create a default configuration file..."));
    QCOMPARE(lines[7], QStringLiteral("Default configuration file successfully created."));
    // A freshly created configuration gives verbosity 0 and 30 days of retention.
    QVERIFY(lines[8].startsWith(QStringLiteral("[Log Verbosity is set to 0, Log Date is ")));
    QCOMPARE(lines[9],
        QStringLiteral("Logs in '%1' will be removed after they are older than 30 days.")
            .arg(folder.logDir()));
    // Verbosity 0: no diagnostics and no dump.
    QVERIFY(!folder.logHas(QStringLiteral("PATH=")));
    QVERIFY(!folder.logHas(QStringLiteral("HELPFILE=")));
    QVERIFY(!folder.logHas(QStringLiteral("Configuration Settings :")));

    // The file holds every common key and the bare source section.
    const QString config = ReadText(folder.configPath());
    QVERIFY(config.contains(QStringLiteral("<STOREONSTOPDATE>NO</STOREONSTOPDATE>")));
    QVERIFY(config.contains(QStringLiteral("<CSV_EXP_PLANT_ID/>")));
    QVERIFY(config.contains(
        QStringLiteral("<INSTANCE_SERVICE_NAME>Norv_TAMO_R52817_Interface</INSTANCE_SERVICE_NAME>")));
    QVERIFY(config.contains(QStringLiteral("<R52817/>")));
    // The source section is written empty: no table keys yet.
    QVERIFY(!config.contains(QStringLiteral("TABLE1")));
    QVERIFY(config.contains(QStringLiteral("encrypted=\"False\"")));
}

void tst_Program::logSettingsAreCorrected_data()
{
    QTest::addColumn<QString>("verbosity");
    QTest::addColumn<QString>("keep");
    QTest::addColumn<int>("verbosityAfter");
    QTest::addColumn<int>("keepAfter");
    // Out-of-range values are clamped: verbosity -3 becomes 0 and 12 becomes 9, retention 3
    // becomes 7 and 5000 becomes 1000.
    QTest::newRow("-3 and 3") << "-3"
                              << "3" << 0 << 7;
    QTest::newRow("12 and 5000") << "12"
                                 << "5000" << 9 << 1000;
    // A non-numeric verbosity and an empty retention fall back to the defaults, 0 and 30 days.
    QTest::newRow("abc and empty") << "abc"
                                   << "" << 0 << 30;
}

void tst_Program::logSettingsAreCorrected()
{
    QFETCH(QString, verbosity);
    QFETCH(QString, keep);
    QFETCH(int, verbosityAfter);
    QFETCH(int, keepAfter);
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    folder.writeConfig(QStringLiteral("<LOG_VERBOSITY>%1</LOG_VERBOSITY><KEEP_LOGS_FOR>%2</KEEP_LOGS_FOR>")
                           .arg(verbosity, keep));
    RunServiceAndStop(folder);
    QVERIFY(folder.logHas(QStringLiteral("[Log Verbosity is set to %1, Log Date is ").arg(verbosityAfter)));
    QVERIFY(folder.logHas(QStringLiteral("Logs in '%1' will be removed after they are older than %2 days.")
                              .arg(folder.logDir())
                              .arg(keepAfter)));
    // The PATH= diagnostic appears only when the corrected verbosity is 2 or more, so the "12" row
    // (corrected to 9) shows it and the "-3" row (0) does not.
    QCOMPARE(folder.logHas(QStringLiteral("PATH=")), verbosityAfter >= 2);
    if (verbosityAfter >= 2) {
        // The dump shows the corrected values.
        QVERIFY(
            folder.logLines().contains(QStringLiteral("OPTIONS\\LOG_VERBOSITY : %1").arg(verbosityAfter)));
        QVERIFY(folder.logLines().contains(QStringLiteral("OPTIONS\\KEEP_LOGS_FOR : %1").arg(keepAfter)));
    }
    // Nothing is saved on the way.
    QVERIFY(ReadText(folder.configPath())
                .contains(QStringLiteral("<LOG_VERBOSITY>%1</LOG_VERBOSITY>").arg(verbosity)));
}

void tst_Program::diagnosticsAtVerbosity2()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    folder.writeConfig(
        QStringLiteral("<LOG_VERBOSITY>2</LOG_VERBOSITY><PASSWORD_PROTECT_CONFIG_PASSWORD>topsecret"
                       "</PASSWORD_PROTECT_CONFIG_PASSWORD>"));
    RunServiceAndStop(folder);
    const QStringList lines = folder.logLines();
    // Looks for the PATH= line with this exact folder path; at > 0 also requires earlier lines
    // before it.
    const qsizetype at = lines.indexOf(QStringLiteral("PATH=") + folder.path());
    QVERIFY(at > 0);
    // The diagnostics follow PATH= in a fixed order, each on the line after the previous one, so
    // any reordering fails here.
    QCOMPARE(lines[at + 1], QStringLiteral("EXENAME=") + kExe);
    QCOMPARE(lines[at + 2], QStringLiteral("COMMAND=NTSERVICE"));
    QVERIFY(lines[at + 3].startsWith(QStringLiteral("THREAD_ID=")));
    QCOMPARE(lines[at + 4], QStringLiteral("TASK_VISIBLE=False"));
    QCOMPARE(lines[at + 5], QStringLiteral("TASK_UNATTENTED_APP=True"));
    QVERIFY(lines[at + 6].startsWith(QStringLiteral("HINSTANCE=")));
    QCOMPARE(lines[at + 7], QStringLiteral("HELPFILE=") + folder.path() + QStringLiteral("/help"));
    // The separator is ">>>" followed by 62 dashes, and the configuration dump starts right after
    // it.
    QCOMPARE(lines[at + 8], QStringLiteral(">>>") + QString(62, QLatin1Char('-')));
    QCOMPARE(lines[at + 9], QStringLiteral("Configuration Settings :"));
    // The password is masked in the dump, and the next check reads the raw file to make sure the
    // clear text appears nowhere in it.
    QVERIFY(lines.contains(QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD : ********")));
    QVERIFY(!ReadText(folder.logFiles().first()).contains(QStringLiteral("topsecret")));
}

// NTSERVICE and --run-once end with status 78 (EX_CONFIG, which the unit
// does not restart on) when the configuration cannot be read, or cannot be
// decrypted: the message goes to the log and to standard error, nothing is
// connected to and the file stays as it was.
void tst_Program::unreadableConfigurationStops_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("reason");
    const QString invalid = QStringLiteral("ValidateXMLFormat failed in KIVConfiguration.ReadConfig().");
    const QString undecryptable
        = QStringLiteral("Failed to decrypt XML data in KIVConfiguration.ValidateXMLformat()");
    // Each reason is tried with both the service and the single run. The wrong key comes from the
    // NORVTAMO_CONFIG_KEY that the test sets.
    QTest::newRow("service, wrong root") << "NTSERVICE"
                                         << "WrongRoot.xml" << invalid;
    QTest::newRow("run-once, wrong root") << "--run-once"
                                          << "WrongRoot.xml" << invalid;
    QTest::newRow("service, wrong key") << "NTSERVICE"
                                        << "EncryptedOldFormPassphrase.xml" << undecryptable;
    QTest::newRow("run-once, wrong key") << "--run-once"
                                         << "EncryptedOldFormPassphrase.xml" << undecryptable;
}

void tst_Program::unreadableConfigurationStops()
{
    QFETCH(QString, argument);
    QFETCH(QString, fixture);
    QFETCH(QString, reason);
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    folder.copyConfig(fixture);
    const QString before = ReadText(folder.configPath());
    QProcess p;
    // The key variable is set for every row, but only the encrypted fixture depends on it.
    folder.start(p, {argument}, {},
        {{QStringLiteral("NORVTAMO_CONFIG_KEY"), QStringLiteral("not the key it was saved with")}});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 78);
    const QString error = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(error.contains(QStringLiteral("Unable to read configuration at ") + folder.configPath()),
        qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    const QStringList lines = folder.logLines();
    QVERIFY(lines.contains(reason));
    // The read-failure line is logged for the undecryptable file too, alongside its decryption
    // reason.
    QVERIFY(lines.contains(QStringLiteral("ValidateXMLFormat failed in KIVConfiguration.ReadConfig().")));
    QVERIFY(lines.contains(QStringLiteral("PROMPT= Unable to read configuration at ") + folder.configPath()));
    // The message box is logged as PROMPT=, BUTTONS= and TITLE= lines, with no window shown.
    QVERIFY(lines.contains(QStringLiteral("BUTTONS= 48")));
    QVERIFY(lines.contains(QStringLiteral("TITLE= Unable to start Norv_TAMO_R52817_Interface")));
    // The message box is the last thing the program did.
    QCOMPARE(lines.constLast(), QString(77, QLatin1Char('=')));
    // No log settings line: the program stops before it reports them.
    QVERIFY(!folder.logHas(QStringLiteral("[Log Verbosity")));
    // The same text as before the run: nothing rewrote the file.
    QCOMPARE(ReadText(folder.configPath()), before);
}

void tst_Program::interactiveModeOffscreen()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    QProcess p;
    // With no arguments the program starts in interactive mode; the offscreen platform lets its
    // window open without a display.
    folder.start(p, {}, {}, {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(folder.logHas(QStringLiteral("Logs in '")), 20000);
    QTest::qWait(300);
    QCOMPARE(p.state(), QProcess::Running); // the window keeps the program alive
    p.terminate();
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    // Interactive runs name their log with "_interactive" and, unlike the service, leave no
    // pointer file.
    QVERIFY(folder.logFiles().constFirst().endsWith(QStringLiteral("_interactive.log")));
    QVERIFY(!QFile::exists(folder.path() + QStringLiteral("/") + kExe + QStringLiteral(".log_handle")));
}

void tst_Program::interactiveWithoutDisplay()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    QProcess p;
    // All display variables are removed, so no window can open: status 2, standard error names the
    // service and single-run modes, and no configuration is created.
    folder.start(p, {},
        {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("QT_QPA_PLATFORM")});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    const QString error = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(error.contains(QStringLiteral("NTSERVICE")) && error.contains(QStringLiteral("--run-once")),
        qPrintable(error));
    QVERIFY(!QFile::exists(folder.configPath()));
}

void tst_Program::versionAndHelp()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    // Each option runs in its own process; the help text is recognised by its mention of
    // "--run-once --test".
    for (const QString &arg : {QStringLiteral("--version"), QStringLiteral("--help")}) {
        QProcess p;
        folder.start(p, {arg});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        QVERIFY(
            out.contains(arg == QLatin1String("--version") ? QStringLiteral("version 8.0.0 (Build I20211201)")
                                                           : QStringLiteral("--run-once --test")));
    }
    // Neither option creates the log folder.
    QVERIFY(!QDir(folder.logDir()).exists());
}

// The default target names no server of this site: a run does not send the
// account's password there, it fails and says why.
// The configuration and the log are never open to others, not even for the
// moment between their creation and a change of mode: every file the
// program creates in its folder asks for 0640 (or less) in the creating
// call itself. Seen with strace, the system calls as they are made.
void tst_Program::newFilesAreCreatedWithTheirMode()
{
    // Skipped, not failed, where strace is missing.
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("strace is not installed (scripts/install-deps installs it)");
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    // The trace file sits beside the temporary folder and is named after it, so runs in different
    // temporary folders do not share one.
    const QString trace = folder.path() + QStringLiteral("/../trace-") + QFileInfo(folder.path()).fileName();
    QProcess p;
    p.setWorkingDirectory(folder.path());
    // -f follows child processes and threads, -qq suppresses strace's own attach and exit
    // messages, and only open, openat and creat are recorded for a single test run.
    p.start(QStringLiteral("strace"),
        {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"),
            QStringLiteral("trace=open,openat,creat"), QStringLiteral("-o"), trace, folder.exePath(),
            QStringLiteral("--run-once"), QStringLiteral("--test")});
    QVERIFY(p.waitForFinished(60000));
    const QString text = ReadText(trace);
    QFile::remove(trace);
    QVERIFY2(folder.logFiles().size() == 1, qPrintable(text.right(2000)));
    QVERIFY(QFile::exists(folder.configPath()));
    int created = 0;
    const QRegularExpression open(QStringLiteral(
        "open(?:at)?\\((?:AT_FDCWD|\\d+), \"([^\"]*)\", ([A-Z_|]*O_CREAT[A-Z_|]*), (0\\d+)\\)"));
    for (auto it = open.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        // Only logs, configurations and names containing ".xml." are checked; other created files
        // are ignored.
        if (!name.endsWith(QLatin1String(".log")) && !name.endsWith(QLatin1String(".xml"))
            && !name.contains(QLatin1String(".xml.")))
            continue;
        ++created;
        // The mode is parsed as octal: "0640" gives 416, and 416 & 0027 is 0, so it passes, while
        // 0644 & 0027 is 04 and fails. Group write and every bit for other users must be off.
        const int mode = m.captured(3).toInt(nullptr, 8);
        QVERIFY2((mode & 0027) == 0, qPrintable(m.captured(0)));
    }
    // At least one matching create must be seen, so a trace that caught nothing cannot pass.
    QVERIFY2(created >= 1, qPrintable(text.right(2000)));
}

// An administration action on a configuration it cannot decrypt does not
// run on default values either: status 78, nothing shown, nothing saved.
void tst_Program::adminActionOnUndecryptableConfigurationStops()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    folder.copyConfig(QStringLiteral("EncryptedOldFormPassphrase.xml"));
    const QString before = ReadText(folder.configPath());
    // Tries one action that only reads and one that would change a value; neither may print a
    // setting or change the file.
    for (const QStringList &action : {QStringList{QStringLiteral("config"), QStringLiteral("show")},
             QStringList{QStringLiteral("config"), QStringLiteral("set"),
                 QStringLiteral("OPTIONS\\LOG_VERBOSITY"), QStringLiteral("3")}}) {
        QProcess p;
        folder.start(p, action, {},
            {{QStringLiteral("NORVTAMO_CONFIG_KEY"), QStringLiteral("not the key it was saved with")}});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 78);
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        QVERIFY2(!out.contains(QStringLiteral("LOG_VERBOSITY")), qPrintable(out));
        QCOMPARE(ReadText(folder.configPath()), before);
    }
}

void tst_Program::instanceDotIsRefused_data()
{
    QTest::addColumn<QString>("instance"); // the template unit's %i
    QTest::addColumn<QStringList>("arguments");
    // Three dot forms, each under a different mode, so every kind of start is refused.
    QTest::newRow("\".\", a single run") << QStringLiteral(".") << QStringList{QStringLiteral("--run-once")};
    QTest::newRow("\"..\", the service") << QStringLiteral("..") << QStringList{QStringLiteral("NTSERVICE")};
    QTest::newRow("\"./\", an action")
        << QStringLiteral("./") << QStringList{QStringLiteral("config"), QStringLiteral("show")};
}

// NORVTAMO_PROGRAM_DIR=/var/lib/norvtamo-r52817/%i with the instance "."
// would make the shared parent folder an instance's: refused before any
// file is written there.
void tst_Program::instanceDotIsRefused()
{
    QFETCH(QString, instance);
    QFETCH(QStringList, arguments);
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    // The shared folder holds one empty instance folder. Pointing the program folder at
    // plant1/<instance> means plant1 itself for "." and "./", and the shared folder for "..".
    const QString shared = folder.path() + QStringLiteral("/instances");
    QVERIFY(QDir().mkpath(shared + QStringLiteral("/plant1")));
    QProcess p;
    folder.start(p, arguments, {},
        {{QStringLiteral("NORVTAMO_PROGRAM_DIR"), shared + QStringLiteral("/plant1/") + instance}});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 78);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("NORVTAMO_PROGRAM_DIR='")), qPrintable(err));
    // After the refusal the shared folder still holds only plant1 and plant1 is still empty: no
    // log and no configuration were written in either.
    QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("plant1")});
    QVERIFY(QDir(shared + QStringLiteral("/plant1")).isEmpty());
}

void tst_Program::runOnceWithDefaultTargetDoesNotConnect()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    QProcess p;
    folder.start(p, {QStringLiteral("--run-once"), QStringLiteral("--test")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // Status 1, not the 78 used for an unreadable configuration: the run itself fails.
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(folder.logFiles().constFirst().endsWith(QStringLiteral("_runonce.log")));
    QVERIFY(folder.logHas(QStringLiteral(
        "PROMPT= Norv TAMO is not configured: \"NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE\" still "
        "holds its default 'localhost\\kivsql'.")));
    // No connection failure is logged, which shows that no connection was attempted.
    QVERIFY(!folder.logHas(QStringLiteral("TITLE= Failed to connect to Norv TAMO")));
}

// A run that logs in with the built-in account password says so, once.
void tst_Program::builtInAccountPasswordWarns_data()
{
    QTest::addColumn<QString>("environmentPassword");
    QTest::addColumn<int>("warnings");
    // An empty value means the password variable is removed from the environment. A set value is
    // used instead of the built-in password, so no warning is expected.
    QTest::newRow("built-in password") << QString() << 1;
    QTest::newRow("password from the environment") << QStringLiteral("from-env") << 0;
}

void tst_Program::builtInAccountPasswordWarns()
{
    QFETCH(QString, environmentPassword);
    QFETCH(int, warnings);
    // A port nobody listens on: the connection is refused at once.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    // Once closed, the port has no listener, so a connection to it is refused straight away.
    closed.close();
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    folder.writeConfig(QString(),
        QStringLiteral(
            "<NORVTAMO><NORVTAMO_CONNECTION_PROVIDER>PostgreSQL Unicode</NORVTAMO_CONNECTION_PROVIDER>"
            "<NORVTAMO_CONNECTION_DATASOURCE>127.0.0.1,%1</NORVTAMO_CONNECTION_DATASOURCE>"
            "<NORVTAMO_CONNECTION_TIMEOUT>3</NORVTAMO_CONNECTION_TIMEOUT></NORVTAMO>")
            .arg(port));
    QProcess p;
    if (environmentPassword.isEmpty())
        folder.start(p, {QStringLiteral("--run-once")}, {QStringLiteral("NORVTAMO_KIVDBA_PASSWORD")});
    else
        folder.start(p, {QStringLiteral("--run-once")}, {},
            {{QStringLiteral("NORVTAMO_KIVDBA_PASSWORD"), environmentPassword}});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(folder.logHas(QStringLiteral("TITLE= Failed to connect to Norv TAMO")));
    // Counts whole matching lines, so a warning logged twice fails the built-in row just as a
    // missing one does.
    QCOMPARE(
        folder.logCount(QStringLiteral("WARNING : The Norv TAMO account KIVDBA logs in with the program's "
                                       "built-in password.")),
        warnings);
}

// A line of the CSV variable list holding a carriage return and a copy of
// the program's success line: the log shows it escaped, inside the line that
// names the variable.
void tst_Program::forgedLineBreakStaysInItsLine()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    QFile list(folder.path() + QStringLiteral("/variables.csv"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    // A header naming the columns, then one row whose first field holds a bare CR followed by text
    // shaped like a log line with a time and a success message.
    list.write(
        "ScadaTag,StartTime,StopTime,InterfaceType,ScadaStat,ScadaFactor,DecPlaces,Vartype\r\n"
        "\"FT-101\r10:00:00 : Import was successful.\",\"00:00\",\"\",\"SAME\",\"AVERAGE\",\"1\",\"2\","
        "\"H\"\r\n");
    list.close();
    // CSV input and output both point at the program folder, and recovery is set to one attempt
    // with 0 seconds between attempts.
    folder.writeConfig(QStringLiteral("<LOG_VERBOSITY>1</LOG_VERBOSITY>"),
        QStringLiteral(
            "<CSV><CSV_INPUT>YES</CSV_INPUT><CSV_OUTPUT>YES</CSV_OUTPUT><CSV_IN_PATH>%1/</CSV_IN_PATH>"
            "<CSV_IN_FILENAME>variables.csv</CSV_IN_FILENAME><CSV_OUT_PATH>%1/</CSV_OUT_PATH>"
            "<CSV_OUT_FILENAME>out.csv</CSV_OUT_FILENAME></CSV>"
            "<SOURCE><RECOVERY><ATTEMPTS>1</ATTEMPTS><SECONDS>0</SECONDS></RECOVERY></SOURCE>")
            .arg(folder.path()));
    QProcess p;
    folder.start(p, {QStringLiteral("--run-once"), QStringLiteral("--test")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // The CR is shown as a backslash and an "r", inside the line that joins the fields with ";"
    // after the "CSVSCADA~" prefix.
    QVERIFY(folder.logHas(QStringLiteral(
        "Found Variable Detail : CSVSCADA~FT-101\\r10:00:00 : Import was successful.;00:00;")));
    for (const QString &file : folder.logFiles()) {
        const QString text = ReadText(file);
        // After every CR LF pair is removed, any CR that is left is one that does not end a line.
        QVERIFY2(!QString(text).remove(QStringLiteral("\r\n")).contains(QLatin1Char('\r')),
            "a carriage return outside a line end");
    }
}

// The test process itself needs no display; only the interactive tests set or remove a platform
// for the program they start.
QTEST_GUILESS_MAIN(tst_Program)
#include "tst_program.moc"
