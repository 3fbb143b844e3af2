// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/JVAudioChapters.h"
#include "media/JVAudioFormatsModule.h"
#include "media/JVChapterImport.h"

#include "MediaTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <thread>
#include <vector>

using namespace mediatest;

namespace {

// Writes chapters into generated MP3 and M4A files, then checks the result both with the program's
// own reader and with the mutagen and ffprobe helpers. Sources are made once per suite and each
// test changes only copies, so a checksum or byte comparison against the source shows what a write
// altered. The last tests swap the loadable audio module, a setting that outlives a test and has
// to be put back. The marks below are the common input: the disabled one at 4000 ms drops out, so
// the chapter from 2500 runs on to 7000.
const QList<JVChapterMark> kMarks = {
    {0, QStringLiteral("Intro"), QString(), true},
    {2500,
     QStringLiteral("Zweites Kapitel \u00e4"),
     QStringLiteral("https://example.org/\u00e4?x=1"),
     true},
    {4000, QStringLiteral("Silent"), QString(), false},
    {7000, QStringLiteral("Q=A ; news #1"), QString(), true},
};
// The enabled ones, as they come back; the link as it was given, though ID3 holds it
// percent-encoded.
const QList<JVChapterMark> kWrittenToMp3 = {
    {0, QStringLiteral("Intro"), QString(), true},
    {2500,
     QStringLiteral("Zweites Kapitel \u00e4"),
     QStringLiteral("https://example.org/\u00e4?x=1"),
     true},
    {7000, QStringLiteral("Q=A ; news #1"), QString(), true},
};

// Holds the two generated sources for the whole suite and a private folder for each test. Tests
// must not write to s_mp3 or s_m4a themselves, because later tests copy them and compare against
// them. A suite built on a derived fixture runs the static set-up again and gets sources of its
// own.
class AudioChaptersTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_sources = std::make_unique<QTemporaryDir>();
        makeTestAudio(s_sources->path(), &s_mp3, &s_m4a);
        // Taken before any test runs, so these are the reference values for "the audio did not
        // change" after a write that does change the file's tags.
        s_mp3Audio = audioChecksum(s_mp3);
        s_m4aAudio = audioChecksum(s_m4a);
    }
    // Deletes the folder with the sources when the suite ends. The static paths stay set but name
    // nothing until a set-up fills them again.
    static void TearDownTestSuite() { s_sources.reset(); }

    // A copy of a source in this test's own folder.
    QString copyOf(const QString &source, const QString &name)
    {
        const QString path = m_dir.filePath(name);
        // QFile::copy does not overwrite, so a test that needs the same name twice has to remove
        // the first copy. This is an EXPECT because the ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(QFile::copy(source, path));
        return path;
    }
    // Nothing but the named files: no copy left behind by the work.
    QStringList filesInFolder() const
    {
        // Hidden files are listed too, so a leftover temporary file with a leading dot is also
        // noticed. Sorting by name lets callers compare with a fixed list.
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Not static: GoogleTest builds a new fixture object for each test, so every test starts with
    // an empty folder that is deleted with the object.
    QTemporaryDir m_dir;
    static inline std::unique_ptr<QTemporaryDir> s_sources;
    static inline QString s_mp3;
    static inline QString s_m4a;
    static inline QByteArray s_mp3Audio;
    static inline QByteArray s_m4aAudio;
};

TEST_F(AudioChaptersTest, Mp3GetsOneOrderedTableOfContentsAndAChapterPerEnabledMark)
{
    const QString path = copyOf(s_mp3, QStringLiteral("episode.mp3"));
    QString error;
    // With an empty output path the chapters go into the file itself; the checks below read the
    // same path again.
    ASSERT_TRUE(JVAudioChapters::writeChapters(path, kMarks, QString(), &error))
        << error.toStdString();

    const QJsonObject tag = mutagenId3(path);
    // Still ID3v2.3, with the other tags kept.
    EXPECT_EQ(tag.value("version").toArray(), QJsonArray({2, 3, 0}));
    EXPECT_EQ(tag.value("title").toString(), QStringLiteral("Episode"));
    EXPECT_EQ(tag.value("artist").toString(), QStringLiteral("Tester"));

    const QJsonArray tocs = tag.value("tocs").toArray();
    ASSERT_EQ(tocs.size(), 1);
    EXPECT_EQ(tocs.at(0)["flags"].toInt(), 3); // top-level and ordered
    // The table of contents refers to chapters by element ID, so these must match the IDs of the
    // chapter frames below, in playing order.
    EXPECT_EQ(tocs.at(0)["children"].toArray(), QJsonArray({"chp0", "chp1", "chp2"}));

    const QJsonArray chapters = tag.value("chapters").toArray();
    ASSERT_EQ(chapters.size(), 3) << "the old chapters are replaced, the disabled one left out";
    // Each end is the start of the next enabled mark: chp1 ends at 7000, not at 4000 where the
    // disabled mark starts. An end of -1 marks the last chapter, which is compared with the
    // audio's length instead.
    const struct
    {
        const char *id;
        int start;
        int end;
        const char *title;
    } expected[] = {{"chp0", 0, 2500, "Intro"},
                    {"chp1", 2500, 7000, "Zweites Kapitel \u00e4"},
                    {"chp2", 7000, -1, "Q=A ; news #1"}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject chapter = chapters.at(i).toObject();
        SCOPED_TRACE(i);
        EXPECT_EQ(chapter["id"].toString(), QLatin1String(expected[i].id));
        EXPECT_EQ(chapter["start"].toInt(), expected[i].start);
        // The last chapter gets a tolerance of 100 ms around 12 seconds, since encoded audio comes
        // in whole frames and need not end on the exact millisecond.
        if (expected[i].end >= 0)
            EXPECT_EQ(chapter["end"].toInt(), expected[i].end);
        else // the end of the audio
            EXPECT_NEAR(chapter["end"].toInt(), 12000, 100);
        EXPECT_EQ(chapter["startOffset"].toDouble(), 4294967295.0);
        EXPECT_EQ(chapter["endOffset"].toDouble(), 4294967295.0);
        EXPECT_EQ(chapter["title"].toString(), QString::fromUtf8(expected[i].title));
    }
    EXPECT_EQ(chapters.at(1)["url"].toArray(), QJsonArray({"https://example.org/%C3%A4?x=1"}));
    EXPECT_TRUE(chapters.at(0)["url"].toArray().isEmpty());

    // Compares the audio alone: the file as a whole has to differ, as its tag was rewritten.
    EXPECT_EQ(audioChecksum(path), s_mp3Audio);
    EXPECT_EQ(filesInFolder(), QStringList{QStringLiteral("episode.mp3")});

    const auto readBack = JVAudioChapters::readChapters(path, &error);
    ASSERT_TRUE(readBack) << error.toStdString();
    EXPECT_EQ(*readBack, kWrittenToMp3);
}

TEST_F(AudioChaptersTest, M4aGetsTheChapterTrackAndTheNeroListWithItsAudioAndTagsKept)
{
    const QString path = copyOf(s_m4a, QStringLiteral("episode.m4a"));
    QString error;
    ASSERT_TRUE(JVAudioChapters::writeChapters(path, kMarks, QString(), &error))
        << error.toStdString();

    const QJsonObject probe = ffprobe(path);
    const QJsonArray chapters = probe.value("chapters").toArray();
    ASSERT_EQ(chapters.size(), 3);
    // ffprobe gives times as text in seconds with six decimals, so 2500 ms is expected as
    // "2.500000". The times are compared as strings and must be exact.
    const QList<std::pair<QString, QString>> expected = {
        {QStringLiteral("0.000000"), QStringLiteral("Intro")},
        {QStringLiteral("2.500000"), QStringLiteral("Zweites Kapitel \u00e4")},
        {QStringLiteral("7.000000"), QStringLiteral("Q=A ; news #1")}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chapters.at(i)["start_time"].toString(), expected.at(i).first);
        EXPECT_EQ(chapters.at(i)["tags"]["title"].toString(), expected.at(i).second);
    }
    EXPECT_EQ(chapters.at(0)["end_time"].toString(), QStringLiteral("2.500000"));
    EXPECT_NEAR(chapters.at(2)["end_time"].toString().toDouble(), 12.0, 0.1);
    EXPECT_EQ(probe["format"]["tags"]["title"].toString(), QStringLiteral("Episode"));
    EXPECT_EQ(probe["format"]["tags"]["artist"].toString(), QStringLiteral("Tester"));

    // The QuickTime chapter track: a text track of one sample per chapter.
    qsizetype textTracks = 0;
    for (const auto &item : probe.value("streams").toArray()) {
        const QJsonObject stream = item.toObject();
        // Other streams, such as the audio itself, are passed over; only tracks with the text tag
        // are counted. ffprobe reports nb_frames as a string, and the three samples are the three
        // enabled marks.
        if (stream["codec_tag_string"].toString() == QLatin1String("text")) {
            ++textTracks;
            EXPECT_EQ(stream["nb_frames"].toString(), QStringLiteral("3"));
        }
    }
    EXPECT_EQ(textTracks, 1);
    // The Nero list, through a reader of its own.
    EXPECT_EQ(mutagenMp4(path).value("chapters").toArray(),
              QJsonArray({QJsonArray{0, "Intro"},
                          QJsonArray{2500, "Zweites Kapitel \u00e4"},
                          QJsonArray{7000, "Q=A ; news #1"}}));

    EXPECT_EQ(audioChecksum(path), s_m4aAudio);
    EXPECT_EQ(filesInFolder(), QStringList{QStringLiteral("episode.m4a")});

    // Writing again replaces the chapters rather than adding a second track.
    const QList<JVChapterMark> fewer = {{0, QStringLiteral("Only"), QString(), true}};
    ASSERT_TRUE(JVAudioChapters::writeChapters(path, fewer, QString(), &error))
        << error.toStdString();
    const auto readBack = JVAudioChapters::readChapters(path, &error);
    ASSERT_TRUE(readBack) << error.toStdString();
    // Comparing the whole list shows that nothing of the earlier three chapters is left, and the
    // checksum after it that a second rewrite keeps the audio too.
    EXPECT_EQ(*readBack, fewer);
    EXPECT_EQ(audioChecksum(path), s_m4aAudio);
}

TEST_F(AudioChaptersTest, AnOutputPathLeavesTheOriginalAsItWas)
{
    for (const QString &source : {s_mp3, s_m4a}) {
        SCOPED_TRACE(source.toStdString());
        const QString suffix = QFileInfo(source).suffix();
        // The suffix keeps the names of the two rounds apart, so nothing has to be removed between
        // them.
        const QString original = copyOf(source, QStringLiteral("original.") + suffix);
        const QString output = m_dir.filePath(QStringLiteral("with chapters.") + suffix);
        QString error;
        ASSERT_TRUE(JVAudioChapters::writeChapters(original, kMarks, output, &error))
            << error.toStdString();
        // Compares all bytes, not just the audio checksum, because the original's tags and old
        // chapters must stay as well.
        EXPECT_EQ(contents(original), contents(source));
        const auto readBack = JVAudioChapters::readChapters(output, &error);
        ASSERT_TRUE(readBack) << error.toStdString();
        EXPECT_EQ(readBack->size(), 3);
        // Index 2 is the fourth of the marks given, since the disabled third one is not written.
        EXPECT_EQ(readBack->at(2).title, QStringLiteral("Q=A ; news #1"));
    }
}

TEST_F(AudioChaptersTest, UnsupportedOrDamagedFilesAreRefusedAndLeftUntouched)
{
    const QByteArray m4a = contents(s_m4a);
    const QByteArray mp3 = contents(s_mp3);
    // Each case pairs a file's bytes with a fragment of the expected message. "tag only" passes
    // its length of 10 because the header holds zero bytes, at which a plain C string would end.
    // "cut short" keeps 60 percent of a good M4A and "no index" just 40 bytes. "silent" is a good
    // MP3 that is refused for its marks alone.
    const struct
    {
        const char *name;
        QByteArray bytes;
        QList<JVChapterMark> marks;
        const char *message;
    } cases[] = {
        {"notes.mp3", "Just some text\n", kMarks, "is neither an MP3 nor an MP4 or M4A file"},
        {"tone.wav", "RIFF\x24\0\0\0WAVEfmt ", kMarks, "is neither an MP3 nor an MP4 or M4A file"},
        {"tag only.mp3",
         QByteArray("ID3\x03\0\0\0\0\0\0", 10) + QByteArray(4000, 'x'),
         kMarks,
         "is not a readable MP3 file"},
        {"cut short.m4a", m4a.left(m4a.size() * 6 / 10), kMarks, "is damaged"},
        {"no index.m4a", m4a.left(40), kMarks, "is not a readable MP4 file"},
        {"silent.mp3",
         mp3,
         {{0, QStringLiteral("Off"), QString(), false}},
         "There are no enabled chapters"},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A folder for each case, so the count of one file at the end covers the input and would
        // show any temporary file left beside it.
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromUtf8(testCase.name));
        writeFile(path, testCase.bytes);
        QString error;
        EXPECT_FALSE(JVAudioChapters::writeChapters(path, testCase.marks, QString(), &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(testCase.message))) << error.toStdString();
        EXPECT_TRUE(error.contains(path)) << "names the file: " << error.toStdString();
        EXPECT_EQ(contents(path), testCase.bytes);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

// What would cost the user audio or make the file lie is refused before anything changes: a
// file a recorder still writes (replaced, the rest of the recording would go into the old
// one), and chapters after the end of the audio (an MP4 would grow to reach them).
TEST_F(AudioChaptersTest, AFileStillWrittenAndChaptersAfterTheEndAreRefused)
{
    // The audio lasts about 12 seconds, so the mark at 15000 ms lies beyond it while the one at 0
    // is acceptable; one late mark is enough to refuse the whole list.
    const QList<JVChapterMark> pastTheEnd = {{0, QStringLiteral("Intro"), QString(), true},
                                             {15000, QStringLiteral("Outro"), QString(), true}};
    for (const QString &source : {s_mp3, s_m4a}) {
        SCOPED_TRACE(source.toStdString());
        const QString path = copyOf(source, QStringLiteral("live.") + QFileInfo(source).suffix());
        const QByteArray before = contents(path);
        QString error;
        {
            // Append keeps the existing bytes, which WriteOnly alone would truncate. The block
            // closes the file before the next call, so that the second refusal is for the late
            // chapter and not for the open file.
            QFile recorder(path);
            ASSERT_TRUE(recorder.open(QIODevice::WriteOnly | QIODevice::Append));
            EXPECT_FALSE(JVAudioChapters::writeChapters(path, kMarks, QString(), &error));
            EXPECT_TRUE(error.contains(QStringLiteral("still open for writing")))
                << error.toStdString();
        }
        EXPECT_FALSE(JVAudioChapters::writeChapters(path, pastTheEnd, QString(), &error));
        EXPECT_TRUE(error.contains(QStringLiteral("\u201cOutro\u201d at 00:00:15.000 starts after "
                                                  "the end of the audio")))
            << error.toStdString();
        EXPECT_EQ(contents(path), before);
        EXPECT_EQ(filesInFolder().size(), 1);
        // Without this the second round would find two files in the folder and its count of one
        // would fail.
        QFile::remove(path);
    }
}

// The Nero list keeps 255 bytes of a title: cut inside a character, its readers refuse the
// whole file's tags.
TEST_F(AudioChaptersTest, M4aTitlesAreShortenedWhereACharacterEnds)
{
    const QString path = copyOf(s_m4a, QStringLiteral("long.m4a"));
    const QString title = QStringLiteral("Ab") + QString(200, QChar(0x00e9)) + u'X';
    QString error;
    ASSERT_TRUE(
        JVAudioChapters::writeChapters(path, {{0, title, QString(), true}}, QString(), &error))
        << error.toStdString();
    const QJsonArray chapters = mutagenMp4(path).value("chapters").toArray();
    ASSERT_EQ(chapters.size(), 1) << QJsonDocument(mutagenMp4(path)).toJson().constData();
    // Of the 255 bytes, 253 remain after "Ab", which is room for 126 whole two-byte characters
    // with one byte to spare. The title kept is therefore 128 characters or 254 bytes long.
    EXPECT_EQ(chapters.at(0).toArray().at(1).toString(), title.left(2 + 126));
}

// The chapter track plays its first sample from 0: a first chapter after 0 (the opening
// deleted) gets an untitled one before it, or players would show it from 0.
TEST_F(AudioChaptersTest, M4aChaptersStartWhereTheyStartAfterAnOpeningLeftOut)
{
    const QString path = copyOf(s_m4a, QStringLiteral("late.m4a"));
    const QList<JVChapterMark> late = {{3000, QStringLiteral("Late"), QString(), true},
                                       {8000, QStringLiteral("Later"), QString(), true}};
    QString error;
    ASSERT_TRUE(JVAudioChapters::writeChapters(path, late, QString(), &error))
        << error.toStdString();
    const QJsonArray chapters = ffprobe(path).value("chapters").toArray();
    // The two marks given plus the untitled one from 0 to 3000 ms.
    ASSERT_EQ(chapters.size(), 3);
    EXPECT_EQ(chapters.at(1)["start_time"].toString(), QStringLiteral("3.000000"));
    EXPECT_EQ(chapters.at(1)["tags"]["title"].toString(), QStringLiteral("Late"));
    EXPECT_EQ(chapters.at(0)["end_time"].toString(), QStringLiteral("3.000000"));
    EXPECT_EQ(mutagenMp4(path).value("chapters").toArray(),
              QJsonArray({QJsonArray{0, ""}, QJsonArray{3000, "Late"}, QJsonArray{8000, "Later"}}));
    const auto readBack = JVAudioChapters::readChapters(path, &error);
    ASSERT_TRUE(readBack) << error.toStdString();
    // The untitled chapter is left out on reading, so a file written and read again yields the
    // marks that were given, not an extra one at 0.
    EXPECT_EQ(*readBack, late);
}

TEST_F(AudioChaptersTest, MoreChaptersThanTheTablesCountAreRefusedInEitherContainer)
{
    QList<JVChapterMark> marks;
    // Steps of 40 ms put the last mark at 255 * 40 = 10200 ms, inside the 12 seconds of audio, so
    // that the number of chapters is the only reason to refuse them.
    for (int i = 0; i < 256; ++i)
        marks.append({i * 40, QStringLiteral("C%1").arg(i), QString(), true});
    for (const QString &source : {s_mp3, s_m4a}) {
        const QString suffix = QFileInfo(source).suffix();
        SCOPED_TRACE(suffix.toStdString());
        const QString path = copyOf(source, QStringLiteral("episode.") + suffix);
        QString error;
        EXPECT_FALSE(JVAudioChapters::writeChapters(path, marks, QString(), &error));
        // Only the ending is compared, as the words before it differ between the two containers.
        EXPECT_TRUE(
            error.endsWith(QStringLiteral(" file holds at most 255 chapters; there are 256.")))
            << error.toStdString();
        EXPECT_EQ(contents(path), contents(source));
        EXPECT_EQ(filesInFolder(), QStringList{QFileInfo(path).fileName()});

        // One fewer fits, every one of them in the list that counts in a byte.
        ASSERT_TRUE(JVAudioChapters::writeChapters(path, marks.first(255), QString(), &error))
            << error.toStdString();
        const auto readBack = JVAudioChapters::readChapters(path, &error);
        ASSERT_TRUE(readBack) << error.toStdString();
        EXPECT_EQ(*readBack, marks.first(255));
        if (suffix == QLatin1String("m4a")) {
            EXPECT_EQ(mutagenMp4(path).value("chapters").toArray().size(), 255);
        }
        QFile::remove(path);
    }
}

TEST_F(AudioChaptersTest, Mp3LinksComeBackAsTheyWereWritten)
{
    // Each link strains the encoding differently: nothing to escape, spaces and accents, a
    // non-ASCII host, escapes that are already there and must be neither decoded nor escaped
    // twice, a bare percent sign beside quotes and angle brackets, and a scheme without slashes.
    const QStringList links = {
        QStringLiteral("https://example.org/plain?a=1&b=2#top"),
        QStringLiteral("https://example.org/\u00fcber uns?q=caf\u00e9 cr\u00e8me"),
        QStringLiteral("https://b\u00fccher.de/\u00e4"),
        QStringLiteral("https://example.org/?next=https%3A%2F%2Fother.org%2F&q=\u00e4"),
        QStringLiteral("https://example.org/50% off \"sale\" <now>"),
        QStringLiteral("mailto:host@example.org"),
    };
    QList<JVChapterMark> marks;
    for (qsizetype i = 0; i < links.size(); ++i)
        marks.append({i * 1000, QStringLiteral("C%1").arg(i), links.at(i), true});
    const QString path = copyOf(s_mp3, QStringLiteral("links.mp3"));
    QString error;
    ASSERT_TRUE(JVAudioChapters::writeChapters(path, marks, QString(), &error))
        << error.toStdString();
    const auto readBack = JVAudioChapters::readChapters(path, &error);
    ASSERT_TRUE(readBack) << error.toStdString();
    // Stops here on a different count, because the loop below indexes the list that was read with
    // the positions of the links.
    ASSERT_EQ(readBack->size(), links.size());
    for (qsizetype i = 0; i < links.size(); ++i)
        EXPECT_EQ(readBack->at(i).link, links.at(i));
}

TEST_F(AudioChaptersTest, ImportReadsAudioFilesByTheirContent)
{
    // An M4A with the old chapters, under a name that says nothing.
    const QString path = copyOf(s_m4a, QStringLiteral("download"));
    QString error;
    const auto result = JVChapterImport::importFile(path, &error);
    ASSERT_TRUE(result) << error.toStdString();
    EXPECT_EQ(result->formatName, QStringLiteral("MP4"));
    // These two chapters are already in the generated source; the test writes none itself.
    EXPECT_EQ(result->chapters,
              (QList<JVChapterMark>{{0, QStringLiteral("Old One"), QString(), true},
                                    {5000, QStringLiteral("Old Two"), QString(), true}}));

    const QString mp3 = copyOf(s_mp3, QStringLiteral("old.mp3"));
    const auto fromMp3 = JVChapterImport::importFile(mp3, &error);
    ASSERT_TRUE(fromMp3) << error.toStdString();
    EXPECT_EQ(fromMp3->chapters.size(), 2);
    EXPECT_EQ(fromMp3->chapters.at(1).title, QStringLiteral("Old Two"));

    // Audio without chapters.
    const QString plain = m_dir.filePath(QStringLiteral("plain.m4a"));
    // Chapters are dropped with -map_chapters -1, and -map 0:a takes the audio streams alone, so a
    // chapter text track is not carried over. The audio is copied without encoding it again.
    runTool(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"),
             QStringLiteral("error"),
             QStringLiteral("-i"),
             s_m4a,
             QStringLiteral("-map_chapters"),
             QStringLiteral("-1"),
             QStringLiteral("-map"),
             QStringLiteral("0:a"),
             QStringLiteral("-c"),
             QStringLiteral("copy"),
             plain});
    // Readable audio without chapters counts as a failed import with a message, not as a success
    // with an empty list.
    EXPECT_FALSE(JVChapterImport::importFile(plain, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("holds no chapters"))) << error.toStdString();
}

// The audio-file code is a module loaded on first use; without it every caller gets a message
// saying what is missing, and no file is touched.
class AudioModuleTest : public AudioChaptersTest
{
protected:
    // The chosen module is not part of the fixture and would stay in force for later tests.
    // TearDown also runs after an ASSERT has ended the test early, so the real module is put back
    // in that case too.
    void TearDown() override { JVAudioChapters::useModuleForTests(QString()); }
};

TEST(AudioModulePathTest, TheProgramsInTheBuildTreeFindTheModuleTheBuildMade)
{
    const QFileInfo module(JVAudioChapters::modulePath());
    EXPECT_TRUE(module.isFile()) << module.filePath().toStdString();
    EXPECT_EQ(module.fileName(), QStringLiteral("jelvane-audio.so"));
}

TEST_F(AudioModuleTest, AModuleThatCannotBeUsedIsNamedWithTheReasonAndNothingIsTouched)
{
    writeFile(m_dir.filePath(QStringLiteral("text.so")), QByteArray(200, 'x'));
    // A shared object already in the process, but not this one's module.
    Dl_info qtCore = {};
    // dladdr fills in the file from which the code at this address was loaded, here the Qt library
    // that holds qVersion. It returns 0 when it finds none.
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&qVersion), &qtCore), 0);
    // The cases go from a path that cannot be opened to a file that loads but is the wrong one.
    // The last uses the real module and asks for a version one higher than its own, so the version
    // check alone must reject it.
    const struct
    {
        const char *name;
        QString path;
        int abiVersion;
        const char *reason;
    } cases[] = {
        {"missing",
         m_dir.filePath(QStringLiteral("gone/jelvane-audio.so")),
         0,
         "cannot open shared object file: No such file or directory"},
        {"not a shared object", m_dir.filePath(QStringLiteral("text.so")), 0, "invalid ELF header"},
        {"a folder", m_dir.path(), 0, ""},
        {"another library",
         QString::fromLocal8Bit(qtCore.dli_fname),
         0,
         "it is not Jelvane's audio module."},
        {"another build",
         JVAudioChapters::modulePath(),
         kJVAudioFormatsAbiVersion + 1,
         "it belongs to another build of Jelvane."},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Has to come first in each round: it drops the answer remembered from the case before, so
        // the new path is really tried.
        JVAudioChapters::useModuleForTests(testCase.path, testCase.abiVersion);
        const QString needs =
            QStringLiteral("Reading and writing chapters inside audio files needs %1: ")
                .arg(testCase.path);
        const QString mp3 = copyOf(s_mp3, QStringLiteral("episode.mp3"));
        const QString m4a = copyOf(s_m4a, QStringLiteral("episode.m4a"));

        QString error;
        EXPECT_FALSE(JVAudioChapters::writeChapters(mp3, kMarks, QString(), &error));
        EXPECT_TRUE(error.startsWith(needs)) << error.toStdString();
        EXPECT_TRUE(error.endsWith(QString::fromUtf8(testCase.reason))) << error.toStdString();
        // The message must be longer than its fixed beginning, so some reason follows the path
        // whatever ending the case asks for.
        EXPECT_GT(error.size(), needs.size()) << "says why";
        // Once tried, the same answer for every caller, without loading again.
        const QString first = error;
        error.clear();
        // Here an output path is given, and new.m4a must not appear either; the folder listing
        // below would show it.
        EXPECT_FALSE(JVAudioChapters::writeChapters(
            m4a, kMarks, m_dir.filePath(QStringLiteral("new.m4a")), &error));
        EXPECT_EQ(error, first);
        error.clear();
        EXPECT_FALSE(JVAudioChapters::readChapters(mp3, &error));
        EXPECT_EQ(error, first);
        error.clear();
        EXPECT_FALSE(JVChapterImport::importFile(m4a, &error));
        EXPECT_EQ(error, first);

        EXPECT_EQ(contents(mp3), contents(s_mp3));
        EXPECT_EQ(contents(m4a), contents(s_m4a));
        // text.so was put there before the loop and stays; the other two are this round's copies.
        EXPECT_EQ(filesInFolder(),
                  QStringList({QStringLiteral("episode.m4a"),
                               QStringLiteral("episode.mp3"),
                               QStringLiteral("text.so")}));
        // Both names are used again in the next round, and copying onto an existing file would
        // fail.
        QFile::remove(mp3);
        QFile::remove(m4a);
    }

    // Files that are no audio at all are refused for what they are, module or not.
    JVAudioChapters::useModuleForTests(m_dir.filePath(QStringLiteral("gone.so")));
    const QString text = m_dir.filePath(QStringLiteral("notes.mp3"));
    writeFile(text, "Just some text\n");
    QString error;
    // The module set here does not exist, yet the message is about the file's content: that is
    // checked before the module is needed.
    EXPECT_FALSE(JVAudioChapters::readChapters(text, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("is neither an MP3 nor an MP4 or M4A file")))
        << error.toStdString();

    // Back to the real one, the work succeeds again.
    JVAudioChapters::useModuleForTests(QString());
    const auto marks =
        JVAudioChapters::readChapters(copyOf(s_mp3, QStringLiteral("a.mp3")), &error);
    ASSERT_TRUE(marks) << error.toStdString();
    EXPECT_EQ(marks->size(), 2);
}

TEST_F(AudioModuleTest, CallersOnSeveralThreadsShareOneLoad)
{
    // Forgets any earlier load, so that the threads below compete for the first one.
    JVAudioChapters::useModuleForTests(QString());
    const QString mp3 = copyOf(s_mp3, QStringLiteral("episode.mp3"));
    const QString m4a = copyOf(s_m4a, QStringLiteral("episode.m4a"));
    constexpr int kThreads = 6;
    // Starts at -1 to tell a slot no thread has filled from a failed read, which stores 0. Both
    // vectors have their full size before the threads start, and each thread writes only its own
    // slot, so they need no lock.
    std::vector<qsizetype> found(kThreads, -1);
    std::vector<QString> errors(kThreads);
    std::vector<std::thread> threads;
    // The index is captured by value because it changes while threads are running; the rest is
    // captured by reference and outlives them, as they are joined below. Odd indexes read the MP3
    // and even ones the M4A, so both formats ask for the module at once.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            const auto marks = JVAudioChapters::readChapters(i % 2 ? mp3 : m4a, &errors[i]);
            found[i] = marks ? marks->size() : 0;
        });
    // All threads must have ended before the results are read, and a std::thread destroyed while
    // still joinable would terminate the program.
    for (std::thread &thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(found[i], 2) << i << ": " << errors[i].toStdString();
}

} // namespace
