/*
 * Runs an import. For each facility a gatherer offers, it reads every variable's source values
 * slot by slot through one shared CustomSource and writes them into the target through a writer
 * created for that facility. StartImport wraps the caller's CommonVarGatherer and calls
 * RunImportLoop, which loads the variable records and hands over to RunFacilities. ImportFacility
 * walks the variables, and ImportVariable walks the slots of a CommonTypeDateManager, reading
 * through LoopReadSource and writing through WriteValue, each with its own retry loop. Run-wide
 * state lives in members: the gatherer pointers, the writer, the counters reported at the end, and
 * RunSettings, whose optional fields cache settings on first read. Exhausted source or target
 * retries, or a stop request, end the whole run with false.
 */
#include "engine/CommonImport.h"

#include "catalogue/CommonLastRun.h"
#include "catalogue/CommonTypeDateManager.h"
#include "catalogue/CommonTypeVar.h"
#include "catalogue/CommonTypeVarRec.h"
#include "catalogue/CommonVarGatherer.h"
#include "catalogue/VarTypeFunctions.h"
#include "engine/CommonFacilityWriter.h"
#include "engine/ImportSettings.h"
#include "engine/ImportSource.h"
#include "runtime/AppContext.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/LogSafe.h"
#include "runtime/RunHealth.h"
#include "runtime/SharedHelpers.h"
#include "runtime/StopRequest.h"
#include "runtime/UserInterface.h"
#include "source/CustomSource.h"
#include "source/SourceCache.h"

#include <QStringBuilder>

#include <cmath>
#include <exception>

namespace {

// A pattern in KivDate's own format notation, used only in the facility date-range message.
const QString kSlotFormat = QStringLiteral("mm/dd/yyyy HH:nn:ss");

void Log(const QString &text, int level)
{
    AppLogger().WriteLog(text, level);
}

QString BoolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// A number as text: up to 15 significant digits and an upper-case exponent
// ("4E-05", "1E+20"), the form the CSV writer uses too.
QString NumberText(double value)
{
    // Precision 15 hides binary noise: 0.1 + 0.2, stored as 0.30000000000000004, prints as "0.3".
    return QString::number(value, 'G', 15);
}

// A source value as the text of a text variable; a number in NumberText form.
QString ValueText(const KivVariant &value)
{
    // Non-double variants, text included, use their own toString.
    return value.kind() == KivVariant::Kind::Double ? NumberText(value.toDouble()) : value.toString();
}

// The slots a slot manager set up as `variable`'s will hand out, for the
// source cache. A slot the manager cannot compute ends the list: the loop
// meets the same error at that slot.
std::vector<SourceSlot> SlotsOf(
    const KivDate &start, const KivDate &end, const CommonTypeVarRec &variable, double collectorOffset)
{
    // An error raised by Init itself yields an empty list.
    std::vector<SourceSlot> out;
    try {
        CommonTypeDateManager manager;
        manager.Init(start, end, variable, collectorOffset);
        for (; !manager.isEOF(); manager.MoveNext())
            out.push_back({manager.SlotStart(), manager.SlotEnd()});
    } catch (const KivError &) { }
    return out;
}

double SecondsSinceMidnight()
{
    // Fractional seconds past midnight; only differences of two readings are used, as the run's
    // elapsed time.
    const KivDate now = Now();
    return static_cast<double>(now.msecs() - now.dateOnly().msecs()) / 1000.0;
}

} // namespace

CommonImport::CommonImport() = default;

CommonImport::~CommonImport() = default;

void CommonImport::setFacilityWriter(std::unique_ptr<ImportWriter> writer)
{
    m_writer = std::move(writer);
}

bool CommonImport::StartImport(CommonVarGatherer &myVarGatgerer, bool TestMode)
{
    // Keeps the concrete gatherer for LoadVariableRecords and CurrentVariableRecord, which need
    // CommonVarGatherer members; it is set only for the length of the run, so those two methods
    // may only be reached from inside RunImportLoop.
    m_targetGatherer = &myVarGatgerer;
    ImportGathererOf<CommonVarGatherer> gatherer(myVarGatgerer);
    const bool ok = RunImportLoop(gatherer, TestMode);
    m_targetGatherer = nullptr;
    return ok;
}

bool CommonImport::runFlag(std::optional<bool> &item, const char *key)
{
    // Read from the settings on the first call of a run and cached in the optional. Later calls in
    // the same run return the cached value even if the setting is edited meanwhile.
    if (!item)
        item = ImportSettings::Flag(QString::fromLatin1(key));
    return *item;
}

qint32 CommonImport::runNumber(std::optional<qint32> &item, const char *key)
{
    // Same caching as runFlag, for whole-number settings such as retry counts and waits.
    if (!item)
        item = ImportSettings::WholeNumber(QString::fromLatin1(key));
    return *item;
}

bool CommonImport::RunImportLoop(ImportGatherer &myVarGatgerer, bool TestMode)
{
    // The gatherer is the caller's and lives only for this run: it is
    // forgotten on every way out, so nothing later reaches a stale one. What
    // the run counted goes to the health report however the run ended. The
    // source's settings are held for the run and let go at its end.
    struct EndOfRun
    {
        // A reference to the member itself, so clearing it here clears m_gatherer.
        ImportGatherer *&gatherer;
        const Counters &counters;
        ~EndOfRun()
        {
            gatherer = nullptr;
            if (myCustomSource())
                myCustomSource()->HoldSettings(false);
            // The destructor runs on every way out, exceptions and early returns included, so the
            // health report receives partial counts too.
            ReportSessionCounts(
                {counters.physicalReads, counters.physicalWrites, counters.sourceConnectionFailures,
                    counters.targetConnectionFailures, counters.failedValidation});
        }
    } endOfRun{m_gatherer, m_counters};
    // A fresh RunSettings empties every cache, so this run reads each cached setting once more.
    m_run = RunSettings();
    try {
        // A new catalogue each run, filled by LoadVariableRecords.
        m_catalogue = std::make_unique<CommonTypeVar>();
        m_gatherer = &myVarGatgerer;
        m_facilitySkipped = false;
        Log(QStringLiteral("StartImport Begin"), 0);

        // The source object: kept from the last run only when
        // "SOURCE\STATICCOMMONIMPORT" says so.
        std::unique_ptr<CustomSource> &source = myCustomSource();
        // With the flag off the source is replaced every run. With it on, the kept source
        // survives, and the next check creates one only when none exists yet, as on the first run.
        if (!ImportSettings::Flag(QStringLiteral("SOURCE\\STATICCOMMONIMPORT"))) {
            Log(QStringLiteral(
                    "StartImport: Custom Source Reset based on SOURCE\\STATICCOMMONIMPORT setting"),
                0);
            source.reset();
            source = std::make_unique<CustomSource>();
            Log(QStringLiteral("myCustomSource set to new customsource"), 0);
        }
        if (!source) {
            Log(QStringLiteral("StartImport: Custom Source Reset due to myCustomSource Not initialized"), 0);
            source = std::make_unique<CustomSource>();
            Log(QStringLiteral("StartImport: mycustomsource set"), 0);
        }
        // The source reads its settings once in this run (edits made
        // meanwhile apply from the next one).
        source->HoldSettings(true);

        m_testMode = TestMode;
        // A gatherer without variables has no records to load.
        if (myVarGatgerer.TotalVariable() > 0 && !LoadVariableRecords(*m_catalogue)) {
            Log(QStringLiteral("ReadNorvTamo Failed, import aborted"), 0);
            return false;
        }

        // Every value of the run is written as the collector's user.
        const QString writeAs = myVarGatgerer.CollectorWriteAsUser().trimmed();
        // A blank or all-whitespace user is stored as empty; any other value is stored untrimmed,
        // so " ops " stays " ops ".
        App().LastAuditUserDetected = writeAs.isEmpty() ? QString() : myVarGatgerer.CollectorWriteAsUser();
        Log(QStringLiteral("StartImport: LastAuditUserDetected set to ")
                + LogSafe(App().LastAuditUserDetected),
            0);

        m_timerStart = SecondsSinceMidnight();
        // Positions the gatherer on its first facility before RunFacilities tests EOF_Facility.
        myVarGatgerer.MoveFirst();
        Log(QStringLiteral("myVarGatgerer EOF =") + BoolText(myVarGatgerer.EOF_Facility())
                + QStringLiteral("     varcount=") + QString::number(myVarGatgerer.TotalVariable()),
            0);

        // A facility skipped for want of its lock date fails the run too, once
        // the others are done: its values are missing and the operator must
        // see that and run again.
        const bool completed = RunFacilities();
        // Statistics appear whenever the loop returns, even with completed false, but not when an
        // exception escapes.
        ReportSessionStatistics();
        return completed && !m_facilitySkipped;
    } catch (const KivError &e) {
        // Any unexpected error ends the run, without statistics.
        m_writer.reset();
        ShowActivity(QStringLiteral("StartImport Error: ") + QString::number(e.number())
                + QStringLiteral(" - ") + LogSafe(e.description()),
            0);
        return false;
    } catch (const std::exception &e) {
        m_writer.reset();
        ShowActivity(QStringLiteral("StartImport Error: 0 - ") + LogSafe(QString::fromUtf8(e.what())), 0);
        return false;
    }
}

bool CommonImport::LoadVariableRecords(CommonTypeVar &catalogue)
{
    Log(QStringLiteral("StartImport: About to ReadNorvTAMO"), 9);
    // The catalogue reads from the concrete gatherer kept in m_targetGatherer; false aborts the
    // run.
    if (!catalogue.ReadNorvTAMO(*m_targetGatherer))
        return false;
    Log(QStringLiteral("StartImport: ReadNorvTAMO expand variable metadata complete"), 9);
    return true;
}

CommonTypeVar::Record CommonImport::CurrentVariableRecord(CommonTypeVar &catalogue, const QString &facility)
{
    // An empty record means the catalogue has none for this facility and variable, and
    // ImportFacility then passes the variable over.
    return catalogue.GetVarRecord(facility, m_targetGatherer->Current_Variable());
}

std::unique_ptr<ImportWriter> CommonImport::NewFacilityWriter(
    const QString &facilID, const KivDate &lockDate, bool testMode)
{
    // Each facility gets a new writer carrying its ID, its lock date and the run's test mode; the
    // writer opens no connection until its first write.
    auto writer = std::make_unique<CommonFacilityWriter>();
    writer->setFacilID(facilID);
    writer->setLockDate(lockDate);
    writer->setTestMode(testMode);
    return writer;
}

bool CommonImport::RunFacilities()
{
    ImportGatherer &g = *m_gatherer;
    while (!g.EOF_Facility()) {
        ++m_facilityNumber;
        // The writer is released after every facility, whether it succeeded or not, so no
        // facility's connection stays open into the next.
        const bool goOn = ImportFacility(g.Current_Facility());
        m_writer.reset();
        if (!goOn)
            return false;
        g.MoveNext_Facility();
    }
    return true;
}

bool CommonImport::ImportFacility(const QString &F)
{
    ImportGatherer &g = *m_gatherer;
    CommonLastRun &L = g.LookupLastRun();
    const QString N = g.FacilityName(F);

    // E is the end of the facility's import range, and it is also the last-run date stored at the
    // end.
    const KivDate E = L.enddate(F);
    ShowActivity(QStringLiteral("Processing facility '") + LogSafe(N) + QStringLiteral("' (") + LogSafe(F)
            + QStringLiteral(")"),
        0);

    // A facility whose lock date could not be read has none: the writer
    // would refuse every value, which would look like a lost target
    // connection. Skip it, say why, and let the run fail at its end.
    if (NeedsFacilityLockDate() && L.LockDate(F) == KivDate()) {
        ShowActivity(QStringLiteral("Unable to import into '") + LogSafe(N) + QStringLiteral("' (")
                + LogSafe(F)
                + QStringLiteral(
                    ") because its Lock Date could not be read from Norv TAMO. Facility skipped."),
            0);
        m_facilitySkipped = true;
        // Returning true moves on to the next facility; m_facilitySkipped makes RunImportLoop
        // report failure once all facilities are done.
        return true;
    }

    if (L.ViolatesLockDate(F)) {
        ShowActivity(QStringLiteral("Unable to import into '") + LogSafe(N)
                + QStringLiteral("' because selected date range violates Lock Date of ")
                + L.LockDate(F).toDefaultString(),
            0);
        // Unlike a missing lock date, a range that violates it skips the facility without failing
        // the run.
        return true;
    }

    KivDate S = L.StartDate(F);
    const qint32 shift
        = ImportSettings::WholeNumber(QStringLiteral("OPTIONS\\AUTOMATED_IMPORT\\STARTDATE_SHIFT_MINUTE"));
    // The shift is in minutes, may be negative, and moves only the start: -30 turns a 08:00 start
    // into 07:30.
    if (shift != 0)
        S = S.addMinutes(shift);

    CustomSource &source = *myCustomSource();
    source.PrepareForNextFacility(KivVariant(g.CollectorTimeZoneOffset()),
        KivVariant(g.CollectorTimeZoneOffset()), KivVariant(g.InterfaceTimezoneOffset()));

    ShowActivity(QStringLiteral("Date Range for import into ") + LogSafe(F) + QStringLiteral(" is set to ")
            + S.format(kSlotFormat) + QStringLiteral(" to ") + E.format(kSlotFormat),
        0);

    // Created only after the checks pass, so a skipped facility never opens a target connection.
    m_writer = NewFacilityWriter(F, L.LockDate(F), m_testMode);

    // A variable without a record is passed over; a variable whose source or
    // target retries ran out ends the run.
    while (!g.EOF_Variable()) {
        ++m_variableNumber;
        if (const CommonTypeVar::Record R = CurrentVariableRecord(*m_catalogue, F)) {
            // A false from ImportVariable (retries exhausted or a stop request) leaves the
            // facility at once, and RunFacilities ends the run.
            if (!ImportVariable(*R, S, E))
                return false;
        }
        g.MoveNext_Variable();
    }
    ReportFacilityImported(F);

    // A service run stores the facility's new last-run date once a value was
    // obtained for it. A test run changes nothing in the target, its last-run
    // dates included (a run-once with --test is unattended yet in test mode).
    if (!source.HoldLastRundate() && NTServiceMode() && !m_testMode) {
        if (!L.PersistLastRunDate(g.CollectorID(), F, E))
            ShowActivity(
                QStringLiteral("WARNING : Unable to persist Last Run Date ") + E.toDefaultString(), 0);
    }
    // The caller drops the writer, which closes its connection.
    return true;
}

bool CommonImport::ImportVariable(const CommonTypeVarRec &R, const KivDate &S, const KivDate &E)
{
    CustomSource &source = *myCustomSource();

    ShowActivity(QStringLiteral("Processing ") + LogSafe(R.gName()) + QStringLiteral(" (#")
            + QString::number(R.gNumber()) + QStringLiteral(")"),
        0);
    // The per-variable progress counters start at zero; the slot count is filled in once the slot
    // manager is set up.
    m_variableSlotsDone = 0;
    m_variableSlotCount = 0;
    ReportProgress(R.gName(), ImportProgress::Event::VariableStarted);

    // The source is reset for the variable and then given every filter and tag of the record,
    // which Validate then checks.
    source.PrepareForNextVariable();
    source.setDeadBand(R.gDeadBand());
    source.setFilterOp(KivVariant(R.gFilterOperand()));
    source.setFilterTag(KivVariant(R.gFilterTag()));
    source.setFilterValue(KivVariant(R.gFilterValue()));
    source.setHighRangeFilter(R.gHighRangeFilter());
    source.setLowRangeFilter(R.gLowRangeFilter());
    source.setSourceStatistic(KivVariant(R.gScadaStat()));
    source.setSourceTag(KivVariant(R.gScadaTag()));

    // Counted before validation, so attemptedVariables includes the variables that fail it.
    ++m_counters.attemptedVariables;

    CommonTypeDateManager slotManager;
    slotManager.Init(S, E, R, m_gatherer->CollectorTimeZoneOffset());
    m_variableSlotCount = slotManager.NumberOfSlots();

    if (!source.Validate()) {
        ShowActivity(QStringLiteral("Validation failed for ") + LogSafe(R.gName()) + QStringLiteral(" (#")
                + QString::number(R.gNumber()) + QStringLiteral("). Skipping import for this variable."),
            0);
        ++m_counters.failedValidation;
        // A failed validation skips only this variable; the facility and run continue.
        return true;
    }

    // With the source cache on, the source is told the variable's slots
    // before they are read, so that it can read their readings together.
    const bool cache
        = !R.gScadaTag().isEmpty() && !VarTypeFunctions::IsTextType(R.gVarType()) && source.CacheEnabled();
    Log(QStringLiteral("Validation Done, looking into Cache: ") + BoolText(cache), 9);
    struct ReleaseCache
    {
        CustomSource &source;
        ~ReleaseCache() { source.CacheRelease(); }
    } releaseCache{source};
    if (cache) {
        source.setCacheSlots(SlotsOf(S, E, R, m_gatherer->CollectorTimeZoneOffset()));
        bool cacheError = false;
        source.CacheFill(cacheError);
    }
    Log(QStringLiteral("Out of Cache Read, loop to get data"), 9);

    // With the indirect type the slots are UTC windows and each value is
    // stamped with the collector's local time (slot start + offset).
    const bool indirect = runFlag(m_run.indirect, "NORVTAMO\\Z8_INDIRECT_TYPE");
    // Declared once for all slots, so each successful read replaces the previous slot's value.
    KivVariant value;
    while (!slotManager.isEOF()) {
        // Checked before every slot; false here ends the whole run, not just this variable.
        if (StopRequested())
            return false;
        const KivDate slotStart = slotManager.SlotStart();
        const KivDate slotEnd = slotManager.SlotEnd();
        // The written stamp comes from the manager and can differ from the start and end that
        // bound the source query.
        const KivDate stamp = slotManager.NorvTAMOslotDateStamp();
        if (!R.gScadaTag().isEmpty()) {
            source.setStartDate(slotStart);
            source.setenddate(slotEnd);
            Log(QStringLiteral("About to call LoopReadSource"), 9);
            if (!LoopReadSource(R.gVarType(), value)) {
                Log(QStringLiteral("LoopReadSource Failed"), 9);
                return false;
            }
        }
        // Null is no value for the slot; Empty means the reference named no
        // configured table (or nothing was read): neither is written.
        if (value.hasValue()) {
            KivDate writeStamp = stamp;
            if (indirect)
                writeStamp = writeStamp.addMSecs(qRound64(m_gatherer->CollectorTimeZoneOffset() * 60000.0));
            if (!WriteValue(value, R, writeStamp))
                return false;
        }
        // Only the cached flag is checked here; ThrottlePerformance reads the flag again itself.
        if (runFlag(m_run.throttle, "OPTIONS\\PERFORMANCE\\THROTTLE"))
            ThrottlePerformance();
        ReportSlotDone();
        ++m_slotsDone;
        ++m_variableSlotsDone;
        ReportProgress(R.gName(), ImportProgress::Event::SlotDone);
        slotManager.MoveNext();
    }
    return true;
}

bool CommonImport::LoopReadSource(const QString &typeCode, KivVariant &value)
{
    CustomSource &source = *myCustomSource();
    // Both numbers are cached for the run. An attempts value of 0 or less reads nothing and
    // returns false.
    const qint32 attempts = runNumber(m_run.sourceAttempts, "SOURCE\\RECOVERY\\ATTEMPTS");
    const qint32 seconds = runNumber(m_run.sourceSeconds, "SOURCE\\RECOVERY\\SECONDS");
    const bool textType = VarTypeFunctions::IsTextType(typeCode);

    for (qint32 i = 1; i <= attempts; ++i) {
        // The query description is built only when its level is logged.
        const bool logQuery = AppLogger().WouldWrite(3);
        bool connectionError = false;
        if (textType) {
            if (logQuery)
                Log(QStringLiteral("TXT_Query(): ") + source.LogCustomSourceQuery(), 3);
            value = source.GetTextResult(connectionError);
        } else {
            if (logQuery)
                Log(QStringLiteral("DBL_Query(): ") + source.LogCustomSourceQuery(), 3);
            value = source.GetDoubleResult(connectionError);
        }
        // Only a connection error is retried; a read that succeeds but returns no value still
        // counts as a physical read.
        if (!connectionError) {
            ++m_counters.physicalReads;
            return true;
        }
        ++m_counters.sourceConnectionFailures;
        // The count shown is attempts - i + 1: with 3 attempts, the first failure shows 3 and the
        // last shows 1.
        ShowActivity(
            QStringLiteral("Connection error occured while communicating with source. Will attempt to "
                           "re-connect to source for ")
                + QString::number(attempts - i + 1) + QStringLiteral(" times"),
            1);
        // The message shows the raw setting text, while the wait uses the number cached for the
        // run.
        ShowActivity(QStringLiteral("Waiting for ")
                + ImportSettings::Text(QStringLiteral("SOURCE\\RECOVERY\\SECONDS"))
                + QStringLiteral(" seconds before attempting to re-connect ... "),
            1);
        // A static source keeps its connection between attempts; otherwise it is dropped so that
        // the next read reconnects.
        if (!runFlag(m_run.staticSource, "SOURCE\\STATICCOMMONIMPORT"))
            source.DestroyConnection();
        // Multiplied in 64 bits so that a large seconds setting cannot overflow qint32 when
        // converted to milliseconds.
        ImportSettings::SleepMilliseconds(static_cast<qint64>(seconds) * 1000);
        // Lets the interface process pending events after the wait, so a stop request made during
        // it is seen by the next check.
        AppUi().processEvents();
        if (StopRequested())
            return false;
    }
    // Reached after the last attempt's wait, once every attempt failed with a connection error.
    ShowActivity(QStringLiteral("Unable to connect to source."), 0);
    return false;
}

bool CommonImport::WriteValue(const KivVariant &value, const CommonTypeVarRec &R, const KivDate &stamp)
{
    const qint32 attempts = runNumber(m_run.targetAttempts, "TARGET\\RECOVERY\\ATTEMPTS");
    const qint32 seconds = runNumber(m_run.targetSeconds, "TARGET\\RECOVERY\\SECONDS");

    double number = 0;
    QString text;
    if (VarTypeFunctions::IsTextType(R.gVarType())) {
        // A text variable writes the number 1 and the value as its text.
        number = 1;
        text = ValueText(value);
    } else {
        // Scaled (a slot whose scaling overflows is silently not written) and
        // rounded unless the decimals are 9999.
        bool ok = false;
        number = value.toDouble(&ok);
        // A non-numeric value for a numeric variable throws KivError 13, which RunImportLoop
        // catches, ending the run.
        if (!ok)
            throw KivError(13, QStringLiteral("Type mismatch"));
        // Scaled before rounding: a value of 4 with factor 2.5 becomes 10, and decimals of 9999
        // leave the scaled value unrounded.
        const double scaled = number * R.gScadaFactor();
        if (!std::isfinite(scaled))
            return true;
        number = scaled;
        if (R.gDecPlaces() != 9999)
            number = RoundHalfAway(number, R.gDecPlaces());
        // The text of a numeric write is the final number in NumberText form, the same form the
        // write log shows.
        text = NumberText(number);
    }

    // Set by ImportFacility before any variable is processed, and replaced for each facility.
    ImportWriter &writer = *m_writer;
    for (qint32 i = 1; i <= attempts; ++i) {
        if (AppLogger().WouldWrite(9))
            Log(QStringLiteral("About to write ") + LogSafe(R.gVarType()) + QStringLiteral(" ")
                    + QString::number(R.gID()) + QStringLiteral(" ") + stamp.toDefaultString()
                    + QStringLiteral(" ") + NumberText(number) + QStringLiteral(" ") + LogSafe(text)
                    + QStringLiteral(" ") + QString::number(R.gDataApproval()),
                9);
        // True includes refused writes; the writer's flags decide which counters ReportWrite
        // moves.
        if (writer.WriteRecordValue(R, stamp, number, text)) {
            ReportWrite(writer.PerfromedWriteDateStamp, R, text, writer.PerfromedLogicalWrite,
                writer.PerfromedPhysicalWrite, writer.ApprovalLevelDisabledWrite);
            return true;
        }
        ++m_counters.targetConnectionFailures;
        ShowActivity(
            QStringLiteral("Connection error occured while communicating with Norv TAMO. Will attempt to "
                           "re-connect to source for ")
                + QString::number(attempts - i + 1) + QStringLiteral(" times"),
            1);
        ShowActivity(QStringLiteral("Waiting for ")
                + ImportSettings::Text(QStringLiteral("TARGET\\RECOVERY\\SECONDS"))
                + QStringLiteral(" seconds before attempting to re-connect ... "),
            1);
        // Dropping the connection makes the writer reopen it on the next attempt through its own
        // connection check.
        writer.DestroyConnection();
        ImportSettings::SleepMilliseconds(static_cast<qint64>(seconds) * 1000);
        AppUi().processEvents();
        if (StopRequested())
            return false;
    }
    ShowActivity(QStringLiteral("Unable to connect to Norv TAMO."), 0);
    return false;
}

void CommonImport::ReportProgress(const QString &variableName, ImportProgress::Event event)
{
    // The progress record persists between calls, so slot events reuse the facility and variable
    // fields set when the variable started.
    ImportProgress &p = m_progress;
    if (event == ImportProgress::Event::VariableStarted) {
        // The facility and variable stay the same over the variable's slots:
        // looked up once here, not on every slot.
        ImportGatherer &g = *m_gatherer;
        const QString F = g.Current_Facility();
        const QString name = g.FacilityName(F);
        // Falls back to the facility ID when the gatherer has no name for it.
        p.facility = name.isEmpty() ? F : name;
        p.facilityNumber = m_facilityNumber;
        p.facilityCount = g.TotalFacility();
        p.variable = variableName;
        p.variableNumber = m_variableNumber;
        p.variableCount = g.TotalVariable();
    }
    p.event = event;
    p.slotsDone = m_slotsDone;
    p.variableSlotsDone = m_variableSlotsDone;
    p.variableSlotCount = m_variableSlotCount;
    AppUi().importProgress(p);
}

bool CommonImport::StopRequested() const
{
    // The message tells a program shutdown or outside stop request apart from the user's own stop;
    // every caller returns false at once when this is true.
    const bool ending = App().ProgramEnding || StopRequest::Requested();
    if (!App().ImportStopRequested && !ending)
        return false;
    ShowActivity(ending ? QStringLiteral("Import stopped: the program was asked to end.")
                        : QStringLiteral("Import stopped at the user's request."),
        0);
    return true;
}

void CommonImport::ReportWrite(const KivDate &stamp, const CommonTypeVarRec &R, const QString &text,
    bool logical, bool physical, bool refused)
{
    // QStringBuilder's % joins all parts in a single allocation; the stamp is shown to the minute.
    const QString line = QStringLiteral("Wrote ") % stamp.format(QStringLiteral("mm/dd/yyyy HH:nn"))
        % QStringLiteral("  ") % LogSafe(R.gFacilID()) % QStringLiteral(":") % QString::number(R.gNumber())
        % QStringLiteral("\t") % LogSafe(R.gName()) % QStringLiteral("\t") % LogSafe(text)
        % QStringLiteral(" ") % LogSafe(R.gUnits());
    // CommonFacilityWriter leaves the logical flag false on a refused write, so only the refusal
    // message appears for it.
    if (logical) {
        ++m_counters.logicalWrites;
        ShowActivity(line, 0);
    }
    if (physical)
        ++m_counters.physicalWrites;
    if (refused) {
        ++m_counters.skippedWrites;
        ShowActivity(
            QStringLiteral("Approval Level of Data (Or Lock Date) disallowed interface to write record '")
                + line + QStringLiteral("'"),
            1);
    }
}

// Every invalid wait setting only logs and returns without sleeping; the throttle never stops the
// import.
void CommonImport::ThrottlePerformance()
{
    try {
        if (!ImportSettings::Flag(QStringLiteral("OPTIONS\\PERFORMANCE\\THROTTLE")))
            return;
        const KivVariant P(ImportSettings::Text(QStringLiteral("OPTIONS\\PERFORMANCE\\POLL_WAIT")));
        if (!P.isNumeric()) {
            ShowActivity(
                QStringLiteral("Error in ThrottlePerformance : Artificial Wait between Source Polling needs "
                               "to be a whole number between 1 and 9999. Artificial Wait between Source "
                               "Polling is: 0"),
                0);
            return;
        }
        const double w = P.toDouble();
        const QString wText = NumberText(w);
        // The whole-number test looks at the printed form: 2.5 prints "2.5" and is rejected, while
        // 1e20 prints "1E+20" with no dot and is caught by the next check.
        if (wText.contains(QLatin1Char('.'))) {
            ShowActivity(
                QStringLiteral("Error in ThrottlePerformance : Artificial Wait between Source Polling needs "
                               "to be a whole number. Artificial Wait between Source Polling is: ")
                    + wText,
                0);
            return;
        }
        if (w > 9999) {
            ShowActivity(
                QStringLiteral("Error in ThrottlePerformance : Artificial Wait between Source Polling is not "
                               "less than 10,000. Artificial Wait between Source Polling is: ")
                    + wText,
                0);
            return;
        }
        // Zero and negative waits are rejected here.
        if (w < 1) {
            ShowActivity(
                QStringLiteral("Error in ThrottlePerformance : Artificial Wait between Source Polling is not "
                               "greater than 0. Artificial Wait between Source Polling is: ")
                    + wText,
                0);
            return;
        }
        Log(QStringLiteral("Throttle = True. System will sleep ") + wText
                + QStringLiteral(" milliseconds between queries."),
            9);
        const bool before = ImportSettings::Flag(QStringLiteral("OPTIONS\\PERFORMANCE\\MSG_BEFORE"));
        const bool after = ImportSettings::Flag(QStringLiteral("OPTIONS\\PERFORMANCE\\MSG_AFTER"));
        if (before) {
            Log(QStringLiteral("Processing DoEvents before putting the system to sleep. MsgBefore = ")
                    + BoolText(before),
                9);
            AppUi().processEvents();
        } else {
            Log(QStringLiteral("Skipping DoEvents before putting the system to sleep. MsgBefore = ")
                    + BoolText(before),
                9);
        }
        Log(QStringLiteral("Program will sleep for ") + wText + QStringLiteral(" milliseconds."), 9);
        // The wait is in milliseconds, between 1 and 9999.
        ImportSettings::SleepMilliseconds(static_cast<qint64>(w));
        if (after) {
            Log(QStringLiteral("Processing DoEvents after putting the system to sleep. MsgAfter = ")
                    + BoolText(after),
                9);
            AppUi().processEvents();
        } else {
            Log(QStringLiteral("Skipping DoEvents after putting the system to sleep. MsgAfter = ")
                    + BoolText(after),
                9);
        }
    } catch (const std::exception &) {
        // The throttle never ends an import.
    }
}

void CommonImport::ReportSessionStatistics()
{
    m_timerEnd = SecondsSinceMidnight();
    double T = m_timerEnd - m_timerStart;
    // The floor keeps the rates finite: with no time measured, 5 reads report 500000 per second.
    if (T < 0.00001)
        T = 0.00001;
    const auto line = [](const QString &label, const QString &value) {
        ShowActivity(QStringLiteral(" ") + label + QStringLiteral("\t") + value, 0);
    };
    const auto count = [](qint32 n) { return QString::number(n); };
    ShowActivity(QStringLiteral("Session Statistics :"), 0);
    line(QStringLiteral("# of Physical Read Transactions   : "), count(m_counters.physicalReads));
    line(QStringLiteral("# of Logical Write Transactions   : "), count(m_counters.logicalWrites));
    line(QStringLiteral("# of Physical Write Transactions  : "), count(m_counters.physicalWrites));
    line(QStringLiteral("# of Skipped Write Transactions   : "), count(m_counters.skippedWrites));
    line(QStringLiteral("# of Source Connection Failures   : "), count(m_counters.sourceConnectionFailures));
    line(QStringLiteral("# of Target Connection Failures   : "), count(m_counters.targetConnectionFailures));
    line(QStringLiteral("# of Attempted Variables          : "), count(m_counters.attemptedVariables));
    line(QStringLiteral("# of Variables to Fail Validation : "), count(m_counters.failedValidation));
    // Elapsed time is shown in whole seconds and the rates to two decimals.
    line(QStringLiteral("# Seconds Elapsed                 : "), NumberText(RoundHalfAway(T, 0)));
    line(QStringLiteral("# Read Transactions per Second    : "),
        NumberText(RoundHalfAway(m_counters.physicalReads / T, 2)));
    line(QStringLiteral("# Write Transactions  per Second  : "),
        NumberText(RoundHalfAway(m_counters.logicalWrites / T, 2)));
    // A blank line closes the statistics block.
    ShowActivity(QString(), 0);
}
