#pragma once

#include "runtime/KivVariant.h"

#include <QString>

// The description of one target variable (one row of a facility's vardesc
// table), every field normalised on the way in by its setter. The window
// setters StartTime and StopTime depend on Vartype, and StopTime also on
// InterfaceType, so those two must be set first.
class CommonTypeVarRec final
{
public:
    // Setters, each normalising its value.
    void FilterValue(const KivVariant &value);
    void FilterOperand(const KivVariant &value);
    void FilterTag(const KivVariant &value);
    void StartTime(const KivVariant &value);
    void StopTime(const KivVariant &value);
    void InterfaceType(const KivVariant &value);
    void DeadBand(const KivVariant &value);
    void LowRangeFilter(const KivVariant &value);
    void HighRangeFilter(const KivVariant &value);
    void ScadaFactor(const KivVariant &value);
    void ScadaStat(const KivVariant &value);
    void ScadaTag(const KivVariant &value);
    // Raises 6 (Overflow) for a number beyond 32 bits.
    void DataApproval(const KivVariant &value);
    void Desc(const KivVariant &value);
    void DecPlaces(const KivVariant &value);
    void Name(const KivVariant &value);
    void Units(const KivVariant &value);
    void Vartype(const KivVariant &value);
    void facilID(const KivVariant &value);
    void id(const KivVariant &value);
    // Whole-number conversion: raises 94 for Null, 13 for text that is no
    // number, 6 beyond 32 bits.
    void Number(const KivVariant &value);

    QString gFacilID() const { return m_facilID; }
    qint32 gID() const { return m_id; }
    qint32 gNumber() const { return m_number; }
    QString gName() const { return m_name; }
    QString gUnits() const { return m_units; }
    QString gVarType() const { return m_varType; }
    qint16 gDecPlaces() const { return m_decPlaces; }
    QString gDesc() const { return m_desc; }
    qint32 gDataApproval() const { return m_dataApproval; }
    QString gScadaTag() const { return m_scadaTag; }
    QString gScadaStat() const { return m_scadaStat; }
    double gScadaFactor() const { return m_scadaFactor; }
    KivVariant gHighRangeFilter() const { return m_highRangeFilter; }
    KivVariant gLowRangeFilter() const { return m_lowRangeFilter; }
    KivVariant gDeadBand() const { return m_deadBand; }
    qint32 gInterfaceType() const { return m_interfaceType; }
    qint32 gStartTimeMinutes() const { return m_startTimeMinutes; }
    qint32 gStopTimeMinutes() const { return m_stopTimeMinutes; }
    QString gFilterTag() const { return m_filterTag; }
    QString gFilterOperand() const { return m_filterOperand; }
    double gFilterValue() const { return m_filterValue; }

private:
    QString m_facilID;
    qint32 m_id = 0;
    qint32 m_number = 0;
    QString m_name;
    QString m_units;
    QString m_varType;
    qint16 m_decPlaces = 0;
    QString m_desc;
    qint32 m_dataApproval = 0;
    QString m_scadaTag;
    QString m_scadaStat;
    double m_scadaFactor = 0;
    KivVariant m_highRangeFilter;
    KivVariant m_lowRangeFilter;
    KivVariant m_deadBand;
    qint32 m_interfaceType = 0;
    qint32 m_startTimeMinutes = 0;
    qint32 m_stopTimeMinutes = 0;
    QString m_filterTag;
    QString m_filterOperand;
    double m_filterValue = 0;
};
