// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/JVChapterDocument.h"

#include "document/JVChapterTableModel.h"
#include "document/JVDocumentEnvironment.h"
#include "settings/JVSettingsManager.h"
#include "templates/JVTemplatesViewController.h"

#include <QScopedValueRollback>

#include <algorithm>

// Adds, removes and steps through chapters, each list change paired with an inverse that registers
// the way back, so undo and redo can alternate without end. A new chapter needs a running clock
// and comes from the first template, or is blank when none is left or the option key is held. Text
// being typed is committed before the list changes. Nothing is added while the history is running,
// since restarting the clock calls in here too and the chapter has its own step. Methods ending in
// Undoably change the list and leave registering to their callers.
void JVChapterDocument::addChapterAtCurrentTime()
{
    if (!isRecording())
        return;
    if (m_undoManager->isUndoing() || m_undoManager->isRedoing())
        return;
    commitPendingEdits();
    JVDocumentEnvironment &environment = JVDocumentEnvironment::current();
    if (!environment.isOptionKeyHeld() && m_templateViewController->chapterManager().count() > 0) {
        addFirstChapterFromTemplates();
        return;
    }
    addBlankChapterAndOfferQuickEdit();
}

void JVChapterDocument::addBlankChapterAtCurrentTime()
{
    if (!isRecording())
        return;
    // An undo or redo brings chapters back through their own steps; adding here would create an
    // extra one.
    if (m_undoManager->isUndoing() || m_undoManager->isRedoing())
        return;
    commitPendingEdits();
    addBlankChapterAndOfferQuickEdit();
}

void JVChapterDocument::addBlankChapterAndOfferQuickEdit()
{
    JVDocumentEnvironment &environment = JVDocumentEnvironment::current();
    addNewBlankChapter();
    // Only when the user is in another application, where the new row cannot be typed into
    // directly. The list holds at least the chapter just added, so the last one exists.
    if (!environment.isApplicationActive() && JVSettingsManager::showQuickEdit()) {
        const JVChapterPtr last = m_chapterManager->lastChapter();
        environment.deliverNewChapterNotification(
            QStringLiteral("New Chapter Added"),
            last->timeString(),
            QStringLiteral("Press Reply to quickly set a title"),
            last->uuid());
    }
}

void JVChapterDocument::addFirstChapterFromTemplates(const std::optional<RedoneChapter> &redone)
{
    JVChapterManager &templates = m_templateViewController->chapterManager();
    const JVChapterPtr chapter = templates.chapterAtIndex(0);
    if (!chapter)
        return;
    const ChapterStamp asTemplate{chapter->timeStamp(), chapter->realDate()};
    const ChapterStamp stamp =
        redone && redone->chapter == chapter ? redone->stamp : commandStamp();
    chapter->setTimeStamp(stamp.time);
    chapter->setRealDate(stamp.date);
    addChapterUndoably(chapter);
    templates.removeChapter(chapter);
    // The drawer may just have run empty: the add item must stop promising a next template.
    updateAddButton();
    registerUndo([this, chapter, asTemplate] { readdFirstChapterToTemplates(chapter, asTemplate); },
                 QStringLiteral("Create Chapter"));
}

void JVChapterDocument::readdFirstChapterToTemplates(const JVChapterPtr &chapter,
                                                     const ChapterStamp &asTemplate)
{
    const ChapterStamp stamp{chapter->timeStamp(), chapter->realDate()};
    m_templateViewController->chapterManager().insertChapterAtIndex(chapter, 0);
    updateAddButton();
    removeChapterUndoably(chapter);
    // The template goes back as it was: with the time of its use it would be saved so, and
    // a reopened drawer, sorted by time, would put it behind the topics still to come.
    chapter->setTimeStamp(asTemplate.time);
    chapter->setRealDate(asTemplate.date);
    registerUndo(
        [this, redone = RedoneChapter{chapter, stamp}] { addFirstChapterFromTemplates(redone); },
        QStringLiteral("Remove Chapter"));
}

void JVChapterDocument::addNewBlankChapter()
{
    const JVChapterPtr chapter = JVChapter::create();
    const ChapterStamp stamp = commandStamp();
    chapter->setTimeStamp(stamp.time);
    chapter->setRealDate(stamp.date);
    addChapter(chapter);
}

void JVChapterDocument::addChapter(const JVChapterPtr &chapter)
{
    addChapterUndoably(chapter);
    // The step holds the chapter itself, so an undo and redo bring back the same object, and other
    // steps that refer to it still apply.
    registerUndo([this, chapter] { removeChapter(chapter); }, QStringLiteral("Create Chapter"));
}

void JVChapterDocument::addChapterUndoably(const JVChapterPtr &chapter)
{
    // A remote press waits for its status: it may leave before the views, the drawer and the
    // history take the chapter in, which is most of the command's work.
    m_chapterManager->addChapter(chapter, [this, &chapter] {
        const QScopedValueRollback arriving(m_arrivingChapter, chapter);
        emit statusSettled();
    });
    updateInterfaceForNewChapter(chapter);
}

void JVChapterDocument::removeChapter(const JVChapterPtr &chapter)
{
    removeChapterUndoably(chapter);
    registerUndo([this, chapter] { addChapter(chapter); }, QStringLiteral("Delete Chapter"));
}

void JVChapterDocument::removeChapterUndoably(const JVChapterPtr &chapter)
{
    const qsizetype index = m_chapterManager->indexOfChapter(chapter);
    const qsizetype selected = selectedRow();
    m_chapterManager->removeChapter(chapter);
    const qsizetype remaining = m_chapterManager->count();
    if (remaining == 0 || index == JVChapterManager::NotFound)
        return;
    const qsizetype row =
        std::clamp<qsizetype>(selected < index ? index : index - 1, 0, remaining - 1);
    // Selected again, the row's cell being typed in would lose its place in the table.
    if (selectedRow() != row)
        selectRow(row);
}

void JVChapterDocument::removeSelectedChapter()
{
    // Committed before the lookup, because handing in typed text can itself change the list.
    commitPendingEdits();
    if (const JVChapterPtr chapter = selectedChapter())
        removeChapter(chapter);
}

void JVChapterDocument::removeLastChapter()
{
    commitPendingEdits();
    if (const JVChapterPtr chapter = m_chapterManager->lastChapter())
        removeChapter(chapter);
}

void JVChapterDocument::selectPreviousChapter()
{
    const qsizetype selected = selectedRow();
    if (selected <= 0)
        return;
    // Moving the selection closes an open cell; a co-host's button leaves the typing going on.
    commitPendingEdits();
    selectRow(std::min(selected, m_chapterManager->count()) - 1);
}

void JVChapterDocument::selectNextChapter()
{
    const qsizetype next = selectedRow() + 1;
    if (next >= m_chapterManager->count())
        return;
    commitPendingEdits();
    selectRow(std::max<qsizetype>(next, 0));
}
