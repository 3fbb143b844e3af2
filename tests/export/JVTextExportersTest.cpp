// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExportTestSupport.h"

#include "export/JVAuphonicExporter.h"
#include "export/JVMarkdownExporter.h"
#include "export/JVTagsExporter.h"
#include "export/JVYouTubeExporter.h"

#include <gtest/gtest.h>

namespace {

// Checks the plain-text exporters for YouTube, Auphonic, Markdown and tags by comparing the bytes
// of fileData() with literal output. Each test hands its exporter and a table of cases to
// expectRenders(), which wraps the chapters and the option in a content object; no panel is shown
// and no file is written. Across the tables, disabled chapters leave no line and titles go out
// unescaped, even with a line feed inside.
struct Case
{
    const char *name;
    JVChapterManager::ChapterList chapters;
    // Passed to contentWith() for each exporter, though only the Markdown table turns it on.
    bool optionOn;
    QByteArray expected;
};

// Takes the common base class, so one loop serves all four exporters; the trace names the failing
// case.
void expectRenders(const JVSavePanelExporter &exporter, const QList<Case> &cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exporter.fileData(contentWith(c.chapters, c.optionOn)), c.expected);
    }
}

} // namespace

TEST(JVYouTubeExporter, Renders)
{
    // The time form is chosen per chapter, so one list can mix 01:01 and 01:00:00. Seconds are cut
    // before that choice: 3599.9995 stays 59:59, where rounding would make it an hour.
    expectRenders(
        JVYouTubeExporter(),
        {
            {"nothing enabled", {makeChapter(1, "X", "", false)}, false, ""},
            {"minutes below the hour, hours from it",
             {makeChapter(0, "A"), makeChapter(61.999, "B"), makeChapter(3600, "C")},
             false,
             "00:00 A\n01:01 B\n01:00:00 C\n"},
            {"never rounded up to the hour", {makeChapter(3599.9995, "A")}, false, "59:59 A\n"},
            {"hours in full",
             {makeChapter(36000, "A"), makeChapter(360000, "B")},
             false,
             "10:00:00 A\n100:00:00 B\n"},
            {"sign dropped", {makeChapter(-5, "A")}, false, "00:05 A\n"},
            {"no 00:00 line added", {makeChapter(12, "A")}, false, "00:12 A\n"},
            {"link in angle brackets, empty link none, blank link kept",
             {makeChapter(1, "A", "http://x?a=1&b=2"),
              makeChapter(2, "B", ""),
              makeChapter(3, "C", " ")},
             false,
             "00:01 A <http://x?a=1&b=2>\n00:02 B\n00:03 C < >\n"},
            {"disabled skipped, nothing escaped",
             {makeChapter(1, "<A>"), makeChapter(2, "X", "", false), makeChapter(3, "B\nC")},
             false,
             "00:01 <A>\n00:03 B\nC\n"},
        });
}

TEST(JVAuphonicExporter, Renders)
{
    // Unlike the YouTube lines, these always carry hours and milliseconds, and -1.5 keeps its sign
    // as -00:00:01.500.
    expectRenders(JVAuphonicExporter(),
                  {
                      {"nothing", {}, false, ""},
                      {"milliseconds and sign kept",
                       {makeChapter(-1.5, "A"),
                        makeChapter(62.5, "B"),
                        makeChapter(3723.4567, "C", "", false),
                        makeChapter(360000, "D")},
                       false,
                       "-00:00:01.500 A\n00:01:02.500 B\n100:00:00.000 D\n"},
                      {"link",
                       {makeChapter(1, "A", "http://x"), makeChapter(2, "B")},
                       false,
                       "00:00:01.000 A <http://x>\n00:00:02.000 B\n"},
                  });
}

TEST(JVMarkdownExporter, Renders)
{
    // Both option cases share this list, so their outputs differ by the option alone. Pre has the
    // earliest time but stands last, and stays last in the output: the exporter keeps the order it
    // is given.
    const auto chapters = JVChapterManager::ChapterList{makeChapter(0, "Intro"),
                                                        makeChapter(60, "X", "", false),
                                                        makeChapter(3723.4, "Talk", "http://x"),
                                                        makeChapter(-61.9, "Pre")};
    // Times lose both fraction and sign: -61.9 becomes 00:01:01, not 00:01:02. The three escaped
    // bytes are the en dash in UTF-8.
    expectRenders(JVMarkdownExporter(),
                  {
                      {"nothing", {}, true, ""},
                      {"option off", chapters, false, "*   Intro\n*   [Talk](http://x)\n*   Pre\n"},
                      {"option on: hh:mm:ss even below the hour, an en dash",
                       chapters,
                       true,
                       "*   00:00:00 \xE2\x80\x93 Intro\n"
                       "*   01:02:03 \xE2\x80\x93 [Talk](http://x)\n"
                       "*   00:01:01 \xE2\x80\x93 Pre\n"},
                      {"line feed in a title", {makeChapter(1, "a\nb")}, false, "*   a\nb\n"},
                  });
}

TEST(JVTagsExporter, Renders)
{
    // Each enabled title is followed by a comma and a blank, the last one too. An empty title
    // therefore leaves a bare separator, the repeated " A" appears twice, and the comma inside
    // "x,\ny" looks just like a separator. The link is left out.
    expectRenders(JVTagsExporter(),
                  {
                      {"nothing", {}, false, ""},
                      {"trailing separator stays",
                       {makeChapter(1, "A"), makeChapter(2, "X", "", false), makeChapter(3, "B")},
                       false,
                       "A, B, "},
                      {"nothing trimmed or filtered",
                       {makeChapter(1, " A"),
                        makeChapter(2, ""),
                        makeChapter(3, " A"),
                        makeChapter(4, "x,\ny", "http://ignored")},
                       false,
                       " A, ,  A, x,\ny, "},
                  });
}
