// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExportTestSupport.h"

#include "document/JVChapterDocument.h"
#include "export/JVPlatformChecks.h"
#include "export/JVYouTubeExporter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using JVPlatformChecks::Platform;

// Readable failures.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Checks the problems that platform rules raise about chapters, the words that select a platform,
// and the YouTube export that shows those problems before it writes. The first test is a table:
// each row goes through problems() and the returned lines are compared as a whole list, so order,
// wording and the absence of further lines all count. The export test uses one document for three
// exports and plays the user through ScriptedPanels: the save panel is answered first, then the
// confirmation if one is pending. Its steps build on each other, since the last export expects the
// title change made during the second.
struct Case
{
    const char *name;
    Platform platform;
    JVChapterManager::ChapterList chapters;
    // Length of the recording in seconds; 0 stands for an unknown end, and then the length of the
    // last chapter is not judged.
    double duration;
    // Complete messages in the order problems() gives them; an empty list means the chapters pass.
    QStringList expected;
};

// Chapters clear of the limits: 0.9 counts as second 0, and with a duration of 120 the lengths are
// 40, 40 and 40 s, above both YouTube's 10 and Spotify's 30.
JVChapterManager::ChapterList threeGood()
{
    return {makeChapter(0.9, "Intro"), makeChapter(40, "News"), makeChapter(80, "Outro")};
}

} // namespace

TEST(JVPlatformChecks, ListsEveryBrokenRuleNamingTheChapter)
{
    // Lengths are differences of whole seconds between enabled chapters: 12 to 17 gives 5 s, with
    // the disabled one at 15 ignored, and 3609.9 counts as 3609, so B lasts 9 s. Numbering skips
    // disabled chapters too, which makes News chapter 2. In the Spotify row 0 and 0.5 fall in one
    // second, a title of exactly 40 characters is already too long, and "Q&A <3 a<b" passes
    // because a bare & or < is not taken for markup.
    const QList<Case> cases = {
        {"a good list passes everywhere, the first second counting as 0:00",
         Platform::YouTube,
         threeGood(),
         120,
         {}},
        {"", Platform::Spotify, threeGood(), 120, {}},
        {"", Platform::ApplePodcasts, threeGood(), 120, {}},
        {"YouTube: late first, too few, too short; disabled ones do not count",
         Platform::YouTube,
         {makeChapter(12, "Intro"), makeChapter(15, "X", "", false), makeChapter(17, "News")},
         21,
         {"YouTube: 2 chapters; at least 3 are needed",
          "YouTube: chapter 1 \"Intro\" starts at 00:12; the first chapter must start at 00:00",
          "YouTube: chapter 1 \"Intro\" at 00:12 lasts 5 s; every chapter must last at least 10 s",
          "YouTube: chapter 2 \"News\" at 00:17 lasts 4 s; every chapter must last at least 10 s"}},
        {"YouTube: the last chapter only when the recording's end is known; hours as written",
         Platform::YouTube,
         {makeChapter(0, "A"), makeChapter(3600, "B"), makeChapter(3609.9, "C")},
         0,
         {"YouTube: chapter 2 \"B\" at 01:00:00 lasts 9 s; every chapter must last at least 10 s"}},
        {"YouTube: nothing at all",
         Platform::YouTube,
         {},
         0,
         {"YouTube: no chapters; at least 3 are needed"}},
        {"a time before zero",
         Platform::ApplePodcasts,
         {makeChapter(-5, "Pre"), makeChapter(0, "A"), makeChapter(100, "B\nC")},
         0,
         {"Apple Podcasts: chapter 1 \"Pre\" starts at -00:00:05.000, before 00:00:00"}},
        {"Apple: only the first stamp and the count",
         Platform::ApplePodcasts,
         {makeChapter(1, "A \U0001F600"), makeChapter(2, "<b>B</b>")},
         3,
         {"Apple Podcasts: 2 chapters; at least 3 are needed",
          "Apple Podcasts: chapter 1 \"A \U0001F600\" starts at 00:00:01; the first chapter must "
          "start at 00:00:00"}},
        {"Spotify: same second, short, markup, emoji, long title",
         Platform::Spotify,
         {makeChapter(0, "Intro"),
          makeChapter(0.5, "Tom &amp; Jerry"),
          makeChapter(31, "Weather \u2600\uFE0F"),
          makeChapter(45, QString(40, u'x')),
          makeChapter(100, "Q&A <3 a<b")},
         200,
         {"Spotify: chapter 1 \"Intro\" at 00:00:00 lasts 0 s; Spotify recommends at least 30 s",
          "Spotify: chapter 2 \"Tom &amp; Jerry\" at 00:00:00 starts in the same second as "
          "chapter 1; chapters must be in chronological order",
          "Spotify: chapter 2 \"Tom &amp; Jerry\" at 00:00:00 has HTML in its title; titles must "
          "be plain text",
          "Spotify: chapter 3 \"Weather \u2600\uFE0F\" at 00:00:31 lasts 14 s; Spotify recommends "
          "at least 30 s",
          "Spotify: chapter 3 \"Weather \u2600\uFE0F\" at 00:00:31 has an emoji in its title; "
          "titles must be plain text",
          "Spotify: chapter 4 \"" + QString(40, u'x') +
              "\" at 00:00:45 has a title of 40 characters; Spotify recommends fewer than 40"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JVPlatformChecks::problems(c.platform, c.chapters, c.duration), c.expected);
    }
}

TEST(JVPlatformChecks, PlatformWords)
{
    // The round trip fails if two platforms share a word, but would pass with other distinct
    // words, so one word is pinned below.
    for (const Platform platform : JVPlatformChecks::allPlatforms())
        EXPECT_EQ(JVPlatformChecks::platformForWord(JVPlatformChecks::commandLineWord(platform)),
                  platform);
    EXPECT_EQ(JVPlatformChecks::commandLineWord(Platform::ApplePodcasts), "apple");
    EXPECT_FALSE(JVPlatformChecks::platformForWord("all"));
    EXPECT_FALSE(JVPlatformChecks::platformForWord("YouTube"));
}

// The YouTube export lists the same lines before writing: "Export Anyway" writes the file
// as it was when the panel was confirmed, "Cancel" writes nothing.
TEST(JVPlatformChecksInTheExport, YouTubeAsksBeforeWritingWhatYouTubeWouldRefuse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto document = std::make_shared<JVChapterDocument>();
    document->chapterManager().addChapter(makeChapter(12, "Intro"));
    ScriptedPanels panels;

    const QString cancelled = dir.filePath("cancelled.txt");
    // The exporter is a temporary, gone before the save panel is answered, so the rest of the
    // export must not depend on it.
    JVYouTubeExporter().exportChapters(document, panels);
    panels.answerSave(true, cancelled);
    ASSERT_TRUE(panels.hasPendingConfirmation());
    ASSERT_EQ(panels.confirmations.size(), 1);
    EXPECT_EQ(panels.confirmations[0].message, "YouTube will not show these chapters as chapters.");
    // No duration has been set on the document, hence the 0: the lone chapter is faulted for the
    // count and its start at 00:12, not for its length.
    EXPECT_EQ(
        panels.confirmations[0].problems,
        JVPlatformChecks::problems(Platform::YouTube, document->chapterManager().allChapters(), 0));
    panels.answerConfirmation(false);
    EXPECT_FALSE(QFile::exists(cancelled));
    EXPECT_TRUE(panels.openedInEditor.isEmpty());

    const QString anyway = dir.filePath("anyway.txt");
    JVYouTubeExporter().exportChapters(document, panels);
    panels.answerSave(true, anyway);
    // The title changes while the confirmation is still open; the old title in the file shows that
    // the text was fixed before the answer.
    document->chapterManager().allChapters().first()->setTitle("Changed meanwhile");
    panels.answerConfirmation(true);
    EXPECT_EQ(fileBytes(anyway), "00:12 Intro\n");
    EXPECT_EQ(panels.openedInEditor, QStringList({anyway}));

    // A list YouTube takes is written at once.
    document->chapterManager().addChapter(makeChapter(0, "Start"));
    // The chapters now start at 0, 12 and 30 with the end at 60, so they last 12, 18 and 30 s and
    // break no YouTube rule.
    document->chapterManager().addChapter(makeChapter(30, "End"));
    document->setDuration(60);
    const QString good = dir.filePath("good.txt");
    JVYouTubeExporter().exportChapters(document, panels);
    panels.answerSave(true, good);
    EXPECT_FALSE(panels.hasPendingConfirmation());
    EXPECT_EQ(fileBytes(good), "00:00 Start\n00:12 Changed meanwhile\n00:30 End\n");
}
