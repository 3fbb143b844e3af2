// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/JVPageStack.h"

#include <QVBoxLayout>

JVPageStack::JVPageStack(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void JVPageStack::addPage(QWidget *page)
{
    m_layout->addWidget(page);
    m_pages.append(page);
    if (m_current < 0)
        m_current = m_pages.size() - 1;
    // A hidden page takes no room in the layout.
    page->setVisible(m_pages.size() - 1 == m_current);
}

void JVPageStack::setCurrentIndex(qsizetype index)
{
    if (index < 0 || index >= m_pages.size())
        return;
    m_current = index;
    // The old page goes first, so the two never ask for room together.
    for (qsizetype i = 0; i < m_pages.size(); ++i) {
        if (i != index)
            m_pages.at(i)->hide();
    }
    m_pages.at(index)->show();
    // The window's focus must not stay in a hidden page, where a key (Space) would still flip
    // a switch nobody sees; it goes to the first control of the page shown.
    QWidget *focused = window()->focusWidget();
    if (focused && isAncestorOf(focused) && !focused->isVisibleTo(window())) {
        focused->clearFocus();
        for (QWidget *child : m_pages.at(index)->findChildren<QWidget *>()) {
            if ((child->focusPolicy() & Qt::TabFocus) && child->isVisibleTo(window()) &&
                child->isEnabled()) {
                child->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    updateGeometry();
}
