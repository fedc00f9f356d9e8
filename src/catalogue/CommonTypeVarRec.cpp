/*
 * Implements the setters of CommonTypeVarRec. Each setter converts a raw KivVariant (a vardesc
 * column or a CSV field) into a normalised member. Text fields are trimmed or upper-cased as their
 * comparisons need. Unreadable numbers fall back to fixed defaults (0, 1.0 or 5), and only id,
 * Number and DataApproval let conversion errors propagate. StartTime and StopTime turn a
 * time-of-day value into minutes within the slot, using the already set type code and interface
 * type.
 */
#include "catalogue/CommonTypeVarRec.h"

#include "catalogue/CatalogueSupport.h"
#include "catalogue/VarTypeFunctions.h"
#include "runtime/KivError.h"

#include <cmath>
#include <limits>
#include <optional>

using CatalogueSupport::AsDate;
using CatalogueSupport::ToLong;

namespace {

// Whole minutes from the zero date to the date, as a positive count; nothing
// when it does not fit 32 bits.
std::optional<qint32> MinutesFromZero(const KivDate &date)
{
    // Measures from the zero date, so a value holding only a time of day gives its minutes. For
    // example, 06:30 gives 390.
    const qint64 m = std::llabs(KivDate::diffMinutes(KivDate(), date));
    if (m > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(m);
}

} // namespace

void CommonTypeVarRec::FilterValue(const KivVariant &value)
{
    bool ok = false;
    const double d = value.toDouble(&ok);
    // A value that is not a number filters against 0.0.
    m_filterValue = ok ? d : 0.0;
}

void CommonTypeVarRec::FilterOperand(const KivVariant &value)
{
    m_filterOperand = value.toString().trimmed();
}

void CommonTypeVarRec::FilterTag(const KivVariant &value)
{
    m_filterTag = value.toString().trimmed();
}

void CommonTypeVarRec::StartTime(const KivVariant &value)
{
    const qint32 slotMinutes = VarTypeFunctions::MinutesPerSlot(m_varType);
    m_startTimeMinutes = 0;
    const auto date = AsDate(value);
    if (!date)
        return;
    const auto minutes = MinutesFromZero(*date);
    // An unreadable time, or one beyond the slot length, starts the window at the slot start. For
    // example, 01:30 with a 60-minute slot gives 90, which is above 60, so the start is 0.
    if (minutes && *minutes <= slotMinutes)
        m_startTimeMinutes = *minutes;
}

void CommonTypeVarRec::StopTime(const KivVariant &value)
{
    const qint32 slotMinutes = VarTypeFunctions::MinutesPerSlot(m_varType);
    const auto date = AsDate(value);
    if (!date) {
        // With no readable date, the window ends with the slot.
        m_stopTimeMinutes = slotMinutes;
        return;
    }
    const auto minutes = MinutesFromZero(*date);
    if (!minutes)
        return; // the conversion failed: the previous window end stays
    const bool daily = VarTypeFunctions::IsDailyType(m_varType);
    // A daily stop of 23:59 means the whole day: 1440.
    const qint64 g = daily ? static_cast<qint64>(*minutes) + 1 : *minutes;
    m_stopTimeMinutes = static_cast<qint32>(std::min<qint64>(g, slotMinutes));
    if (daily && m_interfaceType == 1)
        m_stopTimeMinutes += 1440; // the day's window runs into the next day
}

void CommonTypeVarRec::InterfaceType(const KivVariant &value)
{
    // The comparison ignores case. Empty or any other text gives 1, which is the next-day window
    // type.
    m_interfaceType = value.toString().toUpper() == QLatin1String("SAME") ? 0 : 1;
}

void CommonTypeVarRec::DeadBand(const KivVariant &value)
{
    m_deadBand = value;
}

void CommonTypeVarRec::LowRangeFilter(const KivVariant &value)
{
    m_lowRangeFilter = value;
}

void CommonTypeVarRec::HighRangeFilter(const KivVariant &value)
{
    m_highRangeFilter = value;
}

void CommonTypeVarRec::ScadaFactor(const KivVariant &value)
{
    bool ok = false;
    const double d = value.toDouble(&ok);
    // A zero or unreadable factor becomes 1.0, so scaling leaves the value unchanged.
    m_scadaFactor = (ok && d != 0.0) ? d : 1.0;
}

void CommonTypeVarRec::ScadaStat(const KivVariant &value)
{
    m_scadaStat = value.toString().toUpper();
}

void CommonTypeVarRec::ScadaTag(const KivVariant &value)
{
    m_scadaTag = value.toString().trimmed();
}

void CommonTypeVarRec::DataApproval(const KivVariant &value)
{
    const KivVariant text(value.toString());
    // The value is tested as text. Anything that is not numeric, Null included, gives 0 without
    // raising.
    m_dataApproval = text.isNumeric() ? ToLong(text) : 0;
}

void CommonTypeVarRec::Desc(const KivVariant &value)
{
    m_desc = value.toString();
}

void CommonTypeVarRec::DecPlaces(const KivVariant &value)
{
    try {
        m_decPlaces = CatalogueSupport::ToInteger16(value);
    } catch (const KivError &) {
        // Any conversion failure, such as Null, non-numeric text or a value beyond 16 bits, gives
        // 5 decimals.
        m_decPlaces = 5;
    }
}

void CommonTypeVarRec::Name(const KivVariant &value)
{
    m_name = value.toString();
}

void CommonTypeVarRec::Units(const KivVariant &value)
{
    m_units = value.toString();
}

void CommonTypeVarRec::Vartype(const KivVariant &value)
{
    m_varType = value.toString();
}

void CommonTypeVarRec::facilID(const KivVariant &value)
{
    m_facilID = value.toString();
}

void CommonTypeVarRec::id(const KivVariant &value)
{
    // No fallback here: conversion errors propagate to the caller.
    m_id = ToLong(value);
}

void CommonTypeVarRec::Number(const KivVariant &value)
{
    m_number = ToLong(value);
}
