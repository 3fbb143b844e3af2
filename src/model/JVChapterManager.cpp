#include "model/JVChapterManager.h"

#include "model/JVDocumentChangeHook.h"

#include <algorithm>

namespace {
bool earlier(const JVChapterPtr &a, const JVChapterPtr &b)
{
    return a->timeStamp() < b->timeStamp();
}
} // namespace

JVChapterManager::JVChapterManager()
{
    m_chapters.reserve(50);
}

std::unique_ptr<JVChapterManager>
JVChapterManager::initWithChapters(const QList<PlistValue::Dictionary> &dictionaries)
{
    auto manager = std::make_unique<JVChapterManager>();
    for (const auto &dictionary : dictionaries)
        manager->m_chapters.append(JVChapter::initWithDictionaryRepresentation(dictionary));
    manager->sortChapters();
    return manager;
}

void JVChapterManager::sortChapters()
{
    if (!m_wantsSortedChapters)
        return;
    // Lists are read far more often than they change: a sorted list costs one linear check,
    // and a stable sort of it would change nothing anyway.
    if (std::is_sorted(m_chapters.cbegin(), m_chapters.cend(), earlier))
        return;
    std::stable_sort(m_chapters.begin(), m_chapters.end(), earlier);
}

void JVChapterManager::addChapter(const JVChapterPtr &chapter)
{
    sortChapters();
    m_chapters.append(chapter);
    sortChapters();
    JVDocumentChangeHook::informControllersOfDocumentChange();
}

void JVChapterManager::insertChapterAtIndex(const JVChapterPtr &chapter, qsizetype index)
{
    sortChapters();
    m_chapters.insert(std::clamp<qsizetype>(index, 0, m_chapters.size()), chapter);
    sortChapters();
    JVDocumentChangeHook::informControllersOfDocumentChange();
}

void JVChapterManager::removeChapterAtIndex(qsizetype index)
{
    sortChapters();
    if (index < 0 || index >= m_chapters.size())
        return;
    m_chapters.removeAt(index);
    sortChapters();
    JVDocumentChangeHook::informControllersOfDocumentChange();
}

void JVChapterManager::removeChapter(const JVChapterPtr &chapter)
{
    m_chapters.removeAll(chapter);
    sortChapters();
    JVDocumentChangeHook::informControllersOfDocumentChange();
}

JVChapterManager::ChapterList JVChapterManager::allChapters()
{
    sortChapters();
    return m_chapters;
}

JVChapterPtr JVChapterManager::chapterAtIndex(qsizetype index)
{
    sortChapters();
    if (index < 0 || index >= m_chapters.size())
        return nullptr;
    return m_chapters.at(index);
}

JVChapterPtr JVChapterManager::lastChapter()
{
    sortChapters();
    return m_chapters.isEmpty() ? nullptr : m_chapters.last();
}

qsizetype JVChapterManager::indexOfChapter(const JVChapterPtr &chapter)
{
    sortChapters();
    const qsizetype index = m_chapters.indexOf(chapter);
    return index < 0 ? NotFound : index;
}

JVChapterPtr JVChapterManager::chapterWithUUID(const QString &uuid) const
{
    for (const auto &chapter : m_chapters) {
        if (chapter->uuid() == uuid)
            return chapter;
    }
    return nullptr;
}

PlistValue::Array JVChapterManager::chaptersForSaving()
{
    sortChapters();
    PlistValue::Array result;
    result.reserve(m_chapters.size());
    for (const auto &chapter : m_chapters)
        result.append(PlistValue::dictionary(chapter->dictionaryRepresentation()));
    return result;
}
