// How the layer fails: a closed port, a port that accepts and never answers,
// a wrong password, a statement the server refuses and a statement that runs
// longer than the command time-out. Each fails within its time-out with a
// number and the driver's message.

#include "DbFixtures.h"
#include "runtime/db/KivDb.h"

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

    void longStatementEndsAtTheCommandTimeout()
    {
        KivConnection cn;
        cn.setConnectionString(pgClassic(QStringLiteral("postgres")));
        cn.setCommandTimeout(1);
        cn.Open();
        QElapsedTimer t;
        t.start();
        try {
            cn.Execute(QStringLiteral("select pg_sleep(10)"));
            QFAIL("the statement must time out");
        } catch (const KivError &e) {
            QCOMPARE(e.number(), -2147217871L);
        }
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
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
