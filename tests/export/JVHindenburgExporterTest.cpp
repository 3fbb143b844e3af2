// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExportTestSupport.h"

#include "document/JVChapterDocument.h"
#include "export/JVHindenburgExporter.h"

#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

using Outcome = JVHindenburgExporter::MergeResult::Outcome;

// Tests how chapters are merged as markers into the text of a Hindenburg session, first on strings
// and then through the open panel and a file on disk. The string tests call
// mergeChaptersIntoSession, compare the whole text or the refusal's outcome, and use markersOf to
// read merged sessions back as XML. The JVHindenburgExportFlow tests start an export, answer the
// scripted panel afterwards, and look at the alerts and at the file's bytes. A refused merge must
// leave the file as it was, so those tests compare it with the bytes first written.
QString fixture(const char *name)
{
    // The macro has to be a string literal, because it is joined to the folder name when the code
    // is compiled.
    return QString::fromUtf8(fileBytes(QStringLiteral(JELVANE_FIXTURES_DIR "/hindenburg/") + name));
}

// For merges that must succeed. The check is non-fatal because GoogleTest's fatal ones cannot be
// used in a function that returns a value; after a failure the text still goes back to the caller,
// whose own comparison then runs.
QString merged(const QString &session, const JVChapterManager::ChapterList &chapters)
{
    const auto result = JVHindenburgExporter::mergeChaptersIntoSession(session, chapters);
    EXPECT_EQ(result.outcome, Outcome::Merged);
    return result.text;
}

// Builds the exact line expected for one marker, line break included. Name and URL must come
// already escaped, and the time already formatted, as in "62.500". The Id is made a string so that
// all four values go into one arg call, which does not look for place markers inside the values it
// has put in.
QString marker(int id, const QString &name, const QString &time, const QString &url = QString())
{
    return QStringLiteral("<Marker Id=\"%1\" Name=\"%2\" Time=\"%3\" Type=\"Chapter\" Title=\"\" "
                          "URL=\"%4\"/>\n")
        .arg(QString::number(id), name, time, url);
}

struct ReadMarker
{
    QString id, name, time, url;
    // Lets whole lists be compared in one EXPECT_EQ.
    bool operator==(const ReadMarker &) const = default;
};

// Reads the session as XML: it must stay well-formed.
QList<ReadMarker> markersOf(const QString &session)
{
    QList<ReadMarker> markers;
    QXmlStreamReader reader(session);
    // The reader also counts as being at its end after an error, so the loop stops on broken XML
    // too. Only the hasError check after it tells the two cases apart.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement &&
            reader.name() == QLatin1String("Marker")) {
            const auto a = reader.attributes();
            // The reader decodes entities, so a URL written with &amp; comes back with a plain &.
            // An absent attribute reads as an empty string.
            markers.append({a.value("Id").toString(),
                            a.value("Name").toString(),
                            a.value("Time").toString(),
                            a.value("URL").toString()});
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return markers;
}

// The disabled chapter stands between the other two, so an exporter that wrote it, or spent an Id
// on it, would shift B's number. B's link has an ampersand that must be escaped.
const JVChapterManager::ChapterList twoAndADisabled = {
    makeChapter(0, "A"),
    makeChapter(30, "X", "http://x", false),
    makeChapter(62.5, "B", "http://example.com/?a=1&b=2"),
};

} // namespace

TEST(JVHindenburgExporter, AppendsToTheFixturesMarkerSection)
{
    const QString session = fixture("hindbaer_session.nhsx");
    // If the fixture's last marker were not number 2, the new Ids 3 and 4 expected below would
    // mean nothing.
    ASSERT_TRUE(session.contains("<Marker Id=\"2\""));

    const QString once = merged(session, twoAndADisabled);
    QString expected = session;
    // The merge adds a line break after the opening tag and another after the closing one. The two
    // spaces that indented </Markers> stay where they were, so they now stand before the first new
    // marker and the closing tag loses its indent.
    expected.replace("  <Markers>\n", "  <Markers>\n\n");
    expected.replace("  </Markers>\n",
                     "  " + marker(3, "A", "0.000") +
                         marker(4, "B", "62.500", "http://example.com/?a=1&amp;b=2") +
                         "</Markers>\n\n");
    EXPECT_EQ(once, expected);
    // Markers already in the session keep their times as written, such as 01:01.000, while new
    // ones are in plain seconds, such as 62.500.
    EXPECT_EQ(markersOf(once),
              QList<ReadMarker>({{"1", "In", "01:01.000", ""},
                                 {"2", "Out", "12:42.720", ""},
                                 {"3", "A", "0.000", ""},
                                 {"4", "B", "62.500", "http://example.com/?a=1&b=2"}}));

    // A second export adds a second set after the first, numbered on.
    const QString twice = merged(once, twoAndADisabled);
    const auto markers = markersOf(twice);
    ASSERT_EQ(markers.size(), 6);
    EXPECT_EQ(markers[4].id, "5");
    EXPECT_EQ(markers[5].id, "6");
    // Each merge adds one more line break after </Markers>: two after the first export, three
    // after the second.
    EXPECT_TRUE(twice.endsWith(marker(6, "B", "62.500", "http://example.com/?a=1&amp;b=2") +
                               "</Markers>\n\n\n</Session>\n"));
}

// That fixture has an unclosed quote further up: no merge can make it well-formed, so it is
// refused, however intact its marker list and session tag are.
TEST(JVHindenburgExporter, RefusesSessionsThatAreNotWellFormed)
{
    struct Case
    {
        const char *name;
        QString session;
    };
    const QList<Case> cases = {
        {"the malformed fixture", fixture("hindbaer_project_malformed.nhsx")},
        {"tags that do not match", "<Session><Tracks></Session>"},
        {"an entity nobody declared", "<Session Name=\"&nbsp;\"><Markers/></Session>"},
        {"a second root", "<Session></Session><Session></Session>"},
        {"a comment with a double hyphen", "<Session><!-- a -- b --></Session>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Makes sure that no case is refused merely for lacking the closing tag, which has an
        // outcome of its own.
        ASSERT_TRUE(c.session.contains("</Session>"));
        const auto result =
            JVHindenburgExporter::mergeChaptersIntoSession(c.session, twoAndADisabled);
        EXPECT_EQ(result.outcome, Outcome::NotWellFormed);
        // A refusal carries no text, so a caller cannot write a half-merged session by mistake,
        // and it gives a reason that can be shown.
        EXPECT_TRUE(result.text.isEmpty());
        EXPECT_FALSE(result.problem.isEmpty());
    }
}

TEST(JVHindenburgExporter, MergesByMode)
{
    const JVChapterManager::ChapterList ab = {makeChapter(0, "A"), makeChapter(62.5, "B")};
    // Ends at </Session> without a line break, because the sessions below differ in what follows
    // that tag.
    const QString newSection = "<Markers>\n" + marker(1, "A", "0.000") + marker(2, "B", "62.500") +
                               "</Markers>\n</Session>";
    struct Case
    {
        const char *name;
        QString session;
        JVChapterManager::ChapterList chapters;
        QString expected;
    };
    // In the Id case 7 stands before 3, so numbering must go on from the highest Id and not from
    // the last. The time case keeps the order of the list and a chapter before zero. There
    // 5000.0005 becomes about 5000.00049 in single precision and prints as 5000.000, and 0.0625
    // lies exactly between two values and goes to the even digit, 0.062.
    const QList<Case> cases = {
        {"no marker section: a new one before </Session>",
         "<Session>\n  <Tracks/>\n</Session>\n",
         ab,
         "<Session>\n  <Tracks/>\n" + newSection + "\n"},
        {"<Markers/> removed, a new section numbered from 1",
         "<Session>\n  <Markers/>\n</Session>",
         ab,
         "<Session>\n  \n" + newSection},
        {"no chapters: an empty section",
         "<Session></Session>",
         {},
         "<Session><Markers>\n</Markers>\n</Session>"},
        {"Ids 3 and 7 give 8 and 9, directly before </Markers>",
         "<Session><Markers><Marker Id=\"7\" Name=\"x\"/><Marker Id=\"3\" Name=\"y\"/></Markers>"
         "</Session>",
         ab,
         "<Session><Markers>\n<Marker Id=\"7\" Name=\"x\"/><Marker Id=\"3\" Name=\"y\"/>" +
             marker(8, "A", "0.000") + marker(9, "B", "62.500") + "</Markers>\n</Session>"},
        {"time in single precision with three decimals, sign kept",
         "<Session></Session>",
         {makeChapter(-1.5, "n"), makeChapter(5000.0005, "f"), makeChapter(0.0625, "t")},
         "<Session><Markers>\n" + marker(1, "n", "-1.500") + marker(2, "f", "5000.000") +
             marker(3, "t", "0.062") + "</Markers>\n</Session>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(merged(c.session, c.chapters), c.expected);
    }
}

TEST(JVHindenburgExporter, ScansIdsInTheMarkerSection)
{
    struct Case
    {
        const char *section;
        // 0 when no usable Id is found, so that new markers start at 1.
        int highest;
    };
    // The scan works on text, not on parsed XML. A leading space is accepted, a negative Id never
    // beats the starting 0, and a number too large for 32 bits is held at 2147483647, which leaves
    // no room for new Ids.
    const QList<Case> cases = {
        {"<Markers>", 0},
        {"<Markers><Marker Id=\"3\" /><Marker Id=\"7\" /><Marker Id=\"5\" />", 7},
        {"<Markers><Marker Id=\" 12\" Name=\"a\"/>", 12},
        {"<Markers><Marker Id=\"-4\" />", 0},
        {"<Markers><Marker Id=\"99999999999\" />", 2147483647},
        {"<Markers><Marker Id=\"9\"/>", 9},                    // runs to the section's end
        {"<Markers><Marker FileId=\"11\" />", 11},             // any attribute ending so counts
        {"<Markers><Marker Id=\"\" /><Marker Id=\"8\" />", 0}, // an empty value ends the scan
        {"<Markers><Marker Id=\"x\" />", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(JVHindenburgExporter::highestMarkerId(QString::fromUtf8(c.section)), c.highest)
            << c.section;
}

TEST(JVHindenburgExporter, EscapesSoTheSessionStaysWellFormed)
{
    // Both strings hold characters that would end the attribute or break the XML if written as
    // they are.
    const QString title = "Q&A \"live\" <now> it's";
    const QString link = "http://x/?q=\"a\"&b=<c>";
    const QString result = merged("<Session></Session>", {makeChapter(1, title, link)});
    // The apostrophe stays as it is, since the attribute is delimited by double quotes.
    EXPECT_TRUE(result.contains("Name=\"Q&amp;A &quot;live&quot; &lt;now&gt; it's\""));
    EXPECT_EQ(markersOf(result), QList<ReadMarker>({{"1", title, "1.000", link}}));
}

TEST(JVHindenburgExporter, RefusesWhatItCannotMergeSafely)
{
    // This text is not well-formed either, but the missing closing tag is the outcome reported.
    EXPECT_EQ(JVHindenburgExporter::mergeChaptersIntoSession("<Session><Markers/>", {}).outcome,
              Outcome::NoSessionTag);
    // Valid XML, but the space makes it differ from the <Markers/> that the merge replaces with a
    // new section, so it is refused.
    EXPECT_EQ(JVHindenburgExporter::mergeChaptersIntoSession(
                  "<Session>\n  <Markers />\n</Session>\n", twoAndADisabled)
                  .outcome,
              Outcome::UnclosedMarkerList);
    // The new markers' Ids would pass the largest 32-bit number.
    EXPECT_EQ(
        JVHindenburgExporter::mergeChaptersIntoSession(
            "<Session><Markers><Marker Id=\"2147483646\"/>\n</Markers></Session>", twoAndADisabled)
            .outcome,
        Outcome::IdsUsedUp);
    // The highest Id that still works: the two enabled chapters take 2147483646 and 2147483647.
    // Counting the disabled one as well would go past the limit.
    EXPECT_EQ(
        JVHindenburgExporter::mergeChaptersIntoSession(
            "<Session><Markers><Marker Id=\"2147483645\"/>\n</Markers></Session>", twoAndADisabled)
            .outcome,
        Outcome::Merged);
    // A closing tag before the list is not XML in the first place.
    EXPECT_EQ(JVHindenburgExporter::mergeChaptersIntoSession(
                  "<Session></Markers><Markers>\n</Session>", twoAndADisabled)
                  .outcome,
              Outcome::NotWellFormed);
}

// Holds what an export needs while its panel is open. The answer comes after exportChapters has
// returned, so the document and the panels belong to the fixture and outlive that call.
class JVHindenburgExportFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("session.nhsx");
        document->chapterManager().addChapter(makeChapter(0, "A"));
    }

    // Runs the export and answers the open panel with the session file.
    void exportInto(const QByteArray &bytes)
    {
        // The exporter on the next line is a temporary, gone before the panel is answered, so the
        // work done on the answer cannot depend on it.
        writeBytes(path, bytes);
        JVHindenburgExporter().exportChapters(document, panels);
        // The panel must have been asked for exactly once, and for nhsx files only. If not, this
        // returns before answering it.
        ASSERT_EQ(panels.openFileTypes, QStringList({"nhsx"}));
        panels.answerOpen(true, path);
    }

    void expectAlertAndUntouched(const QByteArray &bytes, const QString &message)
    {
        exportInto(bytes);
        // Fatal, because the next line reads the first alert.
        ASSERT_EQ(panels.alerts.size(), 1);
        EXPECT_EQ(panels.alerts[0].message, message);
        EXPECT_EQ(fileBytes(path), bytes);
    }

    QTemporaryDir dir;
    QString path;
    std::shared_ptr<JVChapterDocument> document = std::make_shared<JVChapterDocument>();
    ScriptedPanels panels;
};

TEST_F(JVHindenburgExportFlow, MergesInPlace)
{
    // Read at confirmation: a chapter set while the panel is open is merged too.
    writeBytes(path, "\xEF\xBB\xBF<Session>\n</Session>\n");
    JVHindenburgExporter().exportChapters(document, panels);
    // Added after the panel was opened and before it is answered, so B is in the file only if the
    // chapters are read at the answer.
    document->chapterManager().addChapter(makeChapter(5, "B"));
    panels.answerOpen(true, path);
    EXPECT_TRUE(panels.alerts.isEmpty());
    // The byte-order mark stays where it was.
    EXPECT_EQ(fileBytes(path),
              "\xEF\xBB\xBF<Session>\n<Markers>\n" +
                  (marker(1, "A", "0.000") + marker(2, "B", "5.000")).toUtf8() +
                  "</Markers>\n</Session>\n");
}

TEST_F(JVHindenburgExportFlow, CancelDoesNothing)
{
    writeBytes(path, "<Session></Session>");
    JVHindenburgExporter().exportChapters(document, panels);
    // A valid path is passed along with the refusal, so only the refusal itself can keep the file
    // from being changed.
    panels.answerOpen(false, path);
    EXPECT_TRUE(panels.alerts.isEmpty());
    EXPECT_EQ(fileBytes(path), "<Session></Session>");
}

TEST_F(JVHindenburgExportFlow, NotASessionIsReportedAndLeftAlone)
{
    // Byte C3 opens a two-byte UTF-8 sequence, but 28 cannot continue one, so the file is not
    // valid text although both session tags are there. It gets the same alert as a file without
    // the tag.
    expectAlertAndUntouched("<Session>\xC3\x28</Session>", "HALP!");
    EXPECT_EQ(panels.alerts[0].informative,
              "I couldn't find the Sessions tag. Please provide a well formatted Hindenburg File!");
}

TEST_F(JVHindenburgExportFlow, MissingSessionTagIsReportedAndLeftAlone)
{
    expectAlertAndUntouched("<Session><Markers/>", "HALP!");
}

TEST_F(JVHindenburgExportFlow, UnclosedMarkerListIsReportedAndLeftAlone)
{
    expectAlertAndUntouched("<Session>\n  <Markers />\n</Session>\n",
                            "The session's marker list could not be merged.");
    // The alert shows the path with the platform's own separators, so the test must convert it in
    // the same way.
    EXPECT_TRUE(panels.alerts[0].informative.contains(QDir::toNativeSeparators(path)));
}

TEST_F(JVHindenburgExportFlow, SessionThatIsNotWellFormedIsReportedAndLeftAlone)
{
    const QByteArray malformed = fileBytes(
        QStringLiteral(JELVANE_FIXTURES_DIR "/hindenburg/hindbaer_project_malformed.nhsx"));
    expectAlertAndUntouched(malformed, "The session could not be merged.");
    // A fatal failure in the helper leaves only the helper. Without this check the lines below
    // could read an alert that does not exist.
    if (HasFatalFailure())
        return;
    // Where the reader found it broken (the quote left open on line 15), so it can be mended.
    EXPECT_TRUE(panels.alerts[0].informative.contains("line 16"))
        << panels.alerts[0].informative.toStdString();
    EXPECT_TRUE(panels.alerts[0].informative.contains(QDir::toNativeSeparators(path)));
}

TEST_F(JVHindenburgExportFlow, MissingOrUnreadableFileIsReportedAsSuch)
{
    const QString missing = dir.filePath("missing.nhsx");
    JVHindenburgExporter().exportChapters(document, panels);
    panels.answerOpen(true, missing);
    // A folder chosen by path (the command line can) cannot be read as a file either.
    JVHindenburgExporter().exportChapters(document, panels);
    // The path exists this time but is a folder, so the failure must come from reading and not
    // from a check for existence.
    panels.answerOpen(true, dir.path());
    ASSERT_EQ(panels.alerts.size(), 2);
    for (const auto &alert : panels.alerts) {
        EXPECT_EQ(alert.message, "The session could not be read.");
        // A file that could not be read must not be described as one without a session tag, which
        // would send the user looking for the wrong problem.
        EXPECT_FALSE(alert.informative.contains("Sessions tag"));
    }
    EXPECT_TRUE(panels.alerts[0].informative.contains(QDir::toNativeSeparators(missing)));
    // The failed export must not leave a new, empty file at the path that was chosen.
    EXPECT_FALSE(QFile::exists(missing));
}
