#pragma once

#include <QString>
#include <QtGlobal>

// What an import tells whoever watches the health of the process (in service
// mode and for a single run: the service manager's notifications and the
// metrics file): that it makes progress, that it is alive while it waits,
// which facilities it completed, what it counted and which failures it met
// outside the session counters. Interactive imports have no listener.
class RunHealthSink
{
public:
    enum class Failure { Source, Target, Validation, Write };

    // The session counters of one import engine run, whatever way it ended.
    struct SessionCounts
    {
        qint64 sourceReads = 0;
        qint64 valuesWritten = 0;
        qint64 sourceFailures = 0;
        qint64 targetFailures = 0;
        qint64 failedValidation = 0;
    };

    virtual ~RunHealthSink() = default;

    // One slot of a variable is done (read, and written when it had a value).
    virtual void slotDone() = 0;
    // The import waits (a retry or throttle pause): alive, but no progress.
    virtual void waiting() = 0;
    // Every variable of the facility went through.
    virtual void facilityImported(const QString &facility) = 0;
    virtual void sessionCounted(const SessionCounts &counts) = 0;
    // A failure the session counters do not hold (a target that could not
    // be reached before the import started, a failed upload).
    virtual void failed(Failure kind) = 0;
};

// These report to the sink installed in App().health and do nothing when
// there is none; a sink's error never reaches the import.
void ReportSlotDone();
void ReportWaiting();
void ReportFacilityImported(const QString &facility);
void ReportSessionCounts(const RunHealthSink::SessionCounts &counts) noexcept;
void ReportFailure(RunHealthSink::Failure kind);
