// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/JVChapterTableModel.h"

#include "document/JVChapterDocument.h"

#include <algorithm>

namespace {
// Presents the document's chapter list as a table whose cells live in the document, addressed
// there by identifier string and row. Reading, editing and flags share one path: the index is
// checked, its column is turned into an identifier, and the document answers or takes the new
// value. The enumerators index both columnIdentifiers and the header titles, so all three must
// keep the same order. The model also listens to its own row signals, because inserting, removing
// or moving rows shifts the positions shown in the number column.
enum Column { Number, Enabled, Time, Title, Link, Duration };
} // namespace

// An unknown identifier gives -1, which is no valid column.
int JVChapterTableModel::columnOf(const QString &identifier)
{
    return static_cast<int>(columnIdentifiers.indexOf(identifier));
}

JVChapterTableModel::JVChapterTableModel(JVChapterDocument &document)
    : m_document(document)
{
    // The first inserted row is new to the view anyway, so the refresh starts behind it: an
    // insertion at row 2 refreshes from row 3 on.
    connect(this, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first) {
        renumberFrom(first + 1);
    });
    connect(this, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first) {
        renumberFrom(first);
    });
    connect(this,
            &QAbstractItemModel::rowsMoved,
            this,
            [this](const QModelIndex &, int start, int, const QModelIndex &, int destination) {
                // Moving row 5 up to row 2 changes positions from 2 on, moving row 1 down changes
                // them from 1 on; the smaller row covers both directions.
                renumberFrom(std::min(start, destination));
            });
}

void JVChapterTableModel::renumberFrom(int first)
{
    // With no rows left this is -1, and after removing the tail it lies below first; the check
    // then keeps a signal with invalid indexes from going out.
    const int last = static_cast<int>(count()) - 1;
    if (first <= last)
        emit dataChanged(index(first, Number), index(last, Number), {Qt::DisplayRole});
}

void JVChapterTableModel::timeDisplayChanged()
{
    if (count() > 0)
        emit dataChanged(index(0, Time), index(static_cast<int>(count()) - 1, Time));
}

int JVChapterTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columnIdentifiers.size());
}

QVariant JVChapterTableModel::data(const QModelIndex &index, int role) const
{
    if (!isCell(index))
        return {};
    const QString &column = columnIdentifiers.at(index.column());
    if (index.column() == Enabled) {
        // Answering the check state role alone keeps the view from drawing a text such as "true"
        // beside the box.
        if (role != Qt::CheckStateRole)
            return {};
        return m_document.cellValue(column, index.row()).toBool() ? Qt::Checked : Qt::Unchecked;
    }
    if (role == Qt::TextAlignmentRole && index.column() != Title && index.column() != Link)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return m_document.cellValue(column, index.row());
}

bool JVChapterTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!isCell(index))
        return false;
    const QString &column = columnIdentifiers.at(index.column());
    if (index.column() == Enabled) {
        if (role != Qt::CheckStateRole)
            return false;
        // Only the fully checked state stores true; a partially checked value counts as off.
        m_document.setCellValue(value.toInt() == Qt::Checked, column, index.row());
        return true;
    }
    if (role != Qt::EditRole)
        return false;
    m_document.setCellValue(value, column, index.row());
    return true;
}

QVariant JVChapterTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QStringList titles{
        tr("#"), tr("On"), tr("Time"), tr("Title"), tr("Link"), tr("Duration")};
    // value() gives an empty string for a section outside the list, where at() would assert.
    return titles.value(section);
}

Qt::ItemFlags JVChapterTableModel::flags(const QModelIndex &index) const
{
    if (!isCell(index))
        return Qt::NoItemFlags;
    const QString &column = columnIdentifiers.at(index.column());
    Qt::ItemFlags flags = Qt::ItemIsSelectable;
    if (m_document.isCellEnabled(column, index.row()))
        flags |= Qt::ItemIsEnabled;
    if (index.column() == Enabled)
        flags |= Qt::ItemIsUserCheckable;
    else if (index.column() == Time || index.column() == Title || index.column() == Link)
        flags |= Qt::ItemIsEditable;
    return flags;
}
