/*
 * Drives the dialogs that talk to the target through QTest, against a PostgreSQL database that the
 * engine fixture builds and initTestCase fills once with users, collectors and a time zone. Each
 * test builds a fresh Program, which points the configuration at that database and gives the
 * dialogs a main window whose activity list can be read back. A test then opens a dialog, fills
 * its named child widgets and fires its named actions or buttons. It checks three results: the
 * configuration items, the lines in the activity list, and the prompts and titles the TestApp
 * records in its log. Each slot ending in _data supplies the rows for the slot of the same name
 * without that suffix.
 */
#include "EngineFixture.h"
#include "TargetKit.h"

#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/db/KivDb.h"
#include "runtime/TimeUtils.h"
#include "support/TestApp.h"
#include "target/ConnectionManager.h"
#include "ui/CommonConfigCollector.h"
#include "ui/CommonConfigNorvTAMO.h"
#include "ui/CommonUI.h"
#include "ui/CommonUIDatePickerUTC.h"
#include "ui/CommonUISuperUserLogin.h"
#include "ui/WidgetUserInterface.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using EngineFixture::Psql;

// The dialogs that talk to the target, against the PostgreSQL target kit:
// the connection settings with their test, the collector designation, the
// super-user login and the collector zone of the UTC date picker.
class tst_TargetDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void connectionDialogLoads_data();
    void connectionDialogLoads();
    void typeChoiceReplacesTheProvider();
    void applyStoresOnlyAfterASuccessfulTest_data();
    void applyStoresOnlyAfterASuccessfulTest();
    void refusedTimeoutStoresNothing_data();
    void refusedTimeoutStoresNothing();
    void collectorListIsThisProgramsCollectors();
    void collectorApply_data();
    void collectorApply();
    void collectorListFailureKeepsTheDesignation();
    void launchCollector_data();
    void launchCollector();
    void superUserLogin_data();
    void superUserLogin();
    void utcPickerZoneChangesOnlyTheLabels();
    void collectorZoneName_data();
    void collectorZoneName();
};

namespace {

// The collector id the kit is created with and the one each Program designates; the collector list
// test expects it listed and selected.
const int kCollector = 7;

// Configuration item keys, one per dialog field; the validation messages in
// refusedTimeoutStoresNothing_data quote these keys exactly as written here.
const QString kTimeout = QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_TIMEOUT");
const QString kCommandTimeout = QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_COMMAND_TIMEOUT");
const QString kDataSource = QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE");
const QString kProvider = QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_PROVIDER");
const QString kDbType = QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DBTYPE");
const QString kCustomizations = QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_CUSTOMIZATIONS");
const QString kInterfaceId = QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID");

// A test's program: the kit configured as the target, the interactive
// widgets with a main window whose activity list shows the direct lines.
struct Program
{
    // The body runs after app, window and ui have been built in declaration order. It points the
    // configuration at the kit with connection and command time-outs of 5 and 30, the values the
    // unreachable rows expect to remain. It then designates kCollector and wires window into ui
    // and ui into app, so the dialogs reach the activity list.
    Program()
    {
        targetkit::configure(AppConfiguration(), 5, 30);
        AppConfiguration().setItem(kInterfaceId, QString::number(kCollector));
        ui.setMainWindow(&window);
        app.setUi(&ui);
    }
    // The lines shown so far: the window shows appended lines together on a
    // timer, so the pending ones are shown first.
    QStringList activity()
    {
        window.flushActivityLines();
        QStringList lines;
        for (int i = 0; i < window.lstActivityLog()->count(); ++i)
            lines << window.lstActivityLog()->item(i)->text();
        return lines;
    }

    // Member order matters: app is built first and destroyed last, so ui and window never outlive
    // it.
    TestApp app;
    CommonUI window;
    WidgetUserInterface ui;
};

// The stored form of a target password (the inverse of the login's decoding).
QString StoredPassword(const QString &password)
{
    // Builds a buffer of the same length and fills it from the end: character k of the password,
    // counting from 1, goes to index n-k, lowered by 27+k. For "ab" (code units 97 and 98), k=1
    // puts 69 at index 1 and k=2 puts 69 at index 0, so the stored form is "abEExyz".
    QString encoded(password.size(), QChar());
    const qsizetype n = password.size();
    for (qsizetype k = 1; k <= n; ++k)
        encoded[n - k] = QChar(static_cast<char16_t>(password.at(k - 1).unicode() - 27 - k));
    // The fixed two-character head and three-character tail mean any stored value shorter than
    // five characters, like SHORT's raw 'abcd', has nothing between them to decode.
    return QStringLiteral("ab") + encoded + QStringLiteral("xyz");
}

// Wraps text as a SQL string literal and doubles each single quote, so O'B becomes 'O''B'; an
// encoded password whose shift happens to yield a quote stays one literal.
QString SqlText(const QString &text)
{
    QString quoted = text;
    return QLatin1Char('\'') + quoted.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// Searches the whole subtree by object name. On a miss it warns with the name and returns nullptr,
// so the log names the widget a later failure is about.
template <typename T> T *Child(QWidget &parent, const char *name)
{
    T *child = parent.findChild<T *>(QString::fromLatin1(name));
    if (!child)
        qWarning("no child %s", name);
    return child;
}

// The key is the action's object name, such as check, save, connect or wizard, and trigger runs
// its handler at once. A failed QVERIFY2 records the failure and returns only from this helper.
void Trigger(QWidget &dialog, const char *key)
{
    auto *action = Child<QAction>(dialog, key);
    QVERIFY2(action, key);
    action->trigger();
}

// setText emits textChanged but not textEdited, unlike typing; superUserLogin uses keyClicks where
// real keystrokes are wanted.
void SetText(QWidget &dialog, const char *name, const QString &text)
{
    auto *box = Child<QLineEdit>(dialog, name);
    QVERIFY2(box, name);
    box->setText(text);
}

// Returns "<missing>" instead of dereferencing null, so a missing field shows up as a failed
// comparison with a readable value.
QString Text(QWidget &dialog, const char *name)
{
    auto *box = Child<QLineEdit>(dialog, name);
    return box ? box->text() : QStringLiteral("<missing>");
}

} // namespace

// Runs once before all tests; every test reads the database it fills.
void tst_TargetDialogs::initTestCase()
{
    // CreateKit returns an error text that is empty on success. kCollector is the id under which
    // the list test later finds "Engine test collector", a row not inserted below.
    QString error = EngineFixture::CreateKit(2, kCollector);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The users cover the login rows. ADMIN and O'BRIEN are Super with encoded passwords, CLERK is
    // an Operator, LOWER has its type in lower case, and SHORT holds the raw 'abcd'. The name
    // 'O''BRIEN' is quoted by hand, while the passwords go through SqlText.
    const QString users = QStringLiteral("INSERT INTO \"USER\" (username, password, usertype) VALUES "
                                         "('ADMIN', %1, 'Super'), ('CLERK', %2, 'Operator'), "
                                         "('LOWER', %3, 'super'), ('O''BRIEN', %4, 'Super'), "
                                         "('SHORT', 'abcd', 'Super');")
                              .arg(SqlText(StoredPassword(QStringLiteral("Secret1"))),
                                  SqlText(StoredPassword(QStringLiteral("clerk9"))),
                                  SqlText(StoredPassword(QStringLiteral("pw123"))),
                                  SqlText(StoredPassword(QStringLiteral("irish"))));
    // Collectors 3, 4 and 5 share one lu_id, with versions 7.5.0, 8.0.0 and none. Collector 9 has
    // another lu_id and is expected to stay out of the list. Zone 99 has blanks around its name so
    // the zone tests can check trimming.
    Psql(QStringLiteral("KIVROOT"),
        users
            + QStringLiteral("INSERT INTO z8_server (interface_id, name, enabled, lu_id, lu_version) VALUES "
                             "(3, 'alpha', -1, 52817, '7.5.0'), (4, 'Beta', -1, 52817, '8.0.0'), "
                             "(5, 'Zulu', -1, 52817, NULL), (9, 'Another product', -1, 11111, '8.0.0');"
                             "INSERT INTO kivtimezone (kivtimezoneid, timezonename) VALUES (99, '  US "
                             "Eastern (test)  ');"),
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// The rows pair a stored database type and time-out with what the dialog shows. Type 1 shows
// Oracle and every other number shows SQL Server. A non-numeric time-out shows 15. A non-numeric
// type fails the whole load, leaving the type box on its first entry and the time-out empty.
void tst_TargetDialogs::connectionDialogLoads_data()
{
    QTest::addColumn<QString>("storedType");
    QTest::addColumn<QString>("storedTimeout");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("shownType");
    QTest::addColumn<QString>("shownTimeout");
    QTest::newRow("1 is Oracle") << "1"
                                 << "12" << true << "Oracle"
                                 << "12";
    QTest::newRow("2 is SQL Server") << "2"
                                     << "12" << true << "Microsoft SQL Server"
                                     << "12";
    QTest::newRow("any other number is SQL Server") << "7"
                                                    << "12" << true << "Microsoft SQL Server"
                                                    << "12";
    QTest::newRow("a time-out that is no number shows 15") << "2"
                                                           << "soon" << true << "Microsoft SQL Server"
                                                           << "15";
    QTest::newRow("a type that is no number fails the load") << "x"
                                                             << "12" << false << "Oracle"
                                                             << "";
}

void tst_TargetDialogs::connectionDialogLoads()
{
    QFETCH(QString, storedType);
    QFETCH(QString, storedTimeout);
    QFETCH(bool, loads);
    QFETCH(QString, shownType);
    QFETCH(QString, shownTimeout);
    // Program is built first so these items overwrite the kit's values for this row only; the
    // checks follow construction directly, without show.
    Program p;
    KIVConfiguration &config = AppConfiguration();
    config.setItem(kDbType, storedType);
    config.setItem(kTimeout, storedTimeout);
    config.setItem(kProvider, QStringLiteral("MyProvider"));
    CommonConfigNorvTAMO dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Connection To Norv TAMO"));
    QCOMPARE(Child<QComboBox>(dialog, "dbType")->currentText(), shownType);
    QCOMPARE(Text(dialog, "connection_timeout"), shownTimeout);
    // A failed load is visible only as the prompt the TestApp logs, and successful rows must log
    // no such prompt.
    QCOMPARE(p.app.logContains(QStringLiteral("PROMPT= Failed to refresh UI from CONFIG")), !loads);
    if (loads) {
        QCOMPARE(Text(dialog, "provider"), QStringLiteral("MyProvider"));
        // The data source field shows the kit host and port joined by a comma.
        QCOMPARE(Text(dialog, "datasource"), targetkit::host() + QLatin1Char(',') + targetkit::port());
        QCOMPARE(Text(dialog, "command_timeout"), QStringLiteral("30"));
    }
}

void tst_TargetDialogs::typeChoiceReplacesTheProvider()
{
    Program p;
    AppConfiguration().setItem(kProvider, QStringLiteral("MyProvider"));
    {
        CommonConfigNorvTAMO dialog;
        auto *type = Child<QComboBox>(dialog, "dbType");
        type->setCurrentIndex(0);
        // setCurrentIndex alone does not emit activated, which Qt sends only on a user's choice,
        // so the test emits it to run the dialog's handler.
        emit type->activated(0);
        QCOMPARE(Text(dialog, "provider"), QStringLiteral("OraOLEDB.Oracle"));
        type->setCurrentIndex(1);
        emit type->activated(1);
        QCOMPARE(Text(dialog, "provider"), QStringLiteral("SQLNCLI"));
    }
    // A new dialog, built after the first is destroyed, still shows MyProvider: choosing a type
    // changed the field, not the stored provider.
    CommonConfigNorvTAMO reopened;
    QCOMPARE(Text(reopened, "provider"), QStringLiteral("MyProvider"));
}

// The first row shows the bounds Apply enforces: 0 is stored as 1 and 250 as 99. The save row has
// blanks around 20 that must be trimmed. Unreachable rows keep the kit's 5 and 30.
void tst_TargetDialogs::applyStoresOnlyAfterASuccessfulTest_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("connectionTimeout");
    QTest::addColumn<QString>("commandTimeout");
    QTest::addColumn<QString>("storedTimeout");
    QTest::addColumn<QString>("storedCommandTimeout");
    QTest::newRow("0 and 250 stored as 1 and 99") << "check" << true << "0"
                                                  << "250"
                                                  << "1"
                                                  << "99";
    QTest::newRow("save stores and saves") << "save" << true << " 20 "
                                           << "45"
                                           << "20"
                                           << "45";
    QTest::newRow("unreachable: nothing stored") << "check" << false << "7"
                                                 << "8"
                                                 << "5"
                                                 << "30";
    QTest::newRow("unreachable save: nothing stored") << "save" << false << "7"
                                                      << "8"
                                                      << "5"
                                                      << "30";
}

void tst_TargetDialogs::applyStoresOnlyAfterASuccessfulTest()
{
    QFETCH(QString, command);
    QFETCH(bool, reachable);
    QFETCH(QString, connectionTimeout);
    QFETCH(QString, commandTimeout);
    QFETCH(QString, storedTimeout);
    QFETCH(QString, storedCommandTimeout);
    Program p;
    KIVConfiguration &config = AppConfiguration();
    const QString kitSource = config.item(kDataSource);
    // Reachable rows wrap the kit's own data source in blanks, which must be trimmed before
    // connecting and storing. Unreachable rows point at port 1 on the local host.
    const QString dataSource
        = reachable ? QStringLiteral("  ") + kitSource + QStringLiteral("  ") : QStringLiteral("127.0.0.1,1");
    config.setItem(kCustomizations, QStringLiteral("Old=1;"));
    // Cleared so the unreachable rows can check that a failed connection test marks no change.
    config.setChangeWasMade(false);

    CommonConfigNorvTAMO dialog;
    dialog.show();
    SetText(dialog, "datasource", dataSource);
    SetText(dialog, "customization", QStringLiteral(" sslmode=disable; "));
    SetText(dialog, "connection_timeout", connectionTimeout);
    SetText(dialog, "command_timeout", commandTimeout);
    // The command name doubles as the object name of the action to trigger.
    Trigger(dialog, qPrintable(command));

    QCOMPARE(config.item(kTimeout), storedTimeout);
    QCOMPARE(config.item(kCommandTimeout), storedCommandTimeout);
    // Reachable rows store the trimmed source, which equals kitSource. Unreachable rows store
    // nothing, so kitSource remains.
    QCOMPARE(config.item(kDataSource), kitSource);
    QCOMPARE(config.item(kCustomizations),
        reachable ? QStringLiteral("sslmode=disable;") : QStringLiteral("Old=1;"));
    QCOMPARE(config.item(kDbType), QStringLiteral("2"));
    // In both cases the first activity line names the trimmed data source; the second line tells
    // whether the connection was made.
    QCOMPARE(p.activity().first(),
        QStringLiteral("Connecting to Norv TAMO server '") + dataSource.trimmed() + QStringLiteral("' ..."));
    if (reachable) {
        QCOMPARE(p.activity().at(1), QStringLiteral("Connection to Norv TAMO was established."));
        QVERIFY(p.app.logContains(QStringLiteral("PROMPT= Connection to Norv TAMO was successful.")));
        QVERIFY(p.app.logContains(QStringLiteral("TITLE= Connection successful")));
        QVERIFY(!p.app.logContains(QStringLiteral("Unable to apply settings")));
        QCOMPARE(p.app.logContains(QStringLiteral("PROMPT= Saved successfully")),
            command == QLatin1String("save"));
        // Only save writes the file; after check the file must not yet hold the new customization.
        QFile saved(p.app.configPath());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll().contains("sslmode=disable;"), command == QLatin1String("save"));
    } else {
        QCOMPARE(p.activity().at(1), QStringLiteral("Failed to Connect to Norv TAMO."));
        QVERIFY(p.app.logContains(QStringLiteral("PROMPT= Connection Error :")));
        QVERIFY(p.app.logContains(QStringLiteral("TITLE= Connection test failed")));
        QVERIFY(p.app.logContains(QStringLiteral("PROMPT= Unable to apply settings")));
        QVERIFY(!p.app.logContains(QStringLiteral("Saved successfully")));
        QVERIFY(!config.ChangeWasMade());
    }
}

// A time-out its rule refuses (no number, or a number past 16 bits) is
// named before any connection is tried, and Apply stores nothing at all,
// the valid fields included, so a later Save has nothing half-applied.
void tst_TargetDialogs::refusedTimeoutStoresNothing_data()
{
    // The second row puts 40000 in the command time-out, past 32767, beside a valid connection
    // time-out, so the rule applies to each field separately. The third row uses connect, the test
    // button, which validates as well.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("connectionTimeout");
    QTest::addColumn<QString>("commandTimeout");
    QTest::addColumn<QString>("message");
    QTest::newRow("no number")
        << "check"
        << "soon"
        << "45"
        << "Invalid value provided for 'NORVTAMO\\NORVTAMO_CONNECTION_TIMEOUT': 'soon' is no "
           "number.";
    QTest::newRow("past 16 bits, save")
        << "save"
        << "20"
        << "40000"
        << "Invalid value provided for "
           "'NORVTAMO\\NORVTAMO_CONNECTION_COMMAND_TIMEOUT': '40000' is out of "
           "range (-32768 to 32767).";
    QTest::newRow("the test button")
        << "connect"
        << "soon"
        << "45"
        << "Invalid value provided for 'NORVTAMO\\NORVTAMO_CONNECTION_TIMEOUT': 'soon' "
           "is no number.";
}

void tst_TargetDialogs::refusedTimeoutStoresNothing()
{
    QFETCH(QString, command);
    QFETCH(QString, connectionTimeout);
    QFETCH(QString, commandTimeout);
    QFETCH(QString, message);
    Program p;
    KIVConfiguration &config = AppConfiguration();
    config.setChangeWasMade(false);
    // The stored customization and the file's bytes are captured before the dialog opens, then
    // compared afterwards.
    const QString customizations = config.item(kCustomizations);
    const QByteArray file = [&p] {
        QFile f(p.app.configPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    CommonConfigNorvTAMO dialog;
    dialog.show();
    SetText(dialog, "customization", QStringLiteral("sslmode=disable;"));
    SetText(dialog, "connection_timeout", connectionTimeout);
    SetText(dialog, "command_timeout", commandTimeout);
    Trigger(dialog, qPrintable(command));

    // On failure the whole log is printed, to show which prompt appeared instead.
    QVERIFY2(p.app.logContains(QStringLiteral("PROMPT= ") + message), qPrintable(p.app.logText()));
    QVERIFY(p.app.logContains(QStringLiteral("TITLE= Validation failed")));
    QVERIFY(!p.app.logContains(QStringLiteral("Connecting to Norv TAMO server")));
    QVERIFY(!config.ChangeWasMade());
    QCOMPARE(config.item(kCustomizations), customizations);
    QFile f(p.app.configPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), file);
}

void tst_TargetDialogs::collectorListIsThisProgramsCollectors()
{
    Program p;
    CommonConfigCollector dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Collector Configuration"));
    QCOMPARE(Child<QGroupBox>(dialog, "fraCollector")->title(),
        QStringLiteral("Which Norv TAMO Z8 Interface Am I ?"));
    auto *list = Child<QComboBox>(dialog, "dbCollector");
    QStringList names;
    QList<int> ids;
    for (int i = 0; i < list->count(); ++i) {
        names << list->itemText(i);
        ids << list->itemData(i).toInt();
    }
    // After the "Not yet assigned" entry with data 0 come this lu_id's collectors, ordered by name
    // without regard to case (alpha before Beta). Each carries its interface id as item data, and
    // collector 9 is left out.
    QCOMPARE(names,
        QStringList({QStringLiteral("{{{    Not yet assigned    }}}"), QStringLiteral("alpha"),
            QStringLiteral("Beta"), QStringLiteral("Engine test collector"), QStringLiteral("Zulu")}));
    QCOMPARE(ids, QList<int>({0, 3, 4, kCollector, 5}));
    // Index 3 is the entry whose data equals the designated kCollector.
    QCOMPARE(list->currentIndex(), 3);
    // No collector id is defined in this configuration, and the launch group stays hidden;
    // launchCollector defines one and expects the group visible.
    QVERIFY(!Child<QGroupBox>(dialog, "fraLaunch")->isVisibleTo(&dialog));
}

// expected is the interface id stored after apply, and warnedVersion is the version the warning
// must name, empty when none is expected. Only alpha at 7.5.0 warns, since Beta at 8.0.0 does not
// and Zulu has no version. The last row stores 42, which no entry carries, and chooses nothing.
void tst_TargetDialogs::collectorApply_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("choose"); // empty: keep the entry the dialog selected
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("warnedVersion");
    QTest::newRow("a collector of an older version warns") << "7"
                                                           << "alpha"
                                                           << "check"
                                                           << "3"
                                                           << "7.5.0";
    QTest::newRow("the running version does not warn") << "7"
                                                       << "Beta"
                                                       << "save"
                                                       << "4"
                                                       << "";
    QTest::newRow("a collector without version does not warn") << "7"
                                                               << "Zulu"
                                                               << "check"
                                                               << "5"
                                                               << "";
    QTest::newRow("not yet assigned stores 0") << "7"
                                               << "{{{    Not yet assigned    }}}"
                                               << "check"
                                               << "0"
                                               << "";
    QTest::newRow("a stored id not in the list stores 0") << "42"
                                                          << ""
                                                          << "check"
                                                          << "0"
                                                          << "";
}

void tst_TargetDialogs::collectorApply()
{
    QFETCH(QString, stored);
    QFETCH(QString, choose);
    QFETCH(QString, command);
    QFETCH(QString, expected);
    QFETCH(QString, warnedVersion);
    Program p;
    AppConfiguration().setItem(kInterfaceId, stored);
    CommonConfigCollector dialog;
    dialog.show();
    auto *list = Child<QComboBox>(dialog, "dbCollector");
    // findText matches the shown text exactly, while an empty choose keeps the dialog's own
    // selection.
    if (!choose.isEmpty())
        list->setCurrentIndex(list->findText(choose));
    // Read before apply, so the designation line is checked against the text actually selected.
    const QString chosen = list->currentText();
    Trigger(dialog, qPrintable(command));

    QCOMPARE(AppConfiguration().item(kInterfaceId), expected);
    // The designation goes only to the activity list, never to the log as a prompt.
    QVERIFY(p.activity().contains(QStringLiteral("This Collector is now designated as : ") + chosen));
    QVERIFY(!p.app.logContains(QStringLiteral("This Collector is now designated as")));
    QCOMPARE(p.app.logContains(QStringLiteral("TITLE= Version Validation Failed")), !warnedVersion.isEmpty());
    if (!warnedVersion.isEmpty()) {
        QVERIFY(
            p.app.logContains(QStringLiteral("Warning : The collector that you selected links to a different "
                                             "version (")
                + warnedVersion + QStringLiteral(")  of the interface")));
    }
    QCOMPARE(
        p.app.logContains(QStringLiteral("PROMPT= Saved successfully")), command == QLatin1String("save"));
}

// A target that cannot be reached leaves "Not yet assigned" alone in the
// list; applying must keep the working designation rather than store 0.
void tst_TargetDialogs::collectorListFailureKeepsTheDesignation()
{
    Program p;
    // Port 1 on the local host is expected to refuse the connection, so the list load fails.
    AppConfiguration().setItem(kDataSource, QStringLiteral("127.0.0.1,1"));
    CommonConfigCollector dialog;
    dialog.show();
    QVERIFY(p.app.logContains(QStringLiteral("TITLE= Failed to connect to Norv TAMO")));
    QCOMPARE(Child<QComboBox>(dialog, "dbCollector")->count(), 1);
    Trigger(dialog, "check");
    // The designation stays kCollector rather than becoming 0.
    QCOMPARE(AppConfiguration().item(kInterfaceId), QString::number(kCollector));
    QVERIFY(!p.activity().contains(
        QStringLiteral("This Collector is now designated as : {{{    Not yet assigned    }}}")));
}

// collectorId is appended to collector/r to form the program path. The third row installs the
// program and creates collector/rx, so "x/../r7" would resolve to a real file, yet the dialog must
// still refuse it.
void tst_TargetDialogs::launchCollector_data()
{
    QTest::addColumn<QString>("collectorId");
    QTest::addColumn<bool>("installProgram");
    QTest::addColumn<bool>("starts");
    QTest::newRow("an installed collector starts with VISIBLE") << "7" << true << true;
    QTest::newRow("a missing collector is reported") << "8" << false << false;
    // "collector/rx/../r7" would reach the installed program.
    QTest::newRow("an id with a path in it is refused") << "x/../r7" << true << false;
}

void tst_TargetDialogs::launchCollector()
{
    QFETCH(QString, collectorId);
    QFETCH(bool, installProgram);
    QFETCH(bool, starts);
    Program p;
    // The item is defined and then set; with it present the launch group is expected to be
    // visible.
    AppConfiguration().DefineTree(QStringLiteral("COLLECTOR_OPTIONS\\COLLECTOR_ID"), QString());
    AppConfiguration().setItem(QStringLiteral("COLLECTOR_OPTIONS\\COLLECTOR_ID"), collectorId);
    const QString folder = p.app.filePath(QStringLiteral("collector"));
    const QString marker = p.app.filePath(QStringLiteral("started.txt"));
    if (installProgram) {
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/rx")));
        QFile program(folder + QStringLiteral("/r7"));
        QVERIFY(program.open(QIODevice::WriteOnly));
        // The installed program is a shell script that writes its arguments to the marker file, so
        // the test sees both that it ran and what it received.
        program.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(marker).toUtf8());
        program.close();
        // Without the owner's execute bit the script could not be started.
        program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
    }
    CommonConfigCollector dialog;
    dialog.show();
    QVERIFY(Child<QGroupBox>(dialog, "fraLaunch")->isVisible());
    QTest::mouseClick(Child<QPushButton>(dialog, "btnLaunch"), Qt::LeftButton);

    // The path the refusal message must name, built from the program directory and the raw id.
    const QString path = p.app.programDir() + QStringLiteral("/collector/r") + collectorId;
    QVERIFY(p.app.logContains(QStringLiteral("Starting Collector")));
    if (starts) {
        // QTRY_VERIFY keeps processing events and polls until the started process has written the
        // marker or its time-out passes.
        QTRY_VERIFY(QFile::exists(marker));
        QFile out(marker);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll().trimmed(), QByteArray("VISIBLE"));
        QVERIFY(!p.app.logContains(QStringLiteral("Unable to launch")));
    } else {
        QVERIFY(p.app.logContains(
            QStringLiteral("Unable to launch ") + path + QStringLiteral(", program not available")));
        // Waits so that a process started in error would have had time to write the marker before
        // its absence is checked.
        QTest::qWait(200);
        QVERIFY(!QFile::exists(marker));
    }
}

// An empty message means accepted and closed, "-" means refused with no prompt logged, and any
// other text is the exact prompt expected. The first row expects blanks trimmed and the case of
// neither name nor password to matter. O'Brien must find O'BRIEN, while a name built to change a
// query's condition must find nobody.
void tst_TargetDialogs::superUserLogin_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message"); // empty: accepted; "-": refused without a message
    const QString invalid = QStringLiteral("Access Denied - Invalid Username or Password");
    const QString notSuper = QStringLiteral("Access Denied - You need to have Super User priviledges");
    QTest::newRow("lower case with blanks finds the user") << "  admin "
                                                           << " SECRET1 "
                                                           << "";
    QTest::newRow("wrong password") << "admin"
                                    << "Secret2" << invalid;
    QTest::newRow("unknown user") << "nobody"
                                  << "Secret1" << invalid;
    QTest::newRow("empty user name") << ""
                                     << "Secret1" << invalid;
    QTest::newRow("empty password") << "admin"
                                    << "" << invalid;
    QTest::newRow("not a super user") << "clerk"
                                      << "clerk9" << notSuper;
    QTest::newRow("type 'super' in lower case is no super user") << "lower"
                                                                 << "pw123" << notSuper;
    QTest::newRow("a quote in the name stays in the name") << "O'Brien"
                                                           << "irish"
                                                           << "";
    QTest::newRow("a quote cannot widen the query") << "x' or 'a'='a"
                                                    << "Secret1" << invalid;
    QTest::newRow("a stored password too short to decode") << "short"
                                                           << "abcd"
                                                           << "-";
}

void tst_TargetDialogs::superUserLogin()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, message);
    Program p;
    ConnectionManager manager;
    // InitConnectionManager must succeed before ConfigCnn4KIVROOT fills the connection; the dialog
    // looks users up through this open connection.
    QVERIFY(InitConnectionManager(manager));
    KivConnection connection;
    manager.ConfigCnn4KIVROOT(connection);
    connection.Open();

    CommonUISuperUserLogin dialog;
    dialog.setCon(&connection);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Must Provide Norv TAMO Super User Credentials"));
    // keyClicks sends real key events, so the fields see typing rather than a programmatic
    // setText.
    QTest::keyClicks(Child<QLineEdit>(dialog, "username"), user);
    QTest::keyClicks(Child<QLineEdit>(dialog, "password"), password);
    QTest::mouseClick(Child<QPushButton>(dialog, "btnOK"), Qt::LeftButton);

    QVERIFY(!dialog.CancelPressed());
    // The dialog hides on acceptance and stays open after any refusal.
    QCOMPARE(dialog.isVisible(), !message.isEmpty());
    if (message.isEmpty())
        QCOMPARE(dialog.userName(), user);
    else if (message == QLatin1String("-"))
        QVERIFY(!p.app.logContains(QStringLiteral("PROMPT=")));
    else
        QVERIFY(p.app.logLines().contains(QStringLiteral("PROMPT= ") + message));
    // Neither an accepted nor a refused password, trimmed, may appear anywhere in the log.
    if (!password.trimmed().isEmpty())
        QVERIFY(!p.app.logContains(password.trimmed()));
}

// The collector zone comes from the target; switching the display zone
// reads the same picker values in the new zone, so only the UTC labels move.
void tst_TargetDialogs::utcPickerZoneChangesOnlyTheLabels()
{
    Program p;
    ManualClock clock(KivDate::fromParts(2026, 3, 10, 14, 37, 25));
    // SetClock makes the dialog read the current time from this manual clock, fixed at 14:37:25.
    SetClock(&clock);
    CommonUIDatePickerUTC dialog;
    // The arguments are the collector zone id 99 and two offsets in minutes, -300 and 60.
    dialog.Init(QStringLiteral("99"), -300, 60);
    dialog.show();
    auto *zones = Child<QComboBox>(dialog, "cboTimeZone");
    // There are three zones: UTC, the collector's zone named by row 99 with its blanks trimmed,
    // and the interface zone; the collector zone is selected first.
    QCOMPARE(zones->count(), 3);
    QCOMPARE(zones->itemText(0), QStringLiteral("UTC [Greenwich Mean Time]"));
    QCOMPARE(zones->itemText(1), QStringLiteral("Collector [US Eastern (test)]"));
    QVERIFY(zones->itemText(2).startsWith(QStringLiteral("Interface [")));
    QCOMPARE(zones->currentIndex(), 1);
    // With relative setting 3, the test expects the start at midnight of the previous day and the
    // end at the current time.
    QCOMPARE(Child<QComboBox>(dialog, "cboRelDateSetting")->currentIndex(), 3);
    // now = 14:37 moved into the collector's zone (-300 - 60 minutes).
    auto *start = Child<QDateTimeEdit>(dialog, "dtStart");
    auto *end = Child<QDateTimeEdit>(dialog, "dtEnd");
    QCOMPARE(KivDate::fromQDateTime(end->dateTime()), KivDate::fromParts(2026, 3, 10, 8, 37));
    QCOMPARE(KivDate::fromQDateTime(start->dateTime()), KivDate::fromParts(2026, 3, 9));

    start->setDateTime(KivDate::fromParts(2026, 3, 10, 8).toQDateTime());
    auto *utcStart = Child<QLabel>(dialog, "UTC_Start");
    // A start of 08:00 in the collector zone is shown as 13:00 UTC.
    QCOMPARE(utcStart->text(), QStringLiteral("03/10/2026 13:00:00"));
    zones->setCurrentIndex(0);
    emit zones->activated(0);
    // After switching to UTC, the picker still holds 08:00 and the label now reads that same value
    // as UTC.
    QCOMPARE(utcStart->text(), QStringLiteral("03/10/2026 08:00:00"));
    QCOMPARE(KivDate::fromQDateTime(start->dateTime()), KivDate::fromParts(2026, 3, 10, 8));

    // wizard accepts the dialog; the interactive range equals the picker values, unaffected by the
    // zone switch.
    Trigger(dialog, "wizard");
    QVERIFY(!dialog.WasCancelled());
    QCOMPARE(dialog.InteractiveStart(), KivDate::fromParts(2026, 3, 10, 8));
    QCOMPARE(dialog.InteractiveEnd(), KivDate::fromParts(2026, 3, 10, 8, 37));
}

// The collector's zone name by its id; an id with a quote stays one value
// and finds no zone.
void tst_TargetDialogs::collectorZoneName_data()
{
    QTest::addColumn<QString>("zoneId");
    QTest::addColumn<QString>("name");
    QTest::newRow("known id, name trimmed") << "99"
                                            << "US Eastern (test)";
    QTest::newRow("unknown id") << "98" << QString();
    QTest::newRow("quote in the id") << "98') OR ('1'='1" << QString();
}

void tst_TargetDialogs::collectorZoneName()
{
    QFETCH(QString, zoneId);
    QFETCH(QString, name);
    Program p;
    // Uses the logic class without any widget. ReadCollectorZoneName is expected to return the
    // trimmed zone name, or an empty string when no zone matches the id given to Init.
    CommonUIDatePickerUTCLogic logic;
    logic.Init(zoneId, -300, 60);
    QCOMPARE(logic.ReadCollectorZoneName(), name);
}

// QTEST_MAIN creates the application object and runs every private slot in declaration order, each
// data-driven one once per row.
QTEST_MAIN(tst_TargetDialogs)
#include "tst_targetdialogs.moc"
