// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/JVChapterDocument.h"

#include "document/JVChapterTableModel.h"
#include "document/JVDocumentEnvironment.h"
#include "settings/JVSettingsManager.h"

#include <cmath>
#include <limits>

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
    registerUndo([this, chapter, old] { setChapterTitle(chapter, old); },
                 QStringLiteral("Change Title"));
    chapter->setTitle(title);
    m_chapterManager->chapterDataChanged(chapter);
}

void JVChapterDocument::setChapterLink(const JVChapterPtr &chapter, const QString &link)
{
    if (chapter->link() == link)
        return;
    const QString old = chapter->link();
    registerUndo([this, chapter, old] { setChapterLink(chapter, old); },
                 QStringLiteral("Change Link"));
    chapter->setLink(link);
    m_chapterManager->chapterDataChanged(chapter);
}

void JVChapterDocument::setChapterTime(const JVChapterPtr &chapter, double time)
{
    if (chapter->timeStamp() == time)
        return;
    const double old = chapter->timeStamp();
    registerUndo([this, chapter, old] { setChapterTime(chapter, old); },
                 QStringLiteral("Change Time"));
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
    if (!text)
        return;
    moveChaptersByMilliseconds(leadingFloatValue(*text));
}

void JVChapterDocument::toggleAbsoluteTime()
{
    JVSettingsManager::setShowAbsoluteTime(!JVSettingsManager::showAbsoluteTime());
}

float JVChapterDocument::leadingFloatValue(const QString &text)
{
    // The longest leading decimal number, as a text field's float value reads it; anything
    // else, an overflow included, is 0 so that no chapter time becomes infinite.
    const QByteArray bytes = text.toLatin1();
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n'))
        ++i;
    const qsizetype start = i;
    if (i < n && (bytes[i] == '+' || bytes[i] == '-'))
        ++i;
    const auto digits = [&] {
        const qsizetype from = i;
        while (i < n && bytes[i] >= '0' && bytes[i] <= '9')
            ++i;
        return i - from;
    };
    qsizetype mantissa = digits();
    if (i < n && bytes[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return 0.0f;
    qsizetype end = i;
    if (i < n && (bytes[i] == 'e' || bytes[i] == 'E')) {
        ++i;
        if (i < n && (bytes[i] == '+' || bytes[i] == '-'))
            ++i;
        if (digits() > 0)
            end = i;
    }
    const QByteArray number = bytes.mid(start, end - start);
    bool ok = false;
    const double value = number.toDouble(&ok); // locale-independent, unlike strtof
    if (!ok || !std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
        return 0.0f;
    return static_cast<float>(value);
}
