// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class JVChapterDocument;
class JVChapterDocumentWindow;
class JVTableColumns;
class JVTableView;

// How a document window is laid out: the chapter table's columns, and the window's geometry,
// drawer and column widths kept per document file in the user's settings (never in the file).
namespace JVDocumentWindowLayout {

JVTableColumns *chapterColumns(JVTableView *table, const JVChapterDocument *document);

// Puts the window as it was when its file was last closed; nothing for an untitled document.
void restore(JVChapterDocumentWindow &window);
void save(const JVChapterDocumentWindow &window);

} // namespace JVDocumentWindowLayout
