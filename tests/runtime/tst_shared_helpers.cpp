/*
 * Tests the shared runtime helpers: decimal rounding, date-token expansion in file names, date
 * literals for the target database, the audit-user fallback, and how ShowActivity splits a line
 * between the interface list and the log. Each data slot feeds the same-named test through QFETCH.
 * Tests that read or set application state first construct a TestApp, then write fields through
 * App() before calling the helper. ListUi records every line and clear it receives, so a test can
 * check exactly what ShowActivity sent to the interface.
 */
#include "runtime/AppContext.h"
#include "runtime/SharedHelpers.h"
#include "runtime/UserInterface.h"
#include "support/TestApp.h"

#include <QLocale>
#include <QTest>

namespace {

// An activity list as the main window keeps it.
class ListUi final : public UserInterface
{
public:
    bool isInteractive() const override { return true; }
    void addActivityLine(const QString &text) override { lines << text; }
    void clearActivityList() override
    {
        lines.clear();
        // Counting clears lets a test tell a real clear from lines simply never being added.
        ++clears;
    }
    int activityLineCount() const override { return static_cast<int>(lines.size()); }
    QStringList lines;
    int clears = 0;
};

} // namespace

class tst_SharedHelpers : public QObject
{
    Q_OBJECT

private slots:
    void roundHalfAway_data();
    void roundHalfAway();
    void expandDateTokens_data();
    void expandDateTokens();
    void targetDateLiteral_data();
    void targetDateLiteral();
    void oracleLiteralIgnoresLocale();
    void currentAuditUser();
    void showActivity_data();
    void showActivity();
    void showActivityClearsBeyond20000Lines();
};

void tst_SharedHelpers::roundHalfAway_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("expected");
    QTest::newRow("2.345, 2") << 2.345 << 2 << 2.35;
    QTest::newRow("-2.345, 2") << -2.345 << 2 << -2.35;
    QTest::newRow("1234.5, 0") << 1234.5 << 0 << 1235.0;
    QTest::newRow("-1234.5, 0") << -1234.5 << 0 << -1235.0;
    // 1.005 is stored just below 1.005 in binary, so expecting 1.01 shows the helper rounds the
    // decimal text of the value rather than the raw binary number.
    QTest::newRow("1.005, 2 (binary 1.00499...)") << 1.005 << 2 << 1.01;
    QTest::newRow("0.1+0.2, 1") << (0.1 + 0.2) << 1 << 0.3;
    QTest::newRow("2.5, 0") << 2.5 << 0 << 3.0;
    QTest::newRow("-0.4, 0") << -0.4 << 0 << 0.0;
    // Negative decimals round left of the point: 1250 at -2 is 12.5 hundreds, which rounds away
    // from zero to 13 hundreds, giving 1300.
    QTest::newRow("1250, -2") << 1250.0 << -2 << 1300.0;
    QTest::newRow("0, 3") << 0.0 << 3 << 0.0;
    QTest::newRow("123456789.123456, 4") << 123456789.123456 << 4 << 123456789.1235;
    QTest::newRow("1e-20, 2") << 1e-20 << 2 << 0.0;
    // Values too large for the decimal step come back unchanged.
    QTest::newRow("1e30, 2 (beyond decimal range: input)") << 1e30 << 2 << 1e30;
    // The value is first printed to 15 significant digits, correctly
    // rounded with ties to even (an exact binary tie at the 16th digit).
    QTest::newRow("100000000000000.5, 0 (16th digit, tie to even)") << 100000000000000.5 << 0 << 1e14;
    QTest::newRow("100000000000001.5, 0 (16th digit, tie to even)")
        << 100000000000001.5 << 0 << 100000000000002.0;
    // Printed to 15 significant digits, 999999999999999.5 becomes 1000000000000000, so the result
    // gains a sixteenth digit.
    QTest::newRow("999999999999999.5, 0 (carries into a 16th digit)") << 999999999999999.5 << 0 << 1e15;
    QTest::newRow("0.125, 2 (exact binary half)") << 0.125 << 2 << 0.13;
    QTest::newRow("-0.125, 2 (exact binary half)") << -0.125 << 2 << -0.13;
    // The tiniest positive double rounds to zero like any value below half a hundredth.
    QTest::newRow("smallest subnormal, 2") << 5e-324 << 2 << 0.0;
    QTest::newRow("largest double, 2 (input)") << 1.7976931348623157e308 << 2 << 1.7976931348623157e308;
}

void tst_SharedHelpers::roundHalfAway()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(double, expected);
    QCOMPARE(RoundHalfAway(value, decimals), expected);
}

void tst_SharedHelpers::expandDateTokens_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // All rows use 2022-03-01 07:05:09: {mm} gives 03, {nn} gives 05, and the short forms drop the
    // leading zeros.
    QTest::newRow("full") << "out_{YYYY}{mm}{dd}_{hh}{nn}.csv"
                          << "out_20220301_0705.csv";
    QTest::newRow("short forms") << "{m}-{d}-{yy} {h}:{n}"
                                 << "3-1-22 7:5";
    // The expected text shows that once {m} is present, {mm} stays literal instead of being
    // expanded.
    QTest::newRow("{m} wins over {mm}") << "{mm}{m}"
                                        << "{mm}3";
    // Only the first occurrence of a token is replaced; the second {dd} stays as written.
    QTest::newRow("first occurrence only") << "{dd}{dd}"
                                           << "01{dd}";
    QTest::newRow("no tokens") << "plain.csv"
                               << "plain.csv";
    // Tokens match without regard to case: {Yyyy} gives 2022 and {Nn} gives 05.
    QTest::newRow("mixed case") << "{Yyyy}{Nn}"
                                << "202205";
}

void tst_SharedHelpers::expandDateTokens()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(ExpandDateTokens(text, KivDate::fromParts(2022, 3, 1, 7, 5, 9)), expected);
}

void tst_SharedHelpers::targetDateLiteral_data()
{
    QTest::addColumn<int>("dbType");
    QTest::addColumn<KivDate>("date");
    QTest::addColumn<QString>("expected");
    const KivDate morning = KivDate::fromParts(2022, 3, 1, 7, 5, 9);
    // Type 2 gives a quoted year-first literal, type 1 an Oracle TO_DATE call on a 12-hour clock,
    // and any other type an empty string.
    QTest::newRow("SQL Server") << 2 << morning << "'2022-03-01 07:05:09'";
    QTest::newRow("Oracle morning") << 1 << morning
                                    << "TO_DATE('01-Mar-2022 07:05:09 AM','dd-Mon-yyyy HH:MI:SS AM')";
    // 13:00 becomes 01:00:00 PM.
    QTest::newRow("Oracle afternoon") << 1 << KivDate::fromParts(2022, 12, 24, 13, 0, 0)
                                      << "TO_DATE('24-Dec-2022 01:00:00 PM','dd-Mon-yyyy HH:MI:SS AM')";
    // fromParts with only a date gives midnight, which the 12-hour form writes as 12:00:00 AM.
    QTest::newRow("Oracle midnight") << 1 << KivDate::fromParts(2022, 3, 1)
                                     << "TO_DATE('01-Mar-2022 12:00:00 AM','dd-Mon-yyyy HH:MI:SS AM')";
    QTest::newRow("unknown type") << 0 << morning << "";
    QTest::newRow("type 3") << 3 << morning << "";
}

void tst_SharedHelpers::targetDateLiteral()
{
    QFETCH(int, dbType);
    QFETCH(KivDate, date);
    QFETCH(QString, expected);
    TestApp app;
    App().TargetDbType = dbType;
    QCOMPARE(TargetDateLiteral(date), expected);
}

void tst_SharedHelpers::oracleLiteralIgnoresLocale()
{
    TestApp app;
    App().TargetDbType = 1;
    // The default locale is restored before QCOMPARE, so a failing comparison, which returns from
    // the function, cannot leave German as the default for later tests.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString literal = TargetDateLiteral(KivDate::fromParts(2022, 5, 3, 15, 4, 5));
    QLocale::setDefault(saved);
    // The German default would write the month as Mai; expecting May shows the month names do not
    // follow the default locale.
    QCOMPARE(literal, QStringLiteral("TO_DATE('03-May-2022 03:04:05 PM','dd-Mon-yyyy HH:MI:SS AM')"));
}

void tst_SharedHelpers::currentAuditUser()
{
    TestApp app;
    // With no audit user detected the helper returns a fixed name; once LastAuditUserDetected is
    // set, that value wins.
    QCOMPARE(CurrentAuditUser(), QStringLiteral("VIA_R52817"));
    App().LastAuditUserDetected = QStringLiteral("JSMITH");
    QCOMPARE(CurrentAuditUser(), QStringLiteral("JSMITH"));
}

void tst_SharedHelpers::showActivity_data()
{
    QTest::addColumn<bool>("serviceMode");
    QTest::addColumn<int>("verbosity");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("logged");
    // In interactive mode a line is listed and logged only when its level is at most the
    // verbosity; in service mode it is only logged, even at verbosity 9.
    QTest::newRow("interactive, level 0") << false << 0 << 0 << true << true;
    QTest::newRow("interactive, level 1 at verbosity 0") << false << 0 << 1 << false << false;
    QTest::newRow("interactive, level 1 at verbosity 1") << false << 1 << 1 << true << true;
    QTest::newRow("service: log only") << true << 9 << 0 << false << true;
}

void tst_SharedHelpers::showActivity()
{
    QFETCH(bool, serviceMode);
    QFETCH(int, verbosity);
    QFETCH(int, level);
    QFETCH(bool, listed);
    QFETCH(bool, logged);
    TestApp::Options options;
    options.serviceMode = serviceMode;
    options.verbosity = verbosity;
    TestApp app(options);
    ListUi ui;
    app.setUi(&ui);
    ShowActivity(QStringLiteral("Import started."), level);
    QCOMPARE(ui.lines, listed ? QStringList{QStringLiteral("Import started.")} : QStringList());
    QCOMPARE(app.logLines(), logged ? QStringList{QStringLiteral("Import started.")} : QStringList());
}

void tst_SharedHelpers::showActivityClearsBeyond20000Lines()
{
    TestApp app(TestApp::Options{0, false, false});
    ListUi ui;
    app.setUi(&ui);
    // The logger is switched off so that only the list behaviour matters over the 20001 calls.
    app.logger().setEnabled(false);
    for (int i = 0; i < 20000; ++i)
        ShowActivity(QStringLiteral("line"));
    QCOMPARE(ui.lines.size(), 20000);
    QCOMPARE(ui.clears, 0);
    // The 20001st call clears the list and does not add its own line, so the count drops to 0 with
    // one clear.
    ShowActivity(QStringLiteral("one more"));
    QCOMPARE(ui.lines.size(), 0);
    QCOMPARE(ui.clears, 1);
}

QTEST_GUILESS_MAIN(tst_SharedHelpers)
#include "tst_shared_helpers.moc"
