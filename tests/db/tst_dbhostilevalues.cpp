// Passwords that hold the connection string's own characters (";", braces,
// "=") on every driver here: each reaches its server whole or is refused
// before anything is sent, and none sends the login elsewhere. A listener
// on another loopback address stands for the other host; for FreeTDS a
// stand-in peer takes the place of SQL Server and shows what arrived.

#include "DbFixtures.h"
#include "TdsStandIn.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace dbfixtures;

class TestDbHostileValues : public QObject
{
    Q_OBJECT

    QTcpServer m_elsewhere;
    QTemporaryDir m_dir;

    // The password with the other host's port put in.
    QString password(const QString &pattern) const
    {
        return QString(pattern).replace(QStringLiteral("%P"), QString::number(m_elsewhere.serverPort()));
    }

    static QString admin(const QString &driver)
    {
        return driver == QLatin1String("psqlODBC") ? pgClassic(QStringLiteral("postgres"))
                                                   : mariaClassic(QString());
    }

    // A login with the password on the real server, as the program would
    // build its string: the value quoted for the classic string.
    static QString classicFor(const QString &driver, const QString &user, const QString &pw)
    {
        const QString quoted = KivConnection::quoteClassicValue(pw);
        if (driver == QLatin1String("psqlODBC"))
            return QStringLiteral(
                "Provider=PostgreSQL Unicode;Data Source=127.0.0.1,%1;Initial Catalog=postgres;"
                "User ID=%2;Password=%3;")
                .arg(pgPort(), user, quoted);
        return QStringLiteral("Provider=MariaDB Unicode;Data Source=127.0.0.1:%1;User ID=%2;Password=%3;")
            .arg(mariaPort(), user, quoted);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_elsewhere.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    }

    void cleanup()
    {
        QTest::qWait(100);
        QVERIFY2(!m_elsewhere.hasPendingConnections(), "a login went to the other host");
    }

    void serversReceiveThePasswordWhole_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("pattern");
        for (const char *driver : {"psqlODBC", "MariaDB"}) {
            QTest::addRow("%s: separators and braces", driver) << driver << QStringLiteral("a;b{c}d=e");
            QTest::addRow("%s: another server in the password", driver)
                << driver << QStringLiteral("x;Servername=127.0.0.2;Server=127.0.0.2;Port=%P;");
            QTest::addRow("%s: leading brace, closing brace last", driver)
                << driver << QStringLiteral("{x;Driver=/tmp/x.so}");
        }
    }
    void serversReceiveThePasswordWhole()
    {
        QFETCH(QString, driver);
        QFETCH(QString, pattern);
        const QString pw = password(pattern);
        const QString user = QStringLiteral("nt_hostile_%1").arg(QTest::currentDataTag()[0] == 'p' ? 1 : 2);
        KivConnection cn;
        cn.setConnectionString(admin(driver));
        cn.Open();
        QString quotedPw = pw;
        quotedPw.replace(QLatin1Char('\''), QLatin1String("''"));
        if (driver == QLatin1String("psqlODBC")) {
            exec(cn, QStringLiteral("DROP ROLE IF EXISTS %1").arg(user));
            exec(cn, QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(user, quotedPw));
        } else {
            quotedPw.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
            exec(cn, QStringLiteral("DROP USER IF EXISTS '%1'@'localhost'").arg(user));
            exec(cn, QStringLiteral("CREATE USER '%1'@'localhost' IDENTIFIED BY '%2'").arg(user, quotedPw));
        }

        KivConnection login;
        login.setConnectionString(classicFor(driver, user, pw));
        login.setConnectionTimeout(5);
        try {
            login.Open();
        } catch (const KivError &e) {
            QFAIL(qPrintable(e.description()));
        }
        QVERIFY(login.Execute(QStringLiteral("select 1"))->isOpen());
    }

    // FreeTDS reads a braced value up to the first "}" and keeps "}}" as it
    // is, so a password with "}" cannot be written for it: it is refused.
    void freeTdsReceivesThePasswordWhole_standIn_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("sent");
        QTest::newRow("separators and a brace") << QStringLiteral("a;b{c=d") << true;
        QTest::newRow("another server in the password")
            << QStringLiteral("x;Server=127.0.0.2;Port=%P;TDS_Version=5.0") << true;
        QTest::newRow("closing brace") << QStringLiteral("a};Server=127.0.0.2;Port=%P") << false;
    }
    void freeTdsReceivesThePasswordWhole_standIn()
    {
        QFETCH(QString, pattern);
        QFETCH(bool, sent);
        const QString pw = password(pattern);
        TdsStandIn peer;
        QVERIFY(peer.isListening());
        KivConnection cn;
        cn.setConnectionString(
            QStringLiteral("Provider=SQLNCLI11;Data Source=127.0.0.1,%1;Initial Catalog=FAC1;"
                           "User ID=KIVDBA;Password=%2;")
                .arg(peer.port())
                .arg(KivConnection::quoteClassicValue(pw)));
        cn.setConnectionTimeout(5);
        if (!sent) {
            try {
                cn.Open();
                QFAIL("a password FreeTDS cannot read whole must be refused");
            } catch (const KivError &e) {
                QVERIFY2(e.description().contains(QStringLiteral("item PWD")), qPrintable(e.description()));
            }
            QVERIFY(peer.logins().empty());
            return;
        }
        cn.Open();
        QCOMPARE(peer.logins().size(), size_t(1));
        const TdsStandIn::Login login = peer.logins().front();
        QCOMPARE(QString::fromStdU16String(login.password), pw);
        QCOMPARE(QString::fromStdU16String(login.user), QStringLiteral("KIVDBA"));
        QCOMPARE(QString::fromStdU16String(login.database), QStringLiteral("FAC1"));
    }

    // The SQLite driver reads no braces: a password it would split (one that
    // names another database file) is refused, and no file is opened.
    void sqliteRefusesWhatItWouldSplit()
    {
        const QString own = m_dir.filePath(QStringLiteral("own.db"));
        const QString other = m_dir.filePath(QStringLiteral("other.db"));
        KivConnection cn;
        cn.setConnectionString(
            QStringLiteral("Provider=SQLite3;Data Source=%1;User ID=u;Password=%2;")
                .arg(own, KivConnection::quoteClassicValue(QStringLiteral("x;Database=") + other)));
        try {
            cn.Open();
            QFAIL("the password must be refused");
        } catch (const KivError &e) {
            QVERIFY2(e.description().contains(QStringLiteral("item PWD")), qPrintable(e.description()));
        }
        QVERIFY(!QFileInfo::exists(own));
        QVERIFY(!QFileInfo::exists(other));

        // An ordinary password is ignored by SQLite, as before.
        KivConnection plain;
        plain.setConnectionString(
            QStringLiteral("Provider=SQLite3;Data Source=%1;User ID=u;Password=a}b{c=d;").arg(own));
        plain.Open();
        QVERIFY(QFileInfo::exists(own));
    }
};

QTEST_GUILESS_MAIN(TestDbHostileValues)
#include "tst_dbhostilevalues.moc"
