// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/JVChapterTextFormats.h"
#include "media/JVChapterImport.h"

#include "MediaTestSupport.h"

#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace mediatest;
using Marks = QList<JVChapterMark>;

namespace {

JVChapterMark mark(std::int64_t ms, const char *title, const char *link = "", bool enabled = true)
{
    // The braces fill the struct by position. Title and link are both strings, so swapping them
    // here or in the struct would still compile and only show up as failing comparisons.
    return {ms, QString::fromUtf8(title), QString::fromUtf8(link), enabled};
}

// Gives a chapter list one line per entry for failure messages. A silent chapter such as
// mark(4826000, "", "", false) comes out as "4826000 [] <> off", so a difference in any of the
// four fields is visible.
std::string describe(const Marks &marks)
{
    std::string text;
    for (const auto &m : marks)
        text += std::to_string(m.startMs) + " [" + m.title.toStdString() + "] <" +
                m.link.toStdString() + ">" + (m.enabled ? "" : " off") + "\n";
    return text;
}

// One input with the complete result it must give. The format is compared as a whole string, and
// the expected chapters must be listed in the order the parser returns them, not in the order of
// the file.
struct ParseCase
{
    const char *name;
    // A row that gives a plain literal here is read up to its first NUL byte. Input containing NUL
    // needs an explicit length.
    QByteArray bytes;
    const char *format;
    Marks expected;
};

// The parser is handed nothing but bytes, with no file name or format hint, so every row tests
// recognition as well as reading. A new format needs a row here and, for its damaged forms, rows
// in the refusal test below.
TEST(ChapterTextFormats, EachFormatIsRecognisedAndRead)
{
    // Expected starts are whole milliseconds. "1:02.5" is 62.5 seconds and gives 62500,
    // "01:02:03.040" gives 3723040, and the JSON number 5510.0004 loses its tail and gives
    // 5510000. The last FFmpeg chapter names no time base, so its START counts nanoseconds:
    // 45000000000 becomes 45000. The Podcasting 2.0 row lists 168.5 before 0 and expects them
    // swapped, and its "toc":false entry stays in the list with enabled off.
    const ParseCase cases[] = {
        {"podlove",
         "<?xml version=\"1.0\"?>\n<psc:chapters version=\"1.2\" "
         "xmlns:psc=\"http://podlove.org/simple-chapters\">\n"
         "<psc:chapter start=\"00:00:00.000\" title=\"Intro\" />\n"
         "<psc:chapter start=\"1:02.5\" title=\"Q&amp;A &lt;live&gt;\" "
         "href=\"https://e.org/?a=1&amp;b\"/>\n"
         "</psc:chapters>\n",
         "Podlove Simple Chapters",
         {mark(0, "Intro"), mark(62500, "Q&A <live>", "https://e.org/?a=1&b")}},
        {"podcasting json, sorted, silent chapter kept off",
         R"({"version":"1.2.0","title":"Episode 7","chapters":[
             {"startTime":168.5,"title":"Hearing Aids","img":"x","url":"https://example.com/ha"},
             {"startTime":0,"title":"Intro"},
             {"startTime":4826,"toc":false,"location":{"name":"Paris","geo":"geo:48.8,2.2"}},
             {"startTime":5510.0004,"title":"Outro","endTime":5600,"unknown":[1,2]}]})",
         "Podcasting 2.0 Chapters",
         {mark(0, "Intro"),
          mark(168500, "Hearing Aids", "https://example.com/ha"),
          mark(4826000, "", "", false),
          mark(5510000, "Outro")}},
        {"the JSON exporter's list",
         R"([{"chapter":1,"start-time":0.000,"titles":[{"language":"und","title":"Intro"}]},)"
         R"({"chapter":2,"start-time":62.5,"titles":[{"language":"und","title":"News"}]}])",
         "JSON",
         {mark(0, "Intro"), mark(62500, "News")}},
        {"audacity point, region and spectral lines, comma decimals",
         "0.000000\t0.000000\tIntro\n\\\t-1.000000\t-1.000000\n12,5\t12,5\tNews\r\n"
         "62.250000\t95.000000\tInterview with\ttabs\n",
         "Audacity labels",
         {mark(0, "Intro"), mark(12500, "News"), mark(62250, "Interview with\ttabs")}},
        {"ffmetadata with escapes, a default time base and a stream section",
         ";FFMETADATA1\ntitle=Episode 1\n; a comment\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\n"
         "END=12500\ntitle=Intro\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=12500\nEND=30000\n"
         "title=Q\\=A \\; news \\#1\n[STREAM]\ntitle=not a chapter\n[CHAPTER]\n"
         "START=45000000000\nEND=46000000000\ntitle=two\\\nlines\n",
         "FFmpeg metadata",
         {mark(0, "Intro"), mark(12500, "Q=A ; news #1"), mark(45000, "two\nlines")}},
        {"ffmetadata keeps an escaped CR; an escaped CR LF is one line break",
         ";FFMETADATA1\r\n[CHAPTER]\r\nTIMEBASE=1/1000\r\nSTART=0\r\nEND=1\r\n"
         "title=cr\\\rlf\\\ncrlf\\\r\nend\r\n",
         "FFmpeg metadata",
         {mark(0, "cr\rlf\ncrlf\nend")}},
        {"webvtt with identifiers, notes, settings and references",
         "\xEF\xBB\xBFWEBVTT - chapters\nKind: chapters\n\nNOTE written by hand\n\n1\n"
         "00:00:00.000 --> 00:00:12.500\nIntro\n\n00:12.500 --> 01:02:03.040 align:start\n"
         "News &amp; Notes &lt;3 &#x263A;\n\nlast\n01:02:03.040 --> 01:10:00.000\nOutro\n",
         "WebVTT",
         {mark(0, "Intro"), mark(12500, "News & Notes <3 \u263A"), mark(3723040, "Outro")}},
        {"youtube description lines",
         "00:00 Intro\n1:05 News <https://example.org/news>\n\n(12:00) Interview\n"
         "1:02:03 - Outro\n1:02:04-Credits\n",
         "timestamp list",
         {mark(0, "Intro"),
          mark(65000, "News", "https://example.org/news"),
          mark(720000, "Interview"),
          mark(3723000, "Outro"),
          mark(3724000, "Credits")}},
        {"auphonic lines with milliseconds",
         "00:00:00.000 Intro\n00:01:02.500 Q&A <https://e.org>\n00:02:00.250 <https://only.link>\n",
         "timestamp list",
         {mark(0, "Intro"),
          mark(62500, "Q&A", "https://e.org"),
          mark(120250, "", "https://only.link")}},
        // An opening bracket is no JSON list when a time follows it.
        {"bracketed times",
         "[00:00] Intro\n[01:05] Topic\n",
         "timestamp list",
         {mark(0, "Intro"), mark(65000, "Topic")}},
        {"bracketed times after a byte-order mark",
         "\xEF\xBB\xBF[00:00] Intro\r\n[1:02:03] - Outro\r\n",
         "timestamp list",
         {mark(0, "Intro"), mark(3723000, "Outro")}},
        // The first item is the newest episode; the older ones are other shows.
        {"a feed of several episodes",
         "<rss xmlns:psc=\"http://podlove.org/simple-chapters\"><channel>\n"
         "<item><title>Ep 2</title><psc:chapters version=\"1.2\">"
         "<psc:chapter start=\"0\" title=\"Ep2 intro\"/>"
         "<psc:chapter start=\"60\" title=\"Ep2 topic\"/></psc:chapters></item>\n"
         "<item><title>Ep 1</title><psc:chapters version=\"1.2\">"
         "<psc:chapter start=\"0\" title=\"Ep1 intro\"/>"
         "<psc:chapter start=\"30\" title=\"Ep1 topic\"/>"
         "<psc:chapter start=\"soon\" title=\"Ep1 damaged\"/></psc:chapters></item>\n"
         "</channel></rss>\n",
         "Podlove Simple Chapters",
         {mark(0, "Ep2 intro"), mark(60000, "Ep2 topic")}},
    };
    for (const ParseCase &testCase : cases) {
        // Adds the row's name to any failure in this round, since the line numbers are the same
        // for all rows.
        SCOPED_TRACE(testCase.name);
        QString error;
        const auto result = JVChapterTextFormats::parse(testCase.bytes, &error);
        // The result is dereferenced just below, so a refusal has to leave the test here. The rows
        // after a refused one are then not run.
        ASSERT_TRUE(result) << error.toStdString();
        EXPECT_EQ(result->formatName, QString::fromUtf8(testCase.format));
        // Comparing whole lists also catches a missing, extra or misplaced chapter, not just a
        // wrong field.
        EXPECT_EQ(result->chapters, testCase.expected) << describe(result->chapters) << "expected\n"
                                                       << describe(testCase.expected);
    }
}

// One input that must be refused, with a fragment of the reason. The fragment is searched for
// inside the message, so it should hold the part that tells this refusal from others, such as the
// line or chapter number.
struct RefusalCase
{
    const char *name;
    QByteArray bytes;
    const char *message;
};

// A refusal has to say what is wrong and, where there is a place to name, where. Numbers in the
// messages count from 1, for lines and for chapters.
TEST(ChapterTextFormats, DamagedOrUnknownFilesSayWhy)
{
    const RefusalCase cases[] = {
        {"prose", "Dear listeners,\nthis week\n", "none of the chapter formats"},
        {"binary", QByteArray("\x00\x01\x02\xff\xfe", 5), "not UTF-8 text"},
        {"empty", "", "none of the chapter formats"},
        {"unclosed xml",
         "<psc:chapters xmlns:psc=\"http://podlove.org/simple-chapters\">"
         "<psc:chapter start=\"0\" title=\"a\"/>",
         "not well-formed at line 1"},
        {"xml of another kind", "<rss><channel/></rss>", "no Podlove Simple Chapters"},
        {"podlove time",
         "<psc:chapters xmlns:psc=\"http://podlove.org/simple-chapters\">\n"
         "<psc:chapter start=\"soon\" title=\"a\"/></psc:chapters>",
         "Chapter 1 (line 2) has no start time"},
        {"podlove without chapters",
         "<psc:chapters xmlns:psc=\"http://podlove.org/simple-chapters\"/>",
         "holds no chapters"},
        {"json syntax", "{\"chapters\": [", "not valid at byte"},
        {"json list syntax", "[{\"start-time\": 0}\n{\"start-time\": 1}]", "not valid at byte"},
        {"bracketed times with prose",
         "[00:00] Intro\nThanks for listening!\n",
         "Line 2 does not start with a time"},
        {"xml damaged inside", "<psc:chapters><a></b></psc:chapters>", "not well-formed at line 1"},
        {"json shape", "{\"version\":\"1.2.0\"}", "no \"chapters\" list"},
        {"json time",
         R"({"chapters":[{"startTime":0},{"title":"x"}]})",
         "Chapter 2 has no \"startTime\""},
        {"json negative", R"({"chapters":[{"startTime":-3}]})", "Chapter 1 has no \"startTime\""},
        {"json huge", R"({"chapters":[{"startTime":1e300}]})", "Chapter 1 has no \"startTime\""},
        {"audacity", "0.0\t0.0\tIntro\n1.0 1.0 no tabs\n", "Line 2 is not an Audacity label"},
        {"ffmetadata without end",
         ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\ntitle=x\n",
         "The chapter at line 2 has no END"},
        {"ffmetadata time base",
         ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/0\nSTART=0\nEND=1\n",
         "Line 3 holds no valid TIMEBASE"},
        {"ffmetadata without chapters", ";FFMETADATA1\ntitle=Episode\n", "holds no chapters"},
        {"ffmetadata line after an escaped line end",
         ";FFMETADATA1\n[CHAPTER]\ntitle=a\\\r\nb\\\rc\nTIMEBASE=x\n",
         "Line 6 holds no valid TIMEBASE"},
        {"ffmetadata beyond any recording",
         ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1\nSTART=99999999999\nEND=99999999999\n",
         "The chapter at line 2 starts at an impossible time"},
        {"podlove beyond any recording",
         "<psc:chapters xmlns:psc=\"http://podlove.org/simple-chapters\">\n"
         "<psc:chapter start=\"0\" title=\"a\"/>\n"
         "<psc:chapter start=\"999999999:00:00\" title=\"b\"/></psc:chapters>",
         "Chapter 2 (line 3) starts at an impossible time: \u201c999999999:00:00\u201d"},
        {"webvtt beyond any recording",
         "WEBVTT\n\n00:00.000 --> 00:01.000\nIntro\n\n"
         "00:01.000 --> 999999999:00:00.000\nLater\n",
         "Line 6 holds an impossible time"},
        {"webvtt timing",
         "WEBVTT\n\n00:00.000 -> 00:01.000\nIntro\n",
         "Line 3 is not a cue timing"},
        {"webvtt backwards",
         "WEBVTT\n\n1\n00:05.000 --> 00:01.000\nIntro\n",
         "Line 4 is not a cue timing"},
        {"webvtt header", "WEBVTTX\n\n", "does not start with \"WEBVTT\""},
        {"timestamps with prose",
         "00:00 Intro\nThanks for listening!\n",
         "Line 2 does not start with a time"},
        {"timestamps out of range",
         "00:00 Intro\n12:75 Bad\n",
         "Line 2 does not start with a time"},
        {"timestamps beyond any recording",
         "00:00 Intro\n99999999999:00:00 Later\n",
         "Line 2 does not start with a time"},
    };
    for (const RefusalCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Declared inside the loop so that a message left by the previous row cannot satisfy the
        // checks of this one.
        QString error;
        // The checks here do not end the test, so one run reports all rows that fail.
        EXPECT_FALSE(JVChapterTextFormats::parse(testCase.bytes, &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(testCase.message))) << error.toStdString();
        // The message must end in exactly one full stop. This rejects an empty message too, and
        // one where a stop was added after a detail that already had its own.
        EXPECT_TRUE(error.endsWith(u'.') && !error.endsWith(QLatin1String("..")))
            << error.toStdString();
    }
}

// Reads a sample file by its path below the fixtures directory. The directory macro has to expand
// to a string literal, because it is joined to "/" at compile time.
QByteArray fixture(const char *relative)
{
    return contents(QStringLiteral(JELVANE_FIXTURES_DIR "/") + QString::fromUtf8(relative));
}

// Runs complete sample files through the same parser, to cover combinations of syntax that the
// short inputs above do not have. The expected values are tied to the contents of those files, so
// replacing a fixture means updating them here.
TEST(ChapterTextFormats, FilesWrittenByOtherTools)
{
    // Shared by all the calls below. It is printed only when the parse just before it has failed,
    // so text from an earlier call does no harm.
    QString error;
    // The Podlove team's own example: MM:SS, single quotes holding double quotes, images.
    const auto podlove =
        JVChapterTextFormats::parse(fixture("psc/podlove_chapters_decode_input.psc"), &error);
    ASSERT_TRUE(podlove) << error.toStdString();
    // The list is wrapped in parentheses because the preprocessor does not treat braces as
    // grouping and would split the macro's arguments at the commas. The last start, 2511792, is
    // 41:51.792, so the milliseconds must survive.
    EXPECT_EQ(podlove->chapters,
              (Marks{mark(0, "Intro"),
                     mark(119000, "Podlove", "http://podlove.org/"),
                     mark(599000, "Podlove Logo"),
                     mark(2511792,
                          "Erratum: Wir meinen Steve Jackson",
                          "https://en.wikipedia.org/wiki/"
                          "Steve_Jackson_(American_game_designer)#The_two_\"Steve_Jacksons\"")}));

    // Inside a feed, with every form of Normal Play Time; the fraction is kept, not truncated.
    const auto feed = JVChapterTextFormats::parse(fixture("psc/gpodder_chapters.rss"), &error);
    ASSERT_TRUE(feed) << error.toStdString();
    QList<std::int64_t> starts;
    for (const auto &m : feed->chapters)
        starts << m.startMs;
    // The last two starts differ only by their fraction: 3723000 is 1:02:03 and 3723400 is
    // 1:02:03.4. Cutting off the fraction would make them equal.
    EXPECT_EQ(starts, (QList<std::int64_t>{0, 1000, 62000, 3723000, 3723400}));
    EXPECT_EQ(feed->chapters.at(4).link, QStringLiteral("http://example.net/psc"));

    const auto logbuch = JVChapterTextFormats::parse(
        fixture("psc/logbuch-netzpolitik-lnp262-feed-fragment.psc"), &error);
    ASSERT_TRUE(logbuch) << error.toStdString();
    // The size is asserted because the next line reads index 3, which must exist.
    ASSERT_EQ(logbuch->chapters.size(), 8);
    // The start is 29:55.017, and the title checks that a letter outside ASCII is decoded
    // properly.
    EXPECT_EQ(logbuch->chapters.at(3), mark(1795017, "EU-Kartellstrafe f\u00fcr Google"));

    const auto example =
        JVChapterTextFormats::parse(fixture("json-chapters/podcastindex_example.json"), &error);
    ASSERT_TRUE(example) << error.toStdString();
    QStringList titles;
    // The list still holds the starts of the feed above and is reused here.
    starts.clear();
    for (const auto &m : example->chapters) {
        // Integer division drops the milliseconds, so this compares whole seconds: 168500 would
        // count as 168.
        starts << m.startMs / 1000;
        titles << m.title;
    }
    EXPECT_EQ(starts, (QList<std::int64_t>{0, 168, 260, 410, 3990, 4600, 5510, 5854, 6089}));
    EXPECT_EQ(titles,
              (QStringList{"Intro",
                           "Hearing Aids",
                           "Progress Report",
                           "Namespace",
                           "Just Break Up",
                           "Donations",
                           "The Big Players",
                           "Spread the Word",
                           "Outro"}));
    EXPECT_EQ(example->chapters.at(3).link,
              QStringLiteral("https://github.com/Podcastindex-org/podcast-namespace"));

    const auto complex = JVChapterTextFormats::parse(
        fixture("json-chapters/podcastindex_exampleComplex.json"), &error);
    ASSERT_TRUE(complex) << error.toStdString();
    // Counts the chapters that are switched off. The checks inside the loop run for those alone,
    // so without the count a parser that enabled every chapter would pass.
    qsizetype silent = 0;
    for (const auto &m : complex->chapters) {
        if (!m.enabled) {
            ++silent;
            // 4826 seconds in the file. The chapter keeps its start although it has no title and
            // is off.
            EXPECT_EQ(m.startMs, 4826000);
            EXPECT_TRUE(m.title.isEmpty());
        }
    }
    EXPECT_EQ(silent, 1);
}

// Goes through the importer, which takes a path instead of bytes. It covers paths that cannot be
// read, text stored as UTF-16, and the file name put in front of a parser message.
TEST(ChapterImport, FilesThatCannotBeReadNameTheProblem)
{
    // The directory and whatever is written into it are deleted when the test ends, also when an
    // assertion leaves early.
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(JVChapterImport::importFile(dir.filePath(QStringLiteral("gone.txt")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("does not exist"))) << error.toStdString();
    // The directory itself exists, so this has to give a different reason from the missing file
    // above.
    EXPECT_FALSE(JVChapterImport::importFile(dir.path(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("is not a file"))) << error.toStdString();

    // Saved by Windows Notepad as UTF-16: read as the text it is, not taken for MPEG audio,
    // whatever an XML declaration says of the encoding.
    const QString psc = QStringLiteral(
        "<psc:chapters version=\"1.2\" xmlns:psc=\"http://podlove.org/simple-chapters\">\r\n"
        "<psc:chapter start=\"0\" title=\"Intro\"/>\r\n"
        "<psc:chapter start=\"65\" title=\"Caf\u00e9\"/>\r\n</psc:chapters>\r\n");
    // One plain timestamp list and three XML texts: two declare UTF-16, in different quotes and
    // letter case, and one declares no encoding. All four describe the same two chapters, so the
    // checks below fit each of them.
    const QString texts[] = {
        QStringLiteral("00:00 Intro\r\n01:05 Caf\u00e9\r\n"),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n") + psc,
        QStringLiteral("<?xml version='1.0' encoding='utf-16'?>") + psc,
        QStringLiteral("<?xml version=\"1.0\"?>\r\n") + psc,
    };
    for (const QString &text : texts) {
        for (const auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
            SCOPED_TRACE(text.left(40).toStdString());
            // The XML texts are stored under a .txt name as well, so the extension says nothing
            // about the format.
            const QString windows = dir.filePath(QStringLiteral("notepad.txt"));
            // The byte-order mark has to be requested, as the encoder does not write one by
            // default. It is written once at the start of an encoder's output, so each file gets
            // an encoder of its own.
            QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
            writeFile(windows, encoder.encode(text));
            const auto read = JVChapterImport::importFile(windows, &error);
            ASSERT_TRUE(read) << error.toStdString();
            ASSERT_EQ(read->chapters.size(), 2);
            // "01:05" in the list and "65" in the XML are the same time, 65000 ms.
            EXPECT_EQ(read->chapters.at(1).startMs, 65000);
            EXPECT_EQ(read->chapters.at(1).title, QStringLiteral("Caf\u00e9"));
        }
    }

    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    writeFile(notes, "00:00 Intro\nand then some prose\n");
    EXPECT_FALSE(JVChapterImport::importFile(notes, &error));
    // Compares the entire message: the file name without its directory, the line number, examples
    // of accepted times, the offending line in curly quotes and one closing full stop. Any change
    // to the wording has to be made here too.
    EXPECT_EQ(error.toStdString(),
              "notes.txt: Line 2 does not start with a time such as 12:34 or 1:02:03: "
              "\u201cand then some prose\u201d.");
}

} // namespace
