// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/JVChapter.h"

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QList>

#include <functional>
#include <limits>

// An ordered list of chapters, kept in stable ascending time order unless sorting is off. It is
// the item model of its table too: every change is reported to views incrementally (rows
// inserted, removed, moved, data changed; a reset only when the whole list is replaced), and
// chaptersChanged() follows each one. Subclasses give the columns a table shows.
class JVChapterManager : public QAbstractTableModel
{
    Q_OBJECT
public:
    using ChapterList = QList<JVChapterPtr>;
    static constexpr qsizetype NotFound = std::numeric_limits<qsizetype>::max();

    explicit JVChapterManager(QObject *parent = nullptr);
    static std::unique_ptr<JVChapterManager>
    initWithChapters(const QList<PlistValue::Dictionary> &dictionaries);
    static ChapterList chaptersFromDictionaries(const QList<PlistValue::Dictionary> &dictionaries);

    // Replaces the whole list (reading a file).
    void setChapters(ChapterList chapters);
    // `held` runs once the list holds the chapter and before anyone is told of it: nothing may
    // read the item model in it, only the list.
    void addChapter(const JVChapterPtr &chapter, const std::function<void()> &held = {});
    void insertChapterAtIndex(const JVChapterPtr &chapter, qsizetype index);
    void removeChapterAtIndex(qsizetype index);
    void removeChapter(const JVChapterPtr &chapter);
    // Moves one chapter so that it ends up at row `to` (unsorted lists: reordering by hand).
    void moveChapter(qsizetype from, qsizetype to);
    // To be called after a chapter of the list changed its time: it moves to its place.
    void chapterTimeChanged(const JVChapterPtr &chapter);
    // To be called after a chapter's other fields changed.
    void chapterDataChanged(const JVChapterPtr &chapter);
    // After a change of every chapter that keeps their order (a shift of all times).
    void allChaptersChanged();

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
    void setWantsSortedChapters(bool wants);

    // The item model: one row per chapter; one column with the title unless a subclass says more.
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // The chapter a row shows, without sorting (safe in const reads); null outside the list.
    JVChapterPtr chapterAtRow(int row) const;

    // A selection of this list's rows, as the tables keep it: one whole row at most.
    static qsizetype selectedRow(const QItemSelectionModel &selection);
    // Selects this row alone and makes it current; nothing for a row outside the list.
    void selectRow(QItemSelectionModel &selection, qsizetype row) const;

signals:
    // After every change of the list or of a chapter in it.
    void chaptersChanged();

protected:
    // A cell of this table (quietly false for anything else a view may ask about).
    bool isCell(const QModelIndex &index) const
    {
        return index.isValid() && index.model() == this && !index.parent().isValid() &&
               index.row() < m_chapters.size() && index.column() < columnCount();
    }
    // Rows whose cells may show something new; the range is clipped to the list.
    void emitRowsChanged(qsizetype first, qsizetype last);

private:
    void noteIncoming(const JVChapterPtr &chapter);
    qsizetype sortedPosition(const JVChapterPtr &chapter) const;
    void relocate(qsizetype row);

    ChapterList m_chapters;
    bool m_wantsSortedChapters = true;
    // The chapter time generation at which the list was last known to be in order.
    quint64 m_sortedGeneration = 0;
    bool m_knownSorted = true;
};
