/*
 * Checks KIVLoggerTXT: file naming, line format, the pointer file, verbosity filtering, appending,
 * midnight roll-over, retention (LSM_Init and LSM_Run) and LogSafe escaping. Most tests build a
 * TestApp, which provides a log folder, a logger and helpers that read the log back. A ManualClock
 * installed with SetClock fixes the time that file names and stamps use. Retention tests create
 * files with real modification times, so the manual clock is started from the real present.
 */
#include "runtime/AppContext.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/LogSafe.h"
#include "support/TestApp.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTest>

namespace {

// Returns an empty string when the file cannot be opened, so a missing file fails on content.
QString ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Writes size bytes of 'x' and backdates the modification time, so retention can find old files. A
// failed QVERIFY here returns only from this helper.
void MakeFile(const QString &path, qint64 size, const QDateTime &modified)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
    f.flush();
    QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

} // namespace

class tst_Logger : public QObject
{
    Q_OBJECT

private slots:
    void fileNameLineFormatAndPointerFile();
    void levelClamping_data();
    void levelClamping();
    void disabledCreatesNoFile();
    void sameSecondStartsAppendToOneFile();
    void midnightRollOver();
    void assertVerbosity();
    void lsmInitClampsDays_data();
    void lsmInitClampsDays();
    void lsmRunDeletesByAgeOncePerHour();
    void lsmRunGroupsThousands();
    void missingFolderRetriesLater();
    void logSafe_data();
    void logSafe();
    void forgedLineStaysInsideItsLine();
};

void tst_Logger::fileNameLineFormatAndPointerFile()
{
    TestApp app;
    ManualClock clock(KivDate::fromParts(2021, 12, 1, 13, 5, 9));
    SetClock(&clock);

    KIVLoggerTXT logger;
    logger.setLogPath(app.logDir());
    logger.setEnabled(true);
    logger.setBufferLength(1);
    logger.setPostfix(QStringLiteral("_ntservice"));
    logger.setLogHandleAssertion(true);
    logger.WriteLog(QStringLiteral("first line"), 0);
    // 61 seconds later the second line gets the stamp 13:06:10 but goes to the same file.
    clock.advanceSecs(61);
    logger.WriteLog(QStringLiteral("second line"), 0);

    // The name is the start time in mm_dd_yyyy__hh_nn_ss form, then the postfix and ".log". Each
    // line is "HH:MM:SS : text" ending in CR LF.
    const QString expected = app.logDir() + QStringLiteral("/12_01_2021__13_05_09_ntservice.log");
    QCOMPARE(logger.currentFilePath(), expected);
    QCOMPARE(ReadFile(expected), QStringLiteral("13:05:09 : first line\r\n13:06:10 : second line\r\n"));
    // The pointer file names the current log file.
    QCOMPARE(ReadFile(app.filePath(QStringLiteral("norvtamo-r52817.log_handle"))).trimmed(), expected);
}

void tst_Logger::levelClamping_data()
{
    QTest::addColumn<int>("verbosity");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("written");
    // Levels are clamped to 0..9 and a line is written when its level is at most the verbosity.
    // Level 12 counts as 9, so it is written at verbosity 9 but not at 8.
    QTest::newRow("level 12 counts as 9") << 9 << 12 << true;
    QTest::newRow("level -1 counts as 0") << 0 << -1 << true;
    QTest::newRow("level 1 above verbosity 0") << 0 << 1 << false;
    QTest::newRow("level equal to verbosity") << 3 << 3 << true;
    QTest::newRow("level above verbosity") << 3 << 4 << false;
    QTest::newRow("level 12 above verbosity 8") << 8 << 12 << false;
}

void tst_Logger::levelClamping()
{
    QFETCH(int, verbosity);
    QFETCH(int, level);
    QFETCH(bool, written);
    TestApp app;
    app.logger().setVerbosity(verbosity);
    app.logger().WriteLog(QStringLiteral("the line"), level);
    // The searched text includes " : " and CR LF, so it matches a whole line body and not just any
    // occurrence of the words.
    QCOMPARE(app.logContains(QStringLiteral(" : the line\r\n")), written);
}

void tst_Logger::disabledCreatesNoFile()
{
    TestApp app;
    app.logger().setEnabled(false);
    app.logger().WriteLog(QStringLiteral("nothing"), 0);
    // A disabled logger writes no retention announcement either, and creates no file at all.
    app.logger().LSM_Init(30);
    QVERIFY(app.logFiles().isEmpty());
}

void tst_Logger::sameSecondStartsAppendToOneFile()
{
    TestApp app;
    ManualClock clock(KivDate::fromParts(2022, 3, 1, 7, 5, 9));
    SetClock(&clock);
    // Two loggers start in the same second with the same postfix. They derive the same file name,
    // so the second run appends instead of replacing the file.
    for (const QString &text : {QStringLiteral("run one"), QStringLiteral("run two")}) {
        KIVLoggerTXT logger;
        logger.setLogPath(app.logDir());
        logger.setEnabled(true);
        logger.setPostfix(QStringLiteral("_interactive"));
        logger.WriteLog(text, 0);
    }
    QCOMPARE(app.logFiles().size(), 1);
    QCOMPARE(app.logLines(), QStringList({QStringLiteral("run one"), QStringLiteral("run two")}));
}

void tst_Logger::midnightRollOver()
{
    TestApp app;
    // One second before midnight. Advancing 2 s reaches 00:00:01 on the next day, which starts a
    // new file named after that time.
    ManualClock clock(KivDate::fromParts(2022, 3, 1, 23, 59, 59));
    SetClock(&clock);
    app.logger().WriteLog(QStringLiteral("before midnight"), 0);
    const QString oldPath = app.logger().currentFilePath();
    clock.advanceSecs(2);
    app.logger().WriteLog(QStringLiteral("after midnight"), 0);

    const QStringList files = app.logFiles();
    QCOMPARE(files.size(), 2);
    QCOMPARE(files[1], app.logDir() + QStringLiteral("/03_02_2022__00_00_01_test.log"));
    QCOMPARE(ReadFile(oldPath), QStringLiteral("23:59:59 : before midnight\r\n"));
    // The first line of the new file names the old file, followed by the line that caused the
    // roll-over.
    QCOMPARE(ReadFile(files[1]),
        QStringLiteral("00:00:01 : Previous log file for this session = ") + oldPath
            + QStringLiteral("\r\n00:00:01 : after midnight\r\n"));
}

void tst_Logger::assertVerbosity()
{
    TestApp app;
    ManualClock clock(KivDate::fromParts(2021, 12, 1, 13, 5, 9));
    SetClock(&clock);
    app.logger().setVerbosity(0);
    // Writes one line with the verbosity and the clock's date in M/D/YYYY form.
    app.logger().AssertVerbosity();
    QCOMPARE(
        app.logLines(), QStringList{QStringLiteral("[Log Verbosity is set to 0, Log Date is 12/1/2021]")});
}

void tst_Logger::lsmInitClampsDays_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("announced");
    // The retention period is clamped to 7..1000 days: 3 becomes 7 and 5000 becomes 1000.
    QTest::newRow("3") << 3 << 7;
    QTest::newRow("30") << 30 << 30;
    QTest::newRow("5000") << 5000 << 1000;
}

void tst_Logger::lsmInitClampsDays()
{
    QFETCH(int, days);
    QFETCH(int, announced);
    TestApp app;
    app.logger().setVerbosity(0);
    app.logger().LSM_Init(days);
    QCOMPARE(app.logLines(),
        QStringList{QStringLiteral("Logs in '%1' will be removed after they are older than %2 days.")
                        .arg(app.logDir())
                        .arg(announced)});
}

void tst_Logger::lsmRunDeletesByAgeOncePerHour()
{
    TestApp app;
    const QDateTime realNow = QDateTime::currentDateTime();
    // A clock at the start of a clock hour of the real present (file times are real).
    const KivDate start = KivDate::fromQDateTime(realNow).dateOnly().addHours(realNow.time().hour());
    ManualClock clock(start);
    SetClock(&clock);
    const QString dir = app.logDir();
    // Three files of 1536 bytes, 40 days old, with .log and .txt endings. Both kinds are removed:
    // 3*1536 = 4608 bytes = 4.50 kB of 1024 bytes. The 5-day-old file survives.
    for (int i = 0; i < 3; ++i)
        MakeFile(dir
                + QStringLiteral("/old%1.%2")
                      .arg(i)
                      .arg(i == 0 ? QStringLiteral("log") : QStringLiteral("txt")),
            1536, realNow.addDays(-40));
    MakeFile(dir + QStringLiteral("/recent.log"), 100, realNow.addDays(-5));

    app.logger().LSM_Init(30);
    app.logger().LSM_Run();
    QVERIFY(app.logContains(QStringLiteral(" : Removed 3 logs. Freed 4.50 kB of disk space.\r\n")));
    QVERIFY(QFile::exists(dir + QStringLiteral("/recent.log")));
    QVERIFY(!QFile::exists(dir + QStringLiteral("/old0.log")));

    // Within the same clock hour nothing more is deleted.
    MakeFile(dir + QStringLiteral("/old3.log"), 1024, realNow.addDays(-40));
    // 59 minutes stays within the starting hour, so the new old file is kept.
    clock.advanceSecs(59 * 60);
    app.logger().LSM_Run();
    QVERIFY(QFile::exists(dir + QStringLiteral("/old3.log")));

    // The first call in the next hour runs again.
    clock.advanceSecs(60);
    app.logger().LSM_Run();
    QVERIFY(!QFile::exists(dir + QStringLiteral("/old3.log")));
    QVERIFY(app.logContains(QStringLiteral(" : Removed 1 logs. Freed 1.00 kB of disk space.\r\n")));
    // Nothing deleted: no line.
    clock.advanceSecs(3600);
    app.logger().LSM_Run();
    QCOMPARE(app.logText().count(QStringLiteral("Removed ")), 2);
}

void tst_Logger::lsmRunGroupsThousands()
{
    // The size is formatted with the system locale, so the expected text holds only with "." as
    // the decimal point and "," as the group separator.
    if (QLocale::system().decimalPoint() != QLatin1String(".")
        || QLocale::system().groupSeparator() != QLatin1String(","))
        QSKIP("needs a system locale with point and comma");
    TestApp app;
    // 1264128 bytes / 1024 = 1234.5 kB, printed as "1,234.50".
    MakeFile(app.logDir() + QStringLiteral("/big.log"), 1264128, QDateTime::currentDateTime().addDays(-400));
    app.logger().LSM_Init(365);
    app.logger().LSM_Run();
    QVERIFY(app.logContains(QStringLiteral("Removed 1 logs. Freed 1,234.50 kB of disk space.")));
}

void tst_Logger::missingFolderRetriesLater()
{
    TestApp app;
    KIVLoggerTXT logger;
    const QString dir = app.filePath(QStringLiteral("not/yet"));
    logger.setLogPath(dir); // only the last level is created: fails here
    logger.setEnabled(true);
    logger.setBufferLength(1);
    logger.WriteLog(QStringLiteral("lost"), 0);
    // While the folder cannot be created there is no current file. The next write after the folder
    // exists opens one.
    QCOMPARE(logger.currentFilePath(), QString());
    QVERIFY(QDir().mkpath(dir));
    logger.WriteLog(QStringLiteral("kept"), 0);
    QVERIFY(!logger.currentFilePath().isEmpty());
    QVERIFY(ReadFile(logger.currentFilePath()).endsWith(QStringLiteral(" : kept\r\n")));
}

void tst_Logger::logSafe_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("escaped");
    // Backslash and non-ASCII letters are unchanged. Only control and line-separating characters
    // are escaped.
    QTest::newRow("plain text unchanged") << "FT-101 \\ North reservoir \u00e9"
                                          << "FT-101 \\ North reservoir \u00e9";
    QTest::newRow("CR LF") << "a\r\nb"
                           << "a\\r\\nb";
    QTest::newRow("LF alone, TAB") << "a\nb\tc"
                                   << "a\\nb\\tc";
    QTest::newRow("NUL, ESC, DEL") << QStringLiteral("a") + QChar(u'\0') + QStringLiteral("\x1b[2J\x7f")
                                   << "a\\x00\\x1B[2J\\x7F";
    QTest::newRow("next line (C1)") << "a\u0085b"
                                    << "a\\x85b";
    QTest::newRow("line and paragraph separators") << "a\u2028b\u2029"
                                                   << "a\\u2028b\\u2029";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_Logger::logSafe()
{
    QFETCH(QString, value);
    QFETCH(QString, escaped);
    QCOMPARE(LogSafe(value), escaped);
}

// A value that carries a line break and a copy of the program's own success
// line ends up as text inside one line.
void tst_Logger::forgedLineStaysInsideItsLine()
{
    TestApp app;
    const QString tag = QStringLiteral("FT-101\r\n10:00:00 : Import was successful.");
    // LogSafe runs before WriteLog, so the CR LF in the value becomes literal "\r\n" and the
    // forged stamp stays inside one line.
    app.logger().WriteLog(QStringLiteral("Got no results for tag ") + LogSafe(tag), 0);
    QCOMPARE(app.logLines(),
        QStringList{QStringLiteral("Got no results for tag FT-101\\r\\n10:00:00 : Import was successful.")});
}

// Supplies main without a GUI. The .moc include builds the meta-object code for this Q_OBJECT
// class.
QTEST_GUILESS_MAIN(tst_Logger)
#include "tst_logger.moc"
