#pragma once

#include "templates/JVTemplatesView.h"

#include <QDockWidget>

class JVTemplatesViewController;
class QTableView;
class QToolButton;
class JVTemplatesTableModel;

// The templates drawer at the right edge of a document window: the template table (title,
// link) with add, remove and import buttons, reordered by dragging.
class JVTemplatesDrawer : public QDockWidget, public JVTemplatesView
{
    Q_OBJECT
public:
    JVTemplatesDrawer(JVTemplatesViewController &controller, QWidget *parent = nullptr);
    ~JVTemplatesDrawer() override;

    void reloadTable() override;
    qsizetype selectedRow() const override;
    void selectRow(qsizetype row) override;
    void beginEditingCell(const QString &columnIdentifier, qsizetype row) override;
    QStringList plainTextPasteboardItems() const override;

    QTableView *tableView() const { return m_table; }
    QToolButton *addButton() const { return m_addButton; }
    QToolButton *removeButton() const { return m_removeButton; }
    QToolButton *importButton() const { return m_importButton; }

private:
    JVTemplatesViewController &m_controller;
    JVTemplatesTableModel *m_model;
    QTableView *m_table;
    QToolButton *m_addButton;
    QToolButton *m_removeButton;
    QToolButton *m_importButton;
};
