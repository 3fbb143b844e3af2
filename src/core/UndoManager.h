// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// Undo history of inverse calls. Everything registered while one event is handled forms one
// step, closed when control returns to the event loop (or by hand); the step is named by the
// last action name set. Undoing runs a step's calls in reverse order, and what they register
// forms the step on the other stack, so undo and redo alternate without limit.
class UndoManager : public QObject
{
    Q_OBJECT
public:
    enum class Change { Done, Undone, Redone };

    explicit UndoManager(QObject *parent = nullptr);
    ~UndoManager() override;

    // The call must hold what it works on (chapter objects), never positions in a list.
    void registerUndo(std::function<void()> inverse);
    void setActionName(const QString &name);

    void undo();
    void redo();
    // Ends the step being recorded; the event loop does this after each event.
    void closeGroup();
    void removeAllActions();

    bool canUndo() const;
    bool canRedo() const;
    QString undoActionName() const;
    QString redoActionName() const;
    bool isUndoing() const { return m_state == State::Undoing; }
    bool isRedoing() const { return m_state == State::Redoing; }

signals:
    // Done when a new step closes, Undone and Redone after those operations.
    void changed(UndoManager::Change change);

private:
    enum class State { Idle, Undoing, Redoing };
    struct Step
    {
        QList<std::function<void()>> calls;
        QString name;
    };
    void run(QList<Step> &from, QList<Step> &to, State state, Change change);

    QList<Step> m_undoStack;
    QList<Step> m_redoStack;
    Step m_open;
    bool m_groupOpen = false;
    bool m_closeScheduled = false;
    State m_state = State::Idle;
};
