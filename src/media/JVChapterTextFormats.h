// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/JVChapterMark.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The text formats that other tools write chapters in, read into marks. Pure functions of the
// bytes: a damaged file gives a message saying where, never a part of its chapters.
namespace JVChapterTextFormats {

struct Result
{
    QList<JVChapterMark> chapters;
    QString formatName; // as the messages and the window name it
};

// Recognises the format from the text itself (names are often wrong) and reads it.
std::optional<Result> parse(const QByteArray &bytes, QString *errorMessage);

// Each format on its own. An empty list is an error too: the file then holds no chapters.
// Podlove Simple Chapters, alone or inside a feed.
std::optional<QList<JVChapterMark>> parsePodloveSimpleChapters(const QByteArray &bytes,
                                                               QString *errorMessage);
// Podcasting 2.0 JSON chapters; "toc": false marks a chapter that players keep silent.
std::optional<QList<JVChapterMark>> parsePodcastingJson(const QByteArray &bytes,
                                                        QString *errorMessage);
// The list that the JSON exporter writes.
std::optional<QList<JVChapterMark>> parseJelvaneJson(const QByteArray &bytes,
                                                     QString *errorMessage);
// Audacity labels: start, end and text, tab-separated; a region label starts a chapter.
std::optional<QList<JVChapterMark>> parseAudacityLabels(const QByteArray &bytes,
                                                        QString *errorMessage);
// FFmpeg's ffmetadata: [CHAPTER] sections with TIMEBASE, START, END and title.
std::optional<QList<JVChapterMark>> parseFfmetadata(const QByteArray &bytes, QString *errorMessage);
// WebVTT chapter cues.
std::optional<QList<JVChapterMark>> parseWebVtt(const QByteArray &bytes, QString *errorMessage);
// "MM:SS Title" or "H:MM:SS Title" lines, as video descriptions and show notes carry them;
// a trailing " <link>" is the chapter's link.
std::optional<QList<JVChapterMark>> parseTimestampList(const QByteArray &bytes,
                                                       QString *errorMessage);

} // namespace JVChapterTextFormats
