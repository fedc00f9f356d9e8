// The service controller and watcher against a stand-in for systemd's
// manager on a private D-Bus bus (systemd cannot run here): the state texts
// and colours of every unit state, the errors of a missing unit, a missing
// manager and no bus, the start/stop/pause/continue requests as the manager
// receives them, the watcher's initialisation rules and timers, and the log
// view through the pointer file.

#include "runtime/AppContext.h"
#include "service/KIVntSvcCM.h"
#include "service/KIVntSvcWatcher.h"
#include "support/TestApp.h"
#include "SystemdStandIn.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// The full unit name the manager knows; kService below is expected to map onto it through
// UnitName.
const QString kUnit = QStringLiteral("norvtamo-r52817@plant1.service");
// The configured name of a template instance, without the suffix.
const QString kService = QStringLiteral("norvtamo-r52817@plant1");

// Keeps the last caption and colour the watcher gave, so a test can read what the label shows;
// colour stays nullopt until setBackColor is called, which tells "never coloured" apart from any
// colour value.
struct RecordingLabel final : ServiceStatusLabel
{
    void setCaption(const QString &text) override { caption = text; }
    void setBackColor(qint32 colour) override { this->colour = colour; }
    QString caption;
    std::optional<qint32> colour;
};

// The text starts as "(untouched)" and writes counts each call, so an empty text set by the
// watcher differs from no write at all.
struct RecordingLog final : ServiceLogView
{
    void setText(const QString &t) override
    {
        text = t;
        ++writes;
    }
    QString text = QStringLiteral("(untouched)");
    int writes = 0;
};

// Truncates, so rewriting a pointer file replaces its whole contents. The QtTest macros return
// from this helper only: a failure is recorded, but the calling test carries on.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

// One SystemdStandIn serves the whole test case; init() resets its unit, call log and delay before
// each test function.
class TestServiceControlStandIn : public QObject
{
    Q_OBJECT

    std::unique_ptr<SystemdStandIn> m_manager;

    // Builds a new controller on the private bus on each call, so a test never inherits another
    // controller's lastError.
    KIVntSvcCM cm() const { return KIVntSvcCM(m_manager->bus()); }

private slots:
    void initTestCase()
    {
        m_manager = std::make_unique<SystemdStandIn>();
        QVERIFY2(m_manager->isValid(), qPrintable(m_manager->error()));
    }
    // Earlier tests leave the unit stopped, removed or changed, calls logged and a delay set;
    // without this reset they would leak into the next test.
    void init()
    {
        QVERIFY(m_manager->setUnit(kUnit, QStringLiteral("inactive")));
        QVERIFY(m_manager->clearCalls());
        QVERIFY(m_manager->setDelay(0));
    }

    // The rows expect names to be trimmed, ".service" to be appended when missing and kept when
    // present, and every other unit type, an inner blank, a slash or an empty name to give an
    // empty unit name.
    void unitNames_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("unit");
        QTest::newRow("template instance") << kService << kUnit;
        QTest::newRow("with its suffix") << kUnit << kUnit;
        // Trimmed, with the letter case kept as given.
        QTest::newRow("blanks around") << QStringLiteral(" Norv_TAMO_R52817_Interface ")
                                       << QStringLiteral("Norv_TAMO_R52817_Interface.service");
        // Only a service can be this program's.
        QTest::newRow("another unit type") << QStringLiteral("backup.timer") << QString();
        QTest::newRow("a blank inside") << QStringLiteral("Norv TAMO") << QString();
        QTest::newRow("a slash") << QStringLiteral("../etc/passwd") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void unitNames()
    {
        QFETCH(QString, service);
        QFETCH(QString, unit);
        // UnitName is static and needs no bus.
        QCOMPARE(KIVntSvcCM::UnitName(service), unit);
    }

    // Each state of the unit as the manager reports it, the text it gives
    // and what the status label shows.
    void stateTextsAndColours_data()
    {
        QTest::addColumn<QString>("activeState");
        QTest::addColumn<QString>("freezerState");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        // -1 stands for "no colour": the comparison below turns it into std::nullopt.
        QTest::addColumn<int>("colour"); // -1: unchanged
        const int green = KIVntSvcWatcher::ColourGreen;
        const int red = KIVntSvcWatcher::ColourRed;
        const QString running = QStringLiteral("running");
        // The text and caption columns get the same value: for each known state the label caption
        // equals the status text.
        auto row = [&](const char *name, const char *active, const QString &freezer, const char *text,
                       int colour) {
            QTest::newRow(name) << QString::fromLatin1(active) << freezer << QString::fromLatin1(text)
                                << QString::fromLatin1(text) << colour;
        };
        // Only active and reloading with a running freezer are green; every other known state is
        // red.
        row("active", "active", running, "Running", green);
        row("reloading", "reloading", running, "Running", green);
        row("inactive", "inactive", running, "Stopped", red);
        row("failed", "failed", running, "Stopped", red);
        row("activating", "activating", running, "Start Pending", red);
        row("deactivating", "deactivating", running, "Stop Pending", red);
        // The freezer state decides over the active state: an active unit that is frozen reads
        // "Paused", not "Running".
        row("frozen", "active", QStringLiteral("frozen"), "Paused", red);
        row("freezing", "active", QStringLiteral("freezing"), "Pause Pending", red);
        row("thawing", "active", QStringLiteral("thawing"), "Continue Pending", red);
        // An unknown state gives an empty text, hence an empty caption and no colour change.
        row("a state systemd may add", "maintenance", running, "", -1);
    }
    void stateTextsAndColours()
    {
        QFETCH(QString, activeState);
        QFETCH(QString, freezerState);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QFETCH(int, colour);
        // The unit's ExecStart keeps the default, this test program with NTSERVICE, so the
        // controller takes it for its own service.
        QVERIFY(m_manager->setUnit(kUnit, activeState, freezerState));
        // An empty computer name means this computer.
        QCOMPARE(cm().ServiceStatus(QString(), kService), text);
        QCOMPARE(KIVntSvcWatcher::StatusCaption(text), caption);
        QCOMPARE(
            KIVntSvcWatcher::StatusColour(text), colour < 0 ? std::nullopt : std::optional<qint32>(colour));
    }

    void errors_data()
    {
        // The bus column chooses the connection that errors() builds.
        QTest::addColumn<QString>("bus"); // "standin", "no manager", "none"
        QTest::addColumn<QString>("computer");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("status");
        QTest::newRow("unknown unit") << QStringLiteral("standin") << QString()
                                      << QStringLiteral("other-collector") << KIVntSvcCM::StatusNotFound();
        // A name UnitName rejects also reads as not found.
        QTest::newRow("no unit name") << QStringLiteral("standin") << QString() << QStringLiteral("Norv TAMO")
                                      << KIVntSvcCM::StatusNotFound();
        // A bus without a manager and no bus at all give the same status.
        QTest::newRow("bus without a manager")
            << QStringLiteral("no manager") << QString() << kService << KIVntSvcCM::StatusNoManager();
        QTest::newRow("no bus") << QStringLiteral("none") << QString() << kService
                                << KIVntSvcCM::StatusNoManager();
        // Another computer's name is answered as no manager; "localhost" counts as this computer
        // and reads the unit's real state.
        QTest::newRow("another computer") << QStringLiteral("standin") << QStringLiteral("plant-server-2")
                                          << kService << KIVntSvcCM::StatusNoManager();
        QTest::newRow("this computer by name") << QStringLiteral("standin") << QStringLiteral("localhost")
                                               << kService << QStringLiteral("Stopped");
    }
    void errors()
    {
        QFETCH(QString, bus);
        QFETCH(QString, computer);
        QFETCH(QString, service);
        QFETCH(QString, status);
        // Holds the bare bus for the whole test so its connection stays usable while the status is
        // read.
        std::unique_ptr<SystemdStandIn> bare;
        QDBusConnection connection = m_manager->bus();
        if (bus == QLatin1String("no manager")) {
            bare = std::make_unique<SystemdStandIn>(SystemdStandIn::Manager::Absent);
            QVERIFY2(bare->isValid(), qPrintable(bare->error()));
            connection = bare->bus();
        } else if (bus == QLatin1String("none")) {
            // The socket does not exist, so the connection named "none" is not connected.
            connection = QDBusConnection::connectToBus(
                QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
        }
        const KIVntSvcCM manager(connection);
        QCOMPARE(manager.ServiceStatus(computer, service), status);
        // Only error statuses, known by their "ERROR:" prefix, are checked for "N/A" on red; the
        // "localhost" row gives a state and skips this.
        if (status.startsWith(QLatin1String("ERROR:"))) {
            QCOMPARE(KIVntSvcWatcher::StatusCaption(status), QStringLiteral("N/A"));
            QCOMPARE(
                KIVntSvcWatcher::StatusColour(status), std::optional<qint32>(KIVntSvcWatcher::ColourRed));
        }
    }

    // Start and stop ask for a "replace" job; pause and continue freeze and
    // thaw the unit. A request the manager refuses fails without a message.
    void requests()
    {
        KIVntSvcCM manager = cm();
        QVERIFY(manager.vbStartService(QString(), kService));
        QCOMPARE(manager.ServiceStatus(QString(), kService), QStringLiteral("Running"));
        QVERIFY(manager.vbPauseService(QString(), kService));
        QCOMPARE(manager.ServiceStatus(QString(), kService), QStringLiteral("Paused"));
        QVERIFY(manager.vbContinueService(QString(), kService));
        QCOMPARE(manager.ServiceStatus(QString(), kService), QStringLiteral("Running"));
        QVERIFY(manager.vbStopService(QString(), kService));
        QCOMPARE(manager.ServiceStatus(QString(), kService), QStringLiteral("Stopped"));
        // The stopped unit cannot be frozen: the manager refuses, and lastError begins with the
        // D-Bus error name it sent.
        QVERIFY(!manager.vbPauseService(QString(), kService));
        QVERIFY2(manager.lastError().startsWith(QLatin1String("org.freedesktop.systemd1.UnitInactive")),
            qPrintable(manager.lastError()));
        // Not this program's unit: the request fails before any start is sent.
        QVERIFY(!manager.vbStartService(QString(), QStringLiteral("other-collector")));
        // Each request first makes sure the unit is this program's service.
        const QString load = QStringLiteral("LoadUnit ") + kUnit;
        // Traced: each accepted request logs a LoadUnit and its job; each ServiceStatus logs one
        // LoadUnit. Start gives load and StartUnit, status load; pause load and FreezeUnit, status
        // load; continue load and ThawUnit, status load; stop load and StopUnit, status load. The
        // refused pause still reaches the manager (load, FreezeUnit), while the unknown service
        // stops at its LoadUnit: 15 entries.
        const QStringList expected = {
            load,
            QStringLiteral("StartUnit ") + kUnit + QStringLiteral(" replace"),
            load,
            load,
            QStringLiteral("FreezeUnit ") + kUnit,
            load,
            load,
            QStringLiteral("ThawUnit ") + kUnit,
            load,
            load,
            QStringLiteral("StopUnit ") + kUnit + QStringLiteral(" replace"),
            load,
            load,
            QStringLiteral("FreezeUnit ") + kUnit,
            QStringLiteral("LoadUnit other-collector.service"),
        };
        // The log was emptied by init(), so the list holds this test's calls alone.
        QCOMPARE(m_manager->calls(), expected);
    }

    // Only a service that runs this program with NTSERVICE is watched or
    // steered: a configured name that reaches another unit is "not found",
    // and no start or stop is ever sent for it.
    void onlyThisProgramsServiceIsSteered_data()
    {
        QTest::addColumn<QString>("service"); // as configured
        QTest::addColumn<QString>("execPath"); // "self": this program; "link": a link to it
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("ours");
        // The argument list that marks a run as a service.
        const QStringList service{QStringLiteral("NTSERVICE")};
        // It runs this program with NTSERVICE, but a target is not a service unit.
        QTest::newRow("a target") << QStringLiteral("reboot.target") << QStringLiteral("self") << service
                                  << false;
        QTest::newRow("another program's service")
            << QStringLiteral("ssh") << QStringLiteral("/usr/sbin/sshd") << QStringList{QStringLiteral("-D")}
            << false;
        // NTSERVICE alone is not enough: the program must be this one.
        QTest::newRow("another program with NTSERVICE")
            << QStringLiteral("imposter") << QStringLiteral("/bin/true") << service << false;
        // This program, but without NTSERVICE.
        QTest::newRow("this program, not as a service") << QStringLiteral("runner") << QStringLiteral("self")
                                                        << QStringList{QStringLiteral("--run-once")} << false;
        // An empty path makes setUnit publish no ExecStart.
        QTest::newRow("no ExecStart") << QStringLiteral("bare") << QString() << service << false;
        QTest::newRow("this program") << kService << QStringLiteral("self") << service << true;
        // The link leads to this program and is accepted as it.
        QTest::newRow("this program by a link") << kService << QStringLiteral("link") << service << true;
        QTest::newRow("any letter case of NTSERVICE")
            << kService << QStringLiteral("self") << QStringList{QStringLiteral("ntService")} << true;
    }
    void onlyThisProgramsServiceIsSteered()
    {
        QFETCH(QString, service);
        QFETCH(QString, execPath);
        QFETCH(QStringList, arguments);
        QFETCH(bool, ours);
        // The directory holds the link and must outlive the checks.
        QTemporaryDir dir;
        if (execPath == QLatin1String("self")) {
            execPath = SystemdStandIn::OwnProgram();
        } else if (execPath == QLatin1String("link")) {
            execPath = dir.filePath(QStringLiteral("norvtamo-r52817"));
            QVERIFY(QFile::link(SystemdStandIn::OwnProgram(), execPath));
        }
        const QString unit
            = service.contains(QLatin1Char('.')) ? service : service + QStringLiteral(".service");
        // Active, so a unit taken as ours reads "Running".
        QVERIFY(m_manager->setUnit(
            unit, QStringLiteral("active"), QStringLiteral("running"), execPath, arguments));
        // Only the calls of this row's requests are checked below.
        QVERIFY(m_manager->clearCalls());

        KIVntSvcCM manager = cm();
        QCOMPARE(manager.ServiceStatus(QString(), service),
            ours ? QStringLiteral("Running") : KIVntSvcCM::StatusNotFound());
        // For a unit that is ours both requests succeed; for any other both fail.
        QCOMPARE(manager.vbStopService(QString(), service), ours);
        QCOMPARE(manager.vbStartService(QString(), service), ours);
        const QStringList calls = m_manager->calls();
        // LoadUnit calls are allowed for every row; a StartUnit or StopUnit only for ours. The
        // failure message lists all calls.
        for (const QString &call : calls) {
            QVERIFY2(ours
                    || (!call.startsWith(QLatin1String("StartUnit"))
                        && !call.startsWith(QLatin1String("StopUnit"))),
                qPrintable(calls.join(QLatin1Char('\n'))));
        }
    }

    void watcherNeedsInit()
    {
        TestApp app;
        KIVntSvcWatcher watcher(cm());
        RecordingLabel label;
        RecordingLog log;
        QString error;
        // Without Init both init methods refuse and give the same message.
        QVERIFY(!watcher.InitServiceControl(kService, &label, error));
        QCOMPARE(error, QStringLiteral("General Init must be performed before calling InitServiceControl()"));
        QVERIFY(!watcher.InitLogView(&log, error));
        QCOMPARE(error, QStringLiteral("General Init must be performed before calling InitServiceControl()"));
        // Enabling either refresh before Init leaves its timer stopped.
        watcher.EnableStatusAutoRefresh(5);
        watcher.EnableLogAutoRefresh(5, 100);
        QVERIFY(!watcher.statusTimer().isRunning());
        QVERIFY(!watcher.logTimer().isRunning());
    }

    // The opening check: refused at once for an empty name; otherwise the
    // service is bound with the label on the unknown state, and the
    // manager's answer keeps it bound or unbinds it with the reason.
    void watcherServiceControl_data()
    {
        QTest::addColumn<QString>("service");
        // asked: InitServiceControl returns true and the opening check is out; bound: the check's
        // answer.
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("bound");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("caption");
        // The leading blanks are trimmed: the bound name equals kService.
        QTest::newRow("bound") << QStringLiteral("  ") + kService << true << true << QString()
                               << QStringLiteral("Running");
        // A name of blanks only is empty after trimming: refused at once, with no check sent.
        QTest::newRow("empty name") << QStringLiteral("  ") << false << false
                                    << QStringLiteral("Empty service name provided") << QString();
        // The check goes out, and its answer unbinds the name with a message that names it; the
        // label shows "N/A".
        QTest::newRow("unknown") << QStringLiteral("other-collector") << true << false
                                 << QStringLiteral("Service not found (other-collector)")
                                 << QStringLiteral("N/A");
    }
    void watcherServiceControl()
    {
        QFETCH(QString, service);
        QFETCH(bool, asked);
        QFETCH(bool, bound);
        QFETCH(QString, error);
        QFETCH(QString, caption);
        TestApp app;
        // Active, so a bound label reads "Running" after the answer.
        QVERIFY(m_manager->setUnit(kUnit, QStringLiteral("active")));
        KIVntSvcWatcher watcher(cm());
        // Init must come first; it also names both timers.
        QVERIFY(watcher.Init(7));
        QCOMPARE(watcher.statusTimer().id(), QStringLiteral("SVCCOM_Status_Timer"));
        QCOMPARE(watcher.logTimer().id(), QStringLiteral("SVCCOM_Log_Timer"));
        // Each signal carries the bound flag first and the error text second.
        QSignalSpy checked(&watcher, &KIVntSvcWatcher::ServiceControlChecked);
        RecordingLabel label;
        // Preset so the test can tell whether InitServiceControl writes the message: it is emptied
        // on success.
        QString message = QStringLiteral("(untouched)");
        QCOMPARE(watcher.InitServiceControl(service, &label, message), asked);
        QCOMPARE(watcher.checkingService(), asked);
        // A refused name binds nothing: enabling the status refresh leaves the timer stopped, and
        // no check signal comes.
        if (!asked) {
            QCOMPARE(message, error);
            QVERIFY(watcher.NTserviceNAME().isEmpty());
            watcher.EnableStatusAutoRefresh(3);
            QVERIFY(!watcher.statusTimer().isRunning());
            // Lets pending events run, so a late signal would be counted.
            QTest::qWait(50);
            QCOMPARE(checked.count(), 0);
            return;
        }
        // Bound at once, the label on the unknown state until the answer.
        QVERIFY(message.isEmpty());
        // The unknown state, like the "maintenance" row: empty caption and no colour.
        QCOMPARE(label.caption, QString());
        QCOMPARE(label.colour, std::nullopt);
        // Enabling while the check is out starts the timer at once.
        watcher.EnableStatusAutoRefresh(3);
        QVERIFY(watcher.statusTimer().isRunning());
        // The answer comes over D-Bus later; QTRY_COMPARE runs the event loop until it does.
        QTRY_COMPARE(checked.count(), 1);
        QCOMPARE(checked.at(0).at(0).toBool(), bound);
        QCOMPARE(checked.at(0).at(1).toString(), error);
        QVERIFY(!watcher.checkingService());
        QCOMPARE(label.caption, caption);
        QCOMPARE(watcher.NTserviceNAME(), bound ? kService : QString());
        // The status timer runs on only with a bound service.
        QCOMPARE(watcher.statusTimer().isRunning(), bound);
        if (!bound) {
            // The unbound service reads as an error: "N/A" on red.
            QCOMPARE(label.colour, std::optional<qint32>(KIVntSvcWatcher::ColourRed));
            // Nothing refreshes the unbound label any more.
            watcher.myTimer_Timer();
            label.caption = QStringLiteral("(untouched)");
            QTest::qWait(50);
            QCOMPARE(label.caption, QStringLiteral("(untouched)"));
            return;
        }
        // 3 seconds become 3000 milliseconds.
        QCOMPARE(watcher.statusTimer().Interval(), 3000);
        // The state changes without the watcher knowing; only a refresh can show it.
        QVERIFY(m_manager->setUnit(kUnit, QStringLiteral("deactivating")));
        // The refreshes and requests answer later: the label follows.
        watcher.myTimer_Timer();
        QTRY_COMPARE(label.caption, QStringLiteral("Stop Pending"));
        QCOMPARE(label.colour, std::optional<qint32>(KIVntSvcWatcher::ColourRed));
        watcher.StartNTservice();
        QTRY_COMPARE(label.caption, QStringLiteral("Running"));
        QCOMPARE(label.colour, std::optional<qint32>(KIVntSvcWatcher::ColourGreen));
        watcher.StopNTservice();
        QTRY_COMPARE(label.caption, QStringLiteral("Stopped"));
        // The manager goes away: the label shows N/A on red.
        QVERIFY(m_manager->removeUnit(kUnit));
        watcher.myTimer_Timer();
        QTRY_COMPARE(label.caption, QStringLiteral("N/A"));
        QCOMPARE(label.colour, std::optional<qint32>(KIVntSvcWatcher::ColourRed));
    }

    // A refresh asked while the opening check is out follows its answer
    // instead of asking the manager twice at once.
    void refreshDuringTheOpeningCheckFollowsIt()
    {
        TestApp app;
        QVERIFY(m_manager->setUnit(kUnit, QStringLiteral("active")));
        // Each answer comes 300 ms late, so the opening check is still out when the refresh below
        // is asked.
        QVERIFY(m_manager->setDelay(300));
        KIVntSvcWatcher watcher(cm());
        QVERIFY(watcher.Init(1));
        QSignalSpy checked(&watcher, &KIVntSvcWatcher::ServiceControlChecked);
        RecordingLabel label;
        QString error;
        // The state changes once the check has its answer: only the
        // refresh asked meanwhile can show it.
        QString shownAtAnswer;
        // Runs when the check's answer arrives: it records the caption shown then and changes the
        // state, which only a later request can read.
        connect(&watcher, &KIVntSvcWatcher::ServiceControlChecked, this, [&] {
            shownAtAnswer = label.caption;
            m_manager->setUnit(kUnit, QStringLiteral("activating"));
        });
        QVERIFY(watcher.InitServiceControl(kService, &label, error));
        // Asked while the check is out. Had it asked at once, its answer would read "active" and
        // show "Running"; "Start Pending" proves it asked after the check's answer.
        watcher.myTimer_Timer();
        // Allows far more than the 300 ms delay per answer.
        QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 1, 10000);
        QCOMPARE(shownAtAnswer, QStringLiteral("Running"));
        QTRY_COMPARE_WITH_TIMEOUT(label.caption, QStringLiteral("Start Pending"), 10000);
    }

    void watcherWithoutManager()
    {
        TestApp app;
        SystemdStandIn bare(SystemdStandIn::Manager::Absent);
        QVERIFY2(bare.isValid(), qPrintable(bare.error()));
        KIVntSvcWatcher watcher{KIVntSvcCM(bare.bus())};
        QVERIFY(watcher.Init(1));
        QSignalSpy checked(&watcher, &KIVntSvcWatcher::ServiceControlChecked);
        RecordingLabel label;
        QString error;
        // Returns true: the check still goes out, and only its answer tells that no manager is
        // there.
        QVERIFY(watcher.InitServiceControl(kService, &label, error));
        QTRY_COMPARE(checked.count(), 1);
        QCOMPARE(checked.at(0).at(0).toBool(), false);
        QCOMPARE(checked.at(0).at(1).toString(), QStringLiteral("Unable to connect to service manager"));
        QVERIFY(watcher.NTserviceNAME().isEmpty());
    }

    // Lines split only at CRLF, and each is written back with a CRLF. "a\r\nb\r\n" splits into
    // "a", "b" and an empty last piece, which comes first as a lone CRLF: "\r\nb\r\na\r\n". Empty
    // text gives no lines at all.
    void reverseLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reversed");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("lines with a final break")
            << QStringLiteral("a\r\nb\r\n") << QStringLiteral("\r\nb\r\na\r\n");
        QTest::newRow("cut first line, no final break")
            << QStringLiteral("t a\r\nb") << QStringLiteral("b\r\nt a\r\n");
        QTest::newRow("a lone LF stays in its line")
            << QStringLiteral("a\nb\r\nc") << QStringLiteral("c\r\na\nb\r\n");
    }
    void reverseLines()
    {
        QFETCH(QString, text);
        QFETCH(QString, reversed);
        QCOMPARE(KIVntSvcWatcher::ReverseLines(text), reversed);
    }

    // The log view reads the file the pointer file names: a file shorter
    // than the buffer whole, a longer one by exactly its last bytes of the
    // buffer's size; newest line first.
    void logView_data()
    {
        // The log is 55 bytes: lines of 18, 19 and 18 bytes, each with its CRLF.
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<int>("buffer");
        QTest::addColumn<QString>("shown");
        const QByteArray log = "10:00:00 : first\r\n10:00:01 : second\r\n10:00:02 : third\r\n";
        QTest::newRow("shorter than the buffer")
            << log << 1024
            << QStringLiteral("\r\n10:00:02 : third\r\n10:00:01 : second\r\n10:00:00 : first\r\n");
        QTest::newRow("as long as the buffer")
            << log << int(log.size())
            << QStringLiteral("\r\n10:00:02 : third\r\n10:00:01 : second\r\n10:00:00 : first\r\n");
        // The last 26 bytes are the third line (18) and "second\r\n" (8); the cut second line
        // reads "second".
        QTest::newRow("longer than the buffer")
            << log << 26 << QStringLiteral("\r\n10:00:02 : third\r\nsecond\r\n");
        // The last byte is the lone LF, one line without a CRLF: "\n" plus CRLF.
        QTest::newRow("buffer ends inside the final break") << log << 1 << QStringLiteral("\n\r\n");
        // A buffer of zero reads nothing and shows empty text.
        QTest::newRow("no buffer") << log << 0 << QString();
        QTest::newRow("empty log") << QByteArray() << 1024 << QString();
    }
    void logView()
    {
        QFETCH(QByteArray, log);
        QFETCH(int, buffer);
        QFETCH(QString, shown);
        TestApp app;
        const QString logPath = app.logDir() + QStringLiteral("/12_01_2021__13_05_09_ntservice.log");
        WriteFile(logPath, log);
        // The pointer file holds the log's path and a CRLF.
        WriteFile(app.filePath(QStringLiteral("norvtamo-r52817.log_handle")), logPath.toUtf8() + "\r\n");
        KIVntSvcWatcher watcher(cm());
        QVERIFY(watcher.Init(1));
        RecordingLog view;
        QString error = QStringLiteral("(untouched)");
        QVERIFY(watcher.InitLogView(&view, error));
        QVERIFY(error.isEmpty());
        QCOMPARE(watcher.LastLogFilePath(), logPath);
        // 2 seconds become 2000 milliseconds; the buffer size is given here.
        watcher.EnableLogAutoRefresh(2, buffer);
        QVERIFY(watcher.logTimer().isRunning());
        QCOMPARE(watcher.logTimer().Interval(), 2000);
        // Ticks directly rather than waiting for the timer.
        watcher.mylogTimer_Timer();
        QCOMPARE(view.text, shown);
    }

    void logViewFollowsThePointer()
    {
        TestApp app;
        const QString pointer = app.filePath(QStringLiteral("norvtamo-r52817.log_handle"));
        const QString first = app.logDir() + QStringLiteral("/first.log");
        const QString second = app.logDir() + QStringLiteral("/second.log");
        WriteFile(first, "10:00:00 : in the first file\r\n");
        WriteFile(second, "00:00:01 : Previous log file for this session = first.log\r\n");
        KIVntSvcWatcher watcher(cm());
        QVERIFY(watcher.Init(1));
        RecordingLog view;
        QString error;
        QVERIFY(watcher.InitLogView(&view, error));
        // InitLogView succeeds without a pointer file and writes empty text.
        QCOMPARE(view.text, QString()); // no pointer file: empty box
        QCOMPARE(watcher.logTimer().isRunning(), false); // until enabled

        // The first field of the first line, up to a comma, trimmed.
        WriteFile(pointer, "  " + first.toUtf8() + " ,extra\r\nsecond line\r\n");
        watcher.RefreshLog();
        QCOMPARE(view.text, QStringLiteral("\r\n10:00:00 : in the first file\r\n"));
        // The pointer now names the second file, and the next refresh reads that one.
        WriteFile(pointer, second.toUtf8() + "\r\n");
        watcher.RefreshLog();
        QVERIFY(view.text.contains(QStringLiteral("Previous log file")));
        // A pointer to a file that is gone gives empty text.
        QVERIFY(QFile::remove(second)); // a pointer to a missing file
        watcher.RefreshLog();
        QCOMPARE(view.text, QString());
        // With the pointer file gone the text is empty again.
        QVERIFY(QFile::remove(pointer));
        watcher.RefreshLog();
        QCOMPARE(view.text, QString());
    }

    // Seconds from the settings reach the timers in milliseconds without
    // wrapping the 32-bit interval.
    void hugeIntervalDoesNotWrap()
    {
        TestApp app;
        KIVntSvcWatcher watcher(cm());
        QVERIFY(watcher.Init(1));
        // 3000000 seconds are 3000000000 milliseconds, above the qint32 maximum of 2147483647; the
        // interval is expected to stop at that maximum.
        watcher.EnableLogAutoRefresh(3000000, 10);
        QCOMPARE(watcher.logTimer().Interval(), std::numeric_limits<qint32>::max());
    }
};

// A QCoreApplication without GUI; its event loop delivers the D-Bus answers that QTRY_COMPARE and
// qWait wait for.
QTEST_GUILESS_MAIN(TestServiceControlStandIn)
#include "servicecontrol_standin_test.moc"
