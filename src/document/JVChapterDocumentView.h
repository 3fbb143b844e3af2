#pragma once

#include <QString>

// The document window as the document sees it. The window implements it with Qt widgets;
// tests implement it to watch what the document shows.
class JVChapterDocumentView
{
public:
    virtual ~JVChapterDocumentView() = default;

    virtual void reloadTable() = 0;
    // -1 when no row is selected.
    virtual qsizetype selectedRow() const = 0;
    // Selects this row alone.
    virtual void selectRow(qsizetype row) = 0;
    // Starts typing into a cell with its whole text selected; an unknown column means the first.
    virtual void beginEditingCell(const QString &columnIdentifier, qsizetype row) = 0;
    virtual void setTimeText(const QString &clock, const QString &currentChapterDuration) = 0;
    virtual void setRecordItem(const QString &imageName, const QString &label) = 0;
    virtual void setAddItem(const QString &imageName, const QString &label) = 0;
    // Asks every toolbar item's enabled state again (validateToolbarItem).
    virtual void validateToolbarItems() = 0;
    virtual void setTableFont(double pointSize, double rowHeight) = 0;
    virtual void setDrawerOpen(bool open) = 0;
    virtual bool isDrawerOpen() const = 0;
};
