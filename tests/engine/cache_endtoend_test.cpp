// The whole import with the source cache against the same import without it.
//
// How the two are compared: one target kit holds two facilities with the
// same variables (ids, types, statistics, filters), FAC1's linked to
// collector 7 and FAC2's to collector 8. Two program folders differ only in
// the collector they serve and in "SOURCE\CACHE\ENABLED": the first imports
// FAC1 slot by slot, the second FAC2 through the cache, from the same
// MariaDB readings over the same range. Then every stored value of FAC1 is
// compared with FAC2's row by row (variable, stamp, value, status, user).
// Once with the source's dates in local time, once in UTC with the program
// in a zone three hours east of UTC, so that each read window of the cache's
// plan moves by the zone's offset exactly as the slot-by-slot query's does.

#include "EngineFixture.h"

#include "config/KIVConfiguration.h"
#include "support/TestApp.h"
#include "support/TestServers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace EngineFixture;

namespace {

const QString kDatabase = QStringLiteral("nt_engine_cache");
const QString kDsn = QStringLiteral("NT_ENGINE_CACHE");
const int kPlain = 7;
const int kCached = 8;

// Three days and three hours of readings from day0 on: a flow every minute,
// a level every five minutes, a pump's state, a counter that rolls over, a
// tag that reports in even hours only and a set-point that changes twice a day.
QList<Reading> MakeReadings(const KivDate &day0)
{
    QList<Reading> out;
    const int minutes = 3 * 1440 + 180;
    double counter = 9700;
    for (int i = 0; i < minutes; ++i) {
        const KivDate ts = day0.addMinutes(i);
        out << Reading{ts, QStringLiteral("FLOW"), 3.0 + std::fmod(i * 0.731, 97.0)};
        if (i % 5 == 0)
            out << Reading{ts, QStringLiteral("LEVEL"), 2.0 + std::fmod(i * 0.37, 5.0)};
        out << Reading{ts, QStringLiteral("PUMP"), (i / 40) % 2 == 0 ? 1.0 : 0.0};
        counter = std::fmod(counter + 0.9, 10000.0);
        out << Reading{ts, QStringLiteral("COUNTER"), counter};
        if (ts.hour() % 2 == 0)
            out << Reading{ts, QStringLiteral("GAPPY"), 10.0 + std::fmod(i * 0.11, 3.0)};
        if (i % 720 == 17)
            out << Reading{ts, QStringLiteral("SETPOINT"), 40.0 + i % 7};
    }
    return out;
}

QList<Variable> Variables(int collector)
{
    auto v = [&](int id, const char *type, const char *tag, const char *stat, const char *dec) {
        Variable x;
        x.varid = id;
        x.varnum = id + 1000;
        x.name = QStringLiteral("V%1 %2 %3").arg(id).arg(QString::fromLatin1(tag), QString::fromLatin1(stat));
        x.vartype = QString::fromLatin1(type);
        x.units = QStringLiteral("u");
        x.decplaces = QString::fromLatin1(dec);
        x.scadatag = QString::fromLatin1(tag);
        x.statistic = QString::fromLatin1(stat);
        x.collector = collector;
        return x;
    };
    return {
        v(1, "H", "FLOW", "AVERAGE", "9999"), v(2, "H", "LEVEL", "TWA", "9999"),
        v(3, "F", "LEVEL", "LAST", "9999"), v(4, "P", "FLOW", "TOTAL", "9999"),
        v(5, "H", "GAPPY", "MAXIMUM", "2"), v(6, "H", "FLOW", "RANGE", "9999"),
        v(7, "P", "COUNTER", "DIFF", "9999"), v(8, "H", "PUMP", "TIMEGT(0.5)", "9999"),
        v(9, "P", "LEVEL", "INVENTORY", "9999"), v(10, "H", "SETPOINT", "LASTHOLD", "9999"),
        v(11, "F", "FLOW", "FIRST", "9999"), v(12, "H", "FLOW", "DIFFMAXMIN", "9999"),
        v(13, "H", "FLOW", "MINIMUM", "9999"), v(14, "H", "FLOW", "AVERAGE", "9999"), // range-filtered below
        v(15, "H", "FLOW", "AVERAGE", "9999"), // filtered on the pump below
        v(16, "H", "FLOW", "TOTAL", "9999"), // filtered with ACT(3) below
        v(17, "T", "FLOW", "LAST", "NULL"), // a text variable reads no value
    };
}

// The rows of a value table: "varid|stamp|value|status|user", in order.
QStringList Rows(const QString &facility, const QString &table)
{
    return Psql(facility,
        QStringLiteral("select varid || '|' || to_char(datestamp, 'YYYY-MM-DD HH24:MI:SS') || '|' || "
                       "coalesce(curvalue::text, 'NULL') || '|' || coalesce(status::text, '') || '|' || "
                       "coalesce(audituser, '') from %1 order by varid, datestamp")
            .arg(table))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class CacheEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cachedImportStoresWhatTheSlotByslotImportStores_data();
    void cachedImportStoresWhatTheSlotByslotImportStores();

private:
    KivDate m_day0;
};

void CacheEndToEndTest::initTestCase()
{
    QVERIFY2(QFile::exists(qEnvironmentVariable("NT_BINARY_DIR") + QStringLiteral("/src/norvtamo-r52817")),
        "the program is not built");
    m_day0 = Now().dateOnly().addDays(-3);
    QString error = LoadReadings(kDatabase, MakeReadings(m_day0));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // A status column: every seventh minute's readings are BAD and do not count.
    MariaDb(QStringLiteral("ALTER TABLE %1.readings ADD COLUMN q VARCHAR(8); UPDATE %1.readings SET q = "
                           "IF(MOD(MINUTE(ts), 7) = 0, 'BAD', 'GOOD');")
                .arg(kDatabase),
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void CacheEndToEndTest::cachedImportStoresWhatTheSlotByslotImportStores_data()
{
    QTest::addColumn<bool>("utc");
    QTest::newRow("source dates local") << false;
    QTest::newRow("source dates UTC, zone UTC+3") << true;
}

void CacheEndToEndTest::cachedImportStoresWhatTheSlotByslotImportStores()
{
    QFETCH(bool, utc);
    QString error = CreateKit(2, kPlain);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    Psql(QStringLiteral("KIVROOT"),
        QStringLiteral("INSERT INTO z8_server (interface_id, name, description, enabled, override_audituser, "
                       "audituser, collector_dateadjust, collector_kivtimezoneid, lu_id, lu_version) VALUES "
                       "(%1, 'Cached collector', 'The same variables through the cache', -1, 'COLLECTOR7', "
                       "'ADMIN', 0, 99, 52817, '8.0.0');")
            .arg(kCached),
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (const auto &[facility, collector] :
        {std::pair{QStringLiteral("FAC1"), kPlain}, std::pair{QStringLiteral("FAC2"), kCached}}) {
        error = AddVariables(facility, Variables(collector));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        Psql(facility,
            QStringLiteral(
                "INSERT INTO settings VALUES ('LockDate', '2000-01-01 00:00:00');"
                "UPDATE vardesc SET deadband = 0.5 WHERE varid = 9;"
                "UPDATE vardesc SET lowrange = 20, highrange = 80 WHERE varid = 14;"
                "UPDATE vardesc SET filtertag = 'PUMP', filterop = '=', filterval = 1 WHERE varid = 15;"
                "UPDATE vardesc SET filtertag = 'PUMP', filterop = 'ACT(3)', filterval = 1 "
                "WHERE varid = 16;"),
            &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // The two program folders.
    TestApp app;
    KIVConfiguration &config = app.config();
    ConfigureImport(config, kPlain, kDsn);
    config.setItem(QStringLiteral("R52817\\TABLE1\\STATUS_COL"), QStringLiteral("q"));
    config.setItem(QStringLiteral("R52817\\STATUS_VALUES"), QStringLiteral("GOOD"));
    config.setItem(
        QStringLiteral("R52817\\SOURCE_DATES_UTC"), utc ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    config.setItem(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"),
        m_day0.format(QStringLiteral("mm-dd-yyyy hh:nn:ss")));
    QVERIFY(config.SaveConfig());
    QTemporaryDir cachedDir;
    QVERIFY(cachedDir.isValid());
    config.setItem(QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID"), QString::number(kCached));
    config.setItem(QStringLiteral("SOURCE\\CACHE\\ENABLED"), QStringLiteral("TRUE"));
    // Chunks of a day, so that the range takes several.
    config.setItem(QStringLiteral("SOURCE\\CACHE\\LIMIT_BY_DAYS_SETPOINT"), QStringLiteral("1"));
    config.setPath(cachedDir.filePath(QStringLiteral("norvtamo-r52817.xml")));
    QVERIFY(config.SaveConfig());

    QString logs[2];
    const QString folders[2] = {app.programDir(), cachedDir.path()};
    for (int i = 0; i < 2; ++i) {
        const QString ini = WriteOdbcIni(folders[i], kDsn, kDatabase);
        const QString program = InstallProgram(folders[i]);
        QProcessEnvironment env = ProgramEnvironment(ini);
        if (utc)
            env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Riyadh"));
        const RunResult run = RunProgram(program, {QStringLiteral("--run-once")}, env, 300000);
        for (const QString &name : QDir(folders[i] + QStringLiteral("/log")).entryList(QDir::Files)) {
            QFile f(folders[i] + QStringLiteral("/log/") + name);
            if (name.contains(QStringLiteral("_runonce")) && f.open(QIODevice::ReadOnly))
                logs[i] += QString::fromUtf8(f.readAll());
        }
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output + Excerpt(logs[i])));
    }

    // The zone moved the read windows: in UTC the first hours of day0 read
    // before the first reading and store nothing.
    const QString first = Psql(QStringLiteral("FAC1"),
        QStringLiteral("select to_char(min(datestamp), 'YYYY-MM-DD HH24:MI') from dataddh where varid = 1"))
                              .trimmed();
    const QString day0 = m_day0.format(QStringLiteral("yyyy-mm-dd hh:nn"));
    QVERIFY2(utc ? first > day0 : first == day0, qPrintable(first));

    // Row by row.
    int compared = 0;
    for (const char *table : {"dataddh", "dataddf", "datatbl"}) {
        const QStringList plain = Rows(QStringLiteral("FAC1"), QString::fromLatin1(table));
        const QStringList cached = Rows(QStringLiteral("FAC2"), QString::fromLatin1(table));
        QVERIFY2(plain.size() == cached.size(),
            qPrintable(QStringLiteral("%1: %2 rows slot by slot, %3 through the cache")
                           .arg(QString::fromLatin1(table))
                           .arg(plain.size())
                           .arg(cached.size())));
        for (qsizetype r = 0; r < plain.size(); ++r) {
            const QStringList a = plain[r].split(QLatin1Char('|'));
            const QStringList b = cached[r].split(QLatin1Char('|'));
            const QString where = QString::fromLatin1(table) + QStringLiteral(": ") + plain[r]
                + QStringLiteral(" / ") + cached[r];
            QVERIFY2(a.size() == 5 && b.size() == 5, qPrintable(where));
            QVERIFY2(a[0] == b[0] && a[1] == b[1] && a[3] == b[3] && a[4] == b[4], qPrintable(where));
            const double x = a[2].toDouble();
            const double y = b[2].toDouble();
            QVERIFY2(
                std::fabs(x - y) <= 1e-12 * std::max({1.0, std::fabs(x), std::fabs(y)}), qPrintable(where));
            ++compared;
        }
    }
    // Every variable but the text one wrote values (the filtered ones in fewer slots).
    QCOMPARE(
        Psql(QStringLiteral("FAC2"),
            QStringLiteral("select count(distinct varid) from (select varid from dataddh union all select "
                           "varid from dataddf union all select varid from datatbl) v"))
            .trimmed(),
        QStringLiteral("16"));
    QVERIFY(compared > 1000);

    // The same session, and what the cache reports.
    for (const char *label : {"# of Physical Read Transactions   : ", "# of Logical Write Transactions   : ",
             "# of Physical Write Transactions  : ", "# of Attempted Variables          : "})
        QCOMPARE(StatisticValue(logs[1], QString::fromLatin1(label)),
            StatisticValue(logs[0], QString::fromLatin1(label)));
    QVERIFY(!logs[0].contains(QStringLiteral("Source cache: ")));
    const QRegularExpression served(
        QStringLiteral("Source cache: (\\S+) (\\S+) served (\\d+) of (\\d+) slots .*, (\\d+) saved"));
    // A daily variable read a day at a time saves nothing (a check and a
    // read per slot either way); the others save.
    int cachedVariables = 0;
    int saved = 0;
    for (auto it = served.globalMatch(logs[1]); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QVERIFY2(m.captured(5).toInt() >= 0, qPrintable(m.captured(0)));
        saved += m.captured(5).toInt();
        ++cachedVariables;
    }
    QCOMPARE(cachedVariables, 16);
    QVERIFY2(saved > 1000, qPrintable(QString::number(saved)));
    QCOMPARE(Psql(QStringLiteral("KIVROOT"),
                 QStringLiteral("select string_agg(filename, ',' order by filename) from z8_server_run"))
                 .trimmed(),
        QStringLiteral("FAC1,FAC2"));
}

QTEST_GUILESS_MAIN(CacheEndToEndTest)
#include "cache_endtoend_test.moc"
