// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/JVClockLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

// The returned reference points into the hash and may dangle after the next insertion, so callers
// must finish with one character before asking for another.
const JVClockLabel::Character &JVClockLabel::character(QChar c)
{
    // Layouts and advances hold for one font only. A label font changed between two paints, as
    // when the clock is fitted to a new size, empties the cache here.
    if (font() != m_keptFont) {
        m_keptFont = font();
        m_characters.clear();
    }
    auto it = m_characters.find(c);
    if (it == m_characters.end()) {
        Character laidOut{QStaticText(QString(c)), QFontMetricsF(m_keptFont).horizontalAdvance(c)};
        laidOut.text.setTextFormat(Qt::PlainText);
        laidOut.text.setPerformanceHint(QStaticText::AggressiveCaching);
        laidOut.text.prepare(QTransform(), m_keptFont);
        it = m_characters.insert(c, laidOut);
    }
    return *it;
}

void JVClockLabel::paintEvent(QPaintEvent *event)
{
    const QString shown = text();
    // Anything but one line of plain text is the label's own business.
    if (textFormat() == Qt::RichText || wordWrap() || !pixmap().isNull() ||
        shown.contains(QLatin1Char('\n')) || Qt::mightBeRichText(shown)) {
        QLabel::paintEvent(event);
        return;
    }
    if (shown.isEmpty())
        return;
    qreal width = 0;
    for (const QChar c : shown)
        width += character(c).advance;
    // The text is not empty here, so the measuring loop has already brought m_keptFont up to date
    // with the label's font.
    const QFontMetricsF metrics(m_keptFont);
    const QRectF room = contentsRect();
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    // With 200 pixels of room and 120 of text, centred text starts 40 pixels in and right-aligned
    // text 80.
    qreal x = room.left();
    if (align & Qt::AlignHCenter)
        x += (room.width() - width) / 2;
    else if (align & Qt::AlignRight)
        x += room.width() - width;
    // drawStaticText takes the top left corner of the text, not its baseline, so no ascent is
    // added.
    qreal y = room.top();
    if (align & Qt::AlignVCenter)
        y += (room.height() - metrics.height()) / 2;
    else if (align & Qt::AlignBottom)
        y += room.height() - metrics.height();

    QPainter painter(this);
    painter.setFont(m_keptFont);
    const QPalette::ColorGroup group = !isEnabled()       ? QPalette::Disabled
                                       : isActiveWindow() ? QPalette::Active
                                                          : QPalette::Inactive;
    painter.setPen(palette().color(group, foregroundRole()));
    for (const QChar c : shown) {
        const Character &laidOut = character(c);
        painter.drawStaticText(QPointF(x, y), laidOut.text);
        x += laidOut.advance;
    }
}
