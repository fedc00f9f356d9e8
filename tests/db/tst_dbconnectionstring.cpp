// The classic connection strings the program builds, as the driver manager
// receives them.

#include "runtime/db/KivDb.h"

#include <QTest>

class TestDbConnectionString : public QObject
{
    Q_OBJECT

private slots:
    void mapsToOdbc_data()
    {
        QTest::addColumn<QString>("classic");
        QTest::addColumn<QStringList>("drivers");
        QTest::addColumn<QString>("odbc");

        const QStringList debian{QStringLiteral("PostgreSQL Unicode"), QStringLiteral("MariaDB Unicode"),
            QStringLiteral("SQLite3"), QStringLiteral("FreeTDS")};
        const QStringList withMs = debian
            + QStringList{QStringLiteral("ODBC Driver 17 for SQL Server"),
                QStringLiteral("ODBC Driver 18 for SQL Server")};

        QTest::newRow("target on SQL Server through FreeTDS")
            << QStringLiteral("Provider=SQLNCLI11;Persist Security Info=False;Data Source=db1\\NT;Initial "
                              "Catalog=FAC1;User ID=KIVDBA;Password=secret;OLE DB Services =-2;Application "
                              "Name=52817;TDS_Version=7.4")
            << debian
            << QStringLiteral("Driver={FreeTDS};Server=db1\\NT;Database=FAC1;UID=KIVDBA;PWD=secret;APP=52817;"
                              "TDS_Version=7.4");
        QTest::newRow("FreeTDS gets host and port apart")
            << QStringLiteral("Provider=SQLNCLI;Data Source=db1,1433;Initial Catalog=KIVROOT;User ID=KIVDBA;"
                              "Password=x;")
            << debian
            << QStringLiteral("Driver={FreeTDS};Server=db1;Port=1433;Database=KIVROOT;UID=KIVDBA;PWD=x");
        QTest::newRow("Microsoft's driver preferred, 18 before 17")
            << QStringLiteral("Provider=SQLNCLI11;Data Source=db1:1433;Initial Catalog=FAC1;User ID=KIVDBA;"
                              "Password=x;Application Name=52817;")
            << withMs
            << QStringLiteral(
                   "Driver={ODBC Driver 18 for SQL Server};Server=db1,1433;Database=FAC1;UID=KIVDBA;"
                   "PWD=x;APP=52817");
        QTest::newRow("a provider registered as a driver name wins")
            << QStringLiteral(
                   "Provider=SQLNCLI11;Data Source=db1;Initial Catalog=FAC1;User ID=KIVDBA;Password=x;")
            << (debian + QStringList{QStringLiteral("SQLNCLI11")})
            << QStringLiteral("Driver={SQLNCLI11};Server=db1;Database=FAC1;UID=KIVDBA;PWD=x");
        QTest::newRow("target kit on PostgreSQL, port from the data source")
            << QStringLiteral(
                   "Provider=PostgreSQL Unicode;Persist Security Info=False;Data Source=127.0.0.1,55432;"
                   "Initial Catalog=FAC1;User ID=KIVDBA;Password=pw;OLE DB Services =-2;Application "
                   "Name=52817;")
            << debian
            << QStringLiteral("Driver={PostgreSQL Unicode};Servername=127.0.0.1;Port=55432;Database=FAC1;"
                              "UID=KIVDBA;PWD=pw");
        QTest::newRow("customisation overrides and passes through")
            << QStringLiteral(
                   "Provider=postgresql unicode;Data Source=localhost;Initial Catalog=KIVROOT;User "
                   "ID=KIVDBA;Password=pw;OLE DB Services =-2;Application Name=52817;Port=5433;"
                   "sslmode=disable")
            << debian
            << QStringLiteral("Driver={PostgreSQL Unicode};Servername=localhost;Database=KIVROOT;UID=KIVDBA;"
                              "PWD=pw;Port=5433;sslmode=disable");
        QTest::newRow("Oracle: net service name and schema user")
            << QStringLiteral("Provider=OraOLEDB.Oracle;Persist Security Info=False;Data Source=NTPROD;User "
                              "ID=FAC1;Password=x;OLE DB Services =-2;Application Name=52817;")
            << (debian + QStringList{QStringLiteral("Oracle 19 ODBC driver")})
            << QStringLiteral("Driver={Oracle 19 ODBC driver};DBQ=NTPROD;UID=FAC1;PWD=x");
        QTest::newRow("Oracle without a registered driver")
            << QStringLiteral("Provider=OraOLEDB.Oracle;Data Source=NTPROD;User ID=FAC1;Password=x;")
            << debian << QStringLiteral("Driver={Oracle};DBQ=NTPROD;UID=FAC1;PWD=x");
        QTest::newRow("Access file through MDBTools")
            << QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/hist.mdb;User ID=Admin;"
                              "Password=;OLE DB Services =-2;")
            << debian << QStringLiteral("Driver={MDBTools};DBQ=/data/hist.mdb;UID=Admin;PWD=");
        QTest::newRow("DSN form of the source, empty account left to the DSN") << QStringLiteral(
            "DSN=history;User ID=;Password=;OLE DB Services =-2;") << debian << QStringLiteral("DSN=history");
        QTest::newRow("DSN of MariaDB gets the connect time-out")
            << QStringLiteral("DSN=maria_src;User ID=nt;Password=nt;OLE DB Services =-2;") << debian
            << QStringLiteral("DSN=maria_src;UID=nt;PWD=nt;CONN_TIMEOUT=7");
        QTest::newRow("MSDASQL names the DSN in its data source")
            << QStringLiteral("Provider=MSDASQL;Data Source=history;User ID=u;Password=p;") << debian
            << QStringLiteral("DSN=history;UID=u;PWD=p");
        QTest::newRow("MariaDB by driver name, host:port")
            << QStringLiteral("Provider=MariaDB Unicode;Data Source=127.0.0.1:53306;Initial Catalog=src;User "
                              "ID=nt;Password=nt;")
            << debian
            << QStringLiteral(
                   "Driver={MariaDB Unicode};Server=127.0.0.1;Port=53306;Database=src;UID=nt;PWD=nt;"
                   "CONN_TIMEOUT=7");
        QTest::newRow("SQLite file") << QStringLiteral("Provider=SQLite3;Data Source=/tmp/a b.db;") << debian
                                     << QStringLiteral("Driver={SQLite3};Database=/tmp/a b.db");
        QTest::newRow("values with separators are braced")
            << QStringLiteral("Provider=PostgreSQL Unicode;Data Source=h;User ID=KIVDBA;Password=\"a;b}c\";")
            << debian << QStringLiteral("Driver={PostgreSQL Unicode};Servername=h;UID=KIVDBA;PWD={a;b}}c}");
        QTest::newRow("IPv6 address keeps its colons")
            << QStringLiteral("Provider=PostgreSQL Unicode;Data Source=::1;User ID=u;Password=p;") << debian
            << QStringLiteral("Driver={PostgreSQL Unicode};Servername=::1;UID=u;PWD=p");
    }
    void mapsToOdbc()
    {
        QFETCH(QString, classic);
        QFETCH(QStringList, drivers);
        QFETCH(QString, odbc);
        const QList<QPair<QString, QString>> dsns{
            {QStringLiteral("maria_src"), QStringLiteral("MariaDB Unicode")},
            {QStringLiteral("history"), QStringLiteral("SQLite3")}};
        QCOMPARE(KivConnection::toOdbcConnectionString(classic, 7, drivers, dsns), odbc);
    }

    void usesTheRegisteredDrivers()
    {
        // The build's odbcinst.ini (ODBCSYSINI) registers "PostgreSQL Unicode".
        QCOMPARE(KivConnection::toOdbcConnectionString(QStringLiteral("Provider=PostgreSQL Unicode;Data "
                                                                      "Source=h;"),
                     15),
            QStringLiteral("Driver={PostgreSQL Unicode};Servername=h"));
    }

    void propertiesByClassicName()
    {
        KivConnection cn;
        cn.setConnectionString(
            QStringLiteral("Provider=SQLNCLI11;Persist Security Info=False;Data Source=db1;"
                           "Initial Catalog=FAC1;User ID=KIVDBA;Password=x;OLE DB Services =-2"));
        QCOMPARE(cn.Property(QStringLiteral("data source")), QStringLiteral("db1"));
        QCOMPARE(cn.Property(QStringLiteral("Initial Catalog")), QStringLiteral("FAC1"));
        QCOMPARE(cn.Property(QStringLiteral("OLE DB Services")), QStringLiteral("-2"));
        QCOMPARE(cn.Property(QStringLiteral("Extended Properties")), QString());
    }

    void masksPasswords()
    {
        QCOMPARE(KivConnection::maskPassword(QStringLiteral("Provider=x;User ID=KIVDBA;Password=abcde;Data "
                                                            "Source=s")),
            QStringLiteral("Provider=x;User ID=KIVDBA;Password=***;Data Source=s"));
        QCOMPARE(KivConnection::maskPassword(QStringLiteral("Driver={d};UID=u;PWD={a;b}}c};Port=1")),
            QStringLiteral("Driver={d};UID=u;PWD=***;Port=1"));
    }
};

QTEST_GUILESS_MAIN(TestDbConnectionString)
#include "tst_dbconnectionstring.moc"
