// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/JVChapterManager.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A list that counts its announcements and has its model contract checked on every change.
class CountedManager : public JVChapterManager
{
public:
    // Counts every chaptersChanged signal. The members below are initialised before this body
    // runs, so the counter is already 0 and the model tester already attached when the connection
    // is made.
    CountedManager()
    {
        connect(this, &JVChapterManager::chaptersChanged, this, [this] { ++announcements; });
    }
    // Public so that a test can set it back to 0 and count from a later point.
    int announcements = 0;
    // In Fatal mode a broken model contract aborts the whole test program, so such a failure shows
    // up as a crash during the change that caused it and not as a failed expectation.
    QAbstractItemModelTester tester{this, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

class JVChapterManagerTest : public ::testing::Test
{
protected:
    // Each call makes a new chapter. Two chapters with equal times and titles are still different
    // objects, which the tests on foreign chapters rely on.
    static JVChapterPtr chapterAt(double time, const QString &title = QString())
    {
        auto chapter = JVChapter::create();
        chapter->setTimeStamp(time);
        chapter->setTitle(title);
        return chapter;
    }

    static QStringList titles(JVChapterManager &manager)
    {
        QStringList result;
        for (const auto &chapter : manager.allChapters())
            result << chapter->title();
        return result;
    }
};

TEST_F(JVChapterManagerTest, KeepsStableTimeOrderAndAnnouncesEachChange)
{
    CountedManager manager;
    manager.addChapter(chapterAt(30.0, "c"));
    manager.addChapter(chapterAt(10.0, "a"));
    manager.addChapter(chapterAt(20.0, "b"));
    // Has the same time as "b" and is added later, so it must come after it.
    manager.addChapter(chapterAt(20.0, "b2"));
    EXPECT_EQ(titles(manager), QStringList({"a", "b", "b2", "c"}));
    EXPECT_EQ(manager.lastChapter()->title(), QStringLiteral("c"));
    // Four additions, four announcements: the reads in between must not announce anything.
    EXPECT_EQ(manager.announcements, 4);

    CountedManager ties;
    for (const char *t : {"A", "B", "C"})
        ties.addChapter(chapterAt(5.0, t));
    EXPECT_EQ(titles(ties), QStringList({"A", "B", "C"}));
    EXPECT_EQ(ties.lastChapter()->title(), QStringLiteral("C"));
}

TEST_F(JVChapterManagerTest, TimeChangedOnTheChapterTakesEffectAtTheNextOrderedRead)
{
    CountedManager manager;
    const auto moved = chapterAt(10.0, "moved");
    manager.addChapter(moved);
    manager.addChapter(chapterAt(20.0, "other"));
    // Set on the chapter itself, without telling the manager, so the stored order is now out of
    // date.
    moved->setTimeStamp(40.0);

    // count and chapterWithUUID do not reorder.
    EXPECT_EQ(manager.count(), 2);
    EXPECT_EQ(manager.chapterWithUUID(moved->uuid()), moved);
    // Has to stay above the ordered reads below, because the first of those puts the list in
    // order. chapters() shows the stored order, in which the moved chapter still comes first.
    EXPECT_EQ(manager.chapters().first(), moved);

    EXPECT_EQ(manager.chapterAtIndex(1), moved);
    EXPECT_EQ(manager.lastChapter(), moved);
    EXPECT_EQ(manager.indexOfChapter(moved), 1);
}

TEST_F(JVChapterManagerTest, AnswersNothingOutsideItsRange)
{
    CountedManager manager;
    EXPECT_EQ(manager.lastChapter(), nullptr);
    EXPECT_TRUE(manager.chaptersForSaving().isEmpty());
    manager.addChapter(chapterAt(1.0));
    EXPECT_EQ(manager.chapterAtIndex(-1), nullptr);
    EXPECT_EQ(manager.chapterAtIndex(1), nullptr);
    EXPECT_EQ(manager.chapterWithUUID(QStringLiteral("nope")), nullptr);

    CountedManager other;
    // The chapter asked for has the same time as the stored one but is another object, so a lookup
    // by time would wrongly find it.
    EXPECT_EQ(manager.indexOfChapter(chapterAt(1.0)), JVChapterManager::NotFound);
}

TEST_F(JVChapterManagerTest, RemovingAForeignChapterChangesNothingButStillAnnounces)
{
    CountedManager manager;
    const auto kept = chapterAt(1.0);
    manager.addChapter(kept);
    // Drops the announcement made by the addition, so the counts below belong to the removals.
    manager.announcements = 0;
    // Equal in time to the kept chapter but a different object, so nothing may be removed.
    manager.removeChapter(chapterAt(1.0));
    EXPECT_EQ(manager.count(), 1);
    EXPECT_EQ(manager.announcements, 1);

    manager.removeChapter(kept);
    EXPECT_EQ(manager.count(), 0);
    EXPECT_EQ(manager.announcements, 2);
}

TEST_F(JVChapterManagerTest, SortingOffKeepsTheGivenOrder)
{
    CountedManager manager;
    // Has to come before the additions. With sorting on, the chapter at 99.0 would go to the end
    // instead of to index 0.
    manager.setWantsSortedChapters(false);
    manager.addChapter(chapterAt(0.0, "a"));
    manager.addChapter(chapterAt(0.0, "b"));
    manager.insertChapterAtIndex(chapterAt(99.0, "first"), 0);
    EXPECT_EQ(manager.chapterAtIndex(0)->title(), QStringLiteral("first"));
    // Index 1 is "a" at this point, since "first" was put in front of it.
    manager.removeChapterAtIndex(1);
    EXPECT_EQ(titles(manager), QStringList({"first", "b"}));
    // Two additions, one insertion and one removal. Switching sorting off is not announced.
    EXPECT_EQ(manager.announcements, 4);
}

TEST_F(JVChapterManagerTest, InitWithChaptersSortsOnceWithoutAnnouncing)
{
    QList<PlistValue::Dictionary> dictionaries;
    // The first pair is spelled out so that the type of the list can be deduced; the others
    // convert to it.
    for (const auto &[time, title] : {std::pair{0.0, "first"}, {120.5, "second"}, {0.0, "third"}}) {
        dictionaries.append({{QStringLiteral("TimeStamp"), PlistValue::real(time)},
                             {QStringLiteral("Title"), PlistValue::string(title)}});
    }
    const auto manager = JVChapterManager::initWithChapters(dictionaries);
    // Sorting is switched off before the first read, so the order checked next must come from the
    // loading itself. The two chapters at 0.0 keep their given order, ahead of the one at 120.5.
    manager->setWantsSortedChapters(false);
    EXPECT_EQ(titles(*manager), QStringList({"first", "third", "second"}));

    const PlistValue::Array saved = manager->chaptersForSaving();
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved.at(2).toDictionary()->value("Title").toString(), QStringLiteral("second"));
}

TEST_F(JVChapterManagerTest, SnapshotsDoNotFollowLaterChanges)
{
    CountedManager manager;
    manager.addChapter(chapterAt(1.0));
    const auto snapshot = manager.allChapters();
    manager.addChapter(chapterAt(2.0));
    EXPECT_EQ(snapshot.size(), 1);
}

// Views keep their editors and their place only if one change is reported as that change.
TEST_F(JVChapterManagerTest, ReportsEachChangeIncrementallyNeverAsAReset)
{
    CountedManager manager;
    for (double t : {10.0, 20.0, 30.0, 40.0})
        manager.addChapter(chapterAt(t, QString::number(t)));
    // The spies are created after the four additions, so they count only what follows.
    QSignalSpy resets(&manager, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&manager, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&manager, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&manager, &QAbstractItemModel::rowsMoved);
    QSignalSpy layouts(&manager, &QAbstractItemModel::layoutChanged);

    manager.addChapter(chapterAt(25.0, "25"));
    ASSERT_EQ(inserted.size(), 1);
    // Argument 1 of rowsInserted is the first new row. 25 goes behind 10 and 20, which is row 2.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 2);

    // A time change moves the chapter to its place, past later ones only.
    const JVChapterPtr first = manager.chapterAtIndex(0);
    // The titles stay as they were while the times change: "10" now stands at 35 and belongs
    // between "30" and "40".
    first->setTimeStamp(35.0);
    manager.chapterTimeChanged(first);
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(titles(manager), QStringList({"20", "25", "30", "10", "40"}));
    first->setTimeStamp(0.0);
    manager.chapterTimeChanged(first);
    EXPECT_EQ(titles(manager), QStringList({"10", "20", "25", "30", "40"}));

    // Equal times keep their order: a chapter moved onto a time stays after those already there.
    const JVChapterPtr last = manager.lastChapter();
    last->setTimeStamp(20.0);
    manager.chapterTimeChanged(last);
    EXPECT_EQ(titles(manager), QStringList({"10", "20", "40", "25", "30"}));

    manager.removeChapterAtIndex(1);
    EXPECT_EQ(removed.size(), 1);
    // The index is overridden while sorting is on: 0 is asked for, but a chapter at 99 goes last.
    manager.insertChapterAtIndex(chapterAt(99.0, "99"), 0);
    EXPECT_EQ(titles(manager), QStringList({"10", "40", "25", "30", "99"}));
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(layouts.size(), 0);

    // A time changed behind the list's back still comes out in order, as a layout change.
    manager.chapterAtIndex(0)->setTimeStamp(1000.0);
    // This ordered read notices the changed time and sorts, which produces the one layout change
    // expected below.
    EXPECT_EQ(manager.lastChapter()->title(), QStringLiteral("10"));
    EXPECT_EQ(layouts.size(), 1);
    EXPECT_EQ(resets.size(), 0);

    // Also when a chapter stamped on its way in follows such a change.
    manager.chapterAtIndex(0)->setTimeStamp(2000.0);
    const JVChapterPtr incoming = JVChapter::create();
    incoming->setTitle(QStringLiteral("50"));
    incoming->setTimeStamp(50.0);
    // The list must be put in order before a place for 50 is looked up. "40" is still in front
    // although its time is now 2000, and a search in that state could end in the wrong place.
    manager.addChapter(incoming);
    EXPECT_EQ(titles(manager), QStringList({"25", "30", "50", "99", "10", "40"}));
    EXPECT_EQ(layouts.size(), 2);
}

TEST_F(JVChapterManagerTest, ReordersByHandWhenUnsorted)
{
    CountedManager manager;
    manager.setWantsSortedChapters(false);
    for (const char *t : {"a", "b", "c", "d"})
        manager.addChapter(chapterAt(0.0, t));
    QSignalSpy moved(&manager, &QAbstractItemModel::rowsMoved);
    // The second argument is the index at which the chapter ends up: "a" moves from 0 to 2, behind
    // "c". Qt's own row moves would name row 3 as the destination for this.
    manager.moveChapter(0, 2);
    EXPECT_EQ(titles(manager), QStringList({"b", "c", "a", "d"}));
    manager.moveChapter(3, 0);
    EXPECT_EQ(titles(manager), QStringList({"d", "b", "c", "a"}));
    // A move onto its own place must not be reported, so the spy stays at two.
    manager.moveChapter(1, 1);
    EXPECT_EQ(moved.size(), 2);
}

// Reads after the first one cost nothing while no time changed: a table reads every cell on
// every repaint.
TEST_F(JVChapterManagerTest, OrderedReadsDoNotRecheckAnUnchangedList)
{
    // The plain manager is used here, as the model tester in CountedManager would add its own work
    // to every addition.
    JVChapterManager manager;
    for (int i = 0; i < 10000; ++i)
        manager.addChapter(chapterAt(i, {}));
    QElapsedTimer timer;
    // Started after the list is filled, so only the reads are timed.
    timer.start();
    // Goes through the list 20 times. The modulo keeps the index below 10000, where a chapter must
    // be returned.
    for (int i = 0; i < 200000; ++i)
        ASSERT_TRUE(manager.chapterAtIndex(i % 10000));
    // 200,000 linear checks of 10,000 chapters would take seconds.
    EXPECT_LT(timer.elapsed(), 1000);
}

} // namespace
