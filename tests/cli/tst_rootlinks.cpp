// Root never follows the service account's links. An administrator runs the
// actions and single runs of an instance as root, while log/, the pointer
// file, the CSV folder and the metrics folder belong to the service account.
// Here that account is "nobody": it plants links (through setpriv) under the
// names root is about to use, pointing at a root-only file of the scratch
// folder; then the action runs as root. The planted target must come through
// untouched, and what the service account wrote is never shown raw.
// Skipped when not run as root (CI runs as root).

#include "csvcloud/CommonFacilityWriterCSV.h"
#include "csvcloud/CsvSettings.h"
#include "runtime/AppContext.h"
#include "runtime/KivDate.h"
#include "runtime/TimeUtils.h"
#include "service/HealthMetrics.h"
#include "service/KIVntSvcWatcher.h"
#include "support/TestApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kPlanted = "root only: must never change\n";

struct Run
{
    int status = -1;
    QByteArray out;
    QString err;
};

class CaptureLogView final : public ServiceLogView
{
public:
    void setText(const QString &text) override { shown = text; }
    QString shown;
};

} // namespace

class TestRootLinks : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    uid_t m_nobody = 0;
    gid_t m_nogroup = 0;

    QString instance() const { return m_dir->filePath(QStringLiteral("instance")); }
    QString logDir() const { return instance() + QStringLiteral("/log"); }
    QString planted() const { return m_dir->filePath(QStringLiteral("planted")); }
    QString pointer() const { return instance() + QStringLiteral("/norvtamo-r52817.log_handle"); }

    QByteArray plantedContent() const
    {
        QFile f(planted());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    }

    // Runs a command as the unprivileged account.
    static bool asNobody(const QStringList &command)
    {
        QProcess p;
        p.start(QStringLiteral("setpriv"),
            QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                QStringLiteral("--clear-groups")}
                + command);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    static bool plantLink(const QString &target, const QString &link)
    {
        return asNobody({QStringLiteral("ln"), QStringLiteral("-sfn"), target, link});
    }

    // The log names of the next two minutes with this postfix: one of them
    // is the name the program opens.
    bool plantLogNames(const QString &postfix)
    {
        const KivDate now = Now();
        for (int s = 0; s < 120; ++s) {
            const QString name = now.addSecs(s).format(QStringLiteral("mm_dd_yyyy__hh_nn_ss")) + postfix
                + QStringLiteral(".log");
            if (!plantLink(planted(), logDir() + QLatin1Char('/') + name))
                return false;
        }
        return true;
    }

    Run runProgram(const QStringList &arguments)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NORVTAMO_PROGRAM_DIR"), instance());
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("NT_BINARY_DIR") + QStringLiteral("/src/norvtamo-r52817"), arguments);
        Run r;
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
            return r;
        r.status = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    void writeConfig()
    {
        // A target that refuses at once: a single run fails fast.
        QFile f(instance() + QStringLiteral("/norvtamo-r52817.xml"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(
            "<?xml version=\"1.0\"?>\n<kivconfigurationxml><spec version=\"1\" encrypted=\"False\"/><data>"
            "<NORVTAMO><NORVTAMO_CONNECTION_DBTYPE>2</NORVTAMO_CONNECTION_DBTYPE>"
            "<NORVTAMO_CONNECTION_PROVIDER>PostgreSQL Unicode</NORVTAMO_CONNECTION_PROVIDER>"
            "<NORVTAMO_CONNECTION_DATASOURCE>127.0.0.1,1</NORVTAMO_CONNECTION_DATASOURCE>"
            "</NORVTAMO></data></kivconfigurationxml>\n");
    }

    // A folder the service account owns, as install.sh makes log/.
    bool makeServiceFolder(const QString &path)
    {
        return QDir().mkpath(path) && ::chown(QFile::encodeName(path).constData(), m_nobody, m_nogroup) == 0
            && ::chmod(QFile::encodeName(path).constData(), 0750) == 0;
    }

    bool writeAsNobody(const QString &path, const QByteArray &content)
    {
        QTemporaryDir source;
        const QString staged = source.filePath(QStringLiteral("content"));
        QFile f(staged);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return false;
        f.close();
        ::chmod(QFile::encodeName(source.path()).constData(), 0755);
        ::chmod(QFile::encodeName(staged).constData(), 0644);
        return asNobody({QStringLiteral("cp"), staged, path});
    }

    QStringList rootLogFiles() const
    {
        return QDir(instance() + QStringLiteral("/root-log")).entryList(QDir::Files);
    }

private slots:
    void init()
    {
        if (::geteuid() != 0)
            QSKIP("the attack needs two accounts: run as root (CI does)");
        const passwd *pw = ::getpwnam("nobody");
        const group *gr = ::getgrnam("nogroup");
        if (!pw || !gr)
            QSKIP("no account nobody:nogroup on this machine");
        m_nobody = pw->pw_uid;
        m_nogroup = gr->gr_gid;
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // nobody must reach the folders below the scratch folder.
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
        QVERIFY(QDir().mkpath(instance()));
        QVERIFY(::chmod(QFile::encodeName(instance()).constData(), 0755) == 0);
        QVERIFY(makeServiceFolder(logDir()));
        QFile target(planted());
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write(kPlanted);
        target.close();
        QVERIFY(::chmod(QFile::encodeName(planted()).constData(), 0600) == 0);
        // The pointer file belongs to the service account, as install.sh makes it.
        QFile handle(pointer());
        QVERIFY(handle.open(QIODevice::WriteOnly));
        handle.close();
        QVERIFY(::chown(QFile::encodeName(pointer()).constData(), m_nobody, m_nogroup) == 0);
        writeConfig();
    }

    void cleanup() { m_dir.reset(); }

    // _admin.log: an action's log never goes through a link in log/; root
    // writes it into root-log/, which only root can write.
    void adminLogAvoidsPlantedLinks()
    {
        QVERIFY(plantLogNames(QStringLiteral("_admin")));
        const Run r = runProgram({QStringLiteral("service"), QStringLiteral("log")});
        QVERIFY2(r.status == 1, qPrintable(r.err));
        QCOMPARE(plantedContent(), kPlanted);
        const QStringList written = rootLogFiles();
        QVERIFY2(written.size() == 1 && written.first().endsWith(QLatin1String("_admin.log")),
            qPrintable(written.join(QLatin1Char(' '))));
        const QFileInfo folder(instance() + QStringLiteral("/root-log"));
        QCOMPARE(folder.ownerId(), 0u);
        QCOMPARE(QFile::permissions(folder.filePath()) & (QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());
    }

    // The run log of a single run, the same way.
    void runOnceLogAvoidsPlantedLinks()
    {
        QVERIFY(plantLogNames(QStringLiteral("_runonce")));
        const Run r = runProgram({QStringLiteral("--run-once"), QStringLiteral("--test")});
        QVERIFY2(r.status == 1, qPrintable(QString::number(r.status) + r.err));
        QCOMPARE(plantedContent(), kPlanted);
        QVERIFY2(rootLogFiles().size() == 1, qPrintable(rootLogFiles().join(QLatin1Char(' '))));
    }

    // The metrics file is replaced by a rename, which replaces a link instead
    // of writing through it.
    void metricsFileReplacesPlantedLink()
    {
        const QString prom = logDir() + QLatin1Char('/') + HealthMetrics::kFileName;
        QVERIFY(plantLink(planted(), prom));
        HealthMetrics metrics;
        metrics.valuesWrittenTotal = 3;
        QString error;
        QVERIFY2(WriteMetricsFile(prom, metrics, &error), qPrintable(error));
        QCOMPARE(plantedContent(), kPlanted);
        const QFileInfo written(prom);
        QVERIFY(!written.isSymLink());
        QVERIFY(written.isFile());
        // Read back (the carry-over of the next run) without following a link.
        QVERIFY(plantLink(planted(), prom));
        const MetricsFileRead read = ReadMetricsFile(prom);
        QCOMPARE(read.state, MetricsFileRead::State::Damaged);
        QCOMPARE(plantedContent(), kPlanted);
    }

    // The CSV output file in a folder the service account writes: a link at
    // its name is refused, overwrite or append.
    void csvOutputRefusesPlantedLink_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("overwrite") << true;
        QTest::newRow("append") << false;
    }
    void csvOutputRefusesPlantedLink()
    {
        QFETCH(bool, overwrite);
        const QString csv = m_dir->filePath(QStringLiteral("csv"));
        QVERIFY(makeServiceFolder(csv));
        QVERIFY(plantLink(planted(), csv + QStringLiteral("/out.csv")));
        TestApp app;
        CsvSettingsRecord &settings = AppCsv().CsvSettings;
        settings.OutPath = csv + QLatin1Char('/');
        settings.OutFileName = QStringLiteral("out.csv");
        settings.OutOverwrite = overwrite;
        const CommonFacilityWriterCSV writer;
        QVERIFY(!writer.FileCreated);
        QCOMPARE(plantedContent(), kPlanted);
    }

    // service log and the activity view show only a regular file directly
    // inside log/, whatever the pointer names.
    void pointerOutsideLogIsRefused_data()
    {
        QTest::addColumn<QString>("named"); // relative to the scratch folder
        QTest::addColumn<QString>("link"); // planted in log/ as nobody, pointing at the planted file
        QTest::newRow("a file outside log/") << QStringLiteral("planted") << QString();
        QTest::newRow("a link in log/")
            << QStringLiteral("instance/log/current.log") << QStringLiteral("current.log");
        QTest::newRow("log/ by a detour") << QStringLiteral("instance/log/../../planted") << QString();
        QTest::newRow("a device") << QStringLiteral("/dev/zero") << QString();
    }
    void pointerOutsideLogIsRefused()
    {
        QFETCH(QString, named);
        QFETCH(QString, link);
        if (!link.isEmpty())
            QVERIFY(plantLink(planted(), logDir() + QLatin1Char('/') + link));
        const QString path = named.startsWith(QLatin1Char('/')) ? named : m_dir->filePath(named);
        QVERIFY(writeAsNobody(pointer(), path.toUtf8() + "\r\n"));

        const Run r = runProgram({QStringLiteral("service"), QStringLiteral("log")});
        QVERIFY2(r.status == 1, qPrintable(QString::number(r.status) + r.err));
        QVERIFY2(!r.out.contains("root only"), r.out.constData());

        TestApp app;
        App().ProgramDir = instance();
        App().ExeName = QStringLiteral("norvtamo-r52817");
        KIVntSvcWatcher watcher;
        QVERIFY(watcher.Init(1));
        CaptureLogView view;
        QString error;
        QVERIFY(watcher.InitLogView(&view, error));
        QVERIFY2(!view.shown.contains(QLatin1String("root only")), qPrintable(view.shown));
        QVERIFY(watcher.CurrentLogFile().isEmpty());
    }

    // Log text the service account wrote reaches root's terminal and the
    // view with its control characters escaped.
    void escapeSequencesAreShownEscaped()
    {
        const QString log = logDir() + QStringLiteral("/12_01_2024__10_00_00_ntservice.log");
        QVERIFY(writeAsNobody(log, "10:00:00 : start\r\n10:00:01 : \x1b]0;owned\x07\x1b[2J tail\r\n"));
        QVERIFY(writeAsNobody(pointer(), log.toUtf8() + "\r\n"));

        const Run r = runProgram({QStringLiteral("service"), QStringLiteral("log")});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(!r.out.contains('\x1b') && !r.out.contains('\x07'), r.out.toPercentEncoding().constData());
        QVERIFY2(r.out.contains("10:00:01 : \\x1B]0;owned\\x07\\x1B[2J tail\n"), r.out.constData());
        QVERIFY(r.out.contains("10:00:00 : start\n"));

        TestApp app;
        App().ProgramDir = instance();
        App().ExeName = QStringLiteral("norvtamo-r52817");
        KIVntSvcWatcher watcher;
        QVERIFY(watcher.Init(1));
        CaptureLogView view;
        QString error;
        QVERIFY(watcher.InitLogView(&view, error));
        QVERIFY2(view.shown.startsWith(QLatin1String("\r\n10:00:01 : \\x1B]0;owned\\x07\\x1B[2J tail\r\n")),
            qPrintable(view.shown));
        QVERIFY(!view.shown.contains(QChar(0x1b)));
    }
};

QTEST_GUILESS_MAIN(TestRootLinks)
#include "tst_rootlinks.moc"
