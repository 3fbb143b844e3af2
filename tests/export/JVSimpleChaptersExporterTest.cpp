// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExportTestSupport.h"

#include "export/JVSimpleChaptersExporter.h"
#include "export/JVXmlEscaping.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {
// Checks the Podlove Simple Chapters export in two ways: byte for byte against expected lines, and
// by meaning, reading the output back with an XML reader beside a fixture file. The escaping that
// titles and links need inside attributes is tested on its own first. These two constants frame
// the chapter lines in each rendered case, also when no chapter is enabled.
const QByteArray openingLine =
    "<psc:chapters version=\"1.2\" xmlns:psc=\"http://podlove.org/simple-chapters\">\n";
const QByteArray closingLine = "</psc:chapters>\n";
} // namespace

TEST(JVXmlEscaping, EscapesTheFiveEntitiesAndMakesLineBreaksBlanks)
{
    EXPECT_EQ(JVXmlEscaping::xmlEncodeString("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
    // Text that already looks escaped is escaped again, so a reader gets back exactly the title
    // that was typed.
    EXPECT_EQ(JVXmlEscaping::xmlEncodeString("&amp;"), "&amp;amp;");
    // CR LF becomes one blank, not two; the tab and the non-ASCII characters stay as they are.
    EXPECT_EQ(JVXmlEscaping::xmlEncodeString("line\nfeed\r\n\t\u00FC\u2013"),
              "line feed \t\u00FC\u2013");
}

TEST(JVSimpleChaptersExporter, Renders)
{
    struct Case
    {
        const char *name;
        JVChapterManager::ChapterList chapters;
        // Just the chapter elements; the comparison adds the opening and closing lines around
        // them.
        QByteArray lines;
    };
    // Starts are cut to milliseconds, not rounded: 3723.4567 is 1 h 2 min 3.4567 s and gives .456.
    // The hours field grows past two digits, so 360000 s becomes 100:00:00.000, and a negative
    // start keeps its sign.
    const QList<Case> cases = {
        {"nothing enabled", {makeChapter(0, "X", "", false)}, ""},
        {"no link: blank before />",
         {makeChapter(3723.4567, "Intro")},
         "<psc:chapter start=\"01:02:03.456\" title=\"Intro\" />\n"},
        {"start values",
         {makeChapter(-1.5, "a"), makeChapter(0, "b"), makeChapter(360000, "c")},
         "<psc:chapter start=\"-00:00:01.500\" title=\"a\" />\n"
         "<psc:chapter start=\"00:00:00.000\" title=\"b\" />\n"
         "<psc:chapter start=\"100:00:00.000\" title=\"c\" />\n"},
        {"escaped title and link, no blank before /> with href",
         {makeChapter(1, "Q&A <live> \"x\" 'y'", "http://x/?a=1&b=2")},
         "<psc:chapter start=\"00:00:01.000\" title=\"Q&amp;A &lt;live&gt; &quot;x&quot; "
         "&apos;y&apos;\" href=\"http://x/?a=1&amp;b=2\"/>\n"},
        {"a blank link is a link, an empty title is written",
         {makeChapter(1, "", " ")},
         "<psc:chapter start=\"00:00:01.000\" title=\"\" href=\" \"/>\n"},
        {"disabled skipped",
         {makeChapter(1, "a"), makeChapter(2, "X", "http://x", false), makeChapter(3, "b")},
         "<psc:chapter start=\"00:00:01.000\" title=\"a\" />\n"
         "<psc:chapter start=\"00:00:03.000\" title=\"b\" />\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JVSimpleChaptersExporter().fileData(contentWith(c.chapters)),
                  openingLine + c.lines + closingLine);
    }
}

// The fixture's chapters (from another tool's encoder) come back as the same starts, titles
// and links when read from our file; its bytes differ in layout (declaration, indentation,
// images), so only the content is compared.
TEST(JVSimpleChaptersExporter, WritesWhatAReaderReadsBack)
{
    const JVChapterManager::ChapterList chapters = {
        makeChapter(0, "Intro"),
        makeChapter(119, "Podlove", "http://podlove.org/"),
        makeChapter(599, "Podlove Logo"),
        makeChapter(2511.792,
                    "Erratum: Wir meinen Steve Jackson",
                    "https://en.wikipedia.org/wiki/Steve_Jackson_(American_game_designer)"
                    "#The_two_\"Steve_Jacksons\""),
    };
    QFile expectedFile(
        QStringLiteral(JELVANE_FIXTURES_DIR "/psc/podlove_chapters_encode_expected.psc"));
    ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly));

    // Collects start, title and href of each chapter as one string. name() leaves out the psc
    // prefix, and a missing href reads as empty, so it equals an empty one. Starts are compared as
    // text, so another spelling of the same time would fail.
    const auto readChapters = [](QXmlStreamReader &reader) {
        QStringList chapters;
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement &&
                reader.name() == QLatin1String("chapter")) {
                const auto a = reader.attributes();
                chapters.append(a.value("start").toString() + '|' + a.value("title").toString() +
                                '|' + a.value("href").toString());
            }
        }
        // A parse error also ends the loop; without this check a list cut short could pass for a
        // complete one.
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
        return chapters;
    };
    QXmlStreamReader ours(JVSimpleChaptersExporter().fileData(contentWith(chapters)));
    QXmlStreamReader theirs(&expectedFile);
    const QStringList read = readChapters(ours);
    // Two empty lists would be equal as well, so the count is checked before the comparison.
    EXPECT_EQ(read.size(), 4);
    EXPECT_EQ(read, readChapters(theirs));
}
