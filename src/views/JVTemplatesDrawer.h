// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "views/JVTableDelegate.h"

#include <QDockWidget>

#include <optional>

class JVTableColumns;
class JVTableView;
class JVTemplatesViewController;
class QTableView;
class QLabel;
class QToolButton;

// The templates drawer at the right edge of a document window: the template table (title,
// link) with add, remove and import buttons, reordered by dragging.
class JVTemplatesDrawer : public QDockWidget
{
    Q_OBJECT
public:
    JVTemplatesDrawer(JVTemplatesViewController &controller, QWidget *parent = nullptr);
    ~JVTemplatesDrawer() override;

    qsizetype selectedRow() const;
    void beginEditingCell(const QString &columnIdentifier, qsizetype row);
    // What the add, remove and import buttons do; the menu items do it through the same calls.
    void addTemplate();
    void removeSelectedTemplate();
    bool canRemoveTemplate() const;
    // Every clipboard item that reads as plain text, in clipboard order.
    QStringList plainTextPasteboardItems() const;
    void importFromPasteboard();
    // Hands in what is being typed into a template.
    void commitPendingEdits();
    // The template cell the user is at work in (typed in or not), for a command that
    // interrupts it. Empty without an open cell of the user's.
    std::optional<JVCellTyping> typing() const;
    // Opens the cell again for that typing; false when the chapter is no template (any more).
    bool resumeTyping(const JVCellTyping &typing);

    QTableView *tableView() const;
    JVTableColumns *columns() const { return m_columns; }
    QToolButton *addButton() const { return m_addButton; }
    QToolButton *removeButton() const { return m_removeButton; }
    QToolButton *importButton() const { return m_importButton; }
    // What the last import read, or what it expects when it read nothing.
    QLabel *importStatus() const { return m_importStatus; }

private:
    JVTemplatesViewController &m_controller;
    JVTableDelegate *m_delegate;
    JVTableView *m_table;
    JVTableColumns *m_columns;
    QToolButton *m_addButton;
    QToolButton *m_removeButton;
    QToolButton *m_importButton;
    QLabel *m_importStatus;
};
