// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/JVChapterDocument.h"

#include "document/JVChapterTableModel.h"
#include "document/JVDocumentEnvironment.h"
#include "model/JVTimeText.h"
#include "settings/JVSettingsManager.h"

#include <cmath>
#include <limits>

namespace {

const QString kChangeTitle = QStringLiteral("Change Title");
const QString kChangeLink = QStringLiteral("Change Link");
const QString kChangeTime = QStringLiteral("Change Time");
const QString kMoveChapters = QStringLiteral("Move Chapters");

// A time moved by an amount. Where the result is a whole millisecond it lands where that time
// typed into the cell does, so that it shows and exports as that millisecond: the plain sum of
// 14.501 s and 1.5 s lies just below 16.001 s.
double movedTime(double seconds, double milliseconds)
{
    const double target = seconds * 1000.0 + milliseconds;
    const double whole = std::round(target);
    // Both terms carry their rounding, a few units of the last place of the sum; whole
    // milliseconds beyond 2^53 are not all doubles.
    const double slack = 1e-6 + 8.0 * std::numeric_limits<double>::epsilon() * std::fabs(target);
    if (std::fabs(target - whole) <= slack && std::fabs(whole) < 9007199254740992.0)
        return JVTimeText::secondsOfMilliseconds(static_cast<qint64>(whole));
    return seconds + milliseconds / 1000.0;
}
} // namespace

QString JVChapterDocument::cellEditStepName(const QString &column)
{
    if (column == QLatin1String("title"))
        return kChangeTitle;
    if (column == QLatin1String("link"))
        return kChangeLink;
    if (column == QLatin1String("time"))
        return kChangeTime;
    return {};
}

// The undo step calls this same setter with the old value, so running it registers the opposite
// change in turn. The title, link and time setters work the same way. A value equal to the current
// one returns before anything is registered, so it leaves no step behind.
void JVChapterDocument::setChapterEnabled(const JVChapterPtr &chapter, bool enabled)
{
    if (chapter->enabled() == enabled)
        return;
    const bool old = chapter->enabled();
    registerUndo([this, chapter, old] { setChapterEnabled(chapter, old); },
                 QStringLiteral("Change Enabled"));
    chapter->setEnabled(enabled);
    m_chapterManager->chapterDataChanged(chapter);
}

void JVChapterDocument::setChapterTitle(const JVChapterPtr &chapter, const QString &title)
{
    if (chapter->title() == title)
        return;
    const QString old = chapter->title();
    registerUndo([this, chapter, old] { setChapterTitle(chapter, old); }, kChangeTitle);
    chapter->setTitle(title);
    m_chapterManager->chapterDataChanged(chapter);
}

void JVChapterDocument::setChapterLink(const JVChapterPtr &chapter, const QString &link)
{
    if (chapter->link() == link)
        return;
    const QString old = chapter->link();
    registerUndo([this, chapter, old] { setChapterLink(chapter, old); }, kChangeLink);
    chapter->setLink(link);
    m_chapterManager->chapterDataChanged(chapter);
}

void JVChapterDocument::setChapterTime(const JVChapterPtr &chapter, double time)
{
    if (chapter->timeStamp() == time)
        return;
    const double old = chapter->timeStamp();
    registerUndo([this, chapter, old] { setChapterTime(chapter, old); }, kChangeTime);
    const double delta = time - old;
    chapter->setTimeStamp(time);
    if (chapter->timeStamp() < 0.0)
        setChapterEnabled(chapter, false);
    if (const auto date = chapter->realDate())
        chapter->setRealDate(PlistDate{date->secondsSinceReferenceDate + delta});
    m_chapterManager->chapterTimeChanged(chapter);
}

void JVChapterDocument::moveChaptersByMilliseconds(double milliseconds)
{
    struct Before
    {
        JVChapterPtr chapter;
        double time;
        bool enabled;
    };
    QList<Before> before;
    for (const JVChapterPtr &chapter : m_chapterManager->allChapters()) {
        before.append({chapter, chapter->timeStamp(), chapter->enabled()});
        chapter->setTimeStamp(movedTime(chapter->timeStamp(), milliseconds));
        if (chapter->timeStamp() < 0.0)
            chapter->setEnabled(false);
    }
    m_chapterManager->allChaptersChanged();
    // Undo puts back what was there: subtracting the amount again would not give back every
    // time, nor any time an amount too large for it wiped out.
    registerUndo(
        [this, before, milliseconds] {
            for (const Before &chapter : before) {
                chapter.chapter->setTimeStamp(chapter.time);
                chapter.chapter->setEnabled(chapter.enabled);
            }
            m_chapterManager->allChaptersChanged();
            registerUndo([this, milliseconds] { moveChaptersByMilliseconds(milliseconds); },
                         kMoveChapters);
        },
        kMoveChapters);
}

void JVChapterDocument::moveChapters()
{
    commitPendingEdits();
    const std::optional<QString> text = JVDocumentEnvironment::current().runMovePrompt();
    // Cancel, or OK on an empty field, moves nothing.
    if (!text || text->trimmed().isEmpty())
        return;
    const std::optional<double> milliseconds = JVTimeText::parseMilliseconds(*text);
    if (!milliseconds) {
        JVDocumentEnvironment::current().runAlert(
            QStringLiteral("Not a Number of Milliseconds"),
            QStringLiteral("\u201c%1\u201d is not a number of milliseconds. Type a whole or "
                           "decimal number such as 1500 or -250.5: a positive amount moves the "
                           "chapters later, a negative one earlier.")
                .arg(text->trimmed()));
        return;
    }
    if (std::fabs(*milliseconds) > JVTimeText::maximumMoveMilliseconds) {
        JVDocumentEnvironment::current().runAlert(
            QStringLiteral("Too Far to Move"),
            QStringLiteral("\u201c%1\u201d is more than a week (604800000 milliseconds), "
                           "longer than any show. Type an amount of at most a week either way: "
                           "a positive amount moves the chapters later, a negative one earlier.")
                .arg(text->trimmed()));
        return;
    }
    // Nothing would change: no step either.
    if (*milliseconds == 0.0)
        return;
    moveChaptersByMilliseconds(*milliseconds);
}

void JVChapterDocument::toggleAbsoluteTime()
{
    JVSettingsManager::setShowAbsoluteTime(!JVSettingsManager::showAbsoluteTime());
}
