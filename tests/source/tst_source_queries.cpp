// The SQL texts of every dialect, checked as exact strings. Only MySQL-type
// and SQLite sources run here; the texts are the contract with the others.

#include "source/CustomSource.h"
#include "source/SourceQueries.h"

#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/TimeUtils.h"
#include "support/TestApp.h"

#include <QTest>

namespace {

// Every setting goes under the same fixed group prefix in AppConfiguration. The tests depend on
// the code under test reading that same group, so keys written here must keep this exact prefix.
void setKey(const QString &name, const QString &value)
{
    AppConfiguration().setItem(QStringLiteral("R52817\\") + name, value);
}

// Table 1: HIST_1_2020 (owner dbo, columns TS, TAG, VAL, SRC); table 2: HIST.
void defineMappings(int type, int layout)
{
    // The number written here picks the SQL dialect. The data rows below refer to it as the first
    // number of a row name such as "2/1".
    setKey(QStringLiteral("DB_CONN_DBMS_TYPE"), QString::number(type));
    // Exactly two tables are declared. A reference naming any other table is unmapped, and
    // noQueryForUnmappedOrSourcelessReference expects empty text for it.
    setKey(QStringLiteral("TABLE_COUNT"), QStringLiteral("2"));
    const QStringList names = {QStringLiteral("HIST_1_2020"), QStringLiteral("HIST")};
    for (int n = 1; n <= 2; ++n) {
        const QString t = QStringLiteral("TABLE%1\\").arg(n);
        setKey(t + QStringLiteral("NAME"), names[n - 1]);
        // Only table 1 takes the layout under test; table 2 always gets layout 1. A reference to
        // HIST therefore keeps working when table 1 demands a source part.
        setKey(t + QStringLiteral("FORMAT"), QString::number(n == 1 ? layout : 1));
        setKey(t + QStringLiteral("OWNER"), QStringLiteral("dbo"));
        setKey(t + QStringLiteral("DATE_COL"), QStringLiteral("TS"));
        setKey(t + QStringLiteral("TAG_COL"), QStringLiteral("TAG"));
        setKey(t + QStringLiteral("VALUE_COL"), QStringLiteral("VAL"));
        setKey(t + QStringLiteral("SOURCE_COL"), QStringLiteral("SRC"));
    }
}

// Gives a source its reference, statistic and a fixed one-hour slot from 00:00 to 01:00 on 5 March
// 2021. Every expected text below is built against this slot, so changing these dates changes
// every bound and every month-derived table name.
void slot(CustomSource &src, const QString &ref, const QString &stat)
{
    src.setSourceTag(KivVariant(ref));
    src.setSourceStatistic(KivVariant(stat));
    src.setStartDate(KivDate::fromParts(2021, 3, 5, 0, 0));
    // setenddate is spelled in lower case here, unlike setStartDate, and has to be called under
    // that name.
    src.setenddate(KivDate::fromParts(2021, 3, 5, 1, 0));
}

// These are the exact Oracle-style bounds that type 1 texts carry for the standard slot. They use
// the 12-hour dd-Mon-yyyy form with an AM marker, and a blank is kept on each side.
const char *const kOraStart = " TO_DATE('05-Mar-2021 12:59:59 AM', 'dd-Mon-yyyy HH:MI:SS AM') ";
const char *const kOraEnd = " TO_DATE('05-Mar-2021 01:59:59 AM', 'dd-Mon-yyyy HH:MI:SS AM') ";

// Fills %1 with the start bound and %2 with the end bound in a type 1 pattern. Both go in one
// multi-argument arg call, so a bound that itself contained %1 could not be substituted a second
// time.
QString ora(const char *pattern)
{
    return QString::fromLatin1(pattern).arg(QLatin1String(kOraStart), QLatin1String(kOraEnd));
}

} // namespace

// Most slots come in pairs: the _data function adds one row per dialect and layout, and QTest runs
// the matching test once per row. The test itself compares one generated SQL text with the
// expected string, character for character, blanks and letter case included.
class tst_SourceQueries : public QObject
{
    Q_OBJECT

private slots:
    void statisticQuery_data();
    void statisticQuery();
    void previousValueQuery_data();
    void previousValueQuery();
    void rangeStatusAndDataType_data();
    void rangeStatusAndDataType();
    void utcBoundsOneHourEast();
    void noQueryForUnmappedOrSourcelessReference();
    void connectionCheck_data();
    void connectionCheck();
    void distinctTagsAndMappingTest_data();
    void distinctTagsAndMappingTest();
    void tagFilterMinuteQuery_data();
    void tagFilterMinuteQuery();
    void tagFilterSeedQuery_data();
    void tagFilterSeedQuery();
};

// References take the form table@@tag, or table::source@@tag when a source is needed. l1 is a
// reference for layout 1 and l2 one for layout 2, with the source T2.
void tst_SourceQueries::statisticQuery_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("stat");
    QTest::addColumn<QString>("ref");
    QTest::addColumn<QString>("expected");

    const QString l1 = QStringLiteral("HIST_1_2020@@FLOW");
    const QString l2 = QStringLiteral("HIST_1_2020::T2@@FLOW");

    // In type 2 the table is written as owner.[name]. The expected name is HIST_3_2021 although
    // the mapping is HIST_1_2020: the month and year come from the slot start, March 2021. For the
    // 00:00–01:00 slot the bounds read 00:59:59 and 01:59:59.
    QTest::newRow("worked example: 2 AVERAGE")
        << 2 << 1 << QStringLiteral("AVERAGE") << l1
        << QStringLiteral(
               "select  Avg(VAL)  from dbo.[HIST_3_2021] where TAG = 'FLOW' and TS >='2021-03-05 00:59:59' "
               "and  TS < '2021-03-05 01:59:59'  AND data_type = 4");
    // A mapping named plain HIST has no month and year to replace. The expected table name is then
    // just 3_2021, the slot's month and year.
    QTest::newRow("worked example: mapping without month")
        << 2 << 1 << QStringLiteral("AVERAGE") << QStringLiteral("HIST@@FLOW")
        << QStringLiteral(
               "select  Avg(VAL)  from dbo.[3_2021] where TAG = 'FLOW' and TS >='2021-03-05 00:59:59' "
               "and  TS < '2021-03-05 01:59:59'  AND data_type = 4");
    // Type 1 uses the same rewritten table name as type 2, with owner.name and no brackets. The
    // bounds are the TO_DATE literals that ora inserts.
    QTest::newRow("1/1 AVERAGE")
        << 1 << 1 << QStringLiteral("AVERAGE") << l1
        << ora("select  Avg(VAL)  FROM dbo.HIST_3_2021 where TAG = 'FLOW' and TS >=%1 and  "
               "TS < %2  AND data_type = 4");
    // Layout 2 wraps the tag and source tests in one parenthesised group. Its bound tests have a
    // blank after >=, where layout 1 has none.
    QTest::newRow("1/2 AVERAGE")
        << 1 << 2 << QStringLiteral("AVERAGE") << l2
        << ora("select  Avg(VAL)  from dbo.HIST_3_2021 where (TAG = 'FLOW' and SRC = 'T2') "
               "and TS >= %1 and  TS < %2  AND data_type = 4");
    // For FIRST and LAST, type 1 sorts in an inner query and takes rownum<=1 from the outer one.
    // The expected inner table keeps the mapped name HIST_1_2020 and is not rewritten to the slot
    // month.
    QTest::newRow("1/1 FIRST: ordered inner query")
        << 1 << 1 << QStringLiteral("FIRST") << l1
        << ora("select VAL, TAG, TS FROM (SELECT VAL, TAG, TS, data_type from dbo.HIST_1_2020 ORDER BY TS "
               "asc)  "
               "where rownum<=1 and TAG = 'FLOW' and TS >=%1 and  TS < %2  AND data_type = 1");
    // With layout 2 the SRC column joins both select lists. DESC is upper case here while FIRST
    // uses lower-case asc, and the comparison keeps that case.
    QTest::newRow("1/2 LAST: ordered inner query")
        << 1 << 2 << QStringLiteral("LAST") << l2
        << ora("select VAL, TAG, TS, SRC FROM (SELECT VAL, TAG, TS, SRC, data_type from dbo.HIST_1_2020 "
               "ORDER BY TS "
               "DESC)  where rownum<=1 and (TAG = 'FLOW' and SRC = 'T2') and TS >= %1 and  TS < %2  AND "
               "data_type = 1");
    // Types 2 and 5 take the last row with top 1 and a trailing order by TS desc. The expected
    // text ends in a blank.
    QTest::newRow("2/2 LAST") << 2 << 2 << QStringLiteral("LAST") << l2
                              << QStringLiteral(
                                     "select  top 1 VAL, TS  from dbo.[HIST_3_2021] where (TAG = 'FLOW' and "
                                     "SRC = 'T2') and TS >= '2021-03-05 00:59:59' and  TS < '2021-03-05 "
                                     "01:59:59'  AND data_type = 1 order by TS desc ");
    // MA10M moves only the start back ten minutes, from 00:59:59 to 00:49:59. It keeps Avg and
    // data_type = 4, just as AVERAGE does.
    QTest::newRow("2/1 MA10M") << 2 << 1 << QStringLiteral("MA10M") << l1
                               << QStringLiteral(
                                      "select  Avg(VAL)  from dbo.[HIST_3_2021] where TAG = 'FLOW' and TS "
                                      ">='2021-03-05 00:49:59' and  TS < '2021-03-05 01:59:59'  AND "
                                      "data_type = 4");
    // Type 3 drops the owner, brackets the table and every column, and wraps dates in # marks. In
    // these rows TOTAL becomes Sum over data_type 1, and Sum's argument is bracketed too.
    QTest::newRow("3/1 TOTAL") << 3 << 1 << QStringLiteral("TOTAL") << l1
                               << QStringLiteral(
                                      "select  Sum([VAL])  from [HIST_3_2021]  where [TAG] = 'FLOW' and [TS] "
                                      ">=#2021-03-05 00:59:59# and  [TS] < #2021-03-05 01:59:59#  AND "
                                      "data_type = 1");
    QTest::newRow("3/1 LAST")
        << 3 << 1 << QStringLiteral("LAST") << l1
        << QStringLiteral("select  top 1 [VAL], [TS]  from [HIST_3_2021]  where [TAG] = 'FLOW' and "
                          "[TS] >=#2021-03-05 00:59:59# and  [TS] < #2021-03-05 01:59:59#  AND "
                          "data_type = 1 order by [TS] desc ");
    // Type 4 produces the same bracketed form as type 3. FIRST ends with order by [TS] asc and no
    // trailing blank.
    QTest::newRow("4/2 FIRST") << 4 << 2 << QStringLiteral("FIRST") << l2
                               << QStringLiteral(
                                      "select  top 1 [VAL], [TS]  from [HIST_3_2021]  where ([TAG] = 'FLOW' "
                                      "and [SRC] = 'T2') and [TS] >= #2021-03-05 00:59:59# and  [TS] < "
                                      "#2021-03-05 01:59:59#  AND data_type = 1 order by [TS] asc");
    // TWA has no aggregate. It selects the raw [TS], [VAL] rows of the window, presumably so they
    // can be weighted outside SQL.
    QTest::newRow("4/1 TWA") << 4 << 1 << QStringLiteral("TWA") << l1
                             << QStringLiteral(
                                    "select  [TS], [VAL]  from [HIST_3_2021]  where [TAG] = 'FLOW' and [TS] "
                                    ">=#2021-03-05 00:59:59# and  [TS] < #2021-03-05 01:59:59#  AND "
                                    "data_type = 1");
    // Type 5 compares bounds against SampleDateTime through dbo.ToBigInt, not the configured TS
    // column. MAXIMUM carries data_type = 3 in this row.
    QTest::newRow("5/1 MAXIMUM") << 5 << 1 << QStringLiteral("MAXIMUM") << l1
                                 << QStringLiteral(
                                        "select  Max(VAL)  from dbo.HIST_3_2021 where TAG = 'FLOW' and "
                                        "SampleDateTime >=dbo.ToBigInt('2021-03-05 00:59:59') and  "
                                        "SampleDateTime < dbo.ToBigInt('2021-03-05 01:59:59')  AND "
                                        "data_type = 3");
    // In type 5 the ordering still uses the configured TS column, even though the bounds test
    // SampleDateTime.
    QTest::newRow("5/2 LAST")
        << 5 << 2 << QStringLiteral("LAST") << l2
        << QStringLiteral("select  top 1 VAL, TS  from dbo.HIST_3_2021 where (TAG = 'FLOW' and SRC "
                          "= 'T2') and SampleDateTime >= dbo.ToBigInt('2021-03-05 00:59:59') and  "
                          "SampleDateTime < dbo.ToBigInt('2021-03-05 01:59:59')  AND data_type = 1 "
                          "order by TS desc ");
    // Type 6 drops the owner and writes dates as d-Mon-yy with no leading zero on the day, so 5
    // March 2021 becomes 5-Mar-21. MINIMUM carries data_type = 2.
    QTest::newRow("6/1 MINIMUM") << 6 << 1 << QStringLiteral("MINIMUM") << l1
                                 << QStringLiteral(
                                        "select  Min(VAL)  from HIST_3_2021  where TAG = 'FLOW' and TS "
                                        ">='5-Mar-21 00:59:59' and  TS < '5-Mar-21 01:59:59'  AND data_type "
                                        "= 2");
    // This layout 2 text has only one blank between "and" and the end bound, where other dialects
    // have two. The exact comparison catches any change in spacing.
    QTest::newRow("6/2 FIRST: one blank before the end bound")
        << 6 << 2 << QStringLiteral("FIRST") << l2
        << QStringLiteral(
               "select  VAL, TS  from HIST_3_2021  where (TAG = 'FLOW' and SRC = 'T2') and TS >= '5-Mar-21 "
               "00:59:59' and TS < '5-Mar-21 01:59:59'  AND data_type = 1 order by TS asc");
    // In type 6, INVENTORY brackets the columns of the select list but leaves the WHERE columns
    // unbracketed.
    QTest::newRow("6/1 INVENTORY bracketed")
        << 6 << 1 << QStringLiteral("INVENTORY") << l1
        << QStringLiteral("select  [TS], [VAL]  from HIST_3_2021  where TAG = "
                          "'FLOW' and TS >='5-Mar-21 00:59:59' and  TS < '5-Mar-21 "
                          "01:59:59'  AND data_type = 1");
    // MA10M under type 6 brackets only the Avg argument. Its start also moves ten minutes back, to
    // 00:49:59.
    QTest::newRow("6/1 MA10M bracketed")
        << 6 << 1 << QStringLiteral("MA10M") << l1
        << QStringLiteral("select  Avg([VAL])  from HIST_3_2021  where TAG = 'FLOW' "
                          "and TS >='5-Mar-21 00:49:59' and  TS < '5-Mar-21 01:59:59' "
                          " AND data_type = 4");
    // Type 7 ends FIRST with upper-case LIMIT 1 and LAST with lower-case limit 1. Both forms are
    // pinned as they stand.
    QTest::newRow("7/1 FIRST") << 7 << 1 << QStringLiteral("FIRST") << l1
                               << QStringLiteral(
                                      "select VAL, TS  from dbo.HIST_3_2021 where TAG = 'FLOW' and TS "
                                      ">='2021-03-05 00:59:59' and  TS < '2021-03-05 01:59:59'  AND "
                                      "data_type = 1 order by TS asc LIMIT 1");
    QTest::newRow("7/1 LAST") << 7 << 1 << QStringLiteral("LAST") << l1
                              << QStringLiteral(
                                     "select VAL, TS  from dbo.HIST_3_2021 where TAG = 'FLOW' and TS "
                                     ">='2021-03-05 00:59:59' and  TS < '2021-03-05 01:59:59'  AND data_type "
                                     "= 1 order by TS desc limit 1");
    // A statistic with an argument, TIMEGT(5), gives the same raw TS,VAL selection as INVENTORY.
    // The argument does not appear in the text.
    QTest::newRow("7/2 TIMEGT(5)") << 7 << 2 << QStringLiteral("TIMEGT(5)") << l2
                                   << QStringLiteral(
                                          "select  TS,VAL  from dbo.HIST_3_2021 where (TAG = 'FLOW' and SRC "
                                          "= 'T2') and TS >= '2021-03-05 00:59:59' and  TS < '2021-03-05 "
                                          "01:59:59'  AND data_type = 1");
    QTest::newRow("7/1 INVENTORY") << 7 << 1 << QStringLiteral("INVENTORY") << l1
                                   << QStringLiteral(
                                          "select  TS,VAL  from dbo.HIST_3_2021 where TAG = 'FLOW' and TS "
                                          ">='2021-03-05 00:59:59' and  TS < '2021-03-05 01:59:59'  AND "
                                          "data_type = 1");
    // Type 8 falls into the bracketed, #-dated form seen for types 3 and 4.
    QTest::newRow("8/1 AVERAGE: other types bracket")
        << 8 << 1 << QStringLiteral("AVERAGE") << l1
        << QStringLiteral(
               "select  Avg([VAL])  from [HIST_3_2021]  where [TAG] = 'FLOW' and [TS] >=#2021-03-05 "
               "00:59:59# and  [TS] < #2021-03-05 01:59:59#  AND data_type = 4");
    // Each single quote in the tag is doubled. The whole tag, including the OR clause, therefore
    // stays inside one string literal.
    QTest::newRow("2/1 quote in tag escaped")
        << 2 << 1 << QStringLiteral("TOTAL") << QStringLiteral("HIST_1_2020@@x' OR '1'='1")
        << QStringLiteral("select  Sum(VAL)  from dbo.[HIST_3_2021] where TAG = 'x'' OR ''1''=''1' and TS "
                          ">='2021-03-05 00:59:59' and  TS < '2021-03-05 01:59:59'  AND data_type = 1");
    // Type 7 also doubles the backslash. The source A\'B, as written in the reference, comes out
    // as A\\''B: the backslash is doubled, then the quote is doubled.
    QTest::newRow("7/2 backslash and quote in source escaped")
        << 7 << 2 << QStringLiteral("TOTAL") << QStringLiteral("HIST_1_2020::A\\'B@@FLOW")
        << QStringLiteral(
               "select  Sum(VAL)  from dbo.HIST_3_2021 where (TAG = 'FLOW' and SRC = 'A\\\\''B') and TS >= "
               "'2021-03-05 00:59:59' and  TS < '2021-03-05 01:59:59'  AND data_type = 1");
}

// The steps run in this order: TestApp, then the settings, then a new CustomSource given the row's
// reference and statistic, and only then is the text read.
void tst_SourceQueries::statisticQuery()
{
    QFETCH(int, type);
    QFETCH(int, layout);
    QFETCH(QString, stat);
    QFETCH(QString, ref);
    QFETCH(QString, expected);
    TestApp app;
    defineMappings(type, layout);
    CustomSource src;
    slot(src, ref, stat);
    QCOMPARE(src.StatisticQueryText(), expected);
}

// The previous value is the newest row at or before the slot start bound, 00:59:59, compared with
// <= and sorted descending. Which dialect and layout pairs add VAL IS NOT NULL differs row by row,
// as the expectations show.
void tst_SourceQueries::previousValueQuery_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("expected");
    QTest::newRow("1/1")
        << 1 << 1
        << ora("SELECT * FROM (select  TS,VAL  FROM dbo.HIST_3_2021 where TAG = 'FLOW' and TS <=%1 AND "
               "VAL IS NOT NULL ORDER BY TS DESC) WHERE ROWNUM =1");
    // Type 1 with layout 2 omits VAL IS NOT NULL, while layout 1 keeps it.
    QTest::newRow("1/2")
        << 1 << 2
        << ora("SELECT * FROM (select  TS,VAL  from dbo.HIST_3_2021 where (TAG = 'FLOW' and SRC = "
               "'T2') and TS <= %1 ORDER BY TS DESC) WHERE ROWNUM =1");
    QTest::newRow("2/1") << 2 << 1
                         << QStringLiteral(
                                "select TOP 1  TS,VAL  from dbo.[HIST_3_2021] where TAG = 'FLOW' and TS <= "
                                "'2021-03-05 00:59:59' AND VAL IS NOT NULL ORDER BY TS DESC");
    QTest::newRow("2/2") << 2 << 2
                         << QStringLiteral(
                                "select TOP 1  TS,VAL  from dbo.[HIST_3_2021] where (TAG = 'FLOW' and SRC = "
                                "'T2') and TS <= '2021-03-05 00:59:59' AND VAL IS NOT NULL ORDER BY TS DESC");
    // Type 3 limits to one row with TOP 1 and brackets its columns. Type 4, in the next row, has
    // no row limit at all.
    QTest::newRow("3/1") << 3 << 1
                         << QStringLiteral(
                                "select TOP 1  [TS], [VAL]  from [HIST_3_2021]  where [TAG] = 'FLOW' and "
                                "[TS] <=#2021-03-05 00:59:59# ORDER BY [TS] DESC");
    QTest::newRow("4/2") << 4 << 2
                         << QStringLiteral(
                                "select  [TS], [VAL]  from [HIST_3_2021]  where ([TAG] = 'FLOW' and [SRC] = "
                                "'T2') and [TS] <= #2021-03-05 00:59:59# ORDER BY [TS] DESC");
    // Type 5 sorts by SampleDateTime here, unlike its statistic texts, which sort by TS.
    QTest::newRow("5/1") << 5 << 1
                         << QStringLiteral(
                                "select TOP 1  TS,VAL  from dbo.HIST_3_2021 where TAG = 'FLOW' and "
                                "SampleDateTime <= dbo.ToBigInt('2021-03-05 00:59:59') AND VAL IS NOT NULL "
                                "ORDER BY SampleDateTime DESC");
    // Type 5 with layout 2 drops VAL IS NOT NULL; type 5 with layout 1 keeps it.
    QTest::newRow("5/2") << 5 << 2
                         << QStringLiteral(
                                "select TOP 1  TS,VAL  from dbo.HIST_3_2021 where (TAG = 'FLOW' and SRC = "
                                "'T2') and SampleDateTime <= dbo.ToBigInt('2021-03-05 00:59:59') ORDER BY "
                                "SampleDateTime DESC");
    // Type 6 mixes unbracketed select columns with a bracketed WHERE and ORDER BY. The table keeps
    // its brackets but has no owner.
    QTest::newRow("6/1") << 6 << 1
                         << QStringLiteral(
                                "select TOP 1  TS,VAL  from [HIST_3_2021]  where [TAG] = 'FLOW' and [TS] "
                                "<='5-Mar-21 00:59:59' ORDER BY [TS] DESC");
    QTest::newRow("7/1") << 7 << 1
                         << QStringLiteral(
                                "select  TS,VAL  from dbo.HIST_3_2021 where TAG = 'FLOW' and TS <= "
                                "'2021-03-05 00:59:59' AND VAL IS NOT NULL ORDER BY TS DESC LIMIT 1");
    // Type 7 keeps VAL IS NOT NULL for both layouts and ends with upper-case LIMIT 1.
    QTest::newRow("7/2") << 7 << 2
                         << QStringLiteral(
                                "select  TS,VAL  from dbo.HIST_3_2021 where (TAG = 'FLOW' and SRC = 'T2') "
                                "and TS <= '2021-03-05 00:59:59' AND VAL IS NOT NULL ORDER BY TS DESC LIMIT "
                                "1");
}

void tst_SourceQueries::previousValueQuery()
{
    QFETCH(int, type);
    QFETCH(int, layout);
    QFETCH(QString, expected);
    TestApp app;
    defineMappings(type, layout);
    CustomSource src;
    // The reference is picked from the layout so that layout 2 always has the source part it
    // requires.
    slot(src, layout == 1 ? QStringLiteral("HIST_1_2020@@FLOW") : QStringLiteral("HIST_1_2020::T2@@FLOW"),
        QStringLiteral("TWA"));
    QCOMPARE(src.PreviousValueQueryText(), expected);
}

// These rows cover the value-range, status and data-type settings on top of a type 1 layout
// AVERAGE query. statusType and statusValues drive the Q IN list, and dataTypeFilter decides
// whether the data_type clause appears.
void tst_SourceQueries::rangeStatusAndDataType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("statusType");
    QTest::addColumn<QString>("statusValues");
    QTest::addColumn<QString>("dataTypeFilter");
    QTest::addColumn<QString>("expected");
    // TEXT status quotes each comma-separated value. Both range limits appear as VAL > 0 AND VAL <
    // 100.
    QTest::newRow("2: plain range, text status")
        << 2 << QStringLiteral("TEXT") << QStringLiteral("GOOD,EST") << QStringLiteral("TRUE")
        << QStringLiteral(
               "select  Avg(VAL)  from dbo.[HIST_3_2021] where TAG = 'FLOW' and TS >='2021-03-05 00:59:59' "
               "and  TS < '2021-03-05 01:59:59'  AND VAL > 0 AND VAL < 100 and Q IN ('GOOD','EST')  AND "
               "data_type = 4");
    // NUMBER status copies the values as given, so the blank in "1, 2" survives. With
    // DATA_TYPE_FILTER FALSE the data_type clause is gone and the text ends with a blank after the
    // IN list.
    QTest::newRow("3: bracketed range, number status, no data type")
        << 3 << QStringLiteral("NUMBER") << QStringLiteral("1, 2") << QStringLiteral("FALSE")
        << QStringLiteral(
               "select  Avg([VAL])  from [HIST_3_2021]  where [TAG] = 'FLOW' and [TS] >=#2021-03-05 "
               "00:59:59# and  [TS] < #2021-03-05 01:59:59#  AND [VAL] > 0 AND [VAL] < 100 and Q IN (1, 2) ");
    // Only upper-case NUMBER counts as numeric, so "number" quotes every value like TEXT does. O'K
    // gets its quote doubled.
    QTest::newRow("7: status values escaped, 'number' is not NUMBER")
        << 7 << QStringLiteral("number") << QStringLiteral("1,O'K") << QStringLiteral("TRUE")
        << QStringLiteral(
               "select  Avg(VAL)  from dbo.HIST_3_2021 where TAG = 'FLOW' and TS >='2021-03-05 00:59:59' "
               "and  TS < '2021-03-05 01:59:59'  AND VAL > 0 AND VAL < 100 and Q IN ('1','O''K')  AND "
               "data_type = 4");
    // Under NUMBER, each value is checked on its own. 1 stays bare, while "1) OR (1=1" is not a
    // number and is quoted as one literal.
    QTest::newRow("7: a NUMBER value that is no number is quoted")
        << 7 << QStringLiteral("NUMBER") << QStringLiteral("1,1) OR (1=1") << QStringLiteral("TRUE")
        << QStringLiteral(
               "select  Avg(VAL)  from dbo.HIST_3_2021 where TAG = 'FLOW' and TS >='2021-03-05 00:59:59' "
               "and  TS < '2021-03-05 01:59:59'  AND VAL > 0 AND VAL < 100 and Q IN (1,'1) OR (1=1')  AND "
               "data_type = 4");
}

void tst_SourceQueries::rangeStatusAndDataType()
{
    QFETCH(int, type);
    QFETCH(QString, statusType);
    QFETCH(QString, statusValues);
    QFETCH(QString, dataTypeFilter);
    QFETCH(QString, expected);
    TestApp app;
    defineMappings(type, 1);
    // Only table 1 gets a status column, Q, which is the table the reference below names.
    setKey(QStringLiteral("TABLE1\\STATUS_COL"), QStringLiteral("Q"));
    setKey(QStringLiteral("STATUS_TYPE"), statusType);
    setKey(QStringLiteral("STATUS_VALUES"), statusValues);
    setKey(QStringLiteral("DATA_TYPE_FILTER"), dataTypeFilter);
    CustomSource src;
    slot(src, QStringLiteral("HIST_1_2020@@FLOW"), QStringLiteral("AVERAGE"));
    // The low limit 0.0 appears as 0, and the high limit " 100 " is a padded string that appears
    // trimmed as 100.
    src.setLowRangeFilter(KivVariant(0.0));
    src.setHighRangeFilter(KivVariant(QStringLiteral(" 100 ")));
    QCOMPARE(src.StatisticQueryText(), expected);
}

// The zone has a bias of -60 minutes. With SOURCE_DATES_UTC on, both bounds move one hour earlier:
// 00:59:59 becomes 23:59:59 on 4 March, and 01:59:59 becomes 00:59:59.
void tst_SourceQueries::utcBoundsOneHourEast()
{
    TestApp app;
    const TimeZoneInfo zone{-60, QStringLiteral("W. Europe Standard Time"), -60, true, false};
    // The zone object is local to this test and is passed by address, so it must still exist while
    // the queries below are built.
    SetTimeZoneInfo(&zone);
    defineMappings(2, 1);
    setKey(QStringLiteral("SOURCE_DATES_UTC"), QStringLiteral("TRUE"));
    CustomSource src;
    slot(src, QStringLiteral("HIST_1_2020@@FLOW"), QStringLiteral("AVERAGE"));
    QCOMPARE(src.StatisticQueryText(),
        QStringLiteral(
            "select  Avg(VAL)  from dbo.[HIST_3_2021] where TAG = 'FLOW' and TS >='2021-03-04 23:59:59' "
            "and  TS < '2021-03-05 00:59:59'  AND data_type = 4"));
    // Monthly tables follow the moved (UTC) start: a slot at 1 March 00:00 local reads February's table.
    src.setStartDate(KivDate::fromParts(2021, 3, 1, 0, 0));
    // The slot starts 1 March 00:00 local, which is 28 February 23:00 in UTC. The month-derived
    // table therefore becomes HIST_2_2021.
    src.setenddate(KivDate::fromParts(2021, 3, 1, 0, 15));
    QVERIFY(src.StatisticQueryText().contains(QStringLiteral("dbo.[HIST_2_2021]")));
    // This key is written after the source was built and still changes the next text, so the
    // settings are read each time a query is built. With MONTHLY_TABLES FALSE the mapped name
    // HIST_1_2020 is used unchanged.
    setKey(QStringLiteral("MONTHLY_TABLES"), QStringLiteral("FALSE"));
    QVERIFY(src.StatisticQueryText().contains(QStringLiteral("dbo.[HIST_1_2020]")));
}

// An empty result is the signal that no query can be built for the current reference.
void tst_SourceQueries::noQueryForUnmappedOrSourcelessReference()
{
    TestApp app;
    // Table 1 is given layout 2 here, while table 2 (HIST) keeps layout 1.
    defineMappings(7, 2);
    CustomSource src;
    // OTHER is not among the two mapped tables, so no text is produced.
    slot(src, QStringLiteral("OTHER@@FLOW"), QStringLiteral("AVERAGE"));
    QCOMPARE(src.StatisticQueryText(), QString());
    slot(src, QStringLiteral("HIST_1_2020@@FLOW"), QStringLiteral("AVERAGE")); // layout 2 without source
    QCOMPARE(src.StatisticQueryText(), QString());
    slot(src, QStringLiteral("HIST@@FLOW"), QStringLiteral("AVERAGE")); // layout 1 ignores the source part
    QVERIFY(!src.StatisticQueryText().isEmpty());
}

void tst_SourceQueries::connectionCheck_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("top");
    QTest::addColumn<QString>("custom");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("expected");
    QTest::newRow("top 1") << 1 << true << QString() << QStringLiteral("dbo")
                           << QStringLiteral("select * from dbo.READINGS WHERE rownum<=1");
    QTest::newRow("top 2") << 2 << true << QString() << QStringLiteral("dbo")
                           << QStringLiteral("select top 1 * from dbo.READINGS");
    // For type 2 an empty owner still leaves the dot in front of the table name.
    QTest::newRow("top 2 without owner keeps the dot")
        << 2 << true << QString() << QString() << QStringLiteral("select top 1 * from .READINGS");
    // Type 3 brackets the table and leaves out the owner, even when one is given.
    QTest::newRow("top 3") << 3 << true << QString() << QStringLiteral("dbo")
                           << QStringLiteral("select top 1 * from [READINGS]");
    QTest::newRow("top 7 uses LIMIT") << 7 << true << QString() << QStringLiteral("dbo")
                                      << QStringLiteral("select * from dbo.READINGS limit 1");
    // Unlike type 2, type 7 drops both the owner and the dot when the owner is empty.
    QTest::newRow("top 7 without owner")
        << 7 << true << QString() << QString() << QStringLiteral("select * from READINGS limit 1");
    QTest::newRow("custom wins") << 7 << false << QStringLiteral("select 1") << QString()
                                 << QStringLiteral("select 1");
    // With top set the custom text is ignored, and the given owner o is used instead.
    QTest::newRow("custom ignored under top")
        << 2 << true << QStringLiteral("select 1") << QStringLiteral("o")
        << QStringLiteral("select top 1 * from o.READINGS");
    QTest::newRow("date 1") << 1 << false << QString() << QString()
                            << QStringLiteral("select SYSDATE from dual");
    QTest::newRow("date 2") << 2 << false << QString() << QString() << QStringLiteral("select getdate()");
    QTest::newRow("fallback 3") << 3 << false << QString() << QStringLiteral("dbo")
                                << QStringLiteral("select top 1 * from [READINGS]");
    QTest::newRow("fallback 7 uses LIMIT")
        << 7 << false << QString() << QString() << QStringLiteral("select * from READINGS limit 1");
}

void tst_SourceQueries::connectionCheck()
{
    QFETCH(int, type);
    QFETCH(bool, top);
    QFETCH(QString, custom);
    QFETCH(QString, owner);
    QFETCH(QString, expected);
    // ConnectionCheckQuery is called without a TestApp or any settings, since every input is
    // passed as an argument. With top set, each dialect's read-one-row form wins. Otherwise a
    // non-empty custom text is returned as given, types 1 and 2 fall back to a date query, and the
    // other types fall back to the one-row form.
    QCOMPARE(
        SourceQueries::ConnectionCheckQuery(type, top, custom, QStringLiteral("READINGS"), owner), expected);
}

// Each row gives three texts for the same table T: the newest-date query, the distinct tag listing
// after a bound, and a one-row query that checks the column mapping. 'L' stands for a bound that
// is already quoted.
void tst_SourceQueries::distinctTagsAndMappingTest_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("newest");
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QString>("mapping");
    const QString L = QStringLiteral("'L'");
    // For type 1, an empty owner still writes ".T" in all three texts.
    QTest::newRow("1/1") << 1 << 1 << QString()
                         << QStringLiteral(
                                "SELECT TS FROM (SELECT TS from .T ORDER BY TS desc) Where ROWNUM <= 1")
                         << QStringLiteral("SELECT DISTINCT TAG FROM .T WHERE TS>'L'")
                         << QStringLiteral("SELECT TS, TAG, VAL, SRC, Q FROM .T WHERE ROWNUM=1");
    // Layout 2 lists SRC next to TAG. Its FROM is followed by two blanks.
    QTest::newRow("1/2") << 1 << 2 << QStringLiteral("o")
                         << QStringLiteral(
                                "SELECT TS FROM (SELECT TS from o.T ORDER BY TS desc) Where ROWNUM <= 1")
                         << QStringLiteral("SELECT DISTINCT TAG, SRC FROM  o.T WHERE TS>'L'")
                         << QStringLiteral("SELECT TS, TAG, VAL, SRC, Q FROM o.T WHERE ROWNUM=1");
    // For type 2, the newest-date and listing texts use bare T, while the mapping text uses .[T]
    // with the owner in front.
    QTest::newRow("2/1") << 2 << 1 << QString() << QStringLiteral("SELECT TOP 1 TS FROM T ORDER BY TS DESC")
                         << QStringLiteral("SELECT DISTINCT TAG FROM T WHERE TS>'L'")
                         << QStringLiteral("SELECT top 1 TS, TAG, VAL, SRC, Q FROM .[T]");
    // Type 3 brackets every column and ignores the owner o in all three texts. Its listing writes
    // blanks around ">".
    QTest::newRow("3/1") << 3 << 1 << QStringLiteral("o")
                         << QStringLiteral("SELECT TOP 1 [TS] FROM [T] ORDER BY [TS] DESC")
                         << QStringLiteral("SELECT DISTINCT [TAG] FROM [T] WHERE [TS] > 'L'")
                         << QStringLiteral("SELECT top 1 [TS], [TAG], [VAL], [SRC], [Q] FROM [T]");
    QTest::newRow("4/2") << 4 << 2 << QString()
                         << QStringLiteral("SELECT TOP 1 [TS] FROM [T] ORDER BY [TS] DESC")
                         << QStringLiteral("SELECT DISTINCT [TAG], [SRC] FROM  [T] WHERE [TS] >'L'")
                         << QStringLiteral("SELECT top 1 [TS], [TAG], [VAL], [SRC], [Q] FROM [T]");
    QTest::newRow("5/2") << 5 << 2 << QStringLiteral("o")
                         << QStringLiteral("SELECT TOP 1 TS FROM o.T ORDER BY TS DESC")
                         << QStringLiteral("SELECT DISTINCT TAG, SRC FROM  o.T WHERE TS>'L'")
                         << QStringLiteral("SELECT top 1 TS, TAG, VAL, SRC, Q FROM o.[T]");
    // Type 6 lists tags from a TAGS table with TAGNAME aliased to TAG. Its mapping test filters on
    // the bound instead of limiting rows.
    QTest::newRow("6/1") << 6 << 1 << QString() << QString()
                         << QStringLiteral("SELECT TAGNAME as TAG FROM TAGS")
                         << QStringLiteral("SELECT TS, TAG, VAL, SRC, Q FROM T WHERE TS > 'L'");
    // Type 7 finds the newest date with MAX rather than a sorted top row.
    QTest::newRow("7/1") << 7 << 1 << QString() << QStringLiteral("SELECT MAX(TS) FROM T")
                         << QStringLiteral("SELECT DISTINCT TAG FROM T WHERE TS>'L'")
                         << QStringLiteral("SELECT TS, TAG, VAL, SRC, Q FROM T LIMIT 1");
    QTest::newRow("7/2") << 7 << 2 << QStringLiteral("o") << QStringLiteral("SELECT MAX(TS) FROM o.T")
                         << QStringLiteral("SELECT DISTINCT TAG, SRC FROM  o.T WHERE TS>'L'")
                         << QStringLiteral("SELECT TS, TAG, VAL, SRC, Q FROM o.T LIMIT 1");
    // Type 8 has no text for any of the three queries.
    QTest::newRow("8") << 8 << 1 << QString() << QString() << QString() << QString();
    Q_UNUSED(L);
}

void tst_SourceQueries::distinctTagsAndMappingTest()
{
    QFETCH(int, type);
    QFETCH(int, layout);
    QFETCH(QString, owner);
    QFETCH(QString, newest);
    QFETCH(QString, listing);
    QFETCH(QString, mapping);
    const QString t = QStringLiteral("T");
    // The newest-date query for type 6 is expected to be empty, whatever the row holds.
    QCOMPARE(
        SourceQueries::NewestDateQuery(type, t, owner, QStringLiteral("TS")), type == 6 ? QString() : newest);
    QCOMPARE(SourceQueries::DistinctTagsQuery(type, layout, t, owner, QStringLiteral("TAG"),
                 QStringLiteral("SRC"), QStringLiteral("TS"), QStringLiteral("'L'")),
        listing);
    QCOMPARE(SourceQueries::VerifyMappingQuery(type, t, owner, QStringLiteral("TS"), QStringLiteral("TAG"),
                 QStringLiteral("VAL"), QStringLiteral("SRC"), QStringLiteral("Q"), QStringLiteral("'L'")),
        mapping);
}

namespace {

// Owner already ends with its dot here, because TagFilterQueryParts takes the prefix as it is
// written into the text. Src and FilterSrc only show up for layout 2.
SourceQueries::TagFilterQueryParts filterParts(int type, int layout)
{
    SourceQueries::TagFilterQueryParts q;
    q.DbType = type;
    q.Layout = layout;
    q.Owner = QStringLiteral("dbo.");
    q.Table = QStringLiteral("READINGS");
    q.DateCol = QStringLiteral("TS");
    q.TagCol = QStringLiteral("TAG");
    q.ValCol = QStringLiteral("VAL");
    q.SrcCol = QStringLiteral("SRC");
    q.Statistic = QStringLiteral("AVERAGE");
    q.Tag = QStringLiteral("FLOW");
    q.Src = QStringLiteral("T1");
    q.FilterTag = QStringLiteral("PUMP");
    q.FilterSrc = QStringLiteral("T2");
    return q;
}

} // namespace

// The minute expression cuts the TS timestamp down to its minute. Both halves of the tag-filter
// query group by it, and they are joined on it.
void tst_SourceQueries::tagFilterMinuteQuery_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("stat");
    QTest::addColumn<QString>("minute");
    QTest::addColumn<QString>("expected");
    const QString s = QStringLiteral("'S'");
    const QString m2 = QStringLiteral("cast (cast(month(TS) as varchar) + '/' + datename(day,TS) + '/' "
                                      "+datename(year,TS) + ' ' +  datename(hour,TS) "
                                      "+ ':' + datename(minute,TS) + ':00' as datetime)");
    const QString m7 = QStringLiteral("DATE_FORMAT(TS,\"%Y-%m-%d %H:%i:00\")");
    const QString mx = QStringLiteral("cstr (cstr(month([TS])) + '/' + cstr(day([TS])) + '/' + "
                                      "cstr(year([TS])) + ' ' +  cstr(hour([TS])) + ':' + "
                                      "cstr(minute([TS])) + ':00')");
    // The type 1 expression contains DateStamp rather than the column name passed in.
    const QString m1 = QStringLiteral("cast (DateStamp as timestamp)");
    // plain builds the unbracketed form. One half aggregates the source tag (savg) and the other
    // the filter tag (favg), both per minute within the 'S' to 'E' window. A left outer join on
    // the minute keeps every source minute, even one with no filter value, and the rows are sorted
    // ascending.
    auto plain = [](const QString &agg, const QString &m, const QString &key, const QString &fkey) {
        const QString w = QStringLiteral(" where TS >= 'S' and TS < 'E' ");
        return QStringLiteral("select source.timestamp,savg,favg from (select ") + agg
            + QStringLiteral("(VAL) as savg, ") + m + QStringLiteral(" as timestamp from dbo.READINGS ") + w
            + QStringLiteral("and ") + key + QStringLiteral("group by ") + m
            + QStringLiteral(") source left outer join (select ") + agg + QStringLiteral("(VAL) as favg, ")
            + m + QStringLiteral(" as timestamp from dbo.READINGS ") + w + QStringLiteral("and ") + fkey
            + QStringLiteral("group by ") + m
            + QStringLiteral(") filter on source.timestamp=filter.timestamp ORDER BY source.timestamp ASC");
    };
    // bracket builds the bracketed form used for types 3 and 5. It always aggregates with AVG and
    // names the minute stimestamp.
    auto bracket = [&](const QString &key, const QString &fkey) {
        const QString w = QStringLiteral(" where [TS] >= 'S' and [TS] < 'E' ");
        return QStringLiteral("select source.stimestamp,savg,favg from (select AVG([VAL]) as savg, ") + mx
            + QStringLiteral(" as stimestamp from [READINGS] ") + w + QStringLiteral("and ") + key
            + QStringLiteral("group by ") + mx
            + QStringLiteral(") source left outer join (select AVG([VAL]) as favg, ") + mx
            + QStringLiteral(" as stimestamp from [READINGS] ") + w + QStringLiteral("and ") + fkey
            + QStringLiteral("group by ") + mx
            + QStringLiteral(
                ") filter on source.stimestamp=filter.stimestamp ORDER BY source.stimestamp ASC");
    };
    // MAXIMUM maps to MAX, and in the next row MINIMUM maps to MIN.
    QTest::newRow("1/1 MAXIMUM") << 1 << 1 << QStringLiteral("MAXIMUM") << m1
                                 << plain(QStringLiteral("MAX"), m1, QStringLiteral("TAG='FLOW' "),
                                        QStringLiteral("TAG='PUMP' "));
    QTest::newRow("2/1 MINIMUM") << 2 << 1 << QStringLiteral("MINIMUM") << m2
                                 << plain(QStringLiteral("MIN"), m2, QStringLiteral("TAG='FLOW' "),
                                        QStringLiteral("TAG='PUMP' "));
    // TOTAL is expected as AVG here, not SUM.
    QTest::newRow("7/2 TOTAL") << 7 << 2 << QStringLiteral("TOTAL") << m7
                               << plain(QStringLiteral("AVG"), m7,
                                      QStringLiteral("(TAG='FLOW' AND SRC='T1') "),
                                      QStringLiteral("(TAG='PUMP' AND SRC='T2') "));
    // In the type 3 filter half, the key keeps a leading blank before [TAG].
    QTest::newRow("3/1") << 3 << 1 << QStringLiteral("AVERAGE") << mx
                         << bracket(QStringLiteral("[TAG]='FLOW' "), QStringLiteral(" [TAG]='PUMP' "));
    QTest::newRow("5/2") << 5 << 2 << QStringLiteral("AVERAGE") << mx
                         << bracket(QStringLiteral("([TAG]='FLOW' AND [SRC]='T1') "),
                                QStringLiteral("([TAG]='PUMP' AND [SRC]='T2') "));
    // The type 6 text uses history, name, value and an inner join on TS, none of them taken from
    // the parts. It formats the timestamp as MM/DD/YYYY HH:MI:SS.
    QTest::newRow("6")
        << 6 << 1 << QStringLiteral("AVERAGE") << mx
        << QStringLiteral("select cast(s.TS as CHAR format 'MM/DD/YYYY HH:MI:SS') AS \"timestamp\", savg, "
                          "favg from (select TS, value AS savg from history where name = 'FLOW' and TS >= "
                          "'S' and TS < 'E') s Join (select TS, value AS favg from history where name = "
                          "'PUMP' and TS >= 'S' and TS < 'E') f on s.TS=f.TS");
    Q_UNUSED(s);
}

void tst_SourceQueries::tagFilterMinuteQuery()
{
    QFETCH(int, type);
    QFETCH(int, layout);
    QFETCH(QString, stat);
    QFETCH(QString, minute);
    QFETCH(QString, expected);
    auto q = filterParts(type, layout);
    q.Statistic = stat;
    // The minute expression is checked for every type except 6, whose query does not use it.
    if (type != 6)
        QCOMPARE(SourceQueries::TagFilterMinuteExpression(type, QStringLiteral("TS")), minute);
    QCOMPARE(SourceQueries::TagFilterMinuteQuery(q, QStringLiteral("'S'"), QStringLiteral("'E'")), expected);
}

// The seed query reads the newest filter-tag value before the start bound, giving a starting value
// for the first minutes. Types 3 and 6 produce no seed query.
void tst_SourceQueries::tagFilterSeedQuery_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("expected");
    // Type 1 sorts in an inner query and keeps the first row with ROWNUM <= 1. There are two
    // blanks before "and".
    QTest::newRow("1/1")
        << 1 << 1
        << QStringLiteral("SELECT VAL FROM (SELECT VAL from dbo.READINGS WHERE TAG='PUMP'  and TS < 'S' "
                          "ORDER BY TS desc) Where ROWNUM <= 1");
    QTest::newRow("2/2") << 2 << 2
                         << QStringLiteral(
                                "select top 1 VAL from dbo.READINGS where (TAG='PUMP' AND SRC='T2') and TS < "
                                "'S' ORDER BY TS DESC");
    QTest::newRow("7/1") << 7 << 1
                         << QStringLiteral(
                                "select VAL from dbo.READINGS where TAG='PUMP' and TS < 'S' ORDER BY TS DESC "
                                "LIMIT 1");
    QTest::newRow("3: none") << 3 << 1 << QString();
    QTest::newRow("6: none") << 6 << 1 << QString();
}

void tst_SourceQueries::tagFilterSeedQuery()
{
    QFETCH(int, type);
    QFETCH(int, layout);
    QFETCH(QString, expected);
    QCOMPARE(SourceQueries::TagFilterSeedQuery(filterParts(type, layout), QStringLiteral("'S'")), expected);
}

// QTEST_GUILESS_MAIN runs the test under a QCoreApplication. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_SourceQueries)
#include "tst_source_queries.moc"
