/*
 * Forwards import progress to the sink installed in App().health. One helper skips a missing sink
 * and keeps any std::exception the sink throws, so each report function reduces to a lambda naming
 * one sink method.
 */
#include "runtime/RunHealth.h"

#include "runtime/AppContext.h"

#include <exception>

namespace {

// Health reporting must never end an import: whatever the sink throws stays here.
template <typename Call> void Report(Call call) noexcept
{
    // The sink is read on every call, so installing or removing one takes effect from the next
    // report on.
    RunHealthSink *sink = App().health;
    if (!sink)
        return;
    try {
        call(*sink);
    } catch (const std::exception &) { }
}

} // namespace

void ReportSlotDone()
{
    Report([](RunHealthSink &sink) { sink.slotDone(); });
}

void ReportWaiting()
{
    Report([](RunHealthSink &sink) { sink.waiting(); });
}

void ReportFacilityImported(const QString &facility)
{
    Report([&facility](RunHealthSink &sink) { sink.facilityImported(facility); });
}

void ReportSessionCounts(const RunHealthSink::SessionCounts &counts) noexcept
{
    Report([&counts](RunHealthSink &sink) { sink.sessionCounted(counts); });
}

void ReportFailure(RunHealthSink::Failure kind)
{
    Report([kind](RunHealthSink &sink) { sink.failed(kind); });
}
