/*
 * Runs one variable over a list of slots twice, first with the source cache switched off and then
 * with it on, and checks that the two runs agree slot for slot. RunVariable writes the cache
 * switch into the test app's configuration. It then drives a fresh CustomSource through the same
 * calls for every slot and gathers the values, error flags, last-run hold, statement count, cache
 * summary line and the remaining log lines. CompareBothWays makes both runs in that order, hands
 * them back when asked, and fails through QVERIFY2 or QFAIL at the first difference. SummaryNumber
 * pulls single counts out of the summary line.
 */
#include "SourceCacheCompare.h"

#include "source/CustomSource.h"

#include "config/KIVConfiguration.h"
#include "support/TestApp.h"
#include "support/TestPrinters.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>

namespace SourceCacheCompare {

namespace {

// Lines only one of the two ways writes: the statements sent (their texts
// differ by design) and the cache's own report.
bool OwnLine(const QString &line)
{
    // These lines are dropped from the comparison because the two ways write them differently.
    // Matching is by prefix only, so any line starting with one of these texts is left out.
    static const char *const prefixes[] = {"EXECUTING SQL",
        "Filtering: LoadRecordSet: ", "Source cache: ", "Connection to source: ", "Connection String: "};
    for (const char *p : prefixes) {
        if (line.startsWith(QLatin1String(p)))
            return true;
    }
    return false;
}

// Text form used in failure messages; the byte result of toString is read as Latin-1.
QString Describe(const KivVariant &v)
{
    return QString::fromLatin1(toString(v));
}

} // namespace

// Consecutive slots with no gap: slot i runs from first + i*minutes to first + (i+1)*minutes. For
// example, 22:00 with count 6 and 60 minutes gives 22:00-23:00 up to 03:00-04:00. The product is
// widened to qint64 first, and a count of zero or less gives an empty list.
std::vector<SourceSlot> Slots(const KivDate &first, int count, int minutes)
{
    std::vector<SourceSlot> out;
    for (int i = 0; i < count; ++i)
        out.push_back({first.addMinutes(static_cast<qint64>(i) * minutes),
            first.addMinutes(static_cast<qint64>(i + 1) * minutes)});
    return out;
}

Run RunVariable(TestApp &app, const Variable &v, const std::vector<SourceSlot> &slotList, bool cache)
{
    // The switch is set before the source is built, so CacheEnabled below reads this run's
    // setting. The log is cleared so only this run's lines are collected.
    app.config().setItem(
        QStringLiteral("SOURCE\\CACHE\\ENABLED"), cache ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    app.clearLog();
    Run run;
    CustomSource src;
    src.HoldSettings(true);
    src.PrepareForNextFacility(KivVariant::null(), KivVariant::null(), KivVariant::null());
    src.PrepareForNextVariable();
    src.setDeadBand(v.deadBand);
    src.setFilterOp(KivVariant(v.filterOp));
    src.setFilterTag(KivVariant(v.filterTag));
    src.setFilterValue(v.filterValue);
    src.setHighRangeFilter(v.high);
    src.setLowRangeFilter(v.low);
    src.setSourceStatistic(KivVariant(v.stat));
    src.setSourceTag(KivVariant(v.ref));
    // With the cache on, all slots are handed over and filled before any request. error starts
    // true, so the fill has to clear it to count as a success. A failed fill only warns; the slot
    // comparison then shows whether the values still match.
    if (src.CacheEnabled()) {
        src.setCacheSlots(slotList);
        bool error = true;
        if (!src.CacheFill(error) || error)
            qWarning("CacheFill failed");
    }
    // Each slot is requested through the same calls in both runs, so the runs differ only in the
    // cache switch.
    for (const SourceSlot &slot : slotList) {
        src.setStartDate(slot.Start);
        src.setenddate(slot.End);
        bool error = false;
        run.values.push_back(src.GetDoubleResult(error));
        run.errors.push_back(error);
    }
    src.CacheRelease();
    run.holdLastRundate = src.HoldLastRundate();
    run.statements = src.statementsSent();
    for (const QString &line : app.logLines()) {
        // The last cache line containing " served " becomes the summary, and only then are the
        // cache's own lines filtered out of the lines compared.
        if (line.startsWith(QLatin1String("Source cache: ")) && line.contains(QLatin1String(" served ")))
            run.summary = line;
        if (!OwnLine(line))
            run.lines << line;
    }
    return run;
}

void CompareBothWays(
    TestApp &app, const Variable &v, const std::vector<SourceSlot> &slotList, Run *cached, Run *ownRun)
{
    // The uncached run comes first. Both runs share one app, and each run clears its log.
    const Run own = RunVariable(app, v, slotList, false);
    const Run viaCache = RunVariable(app, v, slotList, true);
    if (cached)
        *cached = viaCache;
    if (ownRun)
        *ownRun = own;
    // Indexing both runs by slot relies on RunVariable pushing exactly one value and one flag per
    // slot.
    for (size_t i = 0; i < slotList.size(); ++i) {
        const KivVariant &a = own.values[i];
        const KivVariant &b = viaCache.values[i];
        const QString where = QStringLiteral("slot %1 (%2): own query %3, cache %4; %5")
                                  .arg(i)
                                  .arg(slotList[i].Start.format(QStringLiteral("yyyy-mm-dd hh:nn")),
                                      Describe(a), Describe(b), viaCache.summary);
        QVERIFY2(
            own.errors[i] == viaCache.errors[i], qPrintable(where + QStringLiteral(": error flags differ")));
        // Numbers must be the very same double, with no tolerance. Null, Empty and text values
        // must instead match in kind and in text.
        if (a.hasValue() && b.hasValue() && a.kind() != KivVariant::Kind::Text) {
            const double x = a.toDouble();
            const double y = b.toDouble();
            QVERIFY2(x == y, qPrintable(where));
        } else {
            QVERIFY2(a.kind() == b.kind() && a.toString() == b.toString(), qPrintable(where));
        }
    }
    QVERIFY2(own.holdLastRundate == viaCache.holdLastRundate, "the hold on the last-run date differs");
    // Only the first differing line is reported. value() gives an empty string where the shorter
    // list has run out.
    if (own.lines != viaCache.lines) {
        QString diff;
        for (qsizetype i = 0; i < std::max(own.lines.size(), viaCache.lines.size()); ++i) {
            const QString x = own.lines.value(i);
            const QString y = viaCache.lines.value(i);
            if (x != y) {
                diff = QStringLiteral("line %1:\n  own:   %2\n  cache: %3").arg(i).arg(x, y);
                break;
            }
        }
        QFAIL(qPrintable(QStringLiteral("the log lines differ (%1 vs %2), first at ")
                             .arg(own.lines.size())
                             .arg(viaCache.lines.size())
            + diff));
    }
}

qint64 SummaryNumber(const QString &summary, const QString &word)
{
    // The word is escaped, so "readings (" matches literally, and the digits after it (spaces
    // allowed) are the result. For example, "served 5 of 7 slots" with word "served" gives 5. The
    // result is -1 when nothing matches, as with an empty summary.
    const QRegularExpression re(QRegularExpression::escape(word) + QStringLiteral("\\s*(\\d+)"));
    const QRegularExpressionMatch m = re.match(summary);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace SourceCacheCompare
