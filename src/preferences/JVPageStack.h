// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QWidget>

class QVBoxLayout;

// Pages of which one shows at a time, asking for the room of that page only. (QStackedWidget
// asks every page for its height at the window's width, so one long page made every other tall.)
class JVPageStack : public QWidget
{
public:
    explicit JVPageStack(QWidget *parent = nullptr);

    // The first page added is the current one until another is chosen.
    void addPage(QWidget *page);
    qsizetype count() const { return m_pages.size(); }
    QWidget *page(qsizetype index) const { return m_pages.value(index); }
    qsizetype currentIndex() const { return m_current; }
    // An index out of range, or a page not in the stack, changes nothing.
    void setCurrentIndex(qsizetype index);
    void setCurrentPage(QWidget *page) { setCurrentIndex(m_pages.indexOf(page)); }

private:
    QVBoxLayout *m_layout = nullptr;
    QList<QWidget *> m_pages;
    qsizetype m_current = -1;
};
