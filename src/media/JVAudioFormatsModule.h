// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/JVChapterMark.h"

#include <QList>
#include <QString>

#include <optional>

// The audio-file module (jelvane-audio.so) holds JVAudioChapterFormats: TagLib and libavformat
// bring about a hundred codec libraries with them, which every start of the program would
// otherwise load and search. JVAudioChapters loads the module on first use and calls it through
// this table. Both sides share Qt's types, so the table holds for one build only: bump the
// version whenever it or JVChapterMark changes.
inline constexpr int kJVAudioFormatsAbiVersion = 1;

struct JVAudioFormatsApi
{
    int abiVersion;
    // sizeof(JVChapterMark) where the module was built: a second guard against a stale one.
    int markSize;
    bool (*writeId3Chapters)(const QString &path,
                             const QString &displayName,
                             const QList<JVChapterMark> &marks,
                             QString *errorMessage);
    std::optional<QList<JVChapterMark>> (*readId3Chapters)(const QString &path,
                                                           const QString &displayName,
                                                           QString *errorMessage);
    bool (*remuxMpeg4WithChapters)(const QString &source,
                                   const QString &destination,
                                   const QString &displayName,
                                   const QList<JVChapterMark> &marks,
                                   QString *errorMessage);
    std::optional<QList<JVChapterMark>> (*readMpeg4Chapters)(const QString &path,
                                                             const QString &displayName,
                                                             QString *errorMessage);
};

// The module's one exported symbol: the table if the module was built for abiVersion, null
// otherwise.
inline constexpr char kJVAudioFormatsEntry[] = "jelvane_audio_formats";
using JVAudioFormatsEntry = const JVAudioFormatsApi *(*)(int abiVersion);
extern "C" __attribute__((visibility("default"))) const JVAudioFormatsApi *
jelvane_audio_formats(int abiVersion);
