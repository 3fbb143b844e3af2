// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/JVCompactWindow.h"

#include "views/JVClockLabel.h"
#include "views/JVRepaintPacer.h"
#include "views/JVTableDelegate.h"

#include "document/JVChapterDocument.h"
#include "document/JVChapterTableModel.h"
#include "document/JVDocumentEnvironment.h"
#include "templates/JVTemplatesTableModel.h"
#include "templates/JVTemplatesViewController.h"
#include "views/JVRecordingState.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The widest reading the clock shows in a long show.
const QString kWidestClock = QStringLiteral("00:00:00.0");

// Ties six kinds of list change to one slot. The slot takes no arguments, so Qt drops what each
// signal carries, and the receiver is the connection's context: once it is destroyed, the slot is
// not called again.
void connectListChanges(QAbstractItemModel *model, QObject *receiver, auto slot)
{
    QObject::connect(model, &QAbstractItemModel::rowsInserted, receiver, slot);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, receiver, slot);
    QObject::connect(model, &QAbstractItemModel::rowsMoved, receiver, slot);
    QObject::connect(model, &QAbstractItemModel::modelReset, receiver, slot);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, receiver, slot);
    QObject::connect(model, &QAbstractItemModel::dataChanged, receiver, slot);
}

} // namespace

JVCompactWindow::JVCompactWindow(JVChapterDocument &document, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
    , m_document(document)
    , m_stateLabel(new QLabel)
    , m_clockLabel(new JVClockLabel)
    , m_chapterLabel(new QLabel)
    , m_typingField(new QLineEdit)
    , m_durationLabel(new QLabel)
    , m_nextLabel(new QLabel)
    , m_recordButton(new QPushButton)
    , m_addButton(new QPushButton)
{
    setObjectName(QStringLiteral("JVCompactWindow"));
    new JVRepaintPacer(this);
    setMinimumSize(240, 190);
    resize(340, 250);

    QFont stateFont = font();
    stateFont.setBold(true);
    stateFont.setCapitalization(QFont::AllUppercase);
    m_stateLabel->setFont(stateFont);
    m_stateLabel->setAlignment(Qt::AlignCenter);

    m_clockLabel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_clockLabel->setAlignment(Qt::AlignCenter);
    // The clock takes whatever room is left, and its font follows that room (fitClock), never
    // the other way round.
    m_clockLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    QFont chapterFont = font();
    chapterFont.setPointSizeF(chapterFont.pointSizeF() * 1.2);
    m_chapterLabel->setFont(chapterFont);
    // Ignored lets the layout give the label any width, whatever its text needs. A long title
    // therefore cannot widen the window, and showChapters() can shorten the text to the width the
    // label was given.
    m_chapterLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_typingField->setFont(chapterFont);
    m_typingField->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Hidden explicitly, so that showing the window leaves it hidden. Whether the field is open is
    // read from isHidden() throughout.
    m_typingField->hide();
    m_typingField->installEventFilter(this);
    // The commit comes first: closing forgets the chapter and the starting text, and without them
    // nothing would be handed in.
    connect(m_typingField, &QLineEdit::returnPressed, this, [this] {
        commitTyping();
        closeTypingField();
    });
    m_durationLabel->setFont(chapterFont);
    m_durationLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_nextLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    QFont buttonFont = font();
    buttonFont.setPointSizeF(buttonFont.pointSizeF() * 1.3);
    buttonFont.setBold(true);
    for (QPushButton *button : {m_recordButton, m_addButton}) {
        button->setFont(buttonFont);
        button->setMinimumHeight(44);
        button->setIconSize(QSize(28, 28));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The keyboard belongs to the chapter commands; a focused button would take Space.
        button->setFocusPolicy(Qt::NoFocus);
    }
    connect(m_recordButton, &QPushButton::clicked, this, [this] { m_document.toggleRecording(); });
    connect(
        m_addButton, &QPushButton::clicked, this, [this] { m_document.addChapterAtCurrentTime(); });

    // The label and the field have the same stretch and take turns being shown, so the field opens
    // exactly where the title stood and the duration keeps its place.
    auto *chapterRow = new QHBoxLayout;
    chapterRow->addWidget(m_chapterLabel, 1);
    chapterRow->addWidget(m_typingField, 1);
    chapterRow->addWidget(m_durationLabel);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_recordButton);
    buttons->addWidget(m_addButton);
    // The widgets were created without a parent. Adding them to this layout makes them children of
    // the window, which then deletes them.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->setSpacing(4);
    layout->addWidget(m_stateLabel);
    layout->addWidget(m_clockLabel, 1);
    layout->addLayout(chapterRow);
    layout->addWidget(m_nextLabel);
    layout->addSpacing(4);
    layout->addLayout(buttons);

    connect(&m_document, &JVChapterDocument::timeTextChanged, this, &JVCompactWindow::showTimeText);
    connect(&m_document,
            &JVChapterDocument::recordItemChanged,
            this,
            [this](const QString &imageName, const QString &label) {
                m_recordButton->setIcon(QIcon(QStringLiteral(":/images/") + imageName));
                m_recordButton->setText(label);
            });
    connect(&m_document,
            &JVChapterDocument::addItemChanged,
            this,
            [this](const QString &imageName, const QString &label) {
                m_addButton->setIcon(QIcon(QStringLiteral(":/images/") + imageName));
                m_addButton->setText(label);
            });
    connect(&m_document, &JVChapterDocument::recordingChanged, this, &JVCompactWindow::showState);
    connect(&m_document, &JVChapterDocument::editRequested, this, &JVCompactWindow::editRequested);
    // The flag is worked out before the commit, because commitTyping() makes the typed text the
    // new starting text and isTyping() then answers false. With the flag set, the text is handed
    // in but the field stays open, and editRequested() uses the flag to turn down the remote
    // chapter's own request.
    connect(&m_document, &JVChapterDocument::pendingEditsCommitRequested, this, [this] {
        // A chapter from a hotkey or OSC does not take the host's typing away from its chapter.
        m_keepTyping = isTyping() && JVDocumentEnvironment::current().isRemoteCommand();
        commitTyping();
        if (!m_keepTyping)
            closeTypingField();
    });
    // The chapter is held weakly, so it can be gone altogether or still exist outside the list;
    // both cases close the field without handing anything in. The check needs an open field, since
    // with a closed one there is no edited chapter either.
    connectListChanges(m_document.chapterModel(), this, [this] {
        // A chapter that left the list (an undo) takes its unfinished typing with it.
        const std::shared_ptr<JVChapter> edited = m_editedChapter.lock();
        if (!m_typingField->isHidden() && (!edited || m_document.chapterManager().indexOfChapter(
                                                          edited) == JVChapterManager::NotFound))
            closeTypingField();
        showChapters();
    });
    connectListChanges(
        m_document.templateViewController().model(), this, [this] { showChapters(); });

    // The connections above only report changes, so the window fills in its first texts itself.
    m_recordButton->setText(tr("Start"));
    m_addButton->setText(tr("Next"));
    showState();
    showChapters();
    fitClock();
}

void JVCompactWindow::setWindowName(const QString &name)
{
    m_name = name;
    showState();
}

// Both conditions on the window matter: one that is visible but not active leaves the request
// alone, so the field does not open while the host works in another window.
bool JVCompactWindow::takesTyping(const QString &columnIdentifier) const
{
    return (columnIdentifier == QStringLiteral("title") ||
            columnIdentifier == QStringLiteral("link")) &&
           isVisible() && isActiveWindow();
}

QString JVCompactWindow::typingColumn() const
{
    if (!isTyping())
        return {};
    return m_editingLink ? QStringLiteral("link") : QStringLiteral("title");
}

// Opens the field on the chapter in that row. Suppose the host is halfway through a title when a
// remote command adds a chapter: the commit request has set m_keepTyping, so the edit request that
// follows is dropped here and the host goes on typing. std::exchange clears the flag, so it holds
// back one request at most.
void JVCompactWindow::editRequested(const QString &columnIdentifier, qsizetype row)
{
    if (!takesTyping(columnIdentifier))
        return;
    const bool link = columnIdentifier == QStringLiteral("link");
    if (std::exchange(m_keepTyping, false) && JVDocumentEnvironment::current().isRemoteCommand())
        return;
    const JVChapterPtr chapter = m_document.chapterManager().chapterAtIndex(row);
    if (!chapter)
        return;
    // The chapter, the column and the starting text are set together, as commitTyping() and
    // isTyping() rely on all three. With the field holding the same text as m_editedFrom, nothing
    // counts as typed until the host changes it.
    m_editedChapter = chapter;
    m_editingLink = link;
    m_editedFrom = link ? chapter->link() : chapter->title();
    // Rows count from 0 and chapters from 1: row 0 reads "Title of chapter 1".
    m_typingField->setPlaceholderText(link ? tr("Link of chapter %1").arg(row + 1)
                                           : tr("Title of chapter %1").arg(row + 1));
    m_typingField->setText(m_editedFrom);
    m_typingField->selectAll();
    m_chapterLabel->hide();
    m_typingField->show();
    m_typingField->setFocus(Qt::OtherFocusReason);
}

// Asks isHidden() and not isVisible(): the field stays "not hidden" while its window is being
// hidden, so hideEvent() can still hand in the text.
bool JVCompactWindow::isTyping() const
{
    return !m_typingField->isHidden() && m_typingField->text() != m_editedFrom;
}

// Hands the text in only if the chapter still exists and the text differs from the starting text.
// After "Intro" became "Intro 2" and was committed, a second call finds no difference and does
// nothing. The starting text moves on before the document is called, so a call that leads back
// here does not commit twice.
void JVCompactWindow::commitTyping()
{
    const JVChapterPtr chapter = m_editedChapter.lock();
    if (!chapter || !isTyping())
        return;
    const QString typed = m_typingField->text();
    // What is typed from here on is measured against what was handed in.
    m_editedFrom = typed;
    if (m_editingLink)
        m_document.setChapterLink(chapter, typed);
    else
        m_document.setChapterTitle(chapter, typed);
}

// Puts the title label back and drops whatever was not committed; callers that want the text kept
// call commitTyping() first. Calling it with the field already closed does nothing.
void JVCompactWindow::closeTypingField()
{
    if (m_typingField->isHidden())
        return;
    m_editedChapter.reset();
    m_editedFrom.clear();
    // Read before hiding, because a hidden widget loses the focus. The window takes it over, so
    // the keys go to the window and not to whichever widget Qt would pick next.
    const bool hadFocus = m_typingField->hasFocus();
    m_typingField->hide();
    m_chapterLabel->show();
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    showChapters();
}

bool JVCompactWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends ShortcutOverride before it tries a key as a shortcut. The keys that the table's
    // delegate keeps for text editing end here too, so the field and a table cell share one rule.
    if (watched == m_typingField && event->type() == QEvent::ShortcutOverride &&
        JVTableDelegate::keepsTextKey(static_cast<QKeyEvent *>(event)))
        return true;
    // Escape gives up the typing: the field closes without a commit. Returning true keeps the key
    // from travelling on.
    if (watched == m_typingField && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        closeTypingField();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// A text that stayed the same is not set again, so a tick touches only the label whose reading
// changed.
void JVCompactWindow::showTimeText(const QString &clock, const QString &currentChapterDuration)
{
    if (m_clockLabel->text() != clock)
        m_clockLabel->setText(clock);
    if (m_durationLabel->text() != currentChapterDuration)
        m_durationLabel->setText(currentChapterDuration);
}

void JVCompactWindow::showState()
{
    // Empty when the document neither records nor is paused. The label then says "Stopped", while
    // the window title carries the name alone.
    const QString state = JVRecordingState::text(m_document);
    m_stateLabel->setText(state.isEmpty() ? tr("Stopped") : state);
    const QColor colour = JVRecordingState::colour(m_document, palette());
    JVRecordingState::paintLabels({m_stateLabel, m_clockLabel}, colour);
    m_addButton->setEnabled(m_document.validateToolbarItem(JVChapterDocument::AddItemTag));
    // "[*]": the desktop marks unsaved changes there, as in the document's window.
    const QString title = state.isEmpty() ? m_name + QStringLiteral("[*]")
                                          : QStringLiteral("%1[*] \u2014 %2").arg(m_name, state);
    // Both parts went through a single arg() call, so a "%2" inside the name stays as typed. With
    // the name "Show" the title is "Show[*] — Recording".
    setWindowTitle(title);
}

// Keeps the full texts in m_chapterTitle and m_nextTitle and gives the labels shortened copies,
// with the full text as tooltip. The texts are built afresh from the models on each call, so a
// wider window brings back what a narrow one cut off.
void JVCompactWindow::showChapters()
{
    const qsizetype count = m_document.chapterManager().count();
    if (count == 0) {
        m_chapterTitle = tr("No chapter yet");
    } else {
        // The last chapter counts as the running one. Asking for it relies on the count being
        // above zero, checked just before.
        const QString title = m_document.chapterManager().lastChapter()->title();
        m_chapterTitle = title.isEmpty() ? tr("Chapter %1 (untitled)").arg(count) : title;
    }
    JVChapterManager &templates = m_document.templateViewController().chapterManager();
    m_nextTitle = templates.count() > 0 ? tr("Next: %1").arg(templates.chapterAtIndex(0)->title())
                                        : tr("No template left: Add sets a blank chapter");
    const QFontMetrics chapterMetrics(m_chapterLabel->font());
    m_chapterLabel->setText(
        chapterMetrics.elidedText(m_chapterTitle, Qt::ElideRight, m_chapterLabel->width()));
    m_chapterLabel->setToolTip(m_chapterTitle);
    const QFontMetrics nextMetrics(m_nextLabel->font());
    m_nextLabel->setText(nextMetrics.elidedText(m_nextTitle, Qt::ElideRight, m_nextLabel->width()));
    m_nextLabel->setToolTip(m_nextTitle);
}

// Measures the widest reading at 100 points and scales from there, since text grows about in step
// with its point size. If the reading is 800 wide and 150 high at 100 points, a room of 324 by 90
// gives 40 by width and 60 by height, so 40 is used. The size depends on the room and not on the
// current reading, so ticks need no new fit.
void JVCompactWindow::fitClock()
{
    // The largest font at which the widest reading fits the room the layout left.
    QFont clockFont = m_clockLabel->font();
    clockFont.setPointSizeF(100.0);
    const QFontMetricsF metrics(clockFont);
    const QRect room = m_clockLabel->contentsRect();
    const double byWidth = 100.0 * (room.width() - 4) / metrics.horizontalAdvance(kWidestClock);
    const double byHeight = 100.0 * room.height() / metrics.height();
    // The floor of 10 also covers a room with no size yet, where the scaled value would be zero or
    // negative and no valid point size.
    clockFont.setPointSizeF(std::max(10.0, std::min(byWidth, byHeight)));
    m_clockLabel->setFont(clockFont);
}

void JVCompactWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The layout has placed the labels by now: fit the clock and the elided texts to them.
    if (QLayout *box = layout())
        box->activate();
    fitClock();
    showChapters();
}

void JVCompactWindow::hideEvent(QHideEvent *event)
{
    // Leaving the mode keeps what was typed.
    commitTyping();
    // Only after the commit, which needs the chapter that closing forgets.
    closeTypingField();
    QWidget::hideEvent(event);
}

// Qt hides the window after this handler returns, so closed() goes out while the window is still
// shown and typed text may not be handed in yet; that follows in hideEvent().
void JVCompactWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    emit closed();
}

bool JVCompactWindow::event(QEvent *event)
{
    // The activation is only reported; the event still goes on to QWidget.
    if (event->type() == QEvent::WindowActivate)
        emit activated();
    return QWidget::event(event);
}
