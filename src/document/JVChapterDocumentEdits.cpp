// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/JVChapterDocument.h"

#include "document/JVChapterTableModel.h"
#include "document/JVDocumentEnvironment.h"
#include "model/JVTimeText.h"
#include "settings/JVSettingsManager.h"

namespace {

const QString kChangeTitle = QStringLiteral("Change Title");
const QString kChangeLink = QStringLiteral("Change Link");
const QString kChangeTime = QStringLiteral("Change Time");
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

void JVChapterDocument::moveChaptersByMilliseconds(float milliseconds)
{
    const double shift = static_cast<double>(milliseconds / 1000.0f);
    for (const JVChapterPtr &chapter : m_chapterManager->allChapters()) {
        chapter->setTimeStamp(chapter->timeStamp() + shift);
        if (chapter->timeStamp() < 0.0)
            setChapterEnabled(chapter, false);
    }
    m_chapterManager->allChaptersChanged();
    registerUndo([this, milliseconds] { moveChaptersByMilliseconds(-milliseconds); },
                 QStringLiteral("Move Chapters"));
}

void JVChapterDocument::moveChapters()
{
    commitPendingEdits();
    const std::optional<QString> text = JVDocumentEnvironment::current().runMovePrompt();
    // Cancel, or OK on an empty field, moves nothing.
    if (!text || text->trimmed().isEmpty())
        return;
    const std::optional<float> milliseconds = JVTimeText::parseMilliseconds(*text);
    if (!milliseconds) {
        JVDocumentEnvironment::current().runAlert(
            QStringLiteral("Not a Number of Milliseconds"),
            QStringLiteral("\u201c%1\u201d is not a number of milliseconds. Type a whole or "
                           "decimal number such as 1500 or -250.5: a positive amount moves the "
                           "chapters later, a negative one earlier.")
                .arg(text->trimmed()));
        return;
    }
    // Nothing would change: no step either.
    if (*milliseconds == 0.0f)
        return;
    moveChaptersByMilliseconds(*milliseconds);
}

void JVChapterDocument::toggleAbsoluteTime()
{
    JVSettingsManager::setShowAbsoluteTime(!JVSettingsManager::showAbsoluteTime());
}
