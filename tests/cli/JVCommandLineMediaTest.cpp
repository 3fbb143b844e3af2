// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLineTestSupport.h"
#include "cli/JVCommandLine.h"
#include "core/TextFile.h"
#include "document/JVChapterDocument.h"
#include "templates/JVTemplatesViewController.h"

#include "media/MediaTestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace mediatest;

namespace {

using clitest::Result;
using clitest::run;

// Runs the import and embed commands in the test's own process and checks their status, their
// messages and the files they leave. SetUp gives every test a fresh directory with a two-chapter
// document that import itself made, so a broken import stops the embed tests too. What was written
// is read back with the document reader, ffprobe or mutagen, then compared as lists of strings.
// The tests hold the commands to status 0 for success, 1 for files they refuse and 2 for wrong
// arguments.
class MediaCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its directory or document.
        ASSERT_TRUE(dir.isValid());
        documentPath = path("Episode.jelvane");
        writeFile(path("chapters.txt"), "0:00 Intro\n0:01.250 News <https://example.org/n>\n");
        ASSERT_EQ(run({"import", path("chapters.txt"), documentPath}).status, 0);
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // One string per chapter: time, title and link with a space between. A chapter without a link
    // therefore ends in a space, as in "0 Intro ".
    QStringList titlesIn(const QString &document)
    {
        QByteArray bytes;
        JVChapterDocument read;
        // The marker stands in for the titles when reading or parsing fails, so a comparison fails
        // with a telling value instead of an empty list.
        if (!TextFile::readAll(document, &bytes, nullptr) || !read.readDocumentData(bytes, nullptr))
            return {QStringLiteral("<unreadable>")};
        QStringList titles;
        for (const auto &chapter : read.chapterManager().allChapters())
            titles << QStringLiteral("%1 %2 %3")
                          .arg(chapter->timeStamp())
                          .arg(chapter->title(), chapter->link());
        return titles;
    }

    // Makes three seconds of AAC audio with ffmpeg, enough to reach past the 1.25 second chapter
    // of the fixture's document.
    QString makeM4a(const QString &name)
    {
        const QString file = path(name);
        runTool(QStringLiteral("ffmpeg"),
                {"-v", "error", "-f", "lavfi", "-i", "sine=duration=3", "-c:a", "aac", file});
        return file;
    }

    // Removed with everything in it when the fixture is destroyed, which happens after each test.
    QTemporaryDir dir;
    QString documentPath;
};

TEST_F(MediaCommandsTest, ImportWritesANewDocumentAndNeverOverwrites)
{
    // SetUp did the import; this checks what it wrote. "0:01.250" became 1.25, and the address in
    // angle brackets became the link rather than part of the title.
    EXPECT_EQ(titlesIn(documentPath), QStringList({"0 Intro ", "1.25 News https://example.org/n"}));

    // The bytes are kept so that a refused import can be shown to leave the existing document as
    // it was, not just to report an error.
    const QByteArray before = contents(documentPath);
    const Result again = run({"import", path("chapters.txt"), documentPath});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err,
              "jelvane: " + documentPath.toUtf8() + " already exists; not overwriting it\n");
    EXPECT_EQ(contents(documentPath), before);

    // Text without any timestamps must fail before a document is created. The message gives the
    // bare file name, unlike the one above, which gives the whole path.
    writeFile(path("prose.txt"), "Hello\n");
    const Result prose = run({"import", path("prose.txt"), path("new.jelvane")});
    EXPECT_EQ(prose.status, 1);
    EXPECT_TRUE(
        prose.err.startsWith("jelvane: prose.txt: The file is in none of the chapter formats"))
        << prose.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("new.jelvane")));

    // As many as a document reads back, and not one more.
    const auto writeTimestamps = [&](const QString &name, qsizetype count) {
        // One chapter per second, with minutes and seconds padded to two digits: i = 3661 gives
        // "1:01:01 C".
        QByteArray lines;
        for (qsizetype i = 0; i < count; ++i)
            lines += QStringLiteral("%1:%2:%3 C\n")
                         .arg(i / 3600)
                         .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                         .arg(i % 60, 2, 10, QLatin1Char('0'))
                         .toLatin1();
        writeFile(path(name), lines);
    };
    writeTimestamps("most.txt", JVChapterDocument::maximumEntries);
    ASSERT_EQ(run({"import", path("most.txt"), path("most.jelvane")}).status, 0);
    // Exporting has to read the document again, so this shows that a full one is still readable,
    // not only that it could be written.
    EXPECT_EQ(run({"export", "--format", "tags", path("most.jelvane"), "-"}).status, 0);
    writeTimestamps("more.txt", JVChapterDocument::maximumEntries + 1);
    const Result more = run({"import", path("more.txt"), path("more.jelvane")});
    EXPECT_EQ(more.status, 1);
    EXPECT_TRUE(more.err.contains("at most 100000 chapters")) << more.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("more.jelvane")));

    // A missing DOCUMENT and an option import does not take are both errors of usage, hence 2 and
    // not 1.
    for (const QStringList &arguments :
         {QStringList{"import", path("chapters.txt")}, QStringList{"import", "--as", "a", "b"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        EXPECT_EQ(run(arguments).status, 2);
    }
}

TEST_F(MediaCommandsTest, EmbedWritesTheChaptersIntoTheAudioOrANewFile)
{
    // With --output the chapters go to the copy and the source keeps its bytes. The later call
    // without it changes the source in place, so the order of the two matters.
    const QString audio = makeM4a("episode.m4a");
    const QByteArray original = contents(audio);
    const QString copy = path("with chapters.m4a");
    Result r = run({"embed", documentPath, audio, "--output", copy});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(contents(audio), original);
    const auto chapterTitles = [](const QString &file) {
        QStringList titles;
        // ffprobe gives start_time as text with six decimals, so 1.25 seconds is compared as
        // "1.250000".
        for (const auto &chapter : ffprobe(file).value("chapters").toArray())
            titles << chapter.toObject()["start_time"].toString() + u' ' +
                          chapter.toObject()["tags"].toObject()["title"].toString();
        return titles;
    };
    EXPECT_EQ(chapterTitles(copy), QStringList({"0.000000 Intro", "1.250000 News"}));

    r = run({"embed", documentPath, audio});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(chapterTitles(audio), QStringList({"0.000000 Intro", "1.250000 News"}));

    // And back: the audio file's chapters as a new document.
    r = run({"import", audio, path("from audio.jelvane")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The link does not come back from the audio: News now ends in the space that stood before its
    // address.
    EXPECT_EQ(titlesIn(path("from audio.jelvane")), QStringList({"0 Intro ", "1.25 News "}));
}

TEST_F(MediaCommandsTest, EmbedRefusesBadArgumentsAndDamagedAudio)
{
    const QString audio = makeM4a("episode.m4a");
    const QByteArray document = contents(documentPath);
    const struct
    {
        // Passed to run as they are, command name first.
        QStringList arguments;
        int status;
        // Looked for anywhere in the error output, so the text around it may change freely.
        const char *message;
    } cases[] = {
        {{"embed", documentPath}, 2, "embed needs a DOCUMENT and an AUDIO file"},
        {{"embed", documentPath, audio, "--output"}, 2, "--output needs a NEW file"},
        {{"embed", "--loud", documentPath, audio}, 2, "unknown option --loud"},
        {{"embed", documentPath, documentPath}, 2, "is the DOCUMENT itself"},
        {{"embed", documentPath, audio, "--output", documentPath}, 2, "is the DOCUMENT itself"},
        {{"embed", documentPath, audio, "--output", audio}, 2, "is AUDIO itself"},
        {{"embed", path("missing.jelvane"), audio}, 1, "cannot read"},
        {{"embed", documentPath, path("chapters.txt")}, 1, "is neither an MP3 nor an MP4"},
    };
    // Taken once before the loop: no case may change either file, so the same bytes hold for all
    // of them.
    const QByteArray audioBytes = contents(audio);
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.arguments.join(' ').toStdString());
        const Result r = run(testCase.arguments);
        EXPECT_EQ(r.status, testCase.status);
        EXPECT_TRUE(r.err.contains(testCase.message)) << r.err.toStdString();
        EXPECT_EQ(contents(audio), audioBytes);
        // Matters most for the cases that name the document as the audio or as the output, where
        // going ahead would overwrite it.
        EXPECT_EQ(contents(documentPath), document);
    }
}

TEST_F(MediaCommandsTest, EmbedRefusesMoreChaptersThanAnMp4Holds)
{
    QByteArray lines;
    // 256 is one more than the limit. Seconds are padded, so i = 75 gives "1:15 C75".
    for (int i = 0; i < 256; ++i)
        lines += QByteArray::number(i / 60) + ':' +
                 QByteArray::number(i % 60).rightJustified(2, '0') + " C" + QByteArray::number(i) +
                 '\n';
    writeFile(path("many.txt"), lines);
    // Import takes all 256, since a document may hold far more chapters than an MP4; the refusal
    // has to come from embed.
    ASSERT_EQ(run({"import", path("many.txt"), path("many.jelvane")}).status, 0);
    const QString audio = makeM4a("episode.m4a");
    const QByteArray original = contents(audio);
    // Listed after all inputs exist and with hidden files included, so that a partial output or a
    // leftover temporary file would show up below.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

    const Result r = run({"embed", path("many.jelvane"), audio, "--output", path("new.m4a")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "jelvane: An MP4 file holds at most 255 chapters; there are 256.\n");
    EXPECT_EQ(contents(audio), original);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
}

TEST_F(MediaCommandsTest, AChapterHasTheSameTimeInTheAudioAsInTheExports)
{
    // Just before a whole millisecond and just before zero: the exports truncate the one and
    // leave out the other.
    JVChapterDocument document;
    for (const double time : {-0.0004, 0.0, 1.9996}) {
        auto chapter = JVChapter::create();
        chapter->setTimeStamp(time);
        chapter->setTitle(QStringLiteral("At %1").arg(time));
        document.chapterManager().addChapter(chapter);
    }
    document.setDuration(2.5);
    const QString episode = path("times.jelvane");
    ASSERT_TRUE(TextFile::writeAtomically(episode, document.documentData(), nullptr));

    const Result exported = run({"export", "--format", "ffmetadata", episode, "-"});
    ASSERT_EQ(exported.status, 0) << exported.err.toStdString();
    QStringList expected;
    // Only the start lines count; mid(6) drops "START=", leaving "1999" from "START=1999".
    for (const QByteArray &line : exported.out.split('\n')) {
        if (line.startsWith("START="))
            expected << QString::fromUtf8(line.mid(6));
    }
    // Pins the list to known values before the audio is compared with it; otherwise the export and
    // embed could agree on the same wrong times. 1.9996 seconds is 1999 ms, not 2000, and the
    // chapter at -0.0004 adds no second "0".
    EXPECT_EQ(expected, QStringList({"0", "1999"}));

    QString mp3;
    QString m4a;
    makeTestAudio(dir.path(), &mp3, &m4a);
    for (const QString &audio : {mp3, m4a}) {
        SCOPED_TRACE(audio.toStdString());
        const Result r = run({"embed", episode, audio});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        QStringList starts;
        // Each format has its own reader, but both give the start as a whole number, which must
        // match the export's milliseconds digit for digit.
        if (audio == mp3) {
            for (const auto &chapter : mutagenId3(audio).value("chapters").toArray())
                starts << QString::number(chapter.toObject()["start"].toInt());
        } else {
            for (const auto &chapter : ffprobe(audio).value("chapters").toArray())
                starts << QString::number(chapter.toObject()["start"].toInteger());
        }
        EXPECT_EQ(starts, expected);
    }
}

TEST_F(MediaCommandsTest, TheUsageNamesTheNewCommands)
{
    const Result r = run({"--help"});
    // The whole line is matched, with its indent and line end, so any change to the wording of the
    // usage has to be made here too.
    EXPECT_TRUE(r.out.contains("  jelvane embed DOCUMENT AUDIO [--output NEW]\n"));
    EXPECT_TRUE(r.out.contains("  jelvane import FILE DOCUMENT\n"));
    // The command name alone must be enough to be recognised, before any file arguments are looked
    // at.
    EXPECT_TRUE(JVCommandLine::handles({"embed"}));
    EXPECT_TRUE(JVCommandLine::handles({"import"}));
}

} // namespace
