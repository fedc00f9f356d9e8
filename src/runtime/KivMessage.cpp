/*
 * Keeps a message as an ordered list of parts, each flagged as the program's own text or an
 * outside value; the builders append parts and return *this for chaining, raw() joins all parts as
 * they are, and logSafe() passes only the flagged parts through LogSafe.
 */
#include "runtime/KivMessage.h"

#include "runtime/LogSafe.h"

KivMessage::KivMessage(const QString &own)
{
    text(own);
}

KivMessage &KivMessage::text(const QString &own)
{
    // Empty text adds no part, so a message built only from empty pieces still reports isEmpty().
    if (!own.isEmpty())
        m_parts.append(Part{own, false});
    return *this;
}

KivMessage &KivMessage::outside(const QString &value)
{
    if (!value.isEmpty())
        m_parts.append(Part{value, true});
    return *this;
}

KivMessage &KivMessage::append(const KivMessage &other)
{
    m_parts.append(other.m_parts);
    return *this;
}

QString KivMessage::raw() const
{
    QString out;
    for (const Part &part : m_parts)
        out += part.text;
    return out;
}

QString KivMessage::logSafe() const
{
    QString out;
    for (const Part &part : m_parts)
        out += part.outside ? LogSafe(part.text) : part.text;
    return out;
}

bool KivMessage::isEmpty() const
{
    return m_parts.isEmpty();
}
