#pragma once

#include "runtime/KivDate.h"

#include <QString>

#include <variant>

// A value as the database layer and the source engine hand it around.
// Empty (nothing was asked or the reference named nothing), Null (a database
// null: no value for the slot) and a real value are three distinct states.
class KivVariant final
{
public:
    enum class Kind { Empty, Null, Bool, Int, Double, Text, Date };

    KivVariant() = default;
    static KivVariant null()
    {
        KivVariant v;
        v.m_kind = Kind::Null;
        return v;
    }
    KivVariant(bool b) : m_kind(Kind::Bool), m_value(b) {}
    KivVariant(int i) : m_kind(Kind::Int), m_value(static_cast<qint64>(i)) {}
    KivVariant(qint64 i) : m_kind(Kind::Int), m_value(i) {}
    KivVariant(double d) : m_kind(Kind::Double), m_value(d) {}
    KivVariant(const QString &s) : m_kind(Kind::Text), m_value(s) {}
    KivVariant(const char *) = delete;
    KivVariant(const KivDate &d) : m_kind(Kind::Date), m_value(d) {}

    Kind kind() const { return m_kind; }
    bool isEmpty() const { return m_kind == Kind::Empty; }
    bool isNull() const { return m_kind == Kind::Null; }
    // Neither Empty nor Null.
    bool hasValue() const { return m_kind != Kind::Empty && m_kind != Kind::Null; }
    // A number, or text that reads as a number (the classic IsNumeric).
    bool isNumeric() const;

    // Conversions. Empty and Null give 0 / "" / day zero; text is parsed
    // with a point as decimal sign; a date converts to its day count.
    double toDouble(bool *ok = nullptr) const;
    qint64 toInt(bool *ok = nullptr) const;
    bool toBool() const;
    QString toString() const;
    KivDate toDate(bool *ok = nullptr) const;

    friend bool operator==(const KivVariant &a, const KivVariant &b)
    {
        return a.m_kind == b.m_kind && a.m_value == b.m_value;
    }

private:
    Kind m_kind = Kind::Empty;
    std::variant<std::monostate, bool, qint64, double, QString, KivDate> m_value;
};
