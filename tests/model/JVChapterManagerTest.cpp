#include "model/JVChapterManager.h"
#include "model/JVDocumentChangeHook.h"

#include <gtest/gtest.h>

namespace {

class JVChapterManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        JVDocumentChangeHook::setHandler([this] { ++announcements; });
    }
    void TearDown() override { JVDocumentChangeHook::setHandler(nullptr); }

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

    int announcements = 0;
};

TEST_F(JVChapterManagerTest, KeepsStableTimeOrderAndAnnouncesEachChange)
{
    JVChapterManager manager;
    manager.addChapter(chapterAt(30.0, "c"));
    manager.addChapter(chapterAt(10.0, "a"));
    manager.addChapter(chapterAt(20.0, "b"));
    manager.addChapter(chapterAt(20.0, "b2"));
    EXPECT_EQ(titles(manager), QStringList({"a", "b", "b2", "c"}));
    EXPECT_EQ(manager.lastChapter()->title(), QStringLiteral("c"));
    EXPECT_EQ(announcements, 4);

    JVChapterManager ties;
    for (const char *t : {"A", "B", "C"})
        ties.addChapter(chapterAt(5.0, t));
    EXPECT_EQ(titles(ties), QStringList({"A", "B", "C"}));
    EXPECT_EQ(ties.lastChapter()->title(), QStringLiteral("C"));
}

TEST_F(JVChapterManagerTest, TimeChangedOnTheChapterTakesEffectAtTheNextOrderedRead)
{
    JVChapterManager manager;
    const auto moved = chapterAt(10.0, "moved");
    manager.addChapter(moved);
    manager.addChapter(chapterAt(20.0, "other"));
    moved->setTimeStamp(40.0);

    // count and chapterWithUUID do not reorder.
    EXPECT_EQ(manager.count(), 2);
    EXPECT_EQ(manager.chapterWithUUID(moved->uuid()), moved);
    EXPECT_EQ(manager.chapters().first(), moved);

    EXPECT_EQ(manager.chapterAtIndex(1), moved);
    EXPECT_EQ(manager.lastChapter(), moved);
    EXPECT_EQ(manager.indexOfChapter(moved), 1);
}

TEST_F(JVChapterManagerTest, AnswersNothingOutsideItsRange)
{
    JVChapterManager manager;
    EXPECT_EQ(manager.lastChapter(), nullptr);
    EXPECT_TRUE(manager.chaptersForSaving().isEmpty());
    manager.addChapter(chapterAt(1.0));
    EXPECT_EQ(manager.chapterAtIndex(-1), nullptr);
    EXPECT_EQ(manager.chapterAtIndex(1), nullptr);
    EXPECT_EQ(manager.chapterWithUUID(QStringLiteral("nope")), nullptr);

    JVChapterManager other;
    EXPECT_EQ(manager.indexOfChapter(chapterAt(1.0)), JVChapterManager::NotFound);
}

TEST_F(JVChapterManagerTest, RemovingAForeignChapterChangesNothingButStillAnnounces)
{
    JVChapterManager manager;
    const auto kept = chapterAt(1.0);
    manager.addChapter(kept);
    announcements = 0;
    manager.removeChapter(chapterAt(1.0));
    EXPECT_EQ(manager.count(), 1);
    EXPECT_EQ(announcements, 1);

    manager.removeChapter(kept);
    EXPECT_EQ(manager.count(), 0);
    EXPECT_EQ(announcements, 2);
}

TEST_F(JVChapterManagerTest, SortingOffKeepsTheGivenOrder)
{
    JVChapterManager manager;
    manager.setWantsSortedChapters(false);
    manager.addChapter(chapterAt(0.0, "a"));
    manager.addChapter(chapterAt(0.0, "b"));
    manager.insertChapterAtIndex(chapterAt(99.0, "first"), 0);
    EXPECT_EQ(manager.chapterAtIndex(0)->title(), QStringLiteral("first"));
    manager.removeChapterAtIndex(1);
    EXPECT_EQ(titles(manager), QStringList({"first", "b"}));
    EXPECT_EQ(announcements, 4);
}

TEST_F(JVChapterManagerTest, InitWithChaptersSortsOnceWithoutAnnouncing)
{
    QList<PlistValue::Dictionary> dictionaries;
    for (const auto &[time, title] : {std::pair{0.0, "first"}, {120.5, "second"}, {0.0, "third"}}) {
        dictionaries.append({{QStringLiteral("TimeStamp"), PlistValue::real(time)},
                             {QStringLiteral("Title"), PlistValue::string(title)}});
    }
    const auto manager = JVChapterManager::initWithChapters(dictionaries);
    manager->setWantsSortedChapters(false);
    EXPECT_EQ(titles(*manager), QStringList({"first", "third", "second"}));
    EXPECT_EQ(announcements, 0);

    const PlistValue::Array saved = manager->chaptersForSaving();
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved.at(2).toDictionary()->value("Title").toString(), QStringLiteral("second"));
}

TEST_F(JVChapterManagerTest, SnapshotsDoNotFollowLaterChanges)
{
    JVChapterManager manager;
    manager.addChapter(chapterAt(1.0));
    const auto snapshot = manager.allChapters();
    manager.addChapter(chapterAt(2.0));
    EXPECT_EQ(snapshot.size(), 1);
}

} // namespace
