// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QItemSelection>
#include <QPersistentModelIndex>
#include <QTableView>

// The tables of a document window. Scrolling does not ask the X server where the pointer is:
// the base view does so on every scroll step to update hover effects, which these tables do
// not show, and the round trip is the larger part of a wheel step.
// Typing never opens a cell by itself, so a stray key cannot replace a title: a double click,
// F2 or Enter does, on the current cell or, where that cannot be edited, on the row's cell in
// the typing column.
class JVTableView : public QTableView
{
    Q_OBJECT
public:
    explicit JVTableView(QWidget *parent = nullptr);

    void setTypingColumn(int column) { m_typingColumn = column; }
    int typingColumn() const { return m_typingColumn; }
    // Shown in the empty table, in the palette's placeholder colour.
    void setPlaceholderText(const QString &text);
    QString placeholderText() const { return m_placeholder; }

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected,
                          const QItemSelection &deselected) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void verticalScrollbarValueChanged(int value) override;
    void horizontalScrollbarValueChanged(int value) override;

private:
    void flushSelectionUpdates();

    int m_typingColumn = 0;
    // Changes of the current cell and the selection, repainted at the next turn of the event
    // loop: a remote command that selects its new chapter answers before the view lays out.
    bool m_selectionUpdatesPending = false;
    bool m_currentPending = false;
    QPersistentModelIndex m_pendingCurrent;
    QPersistentModelIndex m_pendingPrevious;
    QItemSelection m_pendingSelected;
    QItemSelection m_pendingDeselected;
    QString m_placeholder;
};
