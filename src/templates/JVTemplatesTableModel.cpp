// SPDX-License-Identifier: GPL-3.0-or-later
#include "templates/JVTemplatesTableModel.h"

#include "templates/JVTemplatesViewController.h"

#include <QMimeData>

// Runs while the controller is still building its own members, so it may keep the reference but
// must not call the controller yet.
JVTemplatesTableModel::JVTemplatesTableModel(JVTemplatesViewController &controller)
    : m_controller(controller)
{
    setWantsSortedChapters(false);
}

int JVTemplatesTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columnIdentifiers.size());
}

QVariant JVTemplatesTableModel::data(const QModelIndex &index, int role) const
{
    if (!isCell(index))
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return m_controller.cellValue(columnIdentifiers.at(index.column()), index.row());
}

bool JVTemplatesTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // No dataChanged() is emitted here: the controller's setCellValue() calls chapterDataChanged()
    // when the text differs. The result true means that the cell could be edited, not that its
    // text is new.
    if (role != Qt::EditRole || !isCell(index))
        return false;
    m_controller.setCellValue(value, columnIdentifiers.at(index.column()), index.row());
    return true;
}

QVariant JVTemplatesTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? tr("Title") : tr("Link");
}

Qt::ItemFlags JVTemplatesTableModel::flags(const QModelIndex &index) const
{
    // The invalid index is the space outside the cells. Cells themselves lack the drop flag, so a
    // drag aims between rows.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
}

QStringList JVTemplatesTableModel::mimeTypes() const
{
    return {JVTemplatesViewController::TableViewDataType};
}

QMimeData *JVTemplatesTableModel::mimeData(const QModelIndexList &indexes) const
{
    // A selected row arrives as one index per column, so row 2 comes twice and is written once.
    QList<qsizetype> rows;
    for (const QModelIndex &index : indexes) {
        if (!rows.contains(index.row()))
            rows.append(index.row());
    }
    auto *data = new QMimeData;
    data->setData(JVTemplatesViewController::TableViewDataType, m_controller.mimeDataForRows(rows));
    return data;
}

bool JVTemplatesTableModel::canDropMimeData(
    const QMimeData *data, Qt::DropAction, int row, int, const QModelIndex &parent) const
{
    if (!data || !data->hasFormat(JVTemplatesViewController::TableViewDataType))
        return false;
    // Between rows only: a drop onto a row arrives with a valid parent.
    const bool onRow = parent.isValid();
    // Row -1 without a parent is the space below the last row and means the end: with 3 rows the
    // target is 3, which canDropAt() still accepts.
    const qsizetype target = row < 0 ? count() : row;
    return m_controller.canDropAt(target, onRow);
}

bool JVTemplatesTableModel::dropMimeData(
    const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent)
{
    // Turns away null data and other formats before the data is read below; dropRows() then checks
    // the source table itself.
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const qsizetype target = row < 0 ? count() : row;
    m_controller.dropRows(data->data(JVTemplatesViewController::TableViewDataType), target);
    // The controller moved the row itself; nothing is left for the view to remove.
    return false;
}
