// The rules of the configuration keys that the settings windows and
// "config set" / "config check" share: what each kind of key accepts, how a
// window's field clamps, the rules between keys, and how a file's values
// are judged.

#include "adminlogic/KeyRules.h"
#include "config/KIVConfiguration.h"
#include "csvcloud/PasswordScramble.h"
#include "runtime/AppContext.h"
#include "support/TestApp.h"

#include <QTest>

using StringMap = QMap<QString, QString>;

// Qt Test runs each private slot as a test function. A slot ending in _data fills a table first,
// and the slot of the same name then runs once per row, reading that row's columns through QFETCH.
class tst_KeyRules : public QObject
{
    Q_OBJECT

private slots:
    // One value under its key's rule: refused with the reason, or the text
    // stored and, when the window changes it, the note.
    void checkValue_data()
    {
        // checkValue fetches these five columns by name. A refused row puts the reason in result
        // and leaves note empty, so a refused verdict must carry no note.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("result"); // the stored text, or the reason
        QTest::addColumn<QString>("note");
        // In C++ source "\\" is one backslash, so the keys built from this prefix read
        // OPTIONS\AUTOMATED_IMPORT\SCHEDULE\DAILY_HOUR and so on.
        const QString schedule = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\");
        // note defaults to an empty QString. A row that omits it therefore also asserts that the
        // verdict's note is empty.
        auto row = [](const char *name, const QString &key, const QString &value, bool accepted,
                       const QString &result, const QString &note = QString()) {
            QTest::newRow(name) << key << value << accepted << result << note;
        };
        // A window field is clamped rather than refused. 5 lies below the field's minimum of 1024,
        // so 1024 is stored and the note names both numbers.
        row("window field clamped low", QStringLiteral("OPTIONS\\REFRESH_LOGSIZE"), QStringLiteral("5"), true,
            QStringLiteral("1024"), QStringLiteral("'5' is below 1024: 1024 is stored"));
        row("window field clamped high", schedule + QStringLiteral("DAILY_HOUR"), QStringLiteral("25"), true,
            QStringLiteral("23"), QStringLiteral("'25' is above 23: 23 is stored"));
        // 6.5 lies halfway between 6 and 7. Rounding half to even picks 6 where rounding half up
        // would give 7, and the note reports the change.
        row("window field rounded half to even", schedule + QStringLiteral("DAILY_HOUR"),
            QStringLiteral("6.5"), true, QStringLiteral("6"),
            QStringLiteral("'6.5' is no whole number: 6 is stored"));
        // The stored value need not be the bound that was broken. The note names 0 as the minimum,
        // yet 10 is what gets stored.
        row("negative minutes become 10", schedule + QStringLiteral("MINUTELY_MINUTE"), QStringLiteral("-3"),
            true, QStringLiteral("10"), QStringLiteral("'-3' is below 0: 10 is stored"));
        // 99999 exceeds 32767, the largest signed 16-bit value, so this key refuses it with the
        // range rather than clamping it.
        row("past 16 bits", QStringLiteral("OPTIONS\\KEEP_LOGS_FOR"), QStringLiteral("99999"), false,
            QStringLiteral("'99999' is out of range (-32768 to 32767)"));
        row("no number", QStringLiteral("SOURCE\\RECOVERY\\SECONDS"), QStringLiteral("ten"), false,
            QStringLiteral("'ten' is no number"));
        // Unlike DAILY_HOUR above, a fraction here is refused rather than rounded.
        row("a key no window edits takes whole numbers only",
            QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID"), QStringLiteral("7.5"), false,
            QStringLiteral("'7.5' is no whole number"));
        row("and no negative collector", QStringLiteral("NORVTAMO\\Z8_SERVER_INTERFACE_ID"),
            QStringLiteral("-1"), false, QStringLiteral("'-1' is out of range (0 to 2147483647)"));
        // The reason lists every allowed choice, so 12 is refused with all ten values named.
        row("the list's choices", QStringLiteral("OPTIONS\\LOG_VERBOSITY"), QStringLiteral("12"), false,
            QStringLiteral("'12' is none of 0, 1, 2, 3, 4, 5, 6, 7, 8, 9"));
        // Choices match without regard to case, and the stored text takes the listed upper-case
        // form.
        row("a choice in another case", QStringLiteral("R52817\\STATUS_TYPE"), QStringLiteral("number"), true,
            QStringLiteral("NUMBER"));
        // For this list the reason gives each choice with its description.
        row("a template table's layout", QStringLiteral("R52817\\TEMPLATE2\\TABLE7\\FORMAT"),
            QStringLiteral("3"), false,
            QStringLiteral("'3' is none of 1 (date, tag, value), 2 (date, source, tag, value)"));
        // Blanks around the value are trimmed and the word is stored in upper case.
        row("YES in upper case", QStringLiteral("CSV\\CSV_OUTPUT"), QStringLiteral(" yes "), true,
            QStringLiteral("YES"));
        row("TRUE or FALSE", QStringLiteral("OPTIONS\\PERFORMANCE\\THROTTLE"), QStringLiteral("on"), false,
            QStringLiteral("'on' is neither TRUE nor FALSE"));
        // The yyyy-mm-dd hh:nn form is accepted and stored in the MM-dd-yyyy HH:mm:ss form, with
        // the seconds set to 00.
        row("a date in the command line's form", QStringLiteral("OPTIONS\\NOIU\\ASKFORDATES\\FIX_ENDDATE"),
            QStringLiteral("2024-03-05 07:30"), true, QStringLiteral("03-05-2024 07:30:00"));
        row("no date", QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN"),
            QStringLiteral("yesterday"), false,
            QStringLiteral("'yesterday' is no date (MM-dd-yyyy HH:mm:ss or yyyy-mm-dd hh:nn)"));
        // Four characters is one short of the five-character minimum, so the value is refused with
        // the password message as the reason.
        row("the configuration password's length",
            QStringLiteral("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD"), QStringLiteral("1234"), false,
            QStringLiteral("Password must be at least 5 characters long."));
        // Each comma-separated item is trimmed and empty items are dropped: " 1, ,2 " splits into
        // "1", "" and "2", which gives "1,2".
        row("status values trimmed", QStringLiteral("R52817\\STATUS_VALUES"), QStringLiteral(" 1, ,2 "), true,
            QStringLiteral("1,2"));
        // This pair shows the two text rules side by side: the data source is trimmed, while the
        // file name below keeps its blanks.
        row("a trimmed text", QStringLiteral("NORVTAMO\\NORVTAMO_CONNECTION_DATASOURCE"),
            QStringLiteral(" db1 "), true, QStringLiteral("db1"));
        row("a text as typed", QStringLiteral("CSV\\CSV_OUT_FILENAME"), QStringLiteral(" out.csv "), true,
            QStringLiteral(" out.csv "));
    }
    // One CheckValue call judges the value without any configuration. accepted decides whether the
    // result column is compared with the stored text or with the reason, and note is compared in
    // both cases.
    void checkValue()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        QFETCH(QString, result);
        QFETCH(QString, note);
        const KeyRules::Verdict v = KeyRules::CheckValue(key, value);
        QCOMPARE(v.accepted, accepted);
        QCOMPARE(accepted ? v.stored : v.reason, result);
        QCOMPARE(v.note, note);
    }

    // The scrambled text is not pinned. The test only checks that it differs from what was typed
    // and that UnscramblePassword turns it back into "pw 1".
    void cloudPasswordIsStoredScrambled()
    {
        const KeyRules::Verdict v
            = KeyRules::CheckValue(QStringLiteral("CSV\\CSV_EXP_PWD"), QStringLiteral("pw 1"));
        QVERIFY(v.accepted);
        QVERIFY(v.stored != QStringLiteral("pw 1"));
        QCOMPARE(UnscramblePassword(v.stored), QStringLiteral("pw 1"));
    }

    // The rules between keys for one change, against the other values.
    void betweenKeys_data()
    {
        // present holds the values written before the check. alsoSet holds the other keys the
        // verdict asks to change along with this one.
        QTest::addColumn<StringMap>("present");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<StringMap>("alsoSet");
        const QString s = QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\");
        // Exactly one of the three schedules is YES, which is the starting state for the first
        // three rows.
        const StringMap daily{{s + QStringLiteral("DAILY"), QStringLiteral("YES")},
            {s + QStringLiteral("HOURLY"), QStringLiteral("NO")},
            {s + QStringLiteral("MINUTELY"), QStringLiteral("NO")}};
        // Switching MINUTELY on is accepted, and the verdict also asks for DAILY to be set to NO.
        // HOURLY is already NO, so it does not appear in alsoSet.
        QTest::newRow("choosing minutely clears daily")
            << daily << s + QStringLiteral("MINUTELY") << QStringLiteral("YES") << true
            << StringMap{{s + QStringLiteral("DAILY"), QStringLiteral("NO")}};
        // Setting the only YES schedule to NO would leave none running, so the change is refused.
        QTest::newRow("the running schedule cannot be switched off")
            << daily << s + QStringLiteral("DAILY") << QStringLiteral("NO") << false << StringMap();
        QTest::newRow("a schedule that is off may be set off")
            << daily << s + QStringLiteral("HOURLY") << QStringLiteral("NO") << true << StringMap();
        // CSV_EXPORT may only be YES while CSV_OUTPUT is YES.
        QTest::newRow("no upload without CSV output")
            << StringMap{{QStringLiteral("CSV\\CSV_OUTPUT"), QStringLiteral("NO")}}
            << QStringLiteral("CSV\\CSV_EXPORT") << QStringLiteral("YES") << false << StringMap();
        QTest::newRow("CSV output off while CSV input is on")
            << StringMap{{QStringLiteral("CSV\\CSV_OUTPUT"), QStringLiteral("YES")},
                   {QStringLiteral("CSV\\CSV_INPUT"), QStringLiteral("YES")}}
            << QStringLiteral("CSV\\CSV_OUTPUT") << QStringLiteral("NO") << false << StringMap();
        // GOOD is no number, so the type cannot become NUMBER while it is among the values.
        QTest::newRow("numeric status type with text values")
            << StringMap{{QStringLiteral("R52817\\STATUS_VALUES"), QStringLiteral("1,GOOD")}}
            << QStringLiteral("R52817\\STATUS_TYPE") << QStringLiteral("NUMBER") << false << StringMap();
        // With TEMPLATE_COUNT at 2, template 3 does not exist.
        QTest::newRow("a template past the count")
            << StringMap{{QStringLiteral("R52817\\TEMPLATE_COUNT"), QStringLiteral("2")}}
            << QStringLiteral("R52817\\TEMPLATE") << QStringLiteral("3") << false << StringMap();
    }
    void betweenKeys()
    {
        QFETCH(StringMap, present);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        QFETCH(StringMap, alsoSet);
        // The TestApp is built before this row writes its present values into AppConfiguration().
        TestApp app;
        for (auto it = present.cbegin(); it != present.cend(); ++it)
            AppConfiguration().setItem(it.key(), it.value());
        // Unlike CheckValue, Check sees the whole configuration, which the rules between keys
        // need.
        const KeyRules::Verdict v = KeyRules::Check(AppConfiguration(), key, value);
        QCOMPARE(v.accepted, accepted);
        // QMap equality demands exactly these keys and values. An expected empty map therefore
        // also fails any extra change.
        QCOMPARE(v.alsoSet, alsoSet);
    }

    // A file's values: an error where a run fails on the value, a warning
    // where start-up or a reader corrects it; the defaults break no rule.
    void audit()
    {
        // Before anything is set, the defaults must produce no finding.
        TestApp app;
        QCOMPARE(KeyRules::Audit(AppConfiguration()).size(), 0);
        KIVConfiguration &config = AppConfiguration();
        config.setItem(QStringLiteral("SOURCE\\RECOVERY\\ATTEMPTS"), QStringLiteral("many"));
        // 3 parses as a number, so it is a warning: start-up raises it to the minimum of 7.
        config.setItem(QStringLiteral("OPTIONS\\KEEP_LOGS_FOR"), QStringLiteral("3"));
        // The expected list has three findings, so this value produces none.
        config.setItem(QStringLiteral("R52817\\DB_CONN_PASSWORD"), QStringLiteral("secret"));
        // The audit reports that more than one schedule is YES. Since the defaults pass, some
        // other schedule flag must already be YES by default.
        config.setItem(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY"), QStringLiteral("YES"));
        const QList<KeyRules::Finding> findings = KeyRules::Audit(config);
        QStringList seen;
        // Each finding is flattened to one line so that the whole result can be compared as text.
        for (const KeyRules::Finding &f : findings)
            seen << QStringLiteral("%1 %2 %3: %4")
                        .arg(f.severity == KeyRules::Finding::Severity::Error ? QStringLiteral("error")
                                                                              : QStringLiteral("warning"),
                            f.key, f.value, f.message);
        // Audit's order is not asserted, so the lines are sorted. "error" sorts before "warning",
        // and the AUTOMATED_IMPORT key sorts before KEEP_LOGS_FOR.
        seen.sort();
        QCOMPARE(seen,
            (QStringList{
                QStringLiteral("error SOURCE\\RECOVERY\\ATTEMPTS many: 'many' is no number; a run that "
                               "reads it fails"),
                QStringLiteral(
                    "warning OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY YES: more than one of DAILY, "
                    "HOURLY and MINUTELY is YES: the service runs HOURLY"),
                QStringLiteral(
                    "warning OPTIONS\\KEEP_LOGS_FOR 3: '3' is below 7: 7 is stored at start-up")}));
    }
};

// The GUI-less main starts a QCoreApplication, since these checks create no widgets.
QTEST_GUILESS_MAIN(tst_KeyRules)
#include "tst_keyrules.moc"
