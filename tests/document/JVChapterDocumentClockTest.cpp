// SPDX-License-Identifier: GPL-3.0-or-later
#include "DocumentTestSupport.h"

#include "archive/KeyedArchive.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>

namespace {

// Checks a document's recording time against a clock set by hand, through starts, pauses, undo,
// redo, saving and the sound before a start. The time shown is what earlier runs stored plus the
// time since the current run began, so each expected value is a plain difference of clock
// readings. Calls to endEvent separate the user's actions, so that a start and a pause can be
// undone one at a time. The view and the environment keep what the document asked of them, such as
// button labels and sounds, for the tests to read.
class ClockTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // Off, so that starting the clock adds no chapter by itself; the tests about automatic
        // chapters switch it on again.
        JVSettingsManager::setCreateNewChapterOnStart(false);
    }
};

TEST_F(ClockTest, StartPauseAndResumeAccumulate)
{
    clock.set(100.0);
    document->toggleRecording();
    endEvent();
    EXPECT_TRUE(document->isRecording());
    EXPECT_EQ(view->recordImage, QStringLiteral("StopButton"));
    EXPECT_EQ(view->recordLabel, QStringLiteral("Pause"));
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Start Recording"));

    clock.set(130.0);
    document->toggleRecording();
    endEvent();
    EXPECT_FALSE(document->isRecording());
    EXPECT_EQ(document->duration(), 30.0);
    // Stopping moves the run into the stored duration (130 - 100 = 30) and clears the start, so
    // the next run adds to 30 instead of counting from 100 again.
    EXPECT_EQ(document->startTime(), 0.0);
    // After a pause the button says what starting again does.
    EXPECT_EQ(view->recordImage, QStringLiteral("StartButton"));
    EXPECT_EQ(view->recordLabel, QStringLiteral("Resume"));
    EXPECT_TRUE(document->isPaused());
    EXPECT_EQ(view->clockText, QStringLiteral("00:00:30.0"));
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Stop Recording"));

    clock.set(200.0);
    document->toggleRecording();
    clock.set(210.0);
    // 30 s stored plus 210 - 200 = 10 s of the new run; the 70 s of the pause do not count.
    EXPECT_EQ(document->currentDuration(), 40.0);
}

// Undoing a pause makes the run continue as if it had not been stopped, so at 200 the reading is
// 200 - 100 = 100. The redo returns to the 30 s read at the first stop, even though the clock
// stands at 205 by then.
TEST_F(ClockTest, UndoOfAPauseKeepsThePausedTimeAndRedoStopsAtTheFirstReading)
{
    clock.set(100.0);
    document->toggleRecording();
    endEvent();
    clock.set(130.0);
    document->toggleRecording();
    endEvent();

    clock.set(200.0);
    document->undo();
    EXPECT_TRUE(document->isRecording());
    EXPECT_EQ(document->currentDuration(), 100.0);
    // The undo itself started the clock, and the redo entry carries the name of that action, not
    // the name of the pause it will repeat.
    EXPECT_EQ(document->undoManager().redoActionName(), QStringLiteral("Start Recording"));

    clock.set(205.0);
    document->redo();
    EXPECT_FALSE(document->isRecording());
    EXPECT_EQ(document->currentDuration(), 30.0);
}

TEST_F(ClockTest, UndoOfAStartDropsTheRunAndRedoResumesFromTheOldStart)
{
    clock.set(100.0);
    document->toggleRecording();
    endEvent();
    clock.set(110.0);
    document->undo();
    EXPECT_FALSE(document->isRecording());
    EXPECT_EQ(document->currentDuration(), 0.0);
    // Nothing recorded: nothing to resume.
    EXPECT_FALSE(document->isPaused());
    EXPECT_EQ(view->recordLabel, QStringLiteral("Start"));

    clock.set(120.0);
    document->redo();
    EXPECT_TRUE(document->isRecording());
    // The redo takes up the original start at 100, so the reading is 120 - 100 = 20, including the
    // 10 s between undo and redo.
    EXPECT_EQ(document->currentDuration(), 20.0);
}

TEST_F(ClockTest, FirstStartTakesATemplateAndOneUndoRemovesBoth)
{
    JVSettingsManager::setCreateNewChapterOnStart(true);
    addTemplates({"Intro", "News"});
    clock.set(100.0);
    // Neither the time that taking the template costs nor views that take their time to answer
    // the start move its chapter.
    QObject::connect(&document->templateViewController().chapterManager(),
                     &QAbstractItemModel::rowsAboutToBeRemoved,
                     [this] { clock.set(100.00003); });
    // Runs inside toggleRecording, as a slow view would. A chapter time taken from a second clock
    // reading would come out as 0.004 instead of 0.
    QObject::connect(
        document.get(), &JVChapterDocument::recordingChanged, [this] { clock.set(100.004); });
    document->toggleRecording();
    endEvent();
    EXPECT_EQ(chapterTitles(), QStringList{"Intro"});
    EXPECT_EQ(document->chapterManager().chapterAtIndex(0)->timeStamp(), 0.0);
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Start Recording"));

    // One undo stops the clock, removes the chapter and puts "Intro" back in front of "News".
    document->undo();
    EXPECT_FALSE(document->isRecording());
    EXPECT_TRUE(chapterTitles().isEmpty());
    EXPECT_EQ(templateTitles(), QStringList({"Intro", "News"}));
}

// A command that lay waiting while the thread was busy sets its chapter when it came, from the
// drawer and blank alike, with the date of then; never before the start of the run.
TEST_F(ClockTest, AWaitedCommandIsStampedWhenItCame)
{
    // The reading at the press is 30 s stored plus 220 - 200 = 20 s, so 50. A wait of 1.5 s gives
    // 48.5; a wait of 25 s reaches back past the start of the run and is cut to 20 s, giving 30.
    const struct
    {
        bool fromDrawer;
        double waited, expected;
    } cases[] = {{true, 0.0, 50.0}, {true, 1.5, 48.5}, {false, 1.5, 48.5}, {true, 25.0, 30.0}};
    for (const auto &c : cases) {
        // Called again for each case, because the checks count on a document without chapters or
        // recorded time.
        SetUp();
        if (c.fromDrawer)
            addTemplates({"Intro"});
        clock.set(100.0);
        document->toggleRecording();
        clock.set(130.0);
        document->toggleRecording();
        // 30 s before this run; its start is 20 s ago.
        clock.set(200.0);
        document->toggleRecording();
        clock.set(220.0);
        // The chapter's date comes from the system's time, not from the manual clock. Its exact
        // moment is unknown, so it is bracketed by a reading before the command and one after it.
        const double before = PlistDate::now().secondsSinceReferenceDate;
        {
            // The wait applies while this object lives. The block ends it before the second
            // command, which therefore gets the plain reading of 30 + 21 = 51.
            const JVChapterDocument::WaitedCommand waited(*document, c.waited);
            document->addChapterAtCurrentTime();
        }
        const double after = PlistDate::now().secondsSinceReferenceDate;
        ASSERT_EQ(document->chapterManager().count(), 1) << c.waited;
        const JVChapterPtr chapter = document->chapterManager().chapterAtIndex(0);
        EXPECT_DOUBLE_EQ(chapter->timeStamp(), c.expected) << c.waited;
        EXPECT_EQ(chapter->title(), c.fromDrawer ? QStringLiteral("Intro") : QString());
        const double date = chapter->realDate()->secondsSinceReferenceDate;
        // The date is moved back by the same shortened wait as the time stamp, at most the 20 s
        // that this run has lasted.
        const double waited = std::min(c.waited, 20.0);
        EXPECT_GE(date, before - waited) << c.waited;
        EXPECT_LE(date, after - waited) << c.waited;
        // The next command waited for nothing.
        clock.set(221.0);
        document->addChapterAtCurrentTime();
        EXPECT_DOUBLE_EQ(document->chapterManager().lastChapter()->timeStamp(), 51.0);
    }
}

TEST_F(ClockTest, AutomaticChapterOnResumeNeedsBothSettings)
{
    // The first start adds a chapter when onStart is set, and the resume adds another when both
    // are set. With afterPause alone, neither does.
    const struct
    {
        bool onStart, afterPause;
        qsizetype chaptersAfterResume;
    } cases[] = {{true, true, 2}, {true, false, 1}, {false, true, 0}};
    for (const auto &c : cases) {
        SetUp();
        JVSettingsManager::setCreateNewChapterOnStart(c.onStart);
        JVSettingsManager::setCreateNewChapterAfterPause(c.afterPause);
        clock.set(100.0);
        document->toggleRecording();
        clock.set(110.0);
        document->toggleRecording();
        clock.set(120.0);
        document->toggleRecording();
        EXPECT_EQ(document->chapterManager().count(), c.chaptersAfterResume)
            << c.onStart << c.afterPause;
    }
}

TEST_F(ClockTest, SavingWhileRunningStoresTheReadingAndKeepsRunning)
{
    clock.set(100.0);
    document->toggleRecording();
    clock.set(112.5);
    const QByteArray saved = document->documentData();
    EXPECT_TRUE(document->isRecording());

    JVChapterDocument reopened;
    // The saved data holds the reading of 12.5 s but not the running state, so the reopened
    // document is stopped. Time up to its own start at 300 is not counted: 12.5 + 2 = 14.5.
    ASSERT_TRUE(reopened.readDocumentData(saved, nullptr));
    EXPECT_FALSE(reopened.isRecording());
    EXPECT_EQ(reopened.currentDuration(), 12.5);
    clock.set(300.0);
    reopened.toggleRecording();
    clock.set(302.0);
    EXPECT_EQ(reopened.currentDuration(), 14.5);
}

TEST_F(ClockTest, StartSoundDelaysTheStartAndASecondPressStartsNoSecondRun)
{
    JVSettingsManager::setPlaySoundBeforeRecording(true);
    JVSettingsManager::setAudioOutputDevice(QStringLiteral("sink-a"));
    clock.set(100.0);
    document->toggleRecording();
    EXPECT_FALSE(document->isRecording());
    EXPECT_EQ(environment.soundDevice, QStringLiteral("sink-a"));
    // A press while the sound is still playing must not play it again, as that would leave two
    // completions waiting to start the clock.
    document->toggleRecording();
    EXPECT_EQ(environment.soundsPlayed, 1);

    clock.set(101.0);
    // Calling the kept completion ends the sound. The run counts from this moment, 101, and not
    // from the press at 100.
    environment.pendingSound();
    EXPECT_TRUE(document->isRecording());
    EXPECT_EQ(document->startTime(), 101.0);
    // A late second completion changes nothing.
    environment.pendingSound();
    EXPECT_EQ(document->startTime(), 101.0);
}

TEST_F(ClockTest, AStartSoundThatNeverEndsStillStartsTheClock)
{
    JVSettingsManager::setPlaySoundBeforeRecording(true);
    // The completion is not called in this test, so the timeout alone can start the clock. It runs
    // in real time, which is why the loop below processes events and is limited by a QElapsedTimer
    // instead of the manual clock.
    document->setStartSoundTimeoutMs(20);
    document->toggleRecording();
    QElapsedTimer waited;
    waited.start();
    while (!document->isRecording() && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(document->isRecording());
}

} // namespace
