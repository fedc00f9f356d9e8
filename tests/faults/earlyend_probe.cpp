// Started by faults_early_end: starts servers of its own, tells their ports
// and folders on its output, then runs a test function that never ends by
// itself: a Qt function time-out or a SIGKILL ends it without any destructor.
#include "FaultFixture.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <cstdio>

class EarlyEndProbe : public QObject
{
    Q_OBJECT

private slots:
    void hangs()
    {
        for (;;)
            QThread::sleep(1);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Started before the test functions, so the function time-out covers only the hang.
    FaultFixture::OwnServers servers;
    if (!servers.error().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(servers.error()));
        return 1;
    }
    std::printf("servers %s %s %s %s\n", qgetenv("NT_PG_PORT").constData(),
        qgetenv("NT_MARIADB_PORT").constData(), qPrintable(servers.pgFolder()),
        qPrintable(servers.mariaDbFolder()));
    std::fflush(stdout);
    EarlyEndProbe probe;
    return QTest::qExec(&probe, argc, argv);
}

#include "earlyend_probe.moc"
