// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/KeyedArchive.h"
#include "core/MonotonicClock.h"
#include "document/JVChapterDocument.h"
#include "templates/JVTemplatesViewController.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Writes documents to keyed archives in memory and reads them back, and feeds the reader roots
// built by hand, damaged bytes and archives of other programs. The small helpers build a chapter
// entry, wrap a root into an archive, load a fixture and reduce a chapter list to its titles. A
// read has to go through completely or leave the document as it was, and the tests check both
// sides of that. The last test leaves files aside and follows the change count over saves, undos
// and template imports; with no event loop running, it closes the undo groups itself.
PlistValue chapterValue(double time, const QString &title)
{
    return PlistValue::dictionary({{"TimeStamp", PlistValue::real(time)},
                                   {"Title", PlistValue::string(title)},
                                   {"Enabled", PlistValue::boolean(true)}});
}

// The fixture directory is a macro that must expand to a string literal, as it is joined to the
// text beside it.
QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(JELVANE_FIXTURES_DIR "/keyed-archive/") + QLatin1String(name));
    // Without this check a missing fixture would go unnoticed: its empty bytes are refused by the
    // reader too, and the case would pass for the wrong reason.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Puts the value under "root", the key the document is read from. The "no root" case calls
// KeyedArchive directly to do without it.
QByteArray archiveWithRoot(const PlistValue &root)
{
    return KeyedArchive::archivedData({{"root", root}});
}

// Keeps the order of the list, so comparing titles also checks sorting.
QStringList titles(const JVChapterManager::ChapterList &chapters)
{
    QStringList result;
    for (const auto &chapter : chapters)
        result << chapter->title();
    return result;
}

TEST(JVChapterDocumentFileTest, NewDocumentWritesEmptyArraysAndZeroDuration)
{
    JVChapterDocument document;
    QString error;
    // Unpacked with the archive class and not with the document's reader, so the test sees the
    // written form itself. A round trip would also pass if the empty arrays were left out, since
    // missing entries read as empty.
    const auto top = KeyedArchive::unarchiveTopLevel(document.documentData(), &error);
    ASSERT_TRUE(top) << error.toStdString();
    const PlistValue::Dictionary *root = top->value("root").toDictionary();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->keys(), QStringList({"Chapters", "Duration", "Templates"}));
    EXPECT_TRUE(root->value("Chapters").toArray()->isEmpty());
    EXPECT_TRUE(root->value("Templates").toArray()->isEmpty());
    EXPECT_EQ(root->value("Duration"), PlistValue::real(0.0));
}

TEST(JVChapterDocumentFileTest, RoundTripKeepsChaptersTemplatesAndDuration)
{
    JVChapterDocument written;
    written.setDuration(42.25);
    auto chapter = JVChapter::create();
    chapter->setTimeStamp(12.5);
    chapter->setTitle(QStringLiteral("Intro"));
    chapter->setLink(QStringLiteral("https://example.org"));
    // The fraction has no exact binary form, so the equality below holds only if the archive gives
    // back the very same double.
    chapter->setRealDate(PlistDate{700000000.123456});
    chapter->setEnabled(false);
    written.chapterManager().addChapter(chapter);
    // One string of two lines gives two templates, and the leading "- " does not become part of
    // their titles.
    written.templateViewController().importFromStrings({"- News\n- Outro"});

    JVChapterDocument read;
    QString error;
    ASSERT_TRUE(read.readDocumentData(written.documentData(), &error)) << error.toStdString();
    EXPECT_EQ(read.duration(), 42.25);
    ASSERT_EQ(read.chapterManager().count(), 1);
    const auto back = read.chapterManager().chapterAtIndex(0);
    EXPECT_EQ(back->timeStamp(), 12.5);
    EXPECT_EQ(back->title(), chapter->title());
    EXPECT_EQ(back->link(), chapter->link());
    EXPECT_EQ(back->realDate(), chapter->realDate());
    // The chapter read back is a new object, but it keeps its identity through the uuid.
    EXPECT_EQ(back->uuid(), chapter->uuid());
    EXPECT_FALSE(back->enabled());
    EXPECT_EQ(titles(read.templateViewController().chapterManager().allChapters()),
              QStringList({"News", "Outro"}));
    // Reading a file with a duration must not start the clock.
    EXPECT_FALSE(read.isRecording());
}

TEST(JVChapterDocumentFileTest, MissingEntriesReadAsEmptyAndChaptersComeOutSorted)
{
    JVChapterDocument document;
    QString error;
    // A root with no entries at all is accepted as an empty show. That is a different case from
    // the foreign roots further down, whose keys belong to other programs and which are refused.
    ASSERT_TRUE(document.readDocumentData(archiveWithRoot(PlistValue::dictionary({})), &error));
    EXPECT_EQ(document.chapterManager().count(), 0);
    EXPECT_EQ(document.duration(), 0.0);

    // The chapters are stored at 30, 10 and 20 seconds and must come out as 10, 20, 30, that is a,
    // b, c. The reader cannot rely on the order in the file.
    const auto root = PlistValue::dictionary(
        {{"Chapters",
          PlistValue::array({chapterValue(30, "c"), chapterValue(10, "a"), chapterValue(20, "b")})},
         // Templates that carry a time (as older files have after an undo) come after the others.
         {"Templates", PlistValue::array({chapterValue(5, "used"), chapterValue(0, "next")})},
         {"Duration", PlistValue::integer(90)}});
    ASSERT_TRUE(document.readDocumentData(archiveWithRoot(root), &error));
    EXPECT_EQ(titles(document.chapterManager().allChapters()), QStringList({"a", "b", "c"}));
    EXPECT_EQ(titles(document.templateViewController().chapterManager().allChapters()),
              QStringList({"next", "used"}));
    // The duration was stored as an integer here, while the document writes a real; the reader
    // takes both.
    EXPECT_EQ(document.duration(), 90.0);
}

// However the document came to be so long (a stuck controller, "+" after a full import), the
// file it writes must open again: the reader's limits grow with the file.
TEST(JVChapterDocumentFileTest, ADocumentBeyondTheReadersDefaultLimitsReadsBack)
{
    // Blank chapters without a date take the fewest bytes for their values; 140,000 hold more
    // than 2,000,000 values and the drawer's 101,000 more than 100,000 entries.
    const auto blanks = [](qsizetype count) {
        JVChapterManager::ChapterList list;
        list.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            const JVChapterPtr chapter = JVChapter::create();
            // Rising times give the chapters distinct places, already in sorted order as they are
            // added one by one.
            chapter->setTimeStamp(static_cast<double>(i));
            // Cleared explicitly so that no date adds to the bytes of the entry: the fewer bytes
            // per value, the harder the test for limits that depend on the file's size.
            chapter->setRealDate(std::nullopt);
            list.push_back(chapter);
        }
        return list;
    };
    JVChapterDocument document;
    for (const JVChapterPtr &chapter : blanks(140'000))
        document.chapterManager().addChapter(chapter);
    for (const JVChapterPtr &chapter : blanks(101'000))
        document.templateViewController().chapterManager().addChapter(chapter);
    const QByteArray bytes = document.documentData();
    // Guards the premise of the test: if the limits for this size were no higher than the
    // defaults, the read below would say nothing about their growth.
    ASSERT_GT(KeyedArchive::limitsForFileOf(bytes.size()).values,
              KeyedArchive::defaultLimits.values);

    JVChapterDocument read;
    QString error;
    ASSERT_TRUE(read.readDocumentData(bytes, &error)) << error.toStdString();
    EXPECT_EQ(read.chapterManager().count(), 140'000);
    EXPECT_EQ(read.templateViewController().chapterManager().count(), 101'000);
}

TEST(JVChapterDocumentFileTest, BadFilesAreRefusedAndLeaveTheDocumentAsItWas)
{
    // The cases go inwards: bytes that are no archive, an archive without a usable root, entries
    // of the wrong type, then a wrong element within an array. In the last of these a good chapter
    // comes before the bad one, so a reader that added chapters while still checking would leave
    // "ok" behind.
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"not an archive", QByteArray("hello world")},
        {"empty", QByteArray()},
        {"truncated", archiveWithRoot(PlistValue::dictionary({})).left(40)},
        {"no root", KeyedArchive::archivedData({{"$0", PlistValue::dictionary({})}})},
        {"root not a dictionary", archiveWithRoot(PlistValue::array({}))},
        {"chapters not an array",
         archiveWithRoot(PlistValue::dictionary({{"Chapters", PlistValue::string("x")}}))},
        {"templates not an array",
         archiveWithRoot(PlistValue::dictionary({{"Templates", PlistValue::integer(1)}}))},
        {"chapter not a dictionary",
         archiveWithRoot(PlistValue::dictionary(
             {{"Chapters", PlistValue::array({chapterValue(1, "ok"), PlistValue::string("x")})}}))},
        // Another program's documents: opened as an empty show, a save would replace them.
        {"another program's root", fixture("ax_statechange.bin")},
        {"another program's root of four keys", fixture("NSKeyedUnarchiver-ComplexTest.plist")},
    };
    for (const auto &c : cases) {
        JVChapterDocument document;
        // Not the default of 0.0, so a reader that reset the duration before failing would be
        // noticed.
        document.setDuration(7.0);
        auto kept = JVChapter::create();
        document.chapterManager().addChapter(kept);
        QString error;
        EXPECT_FALSE(document.readDocumentData(c.bytes, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_EQ(document.duration(), 7.0) << c.name;
        // Stops here if the count is wrong, since the next line needs a chapter at index 0.
        ASSERT_EQ(document.chapterManager().count(), 1) << c.name;
        // Compares pointers: the document must still hold the same object, not an equal one.
        EXPECT_EQ(document.chapterManager().chapterAtIndex(0), kept) << c.name;
    }
}

TEST(JVChapterDocumentFileTest, EditsNoUndoTakesBackKeepTheDocumentChangedUntilSaved)
{
    JVChapterDocument document;
    EXPECT_EQ(document.changeCount(), 0);
    document.templateViewController().importFromStrings({"- Intro"});
    // The import records a change although it leaves no undo step.
    EXPECT_EQ(document.changeCount(), 1);

    // Saved, a step undone, then a template changed: the undo does not make up for the
    // template change, which no undo takes back. Only a save does.
    const JVChapterPtr chapter = JVChapter::create();
    document.chapterManager().addChapter(chapter);
    document.setChapterTitle(chapter, QStringLiteral("Cold open"));
    // Closes the step by hand, so that the undo below takes back the title and nothing joins it
    // later.
    document.undoManager().closeGroup();
    // Stands for a save: from here the present state is the unedited one.
    document.resetChangeCount();
    document.undo();
    document.templateViewController().importFromStrings({"- News"});
    // Simple counting would go wrong here: the undo takes one off and the import adds one, which
    // comes to 0 and would look saved.
    EXPECT_TRUE(document.isDocumentEdited());
    document.resetChangeCount();
    EXPECT_FALSE(document.isDocumentEdited());

    // The same for a new step after an undo past the save: the saved state cannot come back.
    document.setChapterTitle(chapter, QStringLiteral("Headlines"));
    document.undoManager().closeGroup();
    document.resetChangeCount();
    document.undo();
    // Again one off and one on. The new step also discards the redo that led back to "Headlines",
    // so neither undo nor redo can reach the saved state.
    document.setChapterTitle(chapter, QStringLiteral("Weather"));
    document.undoManager().closeGroup();
    EXPECT_TRUE(document.isDocumentEdited());
}

} // namespace
