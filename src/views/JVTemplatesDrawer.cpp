// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/JVTemplatesDrawer.h"

#include "templates/JVTemplatesTableModel.h"
#include "templates/JVTemplatesViewController.h"
#include "views/JVTableColumns.h"
#include "views/JVTableDelegate.h"
#include "views/JVTableView.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

// Builds the dock around a single-selection table that shows the controller's model and shares its
// selection model, so rows and selection are held by the controller and not here. The add and
// remove buttons call straight into the controller; in the other direction its editRequested
// signal arrives at beginEditingCell, which opens the cell. An import hands clipboard text to the
// controller and reports the outcome in a label below the table. Open editors belong to the
// delegate, which the commit and typing calls go through. The controller is held by reference and
// has to outlive the drawer.
JVTemplatesDrawer::JVTemplatesDrawer(JVTemplatesViewController &controller, QWidget *parent)
    : QDockWidget(tr("Templates"), parent)
    , m_controller(controller)
    , m_delegate(new JVTableDelegate(this))
    , m_table(new JVTableView)
    , m_columns(nullptr)
    , m_addButton(new QToolButton)
    , m_removeButton(new QToolButton)
    , m_importButton(new QToolButton)
    , m_importStatus(new QLabel)
{
    setObjectName(QStringLiteral("JVTemplatesViewController"));
    setFeatures(QDockWidget::DockWidgetClosable);
    setAllowedAreas(Qt::RightDockWidgetArea);

    m_table->setModel(m_controller.model());
    // This has to follow setModel, which gives the view a new selection model of its own and would
    // replace the controller's.
    m_table->setSelectionModel(m_controller.selection());
    m_table->setItemDelegate(m_delegate);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setDragDropMode(QAbstractItemView::InternalMove);
    // A table view by default drops onto a cell and overwrites it; with this off, a dragged row
    // lands between rows, as reordering needs.
    m_table->setDragDropOverwriteMode(false);
    m_table->setDropIndicatorShown(true);
    m_table->setDefaultDropAction(Qt::MoveAction);
    m_table->verticalHeader()->hide();
    m_table->setTypingColumn(0);
    m_table->setPlaceholderText(tr("No templates yet. Add them with +, or copy the running "
                                   "order as text and choose Import \u25b8 Import from "
                                   "Clipboard.\n\n") +
                                JVTemplatesViewController::runningOrderFormat());
    // The title is what the host reads during the show: it takes the room, the link gives way.
    m_columns = new JVTableColumns(
        m_table,
        {{QStringLiteral("title"), JVTableColumns::Kind::Stretching, {}, false, 0, false},
         {QStringLiteral("link"), JVTableColumns::Kind::Flexible, {}, false, 16, false}});

    m_addButton->setText(QStringLiteral("+"));
    m_addButton->setToolTip(tr("Add a template"));
    m_removeButton->setText(QStringLiteral("\u2212"));
    m_removeButton->setToolTip(tr("Remove the selected template"));
    m_importButton->setText(tr("Import"));
    m_importButton->setToolTip(tr("Import a running order"));
    // DocumentWindowTest triggers the first action of this menu, so an entry placed ahead of the
    // clipboard import changes what that test runs.
    auto *importMenu = new QMenu(m_importButton);
    importMenu->addAction(
        tr("Import from &Clipboard"), this, &JVTemplatesDrawer::importFromPasteboard);
    m_importButton->setMenu(importMenu);
    // A press opens the menu at once, which is why the import button has no clicked connection
    // like the other two.
    m_importButton->setPopupMode(QToolButton::InstantPopup);
    connect(m_addButton, &QToolButton::clicked, this, &JVTemplatesDrawer::addTemplate);
    connect(
        m_removeButton, &QToolButton::clicked, this, &JVTemplatesDrawer::removeSelectedTemplate);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch();
    buttons->addWidget(m_importButton);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 4);
    m_importStatus->setObjectName(QStringLiteral("importStatus"));
    m_importStatus->setWordWrap(true);
    // Hidden explicitly, so that showing the dock does not bring up an empty label with the rest
    // of its content.
    m_importStatus->hide();
    layout->addWidget(m_table);
    layout->addWidget(m_importStatus);
    layout->addLayout(buttons);
    // The layout is already filled here: it made the table, label and buttons children of the
    // content widget, which now becomes the dock's, so Qt deletes them with the drawer.
    setWidget(content);

    connect(&m_controller,
            &JVTemplatesViewController::editRequested,
            this,
            &JVTemplatesDrawer::beginEditingCell);
    // What an import read is news until the list changes again (a template typed, taken by a
    // chapter, removed): then it would speak of a list that is no longer there.
    QAbstractItemModel *templates = m_controller.model();
    // The label itself is the receiver, so Qt drops these connections when it is destroyed, even
    // if the model lives on.
    connect(templates, &QAbstractItemModel::rowsInserted, m_importStatus, &QWidget::hide);
    connect(templates, &QAbstractItemModel::rowsRemoved, m_importStatus, &QWidget::hide);
    connect(templates, &QAbstractItemModel::rowsMoved, m_importStatus, &QWidget::hide);
    connect(templates, &QAbstractItemModel::modelReset, m_importStatus, &QWidget::hide);
}

// Child widgets are destroyed in the base class destructor, after this body, so the table still
// exists here.
JVTemplatesDrawer::~JVTemplatesDrawer()
{
    // Before the table it watches.
    delete m_columns;
}

// Defined here because the header only forward declares JVTableView, and the conversion to
// QTableView needs the full class.
QTableView *JVTemplatesDrawer::tableView() const
{
    return m_table;
}

qsizetype JVTemplatesDrawer::selectedRow() const
{
    return m_controller.selectedRow();
}

void JVTemplatesDrawer::beginEditingCell(const QString &columnIdentifier, qsizetype row)
{
    // An unknown identifier gives -1, which max turns into 0, so the first column is opened
    // instead of none.
    const int column = std::max(
        0, static_cast<int>(JVTemplatesTableModel::columnIdentifiers.indexOf(columnIdentifier)));
    const QModelIndex index = m_controller.model()->index(static_cast<int>(row), column);
    if (!index.isValid())
        return;
    // Making the cell current first also selects its row in the shared selection model, so the
    // controller's selection follows the cell being edited. A row outside the list has already
    // returned above.
    m_table->setCurrentIndex(index);
    m_table->edit(index);
}

void JVTemplatesDrawer::addTemplate()
{
    m_controller.addTemplate();
}

void JVTemplatesDrawer::removeSelectedTemplate()
{
    m_controller.removeSelectedTemplate();
}

// Checks both ends: with three templates rows 0 to 2 pass, while a negative row (nothing selected)
// and row 3 do not. An empty list refuses every row.
bool JVTemplatesDrawer::canRemoveTemplate() const
{
    const qsizetype selected = m_controller.selectedRow();
    return selected >= 0 && selected < m_controller.chapterManager().count();
}

void JVTemplatesDrawer::importFromPasteboard()
{
    QString refusal;
    const qsizetype read = m_controller.importFromStrings(plainTextPasteboardItems(), &refusal);
    // A refusal is reported first, whatever count came back with it; only without one does the
    // count choose between the singular, the plural and the format hint.
    if (!refusal.isEmpty())
        m_importStatus->setText(tr("Nothing was imported from the clipboard. %1").arg(refusal));
    else if (read == 1)
        m_importStatus->setText(tr("Imported 1 template from the clipboard."));
    else if (read > 1)
        m_importStatus->setText(tr("Imported %1 templates from the clipboard.").arg(read));
    else
        m_importStatus->setText(tr("The clipboard holds no templates. ") +
                                JVTemplatesViewController::runningOrderFormat());
    // Shown last on purpose: rows inserted by the import have already hidden the label through the
    // model's signals, and a label shown before the import would vanish with them.
    m_importStatus->show();
}

void JVTemplatesDrawer::commitPendingEdits()
{
    m_delegate->commitOpenEditor();
}

std::optional<JVCellTyping> JVTemplatesDrawer::typing() const
{
    return m_delegate->workInProgress(m_controller.chapterManager(),
                                      JVTemplatesTableModel::columnIdentifiers);
}

// The typing has to be looked up in the same chapter list and column identifiers that typing()
// recorded it with.
bool JVTemplatesDrawer::resumeTyping(const JVCellTyping &typing)
{
    return m_delegate->resumeTyping(
        m_table, m_controller.chapterManager(), JVTemplatesTableModel::columnIdentifiers, typing);
}

QStringList JVTemplatesDrawer::plainTextPasteboardItems() const
{
    // The clipboard holds one text item here; an empty one counts as none.
    const QString text = QApplication::clipboard()->text();
    // Text holding several lines stays one item: "- Intro\n- News\n" is passed on as a single
    // string, and splitting it into two templates is left to the controller. A clipboard with only
    // an image also gives empty text, and so an empty list.
    return text.isEmpty() ? QStringList() : QStringList{text};
}
