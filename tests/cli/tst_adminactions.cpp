// Every administration action end to end on the built program, in a
// program folder of its own (NORVTAMO_PROGRAM_DIR) against the PostgreSQL
// target kit, a MariaDB source and a stand-in for systemd's manager on a
// private D-Bus bus: what each prints, its exit status, the keys and rows it
// changes, and its errors (a wrong key, a wrong configuration password, an
// unreachable target, a missing facility, dates that are none).

#include "EngineFixture.h"
#include "SystemdStandIn.h"

#include "config/KIVConfiguration.h"
#include "csvcloud/PasswordScramble.h"
#include "runtime/AppContext.h"
#include "support/TestApp.h"
#include "support/TestServers.h"

#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <memory>

#include <sys/stat.h>

using EngineFixture::Reading;
using StringMap = QMap<QString, QString>;

namespace {

// Runs the built program as a child process for each administration action and checks its output,
// its exit status and what it leaves behind in the configuration file, the PostgreSQL databases
// and the log files. initTestCase builds one kit, loads three hours of minute readings and writes
// the configuration that every later test shares, so tests run in declaration order and most
// restore the keys or rows they change. run starts the program with the folder, the private bus
// address and piped input, while setKeys and psql change the file or databases from the test's
// side, as another program would.
constexpr int kCollector = 7;
// Data source name that WriteOdbcIni puts in the folder's ODBC file; tests that break the source
// set DB_CONN_OLE_DB_PROVIDER back to it.
const QString kDsn = QStringLiteral("nt_admin_source");
// Source database: LoadReadings fills it with Readings, and DB_CONN_NAME names it for the program.
const QString kDatabase = QStringLiteral("nt_tst_adminactions");
// Stored as OPTIONS\INSTANCE_SERVICE_NAME; service status looks it up with .service appended as
// kUnit on the private bus.
const QString kService = QStringLiteral("norvtamo-r52817@plant1");
const QString kUnit = kService + QStringLiteral(".service");

// Result of one run; status stays -1 when the program did not start, hung or crashed, which no
// expected status matches.
struct Run
{
    int status = -1;
    QString out;
    QString err;
};

// A file that cannot be opened reads as empty, so comparing it with earlier contents still fails
// when the file has gone.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY here marks the test failed and returns from this helper only; the calling test goes on.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A minute of readings of FT-101 (10, 11, 12, ...) and of LT-201 (2.5) over
// the first three hours of 4 March 2024.
QList<Reading> Readings()
{
    QList<Reading> out;
    const KivDate start = KivDate::fromParts(2024, 3, 4);
    // FT-101 cycles 10 to 16 as m % 7 goes 0 to 6, so its maximum is 16 and only 12 lies strictly
    // between 11 and 13; LT-201 stays at 2.5. sourceRead rebuilds this list to count and reduce
    // what the program should read.
    for (int m = 0; m < 180; ++m) {
        out << Reading{start.addMinutes(m), QStringLiteral("FT-101"), 10.0 + m % 7};
        out << Reading{start.addMinutes(m), QStringLiteral("LT-201"), 2.5};
    }
    return out;
}

} // namespace

class TestAdminActions : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestApp> m_app;
    // Answers unit queries on a bus of its own, whose address run puts in DBUS_SYSTEM_BUS_ADDRESS
    // so the program never talks to the machine's own service manager.
    std::unique_ptr<SystemdStandIn> m_manager;
    // Path of the ODBC file written in initTestCase; ProgramEnvironment takes it for every child
    // process.
    QString m_odbcIni;

    QString programDir() const { return m_app->programDir(); }
    QString configPath() const { return m_app->configPath(); }

    // Each call is a fresh process; extraEnv is applied last, so it can override the bus address,
    // as serviceStatus does.
    Run run(const QStringList &arguments, const QByteArray &input = QByteArray(),
        const QMap<QString, QString> &extraEnv = {})
    {
        QProcess p;
        QProcessEnvironment env = EngineFixture::ProgramEnvironment(m_odbcIni);
        env.insert(QStringLiteral("NORVTAMO_PROGRAM_DIR"), programDir());
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_manager->address());
        // Removed so a value in the test's own environment never reaches the program;
        // configSetEncrypts gives its key through a file in the folder instead.
        env.remove(QStringLiteral("NORVTAMO_CONFIG_KEY"));
        for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it)
            env.insert(it.key(), it.value());
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("NT_BINARY_DIR") + QStringLiteral("/src/norvtamo-r52817"), arguments);
        Run r;
        if (!p.waitForStarted(10000))
            return r;
        // The whole input is written and the write end closed, so an action reading standard input
        // meets end of file instead of waiting; being a pipe, it also gives the program no
        // terminal, which several refusals below rely on.
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
            return r; // killed or hung: status -1 fails every comparison
        r.status = p.exitCode();
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    // Sets keys in the folder's configuration, as a second program would.
    void setKeys(const QMap<QString, QString> &values)
    {
        KIVConfiguration &config = m_app->config();
        // Reading first keeps whatever an earlier run saved, so only the given keys change; the
        // save rewrites the file the next run reads.
        QVERIFY(config.ReadConfig());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            config.setItem(it.key(), it.value());
        QVERIFY(config.SaveConfig());
    }

    QString psql(const QString &database, const QString &sql)
    {
        QString error;
        const QString out = EngineFixture::Psql(database, sql, &error);
        // An error only warns; the trimmed output is still returned, so callers compare it and
        // fail there.
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
        return out.trimmed();
    }

private slots:
    void initTestCase()
    {
        // Created once for the whole class; every run and serviceStatus use this same bus.
        m_manager = std::make_unique<SystemdStandIn>();
        QVERIFY2(m_manager->isValid(), qPrintable(m_manager->error()));
        QString error = EngineFixture::CreateKit(2, kCollector);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = EngineFixture::LoadReadings(kDatabase, Readings());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        EngineFixture::Variable flow;
        flow.varid = 101;
        flow.varnum = 1;
        flow.name = QStringLiteral("Inflow");
        flow.vartype = QStringLiteral("H");
        flow.scadatag = QStringLiteral("FT-101");
        flow.statistic = QStringLiteral("AVERAGE");
        flow.collector = kCollector;
        // FAC1 gets variable 101 on FT-101; FAC2 gets 201 on LT-201 and 202 on FT-101 again, so
        // FT-101 sits in two facilities and the collector has three variables in two facilities,
        // as importAction expects.
        QVERIFY(EngineFixture::AddVariables(QStringLiteral("FAC1"), {flow}).isEmpty());
        // flow is reused for 201 and keeps varnum 1 and the other fields set above.
        flow.varid = 201;
        flow.name = QStringLiteral("Level");
        flow.scadatag = QStringLiteral("LT-201");
        EngineFixture::Variable copy = flow;
        copy.varid = 202;
        copy.varnum = 2;
        copy.name = QStringLiteral("Inflow copy");
        copy.scadatag = QStringLiteral("FT-101");
        QVERIFY(EngineFixture::AddVariables(QStringLiteral("FAC2"), {flow, copy}).isEmpty());

        // The folder's configuration is written before any test starts the program: import
        // settings for the collector and the source, the source's host and database, and the
        // service name.
        m_app = std::make_unique<TestApp>();
        m_odbcIni = EngineFixture::WriteOdbcIni(programDir(), kDsn, kDatabase);
        EngineFixture::ConfigureImport(m_app->config(), kCollector, kDsn);
        m_app->config().setItem(QStringLiteral("R52817\\DB_CONN_SOURCE"), QStringLiteral("127.0.0.1"));
        m_app->config().setItem(QStringLiteral("R52817\\DB_CONN_NAME"), kDatabase);
        m_app->config().setItem(QStringLiteral("OPTIONS\\INSTANCE_SERVICE_NAME"), kService);
        QVERIFY(m_app->config().SaveConfig());
    }

    // Every usage line must appear with the program's name in front of it; the global
    // --password-file option is checked on its own.
    void helpListsEveryAction()
    {
        const Run r = run({QStringLiteral("--help")});
        QCOMPARE(r.status, 0);
        for (const char *usage : {"config set KEY VALUE", "target test", "collector list [--format tsv]",
                 "collector set ID", "source test",
                 "source read TAG STATISTIC FROM TO [--filter-tag TAG] [--filter-op OP] [--filter-value X] "
                 "[--low X] [--high X] [--deadband X]",
                 "last-run list [--format tsv]", "last-run set FACILITY DATE", "tags export FILE",
                 "definition upload FILE", "service status", "service log [--bytes N]", "config check",
                 "config show [KEY] [--format tsv] [--all]",
                 "import [--facility ID] [--variable VARID|TAG] [--from DATE] [--to DATE] [--range NAME] "
                 "[--zone utc|collector|local] [--test] [--login-file FILE]"})
            QVERIFY2(r.out.contains(QStringLiteral("norvtamo-r52817 ") + QString::fromLatin1(usage)), usage);
        QVERIFY(r.out.contains(QStringLiteral("--password-file FILE")));
    }

    void configShow()
    {
        // The key argument matches a section name in any case and lists only that section, so no
        // OPTIONS key appears.
        const Run text = run({QStringLiteral("config"), QStringLiteral("show"), QStringLiteral("norvtamo")});
        QCOMPARE(text.status, 0);
        QVERIFY2(text.out.contains(QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID = 7\n")),
            qPrintable(text.out));
        QVERIFY(!text.out.contains(QStringLiteral("OPTIONS\\")));

        const Run tsv = run({QStringLiteral("config"), QStringLiteral("show"), QStringLiteral("--format"),
            QStringLiteral("tsv")});
        QCOMPARE(tsv.status, 0);
        // Passwords are masked as ******** in both outputs, and tsv prints exactly one line per
        // configuration key, each ending in a newline.
        QVERIFY(tsv.out.contains(QStringLiteral("\nR52817\\DB_CONN_PASSWORD\t********\n")));
        QVERIFY(tsv.out.contains(QStringLiteral("\nOPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD\t********\n")));
        QVERIFY(!tsv.out.contains(QStringLiteral("48151")));
        QCOMPARE(tsv.out.count(QLatin1Char('\n')), m_app->config().keys().size());

        const Run unknown
            = run({QStringLiteral("config"), QStringLiteral("show"), QStringLiteral("NOPE\\X")});
        // An unknown key exits 1; an option value the parser refuses is a usage error and exits 2.
        QCOMPARE(unknown.status, 1);
        QVERIFY2(unknown.err.contains(QStringLiteral("config show: unknown key 'NOPE\\X'")),
            qPrintable(unknown.err));
        const Run badFormat
            = run({QStringLiteral("config"), QStringLiteral("show"), QStringLiteral("--format=csv")});
        QCOMPARE(badFormat.status, 2);
        QVERIFY(badFormat.err.contains(QStringLiteral("option '--format' takes tsv, not 'csv'")));
    }

    // The listing people read: by section in the file's order, without the
    // section elements and without the unused table slots, which --all adds.
    void configShowIsReadable()
    {
        const Run r = run({QStringLiteral("config"), QStringLiteral("show")});
        QCOMPARE(r.status, 0);
        const QStringList lines = r.out.split(QLatin1Char('\n'));
        QVERIFY(lines.contains(QStringLiteral("[OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE]")));
        QVERIFY(lines.contains(QStringLiteral("R52817\\TABLE1\\NAME = readings")));
        for (const QString &line : lines) {
            // TABLE2 is an unused slot here and stays hidden without --all; a section element
            // itself never shows as a setting line.
            QVERIFY2(!line.startsWith(QStringLiteral("R52817\\TABLE2\\")), qPrintable(line));
            QVERIFY2(!line.startsWith(QStringLiteral("OPTIONS = "))
                    && !line.startsWith(QStringLiteral("R52817 = ")),
                qPrintable(line));
        }
        // A section's settings follow each other in the order of its elements in the file.
        QDomDocument doc;
        // The order of the schedule's settings is compared with the order of the SCHEDULE
        // element's children in the saved XML.
        QVERIFY(doc.setContent(ReadFile(configPath())));
        QStringList inFile;
        for (QDomElement e = doc.documentElement()
                                 .firstChildElement(QStringLiteral("data"))
                                 .firstChildElement(QStringLiteral("OPTIONS"))
                                 .firstChildElement(QStringLiteral("AUTOMATED_IMPORT"))
                                 .firstChildElement(QStringLiteral("SCHEDULE"))
                                 .firstChildElement();
             !e.isNull(); e = e.nextSiblingElement())
            inFile << QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\") + e.tagName();
        QStringList shown;
        for (const QString &line : lines) {
            if (line.startsWith(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\")))
                shown << line.section(QStringLiteral(" = "), 0, 0);
        }
        QCOMPARE(shown, inFile);

        const Run all = run({QStringLiteral("config"), QStringLiteral("show"), QStringLiteral("--all")});
        QCOMPARE(all.status, 0);
        QVERIFY(all.out.contains(QStringLiteral("\nR52817\\TABLE2\\NAME = Table2\n")));
        // --all adds the unused table slots, more than 600 extra lines.
        QVERIFY(all.out.split(QLatin1Char('\n')).size() > lines.size() + 600);

        // Naming an unused slot's section in lower case still shows it without --all, its header
        // first.
        const Run section
            = run({QStringLiteral("config"), QStringLiteral("show"), QStringLiteral("r52817\\table57")});
        QCOMPARE(section.status, 0);
        QVERIFY2(section.out.startsWith(QStringLiteral("[R52817\\TABLE57]\nR52817\\TABLE57\\")),
            qPrintable(section.out));
    }

    // Rows run in order against the same folder, so the stored hour and verbosity carry into later
    // tests. When stored is empty the key's value before the run is expected afterwards.
    void configSet_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored"); // empty: unchanged
        QTest::addColumn<QString>("message");
        const QString hour = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR");
        auto words = [](const QString &key, const QString &value) {
            return QStringList{QStringLiteral("config"), QStringLiteral("set"), key, value};
        };
        QTest::newRow("a key in any case")
            << words(QStringLiteral("options\\log_verbosity"), QStringLiteral("4")) << 0
            << QStringLiteral("OPTIONS\\LOG_VERBOSITY") << QStringLiteral("4")
            << QStringLiteral("OPTIONS\\LOG_VERBOSITY = 4");
        // 25 is past the last hour and is stored as 23 with exit 0, while text that is no number
        // exits 2 and changes nothing.
        QTest::newRow("schedule hour clamped") << words(hour, QStringLiteral("25")) << 0 << hour
                                               << QStringLiteral("23") << QStringLiteral("DAILY_HOUR = 23");
        QTest::newRow("schedule hour no number") << words(hour, QStringLiteral("x")) << 2 << hour << QString()
                                                 << QStringLiteral("config set: Invalid value provided for '")
                + hour + QStringLiteral("': 'x' is no number.");
        QTest::newRow("wrong key") << words(QStringLiteral("OPTIONS\\NO_SUCH_KEY"), QStringLiteral("1")) << 1
                                   << QString() << QString()
                                   << QStringLiteral("config set: unknown key 'OPTIONS\\NO_SUCH_KEY'");
        QTest::newRow("a section") << words(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT"), QStringLiteral("1"))
                                   << 1 << QString() << QString()
                                   << QStringLiteral("OPTIONS\\AUTOMATED_IMPORT is a section, not a setting");
        // A password may not be given on the command line: exit 2, nothing stored, and configSet
        // checks that the value appears in no log file.
        QTest::newRow("a password on the command line")
            << words(QStringLiteral("R52817\\DB_CONN_PASSWORD"), QStringLiteral("hunter2")) << 2
            << QStringLiteral("R52817\\DB_CONN_PASSWORD") << QString()
            << QStringLiteral("R52817\\DB_CONN_PASSWORD is a password: give the value as -");
        QTest::newRow("one argument")
            << QStringList{QStringLiteral("config"), QStringLiteral("set"), hour} << 2 << hour << QString()
            << QStringLiteral("usage: config set KEY VALUE");
    }
    void configSet()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, message);
        // The value before the run, from the test's own copy of the configuration.
        const QString before = key.isEmpty() ? QString() : m_app->config().item(key);
        const Run r = run(arguments);
        QCOMPARE(r.status, status);
        QVERIFY2((r.out + r.err).contains(message), qPrintable(r.out + r.err));
        // Read again from disk so the comparison sees what the program saved.
        QVERIFY(m_app->config().ReadConfig());
        if (!key.isEmpty())
            QCOMPARE(m_app->config().item(key), stored.isEmpty() ? before : stored);
        // Every file in the log folder is searched for the password text of the password row.
        for (const QString &name : QDir(m_app->logDir()).entryList(QDir::Files))
            QVERIFY2(
                !ReadFile(m_app->logDir() + QLatin1Char('/') + name).contains("hunter2"), qPrintable(name));
    }

    // Each key's rule as its window applies it: a refused value exits 2
    // with the rule's message and leaves the file as it was; a clamped one
    // is stored clamped and said; a rule between keys holds for one change.
    void configSetRules_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("status");
        QTest::addColumn<QMap<QString, QString>>("stored"); // empty: the file unchanged
        QTest::addColumn<QString>("message");
        const QString schedule = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\");
        // A refused row expects exit 2, an empty map, meaning the file must stay the same byte for
        // byte, and the rule's reason after the common prefix.
        auto refused = [](const QString &key, const QString &value, const QString &reason) {
            QTest::newRow(qPrintable(key + QLatin1Char(' ') + value))
                << key << value << 2 << QMap<QString, QString>()
                << QStringLiteral("config set: Invalid value provided for '") + key + QStringLiteral("': ")
                    + reason;
        };
        refused(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"), QStringLiteral("yesterday"),
            QStringLiteral("'yesterday' is no date (MM-dd-yyyy HH:mm:ss or yyyy-mm-dd hh:nn)."));
        refused(schedule + QStringLiteral("HOURLY"), QStringLiteral("maybe"),
            QStringLiteral("'maybe' is neither YES nor NO."));
        refused(QStringLiteral("R52817\\DB_CONN_DBMS_TYPE"), QStringLiteral("42"),
            QStringLiteral("'42' is none of 1 (Oracle), 2 (Microsoft SQL Server), 3 (Microsoft Access)"));
        refused(QStringLiteral("OPTIONS\\KEEP_LOGS_FOR"), QStringLiteral("abc"),
            QStringLiteral("'abc' is no number."));
        // 99999 does not fit the 16-bit range that the message states.
        refused(QStringLiteral("OPTIONS\\KEEP_LOGS_FOR"), QStringLiteral("99999"),
            QStringLiteral("'99999' is out of range (-32768 to 32767)."));
        refused(QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_TIMEOUT"), QStringLiteral("soon"),
            QStringLiteral("'soon' is no number."));
        // Both rules between keys rely on the keys configSetRules sets first: CSV_EXPORT is
        // refused while CSV_OUTPUT is NO, and DAILY cannot be NO while HOURLY and MINUTELY are NO.
        refused(QStringLiteral("CSV\\CSV_EXPORT"), QStringLiteral("YES"),
            QStringLiteral("If Auto Uploading CSV file, Output to CSV must be checked!"));
        refused(schedule + QStringLiteral("DAILY"), QStringLiteral("NO"),
            QStringLiteral(
                "one of DAILY, HOURLY and MINUTELY must be YES, and DAILY is the one the service runs"));
        refused(QStringLiteral("OPTIONS\\PERFORMANCE\\THROTTLE"), QStringLiteral("sometimes"),
            QStringLiteral("'sometimes' is neither TRUE nor FALSE."));
        // 5 is raised to the minimum, 1024, and the output says so.
        QTest::newRow("log size clamped as the window does")
            << QStringLiteral("OPTIONS\\REFRESH_LOGSIZE") << QStringLiteral("5") << 0
            << QMap<QString, QString>{{QStringLiteral("OPTIONS\\REFRESH_LOGSIZE"), QStringLiteral("1024")}}
            << QStringLiteral("OPTIONS\\REFRESH_LOGSIZE = 1024\n  ('5' is below 1024: 1024 is stored, as the "
                              "window \"Advanced Configuration\" does)");
        // A date in yyyy-mm-dd hh:nn form is stored as MM-dd-yyyy HH:mm:ss.
        QTest::newRow("a date in the command line's form")
            << QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN")
            << QStringLiteral("2024-03-01 06:00") << 0
            << QMap<QString, QString>{{QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"),
                   QStringLiteral("03-01-2024 06:00:00")}}
            << QStringLiteral("DEFAULT_LAST_RUN = 03-01-2024 06:00:00");
        QTest::newRow("a word in lower case is written in upper case")
            << QStringLiteral("CSV\\CSV_OUT_OVERWRITE") << QStringLiteral("yes") << 0
            << QMap<QString, QString>{{QStringLiteral("CSV\\CSV_OUT_OVERWRITE"), QStringLiteral("YES")}}
            << QStringLiteral("CSV\\CSV_OUT_OVERWRITE = YES");
        // Setting one schedule to YES sets the other two to NO in the same save.
        QTest::newRow("choosing hourly clears daily")
            << schedule + QStringLiteral("HOURLY") << QStringLiteral("YES") << 0
            << QMap<QString, QString>{{schedule + QStringLiteral("HOURLY"), QStringLiteral("YES")},
                   {schedule + QStringLiteral("DAILY"), QStringLiteral("NO")},
                   {schedule + QStringLiteral("MINUTELY"), QStringLiteral("NO")}}
            << schedule + QStringLiteral("DAILY = NO");
    }
    void configSetRules()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(int, status);
        QFETCH(StringMap, stored);
        QFETCH(QString, message);
        const QString schedule = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\");
        // Every row starts from the same schedule and CSV keys, which the two rules between keys
        // depend on.
        setKeys({{schedule + QStringLiteral("DAILY"), QStringLiteral("YES")},
            {schedule + QStringLiteral("HOURLY"), QStringLiteral("NO")},
            {schedule + QStringLiteral("MINUTELY"), QStringLiteral("NO")},
            {QStringLiteral("CSV\\CSV_OUTPUT"), QStringLiteral("NO")},
            {QStringLiteral("CSV\\CSV_OUT_OVERWRITE"), QStringLiteral("NO")}});
        // The byte-for-byte copy that refused rows are compared with.
        const QByteArray before = ReadFile(configPath());
        const Run r = run({QStringLiteral("config"), QStringLiteral("set"), key, value});
        QCOMPARE(r.status, status);
        QVERIFY2((r.out + r.err).contains(message), qPrintable(r.out + r.err));
        if (stored.isEmpty()) {
            QCOMPARE(ReadFile(configPath()), before);
        } else {
            QVERIFY(m_app->config().ReadConfig());
            for (auto it = stored.cbegin(); it != stored.cend(); ++it)
                QCOMPARE(m_app->config().item(it.key()), it.value());
        }
        // Daily on and hourly off again after the row that switched to hourly, for the tests that
        // follow.
        setKeys({{schedule + QStringLiteral("DAILY"), QStringLiteral("YES")},
            {schedule + QStringLiteral("HOURLY"), QStringLiteral("NO")}});
    }

    // The file as written, not as start-up corrects it: a value a run fails
    // on is an error (exit 78), one that start-up or a reader corrects a
    // warning (exit 0 when only warnings), each naming the key and value.
    void configCheck()
    {
        // The file as set up so far keeps every rule, so the check exits 0.
        const Run clean = run({QStringLiteral("config"), QStringLiteral("check")});
        QCOMPARE(clean.status, 0);
        QVERIFY2(clean.out.contains(configPath() + QStringLiteral(": every key keeps its rule")),
            qPrintable(clean.out + clean.err));

        const QString start = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN");
        const QString saved = m_app->config().item(start);
        // One value that a run fails on and three that only warn: a verbosity outside 0 to 9, a
        // schedule word that is neither YES nor NO, and yes in lower case.
        setKeys({{start, QStringLiteral("yesterday")},
            {QStringLiteral("OPTIONS\\LOG_VERBOSITY"), QStringLiteral("12")},
            {QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY"), QStringLiteral("maybe")},
            {QStringLiteral("CSV\\CSV_OUT_SCADA_STAT"), QStringLiteral("yes")}});
        const Run bad = run({QStringLiteral("config"), QStringLiteral("check")});
        // Any error gives exit 78, and the summary line counts errors and warnings apart.
        QCOMPARE(bad.status, 78);
        const QStringList lines = bad.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &expected :
            {QStringLiteral(
                 "error: OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN = 'yesterday': 'yesterday' is "
                 "no date (MM-dd-yyyy HH:mm:ss or yyyy-mm-dd hh:nn); a run that reads it fails"),
                QStringLiteral(
                    "warning: OPTIONS\\LOG_VERBOSITY = '12': '12' is none of 0, 1, 2, 3, 4, 5, 6, 7, 8, "
                    "9; start-up corrects it"),
                QStringLiteral("warning: OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY = 'maybe': 'maybe' is "
                               "neither YES nor NO"),
                QStringLiteral(
                    "warning: CSV\\CSV_OUT_SCADA_STAT = 'yes': 'yes' is not written as YES: a reader "
                    "that compares it exactly takes it for another value"),
                configPath() + QStringLiteral(": 1 error(s), 3 warning(s)")})
            QVERIFY2(lines.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + bad.out));

        // With the date put back only warnings remain, and the exit is 0.
        setKeys({{start, saved}});
        const Run warnings = run({QStringLiteral("config"), QStringLiteral("check")});
        QCOMPARE(warnings.status, 0);
        QVERIFY(warnings.out.contains(QStringLiteral(": 0 error(s), 3 warning(s)")));
        // The three warned keys get accepted values again for the tests that follow.
        setKeys({{QStringLiteral("OPTIONS\\LOG_VERBOSITY"), QStringLiteral("1")},
            {QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY"), QStringLiteral("NO")},
            {QStringLiteral("CSV\\CSV_OUT_SCADA_STAT"), QStringLiteral("NO")}});
    }

    // "-" reads the value from standard input; the cloud password is stored
    // scrambled, as the settings window stores it.
    void configSetSecretFromStandardInput()
    {
        // The value - makes the action read the password from standard input.
        const Run r = run({QStringLiteral("config"), QStringLiteral("set"),
                              QStringLiteral("CSV\\CSV_EXP_PWD"), QStringLiteral("-")},
            "Cloud pass 9\n");
        QCOMPARE(r.status, 0);
        QVERIFY(r.out.contains(QStringLiteral("CSV\\CSV_EXP_PWD = ********")));
        QVERIFY(m_app->config().ReadConfig());
        const QString stored = m_app->config().item(QStringLiteral("CSV\\CSV_EXP_PWD"));
        // The stored text carries the |~ prefix and unscrambles back to the input, and the log
        // never holds the clear text.
        QVERIFY(stored.startsWith(QStringLiteral("|~")));
        QCOMPARE(UnscramblePassword(stored), QStringLiteral("Cloud pass 9"));
        QVERIFY(!m_app->logText().contains(QStringLiteral("Cloud pass 9")));
    }

    // A protected configuration is saved only with its password: from the
    // first line of --password-file, never from a pipe that is no terminal.
    void configSetAsksForThePassword_data()
    {
        QTest::addColumn<QString>("passwordFile"); // the file's text; empty: no option
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Standard input always carries the right password, yet is ignored because it is a pipe,
        // so only the password file's first line counts.
        QTest::newRow("no terminal, no file")
            << QString() << 1
            << QStringLiteral("give its password on a terminal or with --password-file FILE");
        QTest::newRow("wrong password")
            << QStringLiteral("guess\n") << 1 << QStringLiteral("Provided Current Password is invalid");
        QTest::newRow("right password")
            << QStringLiteral("Plant-42\n") << 0 << QStringLiteral("Configuration saved to ");
    }
    void configSetAsksForThePassword()
    {
        QFETCH(QString, passwordFile);
        QFETCH(int, status);
        QFETCH(QString, message);
        setKeys({{QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG"), QStringLiteral("YES")},
            {QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD"), QStringLiteral("Plant-42")},
            {QStringLiteral("OPTIONS\\KEEP_LOGS_FOR"), QStringLiteral("30")}});
        const QByteArray before = ReadFile(configPath());
        QStringList arguments{QStringLiteral("config"), QStringLiteral("set"),
            QStringLiteral("OPTIONS\\KEEP_LOGS_FOR"), QStringLiteral("45")};
        // --password-file goes in front of the action words.
        if (!passwordFile.isEmpty()) {
            const QString path = programDir() + QStringLiteral("/password.txt");
            WriteFile(path, passwordFile.toUtf8());
            arguments.prepend(path);
            arguments.prepend(QStringLiteral("--password-file"));
        }
        const Run r = run(arguments, "Plant-42\n");
        QCOMPARE(r.status, status);
        QVERIFY2((r.out + r.err).contains(message), qPrintable(r.out + r.err));
        // A saved value shows as its element in the XML; a refusal leaves the file the same byte
        // for byte and says the key was not saved.
        if (status == 0) {
            QVERIFY(ReadFile(configPath()).contains("<KEEP_LOGS_FOR>45</KEEP_LOGS_FOR>"));
        } else {
            QCOMPARE(ReadFile(configPath()), before);
            QVERIFY(r.err.contains(QStringLiteral("OPTIONS\\KEEP_LOGS_FOR not saved")));
        }
        // setKeys saves from the test process without a password, switching protection off again.
        setKeys({{QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG"), QStringLiteral("NO")}});
    }

    // A save refused because another program saved the file while the
    // action waited for the configuration password says so once.
    void configSetRefusedSaveIsSaidOnce()
    {
        setKeys({{QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG"), QStringLiteral("YES")},
            {QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD"), QStringLiteral("Plant-42")}});
        const QString fifo = programDir() + QStringLiteral("/password.fifo");
        QFile::remove(fifo);
        // A named pipe as the password file: the program's read of it blocks until the test
        // writes, holding the action between reading the configuration and saving it.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QProcess p;
        QProcessEnvironment env = EngineFixture::ProgramEnvironment(m_odbcIni);
        env.insert(QStringLiteral("NORVTAMO_PROGRAM_DIR"), programDir());
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("NT_BINARY_DIR") + QStringLiteral("/src/norvtamo-r52817"),
            {QStringLiteral("--password-file"), fifo, QStringLiteral("config"), QStringLiteral("set"),
                QStringLiteral("OPTIONS\\KEEP_LOGS_FOR"), QStringLiteral("40")});
        QVERIFY(p.waitForStarted());
        // The action has read the configuration and waits at the password.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_app->logText().contains(QStringLiteral("Administration action: config set")), 20000);
        // The extra wait lets the action settle at the password before the file changes under it.
        QTest::qWait(500);
        // This save changes the file on disk while the action waits, so the action's own save must
        // be refused.
        setKeys({{QStringLiteral("OPTIONS\\REFRESH_LOG_SECONDS"), QStringLiteral("3")}});
        {
            // Opening for writing waits until the program has the pipe open for reading; leaving
            // the block closes it, so the program gets the line and then end of file.
            QFile answer(fifo);
            QVERIFY(answer.open(QIODevice::WriteOnly));
            answer.write("Plant-42\n");
        }
        QVERIFY(p.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        // The refusal text must appear exactly once across standard output and error together.
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(out.count(QStringLiteral("was changed on disk since it was read")), 1);
        QVERIFY2(out.contains(QStringLiteral(
                     "config set: OPTIONS\\KEEP_LOGS_FOR not saved: Configuration not saved: the file at ")),
            qPrintable(out));
        // The pipe is removed and protection switched off, so later runs are neither blocked nor
        // asked for a password.
        QFile::remove(fifo);
        setKeys({{QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG"), QStringLiteral("NO")}});
    }

    // With encryption on, the saved file's data is protected and the next
    // action reads it back.
    void configSetEncrypts()
    {
        // The key file goes into the program folder before encryption is switched on.
        QByteArray key(32, '\0');
        for (int i = 0; i < key.size(); ++i)
            key[i] = static_cast<char>(i * 7 + 3);
        WriteFile(programDir() + QStringLiteral("/norvtamo-r52817.configkey"), key);
        const Run on = run({QStringLiteral("config"), QStringLiteral("set"),
            QStringLiteral("OPTIONS\\ENCRYPT_PROTECT_CONFIG"), QStringLiteral("YES")});
        QCOMPARE(on.status, 0);
        const QByteArray file = ReadFile(configPath());
        // Encrypted, the file no longer shows key names in clear, yet config show still reads the
        // collector ID back.
        QVERIFY(file.contains("encrypted=\"True\""));
        QVERIFY(!file.contains("Z8_SERVER_INTERFACE_ID"));
        const Run shown = run({QStringLiteral("config"), QStringLiteral("show"),
            QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID")});
        QCOMPARE(shown.out, QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID = 7\n"));
        const Run off = run({QStringLiteral("config"), QStringLiteral("set"),
            QStringLiteral("OPTIONS\\ENCRYPT_PROTECT_CONFIG"), QStringLiteral("NO")});
        QCOMPARE(off.status, 0);
        QVERIFY(ReadFile(configPath()).contains("encrypted=\"False\""));
        // The key file is removed so later tests run against a plain file.
        QVERIFY(QFile::remove(programDir() + QStringLiteral("/norvtamo-r52817.configkey")));
    }

    void targetTest()
    {
        const Run r = run({QStringLiteral("target"), QStringLiteral("test")});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(QStringLiteral("Connected to Norv TAMO at 127.0.0.1.")),
            qPrintable(r.out + r.err));
    }

    void unreachableTarget()
    {
        const QString source = QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS");
        const QString saved = m_app->config().item(source);
        // Port 1 makes the connection fail; target test, collector list and last-run list then all
        // exit 1.
        setKeys({{source, QStringLiteral("Port=1;")}});
        const Run test = run({QStringLiteral("target"), QStringLiteral("test")});
        QCOMPARE(test.status, 1);
        QVERIFY2(test.err.contains(QStringLiteral("Failed to connect to Norv TAMO")), qPrintable(test.err));
        QVERIFY(test.err.contains(QStringLiteral("target test: cannot connect to the target at '127.0.0.1' "
                                                 "(NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE)")));
        for (const QStringList &action : {QStringList{QStringLiteral("collector"), QStringLiteral("list")},
                 QStringList{QStringLiteral("last-run"), QStringLiteral("list")}}) {
            const Run r = run(action);
            QCOMPARE(r.status, 1);
        }
        setKeys({{source, saved}});
    }

    void collectors()
    {
        // Collector 8 shares collector 7's lu_id and is listed; collector 9 has another lu_id and
        // is left out of the list and refused by set.
        psql(QStringLiteral("KIVROOT"),
            QStringLiteral("INSERT INTO z8_server (interface_id, name, enabled, lu_id, lu_version) VALUES "
                           "(8, 'West plant', -1, 52817, '8.0.0'), (9, 'Other product', -1, 11111, '1.0')"));
        const Run list = run({QStringLiteral("collector"), QStringLiteral("list"), QStringLiteral("--format"),
            QStringLiteral("tsv")});
        QCOMPARE(list.status, 0);
        // tsv rows: a * marks the collector the configuration names, then ID, name and version.
        QCOMPARE(list.out, QStringLiteral("*\t7\tEngine test collector\t8.0.0\n\t8\tWest plant\t8.0.0\n"));

        const Run set = run({QStringLiteral("collector"), QStringLiteral("set"), QStringLiteral("8")});
        QCOMPARE(set.status, 0);
        QVERIFY2(set.out.contains(QStringLiteral("This Collector is now designated as : West plant")),
            qPrintable(set.out + set.err));
        QVERIFY(m_app->config().ReadConfig());
        QCOMPARE(
            m_app->config().item(QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID")), QStringLiteral("8"));

        const Run other = run({QStringLiteral("collector"), QStringLiteral("set"), QStringLiteral("9")});
        QCOMPARE(other.status, 1);
        QVERIFY(other.err.contains(QStringLiteral("collector 9 is not one of this program's collectors")));
        const Run word = run({QStringLiteral("collector"), QStringLiteral("set"), QStringLiteral("west")});
        // A word instead of an ID is a usage error, exit 2.
        QCOMPARE(word.status, 2);
        // Back to collector 7, which every later test expects.
        const Run back
            = run({QStringLiteral("collector"), QStringLiteral("set"), QString::number(kCollector)});
        QCOMPARE(back.status, 0);
    }

    void sourceTest()
    {
        const Run good = run({QStringLiteral("source"), QStringLiteral("test")});
        QVERIFY2(good.status == 0, qPrintable(good.out + good.err));
        const QStringList lines = good.out.split(QLatin1Char('\n'));
        QVERIFY2(
            lines.contains(QStringLiteral("Connection to database was successful.")), qPrintable(good.out));
        QVERIFY2(lines.contains(QStringLiteral("table 1 'readings' (R52817\\TABLE1): mappings passed")),
            qPrintable(good.out));

        // A misspelt value column fails the mapping test of table 1; the column is then put back
        // and an unknown DSN makes the connection itself fail.
        setKeys({{QStringLiteral("R52817\\TABLE1\\VALUE_COL"), QStringLiteral("value_typo")}});
        const Run mapping = run({QStringLiteral("source"), QStringLiteral("test")});
        QCOMPARE(mapping.status, 1);
        QVERIFY2(mapping.err.contains(
                     QStringLiteral("table 1 'readings' (R52817\\TABLE1): Test Database mappings failed")),
            qPrintable(mapping.err));
        setKeys({{QStringLiteral("R52817\\TABLE1\\VALUE_COL"), QStringLiteral("val")},
            {QStringLiteral("R52817\\DB_CONN_OLE_DB_PROVIDER"), QStringLiteral("no_such_dsn")}});
        const Run unreachable = run({QStringLiteral("source"), QStringLiteral("test")});
        QCOMPARE(unreachable.status, 1);
        QVERIFY(unreachable.err.contains(QStringLiteral("Connection to database failed")));
        setKeys({{QStringLiteral("R52817\\DB_CONN_OLE_DB_PROVIDER"), kDsn}});
    }

    // The request of one slot: the raw readings the engine reads for it,
    // then the value it computes.
    void sourceRead_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("statistic");
        QTest::addColumn<QString>("value");
        // An empty value means the expected average is computed from Readings by
        // EngineFixture::Reduce. The maximum of FT-101 is 16, the top of its cycle; an unknown tag
        // reads nothing and prints Null; with --low 11 and --high=13 only readings of 12 pass, so
        // their average is 12.
        QTest::newRow("average") << QStringList() << QStringLiteral("FT-101") << QStringLiteral("AVERAGE")
                                 << QString();
        QTest::newRow("maximum") << QStringList() << QStringLiteral("FT-101") << QStringLiteral("MAXIMUM")
                                 << QStringLiteral("16");
        QTest::newRow("no readings") << QStringList() << QStringLiteral("XX-999") << QStringLiteral("AVERAGE")
                                     << QStringLiteral("Null");
        QTest::newRow("low and high bounds")
            << QStringList{QStringLiteral("--low"), QStringLiteral("11"), QStringLiteral("--high=13")}
            << QStringLiteral("FT-101") << QStringLiteral("AVERAGE") << QStringLiteral("12");
    }
    void sourceRead()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, tag);
        QFETCH(QString, statistic);
        QFETCH(QString, value);
        const KivDate from = KivDate::fromParts(2024, 3, 4, 0, 0);
        const KivDate to = KivDate::fromParts(2024, 3, 4, 1, 0);
        const Run r = run(QStringList{QStringLiteral("source"), QStringLiteral("read"), tag, statistic,
                              QStringLiteral("2024-03-04 00:00"), QStringLiteral("2024-03-04 01:00")}
            + options);
        QCOMPARE(r.status, 0);
        QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty(), qPrintable(r.err));
        // The last line holds the computed value, the lines before it the raw readings.
        const QString last = lines.takeLast();
        if (value.isEmpty()) {
            QVERIFY2(last.startsWith(QStringLiteral("value: ")), qPrintable(last));
            const double expected = *EngineFixture::Reduce(Readings(), tag, statistic, from, to);
            // mid(7) drops the seven characters of the "value: " prefix.
            QVERIFY2(qFuzzyCompare(last.mid(7).toDouble(), expected), qPrintable(last));
        } else {
            QCOMPARE(last, QStringLiteral("value: ") + value);
        }
        // One line per reading the request read (within the bounds, when
        // given): "yyyy-mm-dd hh:nn:ss<TAB>value".
        const bool bounded = !options.isEmpty();
        int expected = 0;
        for (const Reading &reading : Readings()) {
            // Counts readings from 3599 seconds after FROM up to, but not including, 3599 seconds
            // after TO: for this hour that is minutes 60 to 119, 60 readings of FT-101, or 8 with
            // the bounds, those where m % 7 is 2.
            expected += reading.tag == tag && reading.ts >= from.addSecs(3599)
                && reading.ts < to.addSecs(3599) && (!bounded || (reading.value > 11 && reading.value < 13));
        }
        if (tag == QLatin1String("FT-101"))
            QCOMPARE(lines.size(), expected);
        else
            QVERIFY(lines.isEmpty());
        // Every line must have the layout the comment above gives, with whole values, as all of
        // FT-101's values are.
        for (const QString &line : std::as_const(lines))
            QVERIFY2(line.contains(QRegularExpression(QStringLiteral("^2024-03-04 0[01]:\\d\\d:00\\t\\d+$"))),
                qPrintable(line));
    }

    void sourceReadErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("FROM is no date")
            << QStringList{QStringLiteral("FT-101"), QStringLiteral("AVERAGE"), QStringLiteral("yesterday"),
                   QStringLiteral("2024-03-04 01:00")}
            << 2 << QStringLiteral("FROM 'yesterday' is not a date (yyyy-mm-dd hh:nn)");
        // A statistic the engine does not know passes argument parsing but fails input validation
        // with exit 1; the other rows are usage errors with exit 2.
        QTest::newRow("unknown statistic")
            << QStringList{QStringLiteral("FT-101"), QStringLiteral("MEDIAN"),
                   QStringLiteral("2024-03-04 00:00"), QStringLiteral("2024-03-04 01:00")}
            << 1 << QStringLiteral("Input Validation Failed. Try different input.");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("FT-101"), QStringLiteral("AVERAGE"),
            QStringLiteral("2024-03-04 00:00"), QStringLiteral("2024-03-04 01:00"),
            QStringLiteral("--lowest"), QStringLiteral("1")}
                                        << 2 << QStringLiteral("unknown option '--lowest' of 'source read'");
        QTest::newRow("a bound that is no number") << QStringList{QStringLiteral("FT-101"),
            QStringLiteral("AVERAGE"), QStringLiteral("2024-03-04 00:00"), QStringLiteral("2024-03-04 01:00"),
            QStringLiteral("--low"),
            QStringLiteral("abc")} << 2 << QStringLiteral("option '--low' takes a number, not 'abc'");
    }
    void sourceReadErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        const Run r = run(QStringList{QStringLiteral("source"), QStringLiteral("read")} + arguments);
        QCOMPARE(r.status, status);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }

    void lastRuns()
    {
        // Only FAC2 gets a row, so FAC1 is listed with an empty date and user.
        psql(QStringLiteral("KIVROOT"),
            QStringLiteral(
                "DELETE FROM z8_server_run; INSERT INTO z8_server_run (interface_id, filename, lastrun, "
                "audituser) VALUES (7, 'FAC2', timestamp '2024-03-01 00:00:00', 'ADMIN')"));
        const Run list = run({QStringLiteral("last-run"), QStringLiteral("list"), QStringLiteral("--format"),
            QStringLiteral("tsv")});
        QCOMPARE(list.status, 0);
        const QStringList rows = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 2);
        QVERIFY2(rows[0].startsWith(QStringLiteral("Facility 1\tFAC1\t\t")), qPrintable(rows[0]));
        QVERIFY2(rows[1].startsWith(QStringLiteral("Facility 2\tFAC2\t2024-03-01 00:00:00\tADMIN\t")),
            qPrintable(rows[1]));

        // The facility is found by its code in any case; the name is accepted too, as the next run
        // shows.
        const Run set = run({QStringLiteral("last-run"), QStringLiteral("set"), QStringLiteral("fac1"),
            QStringLiteral("2024-05-01 06:00")});
        QCOMPARE(set.status, 0);
        QVERIFY2(
            set.out.contains(QStringLiteral("Last run of Facility 1 (FAC1) set to 2024-05-01 06:00:00.")),
            qPrintable(set.out + set.err));
        QCOMPARE(
            psql(QStringLiteral("KIVROOT"),
                QStringLiteral("SELECT filename || ' ' || lastrun FROM z8_server_run ORDER BY filename")),
            QStringLiteral("FAC1 2024-05-01 06:00:00\nFAC2 2024-03-01 00:00:00"));

        // A date without a time stores midnight.
        const Run byName = run({QStringLiteral("last-run"), QStringLiteral("set"),
            QStringLiteral("Facility 2"), QStringLiteral("2024-05-02")});
        QCOMPARE(byName.status, 0);
        QCOMPARE(psql(QStringLiteral("KIVROOT"),
                     QStringLiteral("SELECT lastrun FROM z8_server_run WHERE filename = 'FAC2'")),
            QStringLiteral("2024-05-02 00:00:00"));

        // An unknown facility exits 1; a month of 13 exits 2.
        const Run missing = run({QStringLiteral("last-run"), QStringLiteral("set"), QStringLiteral("FAC9"),
            QStringLiteral("2024-05-01 06:00")});
        QCOMPARE(missing.status, 1);
        QVERIFY(
            missing.err.contains(QStringLiteral("facility 'FAC9' is not one of collector 7's facilities")));
        const Run badDate = run({QStringLiteral("last-run"), QStringLiteral("set"), QStringLiteral("FAC1"),
            QStringLiteral("2024-13-01")});
        QCOMPARE(badDate.status, 2);
        QVERIFY(badDate.err.contains(QStringLiteral("DATE '2024-13-01' is not a date")));
    }

    // "last-run set" writes only the named facility's row: a last-run date
    // that a service run stores for another facility between the action's
    // read and its write survives. A psql session holds the table in share
    // mode, so the action's write waits right after its read; the session
    // then stores FAC2's date and lets the action go on.
    void lastRunSetKeepsAnUpdateMadeMeanwhile()
    {
        // Both rows start with the same date and ADMIN, so the final check shows which writer
        // changed each.
        psql(QStringLiteral("KIVROOT"),
            QStringLiteral(
                "DELETE FROM z8_server_run; INSERT INTO z8_server_run (interface_id, filename, "
                "lastrun, audituser) VALUES (7, 'FAC1', timestamp '2024-03-01 00:00:00', 'ADMIN'), "
                "(7, 'FAC2', timestamp '2024-03-01 00:00:00', 'ADMIN')"));
        QProcess holder;
        QProcessEnvironment pgEnv = QProcessEnvironment::systemEnvironment();
        pgEnv.insert(QStringLiteral("PGPASSWORD"), testservers::pgPassword());
        holder.setProcessEnvironment(pgEnv);
        // A psql session of its own, so its transaction and lock last across the test's
        // statements.
        holder.start(QStringLiteral("psql"),
            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-At"), QStringLiteral("-v"),
                QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                QStringLiteral("-p"), testservers::pgPort(), QStringLiteral("-U"), QStringLiteral("postgres"),
                QStringLiteral("-d"), QStringLiteral("KIVROOT")});
        QVERIFY(holder.waitForStarted());
        // Sends the SQL, then a SELECT of a marker word, and reads until the marker comes back;
        // with -At psql prints it bare, so its arrival means the statements before it have
        // finished. Gives up after 30 seconds or when psql exits.
        const auto say = [&holder](const QByteArray &sql, const QByteArray &answer) {
            holder.write(sql + "\nSELECT '" + answer + "';\n");
            QByteArray out;
            QElapsedTimer t;
            t.start();
            while (!out.contains(answer) && t.elapsed() < 30000 && holder.state() == QProcess::Running) {
                holder.waitForReadyRead(500);
                out += holder.readAllStandardOutput();
            }
            return out.contains(answer);
        };
        // SHARE mode still lets the action read the table but makes its write wait until this
        // transaction ends.
        QVERIFY(say("BEGIN; LOCK TABLE z8_server_run IN SHARE MODE;", "locked"));

        // Started directly, since run would block until the program exits; the environment matches
        // run's.
        QProcess action;
        QProcessEnvironment env = EngineFixture::ProgramEnvironment(m_odbcIni);
        env.insert(QStringLiteral("NORVTAMO_PROGRAM_DIR"), programDir());
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_manager->address());
        env.remove(QStringLiteral("NORVTAMO_CONFIG_KEY"));
        action.setProcessEnvironment(env);
        action.start(qEnvironmentVariable("NT_BINARY_DIR") + QStringLiteral("/src/norvtamo-r52817"),
            {QStringLiteral("last-run"), QStringLiteral("set"), QStringLiteral("FAC1"),
                QStringLiteral("2024-05-01 06:00")});
        QVERIFY(action.waitForStarted());
        // The action has read both rows and waits for the table.
        QElapsedTimer waiting;
        waiting.start();
        // One ungranted lock on the table means the action's write is waiting; the loop fails
        // after 30 seconds or if the action exits first.
        while (psql(QStringLiteral("KIVROOT"),
                   QStringLiteral("SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
                                  "WHERE c.relname = 'z8_server_run' AND NOT l.granted"))
            != QLatin1String("1")) {
            QVERIFY2(waiting.elapsed() < 30000 && action.state() == QProcess::Running,
                qPrintable(QString::fromLocal8Bit(action.readAllStandardError())));
            QThread::msleep(100);
        }
        // The commit releases the lock after FAC2 is changed, so the action's write comes after
        // it.
        QVERIFY(say("UPDATE z8_server_run SET lastrun = timestamp '2024-06-01 00:00:00', audituser = "
                    "'SERVICE' WHERE filename = 'FAC2'; COMMIT;",
            "committed"));
        // Closing its input ends the psql session.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished());
        QVERIFY(action.waitForFinished(60000));
        QCOMPARE(action.exitCode(), 0);
        // FAC1 holds the action's date and FAC2 keeps the committed date and user, so the action
        // wrote only its own row.
        QCOMPARE(
            psql(QStringLiteral("KIVROOT"),
                QStringLiteral("SELECT filename || ' ' || lastrun FROM z8_server_run ORDER BY filename")),
            QStringLiteral("FAC1 2024-05-01 06:00:00\nFAC2 2024-06-01 00:00:00"));
        QCOMPARE(psql(QStringLiteral("KIVROOT"),
                     QStringLiteral("SELECT audituser FROM z8_server_run WHERE filename = 'FAC2'")),
            QStringLiteral("SERVICE"));
    }

    // The window's Import For Vars and Import All on the terminal: what is
    // imported, the progress and the statistics, and what is refused
    // (exit 2) before anything is imported.
    void importAction_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>(
            "output"); // lines of standard output, or of standard error when refused
        QTest::addColumn<int>("fac1Values"); // values of variable 101 in FAC1 afterwards
        const QStringList range{QStringLiteral("--from"), QStringLiteral("2024-03-04 00:00"),
            QStringLiteral("--to"), QStringLiteral("2024-03-04 03:00")};
        // --yes lets a writing import start without the question, which the pipe could not answer
        // anyway.
        const QString all = QStringLiteral("--yes");
        // One variable over three hourly slots: progress goes from 0 to 3 slots done, and FAC1
        // ends with 2 values of variable 101.
        QTest::newRow("a tag of one facility")
            << QStringList{QStringLiteral("--facility"), QStringLiteral("fac1"), QStringLiteral("--variable"),
                   QStringLiteral("FT-101"), all}
                + range
            << 0
            << QStringList{QStringLiteral(
                               "User selected 1 variable(s) in 1 facility(s) that are linked to Collector 7"),
                   QStringLiteral(
                       "Import 1 variable(s) of 1 facility(s) from 2024-03-04 00:00 to 2024-03-04 03:00 "
                       "(this computer's time)."),
                   QStringLiteral("Facility 1 of 1 (Facility 1), variable 1 of 1 (Inflow), 0 slot(s) done"),
                   QStringLiteral("Facility 1 of 1 (Facility 1), variable 1 of 1 (Inflow), 3 slot(s) done"),
                   QStringLiteral("Session Statistics :"), QStringLiteral("Import was successful.")}
            << 2;
        // --test writes nothing, so no values are stored.
        QTest::newRow("test mode writes nothing")
            << QStringList{QStringLiteral("--variable"), QStringLiteral("101"), QStringLiteral("--test")}
                + range
            << 0
            << QStringList{QStringLiteral(
                               "Import 1 variable(s) of 1 facility(s) from 2024-03-04 00:00 to 2024-03-04 "
                               "03:00 (this computer's time), test mode: nothing is written."),
                   QStringLiteral("Import was successful.")}
            << 0;
        // Three variables of three slots each make 9 slots done on the last progress line; the *
        // matches the variable's name.
        QTest::newRow("every variable of the collector")
            << QStringList{all} + range << 0
            << QStringList{QStringLiteral(
                               "Found 3 variable(s) in 2 facility(s) that are linked to Collector 'Engine "
                               "test collector'"),
                   QStringLiteral(
                       "Import every variable of the collector from 2024-03-04 00:00 to 2024-03-04 03:00 "
                       "(this computer's time)."),
                   QStringLiteral("Facility 2 of 2 (Facility 2), variable 3 of 3 (*), 9 slot(s) done")}
            << 2;
        // FT-101 belongs to FAC1 and FAC2, so it must be narrowed with --facility.
        QTest::newRow("a tag in two facilities")
            << QStringList{QStringLiteral("--variable"), QStringLiteral("FT-101"), all} + range << 2
            << QStringList{QStringLiteral(
                   "norvtamo-r52817: --variable 'FT-101' is in more than one facility: FAC1 "
                   "(Facility 1), FAC2 (Facility 2); name the one you mean with --facility")}
            << 0;
        QTest::newRow("no such variable")
            << QStringList{QStringLiteral("--variable"), QStringLiteral("XX-9"), all} + range << 2
            << QStringList{QStringLiteral(
                   "norvtamo-r52817: --variable 'XX-9' is no varid or source tag of the "
                   "collector's variables")}
            << 0;
        QTest::newRow("start after end")
            << QStringList{all, QStringLiteral("--from"), QStringLiteral("2024-03-04 03:00"),
                   QStringLiteral("--to"), QStringLiteral("2024-03-04 00:00")}
            << 2
            << QStringList{QStringLiteral("norvtamo-r52817 import: The date range imports nothing: its start "
                                          "03/04/2024 03:00:00 is not before its end 03/04/2024 00:00:00.")}
            << 0;
        QTest::newRow("no range") << QStringList{all} << 2
                                  << QStringList{QStringLiteral(
                                         "norvtamo-r52817 import: the range to import: give "
                                         "--from and --to (yyyy-mm-dd hh:nn), or --range "
                                         "NAME (e.g. \"LAST 7 DAYS\")")}
                                  << 0;
        QTest::newRow("unknown shortcut")
            << QStringList{all, QStringLiteral("--range"), QStringLiteral("LAST WEEK")} << 2
            << QStringList{QStringLiteral(
                   "norvtamo-r52817 import: --range 'LAST WEEK' is none of the shortcuts: LAST "
                   "HOUR, TODAY, YESTERDAY")}
            << 0;
        // Without --yes the program would have to ask, and the pipe is no terminal, so it refuses.
        QTest::newRow("a writing import without --yes and no terminal")
            << range << 2
            << QStringList{QStringLiteral(
                   "norvtamo-r52817 import: the import writes into Norv TAMO: give --yes to "
                   "start it without the question (or --test to write nothing)")}
            << 0;
        // The test collector is of the direct type, so --zone is refused.
        QTest::newRow("a zone for a collector of the direct type")
            << QStringList{all, QStringLiteral("--zone"), QStringLiteral("utc")} + range << 2
            << QStringList{QStringLiteral(
                   "norvtamo-r52817 import: --zone is for collectors of the indirect type")}
            << 0;
    }
    void importAction()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QStringList, output);
        QFETCH(int, fac1Values);
        // Both facilities' dataddh tables are emptied first so the stored count is this run's
        // alone, and the last-run rows are read so they can be checked afterwards.
        psql(QStringLiteral("FAC1"), QStringLiteral("DELETE FROM dataddh"));
        psql(QStringLiteral("FAC2"), QStringLiteral("DELETE FROM dataddh"));
        const QString lastRuns = psql(QStringLiteral("KIVROOT"),
            QStringLiteral("SELECT filename || ' ' || lastrun FROM z8_server_run ORDER BY filename"));

        const Run r = run(QStringList{QStringLiteral("import")} + arguments);
        QCOMPARE(r.status, status);
        // Refusals, exit 2, are checked on standard error; every other row on standard output.
        const QStringList lines = (status == 2 ? r.err : r.out).split(QLatin1Char('\n'));
        // Each expected text begins a line; a "*" in it stands for any text.
        for (const QString &expected : output) {
            // Each expected text becomes an anchored pattern, literal parts escaped and each *
            // turned into .*, so "a*b" becomes ^a.*b, which must match the start of some line.
            QStringList parts;
            for (const QString &part : expected.split(QLatin1Char('*')))
                parts << QRegularExpression::escape(part);
            const QRegularExpression pattern(QLatin1Char('^') + parts.join(QStringLiteral(".*")));
            bool found = false;
            for (const QString &line : lines)
                found = found || pattern.match(line).hasMatch();
            QVERIFY2(found, qPrintable(expected + QStringLiteral("\n---\n") + r.out + r.err));
        }
        QCOMPARE(EngineFixture::StoredValues(QStringLiteral("FAC1"), QStringLiteral("dataddh"), 101).size(),
            fac1Values);
        // An interactive import never moves the last-run dates.
        QCOMPARE(
            psql(QStringLiteral("KIVROOT"),
                QStringLiteral("SELECT filename || ' ' || lastrun FROM z8_server_run ORDER BY filename")),
            lastRuns);
    }

    // Where interactive imports need a super user's login, the action reads
    // it from the login file and checks it as the login window does.
    void importAsksForTheSuperUser_data()
    {
        QTest::addColumn<QString>("login"); // the login file's text; empty: no file
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("no login") << QString() << 1
                                  << QStringLiteral(
                                         "give --login-file FILE (user name, then password) or run it on a "
                                         "terminal");
        QTest::newRow("wrong password") << QStringLiteral("super\nguess\n") << 1
                                        << QStringLiteral("Access Denied - Invalid Username or Password");
        QTest::newRow("not a super user")
            << QStringLiteral("operator\nsuper\n") << 1
            << QStringLiteral("Access Denied - You need to have Super User priviledges");
        QTest::newRow("a super user") << QStringLiteral("super\n SUPER \n") << 0
                                      << QStringLiteral("Norv TAMO user 'SUPER' credentials were provided.");
    }
    void importAsksForTheSuperUser()
    {
        QFETCH(QString, login);
        QFETCH(int, status);
        QFETCH(QString, message);
        // The two users differ only in user type, Super or User, so the rows can tell a rejected
        // password from missing privileges.
        psql(QStringLiteral("KIVROOT"),
            QStringLiteral("DELETE FROM \"USER\"; INSERT INTO \"USER\" (username, password, usertype) VALUES "
                           "('SUPER', 'abRFRXWxyz', 'Super'), ('OPERATOR', 'abRFRXWxyz', 'User')"));
        // Super user logins for interactive imports are required for this run only.
        setKeys({{QStringLiteral("OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT"), QStringLiteral("YES")}});
        QStringList arguments{QStringLiteral("import"), QStringLiteral("--variable"), QStringLiteral("101"),
            QStringLiteral("--test"), QStringLiteral("--from"), QStringLiteral("2024-03-04 00:00"),
            QStringLiteral("--to"), QStringLiteral("2024-03-04 01:00")};
        if (!login.isEmpty()) {
            const QString path = programDir() + QStringLiteral("/login.txt");
            WriteFile(path, login.toUtf8());
            arguments << QStringLiteral("--login-file") << path;
        }
        const Run r = run(arguments);
        // Switched off again before any check, since a failing check returns from the test and
        // would leave it on.
        setKeys({{QStringLiteral("OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT"), QStringLiteral("NO")}});
        QCOMPARE(r.status, status);
        QVERIFY2((r.out + r.err).contains(message), qPrintable(r.out + r.err));
        // Only an accepted login reaches the import's success line.
        QCOMPARE(r.out.contains(QStringLiteral("Import was successful.")), status == 0);
    }

    // One import per program folder: while another process holds the
    // folder's lock, the import action and a run-once are refused (exit 75)
    // naming the holder, and import nothing.
    void importRefusedWhileAnotherImportRuns()
    {
        // Another process that holds the folder's lock as an import does.
        QProcess holder;
        // Opens the program folder itself and takes an exclusive flock on it, prints held once the
        // lock is taken, then sleeps for a minute.
        holder.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
                QStringLiteral("import fcntl, os, sys, time\n"
                               "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
                               "fcntl.flock(fd, fcntl.LOCK_EX)\n"
                               "print('held', flush=True)\n"
                               "time.sleep(60)\n"),
                programDir()});
        QVERIFY(holder.waitForStarted());
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
        psql(QStringLiteral("FAC1"), QStringLiteral("DELETE FROM dataddh"));
        // The refusal names the holder's pid and the start of its command line.
        const QString refusal = QStringLiteral("Import refused: another import of the program folder ")
            + programDir()
            + QStringLiteral(" is running (pid %1: python3 -c import fcntl").arg(holder.processId());
        const Run action = run({QStringLiteral("import"), QStringLiteral("--variable"), QStringLiteral("101"),
            QStringLiteral("--yes"), QStringLiteral("--from"), QStringLiteral("2024-03-04 00:00"),
            QStringLiteral("--to"), QStringLiteral("2024-03-04 03:00")});
        // --run-once is refused in the same way.
        const Run once = run({QStringLiteral("--run-once")});
        // The holder is killed before any check, so a failing check does not leave it holding the
        // folder.
        holder.kill();
        holder.waitForFinished();
        QCOMPARE(action.status, 75);
        QVERIFY2(action.err.contains(refusal), qPrintable(action.err));
        QCOMPARE(once.status, 75);
        QVERIFY2(once.err.contains(refusal), qPrintable(once.err));
        QCOMPARE(
            EngineFixture::StoredValues(QStringLiteral("FAC1"), QStringLiteral("dataddh"), 101).size(), 0);
        // Afterwards the folder imports again, and no lock file was left.
        const Run after = run({QStringLiteral("import"), QStringLiteral("--variable"), QStringLiteral("101"),
            QStringLiteral("--test"), QStringLiteral("--from"), QStringLiteral("2024-03-04 00:00"),
            QStringLiteral("--to"), QStringLiteral("2024-03-04 01:00")});
        QCOMPARE(after.status, 0);
        // Hidden files count too: no file with lock in its name may remain.
        for (const QString &name : QDir(programDir()).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(!name.contains(QStringLiteral("lock"), Qt::CaseInsensitive), qPrintable(name));
    }

    void tagsExport()
    {
        // The name has no extension; the program appends .xml.
        const QString file = programDir() + QStringLiteral("/export/tags");
        QVERIFY(QDir().mkpath(programDir() + QStringLiteral("/export")));
        const Run r = run({QStringLiteral("tags"), QStringLiteral("export"), file});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(
                     QStringLiteral("Tag definition file written to ") + file + QStringLiteral(".xml.")),
            qPrintable(r.out + r.err));
        const QByteArray xml = ReadFile(file + QStringLiteral(".xml"));
        QVERIFY2(xml.contains("<kivdataxml"), xml.constData());
        QVERIFY2(xml.contains("FT-101"), xml.constData());
        QVERIFY(xml.contains("LT-201"));

        const Run noFolder = run({QStringLiteral("tags"), QStringLiteral("export"),
            programDir() + QStringLiteral("/missing/tags.xml")});
        QCOMPARE(noFolder.status, 1);
        QVERIFY(noFolder.err.contains(QStringLiteral("/missing/tags.xml: no such folder")));

        // An unreachable source fails the export, naming the table, and
        // leaves the file written before as it was.
        setKeys({{QStringLiteral("R52817\\DB_CONN_OLE_DB_PROVIDER"), QStringLiteral("no_such_dsn")}});
        const Run unreachable = run({QStringLiteral("tags"), QStringLiteral("export"), file});
        setKeys({{QStringLiteral("R52817\\DB_CONN_OLE_DB_PROVIDER"), kDsn}});
        QCOMPARE(unreachable.status, 1);
        QVERIFY2(
            unreachable.err.contains(
                QStringLiteral(
                    "tags export: Connection to database failed for table 1 'readings' (R52817\\TABLE1): ")
                + file + QStringLiteral(".xml was not written")),
            qPrintable(unreachable.err));
        QVERIFY(!unreachable.out.contains(QStringLiteral("Tag definition file written")));
        QCOMPARE(ReadFile(file + QStringLiteral(".xml")), xml);
        // Only tags.xml remains in the folder, so the failed export left no partial or temporary
        // file.
        QCOMPARE(QDir(programDir() + QStringLiteral("/export")).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("tags.xml")});
    }

    void serviceStatus_data()
    {
        // An empty state removes the unit; a bus address overrides the one run sets and points at
        // no bus at all.
        QTest::addColumn<QString>("state"); // empty: no such unit
        QTest::addColumn<QString>("bus");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::newRow("running") << QStringLiteral("active") << QString() << 0
                                 << kUnit + QStringLiteral(": Running\n");
        // A failed unit reports as Stopped with exit 0; only a missing unit or an unreachable bus
        // exits 1.
        QTest::newRow("stopped") << QStringLiteral("failed") << QString() << 0
                                 << kUnit + QStringLiteral(": Stopped\n");
        QTest::newRow("no such service")
            << QString() << QString() << 1 << QStringLiteral("ERROR: Service not found!");
        QTest::newRow("no system bus")
            << QStringLiteral("active") << QStringLiteral("unix:path=/nonexistent/bus") << 1
            << QStringLiteral("ERROR: Unable to connect to service manager!");
    }
    void serviceStatus()
    {
        QFETCH(QString, state);
        QFETCH(QString, bus);
        QFETCH(int, status);
        QFETCH(QString, output);
        if (state.isEmpty())
            QVERIFY(m_manager->removeUnit(kUnit));
        else
            QVERIFY(m_manager->setUnit(kUnit, state, QStringLiteral("running"),
                qEnvironmentVariable("NT_BINARY_DIR") + QStringLiteral("/src/norvtamo-r52817")));
        QMap<QString, QString> env;
        if (!bus.isEmpty())
            env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus);
        const Run r = run({QStringLiteral("service"), QStringLiteral("status")}, {}, env);
        QCOMPARE(r.status, status);
        // Success is compared whole on standard output; an error must carry the unit, the
        // configuration key its name came from and the message.
        if (status == 0)
            QCOMPARE(r.out, output);
        else
            QVERIFY2(r.err.contains(kUnit + QStringLiteral(" (OPTIONS\\INSTANCE_SERVICE_NAME): ") + output),
                qPrintable(r.err));
    }

    void serviceLog()
    {
        // The pointer file holds the path of the current log file; without it there is nothing to
        // show.
        const QString pointer = programDir() + QStringLiteral("/norvtamo-r52817.log_handle");
        QFile::remove(pointer);
        const Run none = run({QStringLiteral("service"), QStringLiteral("log")});
        QCOMPARE(none.status, 1);
        QVERIFY(none.err.contains(pointer + QStringLiteral(": no log file named")));

        const QString log = programDir() + QStringLiteral("/log/12_01_2021__13_05_09_ntservice.log");
        // The file's lines end in CR LF, but the action prints them with LF only.
        WriteFile(log, "13:05:09 : first\r\n13:05:10 : second\r\n13:05:11 : third\r\n");
        WriteFile(pointer, log.toUtf8() + "\r\n");
        const Run all = run({QStringLiteral("service"), QStringLiteral("log")});
        QCOMPARE(all.status, 0);
        QCOMPARE(all.out, QStringLiteral("13:05:09 : first\n13:05:10 : second\n13:05:11 : third\n"));
        // The tail of 25 bytes begins inside the second line: only whole lines.
        const Run tail = run({QStringLiteral("service"), QStringLiteral("log"), QStringLiteral("--bytes"),
            QStringLiteral("25")});
        QCOMPARE(tail.status, 0);
        // The file has 18 + 19 + 18 = 55 bytes, so the last 25 start at byte 30, inside the second
        // line (bytes 18 to 36), and that partial line is dropped.
        QCOMPARE(tail.out, QStringLiteral("13:05:11 : third\n"));
        const Run bad = run({QStringLiteral("service"), QStringLiteral("log"), QStringLiteral("--bytes"),
            QStringLiteral("lots")});
        // A --bytes value that is no number exits 2.
        QCOMPARE(bad.status, 2);
        QFile::remove(log);
        const Run gone = run({QStringLiteral("service"), QStringLiteral("log")});
        QCOMPARE(gone.status, 1);
        // With the named log gone, the error names both the log and the pointer file.
        QVERIFY(gone.err.contains(log + QStringLiteral(" (named by ")));
    }

    // Each action writes what it did to an "_admin.log" file.
    void actionsAreLogged()
    {
        // Reads the logs the earlier actions left, so it depends on running after lastRuns and
        // configSet: the last-run set of fac1, and the password row, whose value is logged masked.
        const QDir logs(m_app->logDir());
        QVERIFY(!logs.entryList({QStringLiteral("*_admin.log")}, QDir::Files).isEmpty());
        QString text;
        for (const QString &name : logs.entryList({QStringLiteral("*_admin.log")}, QDir::Files))
            text += QString::fromUtf8(ReadFile(logs.filePath(name)));
        QVERIFY(text.contains(
            QStringLiteral(" : Administration action: last-run set fac1 2024-05-01 06:00\r\n")));
        QVERIFY(text.contains(
            QStringLiteral(" : Administration action: config set R52817\\DB_CONN_PASSWORD ********\r\n")));
        QVERIFY(text.contains(QStringLiteral(" : Administration action ended with exit status 0.\r\n")));
        QVERIFY(!text.contains(QStringLiteral("hunter2")));
    }
};

QTEST_GUILESS_MAIN(TestAdminActions)
#include "tst_adminactions.moc"
