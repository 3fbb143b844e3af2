// SPDX-License-Identifier: GPL-3.0-or-later
#include "DocumentTestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>

namespace {

// Works the document the way its table does, by column name and row, and checks what the cells
// show, what an edit does to the chapter and what the attached view is told. Times that cannot be
// used leave the chapter alone: the document emits timeEntryRefused at once, but raises the alert
// later from the event loop. The tests therefore call processEvents() before they count alerts.
// Further tests cover the clock text, the toolbar and the font. chapterAt() adds its chapters
// directly to the manager, where rows are looked up by index.
class TableTest : public DocumentTest
{
protected:
    JVChapterPtr chapterAt(double time, const QString &title = QString())
    {
        auto chapter = JVChapter::create();
        chapter->setTimeStamp(time);
        chapter->setTitle(title);
        // The half second matters to the absolute times below, where a typed time without a
        // fraction drops it.
        chapter->setRealDate(PlistDate{700000000.5});
        document->chapterManager().addChapter(chapter);
        return chapter;
    }
};

TEST_F(TableTest, TypedTimesEditTheChapterOrRaiseTheAlert)
{
    const auto chapter = chapterAt(10.0);
    QSignalSpy refused(document.get(), &JVChapterDocument::timeEntryRefused);
    document->setCellValue(QStringLiteral("00:01:05.300"), "time", 0);
    // 65.3 has no exact binary form, hence the tolerance; the text shown must match exactly.
    EXPECT_NEAR(chapter->timeStamp(), 65.3, 1e-9);
    EXPECT_EQ(document->cellValue("time", 0).toString(), QStringLiteral("00:01:05.300"));
    document->setCellValue(QStringLiteral("00:07:00.5"), "time", 0);
    EXPECT_EQ(document->cellValue("time", 0).toString(), QStringLiteral("00:07:00.500"));
    // Two parts are minutes and seconds. The chapter is left at 65.0, the value the refused
    // entries below must not change.
    document->setCellValue(QStringLiteral("1:05"), "time", 0);
    EXPECT_EQ(document->cellValue("time", 0).toString(), QStringLiteral("00:01:05.000"));
    EXPECT_TRUE(environment.alerts.isEmpty());
    EXPECT_EQ(refused.count(), 0);

    // The alert says what is accepted, and the typed text goes back to the view.
    // Once the edit is over, and once for a burst.
    document->setCellValue(QStringLiteral("1:2:3:4"), "time", 0);
    document->setCellValue(QStringLiteral("1:2:3:4"), "time", 0);
    EXPECT_EQ(chapter->timeStamp(), 65.0);
    // Still empty although two entries were refused: the alert waits for the event loop, so it
    // cannot open in the middle of the cell's edit.
    EXPECT_TRUE(environment.alerts.isEmpty());
    QCoreApplication::processEvents();
    ASSERT_EQ(environment.alerts.size(), 1);
    EXPECT_TRUE(environment.alerts.first().startsWith(
        QStringLiteral("Invalid Timestamp / The timestamp you have entered is not valid! ")));
    EXPECT_TRUE(environment.alerts.first().contains(QStringLiteral("1:05")));
    // Two refusals share one alert but give two signals, because the view needs its text back
    // after each one. The arguments are the row and the text as typed.
    ASSERT_EQ(refused.count(), 2);
    EXPECT_EQ(refused.first().at(0).value<qsizetype>(), 0);
    EXPECT_EQ(refused.first().at(1).toString(), QStringLiteral("1:2:3:4"));

    document->setCellValue(QStringLiteral("-00:00:02.000"), "time", 0);
    // A negative time disables the chapter and locks its enabled cell, while the title can still
    // be edited.
    EXPECT_FALSE(chapter->enabled());
    EXPECT_FALSE(document->isCellEnabled("enabled", 0));
    EXPECT_TRUE(document->isCellEnabled("title", 0));

    // Rows past the end are ignored.
    document->setCellValue(QStringLiteral("x"), "title", 5);
    EXPECT_FALSE(document->cellValue("title", 5).isValid());
}

// A refused time left in its cell is handed in again before each command (a chapter key, a
// save) and when the selection moves: it is not alerted again each time, where the alert took
// every second chapter key of the host. Other text is alerted as before.
TEST_F(TableTest, ARefusedTimeHandedInBeforeACommandIsNotAlertedAgain)
{
    chapterAt(10.0);
    QString cellText = QStringLiteral("abc");
    // Plays the part of the view, which hands in the text of its open cell whenever the document
    // asks. cellText is captured by reference, so the change further down reaches this handler.
    QObject::connect(document.get(), &JVChapterDocument::pendingEditsCommitRequested, [&] {
        document->setCellValue(cellText, "time", 0);
    });
    QSignalSpy refused(document.get(), &JVChapterDocument::timeEntryRefused);
    document->setCellValue(cellText, "time", 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(environment.alerts.size(), 1);

    for (int press = 0; press < 3; ++press) {
        document->commitPendingEdits();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(environment.alerts.size(), 1);
    // One refusal from the typing and one from each of three commands make 4, against a single
    // alert.
    EXPECT_EQ(refused.count(), 4) << "the cell keeps the text each time";

    // The same text handed in without a command is not alerted again either.
    document->setCellValue(cellText, "time", 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(environment.alerts.size(), 1);
    cellText = QStringLiteral("abcd");
    document->commitPendingEdits();
    QCoreApplication::processEvents();
    EXPECT_EQ(environment.alerts.size(), 2) << "other text";
}

// Paused, the time since the last chapter beside the clock follows an edit of the chapters at
// once (running, the clock's timer shows it).
TEST_F(TableTest, PausedTheTimeSinceTheLastChapterFollowsAnEdit)
{
    chapterAt(10.0);
    chapterAt(50.0);
    document->setDuration(60.0);
    // Created after setDuration(), so what it records comes from the edits below.
    QSignalSpy shown(document.get(), &JVChapterDocument::timeTextChanged);
    document->setCellValue(QStringLiteral("00:00:30"), "time", 1);
    ASSERT_FALSE(shown.isEmpty());
    // With the clock at 60, the last chapter moves from 50 to 30, so the gap becomes 30 seconds.
    // Once it is removed, the chapter at 10 is the last one and the gap is 50.
    EXPECT_EQ(shown.last().at(1).toString(), QStringLiteral("00:00:30"));
    document->removeChapter(document->chapterManager().chapterAtIndex(1));
    EXPECT_EQ(shown.last().at(1).toString(), QStringLiteral("00:00:50"));
}

TEST_F(TableTest, AbsoluteTimesShowAndEditTheWallClockDate)
{
    const auto chapter = chapterAt(10.0);
    // The same "time" column now shows and takes dates. The setting is static and not tied to this
    // document.
    JVSettingsManager::setShowAbsoluteTime(true);
    const QString shown = document->cellValue("time", 0).toString();
    // The format must be the one the cell uses; it also carries the time zone the cell was shown
    // in, as both sides work in local time.
    const QDateTime parsed = QDateTime::fromString(shown, "HH:mm:ss.zzz yyyy-MM-dd");
    ASSERT_TRUE(parsed.isValid()) << shown.toStdString();

    document->setCellValue(parsed.addSecs(1).toString("HH:mm:ss.zzz yyyy-MM-dd"), "time", 0);
    // One second later, less the part of the stored date below a millisecond.
    EXPECT_NEAR(chapter->timeStamp(), 11.0, 0.001);
    // An absolute entry moves the date and the time by the same amount, one second here.
    EXPECT_NEAR(chapter->realDate()->secondsSinceReferenceDate, 700000001.5, 0.001);

    // The time of day alone keeps the chapter's day.
    document->setCellValue(parsed.addSecs(2).toString("HH:mm:ss"), "time", 0);
    // The typed text has no fraction, so the date goes from 700000001.5 to 700000002.0. That is
    // half a second later, and the time goes from 11.0 to 11.5.
    EXPECT_NEAR(chapter->timeStamp(), 12.0 - 0.5, 0.001);

    document->setCellValue(QStringLiteral("tomorrow"), "time", 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(environment.alerts.size(), 1);

    // A chapter without a date shows no absolute time, and typing one cannot place it.
    chapter->setRealDate(std::nullopt);
    EXPECT_EQ(document->cellValue("time", 0).toString(), QString());
    // The text is valid and was accepted in form before, but without a date there is nothing to
    // measure the shift from, so it is refused and the time stays at 11.5.
    document->setCellValue(shown, "time", 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(environment.alerts.size(), 2);
    EXPECT_NEAR(chapter->timeStamp(), 11.5, 0.001);
}

TEST_F(TableTest, CellsShowNumbersFlagsTextsAndDurations)
{
    chapterAt(0.0, "Intro");
    const auto second = chapterAt(65.0, "News");
    second->setLink("https://example.org");
    EXPECT_EQ(document->chapterManager().count(), 2);
    // Rows count from 0, the numbers shown from 1.
    EXPECT_EQ(document->cellValue("number", 0).toString(), "1");
    EXPECT_EQ(document->cellValue("enabled", 0).toBool(), true);
    EXPECT_EQ(document->cellValue("title", 1).toString(), "News");
    EXPECT_EQ(document->cellValue("link", 1).toString(), "https://example.org");
    // The time up to the next chapter, 65 - 0 seconds. The last row has no next chapter and stays
    // empty.
    EXPECT_EQ(document->cellValue("duration", 0).toString(), "00:01:05");
    EXPECT_EQ(document->cellValue("duration", 1).toString(), "");
    // An unknown column gives an invalid value, not an empty text.
    EXPECT_FALSE(document->cellValue("other", 0).isValid());

    document->setCellValue(false, "enabled", 1);
    EXPECT_FALSE(second->enabled());
    document->setCellValue(QStringLiteral("Weather"), "title", 1);
    EXPECT_EQ(second->title(), "Weather");
}

TEST_F(TableTest, ClockTextAndCurrentChapterDuration)
{
    // Tenths are cut off, not rounded: 3723.46 is 1 hour, 2 minutes and 3.46 seconds, shown as .4
    // where rounding would give .5.
    EXPECT_EQ(JVChapterDocument::clockText(3723.46), QStringLiteral("01:02:03.4"));
    // Hours run on past 24, as this is a length and not a time of day.
    EXPECT_EQ(JVChapterDocument::clockText(90000.0), QStringLiteral("25:00:00.0"));
    EXPECT_EQ(JVChapterDocument::clockText(0.0), QStringLiteral("00:00:00.0"));

    document->setDuration(75.0);
    document->updateDisplay();
    EXPECT_EQ(view->durationText, QString());
    chapterAt(10.0);
    document->updateDisplay();
    EXPECT_EQ(view->clockText, QStringLiteral("00:01:15.0"));
    // The clock stands at 75 and the chapter began at 10, which leaves 65 seconds. Before there
    // was a chapter the text was empty.
    EXPECT_EQ(view->durationText, QStringLiteral("00:01:05"));
}

TEST_F(TableTest, AddButtonAndToolbarFollowTemplatesOptionKeyAndClock)
{
    EXPECT_EQ(view->addLabel, QStringLiteral("Add"));
    addTemplates({"A"});
    EXPECT_EQ(view->addImage, QStringLiteral("NextChapter"));
    EXPECT_EQ(view->addLabel, QStringLiteral("Next"));
    environment.optionHeld = true;
    // Changing the environment's flag notifies nobody, so the button has to be updated explicitly;
    // adding templates above did it without a call.
    document->updateAddButton();
    EXPECT_EQ(view->addImage, QStringLiteral("AddButton"));

    EXPECT_FALSE(document->validateToolbarItem(JVChapterDocument::AddItemTag));
    EXPECT_FALSE(document->validateToolbarItem(JVChapterDocument::RemoveItemTag));
    // A tag that belongs to neither of the two items stays enabled even while the clock is
    // stopped.
    EXPECT_TRUE(document->validateToolbarItem(1));
    document->toggleRecording();
    EXPECT_TRUE(document->validateToolbarItem(JVChapterDocument::AddItemTag));
    EXPECT_GT(view->validations, 0);
}

TEST_F(TableTest, Font)
{
    EXPECT_EQ(view->fontSize, 13.0);
    EXPECT_EQ(view->rowHeight, 17.0);
}

} // namespace
