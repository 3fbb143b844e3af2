/*
 * Shows the templates in a dock with a two-column table and its buttons, without keeping a copy of
 * the rows. The table reads and writes cells through a small model that passes the requests on to
 * the controller, and the add, remove and import buttons lead there too. In the other direction
 * the controller reaches the table through the JVTemplatesView methods, once the constructor has
 * registered the drawer with loadView(). The model announces a changed number or order of rows
 * only as a full reset, so such a change has to be followed by reloadTable().
 */
#include "templates/JVTemplatesDrawer.h"

#include "templates/JVTemplatesViewController.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The position in this list is the column number and the text is the identifier handed to the
// controller, so the title must stay first to agree with headerData().
const QStringList kColumns{QStringLiteral("title"), QStringLiteral("link")};
} // namespace

// The template table's rows, read from the controller on demand.
class JVTemplatesTableModel : public QAbstractTableModel
{
public:
    explicit JVTemplatesTableModel(JVTemplatesViewController &controller, QObject *parent)
        : QAbstractTableModel(parent)
        , m_controller(controller)
    {}

    // An empty reset is enough because the rows live in the controller: the view forgets what it
    // knew and reads counts and cells afresh. It forgets the selection too, which is why
    // reloadTable() reads that first.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex &parent) const override
    {
        // A valid parent is a cell, and cells of a flat table have no children.
        return parent.isValid() ? 0 : static_cast<int>(m_controller.numberOfRowsInTableView());
    }
    int columnCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(kColumns.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        return m_controller.tableViewObjectValueForTableColumnRow(kColumns.at(index.column()),
                                                                  index.row());
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role != Qt::EditRole)
            return false;
        m_controller.tableViewSetObjectValueForTableColumnRow(
            value, kColumns.at(index.column()), index.row());
        // Announced whatever the controller did with the value, so that the cell is read back and
        // shows what is stored.
        emit dataChanged(index, index);
        return true;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? tr("Title") : tr("Link");
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // The invalid index stands for the space outside the cells. It alone takes drops, so a row
        // is not offered as a target.
        if (!index.isValid())
            return Qt::ItemIsDropEnabled;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable |
               Qt::ItemIsDragEnabled;
    }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override
    {
        return {JVTemplatesViewController::TableViewDataType};
    }
    QMimeData *mimeData(const QModelIndexList &indexes) const override
    {
        // A selected row arrives as one index per column: row 2 comes as title and link but is
        // written once.
        QList<qsizetype> rows;
        for (const QModelIndex &index : indexes) {
            if (!rows.contains(index.row()))
                rows.append(index.row());
        }
        auto *data = new QMimeData;
        data->setData(JVTemplatesViewController::TableViewDataType,
                      m_controller.tableViewWriteRows(rows));
        return data;
    }
    bool canDropMimeData(const QMimeData *data,
                         Qt::DropAction,
                         int row,
                         int,
                         const QModelIndex &parent) const override
    {
        if (!data->hasFormat(JVTemplatesViewController::TableViewDataType))
            return false;
        // Between rows only: a drop onto a row arrives with a valid parent.
        const bool onRow = parent.isValid();
        // A drop on the space below the last row comes with row -1 and means the end: with 3 rows
        // the target is 3.
        const qsizetype target = row < 0 ? m_controller.numberOfRowsInTableView() : row;
        return m_controller.tableViewValidateDrop(target, onRow);
    }
    bool dropMimeData(const QMimeData *data,
                      Qt::DropAction action,
                      int row,
                      int column,
                      const QModelIndex &parent) override
    {
        if (!canDropMimeData(data, action, row, column, parent))
            return false;
        const qsizetype target = row < 0 ? m_controller.numberOfRowsInTableView() : row;
        m_controller.tableViewAcceptDrop(data->data(JVTemplatesViewController::TableViewDataType),
                                         target);
        // The controller moved the row itself; nothing is left for the view to remove.
        return false;
    }

private:
    // Not owned. It must outlive the model, which asks it for row counts and cells whenever the
    // view paints.
    JVTemplatesViewController &m_controller;
};

// The widgets start without a parent; the layouts and setWidget() hand them to the dock, which
// then deletes them. The model is a child of the dock from the start.
JVTemplatesDrawer::JVTemplatesDrawer(JVTemplatesViewController &controller, QWidget *parent)
    : QDockWidget(tr("Templates"), parent)
    , m_controller(controller)
    , m_model(new JVTemplatesTableModel(controller, this))
    , m_table(new QTableView)
    , m_addButton(new QToolButton)
    , m_removeButton(new QToolButton)
    , m_importButton(new QToolButton)
{
    // Qt finds a dock by its object name when it restores a saved main window state, so a new name
    // would lose the saved placement.
    setObjectName(QStringLiteral("JVTemplatesViewController"));
    setFeatures(QDockWidget::DockWidgetClosable);
    setAllowedAreas(Qt::RightDockWidgetArea);

    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // At most one row is selected, which lets selectedRow() take the first entry.
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setDragDropMode(QAbstractItemView::InternalMove);
    // With overwriting off, a drag aims at the gaps between rows instead of replacing the cells
    // under it.
    m_table->setDragDropOverwriteMode(false);
    m_table->setDropIndicatorShown(true);
    m_table->setDefaultDropAction(Qt::MoveAction);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();

    m_addButton->setText(QStringLiteral("+"));
    m_addButton->setToolTip(tr("Add a template"));
    m_removeButton->setText(QStringLiteral("\u2212"));
    m_removeButton->setToolTip(tr("Remove the selected template"));
    m_importButton->setText(tr("Import"));
    m_importButton->setToolTip(tr("Import a running order"));
    auto *importMenu = new QMenu(m_importButton);
    importMenu->addAction(
        tr("Import from Clipboard"), this, [this] { m_controller.importFromPasteboard(); });
    m_importButton->setMenu(importMenu);
    // A click opens the menu directly, so this button has no clicked handler of its own.
    m_importButton->setPopupMode(QToolButton::InstantPopup);
    connect(m_addButton, &QToolButton::clicked, this, [this] {
        m_controller.addChapterButtonPressed();
    });
    connect(m_removeButton, &QToolButton::clicked, this, [this] {
        m_controller.removeChapterButtonPressed();
    });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch();
    buttons->addWidget(m_importButton);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_table);
    layout->addLayout(buttons);
    setWidget(content);

    // Comes last, so that the controller gets a drawer whose table and model are ready to be
    // called.
    m_controller.loadView(this);
}

JVTemplatesDrawer::~JVTemplatesDrawer()
{
    // If another view has been registered since, it stays registered.
    if (m_controller.view() == this)
        m_controller.loadView(nullptr);
}

void JVTemplatesDrawer::reloadTable()
{
    // Read before the reset clears it. The clamp below turns -1, nothing selected, into row 0 and
    // a row past the end into the last one: 4 with 3 rows left becomes 2.
    const qsizetype selected = selectedRow();
    m_model->reload();
    // One row stays selected whenever the table has rows.
    const qsizetype rows = m_controller.numberOfRowsInTableView();
    if (rows > 0)
        selectRow(std::clamp<qsizetype>(selected, 0, rows - 1));
}

qsizetype JVTemplatesDrawer::selectedRow() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void JVTemplatesDrawer::selectRow(qsizetype row)
{
    m_table->selectRow(static_cast<int>(row));
}

void JVTemplatesDrawer::beginEditingCell(const QString &columnIdentifier, qsizetype row)
{
    // An unknown identifier gives -1, which becomes column 0, the title.
    const int column = std::max(0, static_cast<int>(kColumns.indexOf(columnIdentifier)));
    const QModelIndex index = m_model->index(static_cast<int>(row), column);
    m_table->setCurrentIndex(index);
    m_table->edit(index);
}

QStringList JVTemplatesDrawer::plainTextPasteboardItems() const
{
    // The clipboard holds one text item here; an empty one counts as none.
    const QString text = QApplication::clipboard()->text();
    return text.isEmpty() ? QStringList() : QStringList{text};
}
