/*
 * Converts a tagged value between number, Boolean, text and date forms. Each conversion switches
 * on the kind; text goes through ParseNumberText or KivDate::parse, and the ok flag tells whether
 * the source really had that form, with Empty counting as a good zero for numbers but not as a
 * date.
 */
#include "runtime/KivVariant.h"

#include <cmath>

namespace {

// Text as a number: a point as decimal sign, blanks around it ignored. Only
// finite numbers count: QString::toDouble also reads "nan", "inf" and
// "infinity", which no setting or value may be (a NaN verbosity or key
// number has no integer, and comparisons with it are all false).
bool ParseNumberText(const QString &text, double &value)
{
    bool ok = false;
    // Trimmed first, so " 12.5 " reads as 12.5; text that is not a number leaves value untouched.
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return false;
    value = d;
    return true;
}

} // namespace

bool KivVariant::isNumeric() const
{
    switch (m_kind) {
    case Kind::Bool:
    case Kind::Int:
    case Kind::Double:
        return true;
    case Kind::Text: {
        double ignored = 0;
        return ParseNumberText(std::get<QString>(m_value), ignored);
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
        // True is -1, the classic Boolean number, so toInt of True gives -1.
        return std::get<bool>(m_value) ? -1.0 : 0.0;
    case Kind::Int:
        return static_cast<double>(std::get<qint64>(m_value));
    case Kind::Double:
        return std::get<double>(m_value);
    case Kind::Text: {
        double d = 0;
        const bool good = ParseNumberText(std::get<QString>(m_value), d);
        if (ok)
            *ok = good;
        return d;
    }
    case Kind::Date:
        return std::get<KivDate>(m_value).toOADate();
    default:
        // Empty reads as a good 0 while Null and any other kind report failure; all of them return
        // 0.
        if (ok)
            *ok = m_kind == Kind::Empty;
        return 0.0;
    }
}

qint64 KivVariant::toInt(bool *ok) const
{
    // Returned directly so a large qint64 above 2^53 is not rounded through a double.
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
        // Compared case-insensitively after trimming; other text is true only when it reads as a
        // nonzero number, so "abc" and "0" are false.
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        double d = 0;
        return ParseNumberText(s, d) && d != 0.0;
    }
    default:
        // Int, Double and Date are true when nonzero; Empty and Null convert to 0 and so are
        // false.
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
        // Fifteen significant digits, so 0.1 prints as "0.1" rather than its full binary
        // expansion.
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
        // Numbers are day counts from 1899-12-30: 1.5 gives 1899-12-31 12:00. Bool falls to the
        // default branch and is not a date.
        return KivDate::fromOADate(toDouble());
    default:
        if (ok)
            *ok = false;
        return {};
    }
}
