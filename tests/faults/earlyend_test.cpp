/*
 * Starts the probe program, reads the one "servers" line it prints (PostgreSQL port, MariaDB port,
 * and the two server folders), and checks that both ports accept connections. It then ends the
 * probe in one of two ways, chosen per data row: by setting QTEST_FUNCTION_TIMEOUT to 3000 ms so
 * that QTest's own time-out fires, or by sending SIGKILL. Either way the probe must end with a
 * crash exit. The test then polls for up to 120 s until neither port answers and neither folder
 * exists.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <csignal>

// A fault test that ends early (a Qt function time-out, or CTest's time-out
// killing it) leaves no server of its own running and no server folder behind.
class EarlyEndTest : public QObject
{
    Q_OBJECT

private slots:
    void serversStopWhenTheTestEndsEarly_data();
    void serversStopWhenTheTestEndsEarly();
};

namespace {

bool Answers(const QString &port)
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port.toUShort());
    return s.waitForConnected(1000);
}

} // namespace

void EarlyEndTest::serversStopWhenTheTestEndsEarly_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("a Qt function time-out") << QStringLiteral("timeout");
    QTest::newRow("killed as by CTest's time-out") << QStringLiteral("kill");
}

void EarlyEndTest::serversStopWhenTheTestEndsEarly()
{
    QFETCH(QString, end);
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the time-out row sets the variable. In the kill row the probe's hang has no QTest limit
    // here, so it lasts until the SIGKILL below.
    if (end == QLatin1String("timeout"))
        env.insert(QStringLiteral("QTEST_FUNCTION_TIMEOUT"), QStringLiteral("3000"));
    probe.setProcessEnvironment(env);
    // QTest reports a time-out through its own log, on standard output.
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(
        qEnvironmentVariable("NT_BINARY_DIR") + QStringLiteral("/tests/faults/faults_early_end_probe"));
    QVERIFY(probe.waitForStarted());
    QStringList servers;
    QElapsedTimer t;
    t.start();
    // The loop stops when the line has been seen, after 240 s, or when the probe has exited. Each
    // pass waits at most 1 s for more output.
    while (servers.isEmpty() && t.elapsed() < 240000 && probe.state() == QProcess::Running) {
        probe.waitForReadyRead(1000);
        while (probe.canReadLine()) {
            const QString line = QString::fromUtf8(probe.readLine()).trimmed();
            // "servers A B C D" is split on spaces and mid(1) drops the word itself, leaving four
            // fields. A folder path that contained a space would give more than four and fail the
            // size check below.
            if (line.startsWith(QLatin1String("servers ")))
                servers = line.split(QLatin1Char(' ')).mid(1);
        }
    }
    // On failure the message carries whatever output is still unread, such as the probe's start-up
    // error.
    QVERIFY2(servers.size() == 4, probe.readAll().constData());
    QVERIFY(Answers(servers[0]) && Answers(servers[1]));
    if (end == QLatin1String("kill"))
        ::kill(static_cast<pid_t>(probe.processId()), SIGKILL);
    QVERIFY(probe.waitForFinished(60000));
    // Both endings must count as a crash. A probe that exits normally, even with status 0, fails
    // here.
    QCOMPARE(probe.exitStatus(), QProcess::CrashExit);
    if (end == QLatin1String("timeout"))
        QVERIFY2(probe.readAll().contains("timed out"), "not ended by the function time-out");
    // The watcher stops both servers and removes their folders.
    QElapsedTimer gone;
    gone.start();
    // Re-checks every 500 ms, for up to 120 s, until both ports refuse connections and both
    // folders are gone.
    while (gone.elapsed() < 120000
        && (Answers(servers[0]) || Answers(servers[1]) || QDir(servers[2]).exists()
            || QDir(servers[3]).exists()))
        QThread::msleep(500);
    qInfo("%s: servers gone %lld ms after the end", qPrintable(end), gone.elapsed());
    QVERIFY2(!Answers(servers[0]), "PostgreSQL still runs");
    QVERIFY2(!Answers(servers[1]), "MariaDB still runs");
    QVERIFY2(!QDir(servers[2]).exists() && !QDir(servers[3]).exists(), "a server folder is left");
}

QTEST_GUILESS_MAIN(EarlyEndTest)
#include "earlyend_test.moc"
