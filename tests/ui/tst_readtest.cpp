// The source read test on real widgets against a real MariaDB source: the
// result messages, the range fields, and the data its plot shows (the
// readings the request read, the minutes a filter tag kept, the value).

#include "SourceTestDb.h"
#include "support/TestServers.h"
#include "ConfigWindowTestSupport.h"

#include "ui/CommonTestSource.h"
#include "ui/ReadingsPlot.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// The database and its DSN share one name. The admin DSN is made without a database and used to
// drop and recreate kDatabase.
const QString kDatabase = QStringLiteral("nt_tst_ui_readtest");
const QString kDsn = QStringLiteral("nt_tst_ui_readtest");
const QString kAdminDsn = QStringLiteral("nt_tst_ui_readtest_admin");

// Builds a time on the given day of March 2021.
KivDate At(int day, int h, int mi)
{
    return KivDate::fromParts(2021, 3, day, h, mi);
}

// minute counts from 09:00, so 70-79 is 10:10-10:19 and 100-104 is 10:40-10:44: fifteen running
// minutes in all.
bool PumpRuns(int minute)
{
    return (minute >= 70 && minute < 80) || (minute >= 100 && minute < 105);
}

// FLOW and PUMP every minute 09:00-11:00 on 5 March, FLOW valued by its
// minutes after 09:00, PUMP running 10:10-10:19 and 10:40-10:44.
QString FixtureRows()
{
    QStringList rows;
    auto row = [](const KivDate &d, const char *tag, int value) {
        // The format string uses KivDate's tokens, in which nn is the minute.
        return QStringLiteral("('%1', '%2', %3)")
            .arg(d.format(QStringLiteral("yyyy-mm-dd hh:nn:ss")), QLatin1String(tag))
            .arg(value);
    };
    // m runs from 0 to 120 inclusive: 121 minutes, 09:00 through 11:00, with a FLOW and a PUMP row
    // for each.
    for (int m = 0; m <= 120; ++m) {
        rows << row(At(5, 9, 0).addMinutes(m), "FLOW", m);
        rows << row(At(5, 9, 0).addMinutes(m), "PUMP", PumpRuns(m) ? 1 : 0);
    }
    return rows.join(QStringLiteral(", "));
}

// t is declared before dialog, so the test app exists before the dialog is built and is destroyed
// after it.
struct ReadTestDialog
{
    UiTestApp t;
    CommonTestSource dialog;

    ReadTestDialog()
    {
        SourceTestDb::configureSource(
            7, kDsn, testservers::host(), kDatabase, testservers::mariaUser(), testservers::mariaPassword());
        // No data-type filter, no monthly tables and a single table mapped to READINGS, the table
        // that initTestCase creates.
        SourceTestDb::setKey(QStringLiteral("DATA_TYPE_FILTER"), QStringLiteral("FALSE"));
        SourceTestDb::setKey(QStringLiteral("MONTHLY_TABLES"), QStringLiteral("FALSE"));
        SourceTestDb::setKey(QStringLiteral("TABLE_COUNT"), QStringLiteral("1"));
        SourceTestDb::Mapping readings;
        readings.Name = QStringLiteral("READINGS");
        SourceTestDb::setMapping(1, readings);
        dialog.show();
    }

    void fill(const QString &stat, const QString &tag, const KivDate &start, const KivDate &end)
    {
        Type(Child<QLineEdit>(&dialog, "stat"), stat);
        Type(Child<QLineEdit>(&dialog, "stag"), tag);
        Child<QDateTimeEdit>(&dialog, "dateS")->setDateTime(start.toQDateTime());
        Child<QDateTimeEdit>(&dialog, "dateE")->setDateTime(end.toQDateTime());
    }
    void set(const char *field, const QString &text) { Type(Child<QLineEdit>(&dialog, field), text); }
    void readDouble() { Child<QPushButton>(&dialog, "btnReadDouble")->click(); }
    // This returns the data the plot widget holds, which the tests compare instead of pixels.
    const ReadTestPlot &plot() { return Child<ReadingsPlot>(&dialog, "plotReadings")->plot(); }
};

// FLOW's value equals its minute offset, so each point is (09:00 + m, m) for both ends inclusive.
// FlowPoints(60, 119) gives 60 points.
QList<ReadTestPlot::Point> FlowPoints(int firstMinute, int lastMinute)
{
    QList<ReadTestPlot::Point> points;
    for (int m = firstMinute; m <= lastMinute; ++m)
        points.append({At(5, 9, 0).addMinutes(m), static_cast<double>(m)});
    return points;
}

} // namespace

class tst_ReadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void initialFields();
    void plotShowsTheReadingsOfTheSlot();
    void plotShadesTheMinutesAFilterKept();
    void rangeFieldsReachTheQuery_data();
    void rangeFieldsReachTheQuery();
    void messages_data();
    void messages();

private:
    QTemporaryDir m_odbcDir;
};

// Runs once before every test. It writes the ODBC settings into the temporary directory, recreates
// the database and loads all 242 rows in one INSERT. Any KivError fails the whole run with the
// server's host and port.
void tst_ReadTest::initTestCase()
{
    QVERIFY(m_odbcDir.isValid());
    SourceTestDb::installOdbcIni(
        m_odbcDir.path(), {SourceTestDb::mariaDsn(kDsn, kDatabase), SourceTestDb::mariaDsn(kAdminDsn)});
    try {
        SourceTestDb::recreateMariaDatabase(kAdminDsn, kDatabase);
        KivConnection cnn;
        cnn.setConnectionString(SourceTestDb::dsnConnection(kDsn));
        cnn.Open();
        SourceTestDb::exec(cnn,
            QStringLiteral(
                "CREATE TABLE READINGS (TS DATETIME NOT NULL, TAG VARCHAR(20) NOT NULL, VAL DOUBLE NULL, "
                "PRIMARY KEY (TAG, TS))"));
        // TAG and TS form the primary key, so each minute holds exactly one row per tag.
        SourceTestDb::exec(
            cnn, QStringLiteral("INSERT INTO READINGS (TS, TAG, VAL) VALUES ") + FixtureRows());
        cnn.Close();
    } catch (const KivError &e) {
        QFAIL(qPrintable(QStringLiteral("MariaDB test server (%1:%2) not usable: ")
                             .arg(testservers::host(), testservers::mariaPort())
            + e.description()));
    }
}

void tst_ReadTest::initialFields()
{
    // This dialog is built without ReadTestDialog, so no source is configured and the fields show
    // their built-in defaults.
    UiTestApp t;
    CommonTestSource dialog;
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Source Read Test"));
    QCOMPARE(Child<QLineEdit>(&dialog, "stat")->text(), QStringLiteral("AVERAGE"));
    QCOMPARE(Child<QLineEdit>(&dialog, "stag")->text(), QStringLiteral("BIO_FIT_6001_1"));
    auto *start = Child<QDateTimeEdit>(&dialog, "dateS");
    QCOMPARE(start->displayFormat(), QStringLiteral("MM/dd/yyyy HH:mm:ss"));
    QCOMPARE(start->text(), QStringLiteral("01/14/2002 00:00:00"));
    QCOMPARE(Child<QDateTimeEdit>(&dialog, "dateE")->text(), QStringLiteral("01/15/2002 00:00:00"));
    QVERIFY(Child<ReadingsPlot>(&dialog, "plotReadings")->plot().isEmpty());
}

void tst_ReadTest::plotShowsTheReadingsOfTheSlot()
{
    ReadTestDialog r;
    // The one-hour slot starting at 09:00 makes the request read minutes 60 to 119. Their FLOW
    // values average (60 + 119) / 2 = 89.5.
    r.fill(QStringLiteral("AVERAGE"), QStringLiteral("FLOW"), At(5, 9, 0), At(5, 10, 0));
    r.readDouble();

    QCOMPARE(r.t.ui.prompts(), QStringList{QStringLiteral("89.5")});
    QCOMPARE(r.t.ui.boxes.first().title, QStringLiteral("Double Result"));
    QCOMPARE(Child<QLabel>(&r.dialog, "lblResult")->text(), QStringLiteral("Double Result: 89.5"));
    // The engine's window: an hour later, less a second.
    const ReadTestPlot &plot = r.plot();
    QCOMPARE(plot.windowStart, At(5, 9, 59).addSecs(59));
    QCOMPARE(plot.windowEnd, At(5, 10, 59).addSecs(59));
    QCOMPARE(plot.readings, FlowPoints(60, 119));
    QVERIFY(!plot.filtered);
    QVERIFY(plot.keptMinutes.isEmpty());
    QCOMPARE(plot.value, std::optional<double>(89.5));
}

void tst_ReadTest::plotShadesTheMinutesAFilterKept()
{
    ReadTestDialog r;
    r.fill(QStringLiteral("AVERAGE"), QStringLiteral("FLOW"), At(5, 9, 0), At(5, 10, 0));
    r.set("FilterTag", QStringLiteral("PUMP"));
    r.set("FilterOp", QStringLiteral("="));
    r.set("FilterValue", QStringLiteral("1"));
    r.readDouble();

    // FLOW sums 70+...+79 = 745 and 100+...+104 = 510 over the 15 minutes PUMP is 1, which gives
    // 1255 / 15 ≈ 83.67.
    const double average = (745.0 + 510.0) / 15.0; // FLOW over 10:10-10:19 and 10:40-10:44
    QCOMPARE(r.t.ui.boxes.size(), 1);
    QCOMPARE(r.t.ui.boxes.first().prompt.toDouble(), average);
    // A filtered request reads the same window minute by minute.
    const ReadTestPlot &plot = r.plot();
    QVERIFY(plot.filtered);
    QCOMPARE(plot.windowStart, At(5, 9, 59).addSecs(59));
    QCOMPARE(plot.windowEnd, At(5, 10, 59).addSecs(59));
    QCOMPARE(plot.readings, FlowPoints(60, 119));
    QList<KivDate> kept;
    // Minutes 60-119 hold both pump runs, so kept lists all 15 minutes, in ascending order.
    for (int m = 60; m < 120; ++m) {
        if (PumpRuns(m))
            kept.append(At(5, 9, 0).addMinutes(m));
    }
    QCOMPARE(plot.keptMinutes, kept);
    QCOMPARE(*plot.value, average);
}

void tst_ReadTest::rangeFieldsReachTheQuery_data()
{
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("high");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<int>("readings");
    // Empty fields add no condition, so all 60 readings count. 100 < VAL < 110 keeps 101-109,
    // which is 9. VAL > 100 alone keeps 101-119, which is 19.
    QTest::newRow("empty fields pass Null") << ""
                                            << ""
                                            << "" << 60;
    QTest::newRow("both bounds") << "100"
                                 << "110"
                                 << "'  AND VAL > 100 AND VAL < 110" << 9;
    QTest::newRow("low bound only") << "100"
                                    << ""
                                    << "'  AND VAL > 100" << 19;
}

void tst_ReadTest::rangeFieldsReachTheQuery()
{
    QFETCH(QString, low);
    QFETCH(QString, high);
    QFETCH(QString, condition);
    QFETCH(int, readings);
    ReadTestDialog r;
    // TOTAL makes the statement start with Sum(VAL), which the log filter below looks for.
    r.fill(QStringLiteral("TOTAL"), QStringLiteral("FLOW"), At(5, 9, 0), At(5, 10, 0));
    r.set("LowRange", low);
    r.set("HighRange", high);
    r.set("DeadBand", QString());
    r.readDouble();
    // Exactly one statement of that shape must reach the log.
    const QStringList executed = r.t.app.logLines().filter(QStringLiteral("EXECUTING SQL: select  Sum(VAL)"));
    QCOMPARE(executed.size(), 1);
    if (condition.isEmpty())
        QVERIFY2(!executed.first().contains(QStringLiteral(" AND VAL ")), qPrintable(executed.first()));
    else
        QVERIFY2(executed.first().endsWith(condition), qPrintable(executed.first()));
    // The plot shows the readings the statistic saw.
    QCOMPARE(r.plot().readings.size(), readings);
}

void tst_ReadTest::messages_data()
{
    QTest::addColumn<QString>("stat");
    QTest::addColumn<QString>("highRange");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");
    const QString invalid = QStringLiteral("Input Validation Failed. Try different input.");
    // MA10M and a non-numeric bound both fail the input check before any read, with an empty
    // title.
    QTest::newRow("unsupported statistic") << "MA10M"
                                           << ""
                                           << "" << 5 << "btnReadDouble" << invalid << "";
    QTest::newRow("range bound that is no number") << "AVERAGE"
                                                   << "high"
                                                   << "" << 5 << "btnReadDouble" << invalid << "";
    // The fixture only holds 5 March, so reading the 6th finds nothing and shows [NULL] under
    // Double Result.
    QTest::newRow("no readings in the slot") << "AVERAGE"
                                             << ""
                                             << "" << 6 << "btnReadDouble"
                                             << "[NULL]"
                                             << "Double Result";
    // Setting the provider key to a name no DSN has makes the connection fail.
    QTest::newRow("source unreachable") << "AVERAGE"
                                        << ""
                                        << "nt_no_such_dsn" << 5 << "btnReadDouble"
                                        << "Unable to Connect To Source"
                                        << "";
    QTest::newRow("text read") << "LAST"
                               << ""
                               << "" << 5 << "btnReadString"
                               << "[NULL]"
                               << "Text Result";
}

void tst_ReadTest::messages()
{
    QFETCH(QString, stat);
    QFETCH(QString, highRange);
    QFETCH(QString, provider);
    QFETCH(int, day);
    QFETCH(QString, button);
    QFETCH(QString, message);
    QFETCH(QString, title);
    ReadTestDialog r;
    if (!provider.isEmpty())
        SourceTestDb::setKey(QStringLiteral("DB_CONN_OLE_DB_PROVIDER"), provider);
    r.fill(stat, QStringLiteral("FLOW"), At(day, 9, 0), At(day, 10, 0));
    r.set("HighRange", highRange);
    r.dialog.findChild<QPushButton *>(button)->click();

    QCOMPARE(r.t.ui.prompts(), QStringList{message});
    QCOMPARE(r.t.ui.boxes.first().title, title);
    // Every row's box uses style 0.
    QCOMPARE(r.t.ui.boxes.first().style, 0);
    // On a failure the plot must be completely empty. A [NULL] result only asserts that no
    // readings were plotted.
    if (message != QLatin1String("[NULL]"))
        QVERIFY(r.plot().isEmpty());
    else
        QVERIFY(r.plot().readings.isEmpty());
}

QTEST_MAIN(tst_ReadTest)
#include "tst_readtest.moc"
