#pragma once

#include "runtime/KivDate.h"
#include "runtime/KivVariant.h"

#include <QString>

#include <optional>

// Small helpers shared by the catalogue classes.
namespace CatalogueSupport {

// The text with every single quote doubled, for a value placed between
// quotes in an SQL statement: a quote in the value can then not end the
// literal and change the statement.
QString SqlText(const QString &value);

// Writes a line to the program's log when a logger is installed.
void Log(const QString &text, int level);

// The classic whole-number conversion to 32 bits (halves to even): raises
// 94 for Null, 13 for a value that is no number, 6 beyond 32 bits.
qint32 ToLong(const KivVariant &value);
// The same to 16 bits.
qint16 ToInteger16(const KivVariant &value);
// The classic conversion to a double: raises 94 for Null, 13 for a value
// that is no number.
double ToDouble(const KivVariant &value);
// The value as a date when it is one (a date, or text that reads as one);
// numbers, Null and Empty are no dates.
std::optional<KivDate> AsDate(const KivVariant &value);

} // namespace CatalogueSupport
