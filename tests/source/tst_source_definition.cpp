/*
 * Checks the source-definition helpers against fixed expectations: connection-string assembly and
 * its masked log line, the date literal for each dialect and the one picked by the configured
 * DB_CONN_DBMS_TYPE, monthly table renaming, splitting tag references into table, name and source,
 * table index and owner lookup, and SQL text escaping. Tests that set keys create a TestApp first
 * and then write through setKey, so configuration is in place before the function under test runs.
 * Data-driven checks pair a _data slot that fills QTest columns with a slot that fetches one row
 * at a time and compares.
 */
#include "source/SourceDefinition.h"

#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/TimeUtils.h"
#include "support/TestApp.h"

#include <QTest>

namespace {

// Builds a KivDate from calendar parts; the time parts default to zero, so at(2021, 3, 5) is
// midnight.
KivDate at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return KivDate::fromParts(y, mo, d, h, mi, s);
}

// Writes one configuration item under the fixed section prefix shared by every key these tests
// set, joined with a backslash: setKey("TABLE1\\NAME", v) stores the item R52817\TABLE1\NAME.
void setKey(const QString &name, const QString &value)
{
    AppConfiguration().setItem(QStringLiteral("R52817\\") + name, value);
}

// Fills every connection field with a distinct marker, so each expected string shows which fields
// a type uses and in what order; only DbType differs between callers, and Customization keeps its
// default.
SourceConnectionDef def(qint16 type)
{
    SourceConnectionDef d;
    d.DbType = type;
    d.Provider = QStringLiteral("PROV");
    d.SecurityInfo = QStringLiteral("Persist Security Info=False");
    d.DataSource = QStringLiteral("HOST");
    d.Catalog = QStringLiteral("CAT");
    d.UserName = QStringLiteral("usr");
    d.Password = QStringLiteral("s3cret");
    return d;
}

} // namespace

// QtTest runs the private slots in declaration order, and each _data slot feeds the slot of the
// same name without the suffix.
class tst_SourceDefinition : public QObject
{
    Q_OBJECT

private slots:
    void connectionString_data();
    void connectionString();
    void connectionStringKeepsCustomizationUnchanged();
    void connectionLogLineMasksPassword_data();
    void connectionLogLineMasksPassword();
    void dateLiterals_data();
    void dateLiterals();
    void formatSourceDateByType_data();
    void formatSourceDateByType();
    void formatSourceDateUtcFollowsDaylightSaving();
    void monthlyTableName_data();
    void monthlyTableName();
    void tagForms_data();
    void tagForms();
    void tagTableIndexAndOwner();
    void tagTableIndexWithoutMappings();
    void sqlTextValueEscaping_data();
    void sqlTextValueEscaping();
    void backslashEscapesByServer_data();
    void backslashEscapesByServer();
};

void tst_SourceDefinition::connectionString_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected");
    // The application name is read once here, so the rows for types 1, 2, 5 and 6 compare against
    // whatever SourceApplicationName returns in this process.
    const QString app = SourceApplicationName();
    // Four layouts occur. A and D carry security info, data source and an application name, and D
    // adds Initial Catalog. B keeps only provider, data source and credentials. C replaces all of
    // these with DSN= taken from Provider. Every form ends with the fixed services item.
    QTest::newRow("1 Oracle (form A)")
        << 1
        << QStringLiteral(
               "Provider=PROV;Persist Security Info=False;Data Source=HOST;User ID=usr;Password=s3cret;"
               "OLE DB Services =-2;Application Name=")
            + app + QStringLiteral(";");
    QTest::newRow("2 SQL Server (form D)")
        << 2
        << QStringLiteral("Provider=PROV;Persist Security Info=False;Data Source=HOST;Initial Catalog=CAT;"
                          "User ID=usr;Password=s3cret;OLE DB Services =-2;Application Name=")
            + app + QStringLiteral(";");
    QTest::newRow("3 Access (form B)")
        << 3
        << QStringLiteral("Provider=PROV;Data Source=HOST;User ID=usr;Password=s3cret;OLE DB Services =-2;");
    QTest::newRow("4 ODBC DSN (form C)")
        << 4 << QStringLiteral("DSN=PROV;User ID=usr;Password=s3cret;OLE DB Services =-2;");
    QTest::newRow("5 Citect (form D)")
        << 5
        << QStringLiteral("Provider=PROV;Persist Security Info=False;Data Source=HOST;Initial Catalog=CAT;"
                          "User ID=usr;Password=s3cret;OLE DB Services =-2;Application Name=")
            + app + QStringLiteral(";");
    QTest::newRow("6 IP21 (form A)")
        << 6
        << QStringLiteral(
               "Provider=PROV;Persist Security Info=False;Data Source=HOST;User ID=usr;Password=s3cret;"
               "OLE DB Services =-2;Application Name=")
            + app + QStringLiteral(";");
    QTest::newRow("7 MySQL (form C)")
        << 7 << QStringLiteral("DSN=PROV;User ID=usr;Password=s3cret;OLE DB Services =-2;");
    // Types outside 1 to 7 build an empty string; 0 and 8 bound that range on both sides.
    QTest::newRow("8 unknown") << 8 << QString();
    QTest::newRow("0 unknown") << 0 << QString();
}

void tst_SourceDefinition::connectionString()
{
    QFETCH(int, type);
    QFETCH(QString, expected);
    TestApp app;
    // The int column is narrowed back to qint16 to fit DbType; every value in the table fits.
    QCOMPARE(BuildSourceConnectionString(def(static_cast<qint16>(type))), expected);
}

void tst_SourceDefinition::connectionStringKeepsCustomizationUnchanged()
{
    TestApp app;
    SourceConnectionDef d = def(7);
    // Customization is appended after the fixed items exactly as given: no separator is added
    // before it, the blank after its inner semicolon survives, and no trailing semicolon follows.
    d.Customization = QStringLiteral("Port=3306; OPTION=3");
    QCOMPARE(BuildSourceConnectionString(d),
        QStringLiteral("DSN=PROV;User ID=usr;Password=s3cret;OLE DB Services =-2;Port=3306; OPTION=3"));
}

void tst_SourceDefinition::connectionLogLineMasksPassword_data()
{
    QTest::addColumn<QString>("customization");
    QTest::addColumn<QString>("expectedTail");
    // The tail starts after User ID. The Password item is always masked, and a PWD key in the
    // customization is masked in any letter case. A braced value such as {a;b} is replaced whole,
    // so its inner semicolon does not split it.
    QTest::newRow("password item") << QString() << QStringLiteral("Password=****;OLE DB Services =-2;");
    QTest::newRow("PWD in customization") << QStringLiteral(
        "PWD=other;Port=1") << QStringLiteral("Password=****;OLE DB Services =-2;PWD=****;Port=1");
    QTest::newRow("braced ODBC value") << QStringLiteral("pwd={a;b};X=1")
                                       << QStringLiteral("Password=****;OLE DB Services =-2;pwd=****;X=1");
}

void tst_SourceDefinition::connectionLogLineMasksPassword()
{
    QFETCH(QString, customization);
    QFETCH(QString, expectedTail);
    TestApp app;
    // Type 4 uses the DSN form, so the logged line starts with DSN and User ID before the masked
    // password.
    SourceConnectionDef d = def(4);
    d.Customization = customization;
    // The build is run only for its log line; the returned string is not checked here.
    BuildSourceConnectionString(d);
    const QString expected = QStringLiteral("Connection to source: DSN=PROV;User ID=usr;") + expectedTail;
    // The exact masked line must be one of the captured log lines; on failure the whole log is
    // printed to show what was written.
    QVERIFY2(app.logLines().contains(expected), qPrintable(app.logText()));
    // Beyond the masked line, the plain password must not appear anywhere in the log.
    QVERIFY(!app.logText().contains(QStringLiteral("s3cret")));
}

void tst_SourceDefinition::dateLiterals_data()
{
    QTest::addColumn<KivDate>("date");
    QTest::addColumn<QString>("oracle");
    QTest::addColumn<QString>("quoted");
    QTest::addColumn<QString>("hash");
    QTest::addColumn<QString>("citect");
    QTest::addColumn<QString>("ip21");
    // At 13:30 OracleDateLiteral writes 12-hour time with PM and a padded hour 01.
    // CitectDateLiteral wraps the quoted text in a function call. Ip21DateLiteral drops the day's
    // leading zero and writes a two-digit year.
    QTest::newRow("afternoon") << at(2021, 3, 5, 13,
        30) << QStringLiteral(" TO_DATE('05-Mar-2021 01:30:00 PM', 'dd-Mon-yyyy HH:MI:SS AM') ")
                               << QStringLiteral("'2021-03-05 13:30:00'")
                               << QStringLiteral("#2021-03-05 13:30:00#")
                               << QStringLiteral("dbo.ToBigInt('2021-03-05 13:30:00')")
                               << QStringLiteral("'5-Mar-21 13:30:00'");
    // Midnight covers the 12-hour edge, where hour 0 is written 12 with AM while the 24-hour forms
    // keep 00; day 15 checks that two-digit days are written as given.
    QTest::newRow("midnight, two-digit day")
        << at(2009, 12, 15, 0, 0, 7)
        << QStringLiteral(" TO_DATE('15-Dec-2009 12:00:07 AM', 'dd-Mon-yyyy HH:MI:SS AM') ")
        << QStringLiteral("'2009-12-15 00:00:07'") << QStringLiteral("#2009-12-15 00:00:07#")
        << QStringLiteral("dbo.ToBigInt('2009-12-15 00:00:07')") << QStringLiteral("'15-Dec-09 00:00:07'");
}

void tst_SourceDefinition::dateLiterals()
{
    QFETCH(KivDate, date);
    QFETCH(QString, oracle);
    QFETCH(QString, quoted);
    QFETCH(QString, hash);
    QFETCH(QString, citect);
    QFETCH(QString, ip21);
    QCOMPARE(OracleDateLiteral(date), oracle);
    QCOMPARE(QuotedDateLiteral(date), quoted);
    QCOMPARE(HashDateLiteral(date), hash);
    QCOMPARE(CitectDateLiteral(date), citect);
    QCOMPARE(Ip21DateLiteral(date), ip21);
}

void tst_SourceDefinition::formatSourceDateByType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("expected");
    // The types map onto the five literal forms: 1 to OracleDateLiteral, 2 and 7 to the quoted
    // form, 3 and 4 to the hash form, 5 to CitectDateLiteral and 6 to Ip21DateLiteral. Type 9,
    // outside the connection types, also gets the hash form.
    QTest::newRow("1") << QStringLiteral("1")
                       << QStringLiteral(" TO_DATE('05-Mar-2021 01:30:00 PM', 'dd-Mon-yyyy HH:MI:SS AM') ");
    QTest::newRow("2") << QStringLiteral("2") << QStringLiteral("'2021-03-05 13:30:00'");
    QTest::newRow("3") << QStringLiteral("3") << QStringLiteral("#2021-03-05 13:30:00#");
    QTest::newRow("4") << QStringLiteral("4") << QStringLiteral("#2021-03-05 13:30:00#");
    QTest::newRow("5") << QStringLiteral("5") << QStringLiteral("dbo.ToBigInt('2021-03-05 13:30:00')");
    QTest::newRow("6") << QStringLiteral("6") << QStringLiteral("'5-Mar-21 13:30:00'");
    QTest::newRow("7") << QStringLiteral("7") << QStringLiteral("'2021-03-05 13:30:00'");
    QTest::newRow("9") << QStringLiteral("9") << QStringLiteral("#2021-03-05 13:30:00#");
}

void tst_SourceDefinition::formatSourceDateByType()
{
    QFETCH(QString, type);
    QFETCH(QString, expected);
    TestApp app;
    // The type is read from configuration when FormatSourceDate runs, so it is written first.
    setKey(QStringLiteral("DB_CONN_DBMS_TYPE"), type);
    QCOMPARE(FormatSourceDate(at(2021, 3, 5, 13, 30)), expected);
}

void tst_SourceDefinition::formatSourceDateUtcFollowsDaylightSaving()
{
    TestApp app;
    // UTC-5 with one hour of daylight saving (the North-American rule).
    const TimeZoneInfo zone{300, QStringLiteral("Eastern Standard Time"), -60, true, false};
    SetTimeZoneInfo(&zone);
    setKey(QStringLiteral("DB_CONN_DBMS_TYPE"), QStringLiteral("7"));
    // With SOURCE_DATES_UTC unset, dates go out as given. Once it is TRUE, January noon becomes
    // 17:00 (12 + 5) and July noon becomes 16:00 (12 + 5 − 1 for daylight saving).
    QCOMPARE(FormatSourceDate(at(2022, 1, 15, 12)), QStringLiteral("'2022-01-15 12:00:00'"));
    setKey(QStringLiteral("SOURCE_DATES_UTC"), QStringLiteral("TRUE"));
    QCOMPARE(FormatSourceDate(at(2022, 1, 15, 12)), QStringLiteral("'2022-01-15 17:00:00'"));
    QCOMPARE(FormatSourceDate(at(2022, 7, 15, 12)), QStringLiteral("'2022-07-15 16:00:00'"));
    // Only the upper-case value TRUE switches conversion on here: after writing true, the July
    // date comes back unchanged at 12:00.
    setKey(QStringLiteral("SOURCE_DATES_UTC"), QStringLiteral("true"));
    QCOMPARE(FormatSourceDate(at(2022, 7, 15, 12)), QStringLiteral("'2022-07-15 12:00:00'"));
}

void tst_SourceDefinition::monthlyTableName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<KivDate>("date");
    QTest::addColumn<QString>("expected");
    // The last two underscore-separated parts are replaced by the month, unpadded, and the year.
    // DATA_1_2020 on 31 March 2021 at 23:59 gives DATA_3_2021, and SITE_A keeps its inner
    // underscore before 12_2021.
    QTest::newRow("DATA_1_2020") << QStringLiteral("DATA_1_2020") << at(2021, 3, 31, 23, 59)
                                 << QStringLiteral("DATA_3_2021");
    QTest::newRow("SITE_A_1_2020") << QStringLiteral("SITE_A_1_2020") << at(2021, 12, 15)
                                   << QStringLiteral("SITE_A_12_2021");
    // With fewer than two underscores the whole name is dropped and only month_year remains, as
    // for FLOW, HIST_X and the empty name. A name whose only underscore comes first gives an empty
    // result.
    QTest::newRow("no underscore") << QStringLiteral("FLOW") << at(2021, 3, 5) << QStringLiteral("3_2021");
    QTest::newRow("one underscore inside")
        << QStringLiteral("HIST_X") << at(2021, 3, 5) << QStringLiteral("3_2021");
    QTest::newRow("only underscore first") << QStringLiteral("_X") << at(2021, 3, 5) << QString();
    QTest::newRow("empty") << QString() << at(2021, 3, 5) << QStringLiteral("3_2021");
}

void tst_SourceDefinition::monthlyTableName()
{
    QFETCH(QString, name);
    QFETCH(KivDate, date);
    QFETCH(QString, expected);
    // This test sets no configuration keys before the call.
    QCOMPARE(MonthlyTableName(name, date), expected);
}

void tst_SourceDefinition::tagForms_data()
{
    QTest::addColumn<QString>("ref");
    QTest::addColumn<int>("form");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("source");
    // Table 1 is named T1MAP in these cases.
    QTest::newRow("FLOW") << QStringLiteral("FLOW") << 1 << QStringLiteral("T1MAP") << QStringLiteral("FLOW")
                          << QString();
    QTest::newRow("::T2@@FLOW") << QStringLiteral("::T2@@FLOW") << 2 << QStringLiteral("T1MAP")
                                << QStringLiteral("FLOW") << QStringLiteral("T2");
    QTest::newRow("HIST@@FLOW") << QStringLiteral("HIST@@FLOW") << 3 << QStringLiteral("HIST")
                                << QStringLiteral("FLOW") << QString();
    QTest::newRow("HIST::T2@@FLOW") << QStringLiteral("HIST::T2@@FLOW") << 4 << QStringLiteral("HIST")
                                    << QStringLiteral("FLOW") << QStringLiteral("T2");
    // Only the first @@ splits the reference, so any later @@ stays in the tag name.
    QTest::newRow("tag with @@ inside")
        << QStringLiteral("HIST@@A@@B") << 3 << QStringLiteral("HIST") << QStringLiteral("A@@B") << QString();
    // Rejected references report form -1 with an empty name and source, while SourceTagTable still
    // falls back to table 1. Each of these is rejected: an empty part before @@, :: without @@, ::
    // followed directly by @@, :: placed after @@, and an empty reference.
    QTest::newRow("@@FLOW") << QStringLiteral("@@FLOW") << -1 << QStringLiteral("T1MAP") << QString()
                            << QString();
    QTest::newRow("HIST::FLOW") << QStringLiteral("HIST::FLOW") << -1 << QStringLiteral("T1MAP") << QString()
                                << QString();
    QTest::newRow("HIST::@@FLOW") << QStringLiteral("HIST::@@FLOW") << -1 << QStringLiteral("T1MAP")
                                  << QString() << QString();
    QTest::newRow("HIST@@T2::FLOW") << QStringLiteral("HIST@@T2::FLOW") << -1 << QStringLiteral("T1MAP")
                                    << QString() << QString();
    QTest::newRow("empty") << QString() << -1 << QStringLiteral("T1MAP") << QString() << QString();
}

void tst_SourceDefinition::tagForms()
{
    QFETCH(QString, ref);
    QFETCH(int, form);
    QFETCH(QString, table);
    QFETCH(QString, name);
    QFETCH(QString, source);
    TestApp app;
    setKey(QStringLiteral("TABLE1\\NAME"), QStringLiteral("T1MAP"));
    // The form is cast to int to compare with the int column.
    QCOMPARE(int(SourceTagForm(ref)), form);
    QCOMPARE(SourceTagTable(ref), table);
    QCOMPARE(SourceTagName(ref), name);
    QCOMPARE(SourceTagSource(ref), source);
}

void tst_SourceDefinition::tagTableIndexAndOwner()
{
    TestApp app;
    // TABLE_COUNT limits the lookup to TABLE1 and TABLE2; TABLE3 is written only to show that
    // entries past the count are ignored.
    setKey(QStringLiteral("TABLE_COUNT"), QStringLiteral("2"));
    setKey(QStringLiteral("TABLE1\\NAME"), QStringLiteral("MAIN"));
    setKey(QStringLiteral("TABLE2\\NAME"), QStringLiteral("HIST"));
    setKey(QStringLiteral("TABLE2\\OWNER"), QStringLiteral("dbo"));
    setKey(QStringLiteral("TABLE3\\NAME"), QStringLiteral("BEYOND"));

    // Table names match regardless of letter case, so hist finds HIST as table 2; a bare tag with
    // no table part resolves to table 1.
    QCOMPARE(int(SourceTagTableIndex(QStringLiteral("hist@@FLOW"))), 2);
    QCOMPARE(int(SourceTagTableIndex(QStringLiteral("FLOW"))), 1);
    QCOMPARE(int(SourceTagTableIndex(QStringLiteral("BEYOND@@FLOW"))), 0); // beyond TABLE_COUNT
    QCOMPARE(int(SourceTagTableIndex(QStringLiteral("OTHER@@FLOW"))), 0);

    // n is in-out: when it is 0, the prefix call finds the table from the reference and writes
    // back the index, here 2, with the owner dbo and a dot.
    qint16 n = 0;
    QCOMPARE(SourceTableOwnerPrefix(QStringLiteral("HIST::T2@@FLOW"), n), QStringLiteral("dbo."));
    QCOMPARE(int(n), 2);
    // A nonzero n is used as the table index as given, so table 1, which has no OWNER key, yields
    // an empty prefix although the reference names HIST.
    n = 1;
    QCOMPARE(SourceTableOwnerPrefix(QStringLiteral("HIST@@FLOW"), n), QString()); // table 1 has no owner
    n = 0;
    // An unknown table gives an empty prefix and leaves n at 0.
    QCOMPARE(SourceTableOwnerPrefix(QStringLiteral("OTHER@@FLOW"), n), QString());
    QCOMPARE(int(n), 0);
}

void tst_SourceDefinition::tagTableIndexWithoutMappings()
{
    TestApp app;
    // Under a fresh TestApp, TABLE_COUNT reads as 0, so no table can match.
    QCOMPARE(AppConfiguration().item(QStringLiteral("R52817\\TABLE_COUNT")), QStringLiteral("0"));
    // With no tables counted, both the default name and a bare tag resolve to index 0, yet
    // SourceTagTable still returns the default name Table1.
    QCOMPARE(int(SourceTagTableIndex(QStringLiteral("Table1@@FLOW"))), 0);
    QCOMPARE(int(SourceTagTableIndex(QStringLiteral("FLOW"))), 0);
    QCOMPARE(SourceTagTable(QStringLiteral("FLOW")), QStringLiteral("Table1"));
}

void tst_SourceDefinition::sqlTextValueEscaping_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("backslashEscapes");
    QTest::addColumn<QString>("expected");
    // Single quotes are doubled so the value stays one literal. In the injection row every quote
    // doubles, which leaves no quote that could end the literal early.
    QTest::newRow("plain") << QStringLiteral("FLOW") << false << QStringLiteral("FLOW");
    QTest::newRow("quote") << QStringLiteral("O'BRIEN") << false << QStringLiteral("O''BRIEN");
    QTest::newRow("injection") << QStringLiteral("x' OR '1'='1") << false
                               << QStringLiteral("x'' OR ''1''=''1");
    // Backslashes are doubled only when the server treats them as escapes; otherwise A\B' keeps
    // its single backslash and only the quote doubles.
    QTest::newRow("backslash kept where it is no escape")
        << QStringLiteral("A\\B'") << false << QStringLiteral("A\\B''");
    // A\' would otherwise become A\'', which an escaping server reads as an escaped quote followed
    // by one that closes the literal. Doubling to A\\'' keeps the rest inside it.
    QTest::newRow("backslash doubled where it escapes")
        << QStringLiteral("A\\' OR 1=1 -- ") << true << QStringLiteral("A\\\\'' OR 1=1 -- ");
}

void tst_SourceDefinition::sqlTextValueEscaping()
{
    QFETCH(QString, value);
    QFETCH(bool, backslashEscapes);
    QFETCH(QString, expected);
    QCOMPARE(SqlTextValue(value, backslashEscapes), expected);
}

void tst_SourceDefinition::backslashEscapesByServer_data()
{
    QTest::addColumn<QString>("dbmsName");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("escapes");
    // The name the driver reports decides, whatever the configured type.
    QTest::newRow("MariaDB") << QStringLiteral("MariaDB") << 7 << true;
    QTest::newRow("MySQL reached as an ODBC DSN") << QStringLiteral("MySQL") << 4 << true;
    QTest::newRow("SQLite read with the MySQL dialect") << QStringLiteral("SQLite") << 7 << false;
    QTest::newRow("PostgreSQL") << QStringLiteral("PostgreSQL") << 7 << false;
    QTest::newRow("SQL Server") << QStringLiteral("Microsoft SQL Server") << 2 << false;
    // No connection yet: the configured type decides.
    QTest::newRow("no connection, type 7") << QString() << 7 << true;
    QTest::newRow("no connection, type 2") << QString() << 2 << false;
}

void tst_SourceDefinition::backslashEscapesByServer()
{
    QFETCH(QString, dbmsName);
    QFETCH(int, type);
    QFETCH(bool, escapes);
    QCOMPARE(SourceBackslashEscapes(dbmsName, type), escapes);
}

QTEST_GUILESS_MAIN(tst_SourceDefinition)
#include "tst_source_definition.moc"
