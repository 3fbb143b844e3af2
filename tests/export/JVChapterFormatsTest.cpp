// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExportTestSupport.h"

#include "export/JVAudacityExporter.h"
#include "export/JVCueSheetExporter.h"
#include "export/JVFFMetadataExporter.h"
#include "export/JVPodcastChaptersExporter.h"
#include "export/JVWebVTTExporter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The formats that podcast apps, players and editors read, byte for byte, and read back by
// the programs that use them where Debian has one.

namespace {

// Renders chapter lists through five exporters and holds the results to exact bytes. The table
// tests pass rows of content and expected bytes to expectRenders, which calls fileData on each
// row. The read-back tests write rendered bytes into a temporary folder, run a program such as
// ffprobe or python3 through runReader, check its exit status, and only then compare what it
// printed. Several tables share episode(), so the same awkward chapters show how the formats
// differ over disabled chapters and links. One further test asks the cue sheet exporter for its
// problems without rendering a sheet.
struct Case
{
    const char *name;
    JVSavePanelExporter::Content content;
    QByteArray expected;
};

// The check is non-fatal, so one wrong row does not hide the rows after it. The trace lasts for
// one pass of the loop and puts the row's name into the failure message, which would otherwise
// point at the same line for all rows.
void expectRenders(const JVSavePanelExporter &exporter, const QList<Case> &cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exporter.fileData(c.content), c.expected);
    }
}

// An episode of three chapters, one disabled, one before zero and one with a link.
JVChapterManager::ChapterList episode()
{
    // The last time shows how a format shortens fractions: 62.2509 s is 62.250 when cut to the
    // millisecond, but would be 62.251 if rounded. The disabled chapter at 20 s sits between two
    // enabled ones, so formats that write end times must run the one before it on to 62.25.
    return {makeChapter(-2, "Before"),
            makeChapter(0, "Intro"),
            makeChapter(12.5, "Q&A", "https://example.org/?a=1&b=2"),
            makeChapter(20, "Ad", "", false),
            makeChapter(62.2509, "Outro")};
}

struct Output
{
    // No program has reported a result yet; runReader also returns -1 when the program cannot be
    // started, so a missing tool fails the check for status 0 with its name in err.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// A reader that is not ours, on a file of ours.
Output runReader(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    // Runs the program to its end and collects both streams separately, so warnings on standard
    // error cannot mix with the output that the tests compare.
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return {-1, {}, "cannot start " + program.toUtf8()};
    process.write(input);
    // Closing the channel gives the program end-of-file on standard input. Without it, one that
    // reads there would wait until the 60-second limit below.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        // The second wait lets the killed process really end before its output is collected and
        // the QProcess is destroyed.
        process.waitForFinished();
    }
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

class ChapterFormatsReadBack : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test writes into a folder that
    // was never made.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Returns the full path so that it can go straight into a program's arguments. GoogleTest
    // builds a new fixture for each test, so two tests can both use a name like ch.txt without
    // meeting.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        writeBytes(path, bytes);
        return path;
    }
    // Deletes the folder with its contents when the fixture is destroyed, including files that the
    // programs themselves wrote there.
    QTemporaryDir dir;
};

} // namespace

TEST(JVPodcastChaptersExporter, Renders)
{
    // Keys with nothing to say are left out: no title for an untitled document, no url for an
    // empty link, and toc only for the disabled chapter. A link of one space is not empty and is
    // kept. Times are cut to the millisecond with no trailing zeros, so 3723.0419 gives 3723.041
    // and 62.2509 gives 62.25. The base name "ignored" must not appear anywhere.
    expectRenders(
        JVPodcastChaptersExporter(),
        {
            {"nothing, untitled",
             contentWith({}),
             "{\n  \"version\": \"1.2.0\",\n  \"chapters\": []\n}\n"},
            {"disabled silent, before zero left out, link as url, title from the document",
             contentWith(episode(), false, 90, "ignored", "Episode 42"),
             "{\n"
             "  \"version\": \"1.2.0\",\n"
             "  \"title\": \"Episode 42\",\n"
             "  \"chapters\": [\n"
             "    {\"startTime\": 0, \"title\": \"Intro\"},\n"
             "    {\"startTime\": 12.5, \"title\": \"Q&A\", \"url\": "
             "\"https://example.org/?a=1&b=2\"},\n"
             "    {\"startTime\": 20, \"title\": \"Ad\", \"toc\": false},\n"
             "    {\"startTime\": 62.25, \"title\": \"Outro\"}\n"
             "  ]\n"
             "}\n"},
            {"milliseconds truncated, strings escaped",
             contentWith({makeChapter(3723.0419, "\"Quote\" \\ tab\t\x01", " ")},
                         false,
                         0,
                         "",
                         "Show \"1\""),
             "{\n"
             "  \"version\": \"1.2.0\",\n"
             "  \"title\": \"Show \\\"1\\\"\",\n"
             "  \"chapters\": [\n"
             "    {\"startTime\": 3723.041, \"title\": \"\\\"Quote\\\" \\\\ tab\\t\\u0001\", "
             "\"url\": \" \"}\n"
             "  ]\n"
             "}\n"},
        });
}

TEST(JVAudacityExporter, Renders)
{
    // Start and end are equal in each line, which makes a point label. Six decimals are printed,
    // but the time is cut to the millisecond first: 62.2509 gives 62.250000. Tabs separate the
    // fields and a line break ends a label, so both become spaces in a title, with \r\n counted as
    // one break: "a\tb\r\nc\nd" becomes "a b c d".
    expectRenders(JVAudacityExporter(),
                  {
                      {"nothing", contentWith({}), ""},
                      {"point labels of enabled chapters from zero",
                       contentWith(episode()),
                       "0.000000\t0.000000\tIntro\n"
                       "12.500000\t12.500000\tQ&A\n"
                       "62.250000\t62.250000\tOutro\n"},
                      {"tabs and line breaks would end the label",
                       contentWith({makeChapter(3723.5, "a\tb\r\nc\nd")}),
                       "3723.500000\t3723.500000\ta b c d\n"},
                  });
}

TEST(JVWebVTTExporter, Renders)
{
    // Cues are numbered over the chapters written, so Outro is 3 although it is fifth in the list.
    // The last cue ends at the recording's length, 3723.04 s or 01:02:03.040. Where the end would
    // not come after the start, the cue lasts one millisecond: two chapters at 5 s in a recording
    // of 1 s both run from 5.000 to 5.001. Hours may take more than two digits, as 360000 s is 100
    // hours.
    expectRenders(
        JVWebVTTExporter(),
        {
            {"nothing", contentWith({}), "WEBVTT\n"},
            {"each until the next, the last until the end, markup escaped",
             contentWith(episode(), false, 3723.04),
             "WEBVTT\n"
             "\n1\n00:00:00.000 --> 00:00:12.500\nIntro\n"
             "\n2\n00:00:12.500 --> 00:01:02.250\nQ&amp;A\n"
             "\n3\n00:01:02.250 --> 01:02:03.040\nOutro\n"},
            {"never ending before it starts: a recording shorter, the same moment",
             contentWith({makeChapter(5, "<b>A</b> --> B"), makeChapter(5, "C")}, false, 1),
             "WEBVTT\n"
             "\n1\n00:00:05.000 --> 00:00:05.001\n&lt;b&gt;A&lt;/b&gt; --&gt; B\n"
             "\n2\n00:00:05.000 --> 00:00:05.001\nC\n"},
            {"hours in full",
             contentWith({makeChapter(360000, "X\nY")}, false, 360001),
             "WEBVTT\n\n1\n100:00:00.000 --> 100:00:01.000\nX Y\n"},
        });
}

TEST(JVFFMetadataExporter, Renders)
{
    // START and END count milliseconds, as the time base of 1/1000 says, so 12.5 s is 12500 and
    // the last END is the length, 90 s or 90000. With a length of 0 the last END is raised to
    // START, giving 12500 for both; unlike a WebVTT cue, a chapter here may be empty. A backslash
    // goes before =, ;, #, a backslash and either line break character, in the document's title
    // too.
    expectRenders(
        JVFFMetadataExporter(),
        {
            {"nothing", contentWith({}), ";FFMETADATA1\n"},
            {"time base and end in every chapter",
             contentWith(episode(), false, 90, "", "Episode 42"),
             ";FFMETADATA1\n"
             "title=Episode 42\n"
             "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=12500\ntitle=Intro\n"
             "[CHAPTER]\nTIMEBASE=1/1000\nSTART=12500\nEND=62250\ntitle=Q&A\n"
             "[CHAPTER]\nTIMEBASE=1/1000\nSTART=62250\nEND=90000\ntitle=Outro\n"},
            {"escaped; a NUL left out; the end never before the start",
             contentWith({makeChapter(
                             12.5, QString::fromUtf8("Q=A ; news #1 \\ a\nb\rc") + QChar(0) + "d")},
                         false,
                         0,
                         "",
                         "x=y"),
             ";FFMETADATA1\ntitle=x\\=y\n"
             "[CHAPTER]\nTIMEBASE=1/1000\nSTART=12500\nEND=12500\n"
             "title=Q\\=A \\; news \\#1 \\\\ a\\\nb\\\rcd\n"},
        });
}

TEST(JVCueSheetExporter, Renders)
{
    // An INDEX is minutes, seconds and frames, and minutes run past 59. For 12.52 s, 0.52 * 75 is
    // frame 39; for 62.5 s, 37.5 rounds up to 38. Rounding can carry: 3723.9999 s comes to 75
    // frames, which must become 62:04:00 and not 62:03:75. Disabled chapters and those before zero
    // use up no track number. Double quotes become apostrophes in titles and in the file name,
    // since a quote would end the field.
    expectRenders(
        JVCueSheetExporter(),
        {
            {"nothing, untitled", contentWith({}, false, 0, "Show"), "FILE \"Show.mp3\" MP3\n"},
            {"frames of 1/75 s rounded, the audio named after the sheet",
             contentWith({makeChapter(0, "Intro"),
                          makeChapter(12.52, "News", "http://x"),
                          makeChapter(13, "X", "", false),
                          makeChapter(62.5, "Talk"),
                          makeChapter(3723.04, "Late"),
                          makeChapter(3723.9999, "Last frame")},
                         false,
                         0,
                         "Show 1.2",
                         "Episode 42"),
             "TITLE \"Episode 42\"\n"
             "FILE \"Show 1.2.mp3\" MP3\n"
             "  TRACK 01 AUDIO\n    TITLE \"Intro\"\n    INDEX 01 00:00:00\n"
             "  TRACK 02 AUDIO\n    TITLE \"News\"\n    INDEX 01 00:12:39\n"
             "  TRACK 03 AUDIO\n    TITLE \"Talk\"\n    INDEX 01 01:02:38\n"
             "  TRACK 04 AUDIO\n    TITLE \"Late\"\n    INDEX 01 62:03:03\n"
             "  TRACK 05 AUDIO\n    TITLE \"Last frame\"\n    INDEX 01 62:04:00\n"},
            {"quotes and line breaks cannot be held",
             contentWith(
                 {makeChapter(-1, "gone"), makeChapter(1, "say \"hi\"\nnow")}, false, 0, "a\"b"),
             "FILE \"a'b.mp3\" MP3\n"
             "  TRACK 01 AUDIO\n    TITLE \"say 'hi' now\"\n    INDEX 01 00:01:00\n"},
        });
}

TEST_F(ChapterFormatsReadBack, PodcastChaptersAsJson)
{
    // The title mixes a non-ASCII letter with quotes, so the check covers both the UTF-8 encoding
    // and the JSON escapes.
    const QString path = write("ch.json",
                               JVPodcastChaptersExporter().fileData(
                                   contentWith(episode(), false, 90, "", "Ep \u00e9 \"7\"")));
    // The script prints "-" where a chapter has no url and True where it has no toc, so the output
    // shows that those keys were really left out and not written empty.
    const Output r =
        runReader("/usr/bin/python3",
                  {"-c",
                   "import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); "
                   "print(d['version'], d['title']); "
                   "[print(c['startTime'], c['title'], c.get('url','-'), c.get('toc', True)) "
                   "for c in d['chapters']]",
                   path});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    // Python prints a JSON integer without a decimal point, so "0" and "20" also show that whole
    // seconds were written as integers.
    EXPECT_EQ(r.out,
              "1.2.0 Ep \xC3\xA9 \"7\"\n"
              "0 Intro - True\n"
              "12.5 Q&A https://example.org/?a=1&b=2 True\n"
              "20 Ad - False\n"
              "62.25 Outro - True\n");
}

TEST_F(ChapterFormatsReadBack, FFMetadataAsFFprobeReadsIt)
{
    // The second title holds the characters that need a backslash, including a line break. If one
    // were left unescaped, the title would come back cut short or altered.
    const QString path =
        write("ch.txt",
              JVFFMetadataExporter().fileData(contentWith(
                  {makeChapter(0, "Intro"), makeChapter(12.5, "Q=A ; news #1 \\ two\nlines")},
                  false,
                  30,
                  "",
                  "Episode #1")));
    // Naming the ffmetadata format stops ffprobe from having to guess it from the content, and
    // JSON output keeps the line break inside a title unambiguous.
    const Output r = runReader("ffprobe",
                               {"-v",
                                "error",
                                "-f",
                                "ffmetadata",
                                "-show_chapters",
                                "-show_entries",
                                "format_tags=title",
                                "-of",
                                "json",
                                path});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    const QJsonObject root = QJsonDocument::fromJson(r.out).object();
    EXPECT_EQ(root["format"]["tags"]["title"].toString(), "Episode #1");
    const QJsonArray chapters = root["chapters"].toArray();
    // Fatal, because the loop below reads exactly two chapters. The raw output is added so that a
    // failure shows what ffprobe found.
    ASSERT_EQ(chapters.size(), 2) << r.out.constData();
    // Times are strings because ffprobe prints seconds as text with six decimals. The last end, 30
    // s, comes from the length given to contentWith, and the first end is the second chapter's
    // start.
    const struct
    {
        const char *start;
        const char *end;
        const char *title;
    } expected[] = {{"0.000000", "12.500000", "Intro"},
                    {"12.500000", "30.000000", "Q=A ; news #1 \\ two\nlines"}};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject chapter = chapters[i].toObject();
        EXPECT_EQ(chapter["time_base"].toString(), "1/1000");
        EXPECT_EQ(chapter["start_time"].toString(), expected[i].start);
        EXPECT_EQ(chapter["end_time"].toString(), expected[i].end);
        EXPECT_EQ(chapter["tags"]["title"].toString(), QString::fromUtf8(expected[i].title));
    }
}

// Applied to a short recording made here, as a podcaster would: the chapters arrive in it.
TEST_F(ChapterFormatsReadBack, FFMetadataChaptersGoIntoAnAudioFile)
{
    // Three seconds of silence are enough: the later chapter starts at 1.25 s and the last one
    // ends with the recording at 3 s.
    const QString audio = dir.filePath("a.wav");
    const Output made = runReader(
        "ffmpeg",
        {"-v", "error", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "3", audio});
    ASSERT_EQ(made.status, 0) << made.err.constData();
    const QString metadata =
        write("ch.txt",
              JVFFMetadataExporter().fileData(contentWith(
                  {makeChapter(0, "Intro"), makeChapter(1.25, "Talk \u00e4")}, false, 3)));
    const QString out = dir.filePath("out.mka");
    // Inputs count from 0, so the sound comes from the WAV file and the chapters from input 1, the
    // exported text. Copying the stream avoids encoding it again.
    const Output muxed = runReader("ffmpeg",
                                   {"-v",
                                    "error",
                                    "-i",
                                    audio,
                                    "-i",
                                    metadata,
                                    "-map",
                                    "0:a",
                                    "-map_chapters",
                                    "1",
                                    "-c",
                                    "copy",
                                    out});
    ASSERT_EQ(muxed.status, 0) << muxed.err.constData();
    // These options leave out section names and keys, so each chapter is one line of start, end
    // and title with bars between them.
    const Output r = runReader("ffprobe",
                               {"-v",
                                "error",
                                "-show_chapters",
                                "-of",
                                "compact=p=0:nk=1",
                                "-show_entries",
                                "chapter=start_time,end_time:chapter_tags=title",
                                out});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(r.out, "0.000000|1.250000|Intro\n1.250000|3.000000|Talk \xC3\xA4\n");
}

TEST_F(ChapterFormatsReadBack, WebVTTAsFFmpegReadsIt)
{
    // The title has an ampersand and angle brackets, which must be escaped in the file or they
    // could be taken for markup.
    const QString path =
        write("ch.vtt",
              JVWebVTTExporter().fileData(contentWith(
                  {makeChapter(0, "News & <Notes>"), makeChapter(12.5, "Outro")}, false, 3723.04)));
    const Output r = runReader("ffmpeg", {"-v", "error", "-i", path, "-f", "srt", "-"});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    // The entities have been turned back into plain characters. SubRip writes a comma before the
    // milliseconds, so the changed separator comes from ffmpeg.
    EXPECT_EQ(r.out,
              "1\n00:00:00,000 --> 00:00:12,500\nNews & <Notes>\n\n"
              "2\n00:00:12,500 --> 01:02:03,040\nOutro\n\n");
}

// Tracks past the 99th make a sheet that players and burners refuse: said before it is written.
TEST(JVCueSheetExporter, SaysWhenThereAreMoreTracksThanASheetNumbers)
{
    // Ninety-nine enabled chapters, at 0 to 980 s, fill the sheet exactly.
    JVChapterManager::ChapterList chapters;
    for (int i = 0; i < 99; ++i)
        chapters.push_back(makeChapter(i * 10.0, QStringLiteral("T%1").arg(i + 1)));
    // A disabled chapter becomes no track, so this hundredth entry in the list must not count
    // towards the limit.
    chapters.push_back(makeChapter(995.0, QStringLiteral("Off"), QString(), false));
    EXPECT_TRUE(JVCueSheetExporter().problemsIn(contentWith(chapters)).isEmpty());
    chapters.push_back(makeChapter(1000.0, QStringLiteral("Hundredth")));
    chapters.push_back(makeChapter(1010.0, QStringLiteral("More")));
    // The message names the first chapter that does not fit and counts those after it. Hundredth
    // is entry 101 in the list but chapter 100, because the disabled one is skipped; 1000 s is 16
    // minutes 40 seconds.
    EXPECT_EQ(JVCueSheetExporter().problemsIn(contentWith(chapters)),
              QStringList{QStringLiteral("Chapter 100 \u201cHundredth\u201d at 00:16:40.000 and "
                                         "the 1 after it: a cue sheet holds at most 99 tracks, "
                                         "and most players and burners refuse more.")});
}

TEST_F(ChapterFormatsReadBack, CueSheetAsCuetoolsReadIt)
{
    const QString path =
        write("show.cue",
              JVCueSheetExporter().fileData(contentWith({makeChapter(0, "Intro"),
                                                         makeChapter(12.52, "News \"today\""),
                                                         makeChapter(3723.04, "Late")},
                                                        false,
                                                        0,
                                                        "show",
                                                        "Episode 42")));
    // The -d template prints the disc's title once and the -t template one line for each track.
    // The quotes around "today" come back as the apostrophes the exporter put in their place.
    const Output titles = runReader("cueprint", {"-d", "%T\n", "-t", "%n %t\n", path});
    ASSERT_EQ(titles.status, 0) << titles.err.constData();
    EXPECT_EQ(titles.out, "Episode 42\n1 Intro\n2 News 'today'\n3 Late\n");
    // Breakpoints lie between tracks, so three tracks give two and the start at 0 is not listed.
    // The digits after the dot are frames, not hundredths: 12.39 is 12 s and 39 frames, or 12.52
    // s.
    const Output breaks = runReader("cuebreakpoints", {path});
    ASSERT_EQ(breaks.status, 0) << breaks.err.constData();
    EXPECT_EQ(breaks.out, "0:12.39\n62:03.03\n");
}
