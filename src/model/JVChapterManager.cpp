// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/JVChapterManager.h"

#include <algorithm>

namespace {
// Compares times alone with a strict less-than, so chapters of the same time count as equal and
// the stable sorts keep their list order. Both pointers are dereferenced, so the list must hold no
// null chapter.
bool earlier(const JVChapterPtr &a, const JVChapterPtr &b)
{
    return a->timeStamp() < b->timeStamp();
}
} // namespace

JVChapterManager::JVChapterManager(QObject *parent)
    : QAbstractTableModel(parent)
{
    m_chapters.reserve(50);
}

// Gives one chapter per dictionary in the order received; values of the wrong kind fall back to
// defaults, so no entry is dropped.
JVChapterManager::ChapterList
JVChapterManager::chaptersFromDictionaries(const QList<PlistValue::Dictionary> &dictionaries)
{
    ChapterList chapters;
    chapters.reserve(dictionaries.size());
    for (const auto &dictionary : dictionaries)
        chapters.append(JVChapter::initWithDictionaryRepresentation(dictionary));
    return chapters;
}

std::unique_ptr<JVChapterManager>
JVChapterManager::initWithChapters(const QList<PlistValue::Dictionary> &dictionaries)
{
    auto manager = std::make_unique<JVChapterManager>();
    // Sorting is on in a new manager, so dictionaries in any order end up sorted by time.
    manager->setChapters(chaptersFromDictionaries(dictionaries));
    return manager;
}

void JVChapterManager::setWantsSortedChapters(bool wants)
{
    m_wantsSortedChapters = wants;
    // setChapters() sets this flag even while sorting is off. Left true at an unchanged
    // generation, it would make the call below return early and leave the list unsorted.
    m_knownSorted = false;
    sortChapters();
}

void JVChapterManager::sortChapters()
{
    if (!m_wantsSortedChapters)
        return;
    // Lists are read far more often than times change: while no chapter time changed since the
    // last check, the list is still in order and a read costs nothing.
    const quint64 generation = JVChapter::timeGeneration();
    // The generation counts time changes in all chapters, so a change in another list also gets
    // past this test. That costs one linear check and sends no signal.
    if (m_knownSorted && m_sortedGeneration == generation)
        return;
    if (!std::is_sorted(m_chapters.cbegin(), m_chapters.cend(), earlier)) {
        // A time changed behind the list's back: views keep their place through a layout change.
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // Persistent indexes hold row numbers, which the sort makes stale. The chapter behind each
        // is noted first and looked up again afterwards: with times 5, 9, 2 an index on row 2 ends
        // up on row 0.
        const QModelIndexList persistent = persistentIndexList();
        QList<JVChapterPtr> persistentChapters;
        persistentChapters.reserve(persistent.size());
        for (const QModelIndex &index : persistent)
            persistentChapters.append(chapterAtRow(index.row()));
        std::stable_sort(m_chapters.begin(), m_chapters.end(), earlier);
        for (qsizetype i = 0; i < persistent.size(); ++i) {
            const qsizetype row = m_chapters.indexOf(persistentChapters.at(i));
            changePersistentIndex(
                persistent.at(i),
                row < 0 ? QModelIndex() : index(static_cast<int>(row), persistent.at(i).column()));
        }
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
    m_knownSorted = true;
    m_sortedGeneration = generation;
}

// The binary search needs a list already in order, so sortChapters() must run first. With times
// 10, 20, 20, 30 a new chapter at 20 gets row 3.
qsizetype JVChapterManager::sortedPosition(const JVChapterPtr &chapter) const
{
    // After every chapter of the same time, as a stable sort of the appended chapter would put it.
    const auto it = std::upper_bound(m_chapters.cbegin(), m_chapters.cend(), chapter, earlier);
    return it - m_chapters.cbegin();
}

void JVChapterManager::setChapters(ChapterList chapters)
{
    beginResetModel();
    m_chapters = std::move(chapters);
    if (m_wantsSortedChapters)
        std::stable_sort(m_chapters.begin(), m_chapters.end(), earlier);
    m_knownSorted = true;
    m_sortedGeneration = JVChapter::timeGeneration();
    endResetModel();
    emit chaptersChanged();
}

void JVChapterManager::noteIncoming(const JVChapterPtr &chapter)
{
    // A chapter stamped on its way in (a template taken, a new chapter) is not in the list yet:
    // if its time is the only one that changed, the list is as sorted as it was, and a check of
    // the whole list on every chapter of a long show is spared.
    if (m_knownSorted && JVChapter::timeGeneration() == m_sortedGeneration + 1 &&
        JVChapter::lastTimeChanged() == chapter.get())
        m_sortedGeneration = JVChapter::timeGeneration();
}

void JVChapterManager::addChapter(const JVChapterPtr &chapter, const std::function<void()> &held)
{
    noteIncoming(chapter);
    sortChapters();
    const qsizetype row = m_wantsSortedChapters ? sortedPosition(chapter) : m_chapters.size();
    beginInsertRows({}, static_cast<int>(row), static_cast<int>(row));
    m_chapters.insert(row, chapter);
    // Inserted in order: the list stays known as sorted, and reading it sorts nothing.
    if (held)
        held();
    endInsertRows();
    // The row before shows the time up to this chapter.
    emitRowsChanged(row - 1, row - 1);
    emit chaptersChanged();
}

void JVChapterManager::insertChapterAtIndex(const JVChapterPtr &chapter, qsizetype index)
{
    noteIncoming(chapter);
    sortChapters();
    const qsizetype row = std::clamp<qsizetype>(index, 0, m_chapters.size());
    beginInsertRows({}, static_cast<int>(row), static_cast<int>(row));
    m_chapters.insert(row, chapter);
    endInsertRows();
    if (m_wantsSortedChapters)
        relocate(row);
    else
        emitRowsChanged(row - 1, row - 1);
    emit chaptersChanged();
}

void JVChapterManager::relocate(qsizetype row)
{
    // Only this chapter may be out of place: it moves where a stable sort would put it, past the
    // neighbours that are strictly later (or earlier), never past one of the same time.
    const double time = m_chapters.at(row)->timeStamp();
    qsizetype target = row;
    while (target > 0 && m_chapters.at(target - 1)->timeStamp() > time)
        --target;
    // Looks downwards only if nothing above was later; in a list otherwise in order, a chapter can
    // be misplaced in one direction only.
    if (target == row) {
        while (target + 1 < m_chapters.size() && m_chapters.at(target + 1)->timeStamp() < time)
            ++target;
    }
    if (target != row) {
        // beginMoveRows() wants the row before which the chapter lands, counted before the move,
        // while move() takes its final row. From row 1 to row 3 that is 4 for the first and 3 for
        // the second. Qt refuses a move onto the same place, hence the test above.
        const int destination = static_cast<int>(target > row ? target + 1 : target);
        beginMoveRows({}, static_cast<int>(row), static_cast<int>(row), {}, destination);
        m_chapters.move(row, target);
        endMoveRows();
    }
    // Sent even if nothing moved, as the time itself may be new. A move from row 1 to row 3
    // refreshes rows 0 to 4, neighbours included, because a row's duration depends on the chapter
    // after it.
    emitRowsChanged(std::min(row, target) - 1, std::max(row, target) + 1);
}

void JVChapterManager::removeChapterAtIndex(qsizetype index)
{
    // The index refers to the sorted order, so sorting comes before the range check. An index
    // outside the list removes nothing and sends no chaptersChanged().
    sortChapters();
    if (index < 0 || index >= m_chapters.size())
        return;
    beginRemoveRows({}, static_cast<int>(index), static_cast<int>(index));
    m_chapters.removeAt(index);
    endRemoveRows();
    emitRowsChanged(index - 1, index - 1);
    emit chaptersChanged();
}

void JVChapterManager::removeChapter(const JVChapterPtr &chapter)
{
    sortChapters();
    // Searches afresh after each removal because the rows below shift up; every occurrence of the
    // chapter goes, with one chaptersChanged() at the end.
    for (qsizetype row = m_chapters.indexOf(chapter); row >= 0; row = m_chapters.indexOf(chapter)) {
        beginRemoveRows({}, static_cast<int>(row), static_cast<int>(row));
        m_chapters.removeAt(row);
        endRemoveRows();
        emitRowsChanged(row - 1, row - 1);
    }
    emit chaptersChanged();
}

void JVChapterManager::moveChapter(qsizetype from, qsizetype to)
{
    if (from < 0 || from >= m_chapters.size())
        return;
    // The check above proves the list is not empty, so the upper bound is at least 0, as
    // std::clamp requires.
    to = std::clamp<qsizetype>(to, 0, m_chapters.size() - 1);
    if (from != to) {
        const int destination = static_cast<int>(to > from ? to + 1 : to);
        beginMoveRows({}, static_cast<int>(from), static_cast<int>(from), {}, destination);
        m_chapters.move(from, to);
        endMoveRows();
        // Time order wins over the requested row: moving row 0 of 10, 20, 30 to row 2 gives 20,
        // 30, 10, and this brings it back to row 0. Only a move among equal times lasts.
        if (m_wantsSortedChapters)
            relocate(to);
    }
    emit chaptersChanged();
}

// Does not call sortChapters(), so views see a single row move instead of a layout change. This
// relies on the other chapters being in order; the next sorted read checks the whole list again,
// since the generation has moved on.
void JVChapterManager::chapterTimeChanged(const JVChapterPtr &chapter)
{
    const qsizetype row = m_chapters.indexOf(chapter);
    if (row < 0)
        return;
    if (m_wantsSortedChapters)
        relocate(row);
    else
        emitRowsChanged(row - 1, row);
    emit chaptersChanged();
}

void JVChapterManager::chapterDataChanged(const JVChapterPtr &chapter)
{
    const qsizetype row = m_chapters.indexOf(chapter);
    if (row < 0)
        return;
    // Only its own row is refreshed, since the row before depends on this chapter's time and not
    // on its other fields.
    emitRowsChanged(row, row);
    emit chaptersChanged();
}

void JVChapterManager::allChaptersChanged()
{
    sortChapters();
    emitRowsChanged(0, m_chapters.size() - 1);
    emit chaptersChanged();
}

// Callers may pass rows just outside the list. After an insertion at row 0 the range -1 to -1
// becomes 0 to -1, which is empty, so nothing is sent.
void JVChapterManager::emitRowsChanged(qsizetype first, qsizetype last)
{
    first = std::max<qsizetype>(first, 0);
    last = std::min<qsizetype>(last, m_chapters.size() - 1);
    const int columns = columnCount();
    if (first > last || columns <= 0)
        return;
    emit dataChanged(index(static_cast<int>(first), 0), index(static_cast<int>(last), columns - 1));
}

JVChapterManager::ChapterList JVChapterManager::allChapters()
{
    sortChapters();
    // The caller gets its own list, so adding or removing there leaves this one alone, but the
    // chapters in it are shared.
    return m_chapters;
}

JVChapterPtr JVChapterManager::chapterAtIndex(qsizetype index)
{
    sortChapters();
    // Clamped before narrowing to int, so that a huge index such as NotFound cannot wrap round to
    // a real row; -1 and the list size both yield null.
    return chapterAtRow(static_cast<int>(std::clamp<qsizetype>(index, -1, m_chapters.size())));
}

JVChapterPtr JVChapterManager::chapterAtRow(int row) const
{
    if (row < 0 || row >= m_chapters.size())
        return nullptr;
    return m_chapters.at(row);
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
    // A missing chapter gives NotFound, the largest qsizetype, so callers must not test for a
    // negative result.
    return index < 0 ? NotFound : index;
}

// Returns the first match in list order, comparing case-sensitively, and null if there is none.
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

int JVChapterManager::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_chapters.size());
}

int JVChapterManager::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant JVChapterManager::data(const QModelIndex &index, int role) const
{
    // Reads without sorting: a sort here could send layout signals while a view is fetching its
    // cells.
    const JVChapterPtr chapter = chapterAtRow(index.row());
    if (!chapter || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return chapter->title();
}

qsizetype JVChapterManager::selectedRow(const QItemSelectionModel &selection)
{
    // Asked several times per command: a selection of whole rows, the usual one, answers from
    // its first range without the list of every selected row.
    const QItemSelection ranges = selection.selection();
    if (ranges.isEmpty())
        return -1;
    const QItemSelectionRange &first = ranges.first();
    if (first.left() == 0 && selection.model() &&
        first.right() == selection.model()->columnCount(first.parent()) - 1)
        return first.top();
    const QModelIndexList rows = selection.selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void JVChapterManager::selectRow(QItemSelectionModel &selection, qsizetype row) const
{
    if (row < 0 || row >= m_chapters.size())
        return;
    selection.setCurrentIndex(index(static_cast<int>(row), 0),
                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
