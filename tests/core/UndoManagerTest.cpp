// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/UndoManager.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// A value with a setter that registers its own inverse, the way document edits do.
struct Counter
{
    explicit Counter(UndoManager &u)
        : undo(u)
    {}
    UndoManager &undo;
    int value = 0;
    QStringList log;

    void set(int v, const QString &name)
    {
        const int old = value;
        // The inverse captures the old value and goes through set again, so running it registers
        // the opposite change. That is how an undo supplies its own redo: going from 1 to 2
        // registers set(1), which then registers set(2).
        undo.registerUndo([this, old, name] { set(old, name); });
        undo.setActionName(name);
        log << QStringLiteral("%1->%2").arg(old).arg(v);
        value = v;
    }
};

TEST(UndoManagerTest, OneEventIsOneStepUndoneInReverseAndRedoneWithoutLimit)
{
    UndoManager undo;
    Counter counter(undo);
    counter.set(1, "First");
    counter.set(2, "Second");
    undo.closeGroup();
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Second"));

    counter.log.clear();
    undo.undo();
    EXPECT_EQ(counter.value, 0);
    EXPECT_EQ(counter.log, QStringList({"2->1", "1->0"}));
    EXPECT_FALSE(undo.canUndo());
    // Undo runs set(1, "Second") and then set(0, "First"), so the name given last, which now
    // labels the redo, is "First".
    EXPECT_EQ(undo.redoActionName(), QStringLiteral("First"));

    // Each pass runs the inverses registered by the pass before, so one missing registration would
    // show up in a later round.
    for (int i = 0; i < 3; ++i) {
        undo.redo();
        EXPECT_EQ(counter.value, 2);
        undo.undo();
        EXPECT_EQ(counter.value, 0);
    }
}

TEST(UndoManagerTest, ANewStepClearsRedoAndChangesAreReported)
{
    UndoManager undo;
    Counter counter(undo);
    QList<UndoManager::Change> changes;
    QObject::connect(&undo, &UndoManager::changed, [&](UndoManager::Change c) { changes << c; });
    counter.set(1, "A");
    undo.closeGroup();
    undo.undo();
    EXPECT_TRUE(undo.canRedo());
    // Registering is enough to drop the redo step; the new step is still open when canRedo is
    // checked.
    counter.set(5, "B");
    EXPECT_FALSE(undo.canRedo());
    undo.undo(); // closes the open step first
    EXPECT_EQ(counter.value, 0);
    undo.redo();
    // Done is reported once a step closes: the second one comes when undo closes B, just ahead of
    // its Undone.
    EXPECT_EQ(changes,
              QList<UndoManager::Change>({UndoManager::Change::Done,
                                          UndoManager::Change::Undone,
                                          UndoManager::Change::Done,
                                          UndoManager::Change::Undone,
                                          UndoManager::Change::Redone}));
}

TEST(UndoManagerTest, TheEventLoopClosesTheStep)
{
    UndoManager undo;
    Counter counter(undo);
    counter.set(1, "A");
    // Ends A's step without closeGroup. With both changes in one step, the undo below would reach
    // 0 instead of 1.
    QCoreApplication::processEvents();
    counter.set(2, "B");
    QCoreApplication::processEvents();
    undo.undo();
    EXPECT_EQ(counter.value, 1);
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("A"));
}

TEST(UndoManagerTest, ReportsUndoingAndRedoingWhileItRuns)
{
    UndoManager undo;
    bool sawUndoing = false;
    bool sawRedoing = false;
    std::function<void()> step = [&] {
        if (undo.isUndoing())
            sawUndoing = true;
        if (undo.isRedoing())
            sawRedoing = true;
        // Registers itself again so that undo leaves something for redo to run. The lambda refers
        // to step itself, which must outlive both calls.
        undo.registerUndo(step);
    };
    undo.registerUndo(step);
    undo.closeGroup();
    undo.undo();
    undo.redo();
    EXPECT_TRUE(sawUndoing);
    EXPECT_TRUE(sawRedoing);
    EXPECT_FALSE(undo.isUndoing() || undo.isRedoing());
}

} // namespace
