/*
 * Runs one source request with the user's typed fields and turns its outcome into a message and
 * plot data. ReadDouble and ReadText both go through read, which resets the plot, converts the
 * range and dead-band fields, validates a CustomSource and asks it for a value. Only a double read
 * then calls readPlot, which opens its own connection and fills the plot's readings and, for a
 * filtered request, the kept minutes. MessageText and ShowResult turn any Result into the message
 * the two button commands show.
 */
#include "adminlogic/CommonTestSourceLogic.h"

#include "adminlogic/UiCoreSupport.h"

#include "runtime/db/KivDb.h"
#include "runtime/KivError.h"
#include "runtime/KIVmsgBoxHandler.h"
#include "source/CustomSource.h"
#include "source/CustomTagFilter.h"
#include "source/SourceDefinition.h"
#include "source/SourceKeys.h"

#include <memory>

namespace {

// Null for an empty field, the number otherwise; nothing when the field
// holds text that is no number.
std::optional<KivVariant> OptionalNumber(const QString &field)
{
    // An empty field means no limit and becomes a null variant, not zero: "" gives null, "12.5"
    // gives 12.5, and "abc" gives nothing.
    if (field.isEmpty())
        return KivVariant::null();
    bool ok = false;
    const double value = KivVariant(field).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return KivVariant(value);
}

// A connection to the configured source, as the source object opens its own.
std::unique_ptr<KivConnection> OpenSource()
{
    auto connection = std::make_unique<KivConnection>();
    connection->setCursorLocation(adUseClient);
    connection->setConnectionString(SourceConnectionStringText(ConfiguredSourceConnection()));
    connection->setCommandTimeout(SourceKeys::number(QStringLiteral("DB_CONN_COMMAND_TIMEOUT")));
    connection->setConnectionTimeout(SourceKeys::number(QStringLiteral("DB_CONN_TIMEOUT")));
    // A failure to open is not caught here; it reaches readPlot, whose KivError handler absorbs
    // it.
    connection->Open();
    return connection;
}

// Empty variants and values that do not convert both give nothing, so such rows are left out of
// the plot instead of being drawn as zero.
std::optional<double> NumberOf(const KivVariant &value)
{
    if (!value.hasValue())
        return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

} // namespace

CommonTestSourceLogic::Result CommonTestSourceLogic::read(bool text)
{
    // Result starts as InvalidInput, so each early return below reports invalid input without
    // setting the outcome.
    Result result;
    // Clearing the plot before any check means a read that fails validation or connection leaves
    // it empty.
    plot = ReadTestPlot();
    const auto high = OptionalNumber(highRange);
    const auto low = OptionalNumber(lowRange);
    const auto band = OptionalNumber(deadBand);
    // Non-numeric text in any range or dead-band field stops the request before a source object is
    // built.
    if (!high || !low || !band)
        return result;

    CustomSource source;
    source.setSourceStatistic(KivVariant(stat));
    source.setSourceTag(KivVariant(stag));
    source.setStartDate(dateS);
    source.setenddate(dateE);
    source.setFilterOp(KivVariant(filterOp));
    source.setFilterTag(KivVariant(filterTag));
    source.setFilterValue(KivVariant(filterValue));
    source.setHighRangeFilter(*high);
    source.setLowRangeFilter(*low);
    source.setDeadBand(*band);
    if (!source.Validate())
        return result;

    bool executionErrorOccured = false;
    const KivVariant value
        = text ? source.GetTextResult(executionErrorOccured) : source.GetDoubleResult(executionErrorOccured);
    // The connection is released before the error check, so it is released on both paths.
    source.DestroyConnection();
    if (executionErrorOccured) {
        result.outcome = Outcome::ConnectionFailed;
        return result;
    }
    result.outcome = Outcome::Value;
    result.value = value;
    // Only double reads feed the plot; after a text read the plot stays empty.
    if (!text)
        readPlot(value);
    return result;
}

CommonTestSourceLogic::Result CommonTestSourceLogic::ReadDouble()
{
    return read(false);
}

CommonTestSourceLogic::Result CommonTestSourceLogic::ReadText()
{
    return read(true);
}

void CommonTestSourceLogic::readPlot(const KivVariant &value)
{
    // The computed value is stored first, so it stays in the plot even when reading the rows below
    // throws or stops early.
    plot.value = NumberOf(value);
    try {
        const QString table = SourceTagTable(stag);
        const qint16 n = SourceTagTableIndex(stag);
        // With table index 0 nothing more is read and no connection is opened, so the plot holds
        // only the value.
        if (n == 0)
            return;
        const auto connection = OpenSource();
        // The window every request of the slot reads, filtered or not.
        const bool utc = SourceKeys::sourceDatesUtc();
        plot.windowStart = SourceReadBound(dateS, utc);
        plot.windowEnd = SourceReadBound(dateE, utc);
        // A non-empty filter tag is what selects the filtered path below.
        plot.filtered = !filterTag.isEmpty();
        if (!plot.filtered) {
            // The rows a time-weighted request of the same slot reads: the
            // statistics engine's own date/value select, its window and table.
            CustomSource probe;
            probe.setSourceStatistic(KivVariant(QStringLiteral("TWA")));
            probe.setSourceTag(KivVariant(stag));
            probe.setStartDate(dateS);
            probe.setenddate(dateE);
            // readPlot is reached only after read has converted these fields, so these optionals
            // always hold a value here.
            probe.setHighRangeFilter(*OptionalNumber(highRange));
            probe.setLowRangeFilter(*OptionalNumber(lowRange));
            const QString sql = probe.StatisticQueryText();
            // An empty query leaves the plot with its window and value but no readings.
            if (sql.isEmpty())
                return;
            const auto rows = connection->Execute(sql);
            // Column 0 is the reading's date and column 1 its value; rows with an unreadable date
            // or a non-numeric value are skipped.
            for (; rows && rows->isOpen() && !rows->isEOF(); rows->MoveNext()) {
                bool dateOk = false;
                const KivDate date = rows->field(0).toDate(&dateOk);
                const auto reading = NumberOf(rows->field(1));
                if (dateOk && reading)
                    plot.readings.append({date, *reading});
            }
            return;
        }

        // A filtered request reads per-minute values of both tags from the
        // mapping's table as configured; the plot shows those and shades the
        // minutes kept.
        const int layout
            = SourceKeys::number(QStringLiteral("TABLE") + QString::number(n) + QStringLiteral("\\FORMAT"));
        // The layout key read above is built from n, for example TABLE2\FORMAT when n is 2;
        // tableNumber is a separate copy of n passed to SourceTableOwnerPrefix.
        qint16 tableNumber = n;
        CustomTagFilter filter;
        filter.setConnection(connection.get());
        filter.setSchemaOwner(SourceTableOwnerPrefix(stag, tableNumber));
        filter.setDBTableName(table);
        filter.setDBDateCol(SourceKeys::table(n, QStringLiteral("DATE_COL")));
        filter.setDBsourceCol(SourceKeys::table(n, QStringLiteral("SOURCE_COL")));
        filter.setDBTableType(layout);
        filter.setDBTagCol(SourceKeys::table(n, QStringLiteral("TAG_COL")));
        filter.setdbType(SourceKeys::dbType());
        filter.setDBValCol(SourceKeys::table(n, QStringLiteral("VALUE_COL")));
        filter.setSourceTag(stag);
        filter.setSourceStat(stat);
        filter.setFilterTag(filterTag);
        filter.setFilterOp(filterOp);
        filter.setFilterValue(KivVariant(filterValue));
        filter.setFilterHighRange(*OptionalNumber(highRange));
        filter.setFilterLowRange(*OptionalNumber(lowRange));
        // Both literals are built once from the window and serve as the filter's bounds and as the
        // bounds for loading records, so the loaded rows and the filter's window agree.
        const QString startLiteral = filter.DateLiteral(plot.windowStart);
        const QString endLiteral = filter.DateLiteral(plot.windowEnd);
        filter.filter().setStartDate(startLiteral, plot.windowStart);
        filter.filter().setEnddate(endLiteral);

        std::vector<TagFilterRecord> records;
        // If loading fails, the plot gets neither readings nor kept minutes.
        if (!filter.LoadRecordSet(startLiteral, endLiteral, records))
            return;
        // Every record with a readable minute and a numeric source value becomes a reading,
        // whether or not the filter later keeps that minute.
        for (const TagFilterRecord &record : records) {
            bool dateOk = false;
            const KivDate minute = record.Minute.toDate(&dateOk);
            const auto reading = NumberOf(record.Source);
            if (dateOk && reading)
                plot.readings.append({minute, *reading});
        }
        std::vector<CommonTagFilterRowType> rows;
        bool error = false;
        CommonTAGFilter &steps = filter.filter();
        // The three steps run in order and stop at the first that fails; kept minutes are added
        // only when all succeed, so a failure leaves readings with no shading.
        if (steps.CarryLastValue(records, rows, startLiteral, error) && steps.ApplyFilter(rows, error)
            && steps.ApplyPostFilter(rows, error)) {
            for (const CommonTagFilterRowType &row : rows)
                plot.keptMinutes.append(row.TimeStamp);
        }
    } catch (const KivError &) {
        // The plot is an aid: a source that cannot be read again leaves it
        // with what was read; the result message has said how the request went.
    }
}

QString CommonTestSourceLogic::MessageText(const Result &result)
{
    switch (result.outcome) {
    case Outcome::InvalidInput:
        return QStringLiteral("Input Validation Failed. Try different input.");
    case Outcome::ConnectionFailed:
        return QStringLiteral("Unable to Connect To Source");
    case Outcome::Value:
        break;
    }
    // A value outcome with a null value shows [NULL] instead of an empty message.
    return result.value.isNull() ? QStringLiteral("[NULL]") : result.value.toString();
}

void CommonTestSourceLogic::ShowResult(const Result &result, const QString &title)
{
    // Only a value gets the caller's title; failure messages are shown without a title argument.
    if (result.outcome == Outcome::Value)
        KivMsgBox(MessageText(result), UiCore::StylePlain, title);
    else
        KivMsgBox(MessageText(result), UiCore::StylePlain);
}

void CommonTestSourceLogic::TestReadDoubleCommand()
{
    ShowResult(ReadDouble(), QStringLiteral("Double Result"));
}

void CommonTestSourceLogic::TestReadStringCommand()
{
    ShowResult(ReadText(), QStringLiteral("Text Result"));
}
