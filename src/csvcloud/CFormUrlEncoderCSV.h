#pragma once

#include <QString>

// Form encoding of the login body: letters and digits stay, a space becomes
// "+", every other byte of the text's UTF-8 form becomes "%" and two
// upper-case hex digits (so "-", ".", "_" and "~" are encoded too).
class CFormUrlEncoderCSV final
{
public:
    static QString Encode(const QString &Text);
    // attrib "=" Encode(Text); the name itself is not encoded.
    static QString EncodeAttribute(const QString &attrib, const QString &Text);
};
