// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/JVTableView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

JVTableView::JVTableView(QWidget *parent)
    : QTableView(parent)
{
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
}

void JVTableView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool opens = (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2) &&
                       (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (opens && state() != EditingState && currentIndex().isValid()) {
        QModelIndex index = currentIndex();
        if (!(model()->flags(index) & Qt::ItemIsEditable))
            index = index.siblingAtColumn(m_typingColumn);
        if (index.isValid() && (model()->flags(index) & Qt::ItemIsEditable)) {
            setCurrentIndex(index);
            edit(index, EditKeyPressed, event);
        }
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void JVTableView::setPlaceholderText(const QString &text)
{
    m_placeholder = text;
    viewport()->update();
}

void JVTableView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    if (m_placeholder.isEmpty() || !model() || model()->rowCount(rootIndex()) > 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int margin = fontMetrics().height();
    painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin),
                     Qt::AlignCenter | Qt::TextWordWrap,
                     m_placeholder);
}

void JVTableView::verticalScrollbarValueChanged(int value)
{
    if (model() && verticalScrollBar()->maximum() == value && model()->canFetchMore(rootIndex()))
        model()->fetchMore(rootIndex());
}

void JVTableView::horizontalScrollbarValueChanged(int value)
{
    if (model() && horizontalScrollBar()->maximum() == value && model()->canFetchMore(rootIndex()))
        model()->fetchMore(rootIndex());
}
