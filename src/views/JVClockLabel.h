// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QHash>
#include <QLabel>
#include <QStaticText>

// The running clock: plain text in a fixed-width font that changes ten times a second. Each
// character is laid out once and kept, so a tick draws glyphs without laying out the text.
class JVClockLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Character
    {
        QStaticText text;
        qreal advance = 0;
    };
    const Character &character(QChar c);

    QFont m_keptFont;
    QHash<QChar, Character> m_characters;
};
