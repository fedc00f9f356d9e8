// The administration command line without running an action: which command
// lines are administration commands, how an action and its arguments are
// found (and the usage errors), what --help lists, and how a question is
// answered on the terminal.

#include "cli/AdminCommandLine.h"
#include "cli/ConsoleUserInterface.h"

#include <QTest>

namespace {

// The program's actions: several share a first word ("config show [KEY]",
// "config set KEY VALUE").
AdminCommandLine Sample()
{
    // Each call builds a fresh command line from the standard action table, so no test shares
    // parser state with another.
    return AdminCommandLine::standard();
}

} // namespace

class TestAdminCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // The rows show that a command line is an administration command only when its first word,
    // after a leading --yes, is the first word of an action, matched with the same case; service
    // and run-once switches, an empty list and a bare --yes are left to the other modes.
    void isAdminCommand_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<bool>("admin");
        QTest::newRow("an action") << QStringLiteral("definition upload x.zip") << true;
        QTest::newRow("its first word only") << QStringLiteral("definition") << true;
        QTest::newRow("--yes first") << QStringLiteral("--yes config set A B") << true;
        QTest::newRow("service") << QStringLiteral("NTSERVICE") << false;
        QTest::newRow("run once") << QStringLiteral("--run-once") << false;
        // A null QString splits to an empty list, so this row checks a command line with no
        // arguments at all.
        QTest::newRow("no arguments") << QString() << false;
        QTest::newRow("another case keeps interactive mode")
            << QStringLiteral("Definition upload x") << false;
        QTest::newRow("--yes alone") << QStringLiteral("--yes") << false;
    }
    void isAdminCommand()
    {
        QFETCH(QString, arguments);
        QFETCH(bool, admin);
        // Splitting on single spaces with SkipEmptyParts turns each row into the argument list the
        // program would receive; no row needs quoting.
        QCOMPARE(Sample().isAdminCommand(arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts)), admin);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("action"); // empty: a usage error
        QTest::addColumn<QString>("passed"); // the action's arguments, or a text the error holds
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("help");
        // The lambda defaults yes and help to false, so only rows that exercise those flags have
        // to pass them.
        auto row = [](const char *name, const char *args, const char *action, const char *passed,
                       bool yes = false, bool help = false) {
            QTest::newRow(name) << QString::fromUtf8(args) << QString::fromUtf8(action)
                                << QString::fromUtf8(passed) << yes << help;
        };
        row("upload", "definition upload /tmp/a.zip", "definition upload", "/tmp/a.zip");
        // --yes is taken out wherever it stands, even between the two action words, so it is
        // neither an action word nor an argument.
        row("--yes anywhere", "definition --yes upload a.zip", "definition upload", "a.zip", true);
        // The C string's doubled backslash becomes one backslash; "config set" and "config show"
        // share a first word, so the second word picks the action.
        row("two words alike, two arguments", "config set OPTIONS\\X 5", "config set", "OPTIONS\\X 5");
        row("two words alike, none", "config show", "config show", "");
        row("optional argument given", "config show OPTIONS", "config show", "OPTIONS");
        row("optional argument left out", "last-run list", "last-run list", "");
        // With --help the action is found even though its required FILE is missing, so help is
        // reported instead of a usage error.
        row("help of an action", "definition upload --help", "definition upload", "", false, true);
        row("argument missing", "definition upload", "", "usage: definition upload FILE");
        row("argument too many", "definition upload a b", "", "usage: definition upload FILE");
        // An unknown second word gives an error that still names the usages of the actions sharing
        // the first word.
        row("unknown second word", "definition frobnicate", "", "definition upload FILE");
        // A first word alone lists every usage under it, joined by ", ", in the table's order.
        row("first word alone", "config", "",
            "config show [KEY] [--format tsv] [--all], config set KEY VALUE, config check");
        // --format takes one value, so giving it twice is a usage error even when both values are
        // the same.
        row("a one-value option twice", "config show --format tsv --format tsv", "",
            "option '--format' is given twice");
    }
    void parse()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, action);
        QFETCH(QString, passed);
        QFETCH(bool, yes);
        QFETCH(bool, help);
        const AdminCommandLine commandLine = Sample();
        const AdminCommandLine::Parsed p
            = commandLine.parse(arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        // An empty expected action marks a usage-error row; passed is then only text the error
        // must contain.
        if (action.isEmpty()) {
            QVERIFY(!p.action);
            QVERIFY2(p.error.contains(passed), qPrintable(p.error));
            return;
        }
        QVERIFY2(p.action, qPrintable(p.error));
        QCOMPARE(p.action->words.join(QLatin1Char(' ')), action);
        QCOMPARE(p.arguments.join(QLatin1Char(' ')), passed);
        QCOMPARE(p.yes, yes);
        QCOMPARE(p.help, help);
    }

    // "--facility A --facility B": a repeatable option keeps every value in
    // command-line order.
    void repeatableOption()
    {
        const AdminCommandLine commandLine = Sample();
        // The list mixes the "--variable VALUE" form, the "--facility=VALUE" form and a flag with
        // no value, all after the action word.
        const AdminCommandLine::Parsed p = commandLine.parse({QStringLiteral("import"),
            QStringLiteral("--variable"), QStringLiteral("FT-2"), QStringLiteral("--facility=FAC9"),
            QStringLiteral("--variable"), QStringLiteral("101"), QStringLiteral("--test")});
        QVERIFY2(p.action, qPrintable(p.error));
        // The options are read through an AdminContext built from the parse result, as an action
        // receives them, not from Parsed directly.
        const AdminContext context(*p.action, p.arguments, p.yes, p.options);
        QCOMPARE(context.optionValues(QStringLiteral("--variable")),
            (QStringList{QStringLiteral("FT-2"), QStringLiteral("101")}));
        QCOMPARE(context.optionValues(QStringLiteral("--facility")), QStringList{QStringLiteral("FAC9")});
        QVERIFY(context.hasOption(QStringLiteral("--test")));
        QVERIFY(!context.hasOption(QStringLiteral("--zone")));
    }

    void helpListsEveryAction()
    {
        // The program name passed in is put in front of each usage line; any name works.
        const QString text = Sample().helpText(QStringLiteral("norvtamo-r52817"));
        for (const char *usage :
            {"definition upload FILE", "config show [KEY]", "config set KEY VALUE", "last-run list"})
            QVERIFY2(text.contains(QStringLiteral("norvtamo-r52817 ") + QString::fromUtf8(usage)),
                qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("_admin.log")));
        QVERIFY(text.contains(QStringLiteral("--yes")));
    }

    void answers_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("answer");
        // For the sets the row names call OK and OK with an icon, the expected code is 1 with or
        // without --yes.
        QTest::newRow("OK") << 0 << false << 1;
        QTest::newRow("OK with an icon") << 48 << true << 1;
        // Without --yes, each row whose set has Cancel expects 2, while the Yes/No row expects 7.
        QTest::newRow("OK/Cancel") << 1 << false << 2;
        QTest::newRow("OK/Cancel, --yes") << 1 << true << 1;
        QTest::newRow("Yes/No/Cancel") << 3 << false << 2;
        // With --yes the expected code depends on the button set: 1, 4 or 6 in these rows, never
        // 2.
        QTest::newRow("Yes/No/Cancel, --yes") << 3 << true << 6;
        // Button set 4 has two more flag values added; Answer must still treat it as the Yes/No
        // set.
        QTest::newRow("Yes/No with icon and default") << 4 + 32 + 256 << false << 7;
        QTest::newRow("Yes/No, --yes") << 4 << true << 6;
        QTest::newRow("Retry/Cancel") << 5 << false << 2;
        QTest::newRow("Abort/Retry/Ignore, --yes") << 2 << true << 4;
    }
    void answers()
    {
        QFETCH(int, buttons);
        QFETCH(bool, yes);
        QFETCH(int, answer);
        // Answer is called statically with the button code and the --yes flag; the test gives no
        // terminal input.
        QCOMPARE(ConsoleUserInterface::Answer(buttons, yes), answer);
    }
};

// The test runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAdminCommandLine)
#include "tst_admincommandline.moc"
