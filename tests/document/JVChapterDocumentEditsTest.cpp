// SPDX-License-Identifier: GPL-3.0-or-later
#include "DocumentTestSupport.h"

namespace {

// Checks edits to existing chapters: single values, the shift of all times, the prompt for that
// shift, and settings that reach several documents. Chapters go straight into the manager, which
// records no undo step, so the first step found is the one made by the edit under test. Each edit
// is closed with endEvent before its name, its effect and the document's edited state are read,
// and undo must bring all of them back.
class EditsTest : public DocumentTest
{
protected:
    JVChapterPtr chapterAt(double time)
    {
        auto chapter = JVChapter::create();
        chapter->setTimeStamp(time);
        // The date runs alongside the time, 1010 for a chapter at 10 s, so a test can tell whether
        // an edit moved both or only the time.
        chapter->setRealDate(PlistDate{1000.0 + time});
        document->chapterManager().addChapter(chapter);
        return chapter;
    }
};

TEST_F(EditsTest, UnchangedValuesRecordNoStep)
{
    // A new chapter is enabled and has an empty title and link, so all four calls below set what
    // is already there.
    const auto chapter = chapterAt(10.0);
    document->setChapterEnabled(chapter, true);
    document->setChapterTitle(chapter, QString());
    document->setChapterLink(chapter, QString());
    document->setChapterTime(chapter, 10.0);
    endEvent();
    EXPECT_FALSE(document->undoManager().canUndo());
    EXPECT_FALSE(document->isDocumentEdited());
}

TEST_F(EditsTest, EachEditUndoesAndRedoesUnderItsName)
{
    const auto chapter = chapterAt(10.0);
    // Each case pairs an edit with a check that holds only while the edit is in force, so the same
    // check serves after the edit, the undo and the redo.
    const struct
    {
        const char *name;
        std::function<void()> edit;
        std::function<bool()> changed;
    } cases[] = {
        {"Change Title",
         [&] { document->setChapterTitle(chapter, "Intro"); },
         [&] {
             return chapter->title() == "Intro";
         }},
        {"Change Link",
         [&] { document->setChapterLink(chapter, "https://x.org"); },
         [&] {
             return chapter->link() == "https://x.org";
         }},
        {"Change Enabled",
         [&] { document->setChapterEnabled(chapter, false); },
         [&] {
             return !chapter->enabled();
         }},
        {"Change Time",
         [&] { document->setChapterTime(chapter, 15.0); },
         [&] {
             // A typed time takes the date with it: from 10 to 15 s, and from 1010 to 1015.
             return chapter->timeStamp() == 15.0 &&
                    chapter->realDate()->secondsSinceReferenceDate == 1015.0;
         }},
    };
    for (const auto &c : cases) {
        c.edit();
        endEvent();
        EXPECT_TRUE(c.changed()) << c.name;
        EXPECT_EQ(document->undoManager().undoActionName(), QString::fromLatin1(c.name));
        EXPECT_TRUE(document->isDocumentEdited()) << c.name;
        document->undo();
        EXPECT_FALSE(c.changed()) << c.name;
        // Undoing the only edit counts as no change, so the document is unedited again and not
        // merely changed twice.
        EXPECT_FALSE(document->isDocumentEdited()) << c.name;
        EXPECT_EQ(document->undoManager().redoActionName(), QString::fromLatin1(c.name));
        document->redo();
        EXPECT_TRUE(c.changed()) << c.name;
        // Leaves the chapter and the edited state as they were at the start, which the next case
        // relies on.
        document->undo();
    }
}

TEST_F(EditsTest, ANegativeTimeDisablesInTheSameStep)
{
    const auto chapter = chapterAt(10.0);
    document->setChapterTime(chapter, -2.0);
    endEvent();
    EXPECT_FALSE(chapter->enabled());
    // The new time and the disabling share one step, named after the disabling, so a single undo
    // brings back both the 10 s and the enabled flag.
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Change Enabled"));
    document->undo();
    EXPECT_EQ(chapter->timeStamp(), 10.0);
    EXPECT_TRUE(chapter->enabled());
}

TEST_F(EditsTest, MovingChaptersShiftsTimesNotDatesAndUndoReenables)
{
    const auto a = chapterAt(1.0);
    const auto b = chapterAt(3.0);
    // The shift is in milliseconds and the times in seconds: 1 s becomes -1 s, which disables the
    // chapter, and 3 s becomes 1 s.
    document->moveChaptersByMilliseconds(-2000.0f);
    endEvent();
    EXPECT_EQ(a->timeStamp(), -1.0);
    EXPECT_FALSE(a->enabled());
    EXPECT_EQ(b->timeStamp(), 1.0);
    EXPECT_TRUE(b->enabled());
    // The date stays at 1001, unlike with setChapterTime, which moves it along with the time.
    EXPECT_EQ(a->realDate()->secondsSinceReferenceDate, 1001.0);
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Move Chapters"));

    document->undo();
    EXPECT_EQ(a->timeStamp(), 1.0);
    EXPECT_TRUE(a->enabled());
    EXPECT_EQ(b->timeStamp(), 3.0);
    document->redo();
    EXPECT_EQ(a->timeStamp(), -1.0);
    EXPECT_FALSE(a->enabled());

    const auto c = chapterAt(0.0);
    document->moveChaptersByMilliseconds(100.0f);
    // The shift is worked out in single precision, so 100 ms adds the float nearest to 0.1. The
    // exact comparison would fail if the division were done in double.
    EXPECT_EQ(c->timeStamp(), 0.10000000149011612);
}

TEST_F(EditsTest, MovePromptTakesANumberOrSaysWhy)
{
    const auto chapter = chapterAt(10.0);
    // An empty optional is a cancelled prompt. A zero shift passes without a step or an alert.
    // Spaces in front and "ms" behind are accepted, so " 1500ms" adds 1.5 s and "-2.5e3" takes off
    // 2.5 s, but "15s" raises the alert, and so does 1e99 although it is written as a number.
    const struct
    {
        std::optional<QString> answer;
        double expected;
        bool step;
        bool alert;
    } cases[] = {
        {std::nullopt, 10.0, false, false}, // Cancel
        {QString(), 10.0, false, false},    // OK on nothing typed
        {QStringLiteral("0"), 10.0, false, false},
        {QStringLiteral("abc"), 10.0, false, true},
        {QStringLiteral("15s"), 10.0, false, true},
        {QStringLiteral("1e99"), 10.0, false, true},
        {QStringLiteral(" 1500ms"), 11.5, true, false},
        {QStringLiteral("-2.5e3"), 7.5, true, false},
    };
    for (const auto &c : cases) {
        // Setting the time directly and emptying the undo stack gives each case the same 10 s, and
        // canUndo then speaks for this case alone.
        chapter->setTimeStamp(10.0);
        document->undoManager().removeAllActions();
        environment.movePromptAnswer = c.answer;
        document->moveChapters();
        endEvent();
        EXPECT_DOUBLE_EQ(chapter->timeStamp(), c.expected)
            << c.answer.value_or("cancel").toStdString();
        EXPECT_EQ(document->undoManager().canUndo(), c.step);
        EXPECT_EQ(environment.alerts.size(), c.alert ? 1 : 0);
        if (c.alert) {
            EXPECT_TRUE(
                environment.alerts.first().contains(QStringLiteral("moves the chapters later")));
        }
        // Emptied so that the next case counts only its own alert.
        environment.alerts.clear();
    }
}

TEST_F(EditsTest, AbsoluteTimeSwitchReachesEveryOpenDocument)
{
    JVChapterDocument other;
    other.chapterManager().addChapter(JVChapter::create());
    RecordingView otherView(other);
    // Taken after the view is attached, so that loads made while setting up do not count as the
    // switch reaching it.
    const int before = otherView.reloads;
    document->toggleAbsoluteTime();
    EXPECT_TRUE(JVSettingsManager::showAbsoluteTime());
    EXPECT_GT(otherView.reloads, before);
    // The switch changes how times are shown and not what is stored, so there is nothing to save.
    EXPECT_FALSE(document->isDocumentEdited());

    // One call to the shared settings resizes the rows in both views, to 4 more than the font
    // size.
    JVSettingsManager::setFontSize(18.0);
    EXPECT_EQ(view->rowHeight, 22.0);
    EXPECT_EQ(otherView.rowHeight, 22.0);
}

} // namespace
