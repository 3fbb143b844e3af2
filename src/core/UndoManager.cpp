// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/UndoManager.h"

#include <QTimer>

// Collects inverse calls into an open step, moves it to the undo stack when the group closes, and
// replays steps from one stack while recording their inverses for the other. The state decides
// where a registration belongs: when idle it opens or extends a group, during a replay it joins
// the opposite step. Undo and redo close any open group first.
UndoManager::UndoManager(QObject *parent)
    : QObject(parent)
{}

UndoManager::~UndoManager() = default;

void UndoManager::registerUndo(std::function<void()> inverse)
{
    if (m_state != State::Idle) {
        // Recording the inverse step of an undo or redo in progress.
        m_open.calls.append(std::move(inverse));
        return;
    }
    if (!m_groupOpen) {
        m_groupOpen = true;
        // A new edit makes the undone steps unreachable, so they go as soon as the group opens.
        m_redoStack.clear();
        // A group closed by hand leaves its timer pending; a second group in the same event shares
        // that timer rather than starting another.
        if (!m_closeScheduled) {
            m_closeScheduled = true;
            QTimer::singleShot(0, this, [this] {
                m_closeScheduled = false;
                closeGroup();
            });
        }
    }
    m_open.calls.append(std::move(inverse));
}

void UndoManager::setActionName(const QString &name)
{
    // May come before the first registerUndo(), as opening a group keeps the name already in
    // m_open.
    m_open.name = name;
}

void UndoManager::closeGroup()
{
    if (!m_groupOpen || m_state != State::Idle)
        return;
    m_groupOpen = false;
    Step step = std::exchange(m_open, Step{});
    if (step.calls.isEmpty())
        return;
    m_undoStack.append(std::move(step));
    emit changed(Change::Done);
}

void UndoManager::undo()
{
    closeGroup();
    run(m_undoStack, m_redoStack, State::Undoing, Change::Undone);
}

void UndoManager::redo()
{
    closeGroup();
    run(m_redoStack, m_undoStack, State::Redoing, Change::Redone);
}

void UndoManager::run(QList<Step> &from, QList<Step> &to, State state, Change change)
{
    // The state check also ignores an undo or redo requested by a call that is being replayed.
    if (from.isEmpty() || m_state != State::Idle)
        return;
    const Step step = from.takeLast();
    m_state = state;
    m_open = Step{};
    // Latest first: after registering A, then B, B's inverse runs before A's, and the opposite
    // step records them in that order.
    for (auto it = step.calls.crbegin(); it != step.calls.crend(); ++it)
        (*it)();
    m_state = State::Idle;
    Step inverse = std::exchange(m_open, Step{});
    if (!inverse.calls.isEmpty())
        to.append(std::move(inverse));
    // Sent once the state is idle again, so listeners may register or undo, and isUndoing() is
    // already false.
    emit changed(change);
}

void UndoManager::removeAllActions()
{
    m_undoStack.clear();
    m_redoStack.clear();
    m_open = Step{};
    // m_closeScheduled stays as it is, since a pending timer still fires; it then finds no open
    // group or closes a newer one.
    m_groupOpen = false;
}

bool UndoManager::canUndo() const
{
    // An open group counts, because undo() closes it before taking a step.
    return !m_undoStack.isEmpty() || (m_groupOpen && !m_open.calls.isEmpty());
}

bool UndoManager::canRedo() const
{
    return !m_redoStack.isEmpty();
}

QString UndoManager::undoActionName() const
{
    if (m_groupOpen && !m_open.calls.isEmpty())
        return m_open.name;
    return m_undoStack.isEmpty() ? QString() : m_undoStack.last().name;
}

QString UndoManager::redoActionName() const
{
    return m_redoStack.isEmpty() ? QString() : m_redoStack.last().name;
}
