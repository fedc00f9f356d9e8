#pragma once

#include "runtime/db/KivDb.h"
#include "runtime/KivDate.h"
#include "runtime/KivVariant.h"

#include <initializer_list>
#include <memory>

// Parameter kinds of the target's stored procedures: integer (32-bit),
// double, date, text(n) single-byte, wtext(n) Unicode.
struct ProcParam
{
    const char *name;
    int type;
    int direction;
    int size;
};

namespace procparam {
inline ProcParam integerIn(const char *n)
{
    return {n, adInteger, adParamInput, 0};
}
inline ProcParam integerOut(const char *n)
{
    return {n, adInteger, adParamOutput, 0};
}
inline ProcParam doubleIn(const char *n)
{
    return {n, adDouble, adParamInput, 0};
}
inline ProcParam doubleOut(const char *n)
{
    return {n, adDouble, adParamOutput, 0};
}
inline ProcParam dateIn(const char *n)
{
    return {n, adDate, adParamInput, 0};
}
inline ProcParam dateOut(const char *n)
{
    return {n, adDate, adParamOutput, 0};
}
inline ProcParam textIn(const char *n, int size)
{
    return {n, adVarChar, adParamInput, size};
}
inline ProcParam textOut(const char *n, int size)
{
    return {n, adVarChar, adParamOutput, size};
}
inline ProcParam wtextIn(const char *n, int size)
{
    return {n, adVarWChar, adParamInput, size};
}
inline ProcParam wtextOut(const char *n, int size)
{
    return {n, adVarWChar, adParamOutput, size};
}
} // namespace procparam

// A stored-procedure command bound to the connection, its parameters
// created in the given order.
std::unique_ptr<KivCommand> MakeProcedure(
    KivConnection *connection, const QString &name, std::initializer_list<ProcParam> params);

// Output helpers: Null becomes "" / day zero / 0, as the interfaces hand
// them to their callers.
QString TextOf(const KivVariant &v);
KivDate DateOrZero(const KivVariant &v);
