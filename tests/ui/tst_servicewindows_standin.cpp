// The service views on real widgets (offscreen) against a stand-in for
// systemd's manager on a private D-Bus bus: the status and control window
// (state label, start and stop, refresh period), the activity view (the
// log's tail through the pointer file, newest line first), the schedule
// settings window (load, clamping, invalid entries, save with and without
// the configuration password), and the main window's commands that open
// them.

#include "ConfigWindowTestSupport.h"
#include "UiTestSupport.h"

#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "SystemdStandIn.h"
#include "ui/CommonConfigNTSvc.h"
#include "ui/CommonNTActivity.h"
#include "ui/CommonNTControl.h"
#include "ui/CommonUI.h"
#include "ui/ServiceStatusWidgets.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <memory>

namespace {

const QString kService = QStringLiteral("norvtamo-r52817@plant1");
const QString kUnit = kService + QStringLiteral(".service");
// Configuration keys are backslash-separated paths; kSchedule ends in a backslash so the leaf
// names (DAILY, HOURLY, MINUTELY and their minute and hour keys) can be appended directly.
const QString kServiceKey = QStringLiteral("OPTIONS\\INSTANCE_SERVICE_NAME");
const QString kSchedule = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\");

// Splits on single spaces only, so "YES NO NO" gives three entries in order; a doubled space would
// give an empty entry between them.
QStringList Words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '));
}

// Set and Get go through the application-wide configuration, so each test sets its keys before it
// constructs the window that reads them.
void Set(const QString &key, const QString &value)
{
    AppConfiguration().setItem(key, value);
}

QString Get(const QString &key)
{
    return AppConfiguration().item(key);
}

// Collects the text of every label under the status bar named "StatusBar1", in findChildren order;
// the tests read entry 0 as the service name and entry 1, where present, as the state.
QStringList StatusPanels(QWidget *window)
{
    QStringList texts;
    for (QLabel *panel :
        window->findChild<QStatusBar *>(QStringLiteral("StatusBar1"))->findChildren<QLabel *>())
        texts << panel->text();
    return texts;
}

// Truncates any earlier content; the QFile closes when it leaves scope, so the bytes are on disk
// before a window reads them.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Gives an empty array when the file cannot be opened, so a missing configuration file compares as
// empty.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestServiceWindowsStandIn : public QObject
{
    Q_OBJECT

    std::unique_ptr<SystemdStandIn> m_manager;

    KIVntSvcCM manager() const { return KIVntSvcCM(m_manager->bus()); }

private slots:
    void initTestCase()
    {
        m_manager = std::make_unique<SystemdStandIn>();
        QVERIFY2(m_manager->isValid(), qPrintable(m_manager->error()));
        // The windows the main window opens reach the stand-in as their system bus.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_manager->address().toUtf8());
    }
    void init()
    {
        // Runs before every test: the unit goes back to active, the call log is emptied and the
        // delay reset to zero, so a stopped unit, recorded calls or a five-second delay from an
        // earlier test cannot carry over.
        QVERIFY(m_manager->setUnit(kUnit, QStringLiteral("active")));
        QVERIFY(m_manager->clearCalls());
        QVERIFY(m_manager->setDelay(0));
    }

    void controlWindow()
    {
        UiTestApp t;
        Set(kServiceKey, kService);
        CommonNTControl window(nullptr, manager());
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("NT Service Status and Control"));
        auto *label = Child<QLabel>(&window, "UIsvcLabel");
        // QTRY_COMPARE because the state arrives as a D-Bus answer through the event loop after
        // show().
        QTRY_COMPARE(label->text(), QStringLiteral("Running"));
        // Running is shown on pure green; Stopped and Paused both on pure red, as the later checks
        // show.
        QCOMPARE(label->palette().color(QPalette::Window), QColor(0, 255, 0));
        // With the service found, the status bar has exactly one panel, holding the instance name.
        QCOMPARE(StatusPanels(&window), QStringList{kService});
        QVERIFY(t.ui.boxes.isEmpty());

        // "stop" and "add" are the stop and start commands; each result is awaited with QTRY
        // because the label changes only once the manager answers.
        Trigger(&window, "stop");
        QTRY_COMPARE(label->text(), QStringLiteral("Stopped"));
        QCOMPARE(label->palette().color(QPalette::Window), QColor(255, 0, 0));
        Trigger(&window, "add");
        QTRY_COMPARE(label->text(), QStringLiteral("Running"));
        // The filter keeps calls containing "Unit <unit> replace", which matches both StopUnit and
        // StartUnit; the expected list fixes their order and that each was sent exactly once with
        // the replace job mode.
        QCOMPARE(m_manager->calls().filter(QStringLiteral("Unit ") + kUnit + QStringLiteral(" replace")),
            QStringList({QStringLiteral("StopUnit ") + kUnit + QStringLiteral(" replace"),
                QStringLiteral("StartUnit ") + kUnit + QStringLiteral(" replace")}));

        // The refresh timer shows what the manager reports meanwhile.
        QVERIFY(m_manager->setUnit(kUnit, QStringLiteral("active"), QStringLiteral("frozen")));
        window.logic().watcher().myTimer_Timer();
        QTRY_COMPARE(label->text(), QStringLiteral("Paused"));
        QCOMPARE(label->palette().color(QPalette::Window), QColor(255, 0, 0));
        Trigger(&window, "close");
        // Close only hides this stack-allocated window; it is destroyed at the end of the test.
        QVERIFY(!window.isVisible());
    }

    // The stand-in manager answers each call a second late, as systemd does
    // when busy or while polkit asks for a password: Stop, a status refresh
    // and Close return at once, and the label follows when the answers come.
    void windowFreeWhileTheStandInManagerIsSlow()
    {
        UiTestApp t;
        Set(kServiceKey, kService);
        auto window = std::make_unique<CommonNTControl>(nullptr, manager());
        window->show();
        auto *label = Child<QLabel>(window.get(), "UIsvcLabel");
        QTRY_COMPARE(label->text(), QStringLiteral("Running"));
        QVERIFY(m_manager->setDelay(1000));

        // Measures only how long the calls themselves block: each answer takes 1000 ms, so an
        // elapsed time near that would mean a call waited for its answer.
        QElapsedTimer clock;
        clock.start();
        Trigger(window.get(), "stop");
        window->logic().watcher().myTimer_Timer();
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
        // Right after the calls the label still shows the old state, since the answer to Stop has
        // not come yet.
        QCOMPARE(label->text(), QStringLiteral("Running"));
        // The long timeout covers the queued one-second answers to both the stop and the refresh.
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("Stopped"), 20000);

        // Closed and gone with a question still out: nothing waits for it.
        window->logic().watcher().myTimer_Timer();
        clock.restart();
        Trigger(window.get(), "close");
        // The window is destroyed while the refresh question is still out; the elapsed check that
        // follows proves neither close nor destruction waited for that answer.
        window.reset();
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
        // Keeps the event loop running past the one-second delay, so the late answer is delivered
        // while the test still runs, after its window is gone.
        QTest::qWait(1500);
    }

    // The stand-in manager answers each call five seconds late: either view
    // opens at once with the unknown state (empty) and its frame drawn, and
    // fills in the state, the service's name (and the log) when the answers
    // come.
    void openingDoesNotWaitForTheStandInManager_data()
    {
        QTest::addColumn<bool>("activity");
        QTest::newRow("status and control") << false;
        QTest::newRow("activity view") << true;
    }
    void openingDoesNotWaitForTheStandInManager()
    {
        QFETCH(bool, activity);
        UiTestApp t;
        Set(kServiceKey, kService);
        // Same log and pointer file as in activityWindow, so the activity row has a log to show
        // once the answers arrive.
        const QString log = t.app.logDir() + QStringLiteral("/12_01_2021__13_05_09_ntservice.log");
        WriteFile(log, "13:05:09 : Service started.\r\n");
        // The pointer file holds the log's full path followed by CRLF; the views find the log
        // through it.
        WriteFile(t.app.filePath(QStringLiteral("norvtamo-r52817.log_handle")), log.toUtf8() + "\r\n");
        // Five seconds per answer, far beyond the one-second opening budget checked below.
        QVERIFY(m_manager->setDelay(5000));

        QElapsedTimer clock;
        clock.start();
        // Held as QDialog so both view types go through the same checks.
        std::unique_ptr<QDialog> window;
        if (activity)
            window = std::make_unique<CommonNTActivity>(nullptr, manager());
        else
            window = std::make_unique<CommonNTControl>(nullptr, manager());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Showing and exposing the window must finish within one second, though no answer can have
        // arrived by then.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));

        const auto state = [&] {
            // The activity view shows the state in its second status panel, the control view in
            // its label; value() gives an empty string while that panel does not exist yet.
            return activity ? StatusPanels(window.get()).value(1)
                            : Child<QLabel>(window.get(), "UIsvcLabel")->text();
        };
        // Before any answer, the state and the name panel are both empty: the unknown state.
        QCOMPARE(state(), QString());
        QCOMPARE(StatusPanels(window.get()).value(0), QString());
        QVERIFY(t.ui.boxes.isEmpty());
        // Still free while the answers are out.
        clock.restart();
        // qWait spins the event loop for 200 ms; the elapsed check confirms nothing in it blocked
        // on the pending answers.
        QTest::qWait(200);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));

        // The 40-second timeout leaves room for several five-second answers in sequence.
        QTRY_COMPARE_WITH_TIMEOUT(state(), QStringLiteral("Running"), 40000);
        QCOMPARE(StatusPanels(window.get()).value(0), kService);
        if (activity)
            QCOMPARE(Child<QPlainTextEdit>(window.get(), "UI_logview")->toPlainText(),
                QStringLiteral("\n13:05:09 : Service started.\n"));
        QVERIFY(t.ui.boxes.isEmpty());
        QVERIFY(m_manager->setDelay(0));
    }

    void refreshPeriod_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("seconds");
        // The rows give the rules: a non-number, a value too large (500) or one past 16 bits falls
        // back to 99 seconds, zero and negatives become 1, and 2.5 rounds half to even, giving 2.
        QTest::newRow("abc") << QStringLiteral("abc") << 99;
        QTest::newRow("0") << QStringLiteral("0") << 1;
        QTest::newRow("500") << QStringLiteral("500") << 99;
        QTest::newRow("5") << QStringLiteral("5") << 5;
        QTest::newRow("2.5 to even") << QStringLiteral("2.5") << 2;
        QTest::newRow("past 16 bits") << QStringLiteral("70000") << 99;
        QTest::newRow("negative") << QStringLiteral("-3") << 1;
    }
    void refreshPeriod()
    {
        QFETCH(QString, setting);
        QFETCH(int, seconds);
        UiTestApp t;
        Set(kServiceKey, kService);
        Set(QStringLiteral("OPTIONS\\REFRESH_STATUS_SECONDS"), setting);
        CommonNTControl window(nullptr, manager());
        // The window is never shown, so the timer starts in the constructor; Interval is in
        // milliseconds, so a setting of 5 compares with 5000.
        QVERIFY(window.logic().watcher().statusTimer().isRunning());
        QCOMPARE(window.logic().watcher().statusTimer().Interval(), seconds * 1000);
    }

    void controlWindowWithoutService_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown") << QStringLiteral("other-collector")
                                 << QStringLiteral("Service not found (other-collector)");
        // A single space yields the empty-name message, so blanks alone count as no name.
        QTest::newRow("empty") << QStringLiteral(" ") << QStringLiteral("Empty service name provided");
    }
    void controlWindowWithoutService()
    {
        QFETCH(QString, service);
        QFETCH(QString, reason);
        UiTestApp t;
        Set(kServiceKey, service);
        CommonNTControl window(nullptr, manager());
        // The fixed prefix and the reason are joined by CRLF; QTRY because the failure is known
        // only once the manager answers.
        QTRY_COMPARE(t.ui.prompts(),
            QStringList{QStringLiteral("Failed to Initialize Service Control for the following reason : \r\n")
                + reason});
        QCOMPARE(t.ui.boxes.value(0).style, 0);
        // Without a service no refresh timer runs, the status bar holds one empty panel and the
        // label reads N/A.
        QVERIFY(!window.logic().watcher().statusTimer().isRunning());
        QCOMPARE(StatusPanels(&window), QStringList{QString()});
        QCOMPARE(Child<QLabel>(&window, "UIsvcLabel")->text(), QStringLiteral("N/A"));
    }

    void activityWindow()
    {
        UiTestApp t;
        Set(kServiceKey, kService);
        // Log refresh every 3 seconds and a 4096-byte buffer, both checked against the watcher
        // below.
        Set(QStringLiteral("OPTIONS\\REFRESH_LOG_SECONDS"), QStringLiteral("3"));
        Set(QStringLiteral("OPTIONS\\REFRESH_LOGSIZE"), QStringLiteral("4096"));
        const QString log = t.app.logDir() + QStringLiteral("/12_01_2021__13_05_09_ntservice.log");
        // Two lines in file order, oldest first, each ended by CRLF.
        WriteFile(log, "13:05:09 : Service started.\r\n13:06:00 : Going to Sleep mode.\r\n");
        WriteFile(t.app.filePath(QStringLiteral("norvtamo-r52817.log_handle")), log.toUtf8() + "\r\n");

        // Allocated on the heap with WA_DeleteOnClose so closing deletes it; the QPointer turns
        // null on deletion, which the last check waits for.
        auto *window = new CommonNTActivity(nullptr, manager());
        window->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<CommonNTActivity> alive(window);
        window->show();
        QCOMPARE(window->windowTitle(),
            QStringLiteral("NT Service Activity View for '") + kService + QLatin1Char('\''));
        auto *box = Child<QPlainTextEdit>(window, "UI_logview");
        QVERIFY(box->isReadOnly());
        // Newest first, CRLF shown as a line break, with a leading newline: the second written
        // line appears on top.
        QTRY_COMPARE(box->toPlainText(),
            QStringLiteral("\n13:06:00 : Going to Sleep mode.\n13:05:09 : Service started.\n"));
        // Here the status bar has two panels: service name, then state.
        QCOMPARE(StatusPanels(window), QStringList({kService, QStringLiteral("Running")}));
        QVERIFY(window->logic().watcher().logTimer().isRunning());
        QCOMPARE(window->logic().watcher().logTimer().Interval(), 3000);
        QCOMPARE(window->logic().watcher().logBufferSize(), 4096);
        // The state is read once: no status timer in this window.
        QVERIFY(!window->logic().watcher().statusTimer().isRunning());

        // Append mode keeps the earlier lines; the added line is now the newest and must come
        // first after the refresh.
        QFile append(log);
        QVERIFY(append.open(QIODevice::Append));
        append.write("13:07:00 : Processing facility 'North reservoir' (FAC1)\r\n");
        append.close();
        Trigger(window, "refresh");
        // Checked without QTRY, so the refresh has read the log before Trigger returns.
        QVERIFY(box->toPlainText().startsWith(QStringLiteral("\n13:07:00 : Processing facility")));
        // The watched file is the path from the pointer file, without its CRLF.
        QCOMPARE(window->logic().CurrentLogFile(), log);

        Trigger(window, "close");
        // The deletion runs through the event loop after close, hence QTRY_VERIFY.
        QTRY_VERIFY(!alive);
    }

    void activityWindowWithoutService()
    {
        UiTestApp t;
        Set(kServiceKey, QStringLiteral("other-collector"));
        CommonNTActivity window(nullptr, manager());
        QTRY_COMPARE(t.ui.prompts(),
            QStringList{QStringLiteral("Failed to Initialize Service Control for the following reason : \r\n"
                                       "Service not found (other-collector)")});
        // With the lookup failed, nothing is read from any log and no log timer is started.
        QVERIFY(Child<QPlainTextEdit>(&window, "UI_logview")->toPlainText().isEmpty());
        QVERIFY(!window.logic().watcher().logTimer().isRunning());
    }

    // What the schedule window shows for stored keys.
    void scheduleShown_data()
    {
        // The three entries go to DAILY, HOURLY and MINUTELY, in that order.
        QTest::addColumn<QStringList>("daily_hourly_minutely");
        QTest::addColumn<QString>("checked");
        QTest::newRow("daily") << Words("YES NO NO") << QStringLiteral("optDaily");
        QTest::newRow("hourly") << Words("NO YES NO") << QStringLiteral("optHourly");
        QTest::newRow("minutely") << Words("NO NO YES") << QStringLiteral("optMinutely");
        // Hand-edited combinations show what the service runs.
        QTest::newRow("none: the service runs daily") << Words("NO NO NO") << QStringLiteral("optDaily");
        QTest::newRow("daily and hourly: hourly wins") << Words("YES YES NO") << QStringLiteral("optHourly");
        // Only the exact upper-case YES counts; "yes" reads as no, which leaves none set and so
        // daily.
        QTest::newRow("lower-case yes is no") << Words("NO yes NO") << QStringLiteral("optDaily");
    }
    void scheduleShown()
    {
        QFETCH(QStringList, daily_hourly_minutely);
        QFETCH(QString, checked);
        UiTestApp t;
        Set(kSchedule + QStringLiteral("DAILY"), daily_hourly_minutely[0]);
        Set(kSchedule + QStringLiteral("HOURLY"), daily_hourly_minutely[1]);
        Set(kSchedule + QStringLiteral("MINUTELY"), daily_hourly_minutely[2]);
        CommonConfigNTSvc window;
        // qPrintable's buffer lives to the end of the full expression, long enough for Child to
        // read the name.
        QVERIFY(Child<QRadioButton>(&window, qPrintable(checked))->isChecked());
        // Saved without a change, the service keeps its schedule.
        Trigger(&window, "check");
        // The expected keys follow the window's precedence, hourly over minutely over daily: for
        // "YES YES NO" hourly is true and minutely false, so HOURLY is YES and the others NO; for
        // "NO NO NO" both are false and DAILY becomes YES.
        const bool hourly = daily_hourly_minutely[1] == QLatin1String("YES");
        const bool minutely = !hourly && daily_hourly_minutely[2] == QLatin1String("YES");
        QCOMPARE(
            Get(kSchedule + QStringLiteral("HOURLY")), hourly ? QStringLiteral("YES") : QStringLiteral("NO"));
        QCOMPARE(Get(kSchedule + QStringLiteral("MINUTELY")),
            minutely ? QStringLiteral("YES") : QStringLiteral("NO"));
        QCOMPARE(Get(kSchedule + QStringLiteral("DAILY")),
            !hourly && !minutely ? QStringLiteral("YES") : QStringLiteral("NO"));
    }

    // Each number field: what is typed, what is stored, and the message of an
    // entry that is no number.
    void numberFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        const QString shift = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\STARTDATE_SHIFT_MINUTE");
        // Builds one row: field is the line edit's object name, key the configuration path it
        // stores into, stored the expected value, or empty when the entry must be refused.
        auto row = [&](const char *name, const char *field, const QString &key, const char *typed,
                       const char *stored) {
            QTest::newRow(name) << QString::fromLatin1(field) << key << QString::fromLatin1(typed)
                                << QString::fromLatin1(stored);
        };
        // Hours clamp into 0 to 23, so 25 stores 23 and -5 stores 0.
        row("daily hour 25", "dayTimeHour", kSchedule + QStringLiteral("DAILY_HOUR"), "25", "23");
        row("daily hour -5", "dayTimeHour", kSchedule + QStringLiteral("DAILY_HOUR"), "-5", "0");
        row("daily hour x", "dayTimeHour", kSchedule + QStringLiteral("DAILY_HOUR"), "x", "");
        // Half rounds to even: 8 is even, so 7.5 gives 8.
        row("daily hour 7.5 to even", "dayTimeHour", kSchedule + QStringLiteral("DAILY_HOUR"), "7.5", "8");
        row("daily minute 60", "dayTimeMinutes", kSchedule + QStringLiteral("DAILY_MINUTE"), "60", "59");
        row("hourly minute -1", "HourTimeMinutes", kSchedule + QStringLiteral("HOURLY_MINUTE"), "-1", "0");
        // This field does not clamp negatives to 0: -1 stores 10, while 0 is kept as 0 and 5000 is
        // capped at 1440.
        row("every -1 minutes", "MinutelyMinutes", kSchedule + QStringLiteral("MINUTELY_MINUTE"), "-1", "10");
        row("every 5000 minutes", "MinutelyMinutes", kSchedule + QStringLiteral("MINUTELY_MINUTE"), "5000",
            "1440");
        row("every 0 minutes", "MinutelyMinutes", kSchedule + QStringLiteral("MINUTELY_MINUTE"), "0", "0");
        // The start-date shift clamps to plus or minus 14400; 40000 lies outside the 16-bit range
        // and is refused rather than clamped.
        row("shift 20000", "txtTimeShift", shift, "20000", "14400");
        row("shift -20000", "txtTimeShift", shift, "-20000", "-14400");
        row("shift past 16 bits", "txtTimeShift", shift, "40000", "");
    }
    void numberFields()
    {
        QFETCH(QString, field);
        QFETCH(QString, key);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        UiTestApp t;
        // The value before the window opens; after a refusal both the key and the field must still
        // hold it.
        const QString before = Get(key);
        CommonConfigNTSvc window;
        auto *edit = Child<QLineEdit>(&window, qPrintable(field));
        Type(edit, typed);
        Trigger(&window, "check");
        if (stored.isEmpty()) {
            QCOMPARE(Get(key), before);
            // The reason depends on the input: "x" does not parse, while 40000 parses but lies
            // outside -32768 to 32767.
            const QString reason = typed == QLatin1String("x")
                ? QStringLiteral("'x' is no number.")
                : QStringLiteral("'") + typed + QStringLiteral("' is out of range (-32768 to 32767).");
            // A refusal raises two prompts: the field's reason naming its key, then the general
            // failure.
            QCOMPARE(t.ui.prompts(),
                (QStringList{
                    QStringLiteral("Invalid value provided for '") + key + QStringLiteral("': ") + reason,
                    QStringLiteral("Unable to apply settings")}));
            QCOMPARE(t.ui.boxes.value(0).title, QStringLiteral("Validation failed"));
            QCOMPARE(t.ui.boxes.value(0).style, 48);
            // After the refusal the field shows the stored value again.
            QCOMPARE(edit->text(), before);
        } else {
            // On success no box may appear; the failure text lists any prompts that did.
            QVERIFY2(t.ui.boxes.isEmpty(), qPrintable(t.ui.prompts().join(QLatin1Char('\n'))));
            QCOMPARE(Get(key), stored);
        }
    }

    void scheduleKeysWritten()
    {
        UiTestApp t;
        // 9999 is above the 1440 cap, so the field shows 1440 and that value is what gets saved.
        Set(kSchedule + QStringLiteral("MINUTELY_MINUTE"), QStringLiteral("9999"));
        // The stored start date is month first, then day, then year; the window holds it in ISO
        // order, and a picked date is written back in the stored order.
        Set(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"),
            QStringLiteral("03-05-2024 06:30:00"));
        CommonConfigNTSvc window;
        QCOMPARE(Child<QLineEdit>(&window, "MinutelyMinutes")->text(), QStringLiteral("1440"));
        auto *start = Child<QDateTimeEdit>(&window, "dtStart");
        QCOMPARE(start->dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            QStringLiteral("2024-03-05 06:30:00"));
        // The time is given in UTC; the saved text keeps the same wall-clock time, 00:15:00.
        start->setDateTime(QDateTime(QDate(2024, 4, 1), QTime(0, 15), Qt::UTC));
        Child<QRadioButton>(&window, "optHourly")->setChecked(true);
        // optCalcNone stores SUBMIT_CALC_REQUEST as NO and modeTest stores REAL_OPERATION_MODE as
        // NO.
        Child<QRadioButton>(&window, "optCalcNone")->setChecked(true);
        Child<QRadioButton>(&window, "modeTest")->setChecked(true);
        Trigger(&window, "save");
        QCOMPARE(t.ui.prompts(), QStringList{QStringLiteral("Saved successfully")});
        // Save writes the whole configuration to configPath; each expected element is searched for
        // in the raw bytes.
        const QByteArray file = ReadFile(t.app.configPath());
        for (const char *element : {"<DAILY>NO</DAILY>", "<HOURLY>YES</HOURLY>", "<MINUTELY>NO</MINUTELY>",
                 "<DEFAULT_LAST_RUN>04-01-2024 00:15:00</DEFAULT_LAST_RUN>",
                 "<SUBMIT_CALC_REQUEST>NO</SUBMIT_CALC_REQUEST>",
                 "<REAL_OPERATION_MODE>NO</REAL_OPERATION_MODE>", "<MINUTELY_MINUTE>1440</MINUTELY_MINUTE>"})
            QVERIFY2(file.contains(element), element);
    }

    void saveAsksForTheConfigurationPassword()
    {
        UiTestApp t;
        Set(QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG"), QStringLiteral("YES"));
        // The flag is saved first so the file on disk is protected; before keeps its bytes for the
        // unchanged comparison.
        QVERIFY(t.app.config().SaveConfig());
        const QByteArray before = ReadFile(t.app.configPath());
        CommonConfigNTSvc window;
        Type(Child<QLineEdit>(&window, "dayTimeHour"), QStringLiteral("4"));
        // passwordAnswer is what the scripted UI returns when the window asks for the password;
        // false refuses it.
        t.ui.passwordAnswer = false;
        Trigger(&window, "save");
        QCOMPARE(t.ui.passwordPrompts, 1);
        QCOMPARE(t.ui.prompts(), QStringList{QStringLiteral("Unable to save configuration")});
        // A refused password leaves the file byte for byte as it was, although the hour field was
        // changed.
        QCOMPARE(ReadFile(t.app.configPath()), before);
        t.ui.passwordAnswer = true;
        Trigger(&window, "save");
        // Every save asks again: the count reaches 2, and the changed hour is now in the file.
        QCOMPARE(t.ui.passwordPrompts, 2);
        QVERIFY(ReadFile(t.app.configPath()).contains("<DAILY_HOUR>4</DAILY_HOUR>"));
    }

    void unreadableStartDate()
    {
        UiTestApp t;
        Set(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"), QStringLiteral("not a date"));
        CommonConfigNTSvc window;
        // A start date that cannot be parsed fails the load with one prompt; the window is still
        // built.
        QCOMPARE(t.ui.prompts(), QStringList{QStringLiteral("Failed to refresh UI from CONFIG")});
        QCOMPARE(t.ui.boxes.value(0).style, 0);
    }

    // A window whose load failed saves nothing it did not load: the fields
    // it read show their values and are saved as shown, the unreadable start
    // date stays as the file holds it until the user picks a date, and the
    // service is not switched to test mode or off its calculation requests.
    void failedLoadSavesNothingItDidNotLoad()
    {
        UiTestApp t;
        const QString start = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN");
        Set(start, QStringLiteral("not a date"));
        Set(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\REAL_OPERATION_MODE"), QStringLiteral("YES"));
        Set(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SUBMIT_CALC_REQUEST"), QStringLiteral("YES"));
        Set(kSchedule + QStringLiteral("HOURLY"), QStringLiteral("YES"));
        Set(kSchedule + QStringLiteral("DAILY"), QStringLiteral("NO"));
        Set(kSchedule + QStringLiteral("HOURLY_MINUTE"), QStringLiteral("17"));
        CommonConfigNTSvc window;
        // The operation mode and the hourly minute were read, so keys loaded despite the failure
        // show their stored values.
        QVERIFY(Child<QRadioButton>(&window, "modeReal")->isChecked());
        QCOMPARE(Child<QLineEdit>(&window, "HourTimeMinutes")->text(), QStringLiteral("17"));
        // Saved without touching the date, so the date key keeps its raw text.
        Trigger(&window, "save");
        const QByteArray file = ReadFile(t.app.configPath());
        for (const char *element : {"<DEFAULT_LAST_RUN>not a date</DEFAULT_LAST_RUN>",
                 "<REAL_OPERATION_MODE>YES</REAL_OPERATION_MODE>",
                 "<SUBMIT_CALC_REQUEST>YES</SUBMIT_CALC_REQUEST>", "<HOURLY>YES</HOURLY>",
                 "<HOURLY_MINUTE>17</HOURLY_MINUTE>"})
            QVERIFY2(file.contains(element), element);

        // A date the user picks is then written.
        Child<QDateTimeEdit>(&window, "dtStart")
            ->setDateTime(QDateTime(QDate(2024, 4, 1), QTime(0, 15), Qt::UTC));
        Trigger(&window, "save");
        QVERIFY(ReadFile(t.app.configPath())
                    .contains("<DEFAULT_LAST_RUN>04-01-2024 00:15:00</DEFAULT_LAST_RUN>"));
    }

    // The main window's commands open the three windows.
    void mainWindowCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("window");
        QTest::newRow("Status And Control")
            << QStringLiteral("mnuNTstatus") << QStringLiteral("CommonNTControl");
        QTest::newRow("Automated Import Configuration")
            << QStringLiteral("mnuNtConfig") << QStringLiteral("CommonConfigNTSvc");
        QTest::newRow("Activity Log View")
            << QStringLiteral("mnuNTActLog") << QStringLiteral("CommonNTActivity");
        // The toolbar's setup button opens the activity view, the same window as the activity menu
        // entry.
        QTest::newRow("toolbar setup") << QStringLiteral("tbSetup") << QStringLiteral("CommonNTActivity");
    }
    void mainWindowCommands()
    {
        QFETCH(QString, command);
        QFETCH(QString, window);
        // The scripted UI is given the main window before loadWindow, and the application is given
        // the scripted UI.
        TestApp app;
        ScriptedWindowUi ui;
        CommonUI main;
        ui.setMainWindow(&main);
        app.setUi(&ui);
        Set(kServiceKey, kService);
        main.loadWindow();
        main.show();
        // A modal window is closed once it runs its own event loop (the
        // window's load lets events through before that).
        QString opened;
        QTimer closer;
        // Polls every 10 ms for a modal window; the first one found is recorded by object name and
        // closed, and the timer stops so later modal windows are left alone.
        connect(&closer, &QTimer::timeout, this, [&opened, &closer] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                opened = modal->objectName();
                closer.stop();
                modal->close();
            }
        });
        closer.start(10);
        // For a modal window trigger() returns only after the window's own event loop ends, which
        // the timer brings about.
        main.findChild<QAction *>(command)->trigger();
        // Nothing modal appeared, so the window is looked for among the visible top-level widgets
        // by object name.
        if (opened.isEmpty()) {
            // The activity view is modeless.
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->objectName() == window && w->isVisible()) {
                    opened = w->objectName();
                    QTRY_COMPARE(StatusPanels(w), QStringList({kService, QStringLiteral("Running")}));
                    w->close();
                }
            }
        }
        // Compares object names, so each opened window must carry its class name as object name.
        QCOMPARE(opened, window);
    }
};

// QTEST_MAIN creates the application; the moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(TestServiceWindowsStandIn)
#include "tst_servicewindows_standin.moc"
