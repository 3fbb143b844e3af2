/*
 * Declares the widget side of a chapter document: a main window that implements the view interface
 * the document talks to. Calls from the document arrive through the overrides, while user actions
 * go from the window to the shared document. The window keeps no chapter data, only widgets and
 * the last selected row.
 */
#pragma once

#include "document/JVChapterDocumentView.h"

#include <QMainWindow>

#include <memory>

class JVChapterDocument;
class JVChapterTableModel;
class JVTemplatesDrawer;
class QAction;
class QLabel;
class QTableView;

// One document's window: the toolbar with the record, add and remove items and the clock,
// the chapter table, and the templates drawer.
class JVChapterDocumentWindow : public QMainWindow, public JVChapterDocumentView
{
    Q_OBJECT
public:
    // The order sets the column numbers. Header titles and column widths in the window rely on it
    // by position, and the document recognises its columns by these exact texts.
    static inline const QStringList columnIdentifiers{QStringLiteral("number"),
                                                      QStringLiteral("enabled"),
                                                      QStringLiteral("time"),
                                                      QStringLiteral("title"),
                                                      QStringLiteral("link"),
                                                      QStringLiteral("duration")};

    explicit JVChapterDocumentWindow(std::shared_ptr<JVChapterDocument> document,
                                     QWidget *parent = nullptr);
    ~JVChapterDocumentWindow() override;

    const std::shared_ptr<JVChapterDocument> &document() const { return m_document; }

    void reloadTable() override;
    qsizetype selectedRow() const override;
    void selectRow(qsizetype row) override;
    void beginEditingCell(const QString &columnIdentifier, qsizetype row) override;
    void setTimeText(const QString &clock, const QString &currentChapterDuration) override;
    void setRecordItem(const QString &imageName, const QString &label) override;
    void setAddItem(const QString &imageName, const QString &label) override;
    void validateToolbarItems() override;
    void setTableFont(double pointSize, double rowHeight) override;
    void setDrawerOpen(bool open) override;
    bool isDrawerOpen() const override;

    // The accessors from here on lend out widgets and actions that the window owns; the pointers
    // must not be deleted or kept beyond the window's life.
    QTableView *tableView() const { return m_table; }
    JVTemplatesDrawer *drawer() const { return m_drawer; }
    QAction *recordAction() const { return m_recordAction; }
    QAction *addAction() const { return m_addAction; }
    QAction *removeAction() const { return m_removeAction; }
    QLabel *clockLabel() const { return m_clockLabel; }
    QLabel *durationLabel() const { return m_durationLabel; }

    // Refreshes the title from the document's name and edited state.
    void updateTitle();

signals:
    // The window is about to close; the close may still be refused by the receiver.
    void closeRequested(QCloseEvent *event);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void keepOneRowSelected();

    // Declared first because members are initialised in this order, and the model and the drawer
    // are built from the document. It may be the last reference to it.
    std::shared_ptr<JVChapterDocument> m_document;
    JVChapterTableModel *m_model;
    QTableView *m_table;
    JVTemplatesDrawer *m_drawer;
    // The four actions are set in the constructor's body, not in its initialiser list, so they
    // hold no usable value until the toolbar is built.
    QAction *m_recordAction;
    QAction *m_addAction;
    QAction *m_removeAction;
    QAction *m_drawerAction;
    QLabel *m_clockLabel;
    QLabel *m_durationLabel;
    // The row last seen by keepOneRowSelected, or -1 before the first selection and once the table
    // is empty. It survives a model reset, which sends no selection signal.
    qsizetype m_lastSelectedRow = -1;
};
