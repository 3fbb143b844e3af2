// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/JVChapterMark.h"

#include <QList>
#include <QString>

#include <optional>

// The two containers' own work, behind JVAudioChapters, which picks one and keeps the
// originals safe. Messages name the file as displayName.
namespace JVAudioChapterFormats {

// Chapters starting at or after the end of the audio (a shorter cut of the show, or the wrong
// file) would point past it, and make an MP4 longer: nothing is written then, and this says why.
inline QString
chapterAfterTheEnd(const JVChapterMark &mark, std::int64_t lengthMs, const QString &displayName)
{
    const auto clock = [](std::int64_t ms) {
        return QStringLiteral("%1:%2:%3.%4")
            .arg(ms / 3'600'000, 2, 10, QLatin1Char('0'))
            .arg(ms / 60'000 % 60, 2, 10, QLatin1Char('0'))
            .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
            .arg(ms % 1000, 3, 10, QLatin1Char('0'));
    };
    return QStringLiteral("The chapter \u201c%1\u201d at %2 starts after the end of the audio of "
                          "%3 (%4); nothing was written. Disable or move the chapters after it, "
                          "or choose the whole recording.")
        .arg(mark.title, clock(mark.startMs), displayName, clock(lengthMs));
}

// Replaces the ID3v2 chapters of the MP3 at path, in place.
bool writeId3Chapters(const QString &path,
                      const QString &displayName,
                      const QList<JVChapterMark> &marks,
                      QString *errorMessage);
// The chapters as the file lists them, possibly none; readChapters() orders them.
std::optional<QList<JVChapterMark>>
readId3Chapters(const QString &path, const QString &displayName, QString *errorMessage);

// Copies the streams of source into a new file at destination with these chapters.
bool remuxMpeg4WithChapters(const QString &source,
                            const QString &destination,
                            const QString &displayName,
                            const QList<JVChapterMark> &marks,
                            QString *errorMessage);
// The chapters as the file lists them, possibly none; readChapters() orders them.
std::optional<QList<JVChapterMark>>
readMpeg4Chapters(const QString &path, const QString &displayName, QString *errorMessage);

} // namespace JVAudioChapterFormats
