// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/JVChapterDocument.h"

#include "document/JVChapterTableModel.h"
#include "settings/JVSettingsManager.h"
#include "templates/JVTemplatesViewController.h"

#include <QFileInfo>
#include <QTimer>

// Wires a document's chapter list, selection, undo history and templates together, then keeps its
// edited state, name and toolbar texts current by emitting signals. Undo steps reach the change
// count through UndoManager::changed, while template edits reach it through the delegate callback
// and are marked as lying outside the history. List and selection changes pass through
// keepOneRowSelected(), which restores a selected row and remembers it. The members are built in
// declaration order, since the selection model needs the chapter model to exist first.
JVChapterDocument::JVChapterDocument(QObject *parent)
    : QObject(parent)
    , m_chapterManager(std::make_unique<JVChapterTableModel>(*this))
    , m_chapterSelection(std::make_unique<QItemSelectionModel>(m_chapterManager.get()))
    , m_undoManager(std::make_unique<UndoManager>())
{
    JVSettingsManager *settings = JVSettingsManager::instance();
    connect(settings, &JVSettingsManager::fontSizeChanged, this, [this] { setFontSize(); });
    connect(settings, &JVSettingsManager::showAbsoluteTimeChanged, this, [this] {
        m_chapterManager->timeDisplayChanged();
    });

    // "Modified" follows the history: a new step or a redo is one more edit, an undo one less.
    // A new step after undoing past the last save drops the way back to it, so the document
    // stays edited until it is written.
    connect(m_undoManager.get(), &UndoManager::changed, this, [this](UndoManager::Change c) {
        // Example: saved at 0, two undos give -2, and two new steps bring the count back to 0
        // although the content differs from the file. The flag set by the first of them keeps the
        // document edited.
        const bool savedStateGone = c == UndoManager::Change::Done && m_changeCount < 0;
        setChangeCount(
            m_changeCount + (c == UndoManager::Change::Undone ? -1 : 1), true, savedStateGone);
    });

    connect(m_chapterManager.get(),
            &JVChapterManager::chaptersChanged,
            this,
            &JVChapterDocument::statusChanged);
    // Running, the clock's timer shows the time since the last chapter; paused, an edit does.
    connect(m_chapterManager.get(), &JVChapterManager::chaptersChanged, this, [this] {
        if (!isRecording())
            updateDisplay();
    });
    connect(m_chapterSelection.get(),
            &QItemSelectionModel::selectionChanged,
            this,
            &JVChapterDocument::keepOneRowSelected);
    // A list that gains its first rows selects one, as the table refuses an empty selection.
    connect(m_chapterManager.get(),
            &QAbstractItemModel::rowsInserted,
            this,
            &JVChapterDocument::keepOneRowSelected);
    // A model reset clears the selection without selectionChanged, so the reset itself must
    // trigger the check.
    connect(m_chapterManager.get(),
            &QAbstractItemModel::modelReset,
            this,
            &JVChapterDocument::keepOneRowSelected);

    m_templateViewController = std::make_unique<JVTemplatesViewController>(this);
    // This only announces the change; templatesViewControllerDidUpdateChapters() counts it as an
    // edit.
    connect(&m_templateViewController->chapterManager(),
            &JVChapterManager::chaptersChanged,
            this,
            &JVChapterDocument::statusChanged);
}

JVChapterDocument::~JVChapterDocument()
{
    *m_alive = false;
    if (m_displayTimer)
        m_displayTimer->stop();
    // The controller is destroyed only after this body, so it must not call back into a document
    // already being torn down.
    m_templateViewController->setDelegate(nullptr);
    // The selection goes before its model.
    m_chapterSelection.reset();
}

JVChapterManager &JVChapterDocument::chapterManager()
{
    return *m_chapterManager;
}

const JVChapterManager &JVChapterDocument::chapterManager() const
{
    return *m_chapterManager;
}

// Views must be connected before this call, as the state travels only in the signals.
void JVChapterDocument::refreshViews()
{
    setFontSize();
    updateDisplay();
    updateAddButton();
    setRecordItem(isRecording());
}

void JVChapterDocument::commitPendingEdits()
{
    // Directly connected views hand in their text before this emit returns, so closeGroup() must
    // come after it.
    emit pendingEditsCommitRequested();
    // What was typed is a step of its own, apart from whatever comes next in this event.
    m_undoManager->closeGroup();
}

// With recording false, isPaused() still checks the display timer, so the timer must already be
// gone for a stopped clock to offer Resume.
void JVChapterDocument::setRecordItem(bool recording)
{
    if (recording)
        emit recordItemChanged(QStringLiteral("StopButton"), QStringLiteral("Pause"));
    else if (isPaused())
        emit recordItemChanged(QStringLiteral("StartButton"), QStringLiteral("Resume"));
    else
        emit recordItemChanged(QStringLiteral("StartButton"), QStringLiteral("Start"));
}

void JVChapterDocument::undo()
{
    // Text still being typed becomes the newest step first, so this undo takes back the typing and
    // not the step before it.
    commitPendingEdits();
    m_undoManager->undo();
}

void JVChapterDocument::redo()
{
    commitPendingEdits();
    m_undoManager->redo();
}

// The outside-history flag stays set through later undos and is cleared only when edited is false,
// as after a save. An edit emits both signals even if the document was already edited; a save
// emits only editedStateChanged(), and only if the state flips.
void JVChapterDocument::setChangeCount(int count, bool edited, bool outsideHistory)
{
    const bool wasEdited = isDocumentEdited();
    m_changeCount = count;
    if (outsideHistory)
        m_editedOutsideHistory = true;
    else if (!edited)
        m_editedOutsideHistory = false;
    if (edited)
        emit contentEdited();
    if (wasEdited != isDocumentEdited() || edited)
        emit editedStateChanged();
}

// Callers leave the change count alone, because UndoManager::changed moves it; updateChangeCount()
// on top would count the edit twice.
void JVChapterDocument::registerUndo(std::function<void()> inverse, const QString &actionName)
{
    m_undoManager->registerUndo(std::move(inverse));
    m_undoManager->setActionName(actionName);
}

QString JVChapterDocument::displayName() const
{
    if (m_filePath.isEmpty()) {
        return m_untitledNumber > 1 ? QStringLiteral("Untitled %1").arg(m_untitledNumber)
                                    : QStringLiteral("Untitled");
    }
    return QFileInfo(m_filePath).fileName();
}

void JVChapterDocument::setFilePath(const QString &path)
{
    if (path == m_filePath)
        return;
    m_filePath = path;
    emit displayNameChanged();
}

void JVChapterDocument::setUntitledNumber(int number)
{
    if (number == m_untitledNumber)
        return;
    m_untitledNumber = number;
    // A saved document shows its file name, so a new number changes nothing visible.
    if (m_filePath.isEmpty())
        emit displayNameChanged();
}

void JVChapterDocument::templatesViewControllerDidUpdateChapters(JVTemplatesViewController *)
{
    updateAddButton();
    updateChangeCount();
}

qsizetype JVChapterDocument::selectedRow() const
{
    return JVChapterManager::selectedRow(*m_chapterSelection);
}

void JVChapterDocument::selectRow(qsizetype row)
{
    m_chapterManager->selectRow(*m_chapterSelection, row);
}

JVChapterPtr JVChapterDocument::selectedChapter() const
{
    if (m_arrivingChapter)
        return m_arrivingChapter;
    return m_chapterManager->chapterAtRow(static_cast<int>(selectedRow()));
}

void JVChapterDocument::keepOneRowSelected()
{
    const qsizetype selected = selectedRow();
    const qsizetype rows = m_chapterManager->count();
    if (selected < 0 && rows > 0) {
        // With row 4 last selected and four rows left, this picks row 3; with -1 remembered it
        // picks row 0. The selection change re-enters this slot, which then stores the row and
        // emits statusChanged(), hence the return.
        selectRow(std::clamp<qsizetype>(m_lastSelectedRow, 0, rows - 1));
        return;
    }
    if (selected == m_lastSelectedRow)
        return;
    // An emptied list also gets here, storing -1.
    m_lastSelectedRow = selected;
    emit statusChanged();
}
