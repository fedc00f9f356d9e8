/*
 * Serves one narrow-table source request at a time. The setters store each request part and also
 * pass it to the tag filter. Validate checks the statistic and tags, and GetDoubleResult answers
 * from the source cache when it can, otherwise through this object's own connection and a native
 * query. Settings such as the DBMS type and the connection check are read through Remembered,
 * either at every use or once until HoldSettings is called again. Statements are counted here and
 * in the tag filter, and the cache's report uses those counts.
 */
#include "source/CustomSource.h"

#include "source/CustomSourceSettings.h"
#include "source/SourceCacheState.h"
#include "source/SourceDefinition.h"
#include "source/SourceEvaluation.h"
#include "source/SourceKeys.h"

#include "runtime/db/KivDb.h"
#include "runtime/KivError.h"
#include "runtime/LogSafe.h"

#include <QStringList>

CustomSource::CustomSource()
    : m_settings(std::make_unique<Settings>())
{
    // The tag filter gets the DBMS type at construction; a KivError from reading it is swallowed
    // so that construction itself never throws.
    try {
        m_tagFilter.setdbType(SourceKeys::dbType());
    } catch (const KivError &) {
        // An unreadable type leaves the filter's default; every request reads it again.
    }
}

CustomSource::~CustomSource()
{
    DestroyConnection();
}

void CustomSource::HoldSettings(bool hold)
{
    // Resetting to a default Settings drops every remembered value, so each setting is read again
    // on its next use under the new hold mode.
    m_holdSettings = hold;
    *m_settings = Settings();
    // The tag filter's own dates-UTC value is cleared along with this object's settings.
    m_tagFilter.setSourceDatesUtc(std::nullopt);
}

int CustomSource::dbTypeSetting()
{
    // Remembered keeps m_settings->DbType while settings are held and reads SourceKeys::dbType()
    // otherwise; the three settings below work the same way.
    return Remembered(m_holdSettings, m_settings->DbType, [] { return SourceKeys::dbType(); });
}

bool CustomSource::datesUtcSetting()
{
    return Remembered(m_holdSettings, m_settings->DatesUtc, [] { return SourceKeys::sourceDatesUtc(); });
}

bool CustomSource::dataTypeFilterSetting()
{
    return Remembered(
        m_holdSettings, m_settings->DataTypeFilter, [] { return SourceKeys::dataTypeFilter(); });
}

bool CustomSource::monthlyTablesSetting()
{
    return Remembered(m_holdSettings, m_settings->MonthlyTables, [] { return SourceKeys::monthlyTables(); });
}

qint64 CustomSource::statementsSent() const
{
    // The tag filter sends statements of its own, so the total is both counts added together; the
    // cache's report subtracts totals taken before and after.
    return m_statements + m_tagFilter.statementsSent();
}

void CustomSource::setStartDate(const KivDate &date)
{
    m_startDate = date;
    m_tagFilter.setStartTime(date);
}

void CustomSource::setenddate(const KivDate &date)
{
    m_enddate = date;
    m_tagFilter.setEndTime(date);
}

void CustomSource::setSourceTag(const KivVariant &tag)
{
    m_sourceTag = tag;
    m_tagFilter.setSourceTag(tag.toString());
}

void CustomSource::setSourceStatistic(const KivVariant &statistic)
{
    // A statistic with a value is upper-cased, so "twa" passes Validate as "TWA"; a null statistic
    // stays null.
    m_sourceStatistic = statistic.hasValue() ? KivVariant(statistic.toString().toUpper()) : statistic;
    m_tagFilter.setSourceStat(m_sourceStatistic.toString());
}

void CustomSource::setFilterTag(const KivVariant &tag)
{
    m_filterTag = tag;
    m_tagFilter.setFilterTag(tag.toString());
}

void CustomSource::setFilterOp(const KivVariant &op)
{
    m_filterOp = op;
    m_tagFilter.setFilterOp(op.toString());
}

void CustomSource::setFilterValue(const KivVariant &value)
{
    m_filterValue = value;
    m_tagFilter.setFilterValue(value);
}

void CustomSource::setHighRangeFilter(const KivVariant &value)
{
    m_highRangeFilter = value;
    m_tagFilter.setFilterHighRange(value);
}

void CustomSource::setLowRangeFilter(const KivVariant &value)
{
    m_lowRangeFilter = value;
    m_tagFilter.setFilterLowRange(value);
}

void CustomSource::setDeadBand(const KivVariant &value)
{
    // The dead band is only stored here; it is not handed to the tag filter, and the cache's
    // drawdown evaluation reads it.
    m_deadBand = value;
}

void CustomSource::PrepareForNextVariable() { }

void CustomSource::PrepareForNextFacility(const KivVariant &FacilityTimeZoneOffset,
    const KivVariant &CollectorTimeZoneOffset, const KivVariant &InterfaceTimezoneOffset)
{
    // The three offsets are ignored; starting a new facility only sets the hold-last-rundate flag.
    Q_UNUSED(FacilityTimeZoneOffset);
    Q_UNUSED(CollectorTimeZoneOffset);
    Q_UNUSED(InterfaceTimezoneOffset);
    m_holdLastRundate = true;
}

bool CustomSource::Validate()
{
    static const QStringList supported = {QStringLiteral("TWA"), QStringLiteral("AVERAGE"),
        QStringLiteral("MINIMUM"), QStringLiteral("MAXIMUM"), QStringLiteral("RANGE"),
        QStringLiteral("FIRST"), QStringLiteral("LAST"), QStringLiteral("TOTAL"), QStringLiteral("DIFF"),
        QStringLiteral("INVENTORY"), QStringLiteral("MAXHOLD"), QStringLiteral("MINHOLD"),
        QStringLiteral("FIRSTHOLD"), QStringLiteral("LASTHOLD"), QStringLiteral("DIFFMAXMIN")};
    const QString stat = m_sourceStatistic.toString();
    // For the three time statistics only the seven-character head is checked here, so "TIMEGT("
    // followed by any text passes.
    const QString head = stat.left(7);
    if (!supported.contains(stat) && head != QLatin1String("TIMEEQ(") && head != QLatin1String("TIMEGT(")
        && head != QLatin1String("TIMELT(")) {
        const QString text = QStringLiteral("Validation Error: The statistic ") + LogSafe(stat)
            + QStringLiteral(" is unsupported");
        // An unsupported statistic goes to both the source log and the activity log at level 0;
        // the tag errors below go only to the source log at level 1.
        SourceLog(text, 0);
        SourceActivity(text, 0);
        return false;
    }
    const QString tag = m_sourceTag.toString();
    // A null tag and an empty tag are both rejected; SourceTagForm returning -1 marks a tag whose
    // form is invalid.
    if (!m_sourceTag.hasValue() || tag.isEmpty()) {
        SourceLog(QStringLiteral("Validation Error : Must provide a non-empty Source Tag"), 1);
        return false;
    }
    if (SourceTagForm(tag) == -1) {
        SourceLog(QStringLiteral("Validation Error : Invalid Source Tag ") + LogSafe(tag), 1);
        return false;
    }
    const QString filter = m_filterTag.toString();
    // The filter tag is optional: a null or empty one skips both checks, but one that is given
    // must resolve to the same table as the source tag.
    if (m_filterTag.hasValue() && !filter.isEmpty()) {
        if (SourceTagForm(filter) == -1) {
            SourceLog(QStringLiteral("Validation Error : Invalid Filter Tag ") + LogSafe(filter), 1);
            return false;
        }
        if (SourceTagTable(tag) != SourceTagTable(filter)) {
            SourceLog(QStringLiteral(
                          "Validation Error : The SourceTag and FilterTag must belong to the same table ")
                    + LogSafe(filter),
                1);
            return false;
        }
    }
    return true;
}

KivVariant CustomSource::GetTextResult(bool &executionErrorOccured)
{
    // Text results are not produced by this source: the result is always null and no error is
    // reported.
    executionErrorOccured = false;
    return KivVariant::null();
}

CustomSource::Settings::Check CustomSource::Settings::readCheck()
{
    Check check;
    const bool top
        = SourceKeys::text(QStringLiteral("CONNECTION_ALIVE_STRATEGY_TOP")) == QLatin1String("TRUE");
    // With the TOP strategy and no configured tables, NoTables is set and no SQL is built, so
    // connectionAlive reports the connection unusable without executing anything.
    if (top && SourceKeys::number(QStringLiteral("TABLE_COUNT")) <= 0) {
        check.NoTables = true;
        return check;
    }
    // The check query is built from table 1's name and owner, the first configured table.
    check.Sql = SourceQueries::ConnectionCheckQuery(SourceKeys::dbType(), top,
        SourceKeys::text(QStringLiteral("CONNECTION_ALIVE_STRATEGY_CUSTOM")),
        SourceKeys::table(1, QStringLiteral("NAME")), SourceKeys::table(1, QStringLiteral("OWNER")));
    return check;
}

bool CustomSource::connectionUsable()
{
    // When there is no connection, one is opened and then checked; an existing connection is only
    // checked.
    if (!m_connection)
        return openConnection() && connectionAlive();
    return connectionAlive();
}

KivVariant CustomSource::GetDoubleResult(bool &executionErrorOccured)
{
    if (m_cache) {
        KivVariant result;
        // Served returns the cached result, ConnectionFailed ends the request as an error, and
        // PerSlot falls through to the slot's own request.
        switch (cacheRequest(executionErrorOccured, result)) {
        case CacheAnswer::Served:
            return result;
        case CacheAnswer::ConnectionFailed:
            executionErrorOccured = true;
            return KivVariant();
        case CacheAnswer::PerSlot:
            break;
        }
    }
    // What the slot's own request sends counts for the cache's report.
    struct OwnRequest
    {
        CustomSource &src;
        qint64 before;
        // The destructor runs on every return below, including a failed connection, so each
        // statement sent after `before` is reported to the cache; cacheCountOwn ignores it when no
        // cache is filled.
        ~OwnRequest() { src.cacheCountOwn(src.statementsSent() - before); }
    } own{*this, statementsSent()};
    if (!connectionUsable()) {
        executionErrorOccured = true;
        return KivVariant();
    }
    // executionErrorOccured is reset only after the connection is known usable, and
    // getNativeResult may set it again.
    SourceYield();
    executionErrorOccured = false;
    KivVariant result;
    getNativeResult(executionErrorOccured, result);
    return result;
}

bool CustomSource::openConnection()
{
    // Any previous connection object is replaced and destroyed here.
    m_connection = std::make_unique<KivConnection>();
    try {
        // All four settings share one try block, so a KivError from one skips the settings after
        // it.
        m_connection->setCursorLocation(adUseClient);
        m_connection->setConnectionString(BuildSourceConnectionString(ConfiguredSourceConnection()));
        m_connection->setCommandTimeout(SourceKeys::number(QStringLiteral("DB_CONN_COMMAND_TIMEOUT")));
        m_connection->setConnectionTimeout(SourceKeys::number(QStringLiteral("DB_CONN_TIMEOUT")));
    } catch (const KivError &) {
        // A setting that cannot be applied leaves the connection's default.
    }
    try {
        m_connection->Open();
        return true;
    } catch (const KivError &e) {
        const QList<KivProviderError> errors = m_connection->errors();
        // The provider's first error, when there is one, is reported in place of the thrown
        // error's number and text.
        const long number = errors.isEmpty() ? e.number() : errors.first().Number;
        const QString description = errors.isEmpty() ? e.description() : errors.first().Description;
        SourceActivity(QStringLiteral("Unable to Open Connection to database. Error : ")
                + QString::number(number) + QStringLiteral(" - ") + LogSafe(description),
            1);
        return false;
    }
}

bool CustomSource::connectionAlive()
{
    if (!m_connection)
        return false;
    try {
        const Settings::Check check
            = Remembered(m_holdSettings, m_settings->ConnectionCheck, [] { return Settings::readCheck(); });
        if (check.NoTables)
            return false;
        // The statement is counted before it executes, so a check that throws still appears in
        // statementsSent.
        ++m_statements;
        auto rs = m_connection->Execute(check.Sql);
        if (rs)
            rs->Close();
        return true;
    } catch (const KivError &) {
        SourceLog(QStringLiteral("ConnectionAlive error handler reached"), 9);
        return false;
    }
}

void CustomSource::DestroyConnection()
{
    if (m_connection)
        m_connection->Close();
    m_connection.reset();
    // The tag filter is detached as well, so it holds no pointer to the destroyed connection.
    m_tagFilter.setConnection(nullptr);
}

QString CustomSource::LogCustomSourceQuery() const
{
    const QString format = QStringLiteral("mm/dd/yyyy HH:nn:ss");
    const QChar tab = QLatin1Char('\t');
    // The parts of the request are joined into tab-separated labelled fields; tags, statistic and
    // filter texts pass through LogSafe, and the dates use the given format.
    return QStringLiteral("[SourceTag:] ") + LogSafe(m_sourceTag.toString()) + tab
        + QStringLiteral("[SourceStat:] ") + LogSafe(m_sourceStatistic.toString()) + tab
        + QStringLiteral("[Date >= :] ") + m_startDate.format(format) + QStringLiteral(" [ AND Date < :] ")
        + m_enddate.format(format) + tab + QStringLiteral("[LowRange:] ") + m_lowRangeFilter.toString() + tab
        + QStringLiteral("[HighRange:] ") + m_highRangeFilter.toString() + tab
        + QStringLiteral("[DeadBand:] ") + m_deadBand.toString() + tab + QStringLiteral("[FilterTag:] ")
        + LogSafe(m_filterTag.toString()) + tab + QStringLiteral("[FilterOp:] ")
        + LogSafe(m_filterOp.toString()) + tab + QStringLiteral("[FilterValue:] ")
        + LogSafe(m_filterValue.toString());
}

QString CustomSource::GenerateSourceConnString(bool MaskPassword) const
{
    Q_UNUSED(MaskPassword);
    // MaskPassword has no effect; the text is always "N/A".
    return QStringLiteral("N/A");
}

double CustomSource::Ceil(double x) const
{
    return ::Ceil(x);
}
