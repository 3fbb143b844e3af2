#pragma once

#include <QString>
#include <QStringList>

// The drawer's template table as its controller sees it; the window implements it with Qt.
class JVTemplatesView
{
public:
    virtual ~JVTemplatesView() = default;

    virtual void reloadTable() = 0;
    virtual qsizetype selectedRow() const = 0; // -1 when none
    virtual void selectRow(qsizetype row) = 0;
    virtual void beginEditingCell(const QString &columnIdentifier, qsizetype row) = 0;
    // Every clipboard item that reads as plain text, in clipboard order.
    virtual QStringList plainTextPasteboardItems() const = 0;
};
