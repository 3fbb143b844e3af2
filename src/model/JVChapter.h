// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/PlistValue.h"

#include <QString>

#include <memory>
#include <optional>

// One chapter mark. Chapters are shared by reference and compared by identity.
class JVChapter
{
public:
    JVChapter();
    // A chapter under an identifier it already has (read from a file); generating one costs
    // more than reading all the rest.
    explicit JVChapter(QString uuid);
    static std::shared_ptr<JVChapter> create() { return std::make_shared<JVChapter>(); }
    static std::shared_ptr<JVChapter>
    initWithDictionaryRepresentation(const PlistValue::Dictionary &dictionary);

    PlistValue::Dictionary dictionaryRepresentation() const;

    QString timeString() const;
    QString durationToTimestamp(double timestamp) const;
    QString durationToNextChapter(const JVChapter &chapter) const;

    static QString generateUUID();

    double timeStamp() const { return m_timeStamp; }
    void setTimeStamp(double timeStamp)
    {
        m_timeStamp = timeStamp;
        ++s_timeGeneration;
        s_lastTimeChanged = this;
    }
    // Bumped by every time change of any chapter: a list sorted at the current generation is
    // still sorted, so ordered reads need no check.
    static quint64 timeGeneration() { return s_timeGeneration; }
    // The chapter of the latest time change; compared, never read through.
    static const JVChapter *lastTimeChanged() { return s_lastTimeChanged; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    const QString &title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    const QString &link() const { return m_link; }
    void setLink(const QString &link) { m_link = link; }
    const QString &tags() const { return m_tags; }
    void setTags(const QString &tags) { m_tags = tags; }
    const std::optional<PlistDate> &realDate() const { return m_realDate; }
    void setRealDate(std::optional<PlistDate> date) { m_realDate = date; }
    const QString &uuid() const { return m_uuid; }
    void setUuid(const QString &uuid) { m_uuid = uuid; }

private:
    static inline quint64 s_timeGeneration = 0;
    static inline const JVChapter *s_lastTimeChanged = nullptr;
    double m_timeStamp = 0.0;
    bool m_enabled = true;
    QString m_title;
    QString m_link;
    QString m_tags;
    std::optional<PlistDate> m_realDate;
    QString m_uuid;
};

using JVChapterPtr = std::shared_ptr<JVChapter>;
