#include "runtime/KivVariant.h"

#include <cmath>

bool KivVariant::isNumeric() const
{
    switch (m_kind) {
    case Kind::Bool:
    case Kind::Int:
    case Kind::Double:
        return true;
    case Kind::Text: {
        bool ok = false;
        std::get<QString>(m_value).trimmed().toDouble(&ok);
        return ok;
    }
    default:
        return false;
    }
}

double KivVariant::toDouble(bool *ok) const
{
    if (ok)
        *ok = true;
    switch (m_kind) {
    case Kind::Bool:
        return std::get<bool>(m_value) ? -1.0 : 0.0;
    case Kind::Int:
        return static_cast<double>(std::get<qint64>(m_value));
    case Kind::Double:
        return std::get<double>(m_value);
    case Kind::Text: {
        bool good = false;
        const double d = std::get<QString>(m_value).trimmed().toDouble(&good);
        if (ok)
            *ok = good;
        return good ? d : 0.0;
    }
    case Kind::Date:
        return std::get<KivDate>(m_value).toOADate();
    default:
        if (ok)
            *ok = m_kind == Kind::Empty;
        return 0.0;
    }
}

qint64 KivVariant::toInt(bool *ok) const
{
    if (m_kind == Kind::Int) {
        if (ok)
            *ok = true;
        return std::get<qint64>(m_value);
    }
    const double d = toDouble(ok);
    // Round half to even, as the classic integer conversions do.
    return static_cast<qint64>(std::nearbyint(d));
}

bool KivVariant::toBool() const
{
    switch (m_kind) {
    case Kind::Bool:
        return std::get<bool>(m_value);
    case Kind::Text: {
        const QString s = std::get<QString>(m_value).trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        bool ok = false;
        const double d = s.toDouble(&ok);
        return ok && d != 0.0;
    }
    default:
        return toDouble() != 0.0;
    }
}

QString KivVariant::toString() const
{
    switch (m_kind) {
    case Kind::Bool:
        return std::get<bool>(m_value) ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Int:
        return QString::number(std::get<qint64>(m_value));
    case Kind::Double:
        return QString::number(std::get<double>(m_value), 'g', 15);
    case Kind::Text:
        return std::get<QString>(m_value);
    case Kind::Date:
        return std::get<KivDate>(m_value).toDefaultString();
    default:
        return {};
    }
}

KivDate KivVariant::toDate(bool *ok) const
{
    if (ok)
        *ok = true;
    switch (m_kind) {
    case Kind::Date:
        return std::get<KivDate>(m_value);
    case Kind::Text: {
        const auto d = KivDate::parse(std::get<QString>(m_value));
        if (ok)
            *ok = d.has_value();
        return d.value_or(KivDate());
    }
    case Kind::Int:
    case Kind::Double:
        return KivDate::fromOADate(toDouble());
    default:
        if (ok)
            *ok = false;
        return {};
    }
}
