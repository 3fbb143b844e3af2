// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/JVChapterDocument.h"

#include "document/JVChapterTableModel.h"
#include "templates/JVTemplatesViewController.h"

#include <QCoreApplication>

namespace {
// Brings chapter marks into a document, either as chapters in its list or as templates for later
// use. For chapters, the marks become chapter objects that one method adds and its counterpart
// removes, each registering the other as its undo, so the import can be undone and redone.
// Templates are built one by one from a mark's title and link. A separate check words the refusal
// when an import would exceed the limit shared by both lists.
const QString kImportChapters = QStringLiteral("Import Chapters");
} // namespace

void JVChapterDocument::importChapters(const QList<JVChapterMark> &marks)
{
    if (marks.isEmpty())
        return;
    commitPendingEdits();
    addImportedChapters(JVChapterMark::chapters(marks));
}

// An empty string means the import fits; a total exactly at the maximum is still accepted.
QString JVChapterDocument::refusalToTake(qsizetype count) const
{
    const qsizetype held =
        m_chapterManager->count() + m_templateViewController->chapterManager().count();
    if (held + count <= maximumEntries)
        return {};
    const QString these =
        count == 1 ? QStringLiteral("this one") : QStringLiteral("these %1").arg(count);
    return QCoreApplication::translate("JVChapterDocument",
                                       "An import may bring a document to at most %1 chapters "
                                       "and templates in all; with %2 it would hold %3.")
        .arg(maximumEntries)
        .arg(these)
        .arg(held + count);
}

void JVChapterDocument::addImportedChapters(const JVChapterManager::ChapterList &chapters)
{
    for (const JVChapterPtr &chapter : chapters)
        m_chapterManager->addChapter(chapter);
    // Looked up after every chapter is in, so later additions cannot shift the row. first() needs
    // a non-empty list, hence the early return in importChapters.
    selectRow(m_chapterManager->indexOfChapter(chapters.first()));
    // The closure holds its own copy of the list, so undo removes these same chapter objects.
    registerUndo([this, chapters] { removeImportedChapters(chapters); }, kImportChapters);
}

void JVChapterDocument::removeImportedChapters(const JVChapterManager::ChapterList &chapters)
{
    for (const JVChapterPtr &chapter : chapters)
        removeChapterUndoably(chapter);
    registerUndo([this, chapters] { addImportedChapters(chapters); }, kImportChapters);
}

qsizetype JVChapterDocument::importTemplates(const QList<JVChapterMark> &marks)
{
    commitPendingEdits();
    JVChapterManager &templates = m_templateViewController->chapterManager();
    qsizetype imported = 0;
    for (const JVChapterMark &mark : marks) {
        // The running order, not the times: a template takes its time when it is used. A
        // silent chapter was never one of the show's topics.
        if (!mark.enabled)
            continue;
        const JVChapterPtr chapter = JVChapter::create();
        chapter->setTitle(mark.title);
        chapter->setLink(mark.link);
        templates.addChapter(chapter);
        ++imported;
    }
    if (imported > 0)
        templatesViewControllerDidUpdateChapters(m_templateViewController.get());
    // Counts only enabled marks: three marks with one disabled give 2.
    return imported;
}
