// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/JVChapter.h"

#include <QList>
#include <QString>

#include <cstdint>

// A chapter as files outside Jelvane hold it: a start in whole milliseconds, a title, a link,
// and whether players list it. What the importers read and the audio writers take.
struct JVChapterMark
{
    std::int64_t startMs = 0;
    QString title;
    QString link;
    bool enabled = true;

    bool operator==(const JVChapterMark &) const = default;

    // The enabled chapters that start at 0 or later, in time order (the list is ascending
    // already when it comes from a chapter manager; a stable sort keeps equal times in order).
    static QList<JVChapterMark> enabledMarks(const QList<JVChapterPtr> &chapters);
    // Time order; a stable sort keeps marks of the same time in the order the file gave them.
    static void sortByStart(QList<JVChapterMark> &marks);
    // New chapters for a document: the times in seconds, no wall-clock date.
    static QList<JVChapterPtr> chapters(const QList<JVChapterMark> &marks);
};
