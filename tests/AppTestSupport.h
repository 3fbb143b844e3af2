// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/JVDocumentController.h"
#include "core/TextFile.h"
#include "document/JVChapterDocument.h"
#include "views/JVChapterDocumentWindow.h"

#include "TestWait.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTableView>

#include <memory>

// What the tests of the whole application share: leaving nothing behind, and bringing a
// document's window in front as a host clicking into it would.
namespace jvtest {

// The titles of a list, in its order.
inline QStringList titlesOf(JVChapterManager &list)
{
    QStringList result;
    for (const JVChapterPtr &chapter : list.allChapters())
        result << chapter->title();
    return result;
}

// Pauses every recording, closes every window as quitting does, and removes the autosaves.
inline void closeAllDocuments(JVDocumentController &documents)
{
    for (const auto &document : documents.documents()) {
        if (document->isRecording())
            document->toggleRecording();
    }
    documents.closeAllForQuit();
    QDir(JVDocumentController::autosaveDirectory()).removeRecursively();
}

// A new, empty document file at path, opened in its window.
inline std::shared_ptr<JVChapterDocument> openEmptyDocumentFile(JVDocumentController &documents,
                                                                const QString &path)
{
    {
        JVChapterDocument empty;
        if (!TextFile::writeAtomically(path, empty.documentData(), nullptr))
            return nullptr;
    }
    return documents.openDocument(path);
}

enum class Focus { Window, ChapterTable };

// Shows the document's window and makes it the active one, its chapter table focused when
// asked; null when the document has no window.
inline JVChapterDocumentWindow *focusWindow(JVDocumentController &documents,
                                            const std::shared_ptr<JVChapterDocument> &document,
                                            Focus focus = Focus::Window)
{
    JVChapterDocumentWindow *window = documents.windowForDocument(document.get());
    if (!window)
        return nullptr;
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    if (focus == Focus::ChapterTable)
        window->tableView()->setFocus();
    waitUntil([&] {
        return QApplication::activeWindow() == window &&
               (focus == Focus::Window || window->tableView()->hasFocus());
    });
    return window;
}

// The cell editor open in the table, other than besides (closed ones linger hidden until
// deleted); null when none opens in time.
inline QLineEdit *openEditor(QTableView *table, QLineEdit *besides = nullptr)
{
    QLineEdit *editor = nullptr;
    waitUntil([&] {
        for (QLineEdit *candidate : table->viewport()->findChildren<QLineEdit *>()) {
            if (candidate->isVisible() && candidate != besides)
                editor = candidate;
        }
        return editor != nullptr;
    });
    return editor;
}

} // namespace jvtest
