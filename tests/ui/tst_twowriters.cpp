// Two writers of one configuration file: the schedule window (real widgets,
// offscreen) and the built program's "config set" in the same program
// folder. Whichever saves second after the other's save refuses with its
// message and leaves the other's settings in the file; either save keeps
// the file's owner, group and mode (the owner part needs root).

#include "ConfigWindowTestSupport.h"

#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "ui/CommonConfigNTSvc.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kHour = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR");
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void StartProgram(QProcess &p, const QString &programDir, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NORVTAMO_PROGRAM_DIR"), programDir);
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("NT_BINARY_DIR") + QStringLiteral("/src/norvtamo-r52817"), arguments);
}

// Gives the file to nobody:nogroup 0640, as an installed instance's file
// belongs to root and the service's group; false when that needs root.
bool GiveAway(const QString &path)
{
    if (::geteuid() != 0)
        return false;
    const QByteArray p = QFile::encodeName(path);
    return ::chown(p.constData(), kNobody, kNogroup) == 0 && ::chmod(p.constData(), 0640) == 0;
}

void VerifyGivenAway(const QString &path)
{
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_uid, kNobody);
    QCOMPARE(st.st_gid, kNogroup);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

} // namespace

class TestTwoWriters : public QObject
{
    Q_OBJECT

private slots:
    // The window was opened before the command line saved: its save would
    // undo the command line's change, so it refuses.
    void windowSaveAfterCommandLineSave()
    {
        UiTestApp t;
        QVERIFY(t.app.config().SaveConfig());
        CommonConfigNTSvc window;
        const bool owned = GiveAway(t.app.configPath());

        QProcess cli;
        StartProgram(cli, t.app.programDir(),
            {QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("OPTIONS\\LOG_VERBOSITY"),
                QStringLiteral("3")});
        QVERIFY(cli.waitForFinished(60000));
        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
        if (owned)
            VerifyGivenAway(t.app.configPath());
        const QByteArray afterCli = ReadFile(t.app.configPath());
        QVERIFY(afterCli.contains("<LOG_VERBOSITY>3</LOG_VERBOSITY>"));

        Type(Child<QLineEdit>(&window, "dayTimeHour"), QStringLiteral("4"));
        Trigger(&window, "save");
        QCOMPARE(t.ui.prompts(), QStringList{QStringLiteral("Unable to save configuration")});
        QVERIFY(t.ui.activity.contains(t.app.config().ChangedOnDiskText()));
        QCOMPARE(ReadFile(t.app.configPath()), afterCli);
    }

    // The command line read the file before the window saved: its save
    // refuses, and the window's change stays.
    void commandLineSaveAfterWindowSave()
    {
        UiTestApp t;
        QVERIFY(t.app.config().SaveConfig());
        const bool owned = GiveAway(t.app.configPath());

        // A value of "-" is read from standard input: the program has read
        // the configuration and waits for it.
        QProcess cli;
        StartProgram(cli, t.app.programDir(),
            {QStringLiteral("config"), QStringLiteral("set"), kHour, QStringLiteral("-")});
        QVERIFY(cli.waitForStarted(10000));
        QElapsedTimer waited;
        waited.start();
        auto adminLog = [&t] {
            QString text;
            const QDir logs(t.app.logDir());
            for (const QString &name : logs.entryList({QStringLiteral("*_admin.log")}, QDir::Files))
                text += QString::fromUtf8(ReadFile(logs.filePath(name)));
            return text;
        };
        while (!adminLog().contains(QStringLiteral("Administration action: config set"))
            && waited.elapsed() < 30000)
            QTest::qWait(20);
        QVERIFY(adminLog().contains(QStringLiteral("Administration action: config set")));

        CommonConfigNTSvc window;
        Type(Child<QLineEdit>(&window, "dayTimeHour"), QStringLiteral("4"));
        Trigger(&window, "save");
        QCOMPARE(t.ui.prompts(), QStringList{QStringLiteral("Saved successfully")});
        if (owned)
            VerifyGivenAway(t.app.configPath());
        const QByteArray afterWindow = ReadFile(t.app.configPath());
        QVERIFY(afterWindow.contains("<DAILY_HOUR>4</DAILY_HOUR>"));

        cli.write("7\n");
        cli.closeWriteChannel();
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
        QVERIFY2(err.contains(kHour + QStringLiteral(" not saved: Configuration not saved: the file at ")
                     + t.app.configPath() + QStringLiteral(" was changed on disk since it was read")),
            qPrintable(err));
        QCOMPARE(ReadFile(t.app.configPath()), afterWindow);
    }
};

QTEST_MAIN(TestTwoWriters)
#include "tst_twowriters.moc"
