// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExportTestSupport.h"

#include "document/JVChapterDocument.h"
#include "export/JVAuphonicExporter.h"
#include "export/JVCueSheetExporter.h"
#include "export/JVFinalCutExporter.h"
#include "export/JVJSONExporter.h"
#include "export/JVMarkdownExporter.h"
#include "export/JVSimpleChaptersExporter.h"
#include "export/JVTagsExporter.h"
#include "export/JVYouTubeExporter.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Nothing is read from the path; it supplies the name and directory that the panel suggests. The
// document comes as a shared pointer because a pending export has to be able to keep it alive.
std::shared_ptr<JVChapterDocument> documentNamed(const QString &filePath)
{
    auto document = std::make_shared<JVChapterDocument>();
    document->setFilePath(filePath);
    return document;
}

} // namespace

// Each test gets fresh panels and a fresh directory, so the recorded requests and alerts start
// empty and counts such as alerts.size() refer to that test alone.
class JVExportFlow : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QTemporaryDir dir;
    ScriptedPanels panels;
};

TEST_F(JVExportFlow, AsksForEachFormatsFileTypeAndOption)
{
    struct Case
    {
        std::unique_ptr<JVSavePanelExporter> exporter;
        const char *fileType;
        const char *optionTitle;
    };
    // A plain array, because the rows hold unique_ptr and cannot be copied out of an initializer
    // list as a QList would need.
    Case cases[] = {
        {std::make_unique<JVSimpleChaptersExporter>(), "psc", ""},
        {std::make_unique<JVYouTubeExporter>(), "txt", ""},
        {std::make_unique<JVAuphonicExporter>(), "txt", ""},
        {std::make_unique<JVMarkdownExporter>(), "mdown", "Include timestamps in markdown"},
        {std::make_unique<JVTagsExporter>(), "txt", ""},
        {std::make_unique<JVJSONExporter>(), "json", ""},
        {std::make_unique<JVFinalCutExporter>(),
         "fcpxml",
         "Export all chapters as <marker> elements"},
    };
    const auto document = documentNamed("/shows/Episode 42.jvchapters");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fileType);
        c.exporter->exportChapters(document, panels);
        // The request is taken out as well as read, so the next round cannot mistake this one for
        // its own. It is there at once because exportChapters asks for the panel before it
        // returns.
        const auto request = panels.saveRequests.takeLast();
        EXPECT_EQ(request.allowedFileType, c.fileType);
        EXPECT_EQ(request.suggestedName, QStringLiteral("Episode 42.") + c.fileType);
        EXPECT_EQ(request.optionTitle, c.optionTitle);
        // Cancelling ends the pending export before the next exporter starts, and nothing is
        // written.
        panels.answerSave(false, QString());
    }
}

TEST_F(JVExportFlow, SuggestsTheDisplayNameWithoutItsLastExtension)
{
    struct Case
    {
        QString filePath;
        QString suggested;
    };
    // One extension at most is removed: "Show 1.2.draft" keeps its ".2". The leading dot of
    // ".hidden" does not start an extension, otherwise the suggested name would be empty before
    // ".psc".
    const QList<Case> cases = {
        {"/shows/Episode 42", "Episode 42.psc"},
        {"/shows/Episode 42.draft", "Episode 42.psc"},
        {"/shows/Show 1.2.draft", "Show 1.2.psc"},
        {"/shows/.hidden", ".hidden.psc"},
        {"", "Untitled.psc"}, // never saved
    };
    const JVSimpleChaptersExporter exporter;
    for (const auto &c : cases)
        EXPECT_EQ(exporter.suggestedFileName(documentNamed(c.filePath).get()), c.suggested)
            << c.filePath.toStdString();
    // A null document is allowed and gets the same name as one that was never saved.
    EXPECT_EQ(exporter.suggestedFileName(nullptr), "Untitled.psc");
}

TEST_F(JVExportFlow, CancelWritesNothingAndLeavesAnExistingFileAlone)
{
    const QString path = dir.filePath("out.psc");
    writeBytes(path, "old");
    const auto document = documentNamed("");
    document->chapterManager().addChapter(makeChapter(1, "A"));
    JVSimpleChaptersExporter().exportChapters(document, panels);
    // The cancelled answer still carries the path of an existing file, so the test shows that the
    // ok flag decides and not an empty path.
    panels.answerSave(false, path);
    EXPECT_EQ(fileBytes(path), "old");
    EXPECT_TRUE(panels.alerts.isEmpty());
    // The directory listing also shows that no second file was left beside the old one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"out.psc"}));
}

// The exporter object and the caller's hold on the document may be gone before the panel is
// answered; the chapters are read at that moment, so one set meanwhile is written too.
TEST_F(JVExportFlow, ReadsTheChaptersWhenThePanelIsConfirmed)
{
    const QString path = dir.filePath("out.txt");
    writeBytes(path, "old");
    auto document = documentNamed("");
    // "B" at 10 s goes in before "A" at 5 s, yet the file lists them by time.
    document->chapterManager().addChapter(makeChapter(10, "B"));
    auto exporter = std::make_unique<JVAuphonicExporter>();
    exporter->exportChapters(document, panels);
    exporter.reset();
    document->chapterManager().addChapter(makeChapter(5, "A"));
    document->chapterManager().addChapter(makeChapter(7, "X", "", false));
    // From here on nothing in the test holds the document. The completion kept by the panels must
    // own it, or the answer below would read a destroyed object.
    document.reset();

    panels.answerSave(true, path);
    // The old contents are replaced as a whole. The disabled "X" at 7 s is missing, though it too
    // was added while the panel was open.
    EXPECT_EQ(fileBytes(path), "00:00:05.000 A\n00:00:10.000 B\n");
    EXPECT_TRUE(panels.alerts.isEmpty());
}

TEST_F(JVExportFlow, ReadsTheOptionAndTheChosenFileName)
{
    const auto document = documentNamed("/shows/Display name.jvchapters");
    document->chapterManager().addChapter(makeChapter(3723.4, "Intro"));
    document->setDuration(90.5);

    const QString markdown = dir.filePath("list.mdown");
    JVMarkdownExporter().exportChapters(document, panels);
    panels.answerSave(true, markdown, true);
    // The option puts the time in front of the title, in whole seconds: 3723.4 s becomes 01:02:03.
    // The bytes between them are an en dash in UTF-8.
    EXPECT_EQ(fileBytes(markdown), "*   01:02:03 \xE2\x80\x93 Intro\n");

    // The project is named after the file the user typed, not after the document.
    const QString finalCut = dir.filePath("Tom & Jerry.v2.fcpxml");
    JVFinalCutExporter().exportChapters(document, panels);
    panels.answerSave(true, finalCut, true);
    // The same content built by hand, with the project name expected from the path: ".fcpxml" is
    // dropped and ".v2" stays.
    JVSavePanelExporter::Content content =
        contentWith(document->chapterManager().allChapters(), true, 90.5, "Tom & Jerry.v2");
    EXPECT_EQ(fileBytes(finalCut), JVFinalCutExporter().fileData(content));
    // These two checks do not depend on fileData as the expected value. The "&" must be escaped in
    // the attribute, and with the option on, 3723.4 s appears in a plain marker as 3723400/1000s.
    EXPECT_TRUE(fileBytes(finalCut).contains("<project name=\"Tom &amp; Jerry.v2\">"));
    EXPECT_TRUE(fileBytes(finalCut).contains("<marker start=\"3723400/1000s\""));
}

TEST_F(JVExportFlow, WithoutADocumentWritesAnEmptyExport)
{
    const QString path = dir.filePath("none.json");
    JVJSONExporter().exportChapters(nullptr, panels);
    EXPECT_EQ(panels.saveRequests.last().suggestedName, "Untitled.json");
    panels.answerSave(true, path);
    // Without a document there are no chapters, which in JSON is an empty array and not an empty
    // file.
    EXPECT_EQ(fileBytes(path), "[]");
}

TEST_F(JVExportFlow, AFailedWriteIsReportedAndCreatesNothing)
{
    // The parent directory does not exist, so the file cannot be created there.
    const QString path = dir.filePath("missing/out.psc");
    JVSimpleChaptersExporter().exportChapters(documentNamed(""), panels);
    panels.answerSave(true, path);
    // Fatal, since the next lines index the first alert.
    ASSERT_EQ(panels.alerts.size(), 1);
    EXPECT_EQ(panels.alerts[0].message, "The export could not be saved.");
    EXPECT_TRUE(panels.alerts[0].informative.contains(QDir::toNativeSeparators(path)));
    // Hidden entries are included so that a leftover temporary file with a leading dot would be
    // found, and directories so that a newly made "missing" would be too.
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_TRUE(panels.openedInEditor.isEmpty());
}

TEST_F(JVExportFlow, YouTubeOpensTheFileInTheEditorEvenAfterAFailedWrite)
{
    const auto document = documentNamed("");
    document->chapterManager().addChapter(makeChapter(12, "A"));

    // One chapter at 00:12 breaks YouTube's rules: written after "Export Anyway".
    const QString path = dir.filePath("yt.txt");
    JVYouTubeExporter().exportChapters(document, panels);
    // The answers must come in this order: the confirmation is requested by the save completion,
    // so before this line there is no confirmation to answer.
    panels.answerSave(true, path);
    panels.answerConfirmation(true);
    EXPECT_EQ(fileBytes(path), "00:12 A\n");
    EXPECT_EQ(panels.openedInEditor, QStringList({path}));

    const QString unwritable = dir.filePath("missing/yt.txt");
    JVYouTubeExporter().exportChapters(document, panels);
    panels.answerSave(true, unwritable);
    panels.answerConfirmation(true);
    // One alert after two exports: the first write succeeded and the second was reported.
    EXPECT_EQ(panels.alerts.size(), 1);
    // The failed path is handed to the editor as well, after the alert case, and the list keeps
    // the order of the exports.
    EXPECT_EQ(panels.openedInEditor, QStringList({path, unwritable}));
}

TEST_F(JVExportFlow, NamesThePanelAfterTheActionAndOpensBesideTheDocument)
{
    JVSimpleChaptersExporter().exportChapters(documentNamed("/shows/Episode 42.jelvane"), panels);
    auto request = panels.saveRequests.takeLast();
    EXPECT_EQ(request.title, "Export Podlove Simple Chapters");
    EXPECT_EQ(request.formatName, "Podlove Simple Chapters");
    // The panel opens in the directory of the document's own path; for the unsaved document below
    // the directory is empty.
    EXPECT_EQ(request.directory, "/shows");
    panels.answerSave(false, QString());

    JVCueSheetExporter().exportChapters(documentNamed(""), panels);
    request = panels.saveRequests.takeLast();
    EXPECT_EQ(request.title, "Export Cue Sheet");
    EXPECT_EQ(request.directory, QString());
    panels.answerSave(false, QString());
}

TEST_F(JVExportFlow, TheProjectIsNamedFromTheWholeNameLessTheFormatsExtension)
{
    const JVFinalCutExporter exporter;
    const struct
    {
        const char *target;
        const char *project;
    } cases[] = {
        {"/x/Show 1.2.fcpxml", "Show 1.2"},
        {"/x/Show 1.2", "Show 1.2"},
        {"/x/Episode.42.final.FCPXML", "Episode.42.final"},
        {"/x/notes.xml", "notes.xml"},
        {"/x/.fcpxml", ".fcpxml"},
    };
    // The format's own extension is removed whatever its case, and nothing else: "notes.xml" and
    // the ".2" of "Show 1.2" stay. A file named just ".fcpxml" keeps its name, as removing it
    // would leave the project without one.
    for (const auto &c : cases)
        EXPECT_EQ(exporter.projectNameOf(c.target), c.project) << c.target;
    // The extension is added, never swapped: ".2" and ".final" are kept and ".psc" follows. When
    // the path already ends in it, in either case, it comes back as typed.
    EXPECT_EQ(JVExportPanels::pathWithExtension("/x/Show 1.2", "psc"), "/x/Show 1.2.psc");
    EXPECT_EQ(JVExportPanels::pathWithExtension("/x/Episode 42.final", "psc"),
              "/x/Episode 42.final.psc");
    EXPECT_EQ(JVExportPanels::pathWithExtension("/x/Show.PSC", "psc"), "/x/Show.PSC");
    EXPECT_EQ(JVExportPanels::pathWithExtension("/x/Show.psc", "psc"), "/x/Show.psc");
}
