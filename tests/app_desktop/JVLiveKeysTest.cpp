// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/JVApplication.h"
#include "app/JVDesktopDialogs.h"
#include "app/JVDocumentController.h"
#include "core/EventLoop.h"
#include "core/MonotonicClock.h"
#include "core/TextFile.h"
#include "core/UserDefaults.h"
#include "document/JVChapterDocument.h"
#include "document/JVChapterTableModel.h"
#include "remote/JVKeyCombo.h"
#include "remote/JVOSCController.h"
#include "remote/JVRemoteActions.h"
#include "remote/JVRemoteController.h"
#include "settings/JVSettingsManager.h"
#include "templates/JVTemplatesViewController.h"
#include "views/JVChapterDocumentWindow.h"
#include "views/JVCompactWindow.h"
#include "views/JVMessageBar.h"
#include "views/JVTemplatesDrawer.h"

#include "AppTestSupport.h"
#include "TestWait.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

// The keys, the compact window and the guards around a running recording, through the whole
// application and its real windows.

namespace {

// Needs the JVApplication that main() builds; the pointer is not checked.
JVApplication &app()
{
    return *JVApplication::sharedApplication();
}

JVDocumentController &documents()
{
    return app().documentController();
}

// Jelvane in front: the offscreen platform never makes an application active.
class InFront : public JVDocumentEnvironment
{
public:
    // The modifier question still goes to the application's own dialogs, so the tests about keys
    // with Alt exercise the real answer. Activity is the one thing pretended.
    bool isOptionKeyHeld() const override { return app().dialogs().isOptionKeyHeld(); }
    bool isApplicationActive() const override { return true; }
};

// Answers the next modal dialog as a host would: a message box by the button with this text, any
// other dialog by cancelling it. What it saw stays for the test to read.
class DialogAnswer : public QObject
{
public:
    // Create this before the call that opens the dialog. A modal dialog blocks its caller in an
    // event loop of its own, and the timer started here goes on firing inside that loop. The
    // button text may be left out when a file dialog is expected, since that is cancelled anyway.
    explicit DialogAnswer(QString button = QString())
        : m_button(std::move(button))
    {
        connect(&m_poll, &QTimer::timeout, this, [this] { answer(); });
        m_poll.start(5);
    }

    // The class name doubles as the "done" flag: it is empty until a dialog has been met, and
    // filled from then on.
    bool answered() const { return !m_seenClass.isEmpty(); }
    QString seenClass() const { return m_seenClass; }
    QString seenText() const { return m_seenText; }

private:
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // One object answers one dialog. A second dialog during its lifetime is left alone, so a
        // test that expects two needs SaveAnswers or a second object.
        if (!modal || answered())
            return;
        // Recorded before a button is clicked, so answered() is already true if the click leads to
        // further events and the timer fires again.
        m_seenClass = QString::fromLatin1(modal->metaObject()->className());
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            // Both texts are joined by a line break, so a test can look for a phrase without
            // knowing which of the two holds it.
            m_seenText = box->text() + QLatin1Char('\n') + box->informativeText();
            for (QAbstractButton *button : box->buttons()) {
                // Access keys are removed first: a button labelled "&Cancel" matches "Cancel".
                if (button->text().remove(QLatin1Char('&')) == m_button) {
                    button->click();
                    return;
                }
            }
            // The test is marked as failed, but the box is still dismissed. Left open, it would
            // keep the caller blocked and the test run would hang.
            ADD_FAILURE() << "no button " << m_button.toStdString();
            box->reject();
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            dialog->reject();
        }
    }

    QString m_button;
    QString m_seenClass;
    QString m_seenText;
    QTimer m_poll;
};

// Answers the save dialogs of one Save As in turn: the file dialog with a typed name, then each
// message box after it by the next of the buttons given. The message boxes' texts stay.
class SaveAnswers : public QObject
{
public:
    // Unlike DialogAnswer this has no "done" flag and goes on answering for as long as it lives.
    // Scope it tightly around the one save it is meant for, so that it does not answer later
    // dialogs.
    SaveAnswers(QString typedPath, QStringList buttons)
        : m_typedPath(std::move(typedPath))
        , m_buttons(std::move(buttons))
    {
        connect(&m_poll, &QTimer::timeout, this, [this] { answer(); });
        m_poll.start(5);
    }

    // One entry for each message box, in the order they appeared. An empty list after a save shows
    // that nothing was asked.
    QStringList seenTexts;

private:
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // The file dialog takes the typed path and is accepted. A question that follows is a
        // different modal widget, which a later tick of the timer picks up in the other branch.
        if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            files->selectFile(m_typedPath);
            // accept() is protected in QFileDialog but a slot of QDialog.
            QMetaObject::invokeMethod(files, "accept");
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            seenTexts << box->text() + QLatin1Char('\n') + box->informativeText();
            // Buttons are used up in order. A box beyond the end of the list gets an empty text,
            // matches no labelled button and fails the test, so passing {} means "no questions
            // expected".
            const QString wanted = m_buttons.isEmpty() ? QString() : m_buttons.takeFirst();
            for (QAbstractButton *button : box->buttons()) {
                if (button->text().remove(QLatin1Char('&')) == wanted) {
                    button->click();
                    return;
                }
            }
            ADD_FAILURE() << "no button " << wanted.toStdString();
            // Dismissed after the failure is noted, so the blocked save can return.
            box->reject();
        }
    }

    QString m_typedPath;
    QStringList m_buttons;
    QTimer m_poll;
};

// Works on its own copy, so the action keeps its text: "&Undo" comes back as "Undo".
QString withoutAccessKeys(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// Looks through the direct items of one top menu and does not go down into submenus. Both names
// are given without ampersands and must match in full. Some items change their text, such as Undo,
// so look them up before that happens and keep the pointer. Gives null when nothing matches.
QAction *menuItem(JVChapterDocumentWindow *window, const QString &menu, const QString &item)
{
    for (QAction *top : window->menuBar()->actions()) {
        if (withoutAccessKeys(top->text()) != menu || !top->menu())
            continue;
        for (QAction *candidate : top->menu()->actions()) {
            if (withoutAccessKeys(candidate->text()) == item)
                return candidate;
        }
    }
    return nullptr;
}

// Puts the shared application into a known state for a test: an environment that claims to be in
// front, default keys, and a clock moved by hand. Settings and documents belong to the whole
// process, so whatever a test changes beyond what SetUp() resets must be put back by that test.
class LiveKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Installed before a test opens its first document. The environment is a member of the
        // fixture, so TearDown() has to replace it before the fixture goes away.
        JVDocumentEnvironment::install(&inFront);
        // Starting the clock then adds no chapter by itself, which lets the tests count from zero.
        JVSettingsManager::setCreateNewChapterOnStart(false);
        JVSettingsManager::setPlaySoundBeforeRecording(false);
        // Keys chosen by an earlier test are dropped, so the defaults apply again.
        for (const QString &key : JVRemoteActions::allKeyComboKeys())
            JVSettingsManager::removeKeyComboForKey(key);
    }

    void TearDown() override
    {
        // The documents go while the fixture's environment is still installed, and the
        // application's own dialogs take over afterwards. The other way round, closing would run
        // with the real dialogs.
        jvtest::closeAllDocuments(documents());
        JVDocumentEnvironment::install(&app().dialogs());
    }

    // Names the chapter table as the place for the focus, since the keys under test are sent to
    // that table.
    static JVChapterDocumentWindow *focus(const std::shared_ptr<JVChapterDocument> &document)
    {
        return jvtest::focusWindow(documents(), document, jvtest::Focus::ChapterTable);
    }

    static QLineEdit *openEditor(QTableView *table) { return jvtest::openEditor(table); }

    // The document gets a file in the fixture's folder, so a plain save has a path to write to and
    // needs no file dialog.
    std::shared_ptr<JVChapterDocument> fileDocument(const QString &name)
    {
        return jvtest::openEmptyDocumentFile(documents(), dir.filePath(name));
    }

    static QStringList titles(JVChapterDocument &document)
    {
        return jvtest::titlesOf(document.chapterManager());
    }

    InFront inFront;
    QTemporaryDir dir;
    // Recording time moves by what a test passes to advance(). Steps of 20 and 10 seconds
    // therefore give a saved duration of exactly 30.0, however slowly the test runs.
    ManualMonotonicClock clock{1000.0};
};

// The keys of the README's key table, as the host reads them there.
QStringList readmeKeys()
{
    // An unreadable README gives an empty list, which the caller rejects before comparing. The
    // path is compiled in through JELVANE_README.
    QFile readme(QStringLiteral(JELVANE_README));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    QStringList keys;
    // Set by the table's header row. Lines before it are skipped, so other tables further up the
    // README do not contribute keys.
    bool inTable = false;
    for (const QString &line : QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("| Key | Action |"))) {
            inTable = true;
            continue;
        }
        // The first line that does not begin with a bar ends the table, and the rest of the file
        // is not read for keys.
        if (inTable && !line.startsWith(QLatin1Char('|')))
            break;
        if (!inTable || line.startsWith(QLatin1String("|---")))
            continue;
        // A row begins with a bar, so section 0 is empty and section 1 is the key: "| Ctrl+R |
        // Start |" gives "Ctrl+R".
        keys << line.section(QLatin1Char('|'), 1, 1).trimmed();
    }
    return keys;
}

// Every key the README promises does what it says, in a window without a desktop's platform
// theme (where Qt's own standard keys, Save As among them, are empty).
TEST_F(LiveKeysTest, EveryKeyTheReadmeListsActs)
{
    const auto episode = fileDocument(QStringLiteral("Keys.jelvane"));
    ASSERT_TRUE(episode);
    // Two templates are waiting, "Intro" and then "News". The entries below use up the first and
    // check that the second is left.
    episode->templateViewController().importFromStrings({QStringLiteral("- Intro\n- News")});
    JVChapterDocumentWindow *window = focus(episode);
    ASSERT_TRUE(window);
    // Focuses the chapter table before the key is sent, because the entry before may have left the
    // focus in an editor, the drawer or another window.
    const auto press = [&](const QKeySequence &keys) {
        focus(episode);
        QTest::keySequence(window->tableView(), keys);
    };

    struct Key
    {
        const char *text;
        QKeySequence sequence;
        std::function<void()> pressAndCheck;
    };
    // The entries form one script and run in this order on one document. Ctrl+R starts the
    // recording that later entries add chapters to and that Ctrl+Q needs; Delete, undo and redo
    // act on the two chapters made before them; Ctrl+W closes the document Ctrl+N opened. A new
    // entry has to leave behind the state the next one expects.
    const QList<Key> table = {
        {"Ctrl+R",
         QKeySequence(Qt::CTRL | Qt::Key_R),
         [&] {
             press(QKeySequence(Qt::CTRL | Qt::Key_R));
             EXPECT_TRUE(episode->isRecording());
         }},
        {"Ctrl+Return",
         QKeySequence(Qt::CTRL | Qt::Key_Return),
         [&] {
             // Time moves on before each of the two new chapters, so they do not share a time
             // stamp.
             clock.advance(5.0);
             press(QKeySequence(Qt::CTRL | Qt::Key_Return));
             // The first template gives the chapter its title.
             EXPECT_EQ(titles(*episode), QStringList{"Intro"});
         }},
        {"Ctrl+Shift+Return",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return),
         [&] {
             clock.advance(5.0);
             press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return));
             // Blank, while "News" still waits.
             EXPECT_EQ(titles(*episode), QStringList({"Intro", ""}));
             EXPECT_EQ(episode->templateViewController().chapterManager().count(), 1);
             // The new blank chapter opens its title for typing. Escape closes that editor, so the
             // arrow keys that follow reach the table.
             QTest::keyClick(openEditor(window->tableView()), Qt::Key_Escape);
         }},
        {"Alt+Up",
         QKeySequence(Qt::ALT | Qt::Key_Up),
         [&] {
             // Selects the first of the two chapters; the next entry goes back down to the second,
             // which is row 1.
             press(QKeySequence(Qt::ALT | Qt::Key_Up));
             EXPECT_EQ(episode->selectedRow(), 0);
         }},
        {"Alt+Down",
         QKeySequence(Qt::ALT | Qt::Key_Down),
         [&] {
             press(QKeySequence(Qt::ALT | Qt::Key_Down));
             EXPECT_EQ(episode->selectedRow(), 1);
         }},
        {"Ctrl+E",
         QKeySequence(Qt::CTRL | Qt::Key_E),
         [&] {
             press(QKeySequence(Qt::CTRL | Qt::Key_E));
             QLineEdit *editor = openEditor(window->tableView());
             ASSERT_TRUE(editor);
             EXPECT_EQ(window->tableView()->currentIndex().column(),
                       JVChapterTableModel::columnOf(QStringLiteral("title")));
             // Leaves the cell without a change, so no extra step gets between the chapters and
             // the undo checks below.
             QTest::keyClick(editor, Qt::Key_Escape);
         }},
        {"Ctrl+Shift+E",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
         [&] {
             press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
             QLineEdit *editor = openEditor(window->tableView());
             ASSERT_TRUE(editor);
             EXPECT_EQ(window->tableView()->currentIndex().column(),
                       JVChapterTableModel::columnOf(QStringLiteral("link")));
             QTest::keyClick(editor, Qt::Key_Escape);
         }},
        {"Delete",
         QKeySequence(Qt::Key_Delete),
         [&] {
             // Row 0 is "Intro", so deleting it leaves the blank chapter alone in the list.
             episode->selectRow(0);
             press(QKeySequence(Qt::Key_Delete));
             EXPECT_EQ(titles(*episode), QStringList{""});
         }},
        {"Ctrl+Z",
         QKeySequence(Qt::CTRL | Qt::Key_Z),
         [&] {
             // Ends the undo group that is still open, so the deletion is a finished step and the
             // key takes back that step.
             episode->undoManager().closeGroup();
             press(QKeySequence(Qt::CTRL | Qt::Key_Z));
             EXPECT_EQ(titles(*episode), QStringList({"Intro", ""}));
         }},
        {"Ctrl+Shift+Z",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
         [&] {
             press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
             // Redo carries out the deletion of "Intro" again, which leaves one blank chapter for
             // the next entry to remove.
             EXPECT_EQ(titles(*episode), QStringList{""});
         }},
        {"Ctrl+Backspace",
         QKeySequence(Qt::CTRL | Qt::Key_Backspace),
         [&] {
             press(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
             EXPECT_TRUE(titles(*episode).isEmpty());
         }},
        {"Ctrl+Shift+T",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T),
         [&] {
             // Compared with the state before the key, so this entry holds whether the drawer
             // starts open or closed.
             const bool open = window->isDrawerOpen();
             press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
             EXPECT_NE(window->isDrawerOpen(), open);
         }},
        {"F6",
         QKeySequence(Qt::Key_F6),
         [&] {
             press(QKeySequence(Qt::Key_F6));
             QTableView *templates = window->drawer()->tableView();
             EXPECT_TRUE(jvtest::waitUntil([&] { return templates->hasFocus(); }));
             EXPECT_TRUE(window->isDrawerOpen());
             // Sent to the templates table, because that is where the first F6 has put the focus.
             QTest::keySequence(templates, QKeySequence(Qt::Key_F6));
             EXPECT_TRUE(jvtest::waitUntil([&] { return window->tableView()->hasFocus(); }));
         }},
        {"Ctrl+Shift+M",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M),
         [&] {
             press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
             ASSERT_TRUE(window->isCompactMode());
             // The compact window has the key too, to go back.
             JVCompactWindow *compact = window->compactWindow();
             // The offscreen platform does not activate the window by itself. A shortcut belongs
             // to the active window, so the test activates the compact window and waits until that
             // has happened.
             QApplication::setActiveWindow(compact);
             ASSERT_TRUE(
                 jvtest::waitUntil([&] { return QApplication::activeWindow() == compact; }));
             QTest::keySequence(compact, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
             EXPECT_FALSE(window->isCompactMode());
         }},
        {"Ctrl+S",
         QKeySequence(Qt::CTRL | Qt::Key_S),
         [&] {
             // Checked first, as otherwise a document without changes would pass the check after
             // the key even if nothing had been saved.
             ASSERT_TRUE(episode->isDocumentEdited());
             press(QKeySequence(Qt::CTRL | Qt::Key_S));
             EXPECT_FALSE(episode->isDocumentEdited());
         }},
        {"Ctrl+Shift+S",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
         [&] {
             // Has to exist before the key is pressed: the press does not return until the file
             // dialog has been closed, and this object is what closes it.
             DialogAnswer cancel;
             press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
             EXPECT_EQ(cancel.seenClass(), QStringLiteral("QFileDialog"));
         }},
        {"Ctrl+O",
         QKeySequence(Qt::CTRL | Qt::Key_O),
         [&] {
             DialogAnswer cancel;
             press(QKeySequence(Qt::CTRL | Qt::Key_O));
             EXPECT_EQ(cancel.seenClass(), QStringLiteral("QFileDialog"));
         }},
        {"Ctrl+,",
         QKeySequence(Qt::CTRL | Qt::Key_Comma),
         [&] {
             press(QKeySequence(Qt::CTRL | Qt::Key_Comma));
             ASSERT_TRUE(app().preferencesWindow());
             EXPECT_TRUE(app().preferencesWindow()->isVisible());
             // Closed again so that it does not stay in front of the document for the keys that
             // follow.
             app().preferencesWindow()->close();
         }},
        {"Ctrl+Q",
         QKeySequence(Qt::CTRL | Qt::Key_Q),
         [&] {
             // While recording, Quit says why it cannot (the quit itself: QuitWhileRecording...).
             ASSERT_TRUE(episode->isRecording());
             press(QKeySequence(Qt::CTRL | Qt::Key_Q));
             EXPECT_TRUE(window->isShowingQuitRefused());
             // Answers the bar, so the document goes on recording and is free for the remaining
             // entries.
             window->keepRecordingButton()->click();
         }},
        {"Ctrl+N",
         QKeySequence(Qt::CTRL | Qt::Key_N),
         [&] {
             press(QKeySequence(Qt::CTRL | Qt::Key_N));
             EXPECT_EQ(documents().documents().size(), 2);
         }},
        {"Ctrl+W",
         QKeySequence(Qt::CTRL | Qt::Key_W),
         [&] {
             // The document that Ctrl+N opened is the last in the list. The press helper would
             // focus the episode and close that instead, so the key goes straight to the other
             // window.
             const auto untitled = documents().documents().last();
             JVChapterDocumentWindow *other = focus(untitled);
             QTest::keySequence(other->tableView(), QKeySequence(Qt::CTRL | Qt::Key_W));
             EXPECT_EQ(documents().documents(), QList{episode});
         }},
    };

    QStringList tested;
    // A failed ASSERT inside an entry leaves that entry's function and not this loop. The trace
    // tells which key a failure belongs to.
    for (const Key &key : table) {
        SCOPED_TRACE(key.text);
        key.pressAndCheck();
        tested << QString::fromLatin1(key.text);
    }
    QStringList promised = readmeKeys();
    ASSERT_FALSE(promised.isEmpty());
    promised.sort();
    tested.sort();
    // Compared as sorted lists, so order does not matter but content does, both ways: a key in the
    // README without an entry here fails, and so does an entry the README does not list.
    EXPECT_EQ(promised, tested);
}

// Delete removes the selected chapter from the chapter table only: not while its title is
// being typed, and not while the templates have the focus.
TEST_F(LiveKeysTest, DeleteActsOnlyOnTheChapterTable)
{
    const auto document = documents().newDocument();
    document->templateViewController().importFromStrings({QStringLiteral("- Intro\n- News")});
    JVChapterDocumentWindow *window = focus(document);
    window->recordAction()->trigger();
    // The new chapter opens its title, which gives the test an editor inside the chapter table.
    window->blankChapterAction()->trigger();
    QLineEdit *editor = openEditor(window->tableView());
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, QStringLiteral("Headlines"));
    // Home puts the cursor before the first letter, so Delete has a character to remove:
    // "Headlines" becomes "eadlines" and the chapter stays.
    QTest::keyClick(editor, Qt::Key_Home);
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_EQ(editor->text(), QStringLiteral("eadlines"));
    EXPECT_EQ(document->chapterManager().count(), 1);
    QTest::keyClick(editor, Qt::Key_Return);

    window->setDrawerOpen(true);
    QTableView *templates = window->drawer()->tableView();
    templates->setFocus();
    ASSERT_TRUE(jvtest::waitUntil([&] { return templates->hasFocus(); }));
    // With the focus in the templates, the key must leave the chapters alone, although a chapter
    // may still be selected.
    QTest::keyClick(templates, Qt::Key_Delete);
    EXPECT_EQ(document->chapterManager().count(), 1);

    // Same key, same chapter: with the focus back in the chapter table it now deletes. This shows
    // that the two checks before it did not pass merely because the key was dead.
    focus(document);
    QTest::keyClick(window->tableView(), Qt::Key_Delete);
    EXPECT_EQ(document->chapterManager().count(), 0);
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Delete Chapter"));
}

// Ctrl+Backspace, which is Delete Last Chapter too, deletes the word before the cursor while
// the host types: in the chapter table, the templates drawer and the compact window, no
// chapter goes. The compact window takes Undo and Redo for a slip in the show.
TEST_F(LiveKeysTest, DeletingAWordWhileTypingLeavesTheChaptersAlone)
{
    const auto document = documents().newDocument();
    document->templateViewController().importFromStrings({QStringLiteral("- Intro\n- News")});
    JVChapterDocumentWindow *window = focus(document);
    window->recordAction()->trigger();
    window->blankChapterAction()->trigger();
    // Two chapters, so that a wrong Delete Last Chapter shows as a count of 1 in the helper below.
    window->blankChapterAction()->trigger();
    const auto typeAndDeleteAWord = [&](QLineEdit *editor) {
        ASSERT_TRUE(editor);
        editor->setFocus();
        // Clears the way for the typed text whatever the field held before, such as the title
        // "Intro" in the templates.
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Head lines"));
        // Takes the word before the cursor: "Head lines" becomes "Head ", with the space kept.
        QTest::keyClick(editor, Qt::Key_Backspace, Qt::ControlModifier);
        EXPECT_EQ(editor->text(), QStringLiteral("Head "));
        EXPECT_EQ(document->chapterManager().count(), 2);
    };
    // Finds the column by its heading, so the test does not depend on the order of the columns.
    // Gives -1 when no column is called "Title".
    const auto titleColumn = [](QTableView *table) {
        for (int column = 0; column < table->model()->columnCount(); ++column) {
            if (table->model()->headerData(column, Qt::Horizontal) == QStringLiteral("Title"))
                return column;
        }
        return -1;
    };
    {
        SCOPED_TRACE("chapter table");
        typeAndDeleteAWord(openEditor(window->tableView()));
        // Hands in the text that is still in the open cell, so the title can be read from the
        // document afterwards.
        window->commitPendingEdits();
        EXPECT_EQ(document->chapterManager().lastChapter()->title(), QStringLiteral("Head "));
    }
    {
        SCOPED_TRACE("templates drawer");
        window->setDrawerOpen(true);
        QTableView *templates = window->drawer()->tableView();
        ASSERT_GE(titleColumn(templates), 0);
        templates->edit(templates->model()->index(0, titleColumn(templates)));
        typeAndDeleteAWord(openEditor(templates));
    }
    {
        SCOPED_TRACE("compact window");
        menuItem(window, QStringLiteral("View"), QStringLiteral("Compact Mode"))->trigger();
        JVCompactWindow *compact = window->compactWindow();
        ASSERT_TRUE(compact);
        ASSERT_TRUE(jvtest::waitUntil([&] { return compact->isVisible(); }));
        QApplication::setActiveWindow(compact);
        ASSERT_TRUE(jvtest::waitUntil([&] { return QApplication::activeWindow() == compact; }));
        // In the compact window Ctrl+E brings up its typing field, which is waited for before text
        // is sent to it.
        QTest::keySequence(compact, QKeySequence(Qt::CTRL | Qt::Key_E));
        ASSERT_TRUE(jvtest::waitUntil([&] { return compact->typingField()->isVisible(); }));
        typeAndDeleteAWord(compact->typingField());
        QTest::keyClick(compact->typingField(), Qt::Key_Return);
        // The pointer is kept, so the checks after undo and redo look at the same chapter.
        const JVChapterPtr last = document->chapterManager().lastChapter();
        EXPECT_EQ(last->title(), QStringLiteral("Head "));
        // Closes the open undo group before the keys are pressed in the compact window. One undo
        // then empties the title and one redo brings "Head " back.
        document->undoManager().closeGroup();
        QTest::keyClick(compact, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(last->title(), QString());
        QTest::keyClick(compact, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(last->title(), QStringLiteral("Head "));
    }
}

// The window says when OSC cannot have the port the host set (controllers set to it get no
// answer), and stops once the port is taken.
TEST_F(LiveKeysTest, TheWindowSaysWhenOscCannotHaveItsPort)
{
    const auto document = documents().newDocument();
    JVChapterDocumentWindow *window = focus(document);
    auto squatter = std::make_unique<QUdpSocket>();
    // Port 0 lets the system pick a free port. DontShareAddress keeps it for this socket alone, so
    // the application's own attempt to bind it has to fail.
    ASSERT_TRUE(squatter->bind(QHostAddress::LocalHost, 0, QUdpSocket::DontShareAddress));
    const quint16 wanted = squatter->localPort();
    // Changing the setting is enough to make the application try the port; the window reports the
    // failure a moment later.
    JVSettingsManager::setOSCPort(wanted);
    JVMessageBar *bar = window->receivingProblemBar();
    ASSERT_TRUE(jvtest::waitUntil([&] { return bar->isVisible(); }));
    EXPECT_TRUE(bar->text().contains(QString::number(wanted))) << bar->text().toStdString();
    // Frees the port. Nothing else is called before the bar goes, so the application must try
    // again on its own.
    squatter.reset();
    ASSERT_TRUE(jvtest::waitUntil([&] { return !bar->isVisible(); }));
    EXPECT_EQ(app().oscController()->inPort(), wanted);
    // Puts the port back to 0, since the setting would otherwise carry over into the tests that
    // follow.
    JVSettingsManager::setOSCPort(0);
}

// A time the host typed that cannot be read stays in its cell after its alert; the chapter
// key pressed on cue then stamps a chapter each time, and the alert is not shown again.
TEST_F(LiveKeysTest, ARefusedTimeLeftInItsCellTakesNoChapterKey)
{
    // Overrides the alert so that it is counted instead of shown, and keeps the rest of the
    // pretended environment.
    struct CountingAlerts : InFront
    {
        int alerts = 0;
        void runAlert(const QString &, const QString &) override { ++alerts; }
    } counting;
    JVDocumentEnvironment::install(&counting);
    const auto document = documents().newDocument();
    JVChapterDocumentWindow *window = focus(document);
    window->recordAction()->trigger();
    window->blankChapterAction()->trigger();
    // Leaves the title that opened with the new chapter, so that the time cell can be edited.
    QTest::keyClick(openEditor(window->tableView()), Qt::Key_Escape);
    QTableView *table = window->tableView();
    table->edit(table->model()->index(0, JVChapterTableModel::columnOf(QStringLiteral("time"))));
    QLineEdit *editor = openEditor(table);
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("abc"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The alert may come after the key press has returned, so its arrival is waited for.
    ASSERT_TRUE(jvtest::waitUntil([&] { return counting.alerts == 1; }));
    for (int press = 1; press <= 3; ++press) {
        SCOPED_TRACE(press);
        // Where the keyboard is after the alert: the cell that came back with the text.
        editor = openEditor(table);
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->text(), QStringLiteral("abc"));
        // Sent to the cell's editor itself. The chapter key must get past it although the refused
        // text can neither be accepted nor thrown away.
        QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
        // One chapter was there already, so the three presses give counts of 2, 3 and 4.
        ASSERT_TRUE(
            jvtest::waitUntil([&] { return document->chapterManager().count() == 1 + press; }));
        // Runs what is still queued, so a second alert caused by this press is counted before the
        // final check.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(counting.alerts, 1);
    // The counting environment is a local variable, so the fixture's own is put back before it
    // goes out of scope.
    JVDocumentEnvironment::install(&inFront);
}

// A key the host sets wins; the default it takes from another command steps aside, and none of
// the defaults becomes a global hotkey.
TEST_F(LiveKeysTest, TheHostsKeysWinOverTheDefaults)
{
    // With default keys alone there is no hotkey controller at all, which shows that none of them
    // has been registered outside the window.
    EXPECT_FALSE(JVSettingsManager::globalHotkeys());
    EXPECT_EQ(app().hotkeyController(), nullptr);

    const auto document = documents().newDocument();
    JVChapterDocumentWindow *window = focus(document);
    QAction *toggle = menuItem(window, QStringLiteral("Chapters"), "Start or Pause Recording");
    QAction *removeLast = menuItem(window, QStringLiteral("Chapters"), "Delete Last Chapter");
    ASSERT_TRUE(toggle && removeLast);
    EXPECT_EQ(toggle->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));

    // Settings hold a key as a map, not as a QKeySequence. An empty map would mean that the key
    // could not be converted.
    const QVariantMap ctrlR =
        JVKeyCombo::keyComboForKeySequence(QKeySequence(Qt::CTRL | Qt::Key_R));
    ASSERT_FALSE(ctrlR.isEmpty());
    // Gives Ctrl+R, the default for starting and pausing, to Delete Last Chapter. The window that
    // is already open has to take this up at once.
    JVSettingsManager::setKeyComboForKey(ctrlR, JVSettingsManager::RemoveLastChapterKeyCombo);
    EXPECT_EQ(removeLast->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    // Qt triggers neither of two actions that share a shortcut in the same window, so the default
    // has to be cleared and not merely outranked.
    EXPECT_TRUE(toggle->shortcut().isEmpty());
    // The tool tip loses its "(Ctrl+R)" together with the shortcut.
    EXPECT_EQ(window->recordAction()->toolTip(),
              QStringLiteral("Start or pause the recording clock"));

    window->recordAction()->trigger();
    window->addAction()->trigger();
    QTest::keyClick(openEditor(window->tableView()), Qt::Key_Escape);
    focus(document);
    // The key is pressed for real: the chapter goes and the recording runs on. Had the old default
    // still been active, the document would be paused.
    QTest::keySequence(window->tableView(), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_EQ(document->chapterManager().count(), 0);
    EXPECT_TRUE(document->isRecording());

    // Taking the chosen key away brings back both defaults: Ctrl+R for recording and
    // Ctrl+Backspace for deleting.
    JVSettingsManager::removeKeyComboForKey(JVSettingsManager::RemoveLastChapterKeyCombo);
    EXPECT_EQ(toggle->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_EQ(removeLast->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Backspace));
}

// A key the host chose that holds Alt is the command it was given to, not Add with Alt held:
// the next template's title, and the automatic chapter of a resume from the drawer too.
TEST_F(LiveKeysTest, AChosenKeyWithAltTakesTheNextTemplate)
{
    // Chapters are now added on start and on resume, so a press of the recording key takes a
    // template as well. SetUp() turns the first setting off again for the next test; the second is
    // reset at the end of this one.
    JVSettingsManager::setCreateNewChapterOnStart(true);
    JVSettingsManager::setCreateNewChapterAfterPause(true);
    const auto keyCombo = [](QKeyCombination key) {
        return JVKeyCombo::keyComboForKeySequence(QKeySequence(key));
    };
    // Both keys contain Alt on purpose. Alt held together with Add has a meaning of its own, and
    // that must not spill over to a chosen key that happens to include it.
    JVSettingsManager::setKeyComboForKey(keyCombo(Qt::CTRL | Qt::ALT | Qt::Key_N),
                                         JVSettingsManager::NewChapterKeyCombo);
    JVSettingsManager::setKeyComboForKey(keyCombo(Qt::CTRL | Qt::ALT | Qt::Key_P),
                                         JVSettingsManager::ToggleRecordingKeyCombo);
    const auto document = documents().newDocument();
    document->templateViewController().importFromStrings(
        {QStringLiteral("- Intro\n- News\n- Weather")});
    JVChapterDocumentWindow *window = focus(document);
    ASSERT_TRUE(window);
    const auto press = [&](QKeyCombination key) {
        // Each key in the table, as a host types it after leaving a title (one opens on each
        // new chapter; none after a pause).
        for (QLineEdit *editor : window->tableView()->viewport()->findChildren<QLineEdit *>()) {
            // Hidden editors may still be among the children of the viewport, so just the visible
            // one gets the Escape.
            if (editor->isVisible())
                QTest::keyClick(editor, Qt::Key_Escape);
        }
        focus(document);
        QTest::keySequence(window->tableView(), QKeySequence(key));
    };
    // The start makes the first chapter from "Intro". The next press of the chapter key takes
    // "News", the pause takes nothing, and the resume takes "Weather".
    press(Qt::CTRL | Qt::ALT | Qt::Key_P);
    ASSERT_TRUE(document->isRecording());
    clock.advance(5.0);
    press(Qt::CTRL | Qt::ALT | Qt::Key_N);
    clock.advance(5.0);
    press(Qt::CTRL | Qt::ALT | Qt::Key_P);
    ASSERT_FALSE(document->isRecording());
    press(Qt::CTRL | Qt::ALT | Qt::Key_P);
    EXPECT_EQ(titles(*document), (QStringList{"Intro", "News", "Weather"}));
    window->recordAction()->trigger();
    // SetUp() does not reset this setting, so it is turned off here for the tests that follow.
    JVSettingsManager::setCreateNewChapterAfterPause(false);
}

// Every menu item has an access key of its own in its menu; the toolbar's tooltips name the
// keys; what cannot act is disabled; the button and the undo step use the same verb.
TEST_F(LiveKeysTest, MenusToolTipsAndWordsAgree)
{
    const auto document = documents().newDocument();
    JVChapterDocumentWindow *window = focus(document);
    // A std::function, because the check calls itself for submenus and a plain lambda has no name
    // to call itself by.
    std::function<void(QMenu *, const QString &)> checkMenu = [&](QMenu *menu,
                                                                  const QString &path) {
        // Menus bring their items up to date when they are about to show. The signal is sent by
        // hand, as the menus are not opened here.
        emit menu->aboutToShow();
        QString keys;
        for (QAction *item : menu->actions()) {
            if (item->isSeparator())
                continue;
            const QString where = path + QStringLiteral(" > ") + item->text();
            // Picks the character after the ampersand: "&File" gives "F", which is then compared
            // in lower case.
            const QRegularExpressionMatch key =
                QRegularExpression(QStringLiteral("&([^&])")).match(item->text());
            ASSERT_TRUE(key.hasMatch()) << where.toStdString();
            const QChar letter = key.captured(1).at(0).toLower();
            // The letters are collected for one menu at a time. A submenu starts with an empty
            // set, so it may use a letter that its parent uses too.
            EXPECT_FALSE(keys.contains(letter)) << where.toStdString();
            keys += letter;
            if (item->menu())
                checkMenu(item->menu(), where);
        }
    };
    QString barKeys;
    for (QAction *top : window->menuBar()->actions()) {
        ASSERT_TRUE(top->menu());
        EXPECT_TRUE(top->text().contains(QLatin1Char('&'))) << top->text().toStdString();
        checkMenu(top->menu(), top->text());
    }

    EXPECT_EQ(window->recordAction()->toolTip(),
              QStringLiteral("Start or pause the recording clock (Ctrl+R)"));
    EXPECT_TRUE(window->addAction()->toolTip().endsWith(QStringLiteral("(Ctrl+Return)")));
    EXPECT_TRUE(
        window->blankChapterAction()->toolTip().endsWith(QStringLiteral("(Ctrl+Shift+Return)")));
    // "Del" is how Qt writes the Delete key in a shortcut text.
    EXPECT_TRUE(window->removeAction()->toolTip().endsWith(QStringLiteral("(Del)")));
    EXPECT_TRUE(window->drawerAction()->toolTip().endsWith(QStringLiteral("(Ctrl+Shift+T)")));
    EXPECT_TRUE(window->compactAction()->toolTip().endsWith(QStringLiteral("(Ctrl+Shift+M)")));

    QAction *add = menuItem(window, QStringLiteral("Chapters"), QStringLiteral("Add Chapter"));
    QAction *blank =
        menuItem(window, QStringLiteral("Chapters"), QStringLiteral("New Blank Chapter"));
    ASSERT_TRUE(add && blank);
    // While the clock stands still there is no time to stamp, so adding is off in the menu and in
    // the toolbar alike. It comes on with the recording and goes off again with the pause.
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(blank->isEnabled());
    EXPECT_FALSE(window->addAction()->isEnabled());
    window->recordAction()->trigger();
    EXPECT_TRUE(add->isEnabled());
    EXPECT_TRUE(blank->isEnabled());
    window->recordAction()->trigger();
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(window->blankChapterAction()->isEnabled());

    // The toolbar's "Delete", the menu's "Delete Selected Chapter" and the undo step "Delete
    // Chapter" share one verb; a change to one wording should be made to the others.
    EXPECT_EQ(window->removeAction()->text(), QStringLiteral("Delete"));
    EXPECT_TRUE(menuItem(window, QStringLiteral("Chapters"), "Delete Selected Chapter"));
}

// A host without a mouse prepares the running order from the Templates menu: each item does
// what the drawer's button does, and is disabled while it could not act.
TEST_F(LiveKeysTest, TheTemplatesMenuPreparesTheRunningOrder)
{
    const auto document = documents().newDocument();
    JVChapterDocumentWindow *window = focus(document);
    ASSERT_FALSE(window->isDrawerOpen());
    QAction *templatesMenu = nullptr;
    for (QAction *top : window->menuBar()->actions()) {
        if (withoutAccessKeys(top->text()) == QStringLiteral("Templates"))
            templatesMenu = top;
    }
    ASSERT_TRUE(templatesMenu && templatesMenu->menu());
    JVTemplatesViewController &controller = document->templateViewController();
    const auto templateTitles = [&] {
        return jvtest::titlesOf(controller.chapterManager());
    };

    // One menu item with its two states: a step after which it must be disabled, a step after
    // which it must be enabled, and the check of what it did.
    struct Case
    {
        const char *item;
        // Leaves the item with nothing to act on; null for an item that can always act.
        std::function<void()> leaveNothingToDo;
        std::function<void()> giveItWork;
        std::function<void()> checkWhatItDid;
    };
    // The cases build on each other. The import leaves News and Weather, the second case puts
    // Sport between them, and the third removes row 2, which is Weather by then.
    const QList<Case> cases = {
        {"Import Running Order from Clipboard",
         [&] { QApplication::clipboard()->clear(); },
         [&] {
             // The link on the third line belongs to the Weather entry above it, so two templates
             // come out and not three.
             QApplication::clipboard()->setText(
                 QStringLiteral("- News\n- Weather\nhttps://example.org/weather\n"));
         },
         [&] {
             EXPECT_EQ(templateTitles(), QStringList({"News", "Weather"}));
             EXPECT_EQ(window->drawer()->importStatus()->text(),
                       QStringLiteral("Imported 2 templates from the clipboard."));
             EXPECT_TRUE(window->drawer()->importStatus()->isVisibleTo(window));
         }},
        {"Add Template",
         nullptr,
         [&] {
             // Starts with the drawer closed, to show that the item opens it. Selecting row 0
             // decides where the new template goes: right after News.
             window->setDrawerOpen(false);
             controller.selectRow(0);
         },
         [&] {
             // After the selected one, its title open for typing.
             QLineEdit *editor = openEditor(window->drawer()->tableView());
             ASSERT_TRUE(editor);
             EXPECT_TRUE(jvtest::waitUntil([&] { return editor->hasFocus(); }));
             QTest::keyClicks(editor, QStringLiteral("Sport"));
             QTest::keyClick(editor, Qt::Key_Return);
             // Waits for the typed title to reach the templates after Return; the streamed text
             // shows the actual list when it does not.
             EXPECT_TRUE(jvtest::waitUntil([&] {
                 return templateTitles() == QStringList({"News", "Sport", "Weather"});
             })) << templateTitles().join(QLatin1Char('|')).toStdString();
         }},
        {"Remove Selected Template",
         [&] { window->setDrawerOpen(false); },
         [&] {
             // The row is selected with the drawer open, because the item is disabled while the
             // drawer is closed.
             window->setDrawerOpen(true);
             controller.selectRow(2);
         },
         [&] {
             EXPECT_EQ(templateTitles(), QStringList({"News", "Sport"}));
         }},
    };

    QMenu *menu = templatesMenu->menu();
    for (const Case &test : cases) {
        SCOPED_TRACE(test.item);
        QAction *item =
            menuItem(window, QStringLiteral("Templates"), QString::fromLatin1(test.item));
        ASSERT_TRUE(item);
        if (test.leaveNothingToDo) {
            test.leaveNothingToDo();
            // The items are enabled or disabled when the menu is about to show, so the signal is
            // needed before isEnabled() is read.
            emit menu->aboutToShow();
            EXPECT_FALSE(item->isEnabled());
        }
        test.giveItWork();
        emit menu->aboutToShow();
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
        // Also when it was closed, to show what the item did.
        EXPECT_TRUE(window->isDrawerOpen());
        test.checkWhatItDid();
    }
    // Changes to the templates count as changes to the document, although no chapter was touched.
    EXPECT_TRUE(document->isDocumentEdited());
}

// F6 takes the focus from one table to the other (Tab stays with the cells of a row), opening
// the drawer; what was typed in the cell it leaves is handed in.
TEST_F(LiveKeysTest, F6MovesTheFocusBetweenTheChaptersAndTheTemplates)
{
    const auto document = documents().newDocument();
    document->templateViewController().importFromStrings({QStringLiteral("- Intro\n- News")});
    JVChapterDocumentWindow *window = focus(document);
    ASSERT_FALSE(window->isDrawerOpen());
    QTableView *chapters = window->tableView();
    QTableView *templates = window->drawer()->tableView();
    QAction *goTo =
        menuItem(window, QStringLiteral("Templates"), QStringLiteral("Go to Templates"));
    ASSERT_TRUE(goTo);
    // The action knows the menu it was added to. Going through it gives the menu whose aboutToShow
    // signal updates this item's text.
    QMenu *menu = goTo->associatedObjects().isEmpty()
                      ? nullptr
                      : qobject_cast<QMenu *>(goTo->associatedObjects().first());
    ASSERT_TRUE(menu);

    window->recordAction()->trigger();
    window->blankChapterAction()->trigger();
    QLineEdit *title = openEditor(chapters);
    ASSERT_TRUE(title);
    QTest::keyClicks(title, QStringLiteral("Cold open"));
    // Sent to the open title editor, which has the focus at that moment, not to the table behind
    // it.
    QTest::keySequence(title, QKeySequence(Qt::Key_F6));
    ASSERT_TRUE(jvtest::waitUntil([&] { return templates->hasFocus(); }));
    EXPECT_TRUE(window->isDrawerOpen());
    // The typed title has reached the document without a Return: moving the focus by F6 hands it
    // in.
    EXPECT_EQ(titles(*document), QStringList{"Cold open"});
    // The item's text names the place it leads to, and it is brought up to date when the menu is
    // about to show.
    emit menu->aboutToShow();
    EXPECT_EQ(withoutAccessKeys(goTo->text()), QStringLiteral("Go to Chapters"));

    // Back from a template being typed, which is handed in too.
    QTest::keyClick(templates, Qt::Key_F2);
    QLineEdit *templateTitle = openEditor(templates);
    ASSERT_TRUE(templateTitle);
    QTest::keyClicks(templateTitle, QStringLiteral("Welcome"));
    QTest::keySequence(templateTitle, QKeySequence(Qt::Key_F6));
    ASSERT_TRUE(jvtest::waitUntil([&] { return chapters->hasFocus(); }));
    // Row 0 held "Intro"; the typed text has replaced it.
    EXPECT_EQ(document->templateViewController().cellValue(QStringLiteral("title"), 0),
              QStringLiteral("Welcome"));
    EXPECT_TRUE(window->isDrawerOpen());
    emit menu->aboutToShow();
    EXPECT_EQ(withoutAccessKeys(goTo->text()), QStringLiteral("Go to Templates"));
}

// The compact window shows the show at a glance and drives it; its clock, and the main
// window's, grow with their windows; both say whether the show records.
TEST_F(LiveKeysTest, CompactWindowFollowsAndDrivesTheShow)
{
    const auto document = documents().newDocument();
    document->templateViewController().importFromStrings({QStringLiteral("- Intro\n- News")});
    JVChapterDocumentWindow *window = focus(document);
    QAction *mode = menuItem(window, QStringLiteral("View"), QStringLiteral("Compact Mode"));
    ASSERT_TRUE(mode);
    mode->trigger();
    JVCompactWindow *compact = window->compactWindow();
    ASSERT_TRUE(compact);
    ASSERT_TRUE(jvtest::waitUntil([&] { return compact->isVisible(); }));
    EXPECT_TRUE(window->compactAction()->isChecked());
    EXPECT_TRUE(compact->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The flags word holds the window type as well as single hints. The mask keeps the type bits,
    // so they can be compared with Qt::Tool as a whole.
    EXPECT_EQ(compact->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(compact->nextLabel()->toolTip(), QStringLiteral("Next: Intro"));
    EXPECT_EQ(compact->recordButton()->text(), QStringLiteral("Start"));
    EXPECT_FALSE(compact->addButton()->isEnabled());

    compact->recordButton()->click();
    EXPECT_TRUE(document->isRecording());
    EXPECT_EQ(compact->recordButton()->text(), QStringLiteral("Pause"));
    EXPECT_EQ(compact->stateLabel()->text(), QStringLiteral("Recording"));
    EXPECT_EQ(window->stateLabel()->text(), QStringLiteral("Recording"));
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("\u2014 Recording \u2014")));
    // Reads the colour the label is really drawn with, from the palette role it uses for its text.
    const auto textColour = [](QLabel *label) {
        return label->palette().color(label->foregroundRole());
    };
    const QColor red = textColour(compact->clockLabel());
    // Hue is an angle from 0 to 359 and red lies where it wraps round, so both ends count as red.
    // The saturation check, on a scale up to 255, keeps a pale or grey colour from passing.
    EXPECT_TRUE(red.hue() < 10 || red.hue() > 350) << red.name().toStdString();
    EXPECT_GT(red.saturation(), 150);
    EXPECT_EQ(textColour(window->clockLabel()), red);
    EXPECT_EQ(textColour(window->stateLabel()), red);

    // 65 seconds read as 00:01:05.0. The labels follow on their next update, so the text is waited
    // for.
    clock.advance(65.0);
    ASSERT_TRUE(jvtest::waitUntil(
        [&] { return compact->clockLabel()->text() == QStringLiteral("00:01:05.0"); }));
    EXPECT_EQ(window->clockLabel()->text(), compact->clockLabel()->text());
    // Takes "Intro" from the templates, so the label for what comes next moves on to "News".
    compact->addButton()->click();
    EXPECT_EQ(compact->chapterLabel()->toolTip(), QStringLiteral("Intro"));
    // Unsaved changes are marked in both titles.
    EXPECT_TRUE(compact->windowTitle().contains(QStringLiteral("[*]")));
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_TRUE(compact->isWindowModified());
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_EQ(compact->nextLabel()->toolTip(), QStringLiteral("Next: News"));
    // Three seconds after the chapter was added, its own duration reads 00:00:03, while the show's
    // clock stands at 68 seconds.
    clock.advance(3.0);
    ASSERT_TRUE(jvtest::waitUntil(
        [&] { return compact->chapterDurationLabel()->text() == QStringLiteral("00:00:03"); }));

    compact->recordButton()->click();
    EXPECT_FALSE(document->isRecording());
    EXPECT_EQ(compact->recordButton()->text(), QStringLiteral("Resume"));
    EXPECT_EQ(window->recordAction()->text(), QStringLiteral("Resume"));
    EXPECT_EQ(compact->stateLabel()->text(), QStringLiteral("Paused"));
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("\u2014 Paused \u2014")));
    const QColor amber = textColour(compact->clockLabel());
    // Amber lies between red and yellow on the hue circle, well away from the range accepted as
    // red above.
    EXPECT_GE(amber.hue(), 30);
    EXPECT_LE(amber.hue(), 50);
    EXPECT_FALSE(compact->addButton()->isEnabled());

    // Larger windows, larger clocks; the clock's text always fits its room.
    const auto clockSize = [](QLabel *label) {
        return label->font().pointSizeF();
    };
    // The size is waited for before the font is read, as the font follows the window's new size.
    compact->resize(260, 200);
    ASSERT_TRUE(jvtest::waitUntil([&] { return compact->width() == 260; }));
    const double small = clockSize(compact->clockLabel());
    compact->resize(640, 420);
    ASSERT_TRUE(jvtest::waitUntil([&] { return compact->width() == 640; }));
    // The width grows from 260 to 640, about 2.5 times. The text must grow by more than 1.8 times,
    // which leaves some room for margins and rounding.
    EXPECT_GT(clockSize(compact->clockLabel()), small * 1.8);
    const QFontMetrics metrics(compact->clockLabel()->font());
    EXPECT_LE(metrics.horizontalAdvance(compact->clockLabel()->text()),
              compact->clockLabel()->width());

    window->resize(1100, 600);
    ASSERT_TRUE(jvtest::waitUntil([&] { return window->width() == 1100; }));
    const double mainSmall = clockSize(window->clockLabel());
    window->resize(1700, 900);
    ASSERT_TRUE(jvtest::waitUntil([&] { return window->width() == 1700; }));
    // From 1100 to 1700 the main window grows about 1.5 times, and its clock must grow by more
    // than 1.4.
    EXPECT_GT(clockSize(window->clockLabel()), mainSmall * 1.4);
    // 65 and 3 seconds make 68, so this is the text the clock shows now; it has to fit into the
    // label at the larger font.
    EXPECT_GE(
        window->clockLabel()->width(),
        QFontMetrics(window->clockLabel()->font()).horizontalAdvance(QStringLiteral("00:01:08.0")));

    // Closing the compact window leaves the mode.
    compact->close();
    EXPECT_FALSE(window->isCompactMode());
    EXPECT_FALSE(mode->isChecked());
    EXPECT_FALSE(window->compactAction()->isChecked());
}

// `jelvane --compact` opens its windows in compact mode; remote commands then go to the
// document of the compact window in front.
TEST_F(LiveKeysTest, CompactAtLaunchAndRemoteCommandsFollowTheCompactWindow)
{
    const QString first = dir.filePath(QStringLiteral("First.jelvane"));
    const QString second = dir.filePath(QStringLiteral("Second.jelvane"));
    for (const QString &path : {first, second}) {
        // An empty document is written to each path, since the launch below opens files that
        // already exist.
        JVChapterDocument empty;
        ASSERT_TRUE(TextFile::writeAtomically(path, empty.documentData(), nullptr));
    }
    // Goes through the launch routine with both files, as if they had been named on the command
    // line; the last argument asks for compact mode.
    app().applicationDidFinishLaunching({first, second}, false, true);
    ASSERT_EQ(documents().documents().size(), 2);
    for (const auto &document : documents().documents()) {
        JVChapterDocumentWindow *window = documents().windowForDocument(document.get());
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->isCompactMode()) << document->displayName().toStdString();
    }
    const auto firstDocument = documents().documents().first();
    JVCompactWindow *compact = documents().windowForDocument(firstDocument.get())->compactWindow();
    // The first document's compact window is brought to the front, although the second file was
    // named last at launch. The remote command must follow the window, not the order of opening.
    QApplication::setActiveWindow(compact);
    ASSERT_TRUE(jvtest::waitUntil([&] { return QApplication::activeWindow() == compact; }));
    EXPECT_EQ(app().currentOrLastDocument(), firstDocument);
    // No controller is passed as the sender; the command is given its document by the window in
    // front.
    app().remoteControllerReceivedAction(nullptr, JVRemoteController::ToggleRecordingAction);
    EXPECT_TRUE(firstDocument->isRecording());
    EXPECT_FALSE(documents().documents().last()->isRecording());
}

// Closing a recording window asks first; keeping the recording keeps the window.
TEST_F(LiveKeysTest, ClosingARecordingWindowAsksFirst)
{
    const auto document = fileDocument(QStringLiteral("Closing.jelvane"));
    ASSERT_TRUE(document);
    const QString path = document->filePath();
    JVChapterDocumentWindow *window = focus(document);
    window->recordAction()->trigger();
    clock.advance(12.0);
    {
        // Set up before close(), which does not return until the question has been answered.
        DialogAnswer keep(QStringLiteral("Keep Recording"));
        // A false result means that the window refused to close, so the document and its recording
        // are still there.
        EXPECT_FALSE(window->close());
        EXPECT_TRUE(keep.answered());
        EXPECT_TRUE(
            keep.seenText().contains(QStringLiteral("\u201cClosing.jelvane\u201d is recording")))
            << keep.seenText().toStdString();
    }
    EXPECT_TRUE(document->isRecording());
    EXPECT_EQ(documents().documents(), QList{document});

    {
        DialogAnswer pause(QStringLiteral("Pause and Close"));
        EXPECT_TRUE(window->close());
        EXPECT_TRUE(pause.answered());
    }
    EXPECT_TRUE(documents().documents().isEmpty());
    // Read back from disk into a fresh document, which shows that closing saved the file and that
    // the 12 recorded seconds are in it.
    JVChapterDocument reread;
    QByteArray bytes;
    ASSERT_TRUE(TextFile::readAll(path, &bytes, nullptr));
    ASSERT_TRUE(reread.readDocumentData(bytes, nullptr));
    EXPECT_EQ(reread.duration(), 12.0);
}

// Save As completes a typed name with the extension, and asks before that name replaces a file
// the dialog never showed; a file another window has open is refused; the title follows.
TEST_F(LiveKeysTest, SaveAsNamesTheDocumentFileAndReplacesNothingUnasked)
{
    const QString kept = dir.filePath(QStringLiteral("Old.jelvane"));
    {
        // The file gets content of its own, so that an unwanted overwrite would show in the
        // comparison of bytes.
        JVChapterDocument other;
        other.templateViewController().importFromStrings({QStringLiteral("- Kept")});
        ASSERT_TRUE(TextFile::writeAtomically(kept, other.documentData(), nullptr));
    }
    QByteArray before;
    ASSERT_TRUE(TextFile::readAll(kept, &before, nullptr));

    const auto first = documents().newDocument();
    const auto second = documents().newDocument();
    EXPECT_EQ(first->displayName(), QStringLiteral("Untitled"));
    // The second new document is told apart by a number; the first one goes without.
    EXPECT_EQ(second->displayName(), QStringLiteral("Untitled 2"));
    second->templateViewController().importFromStrings({QStringLiteral("- New")});
    JVChapterDocumentWindow *window = documents().windowForDocument(second.get());

    {
        // "Old" does not exist, but "Old.jelvane" does. The question can therefore come only after
        // the name has been completed, and Cancel must leave both the file and the document's
        // empty path as they were.
        SaveAnswers answers(dir.filePath(QStringLiteral("Old")), {QStringLiteral("Cancel")});
        EXPECT_FALSE(documents().saveDocumentAs(*second));
        ASSERT_EQ(answers.seenTexts.size(), 1);
        EXPECT_TRUE(
            answers.seenTexts.first().contains(QStringLiteral("“Old.jelvane” already exists")));
    }
    QByteArray after;
    ASSERT_TRUE(TextFile::readAll(kept, &after, nullptr));
    EXPECT_EQ(after, before);
    EXPECT_TRUE(second->filePath().isEmpty());

    {
        // The ".2" is not an extension, so ".jelvane" is added after it. The empty list of buttons
        // means that no question is expected.
        SaveAnswers answers(dir.filePath(QStringLiteral("Show 1.2")), {});
        EXPECT_TRUE(documents().saveDocumentAs(*second));
        EXPECT_TRUE(answers.seenTexts.isEmpty());
    }
    EXPECT_EQ(second->filePath(), dir.filePath(QStringLiteral("Show 1.2.jelvane")));
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Show 1.2.jelvane")));
    // Saved and unchanged, then saved again under another name: the title follows at once.
    {
        // The document has no changes at this point, so the title cannot rely on a change of its
        // edited state to be refreshed.
        SaveAnswers answers(dir.filePath(QStringLiteral("Again")), {});
        EXPECT_TRUE(documents().saveDocumentAs(*second));
    }
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Again.jelvane")))
        << window->windowTitle().toStdString();

    // Opens the kept file in a window of its own, which sets up the refusal below.
    const auto open = documents().openDocument(kept);
    ASSERT_TRUE(open);
    {
        // Two boxes are expected: Replace agrees to overwrite the file, and OK acknowledges that
        // it cannot be done because the file is open elsewhere.
        SaveAnswers answers(dir.filePath(QStringLiteral("Old")),
                            {QStringLiteral("Replace"), QStringLiteral("OK")});
        EXPECT_FALSE(documents().saveDocumentAs(*second));
        ASSERT_EQ(answers.seenTexts.size(), 2);
        EXPECT_TRUE(answers.seenTexts.last().contains(QStringLiteral("open in another window")))
            << answers.seenTexts.last().toStdString();
    }
    // Even after Replace was chosen, the bytes on disk are the same and the document keeps its
    // former path.
    ASSERT_TRUE(TextFile::readAll(kept, &after, nullptr));
    EXPECT_EQ(after, before);
    EXPECT_EQ(second->filePath(), dir.filePath(QStringLiteral("Again.jelvane")));
}

// Opening the Edit menu while nothing can be undone greys Undo and Redo there, and takes
// nothing from their keys afterwards.
// The menu item and its Del key go with the last chapter, as the toolbar's Delete does.
TEST_F(LiveKeysTest, DeleteSelectedChapterFollowsTheList)
{
    const auto episode = fileDocument(QStringLiteral("Delete.jelvane"));
    ASSERT_TRUE(episode);
    JVChapterDocumentWindow *window = focus(episode);
    QAction *item = menuItem(window, QStringLiteral("Chapters"), "Delete Selected Chapter");
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->isEnabled());
    window->recordAction()->trigger();
    clock.advance(3.0);
    window->addAction()->trigger();
    EXPECT_TRUE(item->isEnabled());
    // Removed through the document and not through the menu, so the item has to follow the change
    // in the list itself.
    episode->removeLastChapter();
    EXPECT_FALSE(item->isEnabled());
    window->recordAction()->trigger();
}

TEST_F(LiveKeysTest, UndoKeysActAfterTheEditMenuShowedNothingToUndo)
{
    const auto episode = fileDocument(QStringLiteral("Undo.jelvane"));
    ASSERT_TRUE(episode);
    JVChapterDocumentWindow *window = focus(episode);
    QAction *undoItem = menuItem(window, QStringLiteral("Edit"), QStringLiteral("Undo"));
    ASSERT_TRUE(undoItem);
    QMenu *edit = undoItem->associatedObjects().isEmpty()
                      ? nullptr
                      : qobject_cast<QMenu *>(undoItem->associatedObjects().first());
    ASSERT_TRUE(edit);
    // The menu is really opened here, because showing it is what greys Undo when there is nothing
    // to undo.
    edit->popup(window->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(jvtest::waitUntil([&] { return edit->isVisible(); }));
    EXPECT_FALSE(undoItem->isEnabled());
    edit->hide();

    window->recordAction()->trigger();
    clock.advance(3.0);
    window->addAction()->trigger();
    ASSERT_EQ(titles(*episode).size(), 1);
    // Closes the group, so that the new chapter is a finished step which one undo can take back.
    episode->undoManager().closeGroup();
    focus(episode);
    // A disabled action does not react to its shortcut. If Undo stayed grey after the menu was
    // hidden, this key would do nothing.
    QTest::keySequence(window->tableView(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_TRUE(titles(*episode).isEmpty()) << "the chapter is undone";
    // Done again before the redo key, so that the undo just made is complete.
    episode->undoManager().closeGroup();
    QTest::keySequence(window->tableView(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    EXPECT_EQ(titles(*episode).size(), 1) << "and done again";
}

// A new chapter opens its title for typing. Until something is typed there, the undo keys are
// the document's: the first takes the chapter back. Once the host types, they undo and redo the
// typing first, and the document's step only when the title is as it opened.
TEST_F(LiveKeysTest, UndoKeysReachTheDocumentFromAnUntouchedTitleEditor)
{
    const auto episode = fileDocument(QStringLiteral("Editor.jelvane"));
    ASSERT_TRUE(episode);
    JVChapterDocumentWindow *window = focus(episode);
    window->recordAction()->trigger();
    // Keeps the start of the recording apart from the step that adds the first chapter.
    episode->undoManager().closeGroup();
    const QKeySequence undo(Qt::CTRL | Qt::Key_Z);
    const QKeySequence redo(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    // Adds a chapter as a step of its own and gives back its open title editor with the focus in
    // it, or null when no editor opened.
    const auto addChapter = [&]() -> QLineEdit * {
        clock.advance(3.0);
        window->addAction()->trigger();
        episode->undoManager().closeGroup();
        QLineEdit *editor = openEditor(window->tableView());
        if (editor)
            editor->setFocus();
        return editor;
    };

    QLineEdit *editor = addChapter();
    ASSERT_TRUE(editor);
    ASSERT_EQ(titles(*episode).size(), 1);
    // The editor has nothing of its own to undo, so the key goes on to the document and removes
    // the chapter together with the editor.
    QTest::keySequence(editor, undo);
    EXPECT_TRUE(titles(*episode).isEmpty()) << "the new chapter is undone";
    episode->undoManager().closeGroup();

    editor = addChapter();
    ASSERT_TRUE(editor);
    ASSERT_EQ(titles(*episode).size(), 1);
    // From here on the keys have two histories to choose from. The typing goes, comes back and
    // goes again; the undo after that finds the title as it opened and takes the chapter.
    QTest::keyClicks(editor, QStringLiteral("News"));
    QTest::keySequence(editor, undo);
    EXPECT_EQ(editor->text(), QString()) << "the typing is undone";
    QTest::keySequence(editor, redo);
    EXPECT_EQ(editor->text(), QStringLiteral("News")) << "and typed again";
    QTest::keySequence(editor, undo);
    ASSERT_EQ(titles(*episode).size(), 1) << "the chapter stays while the typing is undone";
    QTest::keySequence(editor, undo);
    EXPECT_TRUE(titles(*episode).isEmpty()) << "then the chapter goes";
    episode->undoManager().closeGroup();
    // The editor went with its chapter, so this key is sent to the table.
    QTest::keySequence(window->tableView(), redo);
    EXPECT_EQ(titles(*episode).size(), 1) << "and comes back";
}

// The Edit menu names what its Undo takes back: while the host types in a cell, that is the
// typing (handed in as its own step), not the step before it, and nothing is left to redo.
TEST_F(LiveKeysTest, TheEditMenuNamesTheTypingItsUndoTakesBack)
{
    const auto episode = fileDocument(QStringLiteral("Menu.jelvane"));
    ASSERT_TRUE(episode);
    JVChapterDocumentWindow *window = focus(episode);
    QAction *undoItem = menuItem(window, QStringLiteral("Edit"), QStringLiteral("Undo"));
    QAction *redoItem = menuItem(window, QStringLiteral("Edit"), QStringLiteral("Redo"));
    ASSERT_TRUE(undoItem && redoItem);
    QMenu *edit = qobject_cast<QMenu *>(undoItem->associatedObjects().value(0));
    ASSERT_TRUE(edit);
    // Opens the Edit menu and reports both items as the host would read them, with a fixed text
    // for a disabled Redo. The menu is left open, so the caller has to hide it.
    const auto shown = [&] {
        edit->popup(window->mapToGlobal(QPoint(10, 10)));
        EXPECT_TRUE(jvtest::waitUntil([&] { return edit->isVisible(); }));
        const QStringList texts{withoutAccessKeys(undoItem->text()),
                                redoItem->isEnabled() ? withoutAccessKeys(redoItem->text())
                                                      : QStringLiteral("(no redo)")};
        return texts;
    };

    window->recordAction()->trigger();
    clock.advance(3.0);
    window->addAction()->trigger();
    // Ends the step "Create Chapter", so that typing in the title afterwards is not joined to it.
    episode->undoManager().closeGroup();
    QLineEdit *editor = openEditor(window->tableView());
    ASSERT_TRUE(editor);
    EXPECT_EQ(shown(), QStringList({QStringLiteral("Undo Create Chapter"), "(no redo)"}))
        << "nothing typed yet";
    edit->hide();

    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("News"));
    // The text is still in the open cell, yet the menu already names it as the step to take back.
    EXPECT_EQ(shown(), QStringList({QStringLiteral("Undo Change Title"), "(no redo)"}));
    // Triggered while the menu is open, just as a click on the item would be.
    undoItem->trigger();
    edit->hide();
    episode->undoManager().closeGroup();
    ASSERT_EQ(episode->chapterManager().count(), 1) << "the chapter stays";
    // The title is empty again and the chapter is kept, so the undo took back the typing alone.
    EXPECT_EQ(episode->chapterManager().chapterAtIndex(0)->title(), QString());
    EXPECT_EQ(
        shown(),
        QStringList({QStringLiteral("Undo Create Chapter"), QStringLiteral("Redo Change Title")}));
    edit->hide();
}

// Quitting while a show records says why in the recording window and offers to pause; Pause
// and Quit then quits with everything saved.
TEST_F(LiveKeysTest, QuitWhileRecordingSaysWhyAndOffersToPause)
{
    const auto idle = fileDocument(QStringLiteral("Idle.jelvane"));
    const auto show = fileDocument(QStringLiteral("Show.jelvane"));
    ASSERT_TRUE(idle && show);
    const QString path = show->filePath();
    JVChapterDocumentWindow *window = focus(show);
    window->recordAction()->trigger();
    clock.advance(20.0);
    // The idle window is put in front, so the refused quit has to bring the recording window
    // forward itself.
    focus(idle);

    // Comes back instead of ending the program, because a document is recording. The idle document
    // stays open too: a refused quit closes nothing.
    app().terminate();
    EXPECT_EQ(documents().documents().size(), 2);
    EXPECT_TRUE(show->isRecording());
    ASSERT_TRUE(window->isShowingQuitRefused());
    EXPECT_TRUE(window->quitRefusedBar()->text().contains(
        QStringLiteral("\u201cShow.jelvane\u201d is recording")))
        << window->quitRefusedBar()->text().toStdString();
    // The reason is shown where the recording runs and not in the other window.
    EXPECT_FALSE(documents().windowForDocument(idle.get())->isShowingQuitRefused());
    ASSERT_TRUE(jvtest::waitUntil([&] { return QApplication::activeWindow() == window; }));

    // A pause by hand takes the bar away.
    window->recordAction()->trigger();
    EXPECT_FALSE(window->isShowingQuitRefused());
    // Recording again, so the second attempt to quit is refused as well and offers its button.
    window->recordAction()->trigger();
    clock.advance(10.0);

    app().terminate();
    ASSERT_TRUE(window->isShowingQuitRefused());
    // Pauses, saves and closes both documents. The file then holds 20 seconds from the first
    // stretch and 10 from the second, which makes 30.0.
    window->pauseAndQuitButton()->click();
    EXPECT_TRUE(documents().documents().isEmpty());
    JVChapterDocument reread;
    QByteArray bytes;
    ASSERT_TRUE(TextFile::readAll(path, &bytes, nullptr));
    ASSERT_TRUE(reread.readDocumentData(bytes, nullptr));
    EXPECT_EQ(reread.duration(), 30.0);
}

} // namespace

// As the application reads its environment and settings while it is built, they are prepared
// before that line. Whatever is specific to a single test is left to the fixture's SetUp().
int main(int argc, char **argv)
{
    // Test discovery and manual runs come without the tests' environment: stay off any display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // No desktop's platform theme: Qt's standard keys are then what a plain X session has.
    qunsetenv("QT_QPA_PLATFORMTHEME");
    // Declared before the application, so the folder is removed after the application has been
    // destroyed.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    UserDefaults::setStandardFile(home.filePath(QStringLiteral("settings.ini")));
    JVSettingsManager::setOSCAcceptFromNetwork(false);
    // The choice of event loop has to be made before the application is constructed. It is
    // withdrawn directly afterwards, with the result of this call handed on.
    const bool loopChosen = EventLoop::chooseQtsOwn();
    JVApplication app(argc, argv, {0, QStringList()});
    EventLoop::forgetChoice(loopChosen);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
