/*
 * Turns an import's start and end dates into a sequence of fixed-length slots for one variable.
 * Init aligns both dates to the variable's slot grid and counts the slots between them. For daily
 * types it then may add one slot, or shift the first slot, depending on the interface type and the
 * end-day window. It stores the variable record so that each slot's window can be derived from its
 * start and stop minutes. Callers must call Init before walking with isEOF and MoveNext. All index
 * and minute arithmetic goes through checked 32-bit helpers that raise 6.
 */
#include "catalogue/CommonTypeDateManager.h"

#include "catalogue/VarTypeFunctions.h"
#include "config/KIVConfiguration.h"
#include "runtime/AppContext.h"
#include "runtime/KivError.h"
#include "runtime/KivVariant.h"

#include <cmath>
#include <limits>

namespace {

KivError Overflow()
{
    return KivError(6, QStringLiteral("Overflow"));
}

// Uses the GCC/Clang overflow builtins, so a sum that wraps raises 6 instead of giving a negative
// index.
qint32 CheckedAdd(qint32 a, qint32 b)
{
    qint32 r = 0;
    if (__builtin_add_overflow(a, b, &r))
        throw Overflow();
    return r;
}

qint32 CheckedMul(qint32 a, qint32 b)
{
    qint32 r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        throw Overflow();
    return r;
}

bool IndirectType()
{
    // The configuration text is converted through KivVariant's boolean rules. A missing or
    // non-true item gives the plain, unshifted alignment.
    return KivVariant(AppConfiguration().item(QStringLiteral("NORVTAMO\\Z8_INDIRECT_TYPE"))).toBool();
}

} // namespace

bool CommonTypeDateManager::Init(const KivDate &startDate, const KivDate &endDate,
    const CommonTypeVarRec &variable, double collectorOffset)
{
    const QString code = variable.gVarType();
    KivDate alignedStart;
    KivDate alignedEnd;
    if (IndirectType()) {
        alignedStart = VarTypeFunctions::AlignToSlotShifted(startDate, code, collectorOffset);
        alignedEnd = VarTypeFunctions::AlignToSlotShifted(endDate, code, collectorOffset);
    } else {
        alignedStart = VarTypeFunctions::AlignToSlot(startDate, code);
        alignedEnd = VarTypeFunctions::AlignToSlot(endDate, code);
    }
    // Takes the absolute value, so the slot count does not depend on which aligned date is the
    // earlier one.
    const qint64 diff = std::llabs(KivDate::diffMinutes(alignedStart, alignedEnd));
    const qint32 minutesPerSlot = VarTypeFunctions::MinutesPerSlot(code);
    if (minutesPerSlot == 0)
        throw KivError(11, QStringLiteral("Division by zero"));
    // Rounds to the nearest whole slot. For example, 100 minutes at 60 minutes per slot gives
    // 1.67, which becomes 2 slots.
    const double slotCount = std::nearbyint(static_cast<double>(diff) / static_cast<double>(minutesPerSlot));
    if (slotCount > std::numeric_limits<qint32>::max())
        throw Overflow();

    m_variable = variable;
    m_minutesPerSlot = minutesPerSlot;
    m_numberOfSlots = static_cast<qint32>(slotCount);
    m_alignedStart = alignedStart;
    // The limit is the raw end date, not the aligned one, so isEOF stops at the first slot whose
    // window ends after the real end.
    m_endLimit = endDate;
    m_currentSlot = 0;

    if (VarTypeFunctions::IsDailyType(code)) {
        if (variable.gInterfaceType() == 1) {
            // The day's window runs into the next day: the first slot is the
            // day before the start.
            m_alignedStart = m_alignedStart.addDays(-1);
            m_numberOfSlots = CheckedAdd(m_numberOfSlots, 1);
        } else {
            // m is how far the end date lies from its aligned slot. For example, with an end at
            // 10:00 aligned to that day's 00:00, m is 600. With a window of 0 to 480 minutes, both
            // bounds are below 600, so that day's window is complete and gets its own slot.
            const qint64 m = std::llabs(KivDate::diffMinutes(endDate, alignedEnd));
            if (variable.gStopTimeMinutes() < m && variable.gStartTimeMinutes() < m)
                m_numberOfSlots = CheckedAdd(m_numberOfSlots, 1);
        }
    }
    return true;
}

bool CommonTypeDateManager::isEOF() const
{
    if (m_currentSlot >= m_numberOfSlots)
        return true;
    // The count check comes first, so SlotEnd is never computed for an index past the last slot.
    return SlotEnd() > m_endLimit;
}

void CommonTypeDateManager::MoveNext()
{
    m_currentSlot = CheckedAdd(m_currentSlot, 1);
}

qint32 CommonTypeDateManager::SlotOffsetMinutes() const
{
    return CheckedMul(m_minutesPerSlot, m_currentSlot);
}

KivDate CommonTypeDateManager::NorvTAMOslotDateStamp() const
{
    return m_alignedStart.addMinutes(SlotOffsetMinutes());
}

KivDate CommonTypeDateManager::SlotStart() const
{
    // The stamp plus the variable's start offset. For a stamp of 00:00 and a start of 360 minutes,
    // this gives 06:00.
    return m_alignedStart.addMinutes(SlotOffsetMinutes()).addMinutes(m_variable.gStartTimeMinutes());
}

KivDate CommonTypeDateManager::SlotEnd() const
{
    // With interface type 1 the stop minutes already include 1440, so the window of a daily stamp
    // ends on the following day.
    return m_alignedStart.addMinutes(CheckedAdd(SlotOffsetMinutes(), m_variable.gStopTimeMinutes()));
}
