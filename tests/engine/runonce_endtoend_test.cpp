/*
 * Runs the built import program end to end in its run-once mode and checks what it stored, logged
 * and queued. The kit has two facilities, and the source database holds synthetic readings.
 * initTestCase loads the readings once. init rebuilds the facilities, their variables and their
 * lock dates before every test function. Each test then prepares a program folder with
 * prepareFolder and starts the program with runOnce; prepareFolder must run first because runOnce
 * passes on the ODBC file it writes. Expected values are recomputed from the same readings list
 * and compared slot by slot with CompareValues, and log text is read back from the run-once log
 * files.
 */
#include "EngineFixture.h"

#include "config/HashTable.h"
#include "config/KIVConfiguration.h"
#include "runtime/SharedHelpers.h"
#include "support/TestApp.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

#include <cmath>

using namespace EngineFixture;

namespace {

// Collector (interface) number shared by the variables, the configuration and the SQL checks; the
// checks also spell it out as interface_id = 7 and as the audit user COLLECTOR7.
const int kCollector = 7;
const QString kDatabase = QStringLiteral("nt_engine_runonce");
const QString kDsn = QStringLiteral("NT_ENGINE_RUNONCE");
// The date format of the program's log lines. Dates are formatted with it so that they match the
// log text exactly.
const QString kRangeFormat = QStringLiteral("mm/dd/yyyy HH:nn:ss");

// Three days of readings from the start of the import range on: a flow and
// a second flow every minute, a level every 5 minutes, and a tag that only
// reports in even hours.
QList<Reading> MakeReadings(const KivDate &day0)
{
    // The readings start at day0. FLOW_A and FLOW_B appear every minute, and LEVEL_A appears every
    // fifth minute. GAPPY appears only while the timestamp's hour is even.
    QList<Reading> out;
    // 3 * 1440 + 180 = 4500 minutes, so the readings run to 03:00 on the fourth day rather than
    // exactly three days.
    const int minutes = 3 * 1440 + 180;
    for (int i = 0; i < minutes; ++i) {
        const KivDate ts = day0.addMinutes(i);
        // The values vary with i so that each slot's statistic differs. For example, i = 0 gives
        // FLOW_A 3.0 and i = 1 gives 3.731.
        out << Reading{ts, QStringLiteral("FLOW_A"), 3.0 + std::fmod(i * 0.731, 97.0)};
        out << Reading{ts, QStringLiteral("FLOW_B"), 50.0 + std::fmod(i * 1.3, 20.0)};
        if (i % 5 == 0)
            out << Reading{ts, QStringLiteral("LEVEL_A"), 2.0 + std::fmod(i * 0.37, 5.0)};
        // GAPPY is present at 00:00–01:59, 04:00 and so on. An hourly slot starting in an odd hour
        // therefore has no rows at all.
        if (ts.hour() % 2 == 0)
            out << Reading{ts, QStringLiteral("GAPPY"), 10.0 + std::fmod(i * 0.11, 3.0)};
    }
    return out;
}

// A variable of this collector numbered id + 1000.
Variable MakeVariable(int id, const char *name, const char *type, const char *units, const char *dec,
    const char *tag, const char *stat, const char *factor)
{
    Variable x;
    x.varid = id;
    // varnum is offset by 1000 from varid, so varid 101 appears in the log as #1101 and FAC1:1101.
    x.varnum = id + 1000;
    x.name = QString::fromLatin1(name);
    x.vartype = QString::fromLatin1(type);
    x.units = QString::fromLatin1(units);
    x.decplaces = QString::fromLatin1(dec);
    x.scadatag = QString::fromLatin1(tag);
    x.statistic = QString::fromLatin1(stat);
    x.scalefactor = QString::fromLatin1(factor);
    x.collector = kCollector;
    return x;
}

QList<Variable> Facility1Variables()
{
    // A short alias to MakeVariable, so that each table row stays on one line.
    const auto v = MakeVariable;
    // These rows are meant to be written: 101 (hourly), 102 (15-minute, type F), 103 (daily, type
    // P) and 105. The others are meant to store nothing: 104 fails validation, 106 is a text
    // variable, 107 belongs to another collector, 108 is disabled and 109 has a tag with an
    // unmapped table prefix.
    QList<Variable> out{
        v(101, "Inflow hourly", "H", "L/s", "1", "FLOW_A", "AVERAGE", "2.5"),
        v(102, "Level quarter", "F", "m", "3", "LEVEL_A", "LAST", "1"),
        v(103, "Inflow daily", "P", "ML", "2", "FLOW_A", "TOTAL", "0.001"),
        v(104, "Moving average", "H", "L/s", "2", "FLOW_A", "MA10M", "1"),
        v(105, "Gappy hourly", "H", "m", "2", "GAPPY", "MAXIMUM", "1"),
        v(106, "Operator note", "T", "", "NULL", "NOTE", "LAST", "1"),
        v(107, "Other collector", "H", "L/s", "1", "FLOW_A", "AVERAGE", "1"),
        v(108, "Disabled", "H", "L/s", "1", "FLOW_A", "AVERAGE", "1"),
        v(109, "Unmapped table", "H", "L/s", "1", "NOSUCH@@FLOW_A", "AVERAGE", "1"),
    };
    // Index 6 is varid 107. It is moved to collector 8, so this collector's run must leave it
    // alone.
    out[6].collector = kCollector + 1;
    // Index 7 is varid 108. It is switched off.
    out[7].enabled = 0;
    return out;
}

QList<Variable> Facility2Variables()
{
    Variable v;
    v.varid = 201;
    v.varnum = 2201;
    v.name = QStringLiteral("Outflow hourly");
    v.vartype = QStringLiteral("H");
    v.units = QStringLiteral("L/s");
    // A decplaces of 9999 is the case that Expected leaves unrounded. The test checks that the
    // program stores FLOW_B's hourly maximum for 201 at full precision.
    v.decplaces = QStringLiteral("9999");
    v.scadatag = QStringLiteral("FLOW_B");
    v.statistic = QStringLiteral("MAXIMUM");
    v.collector = kCollector;
    return {v};
}

// What the import must have written for one variable over [start, end):
// slot stamp → scaled and rounded value, slots without rows left out.
QMap<KivDate, double> Expected(const QList<Reading> &readings, const QString &tag, const QString &statistic,
    int slotMinutes, const KivDate &start, const KivDate &end, double factor, int decimals)
{
    // Builds the expected map from the same readings the source was loaded with, using the same
    // reduction and rounding helpers that the checks rely on.
    QMap<KivDate, double> out;
    // Only complete slots count: a slot is included when its end is at or before the range end.
    // Example: start at 00:00, end at 10:30 and 60-minute slots give 00:00 through 09:00. The
    // 10:00 slot is excluded because 11:00 > 10:30.
    for (KivDate t = start; t.addMinutes(slotMinutes) <= end; t = t.addMinutes(slotMinutes)) {
        const auto value = Reduce(readings, tag, statistic, t, t.addMinutes(slotMinutes));
        // A slot with no readings yields no value and gets no key, matching a program that writes
        // nothing for such a slot.
        if (!value)
            continue;
        const double scaled = *value * factor;
        // The factor is applied before rounding. For example, an average of 12.34 with factor 2.5
        // gives 30.85, which is then rounded to 1 decimal.
        out.insert(t, decimals == 9999 ? scaled : RoundHalfAway(scaled, decimals));
    }
    return out;
}

void CompareValues(
    const QMap<KivDate, double> &actual, const QMap<KivDate, double> &expected, const char *what)
{
    // The slot stamps must match exactly before any value is compared. On a mismatch, only the
    // counts and the first stamps are reported.
    if (actual.keys() != expected.keys()) {
        QFAIL(
            qPrintable(QStringLiteral("%1: %2 stored slots, %3 expected (first stored %4, first expected %5)")
                           .arg(QString::fromLatin1(what))
                           .arg(actual.size())
                           .arg(expected.size())
                           .arg(actual.isEmpty() ? QString() : actual.firstKey().format(kRangeFormat))
                           .arg(expected.isEmpty() ? QString() : expected.firstKey().format(kRangeFormat))));
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Values may differ by at most 1e-9. Stamps are already known to be equal here, so
        // actual.value never falls back to its default for a missing key.
        if (std::abs(actual.value(it.key()) - it.value()) > 1e-9) {
            // The 'g', 17 format prints both doubles in full, so that a rounding difference in the
            // last digit is visible in the message.
            QFAIL(qPrintable(QStringLiteral("%1 at %2: stored %3, expected %4")
                                 .arg(QString::fromLatin1(what), it.key().format(kRangeFormat))
                                 .arg(actual.value(it.key()), 0, 'g', 17)
                                 .arg(it.value(), 0, 'g', 17)));
        }
    }
}

// The run-once log of the program folder (the test's own log is separate).
QString RunOnceLog(const TestApp &app)
{
    QString text;
    // Every log file whose path contains _runonce is concatenated. Files that cannot be opened are
    // silently left out, which can make the returned text empty.
    for (const QString &path : app.logFiles()) {
        if (!path.contains(QStringLiteral("_runonce")))
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

void RemoveRunOnceLogs(const TestApp &app)
{
    // Called between two runs, so that RunOnceLog afterwards returns only the second run's text.
    for (const QString &path : app.logFiles()) {
        if (path.contains(QStringLiteral("_runonce")))
            QFile::remove(path);
    }
}

// "Wrote mm/dd/yyyy HH:nn  FAC1:1101" (the slot and the variable of a line).
QSet<QString> WrittenSlots(const QString &log)
{
    QSet<QString> out;
    // Keeps the part before the first tab, i.e. "Wrote <slot>  <facility>:<varnum>". This
    // identifies one written slot of one variable regardless of the value that follows.
    for (const QString &line : WroteLines(log))
        out.insert(line.section(QLatin1Char('\t'), 0, 0));
    return out;
}

} // namespace

// A QtTest suite: initTestCase runs once, init runs before each test function, and the _data slot
// supplies rows to the test function of the same name.
class RunOnceEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void importsBothFacilitiesThenContinuesFromTheLastRun();
    void testModeChangesNothingInTheTarget();
    void storedValuesWithHigherApprovalAreKeptAndEqualOnesReplaced();
    void facilityWithoutReadableLockDateIsSkipped();
    void facilityWithoutReadingsStoresNoLastRun();
    void indirectCollectorWritesLocalSlots_data();
    void indirectCollectorWritesLocalSlots();

private:
    // A program folder configured for the kit and the source; the range
    // starts two days ago at midnight.
    void prepareFolder(TestApp &app);
    RunResult runOnce(const TestApp &app, const QStringList &extra = {});

    // Midnight two days before the test run. It is both the start of the readings and the default
    // start of the import range.
    KivDate m_day0;
    // Kept in memory after loading so that the tests can recompute expected values from exactly
    // the rows in the source database.
    QList<Reading> m_readings;
    // Set by prepareFolder and read by runOnce. It therefore holds the file of the most recent
    // prepared folder.
    QString m_odbcIni;
};

void RunOnceEndToEndTest::initTestCase()
{
    // Stops the whole suite early if the program binary is missing under NT_BINARY_DIR.
    QVERIFY2(QFile::exists(qEnvironmentVariable("NT_BINARY_DIR") + QStringLiteral("/src/norvtamo-r52817")),
        "the program is not built");
    // Computed once, so every test and every expected slot shares the same start, even if the
    // suite crosses midnight.
    m_day0 = Now().dateOnly().addDays(-2);
    m_readings = MakeReadings(m_day0);
    const QString error = LoadReadings(kDatabase, m_readings);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void RunOnceEndToEndTest::init()
{
    // Runs before every test function, so each test starts from a freshly built kit, whatever an
    // earlier test dropped, inserted or disabled.
    QString error = CreateKit(2, kCollector);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = AddVariables(QStringLiteral("FAC1"), Facility1Variables());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = AddVariables(QStringLiteral("FAC2"), Facility2Variables());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // A lock date of 2000-01-01 lies far before every reading. Only a test that breaks the
    // settings table changes lock-date handling.
    Psql(QStringLiteral("FAC1"),
        QStringLiteral("INSERT INTO settings VALUES ('LockDate', '2000-01-01 00:00:00');"));
    Psql(QStringLiteral("FAC2"),
        QStringLiteral("INSERT INTO settings VALUES ('LockDate', '2000-01-01 00:00:00');"));
}

void RunOnceEndToEndTest::prepareFolder(TestApp &app)
{
    KIVConfiguration &config = app.config();
    // DEFAULT_LAST_RUN is set to day0 in the format the configuration expects. It gives the range
    // start for a facility that has no stored last-run row.
    ConfigureImport(config, kCollector, kDsn);
    config.setItem(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"),
        m_day0.format(QStringLiteral("mm-dd-yyyy hh:nn:ss")));
    // QVERIFY here only leaves prepareFolder on failure; the calling test keeps running.
    QVERIFY(config.SaveConfig());
    m_odbcIni = WriteOdbcIni(app.programDir(), kDsn, kDatabase);
    InstallProgram(app.programDir());
}

RunResult RunOnceEndToEndTest::runOnce(const TestApp &app, const QStringList &extra)
{
    // The program's own time zone is UTC, so this computer's offset is 0.
    QProcessEnvironment env = ProgramEnvironment(m_odbcIni);
    // The environment from ProgramEnvironment is extended so that the program sees UTC.
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    return RunProgram(app.programDir() + QStringLiteral("/norvtamo-r52817"),
        QStringList{QStringLiteral("--run-once")} + extra, env, 300000);
}

void RunOnceEndToEndTest::importsBothFacilitiesThenContinuesFromTheLastRun()
{
    TestApp app;
    prepareFolder(app);

    // before and after bracket the run, so that the stored last-run date can be checked to lie
    // inside it.
    const KivDate before = Now();
    const RunResult first = runOnce(app);
    const KivDate after = Now();
    const QString log1 = RunOnceLog(app);
    QVERIFY2(first.finished && first.exitCode == 0, qPrintable(first.output + Excerpt(log1)));

    // The end of the range is the moment of the run: the last-run date
    // stored for each facility.
    const QString lastRunText = Psql(QStringLiteral("KIVROOT"),
        QStringLiteral("select filename, to_char(lastrun, 'YYYY-MM-DD HH24:MI:SS'), "
                       "audituser from z8_server_run where interface_id = 7 order by 1"))
                                    .trimmed();
    // The output is ordered by filename and has one row per facility, with columns separated by
    // '|'. Row 0 is therefore FAC1 and row 1 is FAC2.
    const QStringList runRows = lastRunText.split(QLatin1Char('\n'));
    QCOMPARE(runRows.size(), 2);
    QVERIFY(runRows[0].startsWith(QStringLiteral("FAC1|")));
    QVERIFY(runRows[1].startsWith(QStringLiteral("FAC2|")));
    QVERIFY(runRows[0].endsWith(QStringLiteral("|COLLECTOR7")));
    // A date that fails to parse falls back to KivDate(), which is then expected to fail the range
    // check below.
    const KivDate end = KivDate::parse(runRows[0].section(QLatin1Char('|'), 1, 1)).value_or(KivDate());
    // One second of slack below before allows for the stored date having been printed by to_char
    // at whole-second resolution.
    QVERIFY(end >= before.addSecs(-1) && end <= after);

    // Values, stamps, scaling and rounding of each interval kind.
    CompareValues(StoredValues(QStringLiteral("FAC1"), QStringLiteral("dataddh"), 101),
        Expected(m_readings, QStringLiteral("FLOW_A"), QStringLiteral("AVERAGE"), 60, m_day0, end, 2.5, 1),
        "hourly average x2.5, 1 decimal");
    CompareValues(StoredValues(QStringLiteral("FAC1"), QStringLiteral("dataddf"), 102),
        Expected(m_readings, QStringLiteral("LEVEL_A"), QStringLiteral("LAST"), 15, m_day0, end, 1, 3),
        "15-minute last, 3 decimals");
    CompareValues(StoredValues(QStringLiteral("FAC1"), QStringLiteral("datatbl"), 103),
        Expected(m_readings, QStringLiteral("FLOW_A"), QStringLiteral("TOTAL"), 1440, m_day0, end, 0.001, 2),
        "daily total x0.001, 2 decimals");
    // GAPPY has readings only in even hours, so about half of the hourly slots from day0 to end
    // have values. The check between 10 and 40 shows that gaps are present without fixing an exact
    // count.
    const QMap<KivDate, double> gappy
        = Expected(m_readings, QStringLiteral("GAPPY"), QStringLiteral("MAXIMUM"), 60, m_day0, end, 1, 2);
    QVERIFY(gappy.size() > 10 && gappy.size() < 40); // Null slots in between write nothing
    CompareValues(
        StoredValues(QStringLiteral("FAC1"), QStringLiteral("dataddh"), 105), gappy, "hourly with gaps");
    CompareValues(StoredValues(QStringLiteral("FAC2"), QStringLiteral("dataddh"), 201),
        Expected(m_readings, QStringLiteral("FLOW_B"), QStringLiteral("MAXIMUM"), 60, m_day0, end, 1, 9999),
        "second facility, unrounded");
    // None of these variables may appear in the hourly table. 106 is also checked in the daily
    // table.
    for (int varid : {104, 106, 107, 108, 109})
        QVERIFY2(StoredValues(QStringLiteral("FAC1"), QStringLiteral("dataddh"), varid).isEmpty(),
            "nothing for it");
    QVERIFY(StoredValues(QStringLiteral("FAC1"), QStringLiteral("datatbl"), 106).isEmpty());

    // Every value carries the collector's user and its approval level.
    QCOMPARE(Psql(QStringLiteral("FAC1"),
                 QStringLiteral("select distinct audituser || '/' || status from dataddh"))
                 .trimmed(),
        QStringLiteral("COLLECTOR7/0"));

    // The activity log.
    const QString name1 = Psql(
        QStringLiteral("KIVROOT"), QStringLiteral("select name from facility where upper(filename) = 'FAC1'"))
                              .trimmed();
    QVERIFY(log1.contains(QStringLiteral("Processing facility '") + name1 + QStringLiteral("' (FAC1)")));
    QVERIFY(log1.contains(QStringLiteral("Date Range for import into FAC1 is set to ")
        + m_day0.format(kRangeFormat) + QStringLiteral(" to ") + end.format(kRangeFormat)));
    QVERIFY(
        log1.contains(QStringLiteral("Validation failed for Moving average (#1104). Skipping import for this "
                                     "variable.")));
    // The first hourly slot starts at day0 itself, so the first written line must name it.
    const KivDate firstHour = m_day0;
    // The log line separates the slot and the facility:varnum with two spaces, and the variable
    // name with tabs.
    QVERIFY(log1.contains(QStringLiteral("Wrote ") + firstHour.format(QStringLiteral("mm/dd/yyyy HH:nn"))
        + QStringLiteral("  FAC1:1101\tInflow hourly\t")));
    QVERIFY(log1.contains(QStringLiteral("Session Statistics :")));
    QVERIFY(log1.contains(QStringLiteral("Import was successful.")));
    // Each Wrote line must correspond to exactly one stored row, summed over all three FAC1 tables
    // and FAC2's hourly table.
    const int written = static_cast<int>(WroteLines(log1).size());
    int stored = 0;
    for (const char *table : {"dataddh", "dataddf", "datatbl"}) {
        stored += Psql(
            QStringLiteral("FAC1"), QStringLiteral("select count(*) from ") + QString::fromLatin1(table))
                      .trimmed()
                      .toInt();
    }
    stored += Psql(QStringLiteral("FAC2"), QStringLiteral("select count(*) from dataddh")).trimmed().toInt();
    QCOMPARE(written, stored);
    QCOMPARE(StatisticValue(log1, QStringLiteral("# of Logical Write Transactions   : ")),
        QString::number(stored));
    QCOMPARE(StatisticValue(log1, QStringLiteral("# of Physical Write Transactions  : ")),
        QString::number(stored));
    QCOMPARE(
        StatisticValue(log1, QStringLiteral("# of Skipped Write Transactions   : ")), QStringLiteral("0"));
    // The log must report 8 attempted variables and 1 validation failure; these are the program's
    // own counts.
    QCOMPARE(
        StatisticValue(log1, QStringLiteral("# of Attempted Variables          : ")), QStringLiteral("8"));
    QCOMPARE(
        StatisticValue(log1, QStringLiteral("# of Variables to Fail Validation : ")), QStringLiteral("1"));
    QCOMPARE(
        StatisticValue(log1, QStringLiteral("# of Source Connection Failures   : ")), QStringLiteral("0"));

    // A calculation request per facility for the imported range.
    QCOMPARE(
        Psql(QStringLiteral("KIVROOT"),
            QStringLiteral("select facility || '|' || to_char(datestart, 'YYYY-MM-DD HH24:MI:SS') || '|' || "
                           "to_char(dateend, 'YYYY-MM-DD HH24:MI:SS') from calcqueue order by facility"))
            .trimmed(),
        QStringLiteral("FAC1|%1|%2\nFAC2|%1|%2")
            .arg(m_day0.format(QStringLiteral("yyyy-mm-dd hh:nn:ss")),
                end.format(QStringLiteral("yyyy-mm-dd hh:nn:ss"))));

    // The second run starts where the first ended and writes no slot twice.
    RemoveRunOnceLogs(app);
    // No configuration is changed between the runs, so the second run's range must come from the
    // last-run dates stored by the first run.
    const RunResult second = runOnce(app);
    const QString log2 = RunOnceLog(app);
    QVERIFY2(second.finished && second.exitCode == 0, qPrintable(second.output + Excerpt(log2)));
    QVERIFY(log2.contains(QStringLiteral("Last Run Date for facility FAC1 was detected to be")));
    QVERIFY(log2.contains(
        QStringLiteral("Date Range for import into FAC1 is set to ") + end.format(kRangeFormat)));
    // The intersection of the two runs' written slot keys must be empty. Any shared key is printed
    // to show which slot was written twice.
    const QSet<QString> again = WrittenSlots(log1) & WrittenSlots(log2);
    QVERIFY2(again.isEmpty(), qPrintable(QStringList(again.values()).join(QLatin1Char('\n'))));
}

// --test: every check runs and the values are reported, but the target
// keeps nothing: no value, no last-run date, no calculation request.
void RunOnceEndToEndTest::testModeChangesNothingInTheTarget()
{
    TestApp app;
    prepareFolder(app);
    const RunResult run = runOnce(app, {QStringLiteral("--test")});
    const QString log = RunOnceLog(app);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output + Excerpt(log)));
    // More than 100 writes shows the run really reduced and reported values even though it stored
    // nothing.
    QVERIFY(WroteLines(log).size() > 100);
    // In test mode the logical writes must equal the reported lines, while the physical writes
    // must stay at 0.
    QCOMPARE(StatisticValue(log, QStringLiteral("# of Logical Write Transactions   : ")),
        QString::number(WroteLines(log).size()));
    QCOMPARE(
        StatisticValue(log, QStringLiteral("# of Physical Write Transactions  : ")), QStringLiteral("0"));
    for (const char *table : {"dataddh", "dataddf", "datatbl"})
        QCOMPARE(
            Psql(QStringLiteral("FAC1"), QStringLiteral("select count(*) from ") + QString::fromLatin1(table))
                .trimmed(),
            QStringLiteral("0"));
    QCOMPARE(Psql(QStringLiteral("KIVROOT"), QStringLiteral("select count(*) from z8_server_run")).trimmed(),
        QStringLiteral("0"));
    QCOMPARE(Psql(QStringLiteral("KIVROOT"), QStringLiteral("select count(*) from calcqueue")).trimmed(),
        QStringLiteral("0"));
}

// Values already stored with a status above the collector's approval level
// (0 here) stay as they are and count as skipped; a stored value with an
// equal status is replaced.
void RunOnceEndToEndTest::storedValuesWithHigherApprovalAreKeptAndEqualOnesReplaced()
{
    // Three hourly slots of variable 201 are pre-filled with negative values before the run.
    // Statuses 5 and 1 are above the collector's level 0, and status 0 equals it.
    const KivDate h3 = m_day0.addHours(3);
    const KivDate h4 = m_day0.addHours(4);
    const KivDate h5 = m_day0.addHours(5);
    const auto literal = [](const KivDate &d) { return d.format(QStringLiteral("yyyy-mm-dd hh:nn:ss")); };
    Psql(QStringLiteral("FAC2"),
        QStringLiteral(
            "INSERT INTO dataddh (varid, datestamp, curvalue, status, audituser) VALUES "
            "(201, '%1', -1, 5, 'CHECKER'), (201, '%2', -2, 1, 'CHECKER'), (201, '%3', -3, 0, 'OLD');")
            .arg(literal(h3), literal(h4), literal(h5)));

    TestApp app;
    prepareFolder(app);
    const RunResult run = runOnce(app);
    const QString log = RunOnceLog(app);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output + Excerpt(log)));

    const QMap<KivDate, double> stored = StoredValues(QStringLiteral("FAC2"), QStringLiteral("dataddh"), 201);
    // The status-5 and status-1 rows keep their negative values. These two are the two skipped
    // writes checked below.
    QCOMPARE(stored.value(h3), -1.0);
    QCOMPARE(stored.value(h4), -2.0);
    // FLOW_B readings are at least 50.0, so a maximum above 50 shows that the status-0 row was
    // overwritten by imported data.
    QVERIFY(stored.value(h5) > 50.0);
    QCOMPARE(
        StatisticValue(log, QStringLiteral("# of Skipped Write Transactions   : ")), QStringLiteral("2"));
    QVERIFY(log.contains(
        QStringLiteral("Approval Level of Data (Or Lock Date) disallowed interface to write record "
                       "'Wrote ")
        + h3.format(QStringLiteral("mm/dd/yyyy HH:nn")) + QStringLiteral("  FAC2:2201")));
}

// When a facility's lock date cannot be read, the facility is skipped with a
// line that names it and the run fails (exit status 1) so the operator sees
// it; the facilities before it are imported, their last-run dates stored, and
// the run ends without waiting through the target retries.
void RunOnceEndToEndTest::facilityWithoutReadableLockDateIsSkipped()
{
    // The lock dates are read in the gatherer's facility order (the hash
    // table's) and the reading stops at the first failure: break the second.
    HashTable<QString> order;
    // The same keys are added to a fresh HashTable so that the test learns the facility order the
    // program will use, instead of assuming FAC1 comes first.
    order.Add(QStringLiteral("FAC1"), QString());
    order.Add(QStringLiteral("FAC2"), QString());
    const QString readable = order.Keys().at(0);
    const QString broken = order.Keys().at(1);
    // Each facility has one variable to check: 101 in FAC1 and 201 in FAC2.
    const int readableVar = readable == QLatin1String("FAC1") ? 101 : 201;
    const int brokenVar = broken == QLatin1String("FAC1") ? 101 : 201;
    // Dropping the settings table removes the lock date of the second facility in that order.
    Psql(broken, QStringLiteral("DROP TABLE settings;"));

    TestApp app;
    prepareFolder(app);
    // Target recovery is configured with 6 attempts and 30 seconds. A run that waited through the
    // retries would log the connection error that is checked to be absent below.
    app.config().setItem(QStringLiteral("TARGET\\RECOVERY\\ATTEMPTS"), QStringLiteral("6"));
    app.config().setItem(QStringLiteral("TARGET\\RECOVERY\\SECONDS"), QStringLiteral("30"));
    QVERIFY(app.config().SaveConfig());

    const RunResult run = runOnce(app);
    const QString log = RunOnceLog(app);
    // Exit status 1 is required even though the first facility was imported.
    QVERIFY2(run.finished && run.exitCode == 1, qPrintable(run.output + Excerpt(log)));
    QVERIFY(log.contains(QStringLiteral("Import terminated with error(s).")));
    QVERIFY(!log.contains(QStringLiteral("Import was successful.")));
    const QString brokenName = Psql(QStringLiteral("KIVROOT"),
        QStringLiteral("select name from facility where upper(filename) = '%1'").arg(broken))
                                   .trimmed();
    QVERIFY(log.contains(QStringLiteral("PROMPT= Failed to read Lock Dates for Norv TAMO facilites.")));
    QVERIFY(
        log.contains(QStringLiteral("Unable to import into '") + brokenName + QStringLiteral("' (") + broken
            + QStringLiteral(") because its Lock Date could not be read from Norv TAMO. Facility "
                             "skipped.")));
    QVERIFY(!log.contains(QStringLiteral("Connection error occured while communicating with Norv TAMO")));
    // The readable facility has stored values, while the broken one has none, and only the
    // readable one has a last-run row.
    QVERIFY(!StoredValues(readable, QStringLiteral("dataddh"), readableVar).isEmpty());
    QVERIFY(StoredValues(broken, QStringLiteral("dataddh"), brokenVar).isEmpty());
    QCOMPARE(Psql(QStringLiteral("KIVROOT"), QStringLiteral("select filename from z8_server_run")).trimmed(),
        readable);
}

// A service run stores a facility's last-run date only when it obtained a
// value for it: a facility whose only tag has no readings keeps no row, so
// the next run reads its range again.
void RunOnceEndToEndTest::facilityWithoutReadingsStoresNoLastRun()
{
    // FAC1 keeps only variable 101 enabled, so it has readings to write.
    Psql(QStringLiteral("FAC1"), QStringLiteral("UPDATE vardesc SET z8_enabled = 0 WHERE varid <> 101;"));
    // SILENT is not among the loaded tags. FAC2 is still processed (the log line below), but no
    // value is obtained for it.
    Psql(QStringLiteral("FAC2"), QStringLiteral("UPDATE vardesc SET scadatag = 'SILENT';"));
    TestApp app;
    prepareFolder(app);
    const RunResult run = runOnce(app);
    const QString log = RunOnceLog(app);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output + Excerpt(log)));
    QVERIFY(!StoredValues(QStringLiteral("FAC1"), QStringLiteral("dataddh"), 101).isEmpty());
    QVERIFY(log.contains(QStringLiteral("Processing Outflow hourly (#2201)")));
    QCOMPARE(Psql(QStringLiteral("KIVROOT"), QStringLiteral("select filename from z8_server_run")).trimmed(),
        QStringLiteral("FAC1"));
}

void RunOnceEndToEndTest::indirectCollectorWritesLocalSlots_data()
{
    // Runs the same check twice: once storing into the target tables and once writing a CSV file.
    QTest::addColumn<bool>("csv");
    QTest::newRow("into the target") << false;
    QTest::newRow("into the CSV file") << true;
}

// A collector of the indirect type west of UTC (bias 300: local = UTC - 5 h)
// reads the source in UTC and writes local stamps. Its previous run ended at
// 02:00 UTC, 21:00 local, when that local day was still incomplete: this run
// reads it. The 4-hour slots follow the local clock (20:00, 00:00, 04:00 ...
// local), each read over its own UTC window.
void RunOnceEndToEndTest::indirectCollectorWritesLocalSlots()
{
    QFETCH(bool, csv);
    // Minutes to add to UTC to get local time: bias 300 means local = UTC − 300 minutes.
    const qint64 offset = -300;
    QString error;
    // Gives time zone 99 a standard bias of 300 with no daylight saving for every year from 2000
    // to 2060, so the offset is constant whatever the run date.
    Psql(QStringLiteral("KIVROOT"),
        QStringLiteral("INSERT INTO kivtimezone_bias (kivtimezoneid, yearid, bias_standard, bias_daylight, "
                       "start_standard, start_daylight) SELECT 99, y, 300, NULL, NULL, NULL "
                       "FROM generate_series(2000, 2060) AS y;"),
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // All variables from init are switched off, so only the two variables added below are
    // imported.
    Psql(QStringLiteral("FAC1"), QStringLiteral("UPDATE vardesc SET z8_enabled = 0;"));
    Psql(QStringLiteral("FAC2"), QStringLiteral("UPDATE vardesc SET z8_enabled = 0;"));
    error = AddVariables(QStringLiteral("FAC1"),
        {MakeVariable(301, "Inflow local day", "P", "ML", "2", "FLOW_A", "TOTAL", "0.001"),
            MakeVariable(302, "Outflow local 4 hours", "4", "L/s", "3", "FLOW_B", "AVERAGE", "1")});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // previousEnd is day0 + 1 day at 02:00 UTC, which is 21:00 local on day0. Both the local day0
    // and the local 20:00 four-hour slot contain it.
    const KivDate previousEnd = m_day0.addDays(1).addHours(2);
    // A stored last-run row for FAC1 makes the range start at previousEnd instead of at
    // DEFAULT_LAST_RUN.
    Psql(QStringLiteral("KIVROOT"),
        QStringLiteral(
            "INSERT INTO z8_server_run (interface_id, filename, lastrun) VALUES (%1, 'FAC1', '%2');")
            .arg(kCollector)
            .arg(previousEnd.format(QStringLiteral("yyyy-mm-dd hh:nn:ss"))),
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    TestApp app;
    prepareFolder(app);
    KIVConfiguration &config = app.config();
    // Set after prepareFolder has already saved, so the SaveConfig call below must run before
    // runOnce for this setting to take effect.
    config.setItem(QStringLiteral("NORVTAMO\\Z8_INDIRECT_TYPE"), QStringLiteral("TRUE"));
    const QString outFile = app.programDir() + QStringLiteral("/out.csv");
    if (csv) {
        config.setItem(QStringLiteral("CSV\\CSV_OUTPUT"), QStringLiteral("YES"));
        config.setItem(QStringLiteral("CSV\\CSV_OUT_PATH"), app.programDir() + QStringLiteral("/"));
        config.setItem(QStringLiteral("CSV\\CSV_OUT_FILENAME"), QStringLiteral("out.csv"));
    }
    QVERIFY(config.SaveConfig());

    const RunResult run = runOnce(app);
    const QString log = RunOnceLog(app);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output + Excerpt(log)));
    QVERIFY(log.contains(QStringLiteral("Date Range for import into FAC1 is set to ")
        + previousEnd.format(kRangeFormat) + QStringLiteral(" to ")));
    // The range ends at the whole UTC hour of the run: the stored last-run date.
    const KivDate end = KivDate::parse(
        Psql(QStringLiteral("KIVROOT"),
            QStringLiteral("select to_char(lastrun, 'YYYY-MM-DD HH24:MI:SS') from z8_server_run "
                           "where filename = 'FAC1'"))
            .trimmed())
                            .value_or(KivDate());
    // The stored end must be later than previousEnd and fall on a whole hour.
    QVERIFY2(end > previousEnd && end.minute() == 0 && end.second() == 0, qPrintable(end.toDefaultString()));

    // Local stamp -> value, each slot read over its UTC window.
    const auto utc = [offset](const KivDate &local) { return local.addMinutes(-offset); };
    const auto expected = [&](const QString &tag, const QString &statistic, KivDate local, int minutes,
                              double factor, int decimals) {
        QMap<KivDate, double> out;
        // A local slot is kept only when its UTC end is at or before end. Unlike Expected, this
        // lambda always rounds.
        for (; utc(local).addMinutes(minutes) <= end; local = local.addMinutes(minutes)) {
            if (const auto v = Reduce(m_readings, tag, statistic, utc(local), utc(local).addMinutes(minutes)))
                out.insert(local, RoundHalfAway(*v * factor, decimals));
        }
        return out;
    };
    const QMap<KivDate, double> days
        = expected(QStringLiteral("FLOW_A"), QStringLiteral("TOTAL"), m_day0, 1440, 0.001, 2);
    const QMap<KivDate, double> quarters
        = expected(QStringLiteral("FLOW_B"), QStringLiteral("AVERAGE"), m_day0.addHours(20), 240, 1, 3);
    // The first day must be the local day0, showing that the incomplete day at the previous run
    // was read again.
    QVERIFY(!days.isEmpty() && days.firstKey() == m_day0);
    QVERIFY(quarters.size() >= 5);

    if (!csv) {
        CompareValues(
            StoredValues(QStringLiteral("FAC1"), QStringLiteral("datatbl"), 301), days, "local days");
        CompareValues(StoredValues(QStringLiteral("FAC1"), QStringLiteral("datadd4"), 302), quarters,
            "local 4-hour slots");
        return;
    }
    // "start","stop","tag","value" per line; the start is the local stamp.
    QMap<KivDate, double> csvDays;
    QMap<KivDate, double> csvQuarters;
    QFile file(outFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines
        = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Skips the header line. Each remaining line has its outer quotes stripped and is then split
    // on the "," separator into four fields.
    for (const QString &line : lines.mid(1)) {
        const QStringList f = line.mid(1, line.size() - 2).split(QStringLiteral("\",\""));
        QCOMPARE(f.size(), 4);
        // Stamps in the file have no seconds, so ":00" is appended before parsing.
        const KivDate start = KivDate::parse(f[0] + QStringLiteral(":00")).value_or(KivDate());
        const KivDate stop = KivDate::parse(f[1] + QStringLiteral(":00")).value_or(KivDate());
        const bool isDay = f[2] == QLatin1String("FLOW_A");
        // The stop time is the last minute of the slot: 1439 minutes after the start for a day and
        // 239 for a four-hour slot.
        QCOMPARE(KivDate::diffMinutes(start, stop), isDay ? 1439 : 239);
        (isDay ? csvDays : csvQuarters).insert(start, f[3].toDouble());
    }
    CompareValues(csvDays, days, "local days in the file");
    CompareValues(csvQuarters, quarters, "local 4-hour slots in the file");
}

// Builds the test executable around a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(RunOnceEndToEndTest)
#include "runonce_endtoend_test.moc"
