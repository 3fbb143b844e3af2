// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/JVDesktopDialogs.h"
#include "app/JVDocumentController.h"
#include "app/JVRunningClocks.h"
#include "core/MonotonicClock.h"
#include "core/TextFile.h"
#include "document/JVChapterDocument.h"
#include "document/JVChapterTableModel.h"
#include "export/JVExporter.h"
#include "settings/JVSettingsManager.h"
#include "templates/JVTemplatesViewController.h"
#include "views/JVChapterDocumentWindow.h"
#include "views/JVMessageBar.h"
#include "views/JVTemplatesDrawer.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include "TestWait.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Qt's dialogs answered by the test, without a modal loop.
class ScriptedDialogs : public JVDesktopDialogs
{
public:
    bool isApplicationActive() const override { return true; }
    bool isOptionKeyHeld() const override { return false; }
    void runAlert(const QString &message, const QString &informative) override
    {
        alerts << message + QStringLiteral(" / ") + informative;
    }
    void beginSavePanel(const SavePanelRequest &request,
                        std::function<void(const SavePanelResult &)> completion) override
    {
        suggestedNames << request.suggestedName;
        completion({!savePath.isEmpty(), savePath, false});
    }
    QString chooseDocumentSavePath(const QString &suggested) override
    {
        suggestedPaths << suggested;
        return documentPath;
    }
    QStringList chooseDocumentsToOpen(const QString &folder) override
    {
        openFolders << folder;
        return {};
    }
    CloseAnswer askToSaveBeforeClosing(const QString &) override { return closeAnswer; }
    ClockContinueAnswer
    askToContinueClock(const QString &name, const QString &saved, const QString &now) override
    {
        clockQuestions << name + QStringLiteral(" / ") + saved + QStringLiteral(" / ") + now;
        if (whileAskingClock)
            whileAskingClock();
        return clockAnswer;
    }
    // Runs while the question waits, as the rest of the program does meanwhile.
    std::function<void()> whileAskingClock;

    QStringList alerts;
    QStringList suggestedNames;
    QStringList suggestedPaths;
    QStringList openFolders;
    QStringList clockQuestions;
    ClockContinueAnswer clockAnswer = ClockContinueAnswer::KeepPaused;
    QString savePath;
    QString documentPath;
    // With Cancel as the default, a close that asks unexpectedly leaves the document open, and the
    // test notices.
    CloseAnswer closeAnswer = CloseAnswer::Cancel;
};

using jvtest::waitUntil;

class DocumentWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(JVDocumentController::autosaveDirectory()).removeRecursively();
        QDir(JVRunningClocks::directory()).removeRecursively();
        JVSettingsManager::registerDefaults();
        JVSettingsManager::setCreateNewChapterOnStart(false);
        JVExporter::registerBuiltInExporters();
        JVDocumentEnvironment::install(&dialogs);
    }
    void TearDown() override { JVDocumentEnvironment::install(nullptr); }

    static QStringList titles(JVChapterDocument &document)
    {
        QStringList result;
        for (const auto &chapter : document.chapterManager().allChapters())
            result << chapter->title();
        return result;
    }

    QTemporaryDir dir;
    // Time stands still at 1000 s until a test moves it, which makes recorded times exact: a
    // recording started at 1000 and a clock set to 1010 give a chapter at 10 s.
    ManualMonotonicClock clock{1000.0};
    ScriptedDialogs dialogs;
};

TEST_F(DocumentWindowTest, RecordingSessionThroughTheWindowSurvivesARestart)
{
    auto controller = std::make_unique<JVDocumentController>(dialogs);
    const auto document = controller->newDocument();
    JVChapterDocumentWindow *window = controller->windowForDocument(document.get());
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isDrawerOpen());
    EXPECT_FALSE(window->addAction()->isEnabled());

    // The running order comes in through the drawer's import menu.
    QApplication::clipboard()->setText(QStringLiteral("- Intro\n- News\n"));
    window->drawer()->importButton()->menu()->actions().first()->trigger();
    EXPECT_EQ(window->drawer()->tableView()->model()->rowCount(), 2);
    EXPECT_EQ(window->addAction()->text(), QStringLiteral("Next"));

    window->recordAction()->trigger();
    EXPECT_EQ(window->recordAction()->text(), QStringLiteral("Pause"));
    EXPECT_TRUE(window->addAction()->isEnabled());
    clock.set(1010.0);
    window->addAction()->trigger();
    clock.set(1020.5);
    window->addAction()->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(titles(*document), QStringList({"Intro", "News"}));
    EXPECT_EQ(window->addAction()->text(), QStringLiteral("Add"));
    EXPECT_EQ(window->tableView()->selectionModel()->selectedRows().first().row(), 1);

    clock.set(1030.0);
    document->updateDisplay();
    EXPECT_EQ(window->clockLabel()->text(), QStringLiteral("00:00:30.0"));
    EXPECT_EQ(window->durationLabel()->text(), QStringLiteral("00:00:09"));

    // Typing into the table is an undoable edit.
    QAbstractItemModel *model = window->tableView()->model();
    const int titleColumn = JVChapterTableModel::columnIdentifiers.indexOf("title");
    const int timeColumn = JVChapterTableModel::columnIdentifiers.indexOf("time");
    model->setData(model->index(1, titleColumn), QStringLiteral("Weather"), Qt::EditRole);
    QCoreApplication::processEvents();
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Change Title"));
    model->setData(model->index(1, timeColumn), QStringLiteral("not a time"), Qt::EditRole);
    EXPECT_TRUE(waitUntil([&] { return dialogs.alerts.size() == 1; }));
    EXPECT_EQ(model->data(model->index(1, timeColumn)).toString(), QStringLiteral("00:00:20.500"));
    document->undo();
    EXPECT_EQ(titles(*document), QStringList({"Intro", "News"}));

    // Export through the save panel.
    dialogs.savePath = dir.filePath(QStringLiteral("Show.psc"));
    const auto exporters = JVExporter::allExporters();
    const auto psc = std::find_if(exporters.begin(), exporters.end(), [](const auto &c) {
        return c.name == QLatin1String("Podlove Simple Chapters");
    });
    ASSERT_NE(psc, exporters.end());
    psc->create()->exportChapters(document, dialogs);
    EXPECT_EQ(dialogs.suggestedNames.last(), QStringLiteral("Untitled.psc"));
    QByteArray exported;
    ASSERT_TRUE(TextFile::readAll(dialogs.savePath, &exported, nullptr));
    EXPECT_EQ(exported,
              "<psc:chapters version=\"1.2\" xmlns:psc=\"http://podlove.org/simple-chapters\">\n"
              "<psc:chapter start=\"00:00:10.000\" title=\"Intro\" />\n"
              "<psc:chapter start=\"00:00:20.500\" title=\"News\" />\n"
              "</psc:chapters>\n");

    // The untitled document reaches the autosave folder without being asked.
    const QDir autosaves(JVDocumentController::autosaveDirectory());
    ASSERT_TRUE(waitUntil([&] { return !autosaves.entryList(QDir::Files).isEmpty(); }));

    // Quitting is refused while recording; after a pause it closes without asking.
    EXPECT_TRUE(controller->hasRecordingDocument());
    window->recordAction()->trigger();
    EXPECT_FALSE(controller->hasRecordingDocument());
    controller->closeAllForQuit();
    EXPECT_TRUE(controller->documents().isEmpty());
    controller.reset();

    JVDocumentController restarted(dialogs);
    restarted.restoreAutosavedDocuments();
    ASSERT_EQ(restarted.documents().size(), 1);
    const auto restored = restarted.documents().first();
    EXPECT_EQ(titles(*restored), QStringList({"Intro", "News"}));
    EXPECT_EQ(restored->duration(), 30.0);
    EXPECT_FALSE(restored->isRecording());

    // Closing restored work asks first; keeping it saves it where the user says.
    dialogs.closeAnswer = JVDesktopDialogs::CloseAnswer::Save;
    dialogs.documentPath = dir.filePath(QStringLiteral("Episode 42.jelvane"));
    restarted.windowForDocument(restored.get())->close();
    EXPECT_TRUE(restarted.documents().isEmpty());
    EXPECT_TRUE(autosaves.entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QFile::exists(dialogs.documentPath));
}

// Delete is offered only while there is a chapter to delete, whichever way the list changed.
TEST_F(DocumentWindowTest, DeleteIsEnabledOnlyWithAChapterToDelete)
{
    JVDocumentController controller(dialogs);
    const auto document = controller.newDocument();
    JVChapterDocumentWindow *window = controller.windowForDocument(document.get());
    ASSERT_TRUE(window);
    const QByteArray empty = document->documentData();
    QAction *remove = window->removeAction();
    const auto step = [&] {
        document->undoManager().closeGroup();
        QCoreApplication::processEvents();
    };
    EXPECT_FALSE(remove->isEnabled()) << "a new document";

    window->recordAction()->trigger();
    clock.advance(5.0);
    window->addAction()->trigger();
    step();
    EXPECT_TRUE(remove->isEnabled()) << "a chapter added";
    remove->trigger();
    step();
    ASSERT_TRUE(titles(*document).isEmpty());
    EXPECT_FALSE(remove->isEnabled()) << "the last chapter deleted";
    document->undo();
    step();
    EXPECT_TRUE(remove->isEnabled()) << "the deletion undone";
    document->undo();
    step();
    ASSERT_TRUE(titles(*document).isEmpty());
    EXPECT_FALSE(remove->isEnabled()) << "the chapter's adding undone";

    document->redo();
    step();
    const QByteArray withChapter = document->documentData();
    ASSERT_TRUE(document->readDocumentData(empty, nullptr));
    step();
    EXPECT_FALSE(remove->isEnabled()) << "an empty file read";
    ASSERT_TRUE(document->readDocumentData(withChapter, nullptr));
    step();
    EXPECT_TRUE(remove->isEnabled()) << "a file with a chapter read";
    EXPECT_EQ(document->selectedRow(), 0) << "and its chapter selected";
    window->recordAction()->trigger();
}

TEST_F(DocumentWindowTest, FileDocumentsSaveInPlaceAndOpenOnce)
{
    const QString path = dir.filePath(QStringLiteral("Episode 7.jelvane"));
    {
        JVChapterDocument document;
        ASSERT_TRUE(TextFile::writeAtomically(path, document.documentData(), nullptr));
    }
    JVDocumentController controller(dialogs);
    const auto document = controller.openDocument(path);
    ASSERT_TRUE(document);
    EXPECT_EQ(controller.openDocument(path), document);
    EXPECT_EQ(controller.documents().size(), 1);
    EXPECT_EQ(controller.recentDocuments().first(), QFileInfo(path).absoluteFilePath());

    document->toggleRecording();
    clock.advance(12.0);
    document->addChapterAtCurrentTime();
    QCoreApplication::processEvents();
    EXPECT_TRUE(document->isDocumentEdited());
    ASSERT_TRUE(waitUntil([&] { return !document->isDocumentEdited(); }));

    JVChapterDocument reread;
    QByteArray bytes;
    ASSERT_TRUE(TextFile::readAll(path, &bytes, nullptr));
    ASSERT_TRUE(reread.readDocumentData(bytes, nullptr));
    EXPECT_EQ(reread.chapterManager().count(), 1);
    EXPECT_EQ(reread.chapterManager().chapterAtIndex(0)->timeStamp(), 12.0);

    // A file that is not a document shows the reading error and opens nothing.
    const QString broken = dir.filePath(QStringLiteral("broken.jelvane"));
    ASSERT_TRUE(TextFile::writeAtomically(broken, "not a document", nullptr));
    EXPECT_FALSE(controller.openDocument(broken));
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_TRUE(dialogs.alerts.first().contains(QStringLiteral("could not be opened")));
    EXPECT_EQ(controller.documents().size(), 1);
    // Nor does a FIFO, at once: waiting for a writer would stop every open show.
    const QString fifo = dir.filePath(QStringLiteral("pipe.jelvane"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(controller.openDocument(fifo));
    ASSERT_EQ(dialogs.alerts.size(), 2);
    EXPECT_TRUE(dialogs.alerts.last().contains(QStringLiteral("not a regular file")));
    EXPECT_EQ(controller.documents().size(), 1);

    // Open and the first save of a new document start in the episode's folder.
    const auto untitled = controller.newDocument();
    controller.saveDocumentAs(*untitled);
    controller.openDocumentsFromDialog();
    EXPECT_EQ(dialogs.suggestedPaths, QStringList{dir.filePath("Untitled.jelvane")});
    EXPECT_EQ(dialogs.openFolders, QStringList{QFileInfo(dir.path()).absoluteFilePath()});
}

// A file that another program replaced (a sync client, a restore, mv) is never written over:
// the window says so at once, the version in the window waits in the autosave folder, and the
// host chooses between the two.
TEST_F(DocumentWindowTest, AFileChangedByAnotherProgramIsNeverOverwritten)
{
    const QString path = dir.filePath(QStringLiteral("Episode.jelvane"));
    // Writes a document file holding one chapter per title and reports whether the write
    // succeeded.
    const auto writeChapters = [](const QString &where, const QStringList &titles) {
        JVChapterDocument document;
        for (const QString &title : titles) {
            const JVChapterPtr chapter = JVChapter::create();
            chapter->setTitle(title);
            document.chapterManager().addChapter(chapter);
        }
        return TextFile::writeAtomically(where, document.documentData(), nullptr);
    };
    ASSERT_TRUE(writeChapters(path, {"Ours"}));

    // One pass for each way out: first saving under another name, then reloading. Both need the
    // file to hold the single chapter "Ours" at the start, which is why the end of the loop writes
    // it again.
    for (const bool reload : {false, true}) {
        JVDocumentController controller(dialogs);
        const auto document = controller.openDocument(path);
        ASSERT_TRUE(document);
        JVChapterDocumentWindow *window = controller.windowForDocument(document.get());

        // Replaced by a rename, as sync clients and mv do.
        const QString incoming = dir.filePath(QStringLiteral("incoming.jelvane"));
        ASSERT_TRUE(writeChapters(incoming, {"Theirs", "Also theirs"}));
        // QFile::rename does not replace an existing file, so the old one has to be removed first.
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::rename(incoming, path));
        QByteArray theirs;
        ASSERT_TRUE(TextFile::readAll(path, &theirs, nullptr));
        // The window notices the replacement by itself, before the document has been edited or
        // saved.
        ASSERT_TRUE(jvtest::waitUntil([&] { return window->isShowingSaveProblem(); }));
        // A button in a hidden window never counts as visible, so its visibility is only required
        // when the window itself is shown.
        EXPECT_TRUE(window->reloadButton()->isVisible() || !window->isVisible());

        // Starting the clock is a change; it goes to the autosave folder, not the file.
        document->toggleRecording();
        clock.advance(3.0);
        document->addChapterAtCurrentTime();
        document->toggleRecording();
        const QDir autosaves(JVDocumentController::autosaveDirectory());
        // Polls until there is exactly one autosave that can be read and holds two chapters: the
        // original one and the one just recorded. An earlier or unreadable state only means
        // another round.
        ASSERT_TRUE(jvtest::waitUntil([&] {
            const QStringList kept = autosaves.entryList({QStringLiteral("*.jelvane")});
            if (kept.size() != 1)
                return false;
            QByteArray bytes;
            JVChapterDocument copy;
            return TextFile::readAll(autosaves.filePath(kept.first()), &bytes, nullptr) &&
                   copy.readDocumentData(bytes, nullptr) && copy.chapterManager().count() == 2;
        }));
        // Twice the autosave delay gives a mistaken write to the original file time to happen
        // before the bytes are compared.
        jvtest::runEventLoopFor(2 * JVDocumentController::autosaveDelayMs);
        QByteArray now;
        ASSERT_TRUE(TextFile::readAll(path, &now, nullptr));
        EXPECT_EQ(now, theirs);
        // Neither an explicit save nor closing writes over it.
        dialogs.documentPath.clear();
        // With no other path on offer the save has nowhere to go and returns false. close()
        // returns false as well, so the window stays open and its version is not lost.
        EXPECT_FALSE(controller.saveDocument(*document));
        EXPECT_FALSE(window->close());
        ASSERT_TRUE(TextFile::readAll(path, &now, nullptr));
        EXPECT_EQ(now, theirs);

        if (reload) {
            // Reloading discards the window's version, including the chapter recorded above, and
            // takes the titles from disk.
            window->reloadButton()->click();
            EXPECT_EQ(titles(*document), QStringList({"Theirs", "Also theirs"}));
        } else {
            // Saving elsewhere keeps the window's version: the new file holds both the original
            // chapter and the recorded one.
            dialogs.documentPath = dir.filePath(QStringLiteral("Episode (mine).jelvane"));
            window->saveAsButton()->click();
            JVChapterDocument mine;
            QByteArray bytes;
            ASSERT_TRUE(TextFile::readAll(dialogs.documentPath, &bytes, nullptr));
            ASSERT_TRUE(mine.readDocumentData(bytes, nullptr));
            EXPECT_EQ(mine.chapterManager().count(), 2);
        }
        // Either choice settles the conflict: the notice goes, the autosave is deleted, and the
        // window closes even though the scripted answer to a closing question is Cancel.
        EXPECT_FALSE(window->isShowingSaveProblem());
        EXPECT_TRUE(autosaves.entryList({QStringLiteral("*.jelvane")}).isEmpty());
        EXPECT_TRUE(window->close());
        ASSERT_TRUE(writeChapters(path, {"Ours"}));
    }
}

// A file deleted or moved away by another program while it is open is written again at its
// place, and the window says so: the window may hold the only copy of the show.
TEST_F(DocumentWindowTest, AFileDeletedByAnotherProgramIsWrittenAgain)
{
    const QString path = dir.filePath(QStringLiteral("Episode.jelvane"));
    {
        JVChapterDocument document;
        const JVChapterPtr chapter = JVChapter::create();
        chapter->setTitle(QStringLiteral("Ours"));
        document.chapterManager().addChapter(chapter);
        ASSERT_TRUE(TextFile::writeAtomically(path, document.documentData(), nullptr));
    }
    JVDocumentController controller(dialogs);
    const auto document = controller.openDocument(path);
    ASSERT_TRUE(document);
    JVChapterDocumentWindow *window = controller.windowForDocument(document.get());
    const auto chaptersInFile = [&](const QString &file) {
        JVChapterDocument reread;
        QByteArray bytes;
        if (!TextFile::readAll(file, &bytes, nullptr) || !reread.readDocumentData(bytes, nullptr))
            return QStringList();
        return titles(reread);
    };

    ASSERT_TRUE(QFile::rename(path, dir.filePath(QStringLiteral("Moved away.jelvane"))));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(path); }));
    EXPECT_EQ(chaptersInFile(path), QStringList{"Ours"});
    ASSERT_TRUE(waitUntil([&] { return !window->fileNoticeBar()->isHidden(); }));
    EXPECT_TRUE(window->fileNoticeBar()->text().contains(QStringLiteral("deleted or moved")));

    // Deleted and closed at once, before anything noticed it: the close writes it.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(window->close());
    EXPECT_EQ(chaptersInFile(path), QStringList{"Ours"});

    // Replaced by another program's version, which then goes too: nothing is left to write
    // over, so the window's version is written again and the conflict is over.
    const QString moved = dir.filePath(QStringLiteral("Moved away.jelvane"));
    const auto replaced = controller.openDocument(path);
    ASSERT_TRUE(replaced);
    JVChapterDocumentWindow *replacedWindow = controller.windowForDocument(replaced.get());
    const QString theirs = dir.filePath(QStringLiteral("Theirs.jelvane"));
    ASSERT_TRUE(TextFile::writeAtomically(theirs, JVChapterDocument().documentData(), nullptr));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(theirs, path));
    ASSERT_TRUE(waitUntil([&] { return replacedWindow->isShowingSaveProblem(); }));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(waitUntil([&] { return chaptersInFile(path) == QStringList{"Ours"}; }));
    EXPECT_FALSE(replacedWindow->isShowingSaveProblem());
    EXPECT_FALSE(replacedWindow->fileNoticeBar()->isHidden());
    EXPECT_TRUE(QDir(JVDocumentController::autosaveDirectory())
                    .entryList({QStringLiteral("Episode (kept)-*.jelvane")})
                    .isEmpty());
    EXPECT_TRUE(replacedWindow->close());

    // Gone with its folder (an old episode cleaned up) and unchanged: the window closes, and
    // what it held waits in the autosave folder.
    const QString folder = dir.filePath(QStringLiteral("Old episodes"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(moved, folder + QStringLiteral("/Old.jelvane")));
    const auto old = controller.openDocument(folder + QStringLiteral("/Old.jelvane"));
    ASSERT_TRUE(old);
    JVChapterDocumentWindow *oldWindow = controller.windowForDocument(old.get());
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(waitUntil([&] { return oldWindow->isShowingSaveProblem(); }));
    EXPECT_TRUE(oldWindow->close());
    EXPECT_EQ(QDir(JVDocumentController::autosaveDirectory())
                  .entryList({QStringLiteral("Old (kept)-*.jelvane")})
                  .size(),
              1);
}

// An untitled document with these templates, as an earlier run left it in the autosave folder.
bool writeAutosave(const QString &name, const QStringList &templates)
{
    JVChapterDocument document;
    for (const QString &title : templates)
        document.templateViewController().importFromStrings({QStringLiteral("- ") + title});
    const QDir autosaves(JVDocumentController::autosaveDirectory());
    return autosaves.mkpath(QStringLiteral(".")) &&
           TextFile::writeAtomically(autosaves.filePath(name), document.documentData(), nullptr);
}

TEST_F(DocumentWindowTest, ADamagedAutosaveIsMovedAsideAndTheUserTold)
{
    const QDir autosaves(JVDocumentController::autosaveDirectory());
    ASSERT_TRUE(autosaves.mkpath(QStringLiteral(".")));
    const QString damaged = autosaves.filePath(QStringLiteral("Untitled-damaged.jelvane"));
    ASSERT_TRUE(TextFile::writeAtomically(damaged, "bplist00 but not really", nullptr));
    ASSERT_TRUE(writeAutosave(QStringLiteral("Untitled-good.jelvane"), {QStringLiteral("Intro")}));
    JVDocumentController controller(dialogs);
    controller.restoreAutosavedDocuments();
    EXPECT_EQ(controller.documents().size(), 1);
    EXPECT_FALSE(QFile::exists(damaged));
    const QString aside =
        QDir(JVDocumentController::damagedAutosaveDirectory()).filePath("Untitled-damaged.jelvane");
    EXPECT_TRUE(QFile::exists(aside));
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_TRUE(dialogs.alerts.first().contains(aside)) << dialogs.alerts.first().toStdString();
    controller.closeAllForQuit();

    // Next time it is not offered again, and nothing is said.
    JVDocumentController again(dialogs);
    again.restoreAutosavedDocuments();
    EXPECT_EQ(again.documents().size(), 1);
    EXPECT_EQ(dialogs.alerts.size(), 1);
}

// Quitting keeps untitled work for the next start, and only work: an untitled document with
// nothing in it (the start's own, or an empty one a start brought back) would come back as
// unsaved work at every start.
TEST_F(DocumentWindowTest, QuittingKeepsNoUntitledDocumentThatHoldsNothing)
{
    const QDir autosaves(JVDocumentController::autosaveDirectory());
    ASSERT_TRUE(autosaves.mkpath(QStringLiteral(".")));
    ASSERT_TRUE(writeAutosave(QStringLiteral("Untitled-empty.jelvane"), {}));
    JVDocumentController controller(dialogs);
    controller.restoreAutosavedDocuments();
    ASSERT_EQ(controller.documents().size(), 1);
    controller.newDocument();
    const auto prepared = controller.newDocument();
    prepared->templateViewController().importFromStrings({QStringLiteral("- Intro")});
    EXPECT_TRUE(controller.closeAllForQuit());
    EXPECT_TRUE(controller.documents().isEmpty());
    EXPECT_EQ(autosaves.entryList({QStringLiteral("*.jelvane")}, QDir::Files).size(), 1);

    JVDocumentController again(dialogs);
    again.restoreAutosavedDocuments();
    ASSERT_EQ(again.documents().size(), 1);
    EXPECT_EQ(again.documents().first()->templateViewController().chapterManager().count(), 1);
    again.closeAllForQuit();
}

// The file keeps the reading of its last save, and an idle document is not saved again: after a
// crash in the middle of a show, the clock is offered at the show's time, not at that reading.
TEST_F(DocumentWindowTest, AClockThatRanWhenTheProgramEndedCanGoOnAtTheShowsTime)
{
    JVSettingsManager::setCreateNewChapterOnStart(true);
    JVSettingsManager::setCreateNewChapterAfterPause(true);
    const QDir autosaves(JVDocumentController::autosaveDirectory());
    // Recording, one chapter, saved; then the program ends without closing anything.
    auto crashWhileRecording = [&] {
        auto controller = std::make_unique<JVDocumentController>(dialogs);
        const auto document = controller->newDocument();
        clock.set(1000.0);
        controller->windowForDocument(document.get())->recordAction()->trigger();
        clock.set(1012.0);
        document->addChapterAtCurrentTime();
        document->undoManager().closeGroup();
        EXPECT_TRUE(waitUntil([&] { return !autosaves.entryList(QDir::Files).isEmpty(); }));
        EXPECT_EQ(QDir(JVRunningClocks::directory()).entryList(QDir::Files).size(), 1);
    };

    crashWhileRecording();
    clock.set(1100.0);
    dialogs.clockAnswer = JVDesktopDialogs::ClockContinueAnswer::Continue;
    auto restarted = std::make_unique<JVDocumentController>(dialogs);
    restarted->restoreAutosavedDocuments();
    ASSERT_EQ(restarted->documents().size(), 1);
    auto restored = restarted->documents().first();
    EXPECT_EQ(dialogs.clockQuestions, QStringList({"Untitled / 00:00:12.0 / 00:01:40.0"}));
    EXPECT_TRUE(restored->isRecording());
    EXPECT_DOUBLE_EQ(restored->currentDuration(), 100.0);
    // Going on is no start: no chapter of its own, nothing to undo.
    EXPECT_EQ(restored->chapterManager().count(), 2);
    EXPECT_FALSE(restored->undoManager().canUndo());
    EXPECT_EQ(restarted->windowForDocument(restored.get())->recordAction()->text(),
              QStringLiteral("Pause"));

    // The program ends without closing anything, and starts again at that time.
    const auto crashAndRestartAt = [&](double time) {
        clock.set(time);
        restarted.reset();
        dialogs.clockQuestions.clear();
        restarted = std::make_unique<JVDocumentController>(dialogs);
        restarted->restoreAutosavedDocuments();
        return restarted->documents();
    };

    // A second crash before any edit still finds the show's time.
    ASSERT_EQ(crashAndRestartAt(1130.0).size(), 1);
    restored = restarted->documents().first();
    EXPECT_EQ(dialogs.clockQuestions.size(), 1);
    EXPECT_DOUBLE_EQ(restored->currentDuration(), 130.0);

    // Saved under a name, the record follows the file; a pause takes it away.
    dialogs.documentPath = dir.filePath(QStringLiteral("Episode 7.jelvane"));
    ASSERT_TRUE(restarted->saveDocumentAs(*restored));
    EXPECT_TRUE(JVRunningClocks::read(dialogs.documentPath));
    // A crash now: the next start brings the file back by itself, as it does untitled work.
    ASSERT_EQ(crashAndRestartAt(1150.0).size(), 1);
    restored = restarted->documents().first();
    EXPECT_EQ(restored->filePath(), QFileInfo(dialogs.documentPath).absoluteFilePath());
    EXPECT_EQ(dialogs.clockQuestions.size(), 1);
    EXPECT_DOUBLE_EQ(restored->currentDuration(), 150.0);
    restored->toggleRecording();
    EXPECT_FALSE(JVRunningClocks::read(dialogs.documentPath));
    EXPECT_TRUE(restarted->closeAllForQuit());
    restarted.reset();
    EXPECT_TRUE(QDir(JVRunningClocks::directory()).entryList(QDir::Files).isEmpty());

    // Kept paused: the reading of the last save, asked once.
    QFile::remove(dialogs.documentPath);
    QDir(autosaves).removeRecursively();
    crashWhileRecording();
    dialogs.clockQuestions.clear();
    dialogs.clockAnswer = JVDesktopDialogs::ClockContinueAnswer::KeepPaused;
    for (int start = 0; start < 2; ++start) {
        JVDocumentController again(dialogs);
        again.restoreAutosavedDocuments();
        ASSERT_EQ(again.documents().size(), 1);
        EXPECT_FALSE(again.documents().first()->isRecording());
        EXPECT_DOUBLE_EQ(again.documents().first()->currentDuration(), 12.0);
    }
    EXPECT_EQ(dialogs.clockQuestions.size(), 1);
}

// A crash while the file cannot be written (its drive unplugged, or full) or holds another
// program's version: the next start brings the show back from the version kept meanwhile, as
// the file's document with the question, not the file's stale version (or the other
// program's) beside an untitled copy. It is written into the file once the drive is back, and
// never over the other program's version.
TEST_F(DocumentWindowTest, ACrashWhileTheFileCannotBeWrittenBringsBackTheKeptVersion)
{
    JVSettingsManager::setCreateNewChapterOnStart(false);
    const QString folder = dir.filePath(QStringLiteral("Drive"));
    const QString path = QDir(folder).absoluteFilePath(QStringLiteral("Episode.jelvane"));
    const QByteArray stale = JVChapterDocument().documentData();
    JVChapterDocument otherProgram;
    otherProgram.setDuration(7.0);
    const QByteArray others = otherProgram.documentData();
    const auto chaptersIn = [](const QString &file) -> qsizetype {
        JVChapterDocument read;
        QByteArray bytes;
        if (!TextFile::readAll(file, &bytes, nullptr) || !read.readDocumentData(bytes, nullptr))
            return -1;
        return read.chapterManager().count();
    };
    const QDir autosaves(JVDocumentController::autosaveDirectory());
    const auto keptCopies = [&] {
        return autosaves.entryList({QStringLiteral("Episode (kept)-*")}, QDir::Files);
    };
    enum class Meanwhile { DriveBack, DriveStillGone, AnotherProgramsVersion };
    for (const Meanwhile meanwhile :
         {Meanwhile::DriveBack, Meanwhile::DriveStillGone, Meanwhile::AnotherProgramsVersion}) {
        SCOPED_TRACE(static_cast<int>(meanwhile));
        QDir(JVDocumentController::autosaveDirectory()).removeRecursively();
        QDir(JVRunningClocks::directory()).removeRecursively();
        dialogs.clockQuestions.clear();
        clock.set(1000.0);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(TextFile::writeAtomically(path, stale, nullptr));
        {
            JVDocumentController controller(dialogs);
            const auto document = controller.openDocument(path);
            ASSERT_TRUE(document);
            controller.windowForDocument(document.get())->recordAction()->trigger();
            if (meanwhile == Meanwhile::AnotherProgramsVersion)
                ASSERT_TRUE(TextFile::writeAtomically(path, others, nullptr));
            else
                ASSERT_TRUE(QDir(folder).removeRecursively());
            clock.set(1012.0);
            document->addChapterAtCurrentTime();
            document->undoManager().closeGroup();
            ASSERT_TRUE(waitUntil([&] {
                const auto record = JVRunningClocks::read(path);
                return record && !record->unwrittenVersionPath.isEmpty();
            }));
            // The program ends here without closing anything.
        }
        if (meanwhile == Meanwhile::DriveBack) {
            // The drive is back, with the file as it was before the show.
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(TextFile::writeAtomically(path, stale, nullptr));
        }

        clock.set(1100.0);
        dialogs.clockAnswer = JVDesktopDialogs::ClockContinueAnswer::Continue;
        JVDocumentController restarted(dialogs);
        restarted.restoreAutosavedDocuments();
        ASSERT_EQ(restarted.documents().size(), 1);
        const auto restored = restarted.documents().first();
        EXPECT_EQ(restored->filePath(), path);
        ASSERT_EQ(restored->chapterManager().count(), 1);
        EXPECT_EQ(restored->chapterManager().lastChapter()->timeStamp(), 12.0);
        EXPECT_EQ(dialogs.clockQuestions,
                  QStringList({"Episode.jelvane / 00:00:12.0 / 00:01:40.0"}));
        EXPECT_TRUE(restored->isRecording());
        JVChapterDocumentWindow *window = restarted.windowForDocument(restored.get());
        ASSERT_TRUE(window);
        switch (meanwhile) {
        case Meanwhile::DriveBack:
            break;
        case Meanwhile::DriveStillGone:
            // Said in the window, the kept copy kept, and the file written once it can be.
            EXPECT_TRUE(waitUntil([&] { return window->isShowingSaveProblem(); }));
            EXPECT_EQ(keptCopies().size(), 1);
            ASSERT_TRUE(QDir().mkpath(folder));
            clock.set(1110.0);
            restored->addChapterAtCurrentTime();
            restored->undoManager().closeGroup();
            break;
        case Meanwhile::AnotherProgramsVersion:
            // Still the other program's: the show goes on in the kept copy.
            EXPECT_TRUE(window->isShowingSaveProblem());
            clock.set(1110.0);
            restored->addChapterAtCurrentTime();
            restored->undoManager().closeGroup();
            ASSERT_EQ(keptCopies().size(), 1);
            EXPECT_TRUE(waitUntil(
                [&] { return chaptersIn(autosaves.filePath(keptCopies().first())) == 2; }));
            QByteArray bytes;
            ASSERT_TRUE(TextFile::readAll(path, &bytes, nullptr));
            EXPECT_EQ(bytes, others);
            const auto record = JVRunningClocks::read(path);
            ASSERT_TRUE(record);
            EXPECT_TRUE(record->fileIsAnothers);
            break;
        }
        if (meanwhile != Meanwhile::AnotherProgramsVersion) {
            // Written into the file, the kept copy has done its work.
            const qsizetype chapters = restored->chapterManager().count();
            EXPECT_TRUE(waitUntil([&] { return chaptersIn(path) == chapters; }));
            EXPECT_TRUE(waitUntil([&] { return keptCopies().isEmpty(); }));
            const auto record = JVRunningClocks::read(path);
            ASSERT_TRUE(record);
            EXPECT_TRUE(record->unwrittenVersionPath.isEmpty());
        }
        restored->toggleRecording();
        if (meanwhile == Meanwhile::AnotherProgramsVersion)
            restarted.closeAllForQuit(JVDocumentController::QuitKind::EndedFromOutside);
        else
            EXPECT_TRUE(restarted.closeAllForQuit());
    }
}

// A recent file deleted since is offered no more once opening it failed; one on a drive that
// is away stays for when the drive is back.
TEST_F(DocumentWindowTest, OpenRecentForgetsADeletedFileButNotOneOnADriveAway)
{
    const QString deleted = dir.filePath(QStringLiteral("Deleted.jelvane"));
    const QString away = dir.filePath(QStringLiteral("Drive/Away.jelvane"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Drive"))));
    JVDocumentController controller(dialogs);
    for (const QString &path : {deleted, away}) {
        ASSERT_TRUE(TextFile::writeAtomically(path, JVChapterDocument().documentData(), nullptr));
        const auto document = controller.openDocument(path);
        ASSERT_TRUE(document);
        EXPECT_TRUE(controller.closeAllForQuit());
    }
    ASSERT_TRUE(QFile::remove(deleted));
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("Drive"))).removeRecursively());
    EXPECT_FALSE(controller.openDocument(deleted));
    EXPECT_FALSE(controller.openDocument(away));
    EXPECT_EQ(dialogs.alerts.size(), 2);
    EXPECT_FALSE(controller.recentDocuments().contains(deleted));
    EXPECT_TRUE(controller.recentDocuments().contains(away));
}

// Ended while the host was still asked whether to continue the clock (a logout right after a
// crash): the next start asks again.
TEST_F(DocumentWindowTest, EndedWhileAskingToContinueTheClockAsksAgainNextTime)
{
    const QString path = dir.filePath(QStringLiteral("Show.jelvane"));
    ASSERT_TRUE(TextFile::writeAtomically(path, JVChapterDocument().documentData(), nullptr));
    ASSERT_TRUE(
        JVRunningClocks::write(JVRunningClocks::recordOfRun(path, 10.0, clock.now()), nullptr));
    clock.advance(50.0);
    {
        JVDocumentController controller(dialogs);
        dialogs.whileAskingClock = [&] {
            controller.closeAllForQuit(JVDocumentController::QuitKind::EndedFromOutside);
        };
        controller.openDocument(path);
        dialogs.whileAskingClock = nullptr;
        EXPECT_TRUE(controller.documents().isEmpty());
    }
    EXPECT_TRUE(JVRunningClocks::read(path));
    dialogs.clockAnswer = JVDesktopDialogs::ClockContinueAnswer::Continue;
    JVDocumentController again(dialogs);
    const auto document = again.openDocument(path);
    ASSERT_TRUE(document);
    EXPECT_EQ(dialogs.clockQuestions.size(), 2);
    EXPECT_TRUE(document->isRecording());
    EXPECT_DOUBLE_EQ(document->currentDuration(), 60.0);
    document->toggleRecording();
    EXPECT_TRUE(again.closeAllForQuit());
}

// A Jelvane that still runs holds its run; one that crashed holds nothing, also while it waits
// for its parent to collect it.
TEST_F(DocumentWindowTest, ARunIsHeldOnlyByAJelvaneThatStillRuns)
{
    int wake[2];
    ASSERT_EQ(::pipe(wake), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(wake[1]);
        char byte;
        (void)!::read(wake[0], &byte, 1);
        ::_exit(0);
    }
    ::close(wake[0]);
    JVRunningClocks::Record record =
        JVRunningClocks::recordOfRun(dir.filePath(QStringLiteral("Show.jelvane")), 0.0, 1.0);
    record.processId = child;
    EXPECT_TRUE(JVRunningClocks::isHeldByAnotherProcess(record));
    // Nor does this Jelvane open the show or take away its record.
    ASSERT_TRUE(TextFile::writeAtomically(
        record.documentPath, JVChapterDocument().documentData(), nullptr));
    ASSERT_TRUE(JVRunningClocks::write(record, nullptr));
    {
        JVDocumentController controller(dialogs);
        EXPECT_FALSE(controller.openDocument(record.documentPath));
        ASSERT_EQ(dialogs.alerts.size(), 1);
        EXPECT_TRUE(dialogs.alerts.first().contains(
            QStringLiteral("Another Jelvane (process %1) is recording into it").arg(child)))
            << dialogs.alerts.first().toStdString();
    }
    JVRunningClocks::remove(record.documentPath);
    EXPECT_TRUE(JVRunningClocks::read(record.documentPath));
    ::close(wake[1]);
    EXPECT_TRUE(waitUntil([&] { return !JVRunningClocks::isHeldByAnotherProcess(record); }));
    ::waitpid(child, nullptr, 0);
}

// Across a restart of the machine the monotonic clock starts again: the wall clock says how
// long the show went on. A clock that a recorder leads leaves no record.
TEST_F(DocumentWindowTest, AClockRecordReadsTheWallClockAfterARestartOfTheMachine)
{
    const QString path = dir.filePath(QStringLiteral("Show.jelvane"));
    {
        JVChapterDocument document;
        document.setDuration(40.0);
        ASSERT_TRUE(TextFile::writeAtomically(path, document.documentData(), nullptr));
    }
    JVRunningClocks::Record record = JVRunningClocks::recordOfRun(path, 10.0, 500.0);
    record.bootId = QStringLiteral("an earlier boot");
    record.wallStartMs = QDateTime::currentMSecsSinceEpoch() - 90000;
    ASSERT_TRUE(JVRunningClocks::write(record, nullptr));
    dialogs.clockAnswer = JVDesktopDialogs::ClockContinueAnswer::Continue;
    JVDocumentController controller(dialogs);
    const auto document = controller.openDocument(path);
    ASSERT_TRUE(document);
    ASSERT_EQ(dialogs.clockQuestions.size(), 1);
    EXPECT_TRUE(document->isRecording());
    EXPECT_NEAR(document->currentDuration(), 100.0, 5.0);

    // Behind the file's own reading (the wall clock was set back): not offered.
    document->toggleRecording();
    EXPECT_TRUE(controller.closeAllForQuit());
    record.wallStartMs = QDateTime::currentMSecsSinceEpoch() - 5000;
    ASSERT_TRUE(JVRunningClocks::write(record, nullptr));
    dialogs.clockQuestions.clear();
    JVDocumentController again(dialogs);
    const auto reopened = again.openDocument(path);
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(dialogs.clockQuestions.isEmpty());
    EXPECT_FALSE(reopened->isRecording());
    EXPECT_FALSE(JVRunningClocks::read(path));

    // While a recorder leads the clock, the record names the recorder: after a crash the
    // document is handed to it with no question, as its recording says where the show stands.
    again.setLeadingRecorder([] { return QStringLiteral("OBS"); });
    reopened->setClockSource([] { return 42.0; });
    reopened->startFollowedRecording(false);
    EXPECT_TRUE(reopened->isRecording());
    const auto followed = JVRunningClocks::read(path);
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->recorder, QStringLiteral("OBS"));
    const JVRunningClocks::Record crashed = *followed;
    reopened->stopFollowedRecording(43.0);
    EXPECT_FALSE(JVRunningClocks::read(path));
    again.closeAllForQuit();
    JVRunningClocks::Record left = crashed;
    left.processId = 0;
    ASSERT_TRUE(JVRunningClocks::write(left, nullptr));
    {
        JVDocumentController afterCrash(dialogs);
        QStringList handedTo;
        QObject::connect(&afterCrash,
                         &JVDocumentController::recordingOfRecorderRestored,
                         [&](const std::shared_ptr<JVChapterDocument> &, const QString &recorder) {
                             handedTo << recorder;
                         });
        ASSERT_TRUE(afterCrash.openDocument(path));
        EXPECT_TRUE(dialogs.clockQuestions.isEmpty());
        EXPECT_EQ(handedTo, QStringList{QStringLiteral("OBS")});
        afterCrash.closeAllForQuit();
    }

    // Records of documents that are gone, and records that cannot be read, go at the next start.
    ASSERT_TRUE(JVRunningClocks::write(
        JVRunningClocks::recordOfRun(dir.filePath(QStringLiteral("Deleted.jelvane")), 0.0, 900.0),
        nullptr));
    ASSERT_TRUE(TextFile::writeAtomically(
        QDir(JVRunningClocks::directory()).filePath(QStringLiteral("damaged.json")), "{", nullptr));
    JVDocumentController started(dialogs);
    started.restoreAutosavedDocuments();
    EXPECT_TRUE(QDir(JVRunningClocks::directory()).entryList(QDir::Files).isEmpty());
}

} // namespace
