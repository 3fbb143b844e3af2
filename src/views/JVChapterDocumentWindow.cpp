// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/JVChapterDocumentWindow.h"

#include "document/JVChapterDocument.h"
#include "document/JVChapterTableModel.h"
#include "document/JVDocumentEnvironment.h"
#include "icons/JVIcons.h"
#include "templates/JVTemplatesViewController.h"
#include "views/JVClockLabel.h"
#include "views/JVCompactWindow.h"
#include "views/JVDocumentWindowLayout.h"
#include "views/JVMessageBar.h"
#include "views/JVRecordingState.h"
#include "views/JVRepaintPacer.h"
#include "views/JVTableColumns.h"
#include "views/JVTableDelegate.h"
#include "views/JVTableView.h"
#include "views/JVTemplatesDrawer.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// The widest texts the toolbar clock and the duration below it show.
const QString kWidestClock = QStringLiteral("000:00:00.0");
const QString kWidestDuration = QStringLiteral("-000:00:00");
// The clock's size against the desktop font at the window's first width; it grows with the
// window up to the largest factor, so that it reads from across the room on a wide screen.
constexpr double kClockScale = 1.8;
// With the reference width of 1100 the factor is 1.8 at the first size, 3.6 at 2200 pixels, and it
// stops growing near 2444.
constexpr double kLargestClockScale = 4.0;
constexpr int kClockReferenceWidth = 1100;
} // namespace

JVChapterDocumentWindow::JVChapterDocumentWindow(std::shared_ptr<JVChapterDocument> document,
                                                 QWidget *parent)
    : QMainWindow(parent)
    , m_document(std::move(document))
    , m_delegate(new JVTableDelegate(this))
    , m_table(new JVTableView)
    , m_columns(nullptr)
    , m_refreshTimer(new QTimer(this))
    , m_saveProblemBar(new QWidget)
    , m_saveProblemLabel(new QLabel)
    , m_retryButton(new QPushButton(tr("Retry")))
    , m_reloadButton(new QPushButton(tr("Reload")))
    , m_saveAsButton(new QPushButton(tr("Save As\u2026")))
    , m_drawer(new JVTemplatesDrawer(m_document->templateViewController(), this))
    , m_stateLabel(new QLabel)
    , m_clockLabel(new JVClockLabel)
    , m_durationLabel(new QLabel)
    , m_recorderLabel(new QLabel)
    , m_quitBar(JVMessageBar::warning(QStringLiteral("quitRefusedBar")))
    , m_pauseAndQuitButton(m_quitBar->addButton(tr("&Pause and Quit")))
    , m_keepRecordingButton(m_quitBar->addButton(tr("&Keep Recording")))
    , m_oscBar(JVMessageBar::warning(QStringLiteral("receivingProblemBar")))
    , m_recorderBar(JVMessageBar::warning(QStringLiteral("recorderNoticeBar")))
    , m_fileNoticeBar(JVMessageBar::warning(QStringLiteral("fileNoticeBar")))
{
    setObjectName(JVChapterDocument::windowObjectName());
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1100, 560);
    new JVRepaintPacer(this);

    m_table->setModel(m_document->chapterModel());
    m_table->setSelectionModel(m_document->chapterSelection());
    m_table->setItemDelegate(m_delegate);
    // Scrolling follows the selection in the paced refresh, not inside each command: moving the
    // scroll bar asks the X server where the pointer is.
    m_table->setAutoScroll(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    m_table->setTypingColumn(JVChapterTableModel::columnOf(QStringLiteral("title")));
    m_columns = JVDocumentWindowLayout::chapterColumns(m_table, m_document.get());

    m_saveProblemBar->setObjectName(QStringLiteral("saveProblemBar"));
    m_saveProblemBar->setAutoFillBackground(true);
    QPalette barPalette = m_saveProblemBar->palette();
    barPalette.setColor(QPalette::Window, QColor(0xf8, 0xd7, 0xda));
    barPalette.setColor(QPalette::WindowText, QColor(0x58, 0x15, 0x1c));
    m_saveProblemBar->setPalette(barPalette);
    m_saveProblemLabel->setWordWrap(true);
    m_saveProblemLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *barLayout = new QHBoxLayout(m_saveProblemBar);
    barLayout->setContentsMargins(8, 4, 8, 4);
    barLayout->addWidget(m_saveProblemLabel, 1);
    barLayout->addWidget(m_retryButton);
    barLayout->addWidget(m_reloadButton);
    barLayout->addWidget(m_saveAsButton);
    connect(m_reloadButton, &QPushButton::clicked, this, &JVChapterDocumentWindow::reloadRequested);
    connect(m_saveAsButton, &QPushButton::clicked, this, &JVChapterDocumentWindow::saveAsRequested);
    m_saveProblemBar->hide();
    connect(
        m_retryButton, &QPushButton::clicked, this, &JVChapterDocumentWindow::retrySaveRequested);

    auto *central = new QWidget;
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    centralLayout->addWidget(m_saveProblemBar);
    centralLayout->addWidget(m_fileNoticeBar);
    connect(m_fileNoticeBar->addButton(tr("Save As\u2026")),
            &QPushButton::clicked,
            this,
            &JVChapterDocumentWindow::saveAsRequested);
    connect(m_fileNoticeBar->addButton(tr("OK")),
            &QPushButton::clicked,
            m_fileNoticeBar,
            &QWidget::hide);
    centralLayout->addWidget(m_quitBar);
    connect(m_pauseAndQuitButton,
            &QPushButton::clicked,
            this,
            &JVChapterDocumentWindow::pauseAndQuitRequested);
    connect(m_keepRecordingButton, &QPushButton::clicked, m_quitBar, &QWidget::hide);
    centralLayout->addWidget(m_oscBar);
    centralLayout->addWidget(m_recorderBar);
    centralLayout->addWidget(m_table, 1);
    setCentralWidget(central);

    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(refreshIntervalMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &JVChapterDocumentWindow::refresh);
    QAbstractItemModel *model = m_document->chapterModel();
    connect(
        model, &QAbstractItemModel::rowsInserted, this, &JVChapterDocumentWindow::scheduleRefresh);
    connect(
        model, &QAbstractItemModel::rowsRemoved, this, &JVChapterDocumentWindow::scheduleRefresh);
    connect(
        model, &QAbstractItemModel::modelReset, this, &JVChapterDocumentWindow::scheduleRefresh);
    connect(model, &QAbstractItemModel::rowsMoved, this, &JVChapterDocumentWindow::scheduleRefresh);
    connect(
        model, &QAbstractItemModel::dataChanged, this, &JVChapterDocumentWindow::scheduleRefresh);
    connect(
        model, &QAbstractItemModel::layoutChanged, this, &JVChapterDocumentWindow::scheduleRefresh);
    connect(m_document->chapterSelection(),
            &QItemSelectionModel::currentChanged,
            this,
            &JVChapterDocumentWindow::scheduleRefresh);
    // A selection lost with its rows (the last chapter removed, another file read) is not
    // announced as a selection change: the items follow the list too. An added row is always
    // selected, which is announced.
    connect(model,
            &QAbstractItemModel::rowsRemoved,
            this,
            &JVChapterDocumentWindow::validateToolbarItems);
    // Connected after the table's own reset, which clears the selection.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        m_document->keepOneRowSelected();
        validateToolbarItems();
    });
    connect(m_document->chapterSelection(),
            &QItemSelectionModel::selectionChanged,
            this,
            &JVChapterDocumentWindow::validateToolbarItems);

    auto *toolbar = addToolBar(tr("Recording"));
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->setIconSize(QSize(32, 32));
    m_recordAction = toolbar->addAction(QIcon(QStringLiteral(":/images/StartButton")), tr("Start"));
    m_recordAction->setData(1);
    m_recordAction->setProperty("baseToolTip", tr("Start or pause the recording clock"));
    // The undo step of a removal is "Delete Chapter": the item uses the same verb.
    m_removeAction =
        toolbar->addAction(QIcon(QStringLiteral(":/images/RemoveButton")), tr("Delete"));
    m_removeAction->setData(JVChapterDocument::RemoveItemTag);
    m_removeAction->setProperty("baseToolTip", tr("Delete the selected chapter"));
    m_addAction = toolbar->addAction(QIcon(QStringLiteral(":/images/AddButton")), tr("Add"));
    m_addAction->setData(JVChapterDocument::AddItemTag);
    m_addAction->setProperty("baseToolTip",
                             tr("Set a chapter at the clock reading, titled with the next "
                                "template (a blank one when none is left)"));
    m_blankChapterAction =
        toolbar->addAction(QIcon(QStringLiteral(":/images/BlankChapter")), tr("Blank"));
    m_blankChapterAction->setData(JVChapterDocument::AddItemTag);
    m_blankChapterAction->setProperty(
        "baseToolTip", tr("Set a blank chapter at the clock reading and type its title"));
    connect(m_blankChapterAction, &QAction::triggered, this, [this] {
        m_document->addBlankChapterAtCurrentTime();
    });
    connect(m_recordAction, &QAction::triggered, this, [this] { m_document->toggleRecording(); });
    connect(
        m_addAction, &QAction::triggered, this, [this] { m_document->addChapterAtCurrentTime(); });
    connect(
        m_removeAction, &QAction::triggered, this, [this] { m_document->removeSelectedChapter(); });

    // The clock leads a toolbar of its own, the last in the line, which is stretched to the
    // window's edge. A toolbar always shows its first item: however narrow the window, the clock
    // stays, and the other items go into the toolbars' overflow menus.
    auto *clockBar = addToolBar(tr("Clock"));
    clockBar->setObjectName(QStringLiteral("clockToolbar"));
    clockBar->setMovable(false);
    clockBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    clockBar->setIconSize(toolbar->iconSize());
    // The room to the left of the clock, as wide as there is.
    auto *clockItem = new QWidget;
    clockItem->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *clockRow = new QHBoxLayout(clockItem);
    clockRow->setContentsMargins(0, 0, 0, 0);
    clockRow->addStretch();
    auto *clock = new QWidget;
    clockRow->addWidget(clock);
    auto *clockLayout = new QVBoxLayout(clock);
    clockLayout->setContentsMargins(8, 0, 8, 0);
    clockLayout->setSpacing(0);
    m_clockLabel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_clockLabel->setAlignment(Qt::AlignCenter);
    fitClockToWindow();
    QFont stateFont = m_stateLabel->font();
    stateFont.setBold(true);
    stateFont.setCapitalization(QFont::AllUppercase);
    m_stateLabel->setFont(stateFont);
    m_stateLabel->setAlignment(Qt::AlignCenter);
    m_durationLabel->setAlignment(Qt::AlignCenter);
    // Fixed sizes keep each tick from laying the toolbar (and with it the main window) out
    // again: a new text then only repaints its label.
    const QFontMetrics smallMetrics(m_durationLabel->font());
    const QFontMetrics stateMetrics(stateFont);
    const int smallWidth =
        std::max({smallMetrics.horizontalAdvance(kWidestDuration),
                  stateMetrics.horizontalAdvance(
                      QCoreApplication::translate("JVRecordingState", "Recording").toUpper()),
                  stateMetrics.horizontalAdvance(
                      QCoreApplication::translate("JVRecordingState", "Paused").toUpper())}) +
        8;
    m_durationLabel->setFixedSize(smallWidth, smallMetrics.height() + 2);
    m_stateLabel->setFixedSize(smallWidth, stateMetrics.height() + 2);
    auto *details = new QHBoxLayout;
    details->setSpacing(6);
    details->addStretch();
    details->addWidget(m_stateLabel);
    details->addWidget(m_durationLabel);
    details->addStretch();
    clockLayout->addWidget(m_clockLabel, 0, Qt::AlignHCenter);
    clockLayout->addLayout(details);
    clockBar->addWidget(clockItem);
    // Beside the clock: whether the recorder leads it.
    m_recorderLabel->setObjectName(QStringLiteral("recorderStatus"));
    m_recorderLabel->setContentsMargins(4, 0, 8, 0);
    QAction *recorderItem = clockBar->addWidget(m_recorderLabel);
    const auto showRecorderStatus = [this, recorderItem] {
        const QString status = m_document->recorderStatus();
        const QString notice = m_document->recorderNotice();
        m_recorderLabel->setText(notice.isEmpty() ? status : status + QStringLiteral(" \u26a0"));
        m_recorderLabel->setToolTip(notice);
        recorderItem->setVisible(!status.isEmpty());
        m_recorderBar->showMessage(notice);
    };
    connect(m_document.get(), &JVChapterDocument::recorderStatusChanged, this, showRecorderStatus);
    showRecorderStatus();
    m_drawerAction =
        clockBar->addAction(JVIcons::symbolic(QStringLiteral("templates")), tr("Templates"));
    m_drawerAction->setData(4);
    m_drawerAction->setProperty("baseToolTip", tr("Show or hide the running order"));
    connect(m_drawerAction, &QAction::triggered, this, &JVChapterDocumentWindow::toggleDrawer);
    m_compactAction =
        clockBar->addAction(QIcon(QStringLiteral(":/images/CompactMode")), tr("Compact"));
    m_compactAction->setData(5);
    m_compactAction->setCheckable(true);
    m_compactAction->setProperty("baseToolTip",
                                 tr("Show the clock and the chapter buttons in a small window "
                                    "that stays above the others"));
    connect(m_compactAction, &QAction::triggered, this, &JVChapterDocumentWindow::setCompactMode);
    for (QAction *item : toolbar->actions() + clockBar->actions()) {
        if (item->property("baseToolTip").isValid())
            showShortcutInToolTip(item, QKeySequence());
    }

    addDockWidget(Qt::RightDockWidgetArea, m_drawer);
    // With the drawer open in a narrow window, the drawer gives way before the chapters do: the
    // table keeps room for its number, flag, time and the start of a title.
    connect(m_drawer, &QDockWidget::visibilityChanged, this, [this] {
        m_table->setMinimumWidth(m_drawer->isHidden() ? 0 : fontMetrics().averageCharWidth() * 40);
    });
    setDrawerOpen(false);

    JVChapterDocument *doc = m_document.get();
    connect(doc, &JVChapterDocument::timeTextChanged, this, &JVChapterDocumentWindow::setTimeText);
    connect(
        doc, &JVChapterDocument::recordItemChanged, this, &JVChapterDocumentWindow::setRecordItem);
    connect(doc, &JVChapterDocument::addItemChanged, this, &JVChapterDocumentWindow::setAddItem);
    connect(
        doc, &JVChapterDocument::tableFontChanged, this, &JVChapterDocumentWindow::setTableFont);
    connect(doc, &JVChapterDocument::editRequested, this, &JVChapterDocumentWindow::editRequested);
    connect(doc,
            &JVChapterDocument::timeEntryRefused,
            this,
            &JVChapterDocumentWindow::offerTimeEntryAgain,
            Qt::QueuedConnection);
    connect(doc,
            &JVChapterDocument::recordingChanged,
            this,
            &JVChapterDocumentWindow::validateToolbarItems);
    connect(doc,
            &JVChapterDocument::recordingChanged,
            this,
            &JVChapterDocumentWindow::showRecordingState);
    connect(doc,
            &JVChapterDocument::pendingEditsCommitRequested,
            this,
            &JVChapterDocumentWindow::commitPendingEdits);
    connect(
        doc, &JVChapterDocument::editedStateChanged, this, &JVChapterDocumentWindow::updateTitle);
    connect(
        doc, &JVChapterDocument::displayNameChanged, this, &JVChapterDocumentWindow::updateTitle);
    m_document->refreshViews();
    // The table keeps a row selected whenever it has rows, from the start.
    if (m_document->selectedRow() < 0)
        m_document->selectRow(0);
    validateToolbarItems();
    showRecordingState();
    updateTitle();
    JVDocumentWindowLayout::restore(*this);
}

JVChapterDocumentWindow::~JVChapterDocumentWindow()
{
    // It has no parent, so Qt would not delete it, and it refers to the document that may go with
    // this window.
    delete m_compactWindow;
    // The window may hold the last reference to its document: the views that read the document
    // go now, before the document goes with the members and long before Qt deletes children.
    delete m_drawer;
    // Goes before the table it was made for.
    delete m_columns;
    delete m_table;
}

void JVChapterDocumentWindow::updateTitle()
{
    // The "[*]" marks where Qt puts its sign for unsaved changes, and it shows only while the
    // window is set as modified. Both texts go into one arg() call, so a document name that
    // contains "%2" is not filled in by mistake.
    const QString state = JVRecordingState::text(*m_document);
    const QString name = m_document->displayName();
    const QString title = state.isEmpty()
                              ? name + QStringLiteral("[*] \u2014 Jelvane")
                              : QStringLiteral("%1[*] \u2014 %2 \u2014 Jelvane").arg(name, state);
    if (windowTitle() != title)
        setWindowTitle(title);
    const bool edited = m_document->isDocumentEdited();
    // The compact window gets the name without the recording state. It exists only after compact
    // mode was first used.
    if (m_compactWindow) {
        m_compactWindow->setWindowName(name);
        m_compactWindow->setWindowModified(edited);
    }
    if (isWindowModified() != edited)
        setWindowModified(edited);
}

bool JVChapterDocumentWindow::event(QEvent *event)
{
    // Sent before Qt handles the event, which still takes its normal course.
    if (event->type() == QEvent::WindowActivate)
        emit activated();
    return QMainWindow::event(event);
}

void JVChapterDocumentWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    fitClockToWindow();
}

void JVChapterDocumentWindow::fitClockToWindow()
{
    // With a 10 point font, a width of 1100 gives 18 points. At 1500 the factor is about 2.45, so
    // 24.55 points are rounded to 24.5. Narrower windows keep the factor 1.8.
    const double base = QFontDatabase::systemFont(QFontDatabase::FixedFont).pointSizeF();
    const double scale =
        std::clamp(kClockScale * width() / kClockReferenceWidth, kClockScale, kLargestClockScale);
    // Steps of a quarter point: a window dragged wider re-lays the toolbar out only now and then.
    const double size = std::round(base * scale * 4.0) / 4.0;
    // Both values are results of the same rounding, so comparing them exactly is enough to skip a
    // resize that changes nothing.
    if (size == m_clockPointSize)
        return;
    m_clockPointSize = size;
    QFont clockFont = m_clockLabel->font();
    clockFont.setPointSizeF(size);
    m_clockLabel->setFont(clockFont);
    const QFontMetrics clockMetrics(clockFont);
    // Sized for the widest reading rather than the current one, so the label keeps its place as
    // the digits change.
    m_clockLabel->setFixedSize(clockMetrics.horizontalAdvance(kWidestClock) + 8,
                               clockMetrics.height() + 2);
}

// Brings the state label, the colours, the quit bar and the title in line with the document. It
// runs at each recordingChanged signal and once from the constructor.
void JVChapterDocumentWindow::showRecordingState()
{
    const QString state = JVRecordingState::text(*m_document);
    if (m_stateLabel->text() != state)
        m_stateLabel->setText(state);
    const QColor colour = JVRecordingState::colour(*m_document, palette());
    JVRecordingState::paintLabels({m_stateLabel, m_clockLabel}, colour);
    // A recording that paused takes away the reason the quit was refused.
    if (!m_document->isRecording())
        m_quitBar->hide();
    updateTitle();
}

// The compact window is created at the first switch to it and afterwards only hidden, so it keeps
// its place on the screen. Switching off before it ever existed just clears the check mark and
// sends the signal.
void JVChapterDocumentWindow::setCompactMode(bool on)
{
    if (on && !m_compactWindow) {
        // A window of its own, not a child: minimising this one must leave it on screen.
        m_compactWindow = new JVCompactWindow(*m_document);
        // The actions may have been set before this window existed; they were kept for this
        // moment.
        m_compactWindow->addActions(m_compactWindowActions);
        m_compactWindow->setWindowName(m_document->displayName());
        m_compactWindow->setWindowModified(m_document->isDocumentEdited());
        // Closing the small window also clears the toolbar's check mark and tells the listeners.
        connect(m_compactWindow, &JVCompactWindow::closed, this, [this] { setCompactMode(false); });
        connect(m_compactWindow,
                &JVCompactWindow::activated,
                this,
                &JVChapterDocumentWindow::activated);
        // The new window has heard nothing from the document yet, so the current state is
        // announced once more. This window hears it too, but its setters skip what has not
        // changed.
        m_document->refreshViews();
        // Out of the way at first: the top right corner, where the recording program's own
        // controls seldom are. The host moves it from there; the window manager keeps it.
        if (const QScreen *where = screen()) {
            const QRect room = where->availableGeometry();
            // On a screen 1920 pixels wide starting at 0, right() is 1919, so a window 300 wide
            // lands at x 1595, which leaves 24 pixels beside it.
            m_compactWindow->move(room.right() - m_compactWindow->width() - 24, room.top() + 24);
        }
    }
    if (m_compactAction->isChecked() != on)
        m_compactAction->setChecked(on);
    if (m_compactWindow) {
        if (on) {
            m_compactWindow->show();
            m_compactWindow->raise();
            m_compactWindow->activateWindow();
        } else {
            m_compactWindow->hide();
        }
    }
    // Sent on each call, even if the mode was already the one asked for.
    emit compactModeChanged(on);
}

bool JVChapterDocumentWindow::isCompactMode() const
{
    return m_compactWindow && m_compactWindow->isVisible();
}

void JVChapterDocumentWindow::setCompactWindowActions(const QList<QAction *> &actions)
{
    // Kept because the compact window may not exist yet; setCompactMode() adds them when it
    // creates it.
    m_compactWindowActions = actions;
    if (m_compactWindow)
        m_compactWindow->addActions(actions);
}

void JVChapterDocumentWindow::showShortcutInToolTip(QAction *item, const QKeySequence &sequence)
{
    // Builds on the stored base text, never on the current tooltip: "Delete the selected chapter"
    // with Ctrl+D becomes "Delete the selected chapter (Ctrl+D)", and an empty sequence brings
    // back the base.
    const QString base = item->property("baseToolTip").toString();
    item->setToolTip(sequence.isEmpty() ? base
                                        : QStringLiteral("%1 (%2)").arg(
                                              base, sequence.toString(QKeySequence::NativeText)));
}

void JVChapterDocumentWindow::showReceivingProblem(const QString &text)
{
    m_oscBar->showMessage(text);
}

void JVChapterDocumentWindow::showQuitRefused(const QString &text)
{
    m_quitBar->setText(text);
    m_quitBar->show();
}

bool JVChapterDocumentWindow::isShowingQuitRefused() const
{
    // Asks about the bar itself. isVisible() would also be false whenever the window around it is
    // not shown.
    return !m_quitBar->isHidden();
}

void JVChapterDocumentWindow::closeEvent(QCloseEvent *event)
{
    // Accepted first, so that a receiver of closeRequested() can still refuse by calling ignore()
    // on the event. It must be connected directly, because the event is gone once this method
    // returns. The layout is saved only when the close goes ahead.
    event->accept();
    emit closeRequested(event);
    if (event->isAccepted())
        JVDocumentWindowLayout::save(*this);
}

QTableView *JVChapterDocumentWindow::tableView() const
{
    return m_table;
}

qsizetype JVChapterDocumentWindow::selectedRow() const
{
    return m_document->selectedRow();
}

void JVChapterDocumentWindow::scheduleRefresh()
{
    // A change shows at the next refresh; until then the table does not repaint, so commands
    // arriving back to back are not held up by painting between them.
    if (m_refreshTimer->isActive())
        return;
    // Painting stops here and resumes in refresh(). Changes that come while the timer runs do not
    // restart it, so a steady stream of commands cannot put the refresh off.
    if (m_table->isVisible())
        m_table->viewport()->setUpdatesEnabled(false);
    m_refreshTimer->start();
}

void JVChapterDocumentWindow::refresh()
{
    // The columns are brought up to date while painting is still off, so both changes appear in
    // one repaint. Painting is then switched on without a condition; otherwise the table would
    // stay frozen after scheduleRefresh().
    m_columns->update();
    m_table->viewport()->setUpdatesEnabled(true);
    // Stands in for the automatic scrolling that the constructor turned off.
    const QModelIndex current = m_table->selectionModel()->currentIndex();
    if (current.isValid())
        m_table->scrollTo(current);
}

void JVChapterDocumentWindow::commitPendingEdits()
{
    // A co-host's button or a hotkey while the host types: the typing goes on where it was
    // once the command is done, rather than into the title of a chapter the command made.
    m_interruptedTyping.reset();
    m_delegate->releaseTyping();
    if (JVDocumentEnvironment::current().isRemoteCommand()) {
        // Half of a time is another time, or none: it waits in its cell, unread, while the
        // command runs. Titles and links are handed in as they stand.
        const auto workInProgress = [this] {
            return m_delegate->workInProgress(m_document->chapterManager(),
                                              JVChapterTableModel::columnIdentifiers);
        };
        const std::optional<JVCellTyping> table = workInProgress();
        if (table && table->column == QLatin1String("time")) {
            m_delegate->holdTyping();
            m_interruptedTyping = workInProgress();
        } else {
            m_interruptedTyping = table;
        }
        if (!m_interruptedTyping)
            m_interruptedTyping = m_drawer->typing();
    }
    m_delegate->commitOpenEditor();
    m_drawer->commitPendingEdits();
}

QString JVChapterDocumentWindow::pendingEditStepName() const
{
    // The drawer's typing makes no undo step of its own.
    if (m_compactWindow) {
        if (const QString column = m_compactWindow->typingColumn(); !column.isEmpty())
            return JVChapterDocument::cellEditStepName(column);
    }
    const std::optional<JVCellTyping> typing = tableTyping();
    return typing ? JVChapterDocument::cellEditStepName(typing->column) : QString();
}

std::optional<JVCellTyping> JVChapterDocumentWindow::tableTyping() const
{
    return m_delegate->typing(m_document->chapterManager(), JVChapterTableModel::columnIdentifiers);
}

void JVChapterDocumentWindow::editRequested(const QString &columnIdentifier, qsizetype row)
{
    // The host's interrupted typing comes back instead (resumeInterruptedTyping()).
    if (m_interruptedTyping && JVDocumentEnvironment::current().isRemoteCommand())
        return;
    // The host works in the compact window: titles and links are typed there.
    if (m_compactWindow && m_compactWindow->takesTyping(columnIdentifier))
        return;
    beginEditingCell(columnIdentifier, row);
    // A co-host's chapter opens its title for the host, who may not take it: the next such
    // chapter takes the editor over unless the host has typed in it.
    if (JVDocumentEnvironment::current().isRemoteCommand())
        m_delegate->openedByItself();
}

void JVChapterDocumentWindow::resumeInterruptedTyping()
{
    m_delegate->releaseTyping();
    const std::optional<JVCellTyping> typing = std::exchange(m_interruptedTyping, {});
    if (!typing)
        return;
    if (m_drawer->resumeTyping(*typing))
        return;
    // A chapter's cell, or a template the command took, which is a chapter now.
    m_delegate->resumeTyping(
        m_table, m_document->chapterManager(), JVChapterTableModel::columnIdentifiers, *typing);
}

void JVChapterDocumentWindow::showSaveProblem(const QString &text)
{
    m_saveProblemLabel->setText(text);
    m_retryButton->show();
    m_reloadButton->hide();
    // Retry cannot succeed on a read-only file or a drive that is gone for good.
    m_saveAsButton->show();
    m_saveProblemBar->show();
}

void JVChapterDocumentWindow::showFileConflict(const QString &text)
{
    m_saveProblemLabel->setText(text);
    m_retryButton->hide();
    m_reloadButton->show();
    m_saveAsButton->show();
    m_saveProblemBar->show();
}

void JVChapterDocumentWindow::clearSaveProblem()
{
    m_saveProblemBar->hide();
    m_saveProblemLabel->clear();
}

void JVChapterDocumentWindow::showFileNotice(const QString &text)
{
    m_fileNoticeBar->showMessage(text);
}

bool JVChapterDocumentWindow::isShowingSaveProblem() const
{
    return !m_saveProblemBar->isHidden();
}

void JVChapterDocumentWindow::beginEditingCell(const QString &columnIdentifier, qsizetype row)
{
    const int column = std::max(0, JVChapterTableModel::columnOf(columnIdentifier));
    const QModelIndex index = m_document->chapterModel()->index(static_cast<int>(row), column);
    if (!index.isValid())
        return;
    m_table->setCurrentIndex(index);
    m_table->edit(index);
    // Also in an editor already open there (a new chapter's title opens by itself): typing
    // replaces the whole text.
    if (auto *line = qobject_cast<QLineEdit *>(m_table->indexWidget(index)))
        line->selectAll();
}

void JVChapterDocumentWindow::offerTimeEntryAgain(qsizetype row, const QString &typed)
{
    // The refused text comes back for correction, not the old time. The selection stays: a
    // chapter that arrived meanwhile is the one selected, as its arrival made it.
    const int column = JVChapterTableModel::columnOf(QStringLiteral("time"));
    const QModelIndex index = m_document->chapterModel()->index(static_cast<int>(row), column);
    if (!index.isValid())
        return;
    m_table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    m_table->edit(index);
    if (auto *editor = qobject_cast<QLineEdit *>(m_delegate->openEditor())) {
        editor->setText(typed);
        editor->selectAll();
    }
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

namespace {
// Every command may announce the items again: a new icon would make the toolbar load and lay out
// its picture each time, so an item changes only when what it shows does.
void showItem(QAction *action, const QString &imageName, const QString &label)
{
    // An icon cannot be asked which picture it came from, so the name is kept as a property.
    // Before the first call it reads as empty, so the first picture is always set.
    if (action->property("imageName").toString() != imageName) {
        action->setProperty("imageName", imageName);
        action->setIcon(QIcon(QStringLiteral(":/images/") + imageName));
    }
    if (action->text() != label)
        action->setText(label);
}
} // namespace

void JVChapterDocumentWindow::setRecordItem(const QString &imageName, const QString &label)
{
    showItem(m_recordAction, imageName, label);
}

void JVChapterDocumentWindow::setAddItem(const QString &imageName, const QString &label)
{
    showItem(m_addAction, imageName, label);
}

void JVChapterDocumentWindow::validateToolbarItems()
{
    // Asks the document about each item by its tag. The Compact item is not in the list and so
    // stays enabled whatever the document's state.
    for (QAction *action :
         {m_recordAction, m_addAction, m_removeAction, m_drawerAction, m_blankChapterAction})
        action->setEnabled(m_document->validateToolbarItem(action->data().toInt()));
}

void JVChapterDocumentWindow::setTableFont(double pointSize, double rowHeight)
{
    // Both tables read alike: the templates take the chapters' font and row height.
    for (QTableView *table : {static_cast<QTableView *>(m_table), m_drawer->tableView()}) {
        // Only the size changes, and a size of 0 or less keeps the one the table has.
        QFont font = table->font();
        if (pointSize > 0)
            font.setPointSizeF(pointSize);
        table->setFont(font);
        // Fixed rows follow the default height set next, whatever their content. Points become
        // pixels by the screen's resolution: 18 points at 96 dots per inch are 18 * 96 / 72 = 24
        // pixels.
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        // The height is given in points, like the font.
        table->verticalHeader()->setDefaultSectionSize(
            static_cast<int>(std::lround(rowHeight * logicalDpiY() / 72.0)));
    }
}

void JVChapterDocumentWindow::setDrawerOpen(bool open)
{
    m_drawer->setVisible(open);
}

bool JVChapterDocumentWindow::isDrawerOpen() const
{
    // Tells whether the drawer was closed, not whether it can be seen: it counts as open even
    // while the window itself is not shown.
    return !m_drawer->isHidden();
}

void JVChapterDocumentWindow::addTemplate()
{
    setDrawerOpen(true);
    m_drawer->addTemplate();
}

void JVChapterDocumentWindow::removeSelectedTemplate()
{
    if (canRemoveTemplate())
        m_drawer->removeSelectedTemplate();
}

bool JVChapterDocumentWindow::canRemoveTemplate() const
{
    return isDrawerOpen() && m_drawer->canRemoveTemplate();
}

void JVChapterDocumentWindow::importTemplatesFromClipboard()
{
    setDrawerOpen(true);
    m_drawer->importFromPasteboard();
}

bool JVChapterDocumentWindow::canImportTemplatesFromClipboard() const
{
    return !m_drawer->plainTextPasteboardItems().isEmpty();
}

bool JVChapterDocumentWindow::templatesHaveFocus() const
{
    const QWidget *focused = focusWidget();
    return focused && isDrawerOpen() && m_drawer->isAncestorOf(focused);
}

void JVChapterDocumentWindow::focusOtherTable()
{
    const bool toTemplates = !templatesHaveFocus();
    if (toTemplates)
        setDrawerOpen(true);
    QTableView *table = toTemplates ? m_drawer->tableView() : m_table;
    table->setFocus(Qt::ShortcutFocusReason);
}
