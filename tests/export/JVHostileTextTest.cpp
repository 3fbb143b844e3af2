// SPDX-License-Identifier: GPL-3.0-or-later
// Titles and links as they reach a document in practice (a running order with Windows line
// ends, Word's manual line break, pasted control codes) and as a hostile tester types them:
// every XML file and every merged session must stay well-formed and read back as the text.

#include "ExportTestSupport.h"
#include "XmlWellFormedness.h"

#include "export/JVFinalCutExporter.h"
#include "export/JVHindenburgExporter.h"
#include "export/JVSimpleChaptersExporter.h"
#include "export/JVXmlEscaping.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// One text to try and what reading it back must give. The tests below all run through the same
// table, so a new row is tried on the escaping function, both file exporters and the Hindenburg
// merge.
struct HostileText
{
    const char *name;
    QString text;
    // What an XML reader gives back from an attribute holding it. Line breaks become blanks
    // in the file; a tab stays in the file, and a reader's attribute normalisation makes it
    // a blank as well.
    QString readBack;
};

// Places a single UTF-16 unit between two pieces of text. That allows a NUL, which would end a C
// string, and half a surrogate pair, which valid UTF-8 cannot express.
QString withChar(const char *before, char16_t c, const char *after)
{
    return QString::fromUtf8(before) + QChar(c) + QString::fromUtf8(after);
}

const QList<HostileText> &hostileTexts()
{
    // Built on the first call and shared from then on. Surrogates in the wrong order are two
    // invalid units and give two blanks, while the emoji's proper pair survives. Typed-out
    // entities must come back literally, so their ampersand has to be escaped again. Some literals
    // are split because a hex escape takes in any hex digit that follows: "\x1Fb" would be one
    // character.
    static const QList<HostileText> texts = {
        {"Windows line end", "Intro\r", "Intro "},
        {"CR LF inside", "Part 1\r\nPart 2", "Part 1 Part 2"},
        {"line feed", "Part 1\nPart 2", "Part 1 Part 2"},
        {"lone carriage return", "a\rb", "a b"},
        {"Word's manual line break", "Part 1\vPart 2", "Part 1 Part 2"},
        {"NUL", withChar("a", u'\0', "b"), "a b"},
        {"escape sequence", "\x1B[1mbold", " [1mbold"},
        {"form feed and unit separator",
         "a\f\x1F"
         "b",
         "a  b"},
        {"tab", "a\tb", "a b"},
        {"U+FFFE", withChar("a", 0xFFFE, "b"), "a b"},
        {"U+FFFF", withChar("a", 0xFFFF, "b"), "a b"},
        {"lone high surrogate", withChar("a", 0xD83C, "b"), "a b"},
        {"lone low surrogate at the end", withChar("a", 0xDF99, ""), "a "},
        {"surrogates in the wrong order",
         QString("a") + QChar(0xDF99) + QChar(0xD83C) + "b",
         "a  b"},
        {"emoji",
         QString::fromUtf8("Mic \xF0\x9F\x8E\x99 on"),
         QString::fromUtf8("Mic \xF0\x9F\x8E\x99 on")},
        {"double hyphen", "before -- after", "before -- after"},
        {"comment end", "a --> b", "a --> b"},
        {"comment start", "<!-- x", "<!-- x"},
        {"CDATA end", "a ]]> b", "a ]]> b"},
        {"CDATA start", "<![CDATA[x", "<![CDATA[x"},
        {"processing instruction end", "?> <?x", "?> <?x"},
        {"closing tags of the session", "</Markers></Session>", "</Markers></Session>"},
        {"quotes", "\"double\" 'single'", "\"double\" 'single'"},
        {"entities typed out", "&amp; &#0; &lt;", "&amp; &#0; &lt;"},
        {"Id attribute typed out", "Id=\"2147483647\" ", "Id=\"2147483647\" "},
        {"allowed controls beyond ASCII",
         QString::fromUtf8("a\xC2\x85"
                           "b\xE2\x80\xA8"
                           "c"),
         QString::fromUtf8("a\xC2\x85"
                           "b\xE2\x80\xA8"
                           "c")},
    };
    return texts;
}

// The attributes of every element named `element`, in document order.
QList<QXmlStreamAttributes> elements(const QByteArray &xml, QLatin1String element)
{
    QList<QXmlStreamAttributes> found;
    QXmlStreamReader reader(xml);
    // Ends at an error as well and returns what was found so far without reporting it. Callers
    // therefore assert that the file is well-formed first.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == element)
            found.append(reader.attributes());
    }
    return found;
}

} // namespace

// The last check counts six blanks: CR LF, CR, CR LF, LF, U+FFFE and the vertical tab give one
// each.
TEST(JVXmlEscaping, KeepsOnlyWhatXmlCanHold)
{
    for (const auto &hostile : hostileTexts()) {
        SCOPED_TRACE(hostile.name);
        const QString escaped = JVXmlEscaping::xmlEncodeString(hostile.text);
        // The escaped text is used both as an attribute value and as element content, whose rules
        // differ: quotes matter in the first, and "]]>" is forbidden in the second.
        EXPECT_TRUE(isWellFormedXml("<a v=\"" + escaped + "\">" + escaped + "</a>"));
    }
    // Each dropped character becomes one blank, a CR LF pair one blank for both.
    EXPECT_EQ(JVXmlEscaping::xmlEncodeString(withChar("\r\n\r\r\n\n", 0xFFFE, "\v")), "      ");
}

TEST(JVHostileText, PodloveChaptersStayWellFormed)
{
    for (const auto &hostile : hostileTexts()) {
        SCOPED_TRACE(hostile.name);
        // The hostile text serves as title and link alike. The plain chapter after it shows that
        // the text did not swallow or break what follows.
        const QByteArray file = JVSimpleChaptersExporter().fileData(
            contentWith({makeChapter(1, hostile.text, hostile.text), makeChapter(2, "next")}));
        ASSERT_TRUE(isWellFormedXml(file));
        const auto chapters = elements(file, QLatin1String("chapter"));
        // Guards the indexing below, and also catches a text that produced extra chapter elements
        // or lost one.
        ASSERT_EQ(chapters.size(), 2);
        EXPECT_EQ(chapters[0].value("title"), hostile.readBack);
        EXPECT_EQ(chapters[0].value("href"), hostile.readBack);
        EXPECT_EQ(chapters[1].value("title"), QLatin1String("next"));
    }
}

TEST(JVHostileText, FinalCutProjectsStayWellFormed)
{
    for (const auto &hostile : hostileTexts()) {
        // One chapter is enabled and one disabled, and both modes must write the two of them, so
        // the flag may change the kind of marker but not the number.
        for (const bool allMarkers : {false, true}) {
            SCOPED_TRACE(std::string(hostile.name) + (allMarkers ? ", all markers" : ""));
            // The text is also passed as the last argument, which is where the project and clip
            // names checked below come from.
            const QByteArray file = JVFinalCutExporter().fileData(
                contentWith({makeChapter(1, hostile.text), makeChapter(2, hostile.text, "", false)},
                            allMarkers,
                            10,
                            hostile.text));
            ASSERT_TRUE(isWellFormedXml(file));
            // value(0) gives an empty set of attributes when no such element exists, so a missing
            // project fails the comparison instead of reading past the end of the list.
            EXPECT_EQ(elements(file, QLatin1String("project")).value(0).value("name"),
                      hostile.readBack);
            EXPECT_EQ(elements(file, QLatin1String("clip")).value(0).value("name"),
                      hostile.readBack);
            // Adds up both marker elements, because which of them a chapter gets is not what is
            // tested here. Their order in the joined list does not matter, as both carry the same
            // text.
            const auto markers = elements(file, QLatin1String("marker")) +
                                 elements(file, QLatin1String("chapter-marker"));
            ASSERT_EQ(markers.size(), 2);
            for (const auto &marker : markers)
                EXPECT_EQ(marker.value("value"), hostile.readBack);
        }
    }
}

namespace {

// A session to merge into, with what is needed to find the new markers afterwards: how many old
// ones come first and which Id the numbering continues with.
struct Session
{
    const char *name;
    QString text;
    int markersBefore; // markers in the session's marker list before the merge
    // One above the highest Id in the real marker list, or 1 where that list is empty or absent.
    int firstNewId;
};

QString fixtureSession()
{
    return QString::fromUtf8(
        fileBytes(QStringLiteral(JELVANE_FIXTURES_DIR "/hindenburg/hindbaer_session.nhsx")));
}

// Sessions whose comments, CDATA sections, processing instructions and document type hold the
// very tags the merge looks for, beside plain ones.
const QList<Session> &sessions()
{
    // Markup inside comments, CDATA, processing instructions or the document type must neither be
    // taken for the list nor counted. The comment that holds a whole list beside no real one thus
    // expects a new list starting at Id 1, and the CDATA row continues from its real marker 1 with
    // 2. The last row has a bare ">" inside an attribute value, which XML allows, so the first ">"
    // after a tag name need not end the tag.
    static const QList<Session> list = {
        {"no marker list", "<Session>\n</Session>", 0, 1},
        {"empty marker list", "<Session><Markers/></Session>", 0, 1},
        {"the fixture", fixtureSession(), 2, 3},
        {"comment holding the closing tags",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Session>\n"
         " <!-- markers go inside <Markers> and before </Markers>, not before </Session> -->\n"
         " <Markers>\n  <Marker Id=\"4\" Name=\"Old\" Time=\"1.000\"/>\n </Markers>\n"
         "</Session>\n",
         1,
         5},
        {"comment holding an empty marker list",
         "<Session>\n <!-- <Markers/> -->\n <Markers>\n  <Marker Id=\"2\" Name=\"Old\"/>\n"
         " </Markers>\n</Session>",
         1,
         3},
        {"comment before the only marker list, holding its start",
         "<Session>\n <!-- old <Markers> </Markers> --><Tracks/>\n</Session>",
         0,
         1},
        {"CDATA holding the closing tags",
         "<Session><Plugin><![CDATA[</Markers></Session><Markers/>]]></Plugin>\n"
         "<Markers><Marker Id=\"1\" Name=\"Old\"/></Markers></Session>",
         1,
         2},
        {"processing instruction holding them",
         "<?note </Markers> </Session> ?><Session><Markers></Markers></Session>",
         0,
         1},
        {"document type holding them",
         "<!DOCTYPE Session [<!ENTITY close \"</Markers>\"> <!-- </Session> -->]>\n"
         "<Session><Markers>\n</Markers></Session>",
         0,
         1},
        {"attribute text with a tag's characters",
         "<Session Note=\"a > b, &lt;/Markers&gt;\" Other='Say \"hi\"'>\n"
         "<Markers><Marker Id=\"6\" Name=\"x &gt; y\"/></Markers>\n</Session>",
         1,
         7},
    };
    return list;
}

struct MergedMarker
{
    int list; // which <Markers> element, counted from 0
    QString id, name, url;
};

// Returns the markers in document order and stores the number of <Markers> elements in lists,
// which must not be null. The reader skips tags inside comments and CDATA, so only real elements
// count.
QList<MergedMarker> mergedMarkers(const QByteArray &session, int *lists)
{
    QList<MergedMarker> markers;
    QXmlStreamReader reader(session);
    *lists = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("Markers"))
            ++*lists;
        if (reader.name() == QLatin1String("Marker")) {
            const auto a = reader.attributes();
            // The index is that of the latest <Markers> opened so far. A marker that comes before
            // any list gets -1, which the test's check for list 0 rejects.
            markers.append({*lists - 1,
                            a.value("Id").toString(),
                            a.value("Name").toString(),
                            a.value("URL").toString()});
        }
    }
    return markers;
}

} // namespace

TEST(JVHostileText, HindenburgMergesStayWellFormedAndPutMarkersInTheList)
{
    for (const auto &session : sessions()) {
        // A session that was broken from the start would be refused, and the failure would then
        // look like one of the merge.
        ASSERT_TRUE(isWellFormedXml(session.text)) << session.name;
        for (const auto &hostile : hostileTexts()) {
            SCOPED_TRACE(std::string(session.name) + " / " + hostile.name);
            // Each session is merged with each text, because a text can be harmless in a plain
            // session and still upset the search for tags in another.
            const auto result = JVHindenburgExporter::mergeChaptersIntoSession(
                session.text, {makeChapter(1, hostile.text, hostile.text), makeChapter(2, "next")});
            ASSERT_EQ(result.outcome, JVHindenburgExporter::MergeResult::Outcome::Merged);
            const QByteArray bytes = result.text.toUtf8();
            const auto wellFormed = isWellFormedXml(bytes);
            EXPECT_TRUE(wellFormed);
            // Reading markers from broken XML would only add misleading failures, so the loop
            // moves on to the next text.
            if (!wellFormed)
                continue;

            // One marker list, holding the old markers and then the new ones.
            int lists = 0;
            const auto markers = mergedMarkers(bytes, &lists);
            EXPECT_EQ(lists, 1);
            // Guards the two index accesses below. For the fixture, with two markers before, the
            // size is 4 and the new ones stand at 2 and 3.
            ASSERT_EQ(markers.size(), session.markersBefore + 2);
            const MergedMarker &first = markers[session.markersBefore];
            const MergedMarker &second = markers[session.markersBefore + 1];
            EXPECT_EQ(first.list, 0);
            EXPECT_EQ(second.list, 0);
            // The Ids must run on from the old list whatever the title contains, even one that
            // spells out an Id attribute.
            EXPECT_EQ(first.id, QString::number(session.firstNewId));
            EXPECT_EQ(first.name, hostile.readBack);
            EXPECT_EQ(first.url, hostile.readBack);
            EXPECT_EQ(second.id, QString::number(session.firstNewId + 1));
            EXPECT_EQ(second.name, QLatin1String("next"));
        }
    }
}
