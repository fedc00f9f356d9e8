/*
 * Tests the CSV variable gatherer against a real file. Each test writes "variables.csv" into a
 * fresh temporary folder that init() sets as the CSV input path, then calls ReadNorvTAMO(). Walk()
 * then lists the result, or the catalogue is built from it. RecordingApp collects the activity
 * lines and the log, so a test can check that a good read reports nothing and that a bad file
 * reports exactly one message. The last test reads a short list and a list eight times as long,
 * and bounds how much longer the long one takes.
 */
#include "csvcloud/CsvSettings.h"
#include "RecordingApp.h"

#include "catalogue/CommonTypeVar.h"
#include "csvcloud/CommonVarGathererCSV.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <ctime>
#include <limits>
#include <memory>

namespace {

// Every variable of the gatherer in cursor order, as "FACILITY~definition".
QStringList Walk(CommonVarGathererCSV &g)
{
    // The list is grouped facility by facility, and each group holds that facility's variables in
    // order, so the QCOMPARE against an expected list checks order as well as content.
    QStringList out;
    // Resets the cursor, so the walk starts at the first facility even if the gatherer was walked
    // before.
    g.MoveFirst();
    while (!g.EOF_Facility()) {
        while (!g.EOF_Variable()) {
            out << g.Current_Facility() + QLatin1Char('~') + g.Current_Variable();
            g.MoveNext_Variable();
        }
        g.MoveNext_Facility();
    }
    return out;
}

// Eight columns. The gatherer always drops the first line as a header, whatever it holds.
const QByteArray kHeader
    = "ScadaTag,StartTime,StopTime,InterfaceType,ScadaStat,ScadaFactor,DecPlaces,Vartype";

} // namespace

class TestCsvGatherer : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before every test function and every data row, so each row reads its own
    // file with fresh settings.
    void init();
    // Runs after every test function; see the reset order below.
    void cleanup();

    void readsVariables_data();
    void readsVariables();
    void unusableFileIsReported_data();
    void unusableFileIsReported();
    void recordsFromTheDefinitions();
    void longListReadsInLinearTime();

private:
    void writeInput(const QByteArray &content);

    // Created before the CSV settings are set in init() and destroyed last in cleanup().
    std::unique_ptr<RecordingApp> m_app;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCsvGatherer::init()
{
    m_app = std::make_unique<RecordingApp>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    AppCsv().CsvSettings.InputEnabled = true;
    // InPath ends in '/', so the path the gatherer reports is the folder plus "/variables.csv", as
    // unusableFileIsReported rebuilds it.
    AppCsv().CsvSettings.InPath = m_dir->path() + QLatin1Char('/');
    AppCsv().CsvSettings.InFileName = QStringLiteral("variables.csv");
}

void TestCsvGatherer::cleanup()
{
    // Deletes the temporary folder and its file before the app goes, which reverses the order of
    // creation in init().
    m_dir.reset();
    m_app.reset();
}

void TestCsvGatherer::writeInput(const QByteArray &content)
{
    // WriteOnly truncates, so a second call replaces the file rather than adding to it.
    QFile file(m_dir->filePath(QStringLiteral("variables.csv")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

void TestCsvGatherer::readsVariables_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("variables");

    // An expected entry is the facility CSVSCADA, '~', and the eight fields joined by ';'.
    const QString a = QStringLiteral("CSVSCADA~FT-101;00:00;00:59;SAME;AVERAGE;1;2;H");
    const QString b = QStringLiteral("CSVSCADA~LT-7;00:00;23:59;SAME;MAXIMUM;0.5;3;P");
    const QByteArray lineA = "FT-101,00:00,00:59,SAME,AVERAGE,1,2,H";
    const QByteArray lineB = "LT-7,00:00,23:59,SAME,MAXIMUM,0.5,3,P";

    QTest::newRow("two lines") << kHeader + "\r\n" + lineA + "\r\n" + lineB + "\r\n" << QStringList{a, b};
    QTest::newRow("last line without line end")
        << kHeader + "\r\n" + lineA + "\r\n" + lineB << QStringList{a, b};
    QTest::newRow("two identical lines kept once") << kHeader + "\r\n" + lineA + "\r\n" + lineA + "\r\n"
                                                   << QStringList{a};
    // Only the first A is kept, and it stays in first place: the result is a, b, not b, a.
    QTest::newRow("A, B, A keeps A once") << kHeader + "\r\n" + lineA + "\r\n" + lineB + "\r\n" + lineA
            + "\r\n" << QStringList{a, b};
    // Quotes are stripped from the second line, so it equals lineA and counts as a duplicate.
    QTest::newRow("quoted fields give the same variable") << kHeader + "\r\n" + lineA
            + "\r\n\"FT-101\",\"00:00\",\"00:59\",\"SAME\",\"AVERAGE\",\"1\",\"2\",\"H\"\r\n"
                                                          << QStringList{a};
    QTest::newRow("empty lines skipped") << kHeader + "\r\n\r\n" + lineA + "\r\n\r\n\r\n" + lineB + "\r\n"
                                         << QStringList{a, b};
    QTest::newRow("line ends of LF alone") << kHeader + "\n" + lineA + "\n" + lineB + "\n"
                                           << QStringList{a, b};
    // lineB sits in the header's place and is dropped, leaving only a.
    QTest::newRow("first line is a header even when it looks like a variable") << lineB + "\r\n" + lineA
            + "\r\n" << QStringList{a};
    QTest::newRow("header only") << kHeader + "\r\n" << QStringList{};
    // The gatherer keeps a two-field line as "FT-101;00:00"; recordsFromTheDefinitions shows the
    // catalogue gives such a line no record.
    QTest::newRow("short line accepted here") << kHeader + "\r\nFT-101,00:00\r\n"
                                              << QStringList{QStringLiteral("CSVSCADA~FT-101;00:00")};
}

void TestCsvGatherer::readsVariables()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, variables);
    writeInput(content);

    CommonVarGathererCSV g;
    QVERIFY(g.ReadNorvTAMO());
    QCOMPARE(Walk(g), variables);
    QCOMPARE(g.TotalVariable(), variables.size());
    // A non-empty result always lies in the single facility CSVSCADA; an empty result has no
    // facility.
    QCOMPARE(g.TotalFacility(), variables.isEmpty() ? 0 : 1);
    QCOMPARE(g.FacilID2FacilNameHash->item(QStringLiteral("CSVSCADA")), QStringLiteral("CSVSCADA"));
    // A successful read adds no activity line.
    QVERIFY(m_app->ui.activity.isEmpty());
}

void TestCsvGatherer::unusableFileIsReported_data()
{
    QTest::addColumn<bool>("create");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing") << false << QByteArray() << QStringLiteral("' Does not exist!");
    // Header and data on one line, with no line break, count as "no variables", the same as an
    // empty file.
    QTest::newRow("no line break") << true << kHeader + ",FT-101,00:00,00:59,SAME,AVERAGE,1,2,H"
                                   << QStringLiteral("' does not contain any variables!");
    QTest::newRow("empty file") << true << QByteArray()
                                << QStringLiteral("' does not contain any variables!");
}

void TestCsvGatherer::unusableFileIsReported()
{
    QFETCH(bool, create);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    if (create)
        writeInput(content);

    CommonVarGathererCSV g;
    QVERIFY(!g.ReadNorvTAMO());
    QCOMPARE(g.TotalVariable(), 0);
    const QString path = m_dir->path() + QStringLiteral("/variables.csv");
    // Exactly one activity line: "Importfile '", the full path, then the row's message.
    QCOMPARE(m_app->ui.activity, QStringList{QStringLiteral("Importfile '") + path + message});
    QVERIFY(m_app->app.logContains(QStringLiteral("Importfile '") + path + message));
}

// The catalogue builds one record per definition string under the
// facility CSVSCADA; a line with fewer than eight fields gets none.
void TestCsvGatherer::recordsFromTheDefinitions()
{
    writeInput(kHeader + "\r\nFT-101,00:00,00:59,SAME,average,2.5,1,H\r\nSHORT,00:00\r\n");
    CommonVarGathererCSV g;
    QVERIFY(g.ReadNorvTAMO());
    CommonTypeVar catalogue;
    QVERIFY(catalogue.ReadNorvTAMOCSV(g));

    const CommonTypeVar::Record r = catalogue.GetVarRecordCSV(
        QStringLiteral("CSVSCADA"), QStringLiteral("FT-101;00:00;00:59;SAME;average;2.5;1;H"));
    QVERIFY(r);
    QCOMPARE(r->gFacilID(), QStringLiteral("CSVSCADA"));
    QCOMPARE(r->gScadaTag(), QStringLiteral("FT-101"));
    QCOMPARE(r->gScadaStat(), QStringLiteral("AVERAGE"));
    QCOMPARE(r->gScadaFactor(), 2.5);
    QCOMPARE(r->gDecPlaces(), 1);
    QCOMPARE(r->gStopTimeMinutes(), 59); // sub-daily: 00:59 is 59 minutes, not 60
    // The two-field line was gathered, but the catalogue has no record for it.
    QVERIFY(!catalogue.GetVarRecordCSV(QStringLiteral("CSVSCADA"), QStringLiteral("SHORT;00:00")));
}

// A variable list eight times as long takes about eight times as long to
// read, not 64 times: the duplicate test must not rescan the list for every
// line. The time is this thread's processor time (other processes on the
// machine do not count); each size is read three times and its fastest read
// counts. One line in ten repeats an earlier one and is kept once.
void TestCsvGatherer::longListReadsInLinearTime()
{
    const auto cpuNanoseconds = [] {
        timespec ts{};
        // POSIX clock_gettime with this thread's CPU clock; seconds and nanoseconds are combined
        // into one nanosecond count.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    };
    const auto fastestRead = [&](int lines) {
        QByteArray content = kHeader + "\r\n";
        for (int i = 0; i < lines; ++i) {
            // Every tenth line repeats the line five before it: i = 9 gives tag 4, i = 19 gives
            // tag 14. So lines / 10 lines are duplicates; 2,500 lines leave 2,250 variables and
            // 20,000 leave 18,000.
            const int tag = i % 10 == 9 ? i - 5 : i;
            content += "FT-" + QByteArray::number(tag) + ",00:00,00:59,SAME,AVERAGE,1,2,H\r\n";
        }
        writeInput(content);
        // Starting at the maximum lets the first run always set best.
        qint64 best = std::numeric_limits<qint64>::max();
        for (int run = 0; run < 3; ++run) {
            const qint64 start = cpuNanoseconds();
            // The gatherer is built inside the timed span, so its construction counts too.
            CommonVarGathererCSV g;
            const bool ok = g.ReadNorvTAMO();
            best = std::min(best, cpuNanoseconds() - start);
            if (!ok || g.TotalVariable() != lines - lines / 10)
                return qint64(-1);
        }
        return best;
    };
    const qint64 small = fastestRead(2500);
    const qint64 large = fastestRead(20000);
    QVERIFY(small > 0 && large > 0);
    const double ratio = static_cast<double>(large) / static_cast<double>(small);
    qInfo("2,500 lines %.1f ms, 20,000 lines %.1f ms, ratio %.1f", small / 1e6, large / 1e6, ratio);
    // A linear read gives a ratio near 8 and a quadratic one near 64; the limit of 24 allows three
    // times the linear ratio for timing noise.
    QVERIFY2(ratio < 24, qPrintable(QStringLiteral("ratio %1").arg(ratio)));
}

QTEST_GUILESS_MAIN(TestCsvGatherer)
#include "tst_csvgatherer.moc"
