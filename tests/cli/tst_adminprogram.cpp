// The built program's administration command line against the target kit:
// "definition upload FILE" stores a package (exit 0) and refuses it the
// second time (exit 1, the message on standard error, naming the file),
// usage errors exit 2, an unreadable configuration exits 78, and every
// action is logged to an "_admin.log" file of the program folder that
// NORVTAMO_PROGRAM_DIR names.

#include "DefinitionPackages.h"
#include "runtime/db/KivDb.h"
#include "support/TestApp.h"
#include "TargetKit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Outcome of one run of the program. status stays -1 unless the process ended normally within the
// wait, so a hung or killed run fails every comparison with the exit codes 0, 1, 2 and 78.
struct Run
{
    int status = -1;
    QString out;
    QString err;
};

// Counts the rows of the target's "files" table over a superuser connection opened for each call.
// uploadsOnceThenRefuses reads it after each run, so a refused upload must leave the count where
// the accepted one put it.
int FilesRows()
{
    KivConnection cn;
    cn.setConnectionString(targetkit::superuserConnectionString(QStringLiteral("KIVROOT")));
    cn.Open();
    KivRecordset rs;
    rs.Open(QStringLiteral("select count(*) from files"), cn, adOpenStatic, adLockReadOnly);
    // The single count(*) column, narrowed to int.
    return static_cast<int>(rs.field(0).toInt());
}

} // namespace

class TestAdminProgram : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The program folder of every run: created by initTestCase, passed as NORVTAMO_PROGRAM_DIR,
    // and holding both the configuration file and the administration log.
    QString programDir() const { return m_dir.filePath(QStringLiteral("instance")); }

    // Starts the built program from NT_BINARY_DIR with the test's environment plus
    // NORVTAMO_PROGRAM_DIR, writes nothing to its standard input, and waits at most 120000 ms, two
    // minutes. Both output streams are decoded with the local 8-bit codec only after a normal
    // exit.
    Run run(const QStringList &arguments)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NORVTAMO_PROGRAM_DIR"), programDir());
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("NT_BINARY_DIR") + QStringLiteral("/src/norvtamo-r52817"), arguments);
        Run r;
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
            return r; // killed or hung: status -1 fails every comparison
        r.status = p.exitCode();
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    // Replaces the configuration file whole. A failed open records the failure and returns from
    // this helper only, writing nothing.
    void writeConfig(const QByteArray &text)
    {
        QFile f(programDir() + QStringLiteral("/norvtamo-r52817.xml"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // The administration log of the shared program folder, searched by the tests for each action's
    // lines.
    QString adminLog() const { return AdminLogText(programDir()); }

private slots:
    // Runs once before every test. The kit, the folder and this configuration are shared by all
    // tests, which run in declaration order, so the row counts of uploadsOnceThenRefuses and the
    // last test's broken configuration both depend on that order.
    void initTestCase()
    {
        QString error;
        QVERIFY2(targetkit::create(1, QString(), &error), qPrintable(error));
        QVERIFY(QDir().mkpath(programDir()));
        writeConfig(
            QStringLiteral("<?xml version=\"1.0\"?>\n<kivconfigurationxml><spec version=\"1\" "
                           "encrypted=\"False\"/><data><NORVTAMO>"
                           "<NORVTAMO_CONNECTION_DBTYPE>2</NORVTAMO_CONNECTION_DBTYPE>"
                           "<NORVTAMO_CONNECTION_PROVIDER>PostgreSQL Unicode</NORVTAMO_CONNECTION_PROVIDER>"
                           "<NORVTAMO_CONNECTION_DATASOURCE>%1,%2</NORVTAMO_CONNECTION_DATASOURCE>"
                           "</NORVTAMO></data></kivconfigurationxml>\n")
                .arg(targetkit::host(), targetkit::port())
                .toUtf8());
    }

    // The package name holds a blank, so the program must take FILE as one argument. The same file
    // is uploaded twice: the first run must succeed and store it, the second must be refused with
    // exit 1.
    void uploadsOnceThenRefuses()
    {
        const QString package = m_dir.filePath(QStringLiteral("collector 52817.z8_Server_lu"));
        QVERIFY(testpackages::WriteZip(package, testpackages::Package()));

        const Run first = run({QStringLiteral("definition"), QStringLiteral("upload"), package});
        QVERIFY2(first.status == 0, qPrintable(first.out + first.err));
        QVERIFY2(first.out.contains(QStringLiteral("Upload Successful\n")), qPrintable(first.out));
        // The same count after the refused second run proves that the refusal wrote nothing to the
        // table.
        QCOMPARE(FilesRows(), 2);

        const Run second = run({QStringLiteral("definition"), QStringLiteral("upload"), package});
        QCOMPARE(second.status, 1);
        QVERIFY2(second.err.contains(QStringLiteral("Definition already exists. Operation Aborted.")),
            qPrintable(second.err));
        QVERIFY(second.err.contains(QStringLiteral("Failed to upload")));
        QVERIFY(second.err.contains(QStringLiteral("definition upload: ") + package));
        QVERIFY(second.out.contains(QStringLiteral("Upload Failed.")));
        QCOMPARE(FilesRows(), 2);

        // Each log line has text before " : ", so only what follows is matched. One log holds both
        // actions, each ended with its own exit status.
        const QString log = adminLog();
        QVERIFY2(log.contains(QStringLiteral(" : Administration action: definition upload ") + package),
            qPrintable(log));
        QVERIFY(log.contains(QStringLiteral(" : Administration action ended with exit status 0.")));
        QVERIFY(log.contains(QStringLiteral(" : MESSAGE= Definition already exists. Operation Aborted.")));
        QVERIFY(log.contains(QStringLiteral(" : Administration action ended with exit status 1.")));
    }

    // Three usage cases. A named file that cannot be read exits 1 with its path in the message; a
    // missing FILE or an unknown action word exits 2.
    void failures_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        const QString missing = QStringLiteral("/nonexistent/package.z8_Server_lu");
        QTest::newRow("no such file") << QStringList{QStringLiteral("definition"), QStringLiteral("upload"),
            missing} << 1 << missing + QStringLiteral(": no such readable file");
        QTest::newRow("file missing") << QStringList{QStringLiteral("definition"), QStringLiteral("upload")}
                                      << 2 << QStringLiteral("usage: definition upload FILE");
        QTest::newRow("unknown action")
            << QStringList{QStringLiteral("definition"), QStringLiteral("download")} << 2
            << QStringLiteral("unknown action 'definition download'");
    }
    // Checks only the exit status and that standard error contains the expected text, so other
    // output may change freely.
    void failures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, error);
        const Run r = run(arguments);
        QCOMPARE(r.status, status);
        QVERIFY2(r.err.contains(error), qPrintable(r.err));
    }

    // An entry name is text from outside: it cannot forge a line of the
    // administration log, and the terminal gets it escaped too.
    void entryNameForgesNoLogLine()
    {
        const QString package = m_dir.filePath(QStringLiteral("forged.z8_Server_lu"));
        // A carriage return and line feed in the entry name, followed by text shaped like a log
        // line. Written raw, the name would start a line of its own in the log.
        const QString forged = QStringLiteral("../\r\n12:00:00 : Upload Successful");
        QVERIFY(testpackages::WriteZip(package, testpackages::With(testpackages::Package(), {forged, "x"})));
        const Run r = run({QStringLiteral("definition"), QStringLiteral("upload"), package});
        QCOMPARE(r.status, 1);
        QVERIFY2(
            r.err.contains(QStringLiteral("('../\\r\\n12:00:00 : Upload Successful')")), qPrintable(r.err));
        const QString log = adminLog();
        QVERIFY2(!log.contains(QStringLiteral("\r\n12:00:00 : Upload Successful")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("'../\\r\\n12:00:00 : Upload Successful'")), qPrintable(log));
    }

    // --help after the action words gives that action's usage with exit 0, rather than being taken
    // as the FILE to upload.
    void helpListsTheActions()
    {
        const Run r = run({QStringLiteral("--help")});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(QStringLiteral("norvtamo-r52817 definition upload FILE")), qPrintable(r.out));
        const Run one
            = run({QStringLiteral("definition"), QStringLiteral("upload"), QStringLiteral("--help")});
        QCOMPARE(one.status, 0);
        QVERIFY(one.out.startsWith(QStringLiteral("usage: norvtamo-r52817 definition upload FILE")));
    }

    // Last: it leaves a configuration the program cannot read.
    void unreadableConfigurationExits78()
    {
        // The file is well-formed XML but has the wrong root. Since a missing FILE alone gives
        // exit 1 in failures, exit 78 shows that the configuration is read before the file is
        // checked.
        writeConfig("<not-the-configuration/>\n");
        const Run r = run(
            {QStringLiteral("definition"), QStringLiteral("upload"), m_dir.filePath(QStringLiteral("x"))});
        QCOMPARE(r.status, 78);
        QVERIFY2(r.err.contains(QStringLiteral("Unable to read configuration at ")), qPrintable(r.err));
    }
};

// Builds main with a QCoreApplication, without GUI, and runs every private slot in order.
QTEST_GUILESS_MAIN(TestAdminProgram)
#include "tst_adminprogram.moc"
