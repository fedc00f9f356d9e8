// Faults of the files around a run: log and CSV folders that are read-only
// or full, damaged configuration files, hostile and huge CSV variable lists.
// The runs read a MariaDB source database of this test's own and write CSV
// only (their target is a closed port).

#include "CsvRunFixture.h"
#include "EngineFixture.h"
#include "FaultFixture.h"

#include "config/KIVConfiguration.h"
#include "support/TestApp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QThread>

#include <csignal>

#include <unistd.h>

using namespace EngineFixture;
using namespace CsvRunFixture;

namespace {

const QString kDatabase = QStringLiteral("nt_faults_files");
const QString kDsn = QStringLiteral("NT_FAULTS_FILES");
const QByteArray kHeader
    = "ScadaTag,StartTime,StopTime,InterfaceType,ScadaStat,ScadaFactor,DecPlaces,Vartype";
const QByteArray kVariables = kHeader
    + "\r\nFLOW,00:00,01:00,SAME,AVERAGE,1,2,H\r\n"
      "LEVEL,00:00,01:00,SAME,MAXIMUM,1,3,H\r\n";
const uid_t kNobody = 65534;

bool MountAllowed()
{
    if (::geteuid() != 0)
        return false;
    QTemporaryDir probe;
    const bool mounted = QProcess::execute(QStringLiteral("mount"),
                             {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                 QStringLiteral("size=64k"), QStringLiteral("tmpfs"), probe.path()})
        == 0;
    if (mounted)
        QProcess::execute(QStringLiteral("umount"), {probe.path()});
    return mounted;
}

// A small tmpfs over a folder while it lives: writes beyond its size fail
// with "No space left on device".
class SmallFileSystem final
{
public:
    SmallFileSystem(const QString &folder, int kilobytes)
        : m_folder(folder)
    {
        m_mounted
            = QProcess::execute(QStringLiteral("mount"),
                  {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                      QStringLiteral("size=%1k,mode=0777").arg(kilobytes), QStringLiteral("tmpfs"), folder})
            == 0;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder});
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;
    bool mounted() const { return m_mounted; }
    // Fills it up but for `spare` bytes.
    void fill(qint64 spare)
    {
        QFile f(m_folder + QStringLiteral("/filler"));
        if (!f.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(1024, 'x');
        while (f.write(block) == block.size())
            f.flush();
        f.close();
        f.resize(std::max<qint64>(0, f.size() - spare));
    }

private:
    QString m_folder;
    bool m_mounted = false;
};

// Every line of a CSV output file is whole (four quoted fields) and names a
// slot and tag once.
QString CheckCsvLines(const QByteArray &content)
{
    static const QRegularExpression line(QStringLiteral("^\"[^\"]*\",\"[^\"]*\",\"[^\"]*\",\"[^\"]*\"$"));
    const QList<QByteArray> lines = content.split('\n');
    QSet<QString> seen;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString text = QString::fromUtf8(lines[i]);
        if (i == lines.size() - 1) {
            if (!text.isEmpty())
                return QStringLiteral("the last line is cut off: ") + text;
            break;
        }
        if (!text.endsWith(QLatin1Char('\r')) || !line.match(text.chopped(1)).hasMatch())
            return QStringLiteral("a broken line: ") + text;
        const QString key = text.section(QLatin1Char(','), 0, 0) + text.section(QLatin1Char(','), 2, 2);
        if (seen.contains(key))
            return QStringLiteral("a slot written twice: ") + text;
        seen.insert(key);
    }
    return {};
}

} // namespace

class FileFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void unwritableFolder_data();
    void unwritableFolder();
    void damagedConfiguration_data();
    void damagedConfiguration();
    void hostileVariableList_data();
    void hostileVariableList();
    void millionLineVariableList();
    void stopSignalWhileACsvLineIsWritten();

private:
    void prepareFolder(TestApp &app, const QByteArray &variables);
    // Runs --run-once as the user nobody through setpriv when this is root
    // (root writes into a read-only folder), else as this user.
    RunResult runUnprivileged(const TestApp &app);

    KivDate m_day0;
    QString m_odbcIni;
    QString m_expectedCsv;
};

void FileFaultsTest::initTestCase()
{
    m_day0 = Now().dateOnly().addDays(-1);
    QList<Reading> readings;
    for (int i = 0; i < 1440; i += 5) {
        readings << Reading{m_day0.addMinutes(i), QStringLiteral("FLOW"), 10.0 + i % 17}
                 << Reading{m_day0.addMinutes(i), QStringLiteral("LEVEL"), 1.0 + (i % 7) * 0.125};
        // A reading that a statement whose meaning a tag changed would find.
        readings << Reading{m_day0.addMinutes(i), QStringLiteral("SECRET"), 666};
    }
    const QString error = LoadReadings(kDatabase, readings);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The output of an undisturbed run, for comparison.
    TestApp app;
    prepareFolder(app, kVariables);
    const RunResult run = RunOnce(app, m_odbcIni);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output + Excerpt(RunOnceLog(app))));
    m_expectedCsv = QString::fromUtf8(ReadFile(app.filePath(QStringLiteral("out/out.csv"))));
    QVERIFY(m_expectedCsv.count(QLatin1Char('\n')) > 40);
}

void FileFaultsTest::prepareFolder(TestApp &app, const QByteArray &variables)
{
    KIVConfiguration &config = app.config();
    ConfigureImport(config, 7, kDsn);
    config.setItem(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS"), QStringLiteral("Port=1;"));
    config.setItem(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"),
        m_day0.format(QStringLiteral("yyyy-mm-dd hh:nn:ss")));
    config.setItem(QStringLiteral("SOURCE\\RECOVERY\\ATTEMPTS"), QStringLiteral("1"));
    ConfigureCsv(config, app.programDir(), QStringLiteral("variables.csv"));
    QVERIFY(config.SaveConfig());
    WriteFile(app.filePath(QStringLiteral("variables.csv")), variables);
    m_odbcIni = WriteOdbcIni(app.programDir(), kDsn, kDatabase);
    InstallProgram(app.programDir());
}

RunResult FileFaultsTest::runUnprivileged(const TestApp &app)
{
    const QString program = app.programDir() + QStringLiteral("/norvtamo-r52817");
    if (::geteuid() != 0)
        return RunProgram(program, {QStringLiteral("--run-once")}, ProgramEnvironment(m_odbcIni), 120000);
    // The folder and everything in it belong to nobody, as a service's own
    // folder belongs to its user.
    QProcess::execute(
        QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nobody:nogroup"), app.programDir()});
    QProcessEnvironment env = ProgramEnvironment(m_odbcIni);
    env.insert(QStringLiteral("HOME"), app.programDir());
    return RunProgram(QStringLiteral("setpriv"),
        {QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
            QStringLiteral("--clear-groups"), QStringLiteral("--"), program, QStringLiteral("--run-once")},
        env, 120000);
}

void FileFaultsTest::unwritableFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("fault");
    QTest::newRow("log folder read-only") << QStringLiteral("log") << QStringLiteral("read-only");
    QTest::newRow("CSV folder read-only") << QStringLiteral("out") << QStringLiteral("read-only");
    QTest::newRow("log folder full") << QStringLiteral("log") << QStringLiteral("full");
    QTest::newRow("CSV folder full") << QStringLiteral("out") << QStringLiteral("full");
}

// A folder the run cannot write: a CSV output that cannot be written whole
// fails the run (its lines so far stay whole, none twice); a log that cannot
// be written does not stop the import, and the reason reaches standard
// error. The next run with the folder writable again writes everything.
void FileFaultsTest::unwritableFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, fault);
    if (fault == QLatin1String("full") && !MountAllowed())
        QSKIP("a full file system needs a small tmpfs, and mounting is not allowed here");
    TestApp app;
    prepareFolder(app, kVariables);
    const QString path = app.filePath(folder);
    QDir().mkpath(path);
    std::unique_ptr<SmallFileSystem> small;
    if (fault == QLatin1String("full")) {
        small = std::make_unique<SmallFileSystem>(path, 64);
        QVERIFY(small->mounted());
        small->fill(folder == QLatin1String("out") ? 1500 : 600);
    }
    if (fault == QLatin1String("read-only") && ::geteuid() == 0)
        QProcess::execute(QStringLiteral("chown"),
            {QStringLiteral("-R"), QStringLiteral("nobody:nogroup"), app.programDir()});
    if (fault == QLatin1String("read-only"))
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    const RunResult run = runUnprivileged(app);
    const QString log = RunOnceLog(app);
    const QByteArray csv = ReadFile(app.filePath(QStringLiteral("out/out.csv")));
    if (folder == QLatin1String("out")) {
        QVERIFY2(run.finished && run.exitCode == 1, qPrintable(run.output + Excerpt(log)));
        if (csv != "<missing>") {
            const QString problem = CheckCsvLines(csv);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            QVERIFY(m_expectedCsv.startsWith(QString::fromUtf8(csv)));
        }
    } else {
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output + Excerpt(log)));
        QCOMPARE(QString::fromUtf8(csv), m_expectedCsv);
        QVERIFY2(run.output.contains(QStringLiteral("Unable to write the log file ") + app.logDir()),
            qPrintable(run.output));
    }
    // The folder writable again: the next run writes every line once.
    small.reset();
    QFile::setPermissions(
        path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    const RunResult again = runUnprivileged(app);
    QVERIFY2(again.finished && again.exitCode == 0, qPrintable(again.output + Excerpt(RunOnceLog(app))));
    QCOMPARE(QString::fromUtf8(ReadFile(app.filePath(QStringLiteral("out/out.csv")))), m_expectedCsv);
}

void FileFaultsTest::damagedConfiguration_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("truncated mid-element") << QStringLiteral("truncated");
    QTest::newRow("wrong root") << QStringLiteral("root");
    QTest::newRow("encrypted with another key") << QStringLiteral("key");
}

// A configuration the program cannot read: the run ends with status 78 and
// says why on standard error, and the file is left as it was (no defaults
// written over the administrator's settings).
void FileFaultsTest::damagedConfiguration()
{
    QFETCH(QString, damage);
    TestApp app;
    prepareFolder(app, kVariables);
    const QString configPath = app.configPath();
    QByteArray bytes = ReadFile(configPath);
    if (damage == QLatin1String("truncated")) {
        bytes.truncate(bytes.indexOf("<CSV_OUT_PATH>") + 8);
    } else if (damage == QLatin1String("root")) {
        QVERIFY(bytes.contains("<kivconfigurationxml"));
        bytes.replace("kivconfigurationxml>", "configuration>");
        bytes.replace("<kivconfigurationxml", "<configuration");
    } else {
        // Encrypted with a key file of 32 random bytes, which is then replaced.
        CsvRunFixture::WriteFile(app.filePath(QStringLiteral("norvtamo-r52817.configkey")),
            FaultFixture::RandomText(32).toLatin1());
        app.config().setItem(QStringLiteral("OPTIONS\\ENCRYPT_PROTECT_CONFIG"), QStringLiteral("YES"));
        app.config().setEncryptData(true);
        QVERIFY(app.config().SaveConfig());
        bytes = ReadFile(configPath);
        QVERIFY(!bytes.contains("CSV_OUT_PATH"));
        CsvRunFixture::WriteFile(app.filePath(QStringLiteral("norvtamo-r52817.configkey")),
            FaultFixture::RandomText(32).toLatin1());
    }
    CsvRunFixture::WriteFile(configPath, bytes);
    const RunResult run = RunOnce(app, m_odbcIni);
    QVERIFY2(run.finished && run.exitCode == 78, qPrintable(run.output));
    QVERIFY2(run.output.contains(configPath), qPrintable(run.output));
    QCOMPARE(ReadFile(configPath), bytes);
    QVERIFY(!QFile::exists(app.filePath(QStringLiteral("out/out.csv"))));
}

void FileFaultsTest::hostileVariableList_data()
{
    QTest::addColumn<QByteArray>("variables");
    QTest::addColumn<QString>("expectedTail");
    const QByteArray good = "FLOW,00:00,01:00,SAME,AVERAGE,1,2,H\r\nLEVEL,00:00,01:00,SAME,MAXIMUM,1,3,H\r\n";
    QTest::newRow("broken lines") << kHeader + "\r\n\"FLOW,00:00\r\n,,,,,,,\r\nX\r\n" + good << QString();
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>(QRandomGenerator::global()->bounded(256));
    QTest::newRow("binary") << binary << QString();
    QTest::newRow("quotes and comments in tags") << kHeader
            + "\r\n\"X' OR '1'='1\",00:00,01:00,SAME,AVERAGE,1,2,H\r\n"
              "\"X'; DROP TABLE readings; --\",00:00,01:00,SAME,AVERAGE,1,2,H\r\n"
              "X\\' OR tag<>'',00:00,01:00,SAME,AVERAGE,1,2,H\r\n"
              "\"X/* */OR/**/1=1#\",00:00,01:00,SAME,AVERAGE,1,2,H\r\n"
              "../../etc/passwd,00:00,01:00,SAME,AVERAGE,1,2,H\r\n"
              "\"::S'@@T\"\"\",00:00,01:00,SAME,AVERAGE,1,2,H\r\n"
            + good << QString();
}

// Variable lists a run must survive: no crash, no statement changed by a
// tag (no value of the tag SECRET is ever read), the readings table still
// there, every good variable's lines written, no file outside the folder.
void FileFaultsTest::hostileVariableList()
{
    QFETCH(QByteArray, variables);
    TestApp app;
    prepareFolder(app, variables);
    const QStringList before = QDir(app.programDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const RunResult run = RunOnce(app, m_odbcIni);
    const QString log = RunOnceLog(app);
    QVERIFY2(run.finished, qPrintable(run.output + Excerpt(log)));
    const QByteArray csv = ReadFile(app.filePath(QStringLiteral("out/out.csv")));
    if (csv != "<missing>") {
        const QString problem = CheckCsvLines(csv);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY2(!csv.contains("\"666\""), "a tag changed a statement's meaning");
    }
    if (variables.startsWith(kHeader)) {
        QVERIFY2(run.exitCode == 0, qPrintable(run.output + Excerpt(log)));
        QCOMPARE(QString::fromUtf8(csv).count(QStringLiteral("\"FLOW\"")),
            m_expectedCsv.count(QStringLiteral("\"FLOW\"")));
    }
    QCOMPARE(MariaDb(QStringLiteral("select count(*) from %1.readings where tag = 'SECRET'").arg(kDatabase))
                 .trimmed(),
        QStringLiteral("288"));
    QStringList after = QDir(app.programDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    after.removeAll(QStringLiteral("log"));
    after.removeAll(QStringLiteral("out"));
    for (const QString &name : after)
        QVERIFY2(before.contains(name) || name.endsWith(QLatin1String(".prom")), qPrintable(name));
}

// A list of a million lines (one variable, repeated): read within a bounded
// time, the variable written once.
void FileFaultsTest::millionLineVariableList()
{
    TestApp app;
    QByteArray variables = kHeader + "\r\n";
    variables.reserve(40 * 1000 * 1000);
    for (int i = 0; i < 1000000; ++i)
        variables += "FLOW,00:00,01:00,SAME,AVERAGE,1,2,H\r\n";
    prepareFolder(app, variables);
    QElapsedTimer timer;
    timer.start();
    const RunResult run = RunOnce(app, m_odbcIni);
    const qint64 ms = timer.elapsed();
    qInfo("a million-line variable list: the run took %lld ms", ms);
    const QString log = RunOnceLog(app);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output + Excerpt(log)));
    const QString csv = QString::fromUtf8(ReadFile(app.filePath(QStringLiteral("out/out.csv"))));
    QCOMPARE(csv.count(QStringLiteral("\"FLOW\"")), m_expectedCsv.count(QStringLiteral("\"FLOW\"")));
    QVERIFY2(CheckCsvLines(csv.toUtf8()).isEmpty(), qPrintable(CheckCsvLines(csv.toUtf8())));
}

// SIGTERM while a CSV line is half-way into a slow folder: the stop waits
// for the line (it is whole in the file, not torn), the run ends without
// finishing, and every line in the file is the undisturbed run's.
void FileFaultsTest::stopSignalWhileACsvLineIsWritten()
{
    TestApp app;
    prepareFolder(app, kVariables);
    const QString out = app.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    const QString marker = app.filePath(QStringLiteral("stalled"));
    QProcess p;
    QProcessEnvironment env = ProgramEnvironment(m_odbcIni);
    env.insert(QStringLiteral("LD_PRELOAD"),
        qEnvironmentVariable("NT_BINARY_DIR") + QStringLiteral("/tests/faults/libnt_slowfolder.so"));
    env.insert(QStringLiteral("NT_SLOW_FOLDER"), QDir(out).canonicalPath());
    env.insert(QStringLiteral("NT_SLOW_AT_WRITE"), QStringLiteral("10"));
    env.insert(QStringLiteral("NT_SLOW_MARKER"), marker);
    env.insert(QStringLiteral("NT_SLOW_MS"), QStringLiteral("4000")); // well past the stop's grace (1 s)
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(app.programDir() + QStringLiteral("/norvtamo-r52817"), {QStringLiteral("--run-once")});
    QVERIFY(p.waitForStarted());
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(marker) && p.state() == QProcess::Running && t.elapsed() < 60000)
        QThread::msleep(20);
    QVERIFY2(QFile::exists(marker), qPrintable(QString::fromUtf8(p.readAll()) + Excerpt(RunOnceLog(app))));
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(30000));
    const QString log = RunOnceLog(app);
    QVERIFY2(log.contains(QStringLiteral("Stop requested (signal 15); ending the program.")),
        qPrintable(Excerpt(log)));
    QVERIFY(!log.contains(QStringLiteral("Import was successful.")));
    const QByteArray csv = ReadFile(app.filePath(QStringLiteral("out/out.csv")));
    const QString problem = CheckCsvLines(csv);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(csv.count('\n') >= 9, csv.constData());
    QVERIFY(m_expectedCsv.startsWith(QString::fromUtf8(csv)));
}

QTEST_GUILESS_MAIN(FileFaultsTest)
#include "filefaults_test.moc"
