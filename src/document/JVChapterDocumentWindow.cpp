/*
 * Shows one chapter document in a main window and passes the user's actions back to it. The table
 * model keeps no chapters: each cell read, edit and enabled check goes straight to the document,
 * which answers by column name and row. The document in turn drives the window through the view
 * interface, for reloads, selection, clock texts and toolbar items. Selection is held together by
 * m_lastSelectedRow, which lets the table restore a row after a reload or a cleared selection. The
 * window shares ownership of the document, so the widgets that read it must be gone before that
 * reference is released.
 */
#include "document/JVChapterDocumentWindow.h"

#include "document/JVChapterDocument.h"
#include "templates/JVTemplatesDrawer.h"
#include "templates/JVTemplatesViewController.h"

#include <QAbstractTableModel>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace {
// A name's position in this list is its column number in the model, so names and numbers are
// converted through it in both directions.
const QStringList &columns()
{
    return JVChapterDocumentWindow::columnIdentifiers;
}
} // namespace

// The chapter table's rows, read from the document on demand: the table holds no copy.
class JVChapterTableModel : public QAbstractTableModel
{
public:
    JVChapterTableModel(JVChapterDocument &document, QObject *parent)
        : QAbstractTableModel(parent)
        , m_document(document)
    {}

    // A model reset makes cells be read afresh, but it also clears the view's selection without a
    // selectionChanged signal. That is why reloadTable selects a row again itself.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }
    void setFont(const QFont &font)
    {
        // The font reaches the cells through Qt::FontRole, so the reload is what makes the view
        // ask for it again.
        m_font = font;
        reload();
    }

    int rowCount(const QModelIndex &parent) const override
    {
        // A valid parent means a cell, and cells have no children in a flat table.
        return parent.isValid() ? 0 : static_cast<int>(m_document.numberOfRowsInTableView());
    }
    int columnCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(columns().size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const QString &column = columns().at(index.column());
        if (role == Qt::FontRole)
            return m_font;
        // The enabled column answers only with a check state. Returning nothing for the display
        // role keeps "true" or "false" from being drawn beside the box.
        if (column == QLatin1String("enabled")) {
            if (role != Qt::CheckStateRole)
                return {};
            return m_document.tableViewObjectValueForTableColumnRow(column, index.row()).toBool()
                       ? Qt::Checked
                       : Qt::Unchecked;
        }
        if (role == Qt::TextAlignmentRole && column != QLatin1String("title") &&
            column != QLatin1String("link"))
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        // Display and edit roles give the same value, so an editor opens with the text the cell
        // was showing.
        return m_document.tableViewObjectValueForTableColumnRow(column, index.row());
    }
    // True means the value was handed to the document, not that it was accepted: a time that
    // cannot be read is still refused there, with an alert.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        const QString &column = columns().at(index.column());
        if (column == QLatin1String("enabled")) {
            if (role != Qt::CheckStateRole)
                return false;
            // The view sends a Qt::CheckState, while the document expects a bool, so the
            // comparison converts it.
            m_document.tableViewSetObjectValueForTableColumnRow(
                value.toInt() == Qt::Checked, column, index.row());
        } else if (role == Qt::EditRole) {
            m_document.tableViewSetObjectValueForTableColumnRow(value, column, index.row());
        } else {
            return false;
        }
        return true;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // The order must follow columnIdentifiers, since a section number picks the title by
        // position. A section beyond the list gives an empty string.
        static const QStringList titles{QObject::tr("#"),
                                        QObject::tr("On"),
                                        QObject::tr("Time"),
                                        QObject::tr("Title"),
                                        QObject::tr("Link"),
                                        QObject::tr("Duration")};
        return titles.value(section);
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        const QString &column = columns().at(index.column());
        Qt::ItemFlags flags = Qt::ItemIsSelectable;
        // Without ItemIsEnabled the view lets nobody toggle or edit the cell. The document uses
        // this to lock the check box of a chapter with a negative time.
        if (m_document.tableViewIsCellEnabled(column, index.row()))
            flags |= Qt::ItemIsEnabled;
        // The number and duration columns get neither flag, since both are worked out from the
        // list and cannot be typed.
        if (column == QLatin1String("enabled"))
            flags |= Qt::ItemIsUserCheckable;
        else if (column == QLatin1String("time") || column == QLatin1String("title") ||
                 column == QLatin1String("link"))
            flags |= Qt::ItemIsEditable;
        return flags;
    }

private:
    JVChapterDocument &m_document;
    QFont m_font;
};

// The document must not be null, because the model and the drawer are built from it right away.
// The parameter has been moved from by then, so everything reads m_document instead.
JVChapterDocumentWindow::JVChapterDocumentWindow(std::shared_ptr<JVChapterDocument> document,
                                                 QWidget *parent)
    : QMainWindow(parent)
    , m_document(std::move(document))
    , m_model(new JVChapterTableModel(*m_document, this))
    , m_table(new QTableView)
    , m_drawer(new JVTemplatesDrawer(m_document->templateViewController(), this))
    , m_clockLabel(new QLabel)
    , m_durationLabel(new QLabel)
{
    setObjectName(JVChapterDocument::windowNibName());
    // An accepted close deletes the window, and with it the window's reference to the document.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1100, 560);

    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Column numbers here are positions in columnIdentifiers, so a reordered list needs these
    // widths and the stretched column 3, the title, changed as well.
    m_table->setColumnWidth(0, 40);
    m_table->setColumnWidth(1, 36);
    m_table->setColumnWidth(2, 140);
    m_table->setColumnWidth(3, 280);
    m_table->setColumnWidth(4, 220);
    m_table->setColumnWidth(5, 90);
    m_table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    setCentralWidget(m_table);
    // This has to follow setModel, which gives the table a new selection model; a connection made
    // earlier would not be to the one in use.
    connect(m_table->selectionModel(),
            &QItemSelectionModel::selectionChanged,
            this,
            &JVChapterDocumentWindow::keepOneRowSelected);

    auto *toolbar = addToolBar(tr("Recording"));
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->setIconSize(QSize(32, 32));
    m_recordAction = toolbar->addAction(QIcon(QStringLiteral(":/images/StartButton")), tr("Start"));
    // The number stored in each action is the tag that validateToolbarItems passes to the document
    // to ask whether the item is enabled.
    m_recordAction->setData(1);
    m_removeAction =
        toolbar->addAction(QIcon(QStringLiteral(":/images/RemoveButton")), tr("Remove"));
    m_removeAction->setData(JVChapterDocument::RemoveItemTag);
    m_addAction = toolbar->addAction(QIcon(QStringLiteral(":/images/AddButton")), tr("Add"));
    m_addAction->setData(JVChapterDocument::AddItemTag);
    connect(
        m_recordAction, &QAction::triggered, this, [this] { m_document->recordButtonPressed(); });
    connect(
        m_addAction, &QAction::triggered, this, [this] { m_document->addChapterButtonPressed(); });
    connect(
        m_removeAction, &QAction::triggered, this, [this] { m_document->deleteButtonPressed(); });

    // The expanding spacer takes up the free width and so pushes the clock and the drawer item to
    // the far end of the toolbar.
    auto *spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    auto *clock = new QWidget;
    auto *clockLayout = new QVBoxLayout(clock);
    clockLayout->setContentsMargins(8, 0, 8, 0);
    clockLayout->setSpacing(0);
    QFont clockFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    clockFont.setPointSizeF(clockFont.pointSizeF() * 1.8);
    m_clockLabel->setFont(clockFont);
    m_clockLabel->setAlignment(Qt::AlignCenter);
    // A fixed size in both directions keeps each tick from laying the toolbar (and with it the
    // main window) out again: a new text then only repaints the label.
    const QFontMetrics clockMetrics(clockFont);
    // The sample text sets the width, with room for three digits of hours; a fixed-pitch font
    // keeps the digits from shifting as they change.
    m_clockLabel->setFixedSize(clockMetrics.horizontalAdvance(QStringLiteral("000:00:00.0")) + 8,
                               clockMetrics.height() + 2);
    m_durationLabel->setAlignment(Qt::AlignCenter);
    const QFontMetrics durationMetrics(m_durationLabel->font());
    m_durationLabel->setFixedSize(durationMetrics.horizontalAdvance(QStringLiteral("-000:00:00")) +
                                      8,
                                  durationMetrics.height() + 2);
    clockLayout->addWidget(m_clockLabel);
    clockLayout->addWidget(m_durationLabel, 0, Qt::AlignHCenter);
    toolbar->addWidget(clock);
    m_drawerAction = toolbar->addAction(QIcon(QStringLiteral(":/images/Drawer")), tr("Templates"));
    m_drawerAction->setData(4);
    connect(m_drawerAction, &QAction::triggered, this, [this] { m_document->toggleDrawer(); });

    addDockWidget(Qt::RightDockWidgetArea, m_drawer);

    // The document may call back into the view as soon as it has it, so this waits until the
    // widgets, actions and drawer exist.
    m_document->windowControllerDidLoadNib(this);
    // The table keeps a row selected whenever it has rows, from the start.
    if (m_document->numberOfRowsInTableView() > 0)
        selectRow(0);
    // Selecting a row already validates the items, but an empty table selects nothing and still
    // needs their first state.
    validateToolbarItems();
    updateTitle();
}

JVChapterDocumentWindow::~JVChapterDocumentWindow()
{
    // The document may have been given another view since, and that one must not be detached.
    if (m_document->view() == this)
        m_document->windowControllerDidLoadNib(nullptr);
    // The window may hold the last reference to its document: the views that read the document
    // go now, before the document goes with the members and long before Qt deletes children.
    delete m_drawer;
    // The model is left for Qt to delete as a child of the window. With its view gone, nothing
    // asks it for data once the document is released.
    delete m_table;
}

void JVChapterDocumentWindow::updateTitle()
{
    // Qt replaces the [*] mark with its modified sign while setWindowModified is true, and with
    // nothing otherwise.
    setWindowTitle(m_document->displayName() + QStringLiteral("[*] \u2014 Jelvane"));
    setWindowModified(m_document->isDocumentEdited());
}

void JVChapterDocumentWindow::closeEvent(QCloseEvent *event)
{
    // Accepting comes first so that a receiver can still call ignore() on the same event and keep
    // the window open. The event lives only during this call, so the receiver has to decide within
    // the signal.
    event->accept();
    emit closeRequested(event);
}

void JVChapterDocumentWindow::reloadTable()
{
    // Read before the reload, which clears the selection. With row 4 selected and only three rows
    // left afterwards, the clamp picks row 2. If nothing was selected, the last known row is used,
    // and -1 becomes row 0.
    const qsizetype selected = selectedRow();
    m_model->reload();
    // A reload keeps the selected row, as far as the table still has it.
    const qsizetype rows = m_document->numberOfRowsInTableView();
    if (rows > 0)
        selectRow(std::clamp<qsizetype>(selected < 0 ? m_lastSelectedRow : selected, 0, rows - 1));
    validateToolbarItems();
}

qsizetype JVChapterDocumentWindow::selectedRow() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void JVChapterDocumentWindow::selectRow(qsizetype row)
{
    // A row outside the table is ignored and the present selection stays.
    if (row < 0 || row >= m_document->numberOfRowsInTableView())
        return;
    m_table->selectRow(static_cast<int>(row));
}

// Runs on each selection change the table signals, including those caused by its own selectRow
// call. Only a row that differs from the last one is passed on to the document.
void JVChapterDocumentWindow::keepOneRowSelected()
{
    const qsizetype selected = selectedRow();
    const qsizetype rows = m_document->numberOfRowsInTableView();
    if (selected < 0 && rows > 0) {
        // The table refuses an empty selection once it has rows.
        m_table->selectRow(static_cast<int>(std::clamp<qsizetype>(m_lastSelectedRow, 0, rows - 1)));
        // The selectRow call above has already entered this slot again. If it restored the same
        // row as before, that inner call found no change and the document hears nothing.
        return;
    }
    if (selected == m_lastSelectedRow)
        return;
    // Stored before the document is told, so a selection of the same row made in response ends at
    // the check above instead of looping. With an empty table this stores -1.
    m_lastSelectedRow = selected;
    validateToolbarItems();
    m_document->tableViewSelectionDidChange();
}

void JVChapterDocumentWindow::beginEditingCell(const QString &columnIdentifier, qsizetype row)
{
    // An unknown name gives -1 from indexOf, raised here to the first column. A row outside the
    // table gives an invalid index and nothing is edited.
    const int column = std::max(0, static_cast<int>(columns().indexOf(columnIdentifier)));
    const QModelIndex index = m_model->index(static_cast<int>(row), column);
    if (!index.isValid())
        return;
    // Making the cell current first also selects its row, so the selection and the open editor
    // agree.
    m_table->setCurrentIndex(index);
    m_table->edit(index);
}

void JVChapterDocumentWindow::setTimeText(const QString &clock,
                                          const QString &currentChapterDuration)
{
    // Ten times a second while recording: repaint only what changed.
    if (m_clockLabel->text() != clock)
        m_clockLabel->setText(clock);
    if (m_durationLabel->text() != currentChapterDuration)
        m_durationLabel->setText(currentChapterDuration);
}

void JVChapterDocumentWindow::setRecordItem(const QString &imageName, const QString &label)
{
    // The image name is a bare resource name, completed here with the images prefix.
    m_recordAction->setIcon(QIcon(QStringLiteral(":/images/") + imageName));
    m_recordAction->setText(label);
}

void JVChapterDocumentWindow::setAddItem(const QString &imageName, const QString &label)
{
    m_addAction->setIcon(QIcon(QStringLiteral(":/images/") + imageName));
    m_addAction->setText(label);
}

void JVChapterDocumentWindow::validateToolbarItems()
{
    for (QAction *action : {m_recordAction, m_addAction, m_removeAction, m_drawerAction})
        action->setEnabled(m_document->validateToolbarItem(action->data().toInt()));
}

void JVChapterDocumentWindow::setTableFont(double pointSize, double rowHeight)
{
    QFont font = m_table->font();
    // Qt accepts only point sizes above zero, so any other value keeps the table's own size. The
    // result goes to the model and not to the table, which leaves that size unchanged for later
    // calls.
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    m_model->setFont(font);
    // Fixed mode makes every row take the default height set below. A height of 17 points at 96
    // dpi gives 17 * 96 / 72 = 22.67, rounded to 23 pixels.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The height is given in points, like the font.
    m_table->verticalHeader()->setDefaultSectionSize(
        static_cast<int>(std::lround(rowHeight * logicalDpiY() / 72.0)));
}

void JVChapterDocumentWindow::setDrawerOpen(bool open)
{
    m_drawer->setVisible(open);
}

bool JVChapterDocumentWindow::isDrawerOpen() const
{
    // isHidden and not isVisible: a drawer inside a window that is not on screen yet is not
    // visible, but still counts as open unless it was hidden itself.
    return !m_drawer->isHidden();
}
