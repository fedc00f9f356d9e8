#pragma once

#include "config/HashTable.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// The two-level cursor shared by the gatherers: facilities in the hash
// table's enumeration order, each with its variables in the order they were
// added (kept as one ","-joined list per facility, as the gatherers always
// have). A variable already listed for a facility is kept once.
class GathererCursor final
{
public:
    // Adds a variable to a facility (the id upper-cased).
    void Add(const QString &facilityID, const QString &variable);
    void Clear();

    qint32 TotalFacility() const { return m_facilityLists.Count(); }
    qint32 TotalVariable() const { return m_totalVariable; }

    void MoveFirst();
    bool EOF_Facility() const;
    void MoveNext_Facility();
    // KivError 9 (Subscript out of range) when no facility or variable is current.
    QString Current_Facility() const;
    bool EOF_Variable() const;
    void MoveNext_Variable();
    QString Current_Variable() const;

private:
    void LoadVariableArray();

    HashTable<QString> m_facilityLists;
    // The entries of each facility's list, for the duplicate test.
    QHash<QString, QSet<QString>> m_entries;
    qint32 m_totalVariable = 0;
    qint32 m_facilityCursor = -1;
    QStringList m_facilityKeys;
    qint32 m_variableCursor = -1;
    QStringList m_variables;
};
