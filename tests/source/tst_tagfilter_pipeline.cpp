// The tag filter's in-memory pipeline over minute records as a source
// returns them. Access, ODBC-DSN and Citect sources (types 3, 4, 5) build
// the minute as unpadded text ("3/5/2021 13:5:00") and order by that text;
// no server here speaks those dialects, so the records stand in for theirs.

#include "source/CommonTAGFilter.h"

#include "support/TestApp.h"
#include "support/TestPrinters.h"

#include <QTest>

namespace {

TagFilterRecord minute(int mi, const KivVariant &filter)
{
    return {KivVariant(QStringLiteral("3/5/2021 13:%1:00").arg(mi)), KivVariant(double(mi)), filter};
}

// Minutes 13:05 to 13:11, source value = the minute; the filter is 1 from
// 13:05 and 0 from 13:08, given only where it changes. The text order of the
// minutes puts 13:10 and 13:11 first.
std::vector<TagFilterRecord> textOrderedMinutes()
{
    const KivVariant none = KivVariant::null();
    return {minute(10, none), minute(11, none), minute(5, KivVariant(1.0)), minute(6, none), minute(7, none),
        minute(8, KivVariant(0.0)), minute(9, none)};
}

} // namespace

class tst_TagFilterPipeline : public QObject
{
    Q_OBJECT

private slots:
    void textOrderedMinutes_standIn_data();
    void textOrderedMinutes_standIn();
};

void tst_TagFilterPipeline::textOrderedMinutes_standIn_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("filterValue");
    QTest::addColumn<QString>("stat");
    QTest::addColumn<KivVariant>("expected");
    QTest::newRow("carried forward in time order")
        << QStringLiteral("=") << QStringLiteral("1") << QStringLiteral("TOTAL") << KivVariant(5.0 + 6 + 7);
    QTest::newRow("FIRST") << QStringLiteral("=") << QStringLiteral("0") << QStringLiteral("FIRST")
                           << KivVariant(8.0);
    QTest::newRow("LAST") << QStringLiteral("=") << QStringLiteral("0") << QStringLiteral("LAST")
                          << KivVariant(11.0);
    QTest::newRow("CYCLESTO") << QStringLiteral("CYCLESTO") << QStringLiteral("0") << QStringLiteral("TOTAL")
                              << KivVariant(8.0);
    QTest::newRow("GOES<") << QStringLiteral("GOES<(1)") << QStringLiteral("1") << QStringLiteral("TOTAL")
                           << KivVariant(9.0 + 10 + 11);
}

void tst_TagFilterPipeline::textOrderedMinutes_standIn()
{
    QFETCH(QString, op);
    QFETCH(QString, filterValue);
    QFETCH(QString, stat);
    QFETCH(KivVariant, expected);
    TestApp app;
    CommonTAGFilter filter;
    filter.setFilterOp(op);
    filter.setFilterValue(filterValue);
    filter.setSourceStatistic(stat);
    bool error = true;
    const KivVariant value = filter.ResultOf(textOrderedMinutes(), error);
    QVERIFY(!error);
    QVERIFY2(value == expected, qPrintable(value.toString() + QStringLiteral("\n") + app.logText()));
}

QTEST_GUILESS_MAIN(tst_TagFilterPipeline)
#include "tst_tagfilter_pipeline.moc"
