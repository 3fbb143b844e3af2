// SPDX-License-Identifier: GPL-3.0-or-later
#include "DocumentTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Checks the two ways of taking in chapter marks from elsewhere. As chapters they are sorted by
// time among those already there, and a single undo step adds or removes them together. As
// templates they keep the order given and lose their times, since each gets a new one when a press
// uses it.
class ImportTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // A chapter made as the clock starts would turn up in the title lists compared below.
        JVSettingsManager::setCreateNewChapterOnStart(false);
    }

    // Times are in milliseconds, so 62500 becomes 62.5 s. The marks are out of time order on
    // purpose, and the last one has its flag off to show how a silent mark is treated.
    const QList<JVChapterMark> marks = {
        {62500, QStringLiteral("News"), QStringLiteral("https://example.org/news"), true},
        {0, QStringLiteral("Intro"), QString(), true},
        {90000, QStringLiteral("Silent"), QString(), false},
    };
};

TEST_F(ImportTest, ChaptersJoinTheDocumentInTimeOrderAsOneUndoStep)
{
    startClockAt(100.0);
    press(130.0); // a chapter of the show at 30 s
    document->setChapterTitle(document->chapterManager().lastChapter(), "Live");
    // Closes the title edit, so that the import below becomes a step of its own and undoing it
    // leaves "Live" in place.
    endEvent();
    const int editsBefore = document->changeCount();

    document->importChapters(marks);
    endEvent();
    EXPECT_EQ(chapterTitles(), QStringList({"Intro", "Live", "News", "Silent"}));
    // In time order the list is 0, 30, 62.5 and 90 s, which puts "News" at index 2.
    const auto news = document->chapterManager().chapterAtIndex(2);
    EXPECT_EQ(news->timeStamp(), 62.5);
    EXPECT_EQ(news->link(), QStringLiteral("https://example.org/news"));
    // As a chapter the silent mark is kept but disabled. As a template it is left out.
    EXPECT_FALSE(document->chapterManager().chapterAtIndex(3)->enabled());
    EXPECT_GT(document->changeCount(), editsBefore);
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Import Chapters"));

    document->undo();
    EXPECT_EQ(chapterTitles(), QStringList{"Live"});
    EXPECT_EQ(document->undoManager().redoActionName(), QStringLiteral("Import Chapters"));
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Change Title"));

    document->redo();
    EXPECT_EQ(chapterTitles(), QStringList({"Intro", "Live", "News", "Silent"}));
    EXPECT_EQ(document->chapterManager().chapterAtIndex(2), news) << "the same chapters return";
    document->undo();
    EXPECT_EQ(chapterTitles(), QStringList{"Live"});
}

TEST_F(ImportTest, AsTemplatesTheTitlesAndLinksFillTheDrawerWithoutTimes)
{
    addTemplates({"Prepared"});
    // The result counts the templates added, 2 of the 3 marks, and not the length of the list.
    EXPECT_EQ(document->importTemplates(marks), 2);
    EXPECT_EQ(templateTitles(), QStringList({"Prepared", "News", "Intro"}))
        << "in the file's order, after what was there; the silent one left out";
    const auto news = document->templateViewController().chapterManager().chapterAtIndex(1);
    EXPECT_EQ(news->timeStamp(), 0.0) << "a template takes its time when it is used";
    EXPECT_EQ(news->link(), QStringLiteral("https://example.org/news"));
    EXPECT_TRUE(chapterTitles().isEmpty());

    // Used live, the imported template becomes the next chapter at the clock.
    startClockAt(100.0);
    // The first press uses up "Prepared" at 5 s, so "News" comes with the second at 107 less 100,
    // which is 7 s and not the 62.5 s of its mark.
    press(105.0);
    press(107.0);
    EXPECT_EQ(chapterTitles(), QStringList({"Prepared", "News"}));
    EXPECT_EQ(document->chapterManager().chapterAtIndex(1)->timeStamp(), 7.0);
}

} // namespace
