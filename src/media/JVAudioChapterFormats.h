// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/JVChapterMark.h"

#include <QList>
#include <QString>

#include <optional>

// The two containers' own work, behind JVAudioChapters, which picks one and keeps the
// originals safe. Messages name the file as displayName.
namespace JVAudioChapterFormats {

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
