// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/JVApplication.h"
#include "app/JVDesktopDialogs.h"
#include "app/JVDocumentController.h"
#include "core/EventLoop.h"
#include "core/TextFile.h"
#include "core/UserDefaults.h"
#include "document/JVChapterDocument.h"
#include "export/JVPlatformChecks.h"
#include "settings/JVSettingsManager.h"
#include "views/JVChapterDocumentWindow.h"

#include "TestWait.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

// The export dialog of the real window, offscreen: Qt's own file dialog, typed into.

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Valid while the JVApplication built in main() lives: the shared pointer is dereferenced without
// a check, so nothing may call this before main() has got that far.
JVDocumentController &documents()
{
    return JVApplication::sharedApplication()->documentController();
}

// A read that fails gives the text "<missing>" instead of empty bytes, so a failed comparison
// prints what went wrong. Note that a wait for contents to differ from "old" also ends on
// "<missing>"; such a wait needs a check of the real contents after it.
QByteArray contents(const QString &path)
{
    QByteArray bytes;
    return TextFile::readAll(path, &bytes, nullptr) ? bytes : QByteArray("<missing>");
}

// Takes the "open in the text editor" of the YouTube export, which would start a program.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by its name, "open", through the meta-object system. It has to
    // stay a slot taking one QUrl, and a new name must be carried over to SetUp().
    void open(const QUrl &url) { urls << url; }
};

// Polls until a visible top-level widget of type T turns up, and gives null when the wait ends
// without one. When several match in the same pass, the last one scanned is returned, so a test
// should close an earlier dialog of the same type before it looks for the next.
template<typename T>
T *visibleTopLevel()
{
    T *found = nullptr;
    jvtest::waitUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *candidate = qobject_cast<T *>(widget); candidate && candidate->isVisible())
                found = candidate;
        }
        return found != nullptr;
    });
    return found;
}

// Compares the text as it stands, access-key ampersands included, and gives null when no button
// matches.
QAbstractButton *buttonTitled(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Gives a test its own temporary folder with two subfolders: "shows", where openEpisode() puts the
// document, and "exports", a second place to save to. Keeping them apart lets a test tell "beside
// the document" from "where the last export went".
class ExportDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("shows")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("exports")));
        // Settings outlive a single test in this process. Without this reset the first dialog of a
        // test could open in a folder used by the test before it, and the checks that expect
        // "shows" would fail.
        JVSettingsManager::setLastExportFolder(QString());
        // Qt keeps a pointer to the fixture's member here, so the handler has to be taken off
        // again before the fixture is destroyed.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    }
    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // The documents are closed first and the autosave folder is removed after them, so no
        // document is still open when its folder disappears.
        documents().closeAllForQuit();
        QDir(JVDocumentController::autosaveDirectory()).removeRecursively();
    }

    // A document file beside the exports-to-be, with chapters at these times.
    JVChapterDocumentWindow *openEpisode(const QList<double> &times)
    {
        // The episode is built in memory, written to disk and then opened through the controller,
        // so the window under test has a document with a real path. That path is what makes
        // "shows" the folder of a first export.
        JVChapterDocument document;
        for (const double time : times) {
            auto chapter = JVChapter::create();
            chapter->setTimeStamp(time);
            // A whole number prints without decimals: a chapter at 12 is titled "At 12", which the
            // YouTube test expects word for word.
            chapter->setTitle(QStringLiteral("At %1").arg(time));
            document.chapterManager().addChapter(chapter);
        }
        // Leaves 60 seconds for the last chapter, so {0, 40, 80} makes a duration of 140. The
        // times must be given in ascending order for that, as the last one is taken for the
        // latest.
        document.setDuration(times.isEmpty() ? 0 : times.last() + 60);
        const QString path = dir.filePath(QStringLiteral("shows/Episode 42.jelvane"));
        EXPECT_TRUE(TextFile::writeAtomically(path, document.documentData(), nullptr));
        const auto opened = documents().openDocument(path);
        return opened ? documents().windowForDocument(opened.get()) : nullptr;
    }

    // File > Export > NAME…, as the host chooses it, and the dialog that opens.
    static QFileDialog *chooseExport(JVChapterDocumentWindow *window, const QString &name)
    {
        // Walks the menu bar as a host would. The two menus are matched with their ampersands in
        // place, while the export item is compared with ampersands removed. Null means that the
        // menu, the item or the dialog was not found.
        QMenu *exportMenu = nullptr;
        for (QAction *menu : window->menuBar()->actions()) {
            if (!menu->menu() || menu->text() != QLatin1String("&File"))
                continue;
            for (QAction *item : menu->menu()->actions()) {
                if (item->menu() && item->text() == QLatin1String("&Export"))
                    exportMenu = item->menu();
            }
        }
        if (!exportMenu)
            return nullptr;
        for (QAction *item : exportMenu->actions()) {
            // The menu gives each item an access key.
            if (QString(item->text()).remove(QLatin1Char('&')) == name + QStringLiteral("\u2026")) {
                // The trigger comes back while the panel is still open, because the panel does not
                // run modally. The dialog is then picked up by waiting for it to be visible.
                item->trigger();
                return visibleTopLevel<QFileDialog>();
            }
        }
        return nullptr;
    }

    // Fills in Qt's own name field, found by its object name, and accepts. A plain name is
    // resolved against the dialog's current folder, while a full path goes where it says.
    static void typeAndSave(QFileDialog *dialog, const QString &name)
    {
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // A failed ASSERT leaves this helper, not the test that called it, so the test goes on and
        // fails at its own next check.
        ASSERT_TRUE(field);
        field->setText(name);
        // Called by name because accept() is protected in QFileDialog, though it is a slot of
        // QDialog.
        QMetaObject::invokeMethod(dialog, "accept");
    }

    QTemporaryDir dir;
    OpenedUrls opened;
};

} // namespace

TEST_F(ExportDialogTest, KeepsTheExtensionOfANameWithADotAndOpensWhereTheLastExportWent)
{
    // The typed name "Show 1.2" is the trap here: ".2" looks like an extension. It has to become
    // "Show 1.2.psc", neither "Show 1.psc" nor a file without the extension.
    JVChapterDocumentWindow *window = openEpisode({0, 40, 80});
    ASSERT_TRUE(window);

    QFileDialog *dialog = chooseExport(window, QStringLiteral("Podlove Simple Chapters"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export Podlove Simple Chapters"));
    EXPECT_EQ(dialog->nameFilters(), QStringList({"Podlove Simple Chapters (*.psc)"}));
    // No export yet: beside the document.
    EXPECT_EQ(dialog->directory().absolutePath(), dir.filePath(QStringLiteral("shows")));
    typeAndSave(dialog, dir.filePath(QStringLiteral("exports/Show 1.2")));
    const QString psc = dir.filePath(QStringLiteral("exports/Show 1.2.psc"));
    // The file is waited for instead of being expected as soon as the dialog has been accepted.
    ASSERT_TRUE(jvtest::waitUntil([&] { return QFile::exists(psc); }));
    EXPECT_TRUE(contents(psc).startsWith("<psc:chapters version=\"1.2\""));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("exports/Show 1.2"))));

    // The next one opens where that one went, and the project takes the whole name.
    dialog = chooseExport(window, QStringLiteral("Final Cut Pro X"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export Final Cut Pro X"));
    EXPECT_EQ(dialog->directory().absolutePath(), dir.filePath(QStringLiteral("exports")));
    // A bare name this time, so that the file lands in "exports" only if the dialog really opened
    // there.
    typeAndSave(dialog, QStringLiteral("Show 1.2"));
    const QString fcpxml = dir.filePath(QStringLiteral("exports/Show 1.2.fcpxml"));
    ASSERT_TRUE(jvtest::waitUntil([&] { return QFile::exists(fcpxml); }));
    // Just the added ".fcpxml" is taken off for the project's name. Cutting at the first dot would
    // give "Show 1".
    EXPECT_TRUE(contents(fcpxml).contains("<project name=\"Show 1.2\">"));

    // A name already ending with the extension, in any case, is kept as typed.
    dialog = chooseExport(window, QStringLiteral("Cue Sheet"));
    ASSERT_TRUE(dialog);
    typeAndSave(dialog, QStringLiteral("Episode.CUE"));
    const QString cue = dir.filePath(QStringLiteral("exports/Episode.CUE"));
    ASSERT_TRUE(jvtest::waitUntil([&] { return QFile::exists(cue); }));
    // The audio file named in the sheet takes its base name from the typed name, without ".CUE".
    EXPECT_TRUE(contents(cue).contains("FILE \"Episode.mp3\" MP3\n"));

    // Double quotes are part of an episode's name, not a list of names.
    dialog = chooseExport(window, QStringLiteral("Cue Sheet"));
    ASSERT_TRUE(dialog);
    typeAndSave(dialog, QStringLiteral("Interview with \"Bob\""));
    const QString quoted = dir.filePath(QStringLiteral("exports/Interview with \"Bob\".cue"));
    ASSERT_TRUE(jvtest::waitUntil([&] { return QFile::exists(quoted); }));
    // Qt's file dialog can read quoted parts as separate names. Had it done so here, the export
    // could have gone to "Bob.cue".
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("exports/Bob.cue"))));
}

// The export panels leave the window working: a chapter set from it while a panel is open (a
// host exporting mid-show) is in the file written. Each panel is titled after its action.
TEST_F(ExportDialogTest, PanelsLeaveTheWindowWorking)
{
    JVChapterDocumentWindow *window = openEpisode({0, 40});
    ASSERT_TRUE(window);
    QFileDialog *dialog = chooseExport(window, QStringLiteral("Podlove Simple Chapters"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Record, add, record: the clock starts, one chapter is stamped and the clock pauses again,
    // with the panel open throughout.
    window->recordAction()->trigger();
    window->addAction()->trigger();
    window->recordAction()->trigger();
    typeAndSave(dialog, dir.filePath(QStringLiteral("exports/Live")));
    const QString psc = dir.filePath(QStringLiteral("exports/Live.psc"));
    ASSERT_TRUE(jvtest::waitUntil([&] { return QFile::exists(psc); }));
    // Two chapters from the file and one stamped make 3. The space after "chapter" keeps the
    // enclosing "<psc:chapters" element out of the count.
    EXPECT_EQ(contents(psc).count("<psc:chapter "), 3);

    dialog = chooseExport(window, QStringLiteral("Hindenburg"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export Hindenburg"));
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    // Closed before the same export is chosen again below, so that the search for a visible file
    // dialog finds the new one.
    dialog->reject();

    // A session whose name holds double quotes is opened as named, not read as a list of
    // names ("Interview" and "Bob") that do not exist.
    const QString session = dir.filePath(QStringLiteral("exports/\"Ep 1\" \"Ep 2\".nhsx"));
    // The export writes into the session it is given, so the test works on a copy and leaves the
    // fixture as it was.
    ASSERT_TRUE(QFile::copy(
        QStringLiteral(JELVANE_FIXTURES_DIR "/hindenburg/hindbaer_session.nhsx"), session));
    const QByteArray before = contents(session);
    dialog = chooseExport(window, QStringLiteral("Hindenburg"));
    ASSERT_TRUE(dialog);
    dialog->setDirectory(dir.filePath(QStringLiteral("exports")));
    // Read as a list, the dialog would answer "File not found" in a box of its own.
    QTimer notFound;
    QObject::connect(&notFound, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->reject();
    });
    notFound.start(50);
    typeAndSave(dialog, QFileInfo(session).fileName());
    EXPECT_TRUE(jvtest::waitUntil([&] { return contents(session) != before; }));
}

// The file dialog asked about the name as typed; the completed one is asked about here.
TEST_F(ExportDialogTest, AsksBeforeReplacingTheFileTheExtensionLeadsTo)
{
    JVChapterDocumentWindow *window = openEpisode({0, 40, 80});
    ASSERT_TRUE(window);
    // Placed in "shows" because no export has been made yet, which makes that the folder the
    // dialog opens in.
    const QString psc = dir.filePath(QStringLiteral("shows/Show 1.2.psc"));
    ASSERT_TRUE(TextFile::writeAtomically(psc, "old", nullptr));

    // Cancel comes first, while "old" is still there to be preserved; the second round then
    // replaces it. In the other order the Cancel round could not be checked against "old".
    for (const bool replace : {false, true}) {
        QFileDialog *dialog = chooseExport(window, QStringLiteral("Podlove Simple Chapters"));
        ASSERT_TRUE(dialog);
        // No file named "Show 1.2" exists, so Qt's dialog has nothing to ask about. The question
        // has to come from the export, once the name has become "Show 1.2.psc".
        typeAndSave(dialog, QStringLiteral("Show 1.2"));
        QMessageBox *box = visibleTopLevel<QMessageBox>();
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->text().contains(QStringLiteral("Show 1.2.psc")))
            << box->text().toStdString();
        QAbstractButton *button = replace ? buttonTitled(box, QStringLiteral("Replace"))
                                          : box->button(QMessageBox::Cancel);
        ASSERT_TRUE(button);
        button->click();
        if (!replace) {
            // Gives a write that was wrongly queued the chance to happen before the contents are
            // checked.
            QCoreApplication::processEvents();
            EXPECT_EQ(contents(psc), "old");
        }
    }
    ASSERT_TRUE(jvtest::waitUntil([&] { return contents(psc) != "old"; }));
    EXPECT_TRUE(contents(psc).startsWith("<psc:chapters"));
}

TEST_F(ExportDialogTest, YouTubeListsWhatYouTubeWouldRefuseBeforeWriting)
{
    // Two chapters, the first at 12 seconds and the second just 3 seconds later, with a duration
    // of 75.
    JVChapterDocumentWindow *window = openEpisode({12, 15});
    ASSERT_TRUE(window);
    const auto document = window->document();
    // The expected text comes from the same check, fed with the same chapters and duration, so the
    // wording can change without breaking this test. The assertion below it makes sure that the
    // list really holds a known problem.
    const QString expected = JVPlatformChecks::problems(JVPlatformChecks::Platform::YouTube,
                                                        document->chapterManager().allChapters(),
                                                        document->duration())
                                 .join(u'\n');
    ASSERT_TRUE(expected.contains(QStringLiteral("at least 3 are needed")));

    for (const bool anyway : {false, true}) {
        QFileDialog *dialog = chooseExport(window, QStringLiteral("YouTube"));
        ASSERT_TRUE(dialog);
        typeAndSave(dialog, QStringLiteral("description"));
        QMessageBox *box = visibleTopLevel<QMessageBox>();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), QStringLiteral("YouTube will not show these chapters as chapters."));
        EXPECT_EQ(box->informativeText(), expected);
        QAbstractButton *cancel = buttonTitled(box, QStringLiteral("Cancel"));
        QAbstractButton *exportAnyway = buttonTitled(box, QStringLiteral("Export Anyway"));
        ASSERT_TRUE(cancel && exportAnyway);
        (anyway ? exportAnyway : cancel)->click();
        if (!anyway) {
            QCoreApplication::processEvents();
            EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("shows/description.txt"))));
        }
    }
    const QString written = dir.filePath(QStringLiteral("shows/description.txt"));
    ASSERT_TRUE(jvtest::waitUntil([&] { return QFile::exists(written); }));
    EXPECT_EQ(contents(written), "00:12 At 12\n00:15 At 15\n");
    // Exactly one URL: the round that was cancelled must not have opened anything.
    EXPECT_EQ(opened.urls, QList<QUrl>({QUrl::fromLocalFile(written)}));
}

// However many lines there are, the buttons stay on the screen: the rest are in the details.
TEST_F(ExportDialogTest, ALongListOfProblemsKeepsTheButtonsInReach)
{
    // Sixty chapters, two seconds apart from 0 to 118, to give a list far longer than the box
    // shows at once.
    QList<double> times;
    for (int second = 0; second < 120; second += 2)
        times << second;
    JVChapterDocumentWindow *window = openEpisode(times);
    ASSERT_TRUE(window);
    const QStringList problems =
        JVPlatformChecks::problems(JVPlatformChecks::Platform::YouTube,
                                   window->document()->chapterManager().allChapters(),
                                   window->document()->duration());
    // With eight problems or fewer there would be no "more" line, and the checks below would prove
    // nothing.
    ASSERT_GT(problems.size(), 20);

    QFileDialog *dialog = chooseExport(window, QStringLiteral("YouTube"));
    ASSERT_TRUE(dialog);
    typeAndSave(dialog, QStringLiteral("long"));
    QMessageBox *box = visibleTopLevel<QMessageBox>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->detailedText(), problems.join(u'\n'));
    EXPECT_TRUE(box->informativeText().startsWith(problems.first(8).join(u'\n')));
    // Eight lines are shown and the rest are counted: 30 problems, for example, would end with
    // "and 22 more".
    EXPECT_TRUE(box->informativeText().endsWith(
        QStringLiteral("\u2026and %1 more (Show Details\u2026).").arg(problems.size() - 8)));
    EXPECT_LT(box->sizeHint().height(), 600);
    // Cancelling closes the box before TearDown() closes the document behind it.
    buttonTitled(box, QStringLiteral("Cancel"))->click();
}

// The order matters: environment variables and settings are put in place first, then the
// application is built, and the tests run last.
int main(int argc, char **argv)
{
    // Test discovery and manual runs come without the tests' environment: stay off any display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Autosaves and settings go to folders of the test's own, never the user's.
    QTemporaryDir home;
    // The folder object is declared before the application and therefore destroyed after it, so
    // the paths stay valid while the application shuts down.
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    UserDefaults::setStandardFile(home.filePath(QStringLiteral("settings.ini")));
    JVSettingsManager::setOSCAcceptFromNetwork(false);
    JVSettingsManager::setCreateNewChapterOnStart(false);
    // The event loop is chosen before the application is constructed and the choice is withdrawn
    // right after. The returned value tells the second call what the first one did.
    const bool loopChosen = EventLoop::chooseQtsOwn();
    JVApplication app(argc, argv, {0, QStringList()});
    EventLoop::forgetChoice(loopChosen);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "JVExportDialogTest.moc"
