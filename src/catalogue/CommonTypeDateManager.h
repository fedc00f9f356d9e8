#pragma once

#include "catalogue/CommonTypeVarRec.h"
#include "runtime/KivDate.h"

// Cuts the date range of one import into the slots of one variable and hands
// out, slot by slot, the source window (SlotStart to SlotEnd) and the stamp
// the value is written under. Stamps are naive dates a whole number of slot
// lengths apart, whatever the local daylight-saving rules.
//
//     m.Init(start, end, rec, offset);
//     while (!m.isEOF()) { ... m.SlotStart() ... m.MoveNext(); }
class CommonTypeDateManager final
{
public:
    // Raises 11 (Division by zero) for a Second type code, which cannot be
    // sliced, and 6 (Overflow) when the slot count does not fit 32 bits.
    // When "NORVTAMO\Z8_INDIRECT_TYPE" converts to true the dates are UTC and
    // the slots those of the collector's local clock (UTC + the collector
    // offset in minutes), so the stamps are UTC times of local slot starts;
    // the end day's completeness is judged by its local part too.
    bool Init(const KivDate &startDate, const KivDate &endDate, const CommonTypeVarRec &variable,
        double collectorOffset);

    // True when the current slot is past the last one or its window ends
    // after the end date given to Init. (EOF is a C macro.)
    bool isEOF() const;
    // Raises 6 (Overflow) past the largest slot index.
    void MoveNext();
    qint32 NumberOfSlots() const { return m_numberOfSlots; }

    // The current slot's values; raise 6 (Overflow) when the minute
    // arithmetic leaves 32 bits.
    KivDate SlotStart() const;
    KivDate SlotEnd() const;
    KivDate NorvTAMOslotDateStamp() const;

private:
    qint32 SlotOffsetMinutes() const;

    qint32 m_currentSlot = 0;
    qint32 m_numberOfSlots = 0;
    qint32 m_minutesPerSlot = 0;
    KivDate m_alignedStart;
    KivDate m_endLimit;
    CommonTypeVarRec m_variable;
};
