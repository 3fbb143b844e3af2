#pragma once

#include "model/JVChapter.h"

#include <QList>

#include <limits>

// An ordered list of chapters, kept in stable ascending time order unless sorting is off.
// Every change is announced once through JVDocumentChangeHook.
class JVChapterManager
{
public:
    using ChapterList = QList<JVChapterPtr>;
    static constexpr qsizetype NotFound = std::numeric_limits<qsizetype>::max();

    JVChapterManager();
    static std::unique_ptr<JVChapterManager>
    initWithChapters(const QList<PlistValue::Dictionary> &dictionaries);

    void addChapter(const JVChapterPtr &chapter);
    void insertChapterAtIndex(const JVChapterPtr &chapter, qsizetype index);
    void removeChapterAtIndex(qsizetype index);
    void removeChapter(const JVChapterPtr &chapter);

    ChapterList allChapters();
    JVChapterPtr chapterAtIndex(qsizetype index);
    JVChapterPtr lastChapter();
    qsizetype indexOfChapter(const JVChapterPtr &chapter);
    qsizetype count() const { return m_chapters.size(); }
    JVChapterPtr chapterWithUUID(const QString &uuid) const;
    PlistValue::Array chaptersForSaving();
    void sortChapters();

    const ChapterList &chapters() const { return m_chapters; }
    bool wantsSortedChapters() const { return m_wantsSortedChapters; }
    void setWantsSortedChapters(bool wants) { m_wantsSortedChapters = wants; }

private:
    ChapterList m_chapters;
    bool m_wantsSortedChapters = true;
};
