// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>

#include <memory>

class JVChapterDocument;
class JVTableColumns;
class JVTableDelegate;
class JVTableView;
class JVTemplatesDrawer;
class QAction;
class QLabel;
class QPushButton;
class QTableView;
class QTimer;

// One document's window: the toolbar with the record, add and remove items and the clock,
// the chapter table, and the templates drawer. It listens to its document and shows what it
// announces; the document never calls into it.
class JVChapterDocumentWindow : public QMainWindow
{
    Q_OBJECT
public:
    // How long the table may wait before showing a change, so that a burst of chapters arriving
    // from remote controls costs one repaint rather than one each.
    static constexpr int refreshIntervalMs = 40;

    explicit JVChapterDocumentWindow(std::shared_ptr<JVChapterDocument> document,
                                     QWidget *parent = nullptr);
    ~JVChapterDocumentWindow() override;

    const std::shared_ptr<JVChapterDocument> &document() const { return m_document; }

    qsizetype selectedRow() const;
    void beginEditingCell(const QString &columnIdentifier, qsizetype row);
    void setTimeText(const QString &clock, const QString &currentChapterDuration);
    void setRecordItem(const QString &imageName, const QString &label);
    void setAddItem(const QString &imageName, const QString &label);
    void validateToolbarItems();
    void setTableFont(double pointSize, double rowHeight);
    void setDrawerOpen(bool open);
    bool isDrawerOpen() const;
    void toggleDrawer() { setDrawerOpen(!isDrawerOpen()); }
    // Hands in what is being typed into either table.
    void commitPendingEdits();

    // A bar above the table that says why the last write failed, with a Retry button; stays
    // until clearSaveProblem().
    void showSaveProblem(const QString &text);
    // The same bar for a file that another program changed: Reload or Save As.
    void showFileConflict(const QString &text);
    void clearSaveProblem();
    bool isShowingSaveProblem() const;
    QPushButton *retryButton() const { return m_retryButton; }
    QPushButton *reloadButton() const { return m_reloadButton; }
    QPushButton *saveAsButton() const { return m_saveAsButton; }
    QLabel *saveProblemLabel() const { return m_saveProblemLabel; }

    QTableView *tableView() const;
    JVTableColumns *columns() const { return m_columns; }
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
    void retrySaveRequested();
    void reloadRequested();
    void saveAsRequested();
    // The window became the active one.
    void activated();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void offerTimeEntryAgain(qsizetype row, const QString &typed);
    void scheduleRefresh();
    void refresh();

    std::shared_ptr<JVChapterDocument> m_document;
    JVTableDelegate *m_delegate;
    JVTableView *m_table;
    JVTableColumns *m_columns;
    QTimer *m_refreshTimer;
    QWidget *m_saveProblemBar;
    QLabel *m_saveProblemLabel;
    QPushButton *m_retryButton;
    QPushButton *m_reloadButton;
    QPushButton *m_saveAsButton;
    JVTemplatesDrawer *m_drawer;
    QAction *m_recordAction;
    QAction *m_addAction;
    QAction *m_removeAction;
    QAction *m_drawerAction;
    QLabel *m_clockLabel;
    QLabel *m_durationLabel;
};
