#pragma once

#include "source/SourceCache.h"

#include "runtime/KivDate.h"
#include "runtime/KivVariant.h"

#include <QString>
#include <QStringList>

#include <vector>

class TestApp;

// Runs one variable over a list of slots the way the import does, once with
// every slot read by its own queries and once through the source cache, and
// compares them slot for slot: values (exactly: the same double), Null and Empty,
// the error flag, the facility's hold on its last-run date, and the log
// lines the requests write (less the statements' texts and the cache's own
// lines).
namespace SourceCacheCompare {

struct Variable
{
    QString ref;
    QString stat;
    KivVariant deadBand = KivVariant::null();
    KivVariant low = KivVariant::null();
    KivVariant high = KivVariant::null();
    QString filterTag;
    QString filterOp;
    KivVariant filterValue = KivVariant::null();
};

struct Run
{
    std::vector<KivVariant> values;
    std::vector<bool> errors;
    bool holdLastRundate = true;
    QStringList lines;
    qint64 statements = 0;
    QString summary; // the cache's "served ..." line
};

// `count` slots of `minutes` each from `first` on.
std::vector<SourceSlot> Slots(const KivDate &first, int count, int minutes = 60);

Run RunVariable(TestApp &app, const Variable &v, const std::vector<SourceSlot> &slotList, bool cache);

// Both runs, compared (QVERIFY inside: check QTest::currentTestFailed()).
// The runs are handed back for further checks.
void CompareBothWays(TestApp &app, const Variable &v, const std::vector<SourceSlot> &slotList,
    Run *cached = nullptr, Run *own = nullptr);

// The number after `word` in the cache's summary line ("served 5 of 7 slots").
qint64 SummaryNumber(const QString &summary, const QString &word);

} // namespace SourceCacheCompare
