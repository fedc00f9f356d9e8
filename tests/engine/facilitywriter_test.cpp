/*
 * Tests the facility writer and the engine's write step against facility FAC1. The writer is
 * driven directly to check how a stamp is aligned to its slot, the lock-date and approval checks,
 * test mode, how its connection is kept, checked and dropped, and the error logged for a facility
 * that cannot be opened. Through the WriteStep subclass, WriteValue is checked for scaling,
 * rounding, the text form, the log line and the error on a non-numeric value. init gives every
 * test a fresh TestApp and empty value tables, so each stored row and log line comes from that
 * test alone.
 */
#include "EngineFixture.h"

#include "catalogue/CommonTypeVarRec.h"
#include "config/KIVConfiguration.h"
#include "engine/CommonFacilityWriter.h"
#include "engine/CommonImport.h"
#include "runtime/AppContext.h"
#include "support/TestApp.h"

#include <QTest>

#include <limits>

using namespace EngineFixture;

namespace {

// Every stamp, slot and lock date below is an offset from this day; the rows expect a daily value
// to land on kBase itself.
const KivDate kBase = KivDate::fromParts(2026, 5, 2);

// The form used inside SQL literals, so a datestamp can be matched exactly.
QString Literal(const KivDate &d)
{
    return d.format(QStringLiteral("yyyy-mm-dd hh:nn:ss"));
}

// P and T go to datatbl, H to dataddh, and any other type to "datadd" plus its letter in lower
// case, so F gives dataddf.
QString TableOf(const QString &vartype)
{
    if (vartype == QLatin1String("P") || vartype == QLatin1String("T"))
        return QStringLiteral("datatbl");
    return QStringLiteral("datadd")
        + (vartype == QLatin1String("H") ? QStringLiteral("h") : vartype.toLower());
}

// "value|text|status|audituser" of the row stored at the stamp, "" when none.
QString StoredRow(const QString &table, int varid, const KivDate &stamp)
{
    // With no row at the stamp psql prints nothing and the result is "". Only textvalue is
    // coalesced, so in PostgreSQL a row whose curvalue, status or audituser is null also reads as
    // "".
    return Psql(QStringLiteral("FAC1"),
        QStringLiteral("select curvalue || '|' || coalesce(textvalue, '') || '|' || "
                       "status || '|' || audituser from %1 where varid = %2 and "
                       "datestamp = '%3'")
            .arg(table)
            .arg(varid)
            .arg(Literal(stamp)))
        .trimmed();
}

// The engine's own write step, reached the way the CSV engines reach it.
class WriteStep final : public CommonImport
{
public:
    using CommonImport::setFacilityWriter;
    using CommonImport::WriteValue;
};

// Number is varid + 1000, which is why the log line for varid 77 reads FAC1:1077. The approval
// defaults to 0.
CommonTypeVarRec Record(const QString &vartype, int varid, int decimals, double factor, int approval = 0)
{
    CommonTypeVarRec r;
    r.Vartype(KivVariant(vartype));
    r.id(KivVariant(varid));
    r.DataApproval(KivVariant(approval));
    r.DecPlaces(KivVariant(decimals));
    r.facilID(KivVariant(QStringLiteral("FAC1")));
    r.Name(KivVariant(QStringLiteral("Variable %1").arg(varid)));
    r.Number(KivVariant(varid + 1000));
    r.ScadaFactor(KivVariant(factor));
    r.Units(KivVariant(QStringLiteral("u")));
    return r;
}

} // namespace

class FacilityWriterTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void writeChecksLockDateAndApproval_data();
    void writeChecksLockDateAndApproval();
    void refusesWithoutFacilityOrLockDate();
    void connectionIsKeptCheckedAndDropped();
    void unreachableFacilityReportsTheProviderError();
    void writeValuePreparesNumberAndText_data();
    void writeValuePreparesNumberAndText();
    void nonNumericValueOfNumericVariableEndsTheRun();

private:
    // Recreated in init for every test, so logLines and logContains see only that test's lines.
    std::unique_ptr<TestApp> m_app;
};

void FacilityWriterTest::initTestCase()
{
    // The kit is built once; each test only empties the value tables.
    const QString error = CreateKit(1, 7);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void FacilityWriterTest::init()
{
    m_app = std::make_unique<TestApp>();
    // The DSN names no source: these tests call the writer and the write step directly and read
    // nothing.
    ConfigureImport(m_app->config(), 7, QStringLiteral("UNUSED"));
    // All three value tables are emptied, so the before and after rows and the write counters
    // start from nothing.
    for (const char *table : {"datatbl", "dataddh", "dataddf"})
        Psql(QStringLiteral("FAC1"), QStringLiteral("delete from ") + QString::fromLatin1(table));
}

void FacilityWriterTest::cleanup()
{
    m_app.reset();
}

void FacilityWriterTest::writeChecksLockDateAndApproval_data()
{
    QTest::addColumn<QString>("vartype");
    QTest::addColumn<KivDate>("stamp");
    QTest::addColumn<KivDate>("lockDate");
    QTest::addColumn<int>("storedStatus"); // -1: no stored value
    QTest::addColumn<int>("approval");
    QTest::addColumn<bool>("testMode");
    QTest::addColumn<KivDate>("slot");
    QTest::addColumn<bool>("logical");
    QTest::addColumn<bool>("physical");
    QTest::addColumn<bool>("refused");

    // Thirty days back keeps the lock date out of the way of the rows that test other things.
    const KivDate lock = kBase.addDays(-30);
    // Each stamp is cut down to the start of its type's slot: P to midnight, F to the quarter hour
    // (617 minutes is 10:17, slot 615 is 10:15), H to the hour (659 minutes is 10:59, slot 10:00).
    QTest::newRow("daily value at 14:00 lands on midnight")
        << QStringLiteral("P") << kBase.addHours(14) << lock << -1 << 0 << false << kBase << true << true
        << false;
    QTest::newRow("15-minute value at 10:17 lands on 10:15")
        << QStringLiteral("F") << kBase.addMinutes(617) << lock << -1 << 0 << false << kBase.addMinutes(615)
        << true << true << false;
    QTest::newRow("hourly value at 10:59 lands on 10:00")
        << QStringLiteral("H") << kBase.addMinutes(659) << lock << -1 << 0 << false << kBase.addHours(10)
        << true << true << false;
    // A slot before the lock date is refused, and the refusal sets the same flag as an approval
    // refusal (the refused column).
    QTest::newRow("daily before the lock date is refused")
        << QStringLiteral("P") << kBase << kBase.addDays(1) << -1 << 0 << false << kBase << false << false
        << true;
    QTest::newRow("hourly before the lock date is refused")
        << QStringLiteral("H") << kBase.addHours(3) << kBase.addHours(4) << -1 << 0 << false
        << kBase.addHours(3) << false << false << true;
    // A slot equal to the lock date is written, so only slots strictly before it are refused.
    QTest::newRow("hourly at the lock date itself is written")
        << QStringLiteral("H") << kBase.addHours(4) << kBase.addHours(4) << -1 << 0 << false
        << kBase.addHours(4) << true << true << false;
    // With a stored status of 2, approval 1 keeps the row and approval 2 replaces it. In the
    // hourly rows, status 1 with approval 3 replaces it too.
    QTest::newRow("daily stored with status 2, approval 1: kept")
        << QStringLiteral("P") << kBase << lock << 2 << 1 << false << kBase << false << false << true;
    QTest::newRow("daily stored with status 2, approval 2: replaced")
        << QStringLiteral("P") << kBase << lock << 2 << 2 << false << kBase << true << true << false;
    QTest::newRow("hourly stored with status 2, approval 1: kept")
        << QStringLiteral("H") << kBase.addHours(5) << lock << 2 << 1 << false << kBase.addHours(5) << false
        << false << true;
    QTest::newRow("hourly stored with status 2, approval 2: replaced")
        << QStringLiteral("H") << kBase.addHours(5) << lock << 2 << 2 << false << kBase.addHours(5) << true
        << true << false;
    QTest::newRow("hourly stored with status 1, approval 3: replaced")
        << QStringLiteral("H") << kBase.addHours(5) << lock << 1 << 3 << false << kBase.addHours(5) << true
        << true << false;
    // In test mode the write counts as logical but nothing reaches the table: physical is false
    // and the row stays as it was.
    QTest::newRow("test mode, new daily value: logical only")
        << QStringLiteral("P") << kBase << lock << -1 << 0 << true << kBase << true << false << false;
    QTest::newRow("test mode, new 15-minute value: logical only")
        << QStringLiteral("F") << kBase.addHours(1) << lock << -1 << 0 << true << kBase.addHours(1) << true
        << false << false;
    // Test mode does not bypass the approval check.
    QTest::newRow("test mode, stored status 2, approval 1: still refused")
        << QStringLiteral("H") << kBase << lock << 2 << 1 << true << kBase << false << false << true;
}

void FacilityWriterTest::writeChecksLockDateAndApproval()
{
    QFETCH(QString, vartype);
    QFETCH(KivDate, stamp);
    QFETCH(KivDate, lockDate);
    QFETCH(int, storedStatus);
    QFETCH(int, approval);
    QFETCH(bool, testMode);
    QFETCH(KivDate, slot);
    QFETCH(bool, logical);
    QFETCH(bool, physical);
    QFETCH(bool, refused);

    const int varid = 42;
    const QString table = TableOf(vartype);
    // Seeds a row at the slot (value -7, text "old", audituser CHECKER), so a refused write can be
    // shown to leave it untouched.
    if (storedStatus >= 0) {
        Psql(QStringLiteral("FAC1"),
            QStringLiteral("insert into %1 (varid, datestamp, curvalue, textvalue, status, "
                           "audituser) values (%2, '%3', -7, 'old', %4, 'CHECKER')")
                .arg(table)
                .arg(varid)
                .arg(Literal(slot))
                .arg(storedStatus));
    }
    // "" when nothing was seeded.
    const QString before = StoredRow(table, varid, slot);

    CommonFacilityWriter writer;
    writer.setFacilID(QStringLiteral("FAC1"));
    writer.setLockDate(lockDate);
    writer.setTestMode(testMode);
    // The call returns true even when the write is refused; only the flags tell what happened.
    QVERIFY(writer.WriteToNorvTAMO(vartype, varid, stamp, 12.5, QStringLiteral("12.5"), approval));
    QCOMPARE(writer.PerfromedLogicalWrite, logical);
    QCOMPARE(writer.PerfromedPhysicalWrite, physical);
    QCOMPARE(writer.ApprovalLevelDisabledWrite, refused);
    // The reported stamp is the aligned slot, not the raw stamp passed in.
    QCOMPARE(writer.PerfromedWriteDateStamp, slot);

    const QString after = StoredRow(table, varid, slot);
    // A physical write stores the value, its text, the approval as status and VIA_R52817 as the
    // audit user.
    if (physical)
        QCOMPARE(after, QStringLiteral("12.5|12.5|%1|VIA_R52817").arg(approval));
    else
        QCOMPARE(after, before);
}

void FacilityWriterTest::refusesWithoutFacilityOrLockDate()
{
    CommonFacilityWriter noLock;
    noLock.setFacilID(QStringLiteral("FAC1"));
    // A writer with no lock date refuses before it opens any connection.
    QVERIFY(!noLock.WriteToNorvTAMO(QStringLiteral("H"), 1, kBase, 1, QStringLiteral("1"), 0));
    QVERIFY(!noLock.PerfromedLogicalWrite);
    QVERIFY(!noLock.ConnectionAlive()); // refused before connecting

    CommonFacilityWriter noFacility;
    // An empty facility id is refused, and nothing is stored for varid 1.
    noFacility.setFacilID(QString());
    noFacility.setLockDate(kBase.addDays(-1));
    QVERIFY(!noFacility.WriteToNorvTAMO(QStringLiteral("H"), 1, kBase, 1, QStringLiteral("1"), 0));
    QCOMPARE(StoredRow(QStringLiteral("dataddh"), 1, kBase), QString());
}

void FacilityWriterTest::connectionIsKeptCheckedAndDropped()
{
    CommonFacilityWriter writer;
    // The lower-case id still reaches database FAC1: the four rows are counted there at the end.
    writer.setFacilID(QStringLiteral("fac1"));
    writer.setLockDate(kBase.addDays(-1));
    QVERIFY(!writer.ConnectionAlive());
    QVERIFY(writer.WriteToNorvTAMO(QStringLiteral("H"), 3, kBase, 1, QStringLiteral("1"), 0));
    QVERIFY(writer.ConnectionAlive());
    // The backend count is taken after the first write opened the connection. An equal count after
    // the second write shows the connection was reused.
    const QString backends = Psql(QStringLiteral("postgres"),
        QStringLiteral("select count(*) from pg_stat_activity where datname = 'FAC1'"));
    QVERIFY(writer.WriteToNorvTAMO(QStringLiteral("H"), 3, kBase.addHours(1), 2, QStringLiteral("2"), 0));
    QCOMPARE(Psql(QStringLiteral("postgres"),
                 QStringLiteral("select count(*) from pg_stat_activity where datname = 'FAC1'")),
        backends); // the same connection serves the next write
    // After DestroyConnection the next write opens a new connection.
    writer.DestroyConnection();
    QVERIFY(!writer.ConnectionAlive());

    // A connection that died under the writer is found by the alive check:
    // the write fails and leaves the decision to reconnect to the caller.
    QVERIFY(writer.WriteToNorvTAMO(QStringLiteral("H"), 3, kBase.addHours(2), 3, QStringLiteral("3"), 0));
    // Every FAC1 backend is terminated, the writer's included.
    Psql(QStringLiteral("postgres"),
        QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where datname = 'FAC1'"));
    // The writer does not reconnect on its own; the failed write stays failed until the caller
    // drops the connection.
    QVERIFY(!writer.WriteToNorvTAMO(QStringLiteral("H"), 3, kBase.addHours(3), 4, QStringLiteral("4"), 0));
    writer.DestroyConnection();
    QVERIFY(writer.WriteToNorvTAMO(QStringLiteral("H"), 3, kBase.addHours(3), 4, QStringLiteral("4"), 0));
    // Hours 0 to 3 of kBase give four rows.
    QCOMPARE(StoredValues(QStringLiteral("FAC1"), QStringLiteral("dataddh"), 3).size(), 4);
}

void FacilityWriterTest::unreachableFacilityReportsTheProviderError()
{
    CommonFacilityWriter writer;
    writer.setFacilID(QStringLiteral("NOSUCHFACILITY"));
    writer.setLockDate(kBase.addDays(-1));
    // An unknown facility fails the write and logs the provider's error, and the error names the
    // facility.
    QVERIFY(!writer.WriteToNorvTAMO(QStringLiteral("H"), 1, kBase, 1, QStringLiteral("1"), 0));
    const QStringList lines = m_app->logLines();
    const auto line = std::find_if(lines.cbegin(), lines.cend(), [](const QString &l) {
        return l.startsWith(QStringLiteral("Unable to Open Connection to Norv TAMO. Error : "));
    });
    QVERIFY2(line != lines.cend(), qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(line->contains(QStringLiteral("NOSUCHFACILITY")));
}

void FacilityWriterTest::writeValuePreparesNumberAndText_data()
{
    QTest::addColumn<QString>("vartype");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("factor");
    QTest::addColumn<KivVariant>("value");
    QTest::addColumn<QString>("stored"); // "value|text", "" when nothing is written

    // The double nearest 1.005 lies just below it, so the expected 1.01 shows the rounding does
    // not follow the plain binary value.
    QTest::newRow("1.005 with 2 decimals is 1.01 (half away from zero)")
        << QStringLiteral("H") << 2 << 1.0 << KivVariant(1.005) << QStringLiteral("1.01|1.01");
    QTest::newRow("-2.345 with 2 decimals is -2.35")
        << QStringLiteral("H") << 2 << 1.0 << KivVariant(-2.345) << QStringLiteral("-2.35|-2.35");
    // The factor multiplies the value (1.23456789 × 2.5 = 3.086419725), and 9999 decimals leaves
    // it unrounded.
    QTest::newRow("scaled by 2.5, 9999 decimals: not rounded") << QStringLiteral(
        "H") << 9999 << 2.5 << KivVariant(1.23456789) << QStringLiteral("3.086419725|3.086419725");
    // Numeric text is converted before scaling: 0.44 × 10 = 4.4, kept at 1 decimal.
    QTest::newRow("numeric text from the source")
        << QStringLiteral("F") << 1 << 10.0 << KivVariant(QStringLiteral("0.44"))
        << QStringLiteral("4.4|4.4");
    // A T variable stores 1 as its value and the source's text as its text.
    QTest::newRow("a text variable writes 1 with its text")
        << QStringLiteral("T") << 2 << 1.0 << KivVariant(QStringLiteral("Pump 2 on manual"))
        << QStringLiteral("1|Pump 2 on manual");
    // The text form's exponent is upper-case (the value column shows the
    // server's own form of the double).
    QTest::newRow("small value: 4E-05")
        << QStringLiteral("H") << 9999 << 1.0 << KivVariant(4e-05) << QStringLiteral("4e-05|4E-05");
    // The value column shows 1e+20 while the text is 1E+20.
    QTest::newRow("large value: 1E+20")
        << QStringLiteral("H") << 9999 << 1.0 << KivVariant(1e20) << QStringLiteral("1e+20|1E+20");
    // A number reaching a text variable is stored as text in the same upper-case exponent form.
    QTest::newRow("a text variable with a number from the source")
        << QStringLiteral("T") << 2 << 1.0 << KivVariant(1e20) << QStringLiteral("1|1E+20");
    // 1e300 × 1e300 overflows the double. Nothing is stored and no logical write is counted, yet
    // WriteValue still returns true.
    QTest::newRow("scaling that overflows writes nothing")
        << QStringLiteral("H") << 2 << 1e300 << KivVariant(1e300) << QStringLiteral("");
}

// The write step of one slot: scale, round, the text form, and the write
// through the facility writer.
void FacilityWriterTest::writeValuePreparesNumberAndText()
{
    QFETCH(QString, vartype);
    QFETCH(int, decimals);
    QFETCH(double, factor);
    QFETCH(KivVariant, value);
    QFETCH(QString, stored);

    auto writer = std::make_unique<CommonFacilityWriter>();
    writer->setFacilID(QStringLiteral("FAC1"));
    writer->setLockDate(kBase.addDays(-1));
    WriteStep step;
    step.setFacilityWriter(std::move(writer));
    const CommonTypeVarRec R = Record(vartype, 77, decimals, factor);
    QVERIFY(step.WriteValue(value, R, kBase.addHours(6)));
    // T values land in datatbl at midnight. H and F values land at 06:00, which is already their
    // slot start.
    const KivDate slot = vartype == QLatin1String("T") ? kBase : kBase.addHours(6);
    // Only value and text are compared; status and audit user are checked by the writer test
    // above.
    QCOMPARE(StoredRow(TableOf(vartype), 77, slot).section(QLatin1Char('|'), 0, 1), stored);
    // Exactly one logical write per stored value, none when nothing was written.
    QCOMPARE(step.counters().logicalWrites, stored.isEmpty() ? 0 : 1);
    if (!stored.isEmpty()) {
        // The expected log line is "Wrote ", the slot as mm/dd/yyyy HH:nn, two spaces,
        // facility:number, a tab, the name, a tab, then the text and the units.
        QVERIFY(m_app->logContains(QStringLiteral("Wrote ") + slot.format(QStringLiteral("mm/dd/yyyy HH:nn"))
            + QStringLiteral("  FAC1:1077\tVariable 77\t") + stored.section(QLatin1Char('|'), 1)
            + QStringLiteral(" u")));
    }
}

void FacilityWriterTest::nonNumericValueOfNumericVariableEndsTheRun()
{
    auto writer = std::make_unique<CommonFacilityWriter>();
    writer->setFacilID(QStringLiteral("FAC1"));
    writer->setLockDate(kBase.addDays(-1));
    WriteStep step;
    step.setFacilityWriter(std::move(writer));
    try {
        // A non-numeric value for a numeric variable throws rather than returning false, which
        // ends the run.
        step.WriteValue(KivVariant(QStringLiteral("n/a")), Record(QStringLiteral("H"), 78, 2, 1), kBase);
        QFAIL("no error raised");
    } catch (const KivError &e) {
        // The KivError number is compared as a long.
        QCOMPARE(e.number(), 13L);
    }
}

QTEST_GUILESS_MAIN(FacilityWriterTest)
#include "facilitywriter_test.moc"
