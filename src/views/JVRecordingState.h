// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "document/JVChapterDocument.h"

#include <QColor>
#include <QCoreApplication>
#include <QLabel>
#include <QPalette>
#include <QString>

#include <initializer_list>

// How the windows show whether a document records: the same word and colour in the title, the
// toolbar clock and the compact window, so a glance from across the studio reads the same.
namespace JVRecordingState {

// "Recording", "Paused", or nothing before the clock first ran.
inline QString text(const JVChapterDocument &document)
{
    if (document.isRecording())
        return QCoreApplication::translate("JVRecordingState", "Recording");
    if (document.isPaused())
        return QCoreApplication::translate("JVRecordingState", "Paused");
    return QString();
}

// Red while recording, amber while paused, lighter on a dark background; the palette's text
// colour otherwise.
inline QColor colour(const JVChapterDocument &document, const QPalette &palette)
{
    const bool dark = palette.color(QPalette::Window).lightnessF() < 0.5;
    if (document.isRecording())
        return dark ? QColor(0xff, 0x6b, 0x6b) : QColor(0xc6, 0x28, 0x28);
    if (document.isPaused())
        return dark ? QColor(0xff, 0xc1, 0x07) : QColor(0xb2, 0x6a, 0x00);
    return palette.color(QPalette::WindowText);
}

// Gives the labels the colour in whatever role the style (a toolbar's too) draws their text.
inline void paintLabels(std::initializer_list<QLabel *> labels, const QColor &colour)
{
    for (QLabel *label : labels) {
        QPalette labelPalette = label->palette();
        for (const QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            labelPalette.setColor(role, colour);
        label->setPalette(labelPalette);
    }
}

} // namespace JVRecordingState
