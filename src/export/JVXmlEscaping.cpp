// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/JVXmlEscaping.h"

namespace JVXmlEscaping {

// Walks the UTF-16 units once, looking one ahead for surrogate pairs and CR LF, and copies,
// replaces or blanks each. "A & B", CR LF, "C" comes out as "A &amp; B C".
QString xmlEncodeString(const QString &text, Apostrophe apostrophe)
{
    QString escaped;
    // Only a first estimate, since entities make the result longer than the input.
    escaped.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c)) {
            // Every plane beyond the first is allowed, as long as the pair is whole.
            if (i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                escaped += text.at(i);
                // The increment consumes the low half, so the loop doesn't meet it again as an
                // unpaired one.
                escaped += text.at(++i);
            } else {
                escaped += u' ';
            }
            continue;
        }
        switch (c) {
        case u'&':
            escaped += QLatin1String("&amp;");
            break;
        case u'<':
            escaped += QLatin1String("&lt;");
            break;
        case u'>':
            escaped += QLatin1String("&gt;");
            break;
        case u'"':
            escaped += QLatin1String("&quot;");
            break;
        case u'\'':
            if (apostrophe == Apostrophe::AsEntity)
                escaped += QLatin1String("&apos;");
            else
                escaped += u'\'';
            break;
        case u'\r':
            // Skipping the LF here makes the pair one blank instead of two.
            if (i + 1 < size && text.at(i + 1) == u'\n')
                ++i;
            escaped += u' ';
            break;
        case u'\n':
            escaped += u' ';
            break;
        default:
            // A low surrogate that gets this far has no high one before it, because whole pairs
            // were consumed above.
            if ((c < 0x20 && c != u'\t') || c == 0xFFFE || c == 0xFFFF || QChar::isLowSurrogate(c))
                escaped += u' ';
            else
                escaped += QChar(c);
        }
    }
    return escaped;
}

} // namespace JVXmlEscaping
