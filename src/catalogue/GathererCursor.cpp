#include "catalogue/GathererCursor.h"

#include "runtime/KivError.h"

namespace {

KivError SubscriptOutOfRange()
{
    return KivError(9, QStringLiteral("Subscript out of range"));
}

} // namespace

void GathererCursor::Add(const QString &facilityID, const QString &variable)
{
    const QString key = facilityID.toUpper();
    // The duplicate test looks the entry up in the facility's set instead of
    // searching its list text, which made a long list quadratic to build.
    // The two agree because an entry holds no ",": target variables are
    // numbers and the CSV gatherer turns every "," into ";".
    QSet<QString> &entries = m_entries[key];
    if (entries.contains(variable))
        return;
    entries.insert(variable);
    if (QString *list = m_facilityLists.find(key))
        *list += QLatin1Char(',') + variable;
    else
        m_facilityLists.Add(key, QLatin1Char(',') + variable);
    ++m_totalVariable;
}

void GathererCursor::Clear()
{
    m_facilityLists.RemoveAll();
    m_entries.clear();
    m_totalVariable = 0;
}

void GathererCursor::MoveFirst()
{
    m_facilityCursor = -1;
    m_variableCursor = -1;
    if (m_totalVariable == 0)
        return;
    m_facilityKeys = m_facilityLists.Keys();
    m_facilityCursor = 0;
    LoadVariableArray();
}

void GathererCursor::LoadVariableArray()
{
    const QString list = m_facilityLists.item(m_facilityKeys.at(m_facilityCursor));
    m_variables = list.mid(1).split(QLatin1Char(','));
    m_variableCursor = 0;
}

bool GathererCursor::EOF_Facility() const
{
    return m_facilityCursor == -1 || m_facilityCursor >= m_facilityLists.Count();
}

void GathererCursor::MoveNext_Facility()
{
    if (m_facilityCursor == -1)
        return;
    ++m_facilityCursor;
    if (m_facilityCursor < m_facilityKeys.size())
        LoadVariableArray();
}

QString GathererCursor::Current_Facility() const
{
    if (m_facilityCursor < 0 || m_facilityCursor >= m_facilityKeys.size())
        throw SubscriptOutOfRange();
    return m_facilityKeys.at(m_facilityCursor).toUpper();
}

bool GathererCursor::EOF_Variable() const
{
    return m_variableCursor == -1 || m_variableCursor > m_variables.size() - 1;
}

void GathererCursor::MoveNext_Variable()
{
    if (m_variableCursor != -1)
        ++m_variableCursor;
}

QString GathererCursor::Current_Variable() const
{
    if (m_variableCursor < 0 || m_variableCursor >= m_variables.size())
        throw SubscriptOutOfRange();
    return m_variables.at(m_variableCursor);
}
