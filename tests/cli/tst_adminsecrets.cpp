// The built program's "config set" and the secrets around it:
// - the configuration password is decided by the file on disk: a protected
//   file needs the password stored there for every change, switching the
//   protection off or setting a new password included;
// - a connection customisation that holds a password item is refused on the
//   command line (it comes from standard input, as passwords do), and no
//   argument reaches the administration log with its password in clear.

#include "support/TestApp.h"
#include "support/TestSecrets.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    int status = -1;
    QString out;
    QString err;
};

const QByteArray kStoredPassword = "Stored-pw-1";

} // namespace

class TestAdminSecrets : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    QString programDir() const { return m_dir->path(); }
    QString configPath() const { return programDir() + QStringLiteral("/norvtamo-r52817.xml"); }

    Run run(const QStringList &arguments, const QByteArray &input = QByteArray())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NORVTAMO_PROGRAM_DIR"), programDir());
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("NT_BINARY_DIR") + QStringLiteral("/src/norvtamo-r52817"), arguments);
        p.write(input);
        p.closeWriteChannel();
        Run r;
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return r;
        r.status = p.exitCode();
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    QByteArray config() const
    {
        QFile f(configPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString adminLog() const { return AdminLogText(programDir()); }

    QString passwordFile(const QByteArray &password)
    {
        const QString path = m_dir->filePath(QStringLiteral("password.txt"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(password + "\n");
        return path;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QFile f(configPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            "<?xml version=\"1.0\"?>\n<kivconfigurationxml><spec version=\"1\" encrypted=\"False\"/><data>"
            "<OPTIONS><PASSWORD_PROTECT_CONFIG>YES</PASSWORD_PROTECT_CONFIG>"
            "<PASSWORD_PROTECT_CONFIG_PASSWORD>"
            + kStoredPassword
            + "</PASSWORD_PROTECT_CONFIG_PASSWORD></OPTIONS></data></kivconfigurationxml>\n");
    }
    void cleanup() { m_dir.reset(); }

    // Each change of a protected file, with what the password file holds.
    void protectedFileNeedsItsStoredPassword_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value"); // "-": from standard input
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("given"); // the --password-file's line; empty: none
        QTest::addColumn<bool>("saved");
        const QString protect = QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG");
        const QString password = QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD");
        QTest::newRow("off, no password")
            << protect << QByteArray("NO") << QByteArray() << QByteArray() << false;
        QTest::newRow("off, wrong password")
            << protect << QByteArray("NO") << QByteArray() << QByteArray("guess-it") << false;
        QTest::newRow("off, stored password")
            << protect << QByteArray("NO") << QByteArray() << kStoredPassword << true;
        QTest::newRow("new password unlocks itself")
            << password << QByteArray("-") << QByteArray("Chosen-pw-2\n") << QByteArray("Chosen-pw-2")
            << false;
        QTest::newRow("new password, stored password")
            << password << QByteArray("-") << QByteArray("Chosen-pw-2\n") << kStoredPassword << true;
    }
    void protectedFileNeedsItsStoredPassword()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, given);
        QFETCH(bool, saved);
        QStringList arguments{QStringLiteral("config"), QStringLiteral("set"), key, QString::fromUtf8(value)};
        if (!given.isEmpty())
            arguments << QStringLiteral("--password-file") << passwordFile(given);
        const QByteArray before = config();
        const Run r = run(arguments, input);
        QVERIFY2((r.status == 0) == saved, qPrintable(QString::number(r.status) + r.err));
        if (!saved)
            QCOMPARE(config(), before);
        else
            QVERIFY(config() != before);
    }

    // A password inside a connection customisation: refused on the command
    // line, taken from standard input, never in clear in the log.
    void customisationPasswordStaysSecret()
    {
        const QString key = QStringLiteral("R52817\\DB_CONN_CUSTOMIZATION");
        const QString secret = testsecrets::kCustomisationPassword;
        const QString value = QStringLiteral("sslmode=require;Password=") + secret + QLatin1Char(';');
        const QStringList unlock{QStringLiteral("--password-file"), passwordFile(kStoredPassword)};

        const QByteArray before = config();
        const Run refused
            = run(QStringList{QStringLiteral("config"), QStringLiteral("set"), key, value} + unlock);
        QCOMPARE(refused.status, 2);
        QVERIFY2(refused.err.contains(QStringLiteral("holds a password item")), qPrintable(refused.err));
        QCOMPARE(config(), before);

        const Run piped = run(
            QStringList{QStringLiteral("config"), QStringLiteral("set"), key, QStringLiteral("-")} + unlock,
            value.toUtf8() + "\n");
        QVERIFY2(piped.status == 0, qPrintable(piped.err));
        QVERIFY(config().contains(secret.toUtf8()));

        // Whatever an argument holds, the log masks its password items.
        run(QStringList{QStringLiteral("config"), QStringLiteral("show"), value});
        const QString log = adminLog();
        QVERIFY2(!log.contains(secret), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("sslmode=require;Password=***;")), qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(TestAdminSecrets)
#include "tst_adminsecrets.moc"
