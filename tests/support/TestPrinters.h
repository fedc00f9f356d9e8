#pragma once

#include "runtime/KivDate.h"
#include "runtime/KivVariant.h"

#include <QStringList>
#include <QTest>

#include <initializer_list>

// Readable failure output of QCOMPARE for the program's own types (found by
// argument-dependent lookup).
inline char *toString(const KivDate &d)
{
    return QTest::toString(d.format(QStringLiteral("yyyy-mm-dd hh:nn:ss")) + QLatin1Char('.')
        + QString::number(d.msec()).rightJustified(3, QLatin1Char('0')));
}

inline char *toString(const KivVariant &v)
{
    static const char *const kinds[] = {"Empty", "Null", "Bool", "Int", "Double", "Text", "Date"};
    return QTest::toString(QString::fromLatin1(kinds[static_cast<int>(v.kind())]) + QLatin1Char('(')
        + v.toString() + QLatin1Char(')'));
}

// A list of texts written as plain literals (the build forbids the implicit
// conversion from const char *).
inline QStringList Strings(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *s : items)
        out << QString::fromUtf8(s);
    return out;
}
