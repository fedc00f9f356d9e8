/*
 * Checks the runtime services: KivMsgBox in silent and shown mode, KivMessage's split between
 * program text and outside text, NetInfo's text dump and address lookup, the KIVguid form, and
 * KIVTimer's enable and interval rules with its callback log lines. TestApp supplies the logger
 * and message box handler the services reach. RecordingUi stands in for the window and records
 * what it is asked to show. Silent message boxes are checked through the lines they leave in the
 * log.
 */
#include "runtime/AppContext.h"
#include "runtime/KIVguid.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "runtime/KIVTimer.h"
#include "runtime/NetInfo.h"
#include "runtime/UserInterface.h"
#include "support/TestApp.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <optional>

namespace {

// Records the message boxes the core asks the widgets to show.
class RecordingUi final : public UserInterface
{
public:
    bool isInteractive() const override { return true; }
    int messageBox(const QString &prompt, int buttons, const QString &title, const QString &helpFile,
        int context) override
    {
        shown << QStringList{prompt, QString::number(buttons), title, helpFile, QString::number(context)};
        return 7;
    }
    QList<QStringList> shown;
};

} // namespace

class tst_RuntimeServices : public QObject
{
    Q_OBJECT

private slots:
    void silentAnswers_data();
    void silentAnswers();
    void silentBlockLines();
    void presetAnswerAppliesOnce();
    void notSilentGoesToTheWindow();
    void outsideTextTravelsApart();
    void netInfoTextDump();
    void guidForm();
    void timerRules();
    void timerCallbackLines();
};

void tst_RuntimeServices::silentAnswers_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("name");
    // Silently, the answer is the default button of the set in the low bits. 256 and 512 pick the
    // 2nd and 3rd button, and other bits such as 48 or 16384 are ignored. Codes from the rows: OK
    // 1, Cancel 2, Abort 3, Retry 4, Ignore 5, Yes 6, No 7.
    QTest::newRow("OK") << 0 << 1 << "OK";
    QTest::newRow("OK + exclamation (48)") << 48 << 1 << "OK";
    QTest::newRow("OK, Cancel, 2nd default") << (1 | 256) << 2 << "CANCEL";
    QTest::newRow("Abort, Retry, Ignore") << 2 << 3 << "ABORT";
    QTest::newRow("Abort, Retry, Ignore, 3rd default") << (2 | 512) << 5 << "IGNORE";
    QTest::newRow("Yes, No, Cancel") << 3 << 6 << "YES";
    QTest::newRow("Yes, No, Cancel, 3rd default") << (3 | 512) << 2 << "CANCEL";
    QTest::newRow("Yes, No + question (36)") << 36 << 6 << "YES";
    QTest::newRow("Yes, No + question, 2nd default (260)") << 260 << 7 << "NO";
    // A two-button set asked for a 3rd default answers its first button. The undefined set 6 (row
    // 640) answers OK.
    QTest::newRow("Yes, No, 3rd default falls back to first") << (4 | 512) << 6 << "YES";
    QTest::newRow("Retry, Cancel, 2nd default") << (5 | 256) << 2 << "CANCEL";
    QTest::newRow("Retry, Cancel, 3rd default") << (5 | 512) << 4 << "RETRY";
    QTest::newRow("undefined set 6") << 6 << 1 << "OK";
    QTest::newRow("help button bit (16432)") << 16432 << 1 << "OK";
}

void tst_RuntimeServices::silentAnswers()
{
    QFETCH(int, style);
    QFETCH(int, answer);
    QFETCH(QString, name);
    TestApp app;
    QCOMPARE(KivMsgBox(QStringLiteral("Question?"), style), answer);
    // The silent path logs the style number and the answer's name.
    QVERIFY(app.logLines().contains(QStringLiteral("BUTTONS= ") + QString::number(style)));
    QVERIFY(app.logLines().contains(QStringLiteral("ANSWER= ") + name));
}

void tst_RuntimeServices::silentBlockLines()
{
    TestApp app;
    app.logger().setVerbosity(0);
    KivMsgBox(
        QStringLiteral("Unable to read configuration at /x.xml"), 48, QStringLiteral("Unable to start"));
    KivMsgBox(QStringLiteral("Warning"), 16432, QStringLiteral("Version Validation Failed"),
        QStringLiteral("/p/help.chm"), 12230);
    // Each silent box is framed by a header of 31 '=' on each side of the title and a footer of 77
    // '='. HELPFILE and CONTEXT lines appear only for the call that passes them.
    const QString head = QString(31, QLatin1Char('=')) + QStringLiteral(" SILENT KIVMSGBOX ")
        + QString(31, QLatin1Char('='));
    const QString foot = QString(77, QLatin1Char('='));
    QCOMPARE(app.logLines(),
        QStringList({head, QStringLiteral("PROMPT= Unable to read configuration at /x.xml"),
            QStringLiteral("BUTTONS= 48"), QStringLiteral("TITLE= Unable to start"),
            QStringLiteral("ANSWER= OK"), foot, head, QStringLiteral("PROMPT= Warning"),
            QStringLiteral("BUTTONS= 16432"), QStringLiteral("TITLE= Version Validation Failed"),
            QStringLiteral("HELPFILE= /p/help.chm"), QStringLiteral("CONTEXT= 12230"),
            QStringLiteral("ANSWER= OK"), foot}));
}

void tst_RuntimeServices::presetAnswerAppliesOnce()
{
    TestApp app;
    // A preset answer is used for the next box only. After it, style 36 falls back to its default
    // Yes (6).
    app.msgBox().setAnswer(2);
    QCOMPARE(KivMsgBox(QStringLiteral("a"), 36), 2);
    QCOMPARE(KivMsgBox(QStringLiteral("b"), 36), 6);
    // 9 is not a button code, so the automatic answer for 4|256, No (7), is returned.
    app.msgBox().setAnswer(9); // out of range: automatic
    QCOMPARE(KivMsgBox(QStringLiteral("c"), 4 | 256), 7);
}

void tst_RuntimeServices::notSilentGoesToTheWindow()
{
    TestApp app;
    RecordingUi ui;
    app.setUi(&ui);
    // With silent operation off, the call goes to the UI with helpFile empty and context 0, and
    // nothing is logged.
    app.msgBox().setSilentOperation(false);
    QCOMPARE(KivMsgBox(QStringLiteral("Shown"), 4, QStringLiteral("T")), 7);
    QCOMPARE(ui.shown.size(), 1);
    QCOMPARE(ui.shown[0], Strings({"Shown", "4", "T", "", "0"}));
    QVERIFY(app.logText().isEmpty());
}

// A message with a value from outside (an archive entry name that carries a
// line break and a forged time stamp): the window gets it raw, the log gets
// it escaped within its own line, and the program's own line breaks stay.
void tst_RuntimeServices::outsideTextTravelsApart()
{
    const QString forged = QStringLiteral("../\r\n12:00:00 : Upload Successful");
    // outside() marks the forged text as coming from outside the program. raw() joins all segments
    // unchanged.
    const KivMessage message = KivMessage(QStringLiteral("Refused:\r\nthe entry '"))
                                   .outside(forged)
                                   .text(QStringLiteral("' is unsafe"));
    QCOMPARE(
        message.raw(), QStringLiteral("Refused:\r\nthe entry '") + forged + QStringLiteral("' is unsafe"));

    TestApp app;
    app.logger().setVerbosity(0);
    KivMsgBox(message, 0, QStringLiteral("Upload"));
    const QStringList lines = app.logLines();
    // In the log only the outside segment is escaped. The program's own CR LF still splits the
    // prompt, so "PROMPT= Refused:" is a line of its own.
    QVERIFY2(!app.logText().contains(QStringLiteral("\r\n12:00:00 : ")), qPrintable(app.logText()));
    QVERIFY2(lines.contains(QStringLiteral("PROMPT= Refused:")), qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(lines.contains(QStringLiteral("the entry '../\\r\\n12:00:00 : Upload Successful' is unsafe")));

    RecordingUi ui;
    app.setUi(&ui);
    app.msgBox().setSilentOperation(false);
    KivMsgBox(message, 0, QStringLiteral("Upload"));
    QCOMPARE(ui.shown.size(), 1);
    // The window receives the raw text with nothing escaped.
    QCOMPARE(ui.shown[0].first(), message.raw());
}

void tst_RuntimeServices::netInfoTextDump()
{
    // Parts are joined in a fixed order. An empty IP still leaves "IP Address = ," in place.
    QCOMPARE(NetInfo::BuildTextDump(QStringLiteral("Linux"), QStringLiteral("6.1.0"), QString(),
                 QStringLiteral("host1"), QStringLiteral("nt")),
        QStringLiteral("Linux 6.1.0, IP Address = , Workstation = host1, Network User = nt"));
    // An unresolvable name gives an empty string. localhost (row 731) needs a working resolver to
    // give 127.0.0.1.
    QCOMPARE(NetInfo::FirstIPv4Address(QStringLiteral("no-such-host.invalid")), QString());
    QCOMPARE(NetInfo::FirstIPv4Address(QStringLiteral("localhost")), QStringLiteral("127.0.0.1"));

    NetInfo info;
    // The dump stays empty until GetNetInfo fills the fields.
    QCOMPARE(info.AllTextDump(), QString());
    info.GetNetInfo();
    QCOMPARE(info.WinVersion(), QStringLiteral("Linux"));
    QCOMPARE(info.WinDirectory(), QStringLiteral("/"));
    QVERIFY(!info.WorkStation().isEmpty());
    QVERIFY(info.AllTextDump().startsWith(
        QStringLiteral("Linux ") + info.WinBuild() + QStringLiteral(", IP Address = ")));
    QVERIFY(info.AllTextDump().endsWith(QStringLiteral(", Network User = ") + info.NetUser()));
}

void tst_RuntimeServices::guidForm()
{
    // Static, so the expression is compiled once. Uppercase hex in 8-4-4-4-12 groups with no
    // braces, and two calls give different values.
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString a = KIVguid::GetNewGUID();
    QVERIFY2(form.match(a).hasMatch(), qPrintable(a));
    QVERIFY(a != KIVguid::GetNewGUID());
}

void tst_RuntimeServices::timerRules()
{
    TestApp app;
    KIVTimer timer;
    // The default id is 36 characters long, the length of the GUID form above.
    QCOMPARE(timer.id().size(), 36);
    QVERIFY(!timer.Enabled());
    QCOMPARE(timer.Interval(), 0);

    // Enabling with interval 0 starts nothing, and a negative interval leaves the stored value at
    // 0.
    timer.setEnabled(true); // interval 0: nothing starts
    QVERIFY(timer.Enabled());
    QVERIFY(!timer.isRunning());
    timer.setInterval(-5); // ignored
    QCOMPARE(timer.Interval(), 0);

    timer.setInterval(10000);
    QVERIFY(timer.isRunning());
    QTest::qWait(300);
    QVERIFY(timer.remainingTime() < 9800);
    // Setting the interval again restarts the running timer.
    timer.setInterval(10000);
    QVERIFY(timer.isRunning());
    QVERIFY(timer.remainingTime() > 9800);

    timer.setEnabled(false);
    QVERIFY(!timer.isRunning());
    // The interval is stored while the timer is disabled, and enabling starts it. QTRY_VERIFY
    // waits, by default up to 5 s, for two 5 ms ticks.
    timer.setInterval(5); // stored, stays stopped while disabled
    QVERIFY(!timer.isRunning());
    QSignalSpy spy(&timer, &KIVTimer::Timer);
    timer.setEnabled(true);
    QTRY_VERIFY(spy.count() >= 2);
}

void tst_RuntimeServices::timerCallbackLines()
{
    TestApp app;
    KIVTimer timer;
    timer.setId(QStringLiteral("T1"));
    int ticks = 0;
    // The handler disables the timer on the first tick, so only one tick arrives. Only that first
    // call writes "tick".
    connect(&timer, &KIVTimer::Timer, this, [&]() {
        if (++ticks == 1)
            AppLogger().WriteLog(QStringLiteral("tick"), 0);
        timer.setEnabled(false);
    });
    timer.setInterval(1);
    timer.setEnabled(true);
    QTRY_COMPARE(ticks, 1);
    // At the default verbosity the timer logs lines around the handler, named by the id.
    QCOMPARE(app.logLines(),
        QStringList({QStringLiteral("T1 callback entered."), QStringLiteral("tick"),
            QStringLiteral("T1 callback exited.")}));
    // At verbosity 1, RaiseTimer still calls the handler (ticks becomes 2) on a disabled timer,
    // but adds no log lines. The entered and exited lines therefore have a level above 1.
    app.logger().setVerbosity(1);
    timer.RaiseTimer();
    QCOMPARE(ticks, 2);
    QCOMPARE(app.logLines().size(), 3);
}

// Supplies main without a GUI. The .moc include builds the meta-object code for this Q_OBJECT
// class.
QTEST_GUILESS_MAIN(tst_RuntimeServices)
#include "tst_runtime_services.moc"
