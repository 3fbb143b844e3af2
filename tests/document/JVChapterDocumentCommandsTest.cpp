// SPDX-License-Identifier: GPL-3.0-or-later
#include "DocumentTestSupport.h"

namespace {

// Checks the commands that add, remove and select chapters, and what undo and redo make of them. A
// test starts the clock at 100 and presses at later readings, so a press at 110 sets a chapter at
// 10 s. Adding takes the next template from the drawer, or makes a blank chapter when none is left
// or the option key is held. The view and the environment keep the edit requests and notifications
// that follow. Undo moves a template's chapter back to the drawer, so both lists are checked.
class CommandsTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        JVSettingsManager::setCreateNewChapterOnStart(false);
    }

    // Five chapters at 1..5 s titled 0..4, row 2 selected.
    void fiveChapters()
    {
        startClockAt(100.0);
        for (int i = 0; i < 5; ++i) {
            // Each press is later than the one before, so the new chapter lands at row i with the
            // time i + 1. Its title then names its original row, which shows after a removal which
            // one went.
            press(101.0 + i);
            document->chapterManager().chapterAtIndex(i)->setTitle(QString::number(i));
        }
        // A press selects the blank chapter it adds, so the selection has to be moved back from
        // row 4.
        document->selectRow(2);
    }
};

TEST_F(CommandsTest, NothingIsSetWhileTheClockIsStopped)
{
    addTemplates({"A"});
    document->addChapterAtCurrentTime();
    endEvent();
    EXPECT_EQ(document->chapterManager().count(), 0);
    // A command that changes nothing must leave no undo step either, or the user's next undo would
    // seem to do nothing.
    EXPECT_FALSE(document->undoManager().canUndo());
    EXPECT_EQ(templateTitles(), QStringList{"A"});
}

TEST_F(CommandsTest, TemplatesAreTakenInOrderThenBlankChapters)
{
    addTemplates({"A", "B", "C"});
    startClockAt(100.0);
    press(110.0);
    press(120.0);
    press(130.0);
    EXPECT_EQ(chapterTitles(), QStringList({"A", "B", "C"}));
    const auto chapters = document->chapterManager().allChapters();
    EXPECT_EQ(chapters.at(0)->timeStamp(), 10.0);
    EXPECT_EQ(chapters.at(2)->timeStamp(), 30.0);
    EXPECT_TRUE(templateTitles().isEmpty());
    EXPECT_EQ(view->addLabel, QStringLiteral("Add"));

    // The drawer is empty now, so this press makes a blank chapter at 140 - 100 = 40 s, selects it
    // and opens its title for typing.
    press(140.0);
    EXPECT_EQ(chapterTitles(), QStringList({"A", "B", "C", ""}));
    EXPECT_EQ(document->chapterManager().lastChapter()->timeStamp(), 40.0);
    EXPECT_EQ(document->selectedRow(), 3);
    EXPECT_EQ(view->editedColumn, QStringLiteral("title"));
    EXPECT_EQ(view->editedRow, 3);
}

TEST_F(CommandsTest, OptionKeyMakesABlankChapterWhileTemplatesWait)
{
    addTemplates({"A"});
    startClockAt(100.0);
    // Held, the key makes the press pass over the waiting template, which stays in the drawer.
    environment.optionHeld = true;
    press(105.0);
    EXPECT_EQ(chapterTitles(), QStringList{""});
    EXPECT_EQ(templateTitles(), QStringList{"A"});
}

// The blank-chapter command needs no modifier key, leaves the running order alone, opens the
// title for typing and, like Add, does nothing while the clock stands.
TEST_F(CommandsTest, BlankChapterCommandLeavesTemplatesWaiting)
{
    addTemplates({"A"});
    document->addBlankChapterAtCurrentTime();
    endEvent();
    EXPECT_EQ(document->chapterManager().count(), 0);
    EXPECT_FALSE(document->undoManager().canUndo());

    startClockAt(100.0);
    clock.set(107.0);
    document->addBlankChapterAtCurrentTime();
    endEvent();
    EXPECT_EQ(chapterTitles(), QStringList{""});
    EXPECT_EQ(document->chapterManager().lastChapter()->timeStamp(), 7.0);
    EXPECT_EQ(templateTitles(), QStringList{"A"});
    EXPECT_EQ(view->editedColumn, QStringLiteral("title"));
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Create Chapter"));
    // Undo removes the blank chapter without putting anything into the drawer, since nothing was
    // taken from it.
    document->undo();
    EXPECT_EQ(document->chapterManager().count(), 0);
    EXPECT_EQ(templateTitles(), QStringList{"A"});
}

TEST_F(CommandsTest, UndoPutsATemplateBackAndRedoRestoresItsFirstTime)
{
    addTemplates({"A", "B"});
    // Read before the press, because taking a template gives it a new time and date that undo has
    // to reverse.
    const auto dateAsTemplate =
        document->templateViewController().chapterManager().chapterAtIndex(0)->realDate();
    startClockAt(100.0);
    press(110.0);
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Create Chapter"));
    // The same chapter object moves between drawer and document, so the comparisons with it below
    // also show that no copy was made.
    const auto a = document->chapterManager().chapterAtIndex(0);

    clock.set(150.0);
    document->undo();
    EXPECT_TRUE(chapterTitles().isEmpty());
    EXPECT_EQ(templateTitles(), QStringList({"A", "B"}));
    // Back as it was, so that it is saved as a topic still to come.
    EXPECT_EQ(a->timeStamp(), 0.0);
    EXPECT_EQ(a->realDate(), dateAsTemplate);
    // The name describes what the undo did. For a template it is "Remove Chapter", for a blank
    // chapter "Delete Chapter".
    EXPECT_EQ(document->undoManager().redoActionName(), QStringLiteral("Remove Chapter"));

    document->redo();
    EXPECT_EQ(document->chapterManager().chapterAtIndex(0), a);
    // The redo brings back the time of the first press, 110 - 100 = 10, although the clock reads
    // 150.
    EXPECT_EQ(a->timeStamp(), 10.0);
    EXPECT_EQ(templateTitles(), QStringList{"B"});

    // Undone again and then taken by a new press (the host pressed too early, then on cue):
    // the chapter is where the press was, not at the first time.
    document->undo();
    press(160.0);
    EXPECT_EQ(document->chapterManager().chapterAtIndex(0), a);
    // 160 - 100 = 60. A new press counts afresh; the 10 s remembered for the redo must not leak
    // into it.
    EXPECT_EQ(a->timeStamp(), 60.0);

    // Undone, and the template removed from the drawer: the redo takes the next one, which
    // was never set, at the clock reading rather than at the other's time.
    document->undo();
    JVChapterManager &drawer = document->templateViewController().chapterManager();
    ASSERT_EQ(drawer.chapterAtIndex(0), a);
    // The template is taken out directly through the drawer's manager, and the redo has to remain
    // possible after that. It then finds "B" first and sets it at 170 - 100 = 70, not at the 60
    // that belonged to the other chapter.
    drawer.removeChapter(a);
    clock.set(170.0);
    document->redo();
    ASSERT_EQ(chapterTitles(), QStringList{"B"});
    EXPECT_EQ(document->chapterManager().chapterAtIndex(0)->timeStamp(), 70.0);
}

TEST_F(CommandsTest, UndoNamesFollowEachStep)
{
    startClockAt(100.0);
    press(101.0);
    const auto chapter = document->chapterManager().lastChapter();
    document->undo();
    EXPECT_EQ(document->chapterManager().count(), 0);
    // Undoing the creation deleted the chapter, so the redo entry is called "Delete Chapter";
    // after the redo, the undo entry is "Create Chapter" again.
    EXPECT_EQ(document->undoManager().redoActionName(), QStringLiteral("Delete Chapter"));
    document->redo();
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Create Chapter"));

    document->removeLastChapter();
    endEvent();
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Delete Chapter"));
    document->undo();
    ASSERT_EQ(document->chapterManager().count(), 1);
    // Undoing a removal brings back the same object, so pointers held elsewhere still refer to the
    // chapter in the list.
    EXPECT_EQ(document->chapterManager().chapterAtIndex(0), chapter);
    EXPECT_EQ(document->undoManager().redoActionName(), QStringLiteral("Create Chapter"));
}

TEST_F(CommandsTest, RemovalSelectsTheNeighbourRow)
{
    // Removing the selected row or one above it selects the row before the removed one, or row 0
    // when there is none. Removing a row below it selects the row that moves into the gap (3 stays
    // 3), or the last one left (4 becomes 3).
    const struct
    {
        const char *name;
        qsizetype removeRow; // -1: the latest chapter through removeLastChapter
        qsizetype selectedAfter;
        const char *removedTitle;
    } cases[] = {
        {"selected row", 2, 1, "2"},
        {"row below the selection", 3, 3, "3"},
        {"latest chapter", -1, 3, "4"},
        {"row above the selection", 1, 0, "1"},
        {"first row", 0, 0, "0"},
    };
    for (const auto &c : cases) {
        SetUp();
        JVSettingsManager::setCreateNewChapterOnStart(false);
        fiveChapters();
        if (c.removeRow < 0)
            document->removeLastChapter();
        else
            document->removeChapter(document->chapterManager().chapterAtIndex(c.removeRow));
        EXPECT_EQ(document->selectedRow(), c.selectedAfter) << c.name;
        EXPECT_FALSE(chapterTitles().contains(QString::fromLatin1(c.removedTitle))) << c.name;
    }

    SetUp();
    startClockAt(100.0);
    press(101.0);
    // The press has selected the single chapter, so this command has something to remove.
    // Afterwards -1 means that no row is selected.
    document->removeSelectedChapter();
    EXPECT_EQ(document->chapterManager().count(), 0);
    EXPECT_EQ(document->selectedRow(), -1);
}

TEST_F(CommandsTest, CommandsOnEmptyListsAndEdgesDoNothing)
{
    document->removeLastChapter();
    document->removeSelectedChapter();
    document->selectNextChapter();
    document->selectPreviousChapter();
    endEvent();
    EXPECT_FALSE(document->undoManager().canUndo());

    startClockAt(100.0);
    press(101.0);
    press(102.0);
    document->selectRow(0);
    // The selection stops at both ends instead of wrapping round: row 0 stays 0 here, and the
    // second step down below stays at row 1.
    document->selectPreviousChapter();
    EXPECT_EQ(document->selectedRow(), 0);
    document->selectNextChapter();
    EXPECT_EQ(document->selectedRow(), 1);
    document->selectNextChapter();
    EXPECT_EQ(document->selectedRow(), 1);
}

TEST_F(CommandsTest, BlankChapterInTheBackgroundRaisesTheNotification)
{
    JVSettingsManager::setShowQuickEdit(true);
    startClockAt(100.0);
    environment.active = false;
    // A known value, so that the check below can tell that no title was opened for typing while
    // another program has the focus.
    view->editedRow = -1;
    press(161.5);
    ASSERT_EQ(environment.notifications.size(), 1);
    const QStringList n = environment.notifications.first();
    EXPECT_EQ(n.at(0), QStringLiteral("New Chapter Added"));
    // 161.5 - 100 = 61.5 s, written with three decimals.
    EXPECT_EQ(n.at(1), QStringLiteral("00:01:01.500"));
    EXPECT_EQ(n.at(2), QStringLiteral("Press Reply to quickly set a title"));
    // The identifier ties the notification to its chapter, so that a reply can be given to the
    // right one.
    EXPECT_EQ(n.at(3), document->chapterManager().lastChapter()->uuid());
    EXPECT_EQ(document->selectedRow(), 0);
    EXPECT_EQ(view->editedRow, -1);

    environment.active = true;
    press(170.0);
    EXPECT_EQ(environment.notifications.size(), 1);

    addTemplates({"T"});
    environment.active = false;
    // A chapter from a template already has its title, so there is nothing to ask for and the
    // count stays at 1 even in the background.
    press(180.0);
    EXPECT_EQ(environment.notifications.size(), 1);
}

} // namespace
