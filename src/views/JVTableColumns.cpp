// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/JVTableColumns.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyle>
#include <QTableView>

#include <algorithm>

namespace {

// The digit that lays out widest in this font: proportional fonts differ per digit.
QChar widestDigit(const QFontMetrics &metrics)
{
    // On a tie the lower digit stays, so a fixed-width font gives '0'.
    QChar widest = QLatin1Char('0');
    int width = 0;
    for (char c = '0'; c <= '9'; ++c) {
        const int advance = metrics.horizontalAdvance(QLatin1Char(c));
        if (advance > width) {
            width = advance;
            widest = QLatin1Char(c);
        }
    }
    return widest;
}

} // namespace

// Sets each section's resize mode by its column's kind, then lays the columns out. A column's
// place in the list is its section number in the header, so the table needs its model, with at
// least these columns, beforehand. A user width of -1 means that the user has not set one.
JVTableColumns::JVTableColumns(QTableView *table, QList<Column> columns)
    : QObject(table)
    , m_table(table)
    , m_tableObject(table)
    , m_viewportObject(table->viewport())
    , m_headerViewportObject(table->horizontalHeader()->viewport())
    , m_columns(std::move(columns))
    , m_userWidths(m_columns.size(), -1)
{
    QHeaderView *header = table->horizontalHeader();
    header->setStretchLastSection(false);
    // Lets computed widths through unchanged; the header's own minimum could otherwise hold a
    // narrow column wider than intended.
    header->setMinimumSectionSize(1);
    for (int i = 0; i < m_columns.size(); ++i) {
        switch (m_columns.at(i).kind) {
        case Kind::Fitted:
            header->setSectionResizeMode(i, QHeaderView::Fixed);
            break;
        case Kind::Stretching:
            header->setSectionResizeMode(i, QHeaderView::Stretch);
            break;
        case Kind::Flexible:
            header->setSectionResizeMode(i, QHeaderView::Interactive);
            break;
        }
    }
    connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // Only the user's drag counts as a width to keep: the header also resizes sections by
        // itself, late, when it lays out a table that is hidden or small.
        if (!m_userResizing || m_laying || section < 0 || section >= m_columns.size() ||
            m_columns.at(section).kind != Kind::Flexible)
            return;
        // Stored no narrower than the column's minimum, so a drag to almost nothing does not make
        // distribute() hide the column. The new layout resizes sections as well, and m_laying
        // keeps those signals from coming back in here.
        m_userWidths[section] = std::max(size, flexibleMinimum(section));
        distribute();
    });
    table->installEventFilter(this);
    table->viewport()->installEventFilter(this);
    header->viewport()->installEventFilter(this);
    update();
}

// The widest of the check box, the samples and the header. With a focus margin of 2 and a frame
// width of 1, margin is 6 and editor is 8, so a sample 50 wide asks for 64.
int JVTableColumns::fittedWidth(int column) const
{
    if (!m_table || column < 0 || column >= m_columns.size())
        return 0;
    const Column &description = m_columns.at(column);
    const QFontMetrics metrics(m_table->font());
    const QStyle *style = m_table->style();
    // The cell's own margins and those of the editor that opens in it.
    const int margin = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_table) + 1);
    const int editor = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_table) + 6;
    int width = 0;
    if (description.checkBox)
        width = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, m_table) + 2 * margin;
    if (description.samples) {
        const QChar digit = widestDigit(metrics);
        for (QString text : description.samples()) {
            // Measures the worst case: if '4' is the widest digit, "12:30" is measured as "44:44",
            // and no other time of that shape needs more room.
            for (QChar &c : text) {
                if (c.isDigit())
                    c = digit;
            }
            width = std::max(width, metrics.horizontalAdvance(text) + margin + editor);
        }
    }
    return std::max(width, m_table->horizontalHeader()->sectionSizeHint(column));
}

int JVTableColumns::stretchingMinimum() const
{
    // Room for a dozen characters of a title, or its header.
    const QFontMetrics metrics(m_table->font());
    int minimum = 12 * metrics.averageCharWidth();
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).kind == Kind::Stretching)
            minimum = std::max(minimum, m_table->horizontalHeader()->sectionSizeHint(i));
    }
    return minimum;
}

int JVTableColumns::flexibleMinimum(int column) const
{
    // Its header in full, and room for a few characters of a link.
    if (!m_table)
        return 0;
    const QFontMetrics metrics(m_table->font());
    return std::max(m_table->horizontalHeader()->sectionSizeHint(column),
                    6 * metrics.averageCharWidth());
}

// Columns of the other kinds stay at 0, so distribute() can subtract the whole list without
// looking at kinds.
QList<int> JVTableColumns::fittedWidths() const
{
    QList<int> widths(m_columns.size(), 0);
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).kind == Kind::Fitted)
            widths[i] = fittedWidth(i);
    }
    return widths;
}

void JVTableColumns::update()
{
    if (!m_table)
        return;
    const QList<int> fitted = fittedWidths();
    // Marks the resizing below as the layout's own, so sectionResized does not take it for a drag
    // by the user.
    m_laying = true;
    QHeaderView *header = m_table->horizontalHeader();
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).kind == Kind::Fitted && header->sectionSize(i) != fitted.at(i))
            header->resizeSection(i, fitted.at(i));
    }
    m_laying = false;
    distribute(fitted);
}

void JVTableColumns::distribute()
{
    if (m_table)
        distribute(fittedWidths());
}

// Shares out the width left after the fitted columns and the stretching minimum. A viewport of 600
// with a minimum of 100 and fitted columns of 80 and 60 leaves 360. A flexible column that would
// like 280 is held to two fifths of 460, which is 184, and the remaining 176 goes to the
// stretching column on top of its 100.
void JVTableColumns::distribute(const QList<int> &fitted)
{
    if (!m_table)
        return;
    QHeaderView *header = m_table->horizontalHeader();
    const QFontMetrics metrics(m_table->font());
    // Fitted columns count in full even while hidden, so each call decides afresh and a column
    // returns once the table is wide enough.
    int available = m_table->viewport()->width() - stretchingMinimum();
    for (int i = 0; i < m_columns.size(); ++i)
        available -= fitted.at(i);
    m_laying = true;
    // Too narrow for the fitted columns: those that may, go, the last one first.
    for (qsizetype i = m_columns.size() - 1; i >= 0; --i) {
        const Column &column = m_columns.at(i);
        if (column.kind != Kind::Fitted || !column.givesWay)
            continue;
        // At 30 too little, a last column of 50 goes and leaves 20, so the ones before it stay.
        const bool goes = available < 0;
        if (goes)
            available += fitted.at(i);
        if (header->isSectionHidden(static_cast<int>(i)) != goes)
            header->setSectionHidden(static_cast<int>(i), goes);
    }
    for (int i = 0; i < m_columns.size(); ++i) {
        const Column &column = m_columns.at(i);
        if (column.kind != Kind::Flexible)
            continue;
        // Until the user gives it a width, the column takes less room than the title.
        const int least = flexibleMinimum(i);
        const int wanted = m_userWidths.at(i) > 0
                               ? std::max(m_userWidths.at(i), least)
                               : std::min(column.preferredCharacters * metrics.averageCharWidth(),
                                          (available + stretchingMinimum()) * 2 / 5);
        // Cuts only the width shown, not the one stored: a user width of 300 shows as 200 when no
        // more is left, and is back at 300 once the table is wider.
        const int width = std::min(wanted, available);
        if (width < least) {
            // No room beside the title: the column goes until the table is wider.
            if (!header->isSectionHidden(i))
                header->setSectionHidden(i, true);
            continue;
        }
        if (header->isSectionHidden(i))
            header->setSectionHidden(i, false);
        if (header->sectionSize(i) != width)
            header->resizeSection(i, width);
        // Flexible columns are served in order, so a later one gets what the earlier ones left. A
        // hidden one takes nothing.
        available -= width;
    }
    m_laying = false;
}

// Keyed by identifier and not by position, so kept widths still find their columns if the order
// changes. Columns without a user width are left out.
QVariantMap JVTableColumns::userWidths() const
{
    QVariantMap widths;
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_userWidths.at(i) > 0)
            widths.insert(m_columns.at(i).identifier, m_userWidths.at(i));
    }
    return widths;
}

// Replaces the width of each flexible column: one that is missing from the map, or is not a
// positive number, goes back to its automatic width. A stored 20000 becomes 10000, and a 3 becomes
// the column's minimum.
void JVTableColumns::setUserWidths(const QVariantMap &widths)
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).kind != Kind::Flexible)
            continue;
        bool ok = false;
        const int width = widths.value(m_columns.at(i).identifier).toInt(&ok);
        // A width from another screen is kept within reason, and one too narrow to show
        // anything (kept by an earlier version) is widened.
        m_userWidths[i] =
            ok && width > 0 ? std::max(std::min(width, 10000), flexibleMinimum(i)) : -1;
    }
    distribute();
}

// A new font or style changes what the texts measure, so everything is computed and resized again;
// a new viewport width only calls for sharing out the room. The filter sees a mouse press before
// the header does, so m_userResizing is already set when the drag's first resize arrives. Events
// are only watched and still reach their widget.
bool JVTableColumns::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_tableObject && (type == QEvent::FontChange || type == QEvent::StyleChange))
        update();
    else if (watched == m_viewportObject && type == QEvent::Resize)
        distribute();
    else if (watched == m_headerViewportObject &&
             (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick))
        m_userResizing = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    else if (watched == m_headerViewportObject && type == QEvent::MouseButtonRelease)
        m_userResizing = false;
    return QObject::eventFilter(watched, event);
}
