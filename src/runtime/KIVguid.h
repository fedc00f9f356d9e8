#pragma once

#include <QString>

// New GUIDs in the standard text form without braces: 36 characters,
// upper-case hexadecimal in groups of 8-4-4-4-12.
class KIVguid final
{
public:
    static QString GetNewGUID();
};
