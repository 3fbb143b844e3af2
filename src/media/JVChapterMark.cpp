// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/JVChapterMark.h"

#include "model/JVTimeText.h"

#include <algorithm>
#include <cmath>

QList<JVChapterMark> JVChapterMark::enabledMarks(const QList<JVChapterPtr> &chapters)
{
    QList<JVChapterMark> marks;
    for (const auto &chapter : chapters) {
        // Truncated as the exported texts are, so that every output gives a chapter one time.
        const double ms = std::trunc(chapter->timeStamp() * 1000.0);
        // A time beyond what any file can say is not a place in the audio.
        if (!chapter->enabled() || !(chapter->timeStamp() >= 0.0) || ms > 9.0e15)
            continue;
        marks.append({static_cast<std::int64_t>(ms), chapter->title(), chapter->link(), true});
    }
    sortByStart(marks);
    return marks;
}

void JVChapterMark::sortByStart(QList<JVChapterMark> &marks)
{
    std::stable_sort(marks.begin(), marks.end(), [](const auto &a, const auto &b) {
        return a.startMs < b.startMs;
    });
}

QList<JVChapterPtr> JVChapterMark::chapters(const QList<JVChapterMark> &marks)
{
    QList<JVChapterPtr> chapters;
    chapters.reserve(marks.size());
    for (const JVChapterMark &mark : marks) {
        const JVChapterPtr chapter = JVChapter::create();
        chapter->setTimeStamp(JVTimeText::secondsOfMilliseconds(mark.startMs));
        chapter->setTitle(mark.title);
        chapter->setLink(mark.link);
        chapter->setEnabled(mark.enabled);
        chapters.append(chapter);
    }
    return chapters;
}
