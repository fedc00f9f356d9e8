/*
 * Percent-encodes text byte by byte from its UTF-8 form for form bodies; EncodeAttribute puts a
 * name and "=" in front of the result.
 */
#include "csvcloud/CFormUrlEncoderCSV.h"

QString CFormUrlEncoderCSV::Encode(const QString &Text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = Text.toUtf8();
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        // Taken as unsigned so the bytes of multi-byte characters index the hex table correctly:
        // "é" (C3 A9) becomes "%C3%A9".
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) {
            out += QLatin1Char(c);
        } else if (b == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0x0F]);
        }
    }
    return out;
}

QString CFormUrlEncoderCSV::EncodeAttribute(const QString &attrib, const QString &Text)
{
    return attrib + QLatin1Char('=') + Encode(Text);
}
