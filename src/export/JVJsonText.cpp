// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/JVJsonText.h"

// Appends to what `out` already holds. Going byte by byte is enough: every escaped byte is ASCII,
// and the bytes of a longer UTF-8 sequence are all 0x80 or above.
void JVJsonText::appendString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Without the cast, a platform with signed char would take bytes from 0x80 up as
            // negative and escape them as controls.
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(c >> 4) & 0xf];
                out += hex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}
