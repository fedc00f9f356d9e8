// How the layer fails: a closed port, a port that accepts and never answers,
// a wrong password, a statement the server refuses and a statement that runs
// longer than the command time-out. Each fails within its time-out with a
// number and the driver's message.

#include "DbFixtures.h"
#include "runtime/db/KivDb.h"
#include "runtime/db/OdbcSupport.h"
#include "TcpRelay.h"
#include "TdsStandIn.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

using namespace dbfixtures;

class TestDbFailures : public QObject
{
    Q_OBJECT

    static quint16 closedPort()
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        const quint16 port = s.serverPort();
        s.close();
        return port;
    }

    static QString describeErrors(const KivConnection &cn)
    {
        QStringList lines;
        for (const KivProviderError &e : cn.errors())
            lines.append(e.SQLState + QLatin1Char(' ') + e.Description);
        return lines.join(QStringLiteral(" | "));
    }

    static QString classicFor(const QString &driver, quint16 port)
    {
        return QStringLiteral("Provider=%1;Data Source=127.0.0.1,%2;Initial Catalog=postgres;User ID=someone;"
                              "Password=x;OLE DB Services =-2;")
            .arg(driver)
            .arg(port);
    }

private slots:
    void unreachableServerFailsWithinTheTimeout_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<bool>("silent");
        QTest::newRow("psqlODBC, closed port") << QStringLiteral("PostgreSQL Unicode") << false;
        QTest::newRow("psqlODBC, silent port") << QStringLiteral("PostgreSQL Unicode") << true;
        QTest::newRow("MariaDB, closed port") << QStringLiteral("MariaDB Unicode") << false;
        QTest::newRow("MariaDB, silent port") << QStringLiteral("MariaDB Unicode") << true;
        // Named as the production route to SQL Server names it: the provider
        // maps to FreeTDS, which is then told its TDS version.
        QTest::newRow("FreeTDS, closed port") << QStringLiteral("SQLNCLI11") << false;
        QTest::newRow("FreeTDS, silent port") << QStringLiteral("SQLNCLI11") << true;
    }
    void unreachableServerFailsWithinTheTimeout()
    {
        QFETCH(QString, driver);
        QFETCH(bool, silent);
        // A listening socket completes the handshake from its backlog and
        // then says nothing: the driver waits for a greeting.
        QTcpServer server;
        quint16 port = 0;
        if (silent) {
            QVERIFY(server.listen(QHostAddress::LocalHost, 0));
            port = server.serverPort();
        } else {
            port = closedPort();
        }
        const int timeout = 2;
        KivConnection cn;
        cn.setConnectionString(classicFor(driver, port));
        cn.setConnectionTimeout(timeout);
        QElapsedTimer t;
        t.start();
        try {
            cn.Open();
            QFAIL("connecting must fail");
        } catch (const KivError &e) {
            QVERIFY(!e.description().isEmpty());
            QVERIFY(e.number() != 0);
        }
        QVERIFY2(t.elapsed() < (timeout + 3) * 1000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!cn.isOpen());
        QVERIFY(!cn.errors().isEmpty());
    }

    void wrongPasswordIsAClearError()
    {
        KivConnection cn;
        cn.setConnectionString(QStringLiteral("Provider=PostgreSQL Unicode;Data Source=127.0.0.1,%1;Initial "
                                              "Catalog=postgres;User ID=postgres;Password=wrong;")
                                   .arg(pgPort()));
        cn.setConnectionTimeout(5);
        try {
            cn.Open();
            QFAIL("a wrong password must fail");
        } catch (const KivError &e) {
            QVERIFY2(e.description().contains(QLatin1String("password authentication failed")),
                qPrintable(e.description()));
        }
    }

    void refusedStatementCarriesTheDriversMessage_data()
    {
        QTest::addColumn<QString>("classic");
        QTest::addColumn<QString>("message");
        QTest::newRow("postgresql") << pgClassic(QStringLiteral("postgres"))
                                    << QStringLiteral("syntax error");
        QTest::newRow("mariadb") << mariaClassic(QString()) << QStringLiteral("SQL syntax");
    }
    void refusedStatementCarriesTheDriversMessage()
    {
        QFETCH(QString, classic);
        QFETCH(QString, message);
        KivConnection cn;
        cn.setConnectionString(classic);
        cn.Open();
        try {
            KivRecordset rs;
            rs.Open(QStringLiteral("selec 1 frm nowhere"), cn, adOpenStatic, adLockReadOnly);
            QFAIL("a bad statement must fail");
        } catch (const KivError &e) {
            QVERIFY2(e.description().contains(message), qPrintable(e.description()));
            QCOMPARE(e.number(), -2147217900L);
            QVERIFY(!cn.errors().isEmpty());
            QVERIFY(cn.errors().first().SQLState.startsWith(QLatin1String("42")));
        }
    }

    void longStatementEndsAtTheCommandTimeout_data()
    {
        QTest::addColumn<bool>("reusedHandle");
        QTest::newRow("new statement handle") << false;
        // A handle given back after a statement under a longer time-out
        // must take the new one, not keep what it carried.
        QTest::newRow("reused statement handle") << true;
    }

    void longStatementEndsAtTheCommandTimeout()
    {
        QFETCH(bool, reusedHandle);
        KivConnection cn;
        cn.setConnectionString(pgClassic(QStringLiteral("postgres")));
        cn.setCommandTimeout(reusedHandle ? 30 : 1);
        cn.Open();
        if (reusedHandle) {
            QVERIFY(cn.Execute(QStringLiteral("select 1"))->isOpen());
            cn.setCommandTimeout(1);
        }
        QElapsedTimer t;
        t.start();
        try {
            cn.Execute(QStringLiteral("select pg_sleep(10)"));
            QFAIL("the statement must time out");
        } catch (const KivError &e) {
            QCOMPARE(e.number(), -2147217871L);
        }
        // The server's time-out ended it, before the watchdog's grace ran out.
        QVERIFY2(t.elapsed() < (1 + kivodbc::kDriverGraceSeconds) * 1000 - 400,
            qPrintable(QString::number(t.elapsed())));
        // The server ended it: the connection is still there for the next one.
        QVERIFY(cn.Execute(QStringLiteral("select 1"))->isOpen());
    }

    void silentPeerEndsWithinTheCommandTimeout_data()
    {
        QTest::addColumn<QString>("classic");
        QTest::addColumn<quint16>("serverPort");
        QTest::addColumn<bool>("reportedAsTimeout");
        QTest::addColumn<int>("withinSeconds"); // after the command time-out of 2 s
        QTest::addColumn<bool>("commit"); // the silent call is a commit, not a statement
        const QString pg = QStringLiteral("Provider=PostgreSQL Unicode;Data Source=127.0.0.1,%1;Initial "
                                          "Catalog=postgres;User ID=postgres;Password=")
            + pgPassword() + QLatin1Char(';');
        const QString maria
            = QStringLiteral("Provider=MariaDB Unicode;Data Source=127.0.0.1:%1;User ID=nt;Password=")
            + mariaPassword() + QLatin1Char(';');
        // psqlODBC's statement time-out is the server's; the driver manager
        // holds the cancel until the call returns, so only the sockets'
        // shutdown ends the wait.
        QTest::newRow("psqlODBC") << pg << quint16(pgPort().toUInt()) << true << 2 + 6 << false;
        // A commit has no statement to cancel: its sockets are shut down.
        QTest::newRow("psqlODBC, commit") << pg << quint16(pgPort().toUInt()) << true << 2 + 6 << true;
        // MariaDB's driver gets read and write time-outs of its own, one
        // second after the command time-out: it reports a lost connection.
        QTest::newRow("MariaDB") << maria << quint16(mariaPort().toUInt()) << false << 2 + 2 << false;
        // Without them the cancel connects to the same silent peer and waits
        // too: its socket is shut down as well.
        QTest::newRow("MariaDB, the watchdog alone")
            << maria + QStringLiteral("READ_TIMEOUT=600;WRITE_TIMEOUT=600") << quint16(mariaPort().toUInt())
            << true << 2 + 6 << false;
    }
    // A peer that stops answering after the login (the connection stays up,
    // the kernel acknowledges what is sent) holds a statement no longer than
    // the command time-out and a few seconds; the connection then closes at
    // once and a new one works, which is all the recovery of the callers
    // needs.
    void silentPeerEndsWithinTheCommandTimeout()
    {
        QFETCH(QString, classic);
        QFETCH(quint16, serverPort);
        QFETCH(bool, reportedAsTimeout);
        QFETCH(int, withinSeconds);
        QFETCH(bool, commit);
        TcpRelay relay("127.0.0.1", serverPort);
        QVERIFY(relay.isListening());
        const int commandTimeout = 2;
        KivConnection cn;
        cn.setConnectionString(classic.arg(relay.port()));
        cn.setConnectionTimeout(5);
        cn.setCommandTimeout(commandTimeout);
        cn.Open();
        QVERIFY(cn.Execute(QStringLiteral("select 1"))->isOpen());
        if (commit) {
            cn.BeginTrans();
            cn.Execute(QStringLiteral("create temporary table t(x int)"));
        }

        relay.freeze();
        QElapsedTimer t;
        t.start();
        try {
            if (commit)
                cn.CommitTrans();
            else
                cn.Execute(QStringLiteral("select 2"));
            QFAIL("a silent peer must fail the call");
        } catch (const KivError &e) {
            if (reportedAsTimeout) {
                QCOMPARE(e.number(), -2147217871L);
                QVERIFY2(e.description().startsWith(QStringLiteral("Timeout expired")),
                    qPrintable(e.description()));
            }
        }
        const qint64 failedAfter = t.elapsed();
        QVERIFY2(failedAfter < withinSeconds * 1000, qPrintable(QString::number(failedAfter)));
        t.restart();
        cn.Close();
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
        qInfo("statement ended after %lld ms", failedAfter);

        KivConnection again;
        again.setConnectionString(classic.arg(serverPort));
        again.setCommandTimeout(commandTimeout);
        again.Open();
        QVERIFY(again.Execute(QStringLiteral("select 3"))->isOpen());
    }

    // FreeTDS, the route to SQL Server, against a stand-in peer (no SQL
    // Server runs here): the same bound holds.
    void silentPeerEndsWithinTheCommandTimeout_freeTdsStandIn()
    {
        TdsStandIn peer;
        QVERIFY(peer.isListening());
        const int commandTimeout = 2;
        KivConnection cn;
        cn.setConnectionString(
            QStringLiteral("Provider=SQLNCLI11;Data Source=127.0.0.1,%1;Initial Catalog=FAC1;"
                           "User ID=KIVDBA;Password=pw;")
                .arg(peer.port()));
        cn.setConnectionTimeout(5);
        cn.setCommandTimeout(commandTimeout);
        cn.Open();
        QCOMPARE(peer.logins().size(), size_t(1));
        cn.Execute(QStringLiteral("select 1"));
        QVERIFY(peer.batches() >= 1);

        peer.freeze();
        QElapsedTimer t;
        t.start();
        QVERIFY_THROWS_EXCEPTION(KivError, cn.Execute(QStringLiteral("select 2")));
        const qint64 failedAfter = t.elapsed();
        qInfo("statement ended after %lld ms: %s", failedAfter, qPrintable(describeErrors(cn)));
        QVERIFY2(failedAfter < (commandTimeout + 6) * 1000, qPrintable(QString::number(failedAfter)));
        t.restart();
        cn.Close();
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
    }

    void closedObjectsRefuseWork()
    {
        KivConnection cn;
        QVERIFY_THROWS_EXCEPTION(KivError, cn.Execute(QStringLiteral("select 1")));
        KivRecordset rs;
        QVERIFY_THROWS_EXCEPTION(KivError, rs.isEOF());
        QVERIFY_THROWS_EXCEPTION(KivError, rs.Open(QStringLiteral("select 1"), cn));
    }
};

QTEST_GUILESS_MAIN(TestDbFailures)
#include "tst_dbfailures.moc"
