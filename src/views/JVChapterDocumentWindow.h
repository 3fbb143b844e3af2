// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "views/JVTableDelegate.h"

#include <QMainWindow>

#include <memory>
#include <optional>

class JVChapterDocument;
class JVCompactWindow;
class JVMessageBar;
class JVTableColumns;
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
    // The drawer's buttons, for the menus. The drawer opens to show what they did; a template is
    // removed only from an open drawer, where the host sees which one goes.
    void addTemplate();
    void removeSelectedTemplate();
    bool canRemoveTemplate() const;
    void importTemplatesFromClipboard();
    bool canImportTemplatesFromClipboard() const;
    // The keyboard's way between the two tables, which keep Tab for their cells: the focus goes
    // to the other one, opening the drawer for the templates.
    void focusOtherTable();
    bool templatesHaveFocus() const;
    // Hands in what is being typed into either table.
    void commitPendingEdits();
    // The undo step that handing in the typing would make (the document's undo hands it in
    // first), or empty while nothing typed would make one.
    QString pendingEditStepName() const;
    // After a remote command that interrupted the host's typing in a chapter's or a template's
    // cell: the editor opens there again, with the cursor where it was.
    void resumeInterruptedTyping();

    // A bar above the table that says why the last write failed, with Retry and Save As; stays
    // until clearSaveProblem().
    void showSaveProblem(const QString &text);
    // The same bar for a file that another program changed: Reload or Save As.
    void showFileConflict(const QString &text);
    void clearSaveProblem();
    bool isShowingSaveProblem() const;
    // Something that happened to the document's file which the host should know (it was
    // written again after another program deleted it), with Save As and OK.
    void showFileNotice(const QString &text);
    JVMessageBar *fileNoticeBar() const { return m_fileNoticeBar; }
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
    QAction *blankChapterAction() const { return m_blankChapterAction; }
    QAction *compactAction() const { return m_compactAction; }
    QAction *drawerAction() const { return m_drawerAction; }
    QLabel *stateLabel() const { return m_stateLabel; }
    QLabel *clockLabel() const { return m_clockLabel; }
    QLabel *durationLabel() const { return m_durationLabel; }
    // How the link to a recorder stands ("OBS ● REC"); hidden without a link.
    QLabel *recorderLabel() const { return m_recorderLabel; }

    // Refreshes the title from the document's name, edited and recording state.
    void updateTitle();

    // The compact window: shown beside (and above) this one while the mode is on. Created on
    // first use; it goes with this window.
    void setCompactMode(bool on);
    bool isCompactMode() const;
    JVCompactWindow *compactWindow() const { return m_compactWindow; }
    // Key equivalents that also work while the compact window has the focus.
    void setCompactWindowActions(const QList<QAction *> &actions);

    // A toolbar item's tooltip ends with the key that does the same, when there is one.
    static void showShortcutInToolTip(QAction *item, const QKeySequence &sequence);

    // Says why the application cannot quit while this document records, with Pause and Quit
    // and Keep Recording; stays until the recording pauses or the host dismisses it.
    void showQuitRefused(const QString &text);
    // A bar saying that OSC does not receive on the port the host set; empty hides it.
    void showReceivingProblem(const QString &text);
    JVMessageBar *receivingProblemBar() const { return m_oscBar; }
    // The recorder's refusal to take chapters, said where the host sees it during the show.
    JVMessageBar *recorderNoticeBar() const { return m_recorderBar; }
    bool isShowingQuitRefused() const;
    JVMessageBar *quitRefusedBar() const { return m_quitBar; }
    QPushButton *pauseAndQuitButton() const { return m_pauseAndQuitButton; }
    QPushButton *keepRecordingButton() const { return m_keepRecordingButton; }

signals:
    // The window is about to close; the close may still be refused by the receiver.
    void closeRequested(QCloseEvent *event);
    void retrySaveRequested();
    void reloadRequested();
    void saveAsRequested();
    void pauseAndQuitRequested();
    void compactModeChanged(bool on);
    // The window became the active one.
    void activated();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void offerTimeEntryAgain(qsizetype row, const QString &typed);
    void editRequested(const QString &columnIdentifier, qsizetype row);
    void scheduleRefresh();
    void refresh();
    void showRecordingState();
    void fitClockToWindow();

    std::shared_ptr<JVChapterDocument> m_document;
    // What is being typed into the chapter table; empty while nothing is.
    std::optional<JVCellTyping> tableTyping() const;

    // Typing a remote command interrupted, in a chapter's cell or a template's.
    std::optional<JVCellTyping> m_interruptedTyping;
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
    QAction *m_blankChapterAction;
    QAction *m_compactAction;
    QLabel *m_stateLabel;
    QLabel *m_clockLabel;
    QLabel *m_durationLabel;
    QLabel *m_recorderLabel;
    double m_clockPointSize = 0.0;
    JVMessageBar *m_quitBar;
    QPushButton *m_pauseAndQuitButton;
    QPushButton *m_keepRecordingButton;
    JVMessageBar *m_oscBar;
    JVMessageBar *m_recorderBar;
    JVMessageBar *m_fileNoticeBar;
    JVCompactWindow *m_compactWindow = nullptr;
    QList<QAction *> m_compactWindowActions;
};
