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
#include "osc/OscManager.h"
#include "remote/JVOSCController.h"
#include "remote/JVRemoteController.h"
#include "settings/JVSettingsManager.h"
#include "templates/JVTemplatesTableModel.h"
#include "templates/JVTemplatesViewController.h"
#include "views/JVChapterDocumentWindow.h"
#include "views/JVCompactWindow.h"
#include "views/JVTemplatesDrawer.h"

#include "AppTestSupport.h"
#include "TestWait.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>

// A live show through the whole application and its real windows: chapters arrive while the
// host types, files are written when they should be and only then, and remote commands reach
// the episode the host works in.

namespace {

JVApplication &app()
{
    return *JVApplication::sharedApplication();
}

JVDocumentController &documents()
{
    return app().documentController();
}

// A padded OSC string.
QByteArray oscString(QByteArray text)
{
    text.append('\0');
    while (text.size() % 4)
        text.append('\0');
    return text;
}

// The command at address with the float 1.0, as a button on a controller sends it.
QByteArray commandDatagram(const QByteArray &address)
{
    QByteArray datagram = oscString(address) + oscString(",f");
    const float one = 1.0f;
    quint32 bits;
    std::memcpy(&bits, &one, sizeof bits);
    bits = qToBigEndian(bits);
    datagram.append(reinterpret_cast<const char *>(&bits), sizeof bits);
    return datagram;
}

QByteArray newChapterDatagram()
{
    return commandDatagram("/jv/newChapter");
}

// The titles a status display was sent as "/jv/selectedChapterTitle", in order.
QStringList selectedTitlesReceived(QUdpSocket &display)
{
    static const QByteArray prefix = oscString("/jv/selectedChapterTitle") + oscString(",s");
    QStringList titles;
    while (display.hasPendingDatagrams()) {
        QByteArray datagram(static_cast<int>(display.pendingDatagramSize()), '\0');
        display.readDatagram(datagram.data(), datagram.size());
        if (datagram.startsWith(prefix)) {
            const QByteArray value = datagram.mid(prefix.size());
            titles << QString::fromUtf8(value.left(value.indexOf('\0')));
        }
    }
    return titles;
}

// The application's own desktop, with Jelvane in front. The offscreen platform never makes an
// application active, so only that answer is replaced; the rest is the application's.
class InFront : public JVDocumentEnvironment
{
public:
    bool isOptionKeyHeld() const override { return app().dialogs().isOptionKeyHeld(); }
    bool isRemoteCommand() const override { return app().dialogs().isRemoteCommand(); }
    bool isApplicationActive() const override { return true; }
};

class LiveShowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        JVDocumentEnvironment::install(&inFront);
        JVSettingsManager::setCreateNewChapterOnStart(false);
        JVSettingsManager::setPlaySoundBeforeRecording(false);
    }

    void TearDown() override
    {
        jvtest::closeAllDocuments(documents());
        JVDocumentEnvironment::install(&app().dialogs());
    }

    static JVChapterDocumentWindow *focus(const std::shared_ptr<JVChapterDocument> &document)
    {
        return jvtest::focusWindow(documents(), document);
    }

    static QLineEdit *openEditor(QTableView *table, QLineEdit *besides = nullptr)
    {
        return jvtest::openEditor(table, besides);
    }
    static QLineEdit *openEditor(JVChapterDocumentWindow *window)
    {
        return openEditor(window->tableView());
    }

    // The editor that interrupted typing came back in, once it holds that text.
    static QLineEdit *resumedEditor(JVChapterDocumentWindow *window, const QString &text)
    {
        QLineEdit *editor = nullptr;
        const bool found = jvtest::waitUntil([&] {
            editor = openEditor(window);
            return editor && editor->text() == text;
        });
        return found ? editor : nullptr;
    }

    // Without waiting for one.
    static bool editorIsOpen(QTableView *table)
    {
        const QList<QLineEdit *> editors = table->viewport()->findChildren<QLineEdit *>();
        return std::any_of(
            editors.begin(), editors.end(), [](QLineEdit *editor) { return editor->isVisible(); });
    }

    std::shared_ptr<JVChapterDocument> fileDocument(const QString &name)
    {
        return jvtest::openEmptyDocumentFile(documents(), dir.filePath(name));
    }

    // Starts the clock, sets a chapter and types into its title, leaving the editor open.
    static void startTypingInANewChapter(const std::shared_ptr<JVChapterDocument> &document,
                                         const QString &text)
    {
        JVChapterDocumentWindow *window = focus(document);
        ASSERT_TRUE(window);
        window->recordAction()->trigger();
        window->addAction()->trigger();
        QLineEdit *editor = openEditor(window);
        ASSERT_TRUE(editor);
        QTest::keyClicks(editor, text);
    }

    // The titles of the chapters the file at path holds.
    static QStringList titlesInFile(const QString &path)
    {
        JVChapterDocument reread;
        QByteArray bytes;
        if (!TextFile::readAll(path, &bytes, nullptr) || !reread.readDocumentData(bytes, nullptr))
            return {QStringLiteral("(unreadable)")};
        QStringList titles;
        for (qsizetype i = 0; i < reread.chapterManager().count(); ++i)
            titles.append(reread.chapterManager().chapterAtIndex(i)->title());
        return titles;
    }

    InFront inFront;
    QTemporaryDir dir;
    ManualMonotonicClock clock{1000.0};
};

// Whatever brings the next chapter, the host's typing so far stays on the chapter it was
// typed into, as an undo step of its own.
TEST_F(LiveShowTest, TypedTitleSurvivesChaptersArrivingFromEveryRoute)
{
    const auto document = documents().newDocument();
    JVChapterDocumentWindow *window = focus(document);
    ASSERT_TRUE(window);
    window->recordAction()->trigger();
    ASSERT_TRUE(document->isRecording());

    QUdpSocket controller;
    const quint16 port = static_cast<quint16>(app().oscController()->inPort());
    ASSERT_GT(port, 0);

    const struct
    {
        const char *route;
        std::function<void()> bringNextChapter;
    } routes[] = {
        {"the Add button",
         [&] {
             window->addAction()->trigger();
         }},
        {"the Chapters menu key",
         [&] {
             for (QAction *menu : window->menuBar()->actions()) {
                 if (menu->text() != QStringLiteral("&Chapters"))
                     continue;
                 // The add item carries the menu tag 2.
                 for (QAction *item : menu->menu()->actions()) {
                     if (item->data().toInt() == 2)
                         item->trigger();
                 }
             }
         }},
        {"a global hotkey",
         [&] {
             app().remoteControllerReceivedAction(nullptr, JVRemoteController::NewChapterAction);
         }},
        {"OSC",
         [&] {
             controller.writeDatagram(newChapterDatagram(), QHostAddress::LocalHost, port);
         }},
    };

    window->addAction()->trigger();
    for (const auto &route : routes) {
        const qsizetype before = document->chapterManager().count();
        const JVChapterPtr typedInto = document->chapterManager().lastChapter();
        QLineEdit *editor = openEditor(window);
        ASSERT_TRUE(editor) << route.route;
        const QString typed = QStringLiteral("Typed before %1").arg(QLatin1String(route.route));
        QTest::keyClicks(editor, typed);

        clock.advance(5.0);
        route.bringNextChapter();
        ASSERT_TRUE(jvtest::waitUntil([&] {
            return document->chapterManager().count() == before + 1;
        })) << route.route;
        EXPECT_EQ(typedInto->title(), typed) << route.route;
        // The new chapter is selected.
        EXPECT_EQ(document->selectedChapter(), document->chapterManager().lastChapter());
        document->undoManager().closeGroup();

        // Undo takes back the new chapter alone; the title stays until the next undo.
        document->undo();
        EXPECT_EQ(document->chapterManager().count(), before) << route.route;
        EXPECT_EQ(typedInto->title(), typed) << route.route;
        EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Change Title"));
        // Redo brings it back with its title open again.
        document->redo();
        EXPECT_EQ(document->chapterManager().count(), before + 1) << route.route;
    }
}

TEST_F(LiveShowTest, TabMovesBetweenTitleAndLinkKeepingBoth)
{
    const auto document = documents().newDocument();
    JVChapterDocumentWindow *window = focus(document);
    window->recordAction()->trigger();
    window->addAction()->trigger();
    QLineEdit *title = openEditor(window);
    ASSERT_TRUE(title);
    QTest::keyClicks(title, QStringLiteral("Headlines"));
    QTest::keyClick(title, Qt::Key_Tab);
    QLineEdit *link = openEditor(window->tableView(), title);
    ASSERT_TRUE(link);
    QTest::keyClicks(link, QStringLiteral("https://example.org/news"));
    QTest::keyClick(link, Qt::Key_Backtab);
    ASSERT_TRUE(jvtest::waitUntil([&] {
        return document->chapterManager().lastChapter()->link() ==
               QStringLiteral("https://example.org/news");
    }));
    EXPECT_EQ(document->chapterManager().lastChapter()->title(), QStringLiteral("Headlines"));
    EXPECT_EQ(window->tableView()->currentIndex().column(),
              JVChapterTableModel::columnOf(QStringLiteral("title")));
}

// The alert of a time that cannot be read runs its own event loop while the show goes on: a
// chapter arriving over OSC meanwhile lands, and the refused text comes back for mending.
TEST_F(LiveShowTest, AChapterArrivingDuringTheInvalidTimeAlertLandsAndKeepsTheText)
{
    QUdpSocket controller;
    const quint16 port = static_cast<quint16>(app().oscController()->inPort());
    ASSERT_GT(port, 0);
    struct ModalAlert : InFront
    {
        std::function<void()> whileShown;
        int shown = 0;
        void runAlert(const QString &, const QString &) override
        {
            if (++shown == 1 && whileShown)
                whileShown();
        }
    } alert;
    JVDocumentEnvironment::install(&alert);
    const auto restore = qScopeGuard([this] { JVDocumentEnvironment::install(&inFront); });

    const auto document = documents().newDocument();
    JVChapterDocumentWindow *window = focus(document);
    ASSERT_TRUE(window);
    window->recordAction()->trigger();
    window->addAction()->trigger();
    QTableView *table = window->tableView();
    const QModelIndex time =
        table->model()->index(0, JVChapterTableModel::columnOf(QStringLiteral("time")));
    table->setCurrentIndex(time);
    table->edit(time);
    QLineEdit *editor = openEditor(window);
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("abc"));

    alert.whileShown = [&] {
        clock.advance(5.0);
        controller.writeDatagram(newChapterDatagram(), QHostAddress::LocalHost, port);
        EXPECT_TRUE(jvtest::waitUntil([&] { return document->chapterManager().count() == 2; }));
    };
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(jvtest::waitUntil([&] { return alert.shown > 0; }));
    EXPECT_EQ(document->chapterManager().count(), 2);
    ASSERT_TRUE(jvtest::waitUntil([&] {
        QLineEdit *open = openEditor(window);
        return open && open->text() == QStringLiteral("abc") && table->currentIndex() == time;
    }));
    EXPECT_EQ(alert.shown, 1);
    EXPECT_EQ(document->chapterManager().chapterAtIndex(0)->timeStamp(), 0.0);
    // The chapter that arrived stays selected, for the status and for Delete.
    EXPECT_EQ(document->selectedChapter(), document->chapterManager().lastChapter());
}

// A chapter from a co-host's button or a hotkey while the host types a title: what was typed
// is in the chapter at once, the new chapter is selected, and the host types on where they were
// instead of into the new chapter's title.
TEST_F(LiveShowTest, ARemoteChapterLeavesTheHostTypingWhereItWas)
{
    const auto document = documents().newDocument();
    document->templateViewController().importFromStrings({QStringLiteral("- Intro\n- News")});
    JVChapterDocumentWindow *window = focus(document);
    ASSERT_TRUE(window);
    window->recordAction()->trigger();
    window->addAction()->trigger();
    const JVChapterPtr typedInto = document->chapterManager().lastChapter();
    QLineEdit *editor = openEditor(window);
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Head"));

    clock.advance(5.0);
    app().remoteControllerReceivedAction(nullptr, JVRemoteController::NewChapterAction);
    ASSERT_EQ(document->chapterManager().count(), 2);
    const JVChapterPtr arrived = document->chapterManager().lastChapter();
    EXPECT_EQ(typedInto->title(), QStringLiteral("Head"));
    EXPECT_EQ(document->selectedChapter(), arrived);
    editor = resumedEditor(window, QStringLiteral("Head"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->cursorPosition(), 4);
    QTest::keyClicks(editor, QStringLiteral("lines"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(jvtest::waitUntil([&] { return typedInto->title() == "Headlines"; }));
    EXPECT_EQ(arrived->title(), QStringLiteral("News"));
    EXPECT_EQ(document->selectedChapter(), arrived);
}

// The host stays in the cell they are at work in through every remote command that follows,
// also once a first one has handed the typing in, and also before a key is typed (Edit Title
// selects the whole title, and the next key still replaces it). A title that opened by itself
// for a co-host's chapter is the host's only once typed in: the next such chapter takes it.
TEST_F(LiveShowTest, TheHostStaysInTheirCellThroughEveryRemoteCommand)
{
    const QString newChapter = JVRemoteController::NewChapterAction;
    const QString selectPrevious = JVRemoteController::SelectLastAction;
    const QString removeLast = JVRemoteController::DeleteLastChapterAction;
    const struct
    {
        const char *name;
        // After the local Add of Intro: the host's keys before the commands, the commands, the
        // keys after them, and the titles then.
        bool editTitleFirst;
        QString typedBefore;
        QStringList commands;
        QString typedAfter;
        QStringList titles;
    } cases[] = {
        {"two chapters after typing",
         false,
         "Guest intro",
         {newChapter, newChapter},
         " part 2",
         {"Guest intro part 2", "News", "Topic A"}},
        {"chapter then selection",
         false,
         "Mike",
         {newChapter, selectPrevious},
         "y",
         {"Mikey", "News"}},
        {"chapter then removal of it", false, "Quebec", {newChapter, removeLast}, "!", {"Quebec!"}},
        {"edit title, nothing typed yet", true, "", {selectPrevious}, "Juliet", {"Juliet", "News"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = documents().newDocument();
        document->templateViewController().importFromStrings(
            {QStringLiteral("- Intro\n- News\n- Topic A\n- Outro")});
        JVChapterDocumentWindow *window = focus(document);
        ASSERT_TRUE(window);
        window->recordAction()->trigger();
        window->addAction()->trigger();
        const JVChapterPtr typedInto = document->chapterManager().lastChapter();
        QLineEdit *editor = openEditor(window);
        ASSERT_TRUE(editor);
        if (c.editTitleFirst) {
            // The host left the cell, then comes back to it by Edit Title.
            QTest::keyClick(editor, Qt::Key_Escape);
            clock.advance(1.0);
            app().remoteControllerReceivedAction(nullptr, newChapter);
            document->selectRow(0);
            document->editCurrentTitle();
            editor = openEditor(window);
            ASSERT_TRUE(editor);
            ASSERT_EQ(editor->selectedText(), QStringLiteral("Intro"));
        } else {
            editor->selectAll();
            QTest::keyClicks(editor, c.typedBefore);
        }
        for (const QString &command : c.commands) {
            clock.advance(1.0);
            app().remoteControllerReceivedAction(nullptr, command);
        }
        const QString before = c.editTitleFirst ? QStringLiteral("Intro") : c.typedBefore;
        editor = resumedEditor(window, before);
        ASSERT_TRUE(editor);
        QTest::keyClicks(editor, c.typedAfter);
        QTest::keyClick(editor, Qt::Key_Return);
        QStringList titles;
        ASSERT_TRUE(jvtest::waitUntil([&] {
            titles.clear();
            for (const JVChapterPtr &chapter : document->chapterManager().allChapters())
                titles << chapter->title();
            return titles == c.titles;
        })) << titles.join(u'|').toStdString();
        EXPECT_EQ(typedInto->title(), c.titles.first());
        window->recordAction()->trigger();
        jvtest::closeAllDocuments(documents());
    }

    // Nothing typed into a co-host chapter's title: the next co-host chapter takes the editor.
    const auto document = documents().newDocument();
    document->templateViewController().importFromStrings({QStringLiteral("- Intro\n- News")});
    JVChapterDocumentWindow *window = focus(document);
    ASSERT_TRUE(window);
    window->recordAction()->trigger();
    app().remoteControllerReceivedAction(nullptr, newChapter);
    ASSERT_TRUE(resumedEditor(window, QStringLiteral("Intro")));
    clock.advance(1.0);
    app().remoteControllerReceivedAction(nullptr, newChapter);
    QLineEdit *editor = resumedEditor(window, QStringLiteral("News"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->selectedText(), QStringLiteral("News"));
    window->recordAction()->trigger();
}

// A time is read when the host has typed it in full: a co-host's chapter arriving while the
// host corrects one leaves the typed text unread in its cell (a prefix such as "1:0" is another
// time), and the host finishes it there.
TEST_F(LiveShowTest, ARemoteChapterLeavesAHalfTypedTimeUnread)
{
    const auto document = documents().newDocument();
    JVChapterDocumentWindow *window = focus(document);
    ASSERT_TRUE(window);
    window->recordAction()->trigger();
    clock.advance(3636.5);
    window->addAction()->trigger();
    const JVChapterPtr corrected = document->chapterManager().lastChapter();
    window->beginEditingCell(QStringLiteral("time"), 0);
    QLineEdit *editor = openEditor(window);
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("1:0"));

    clock.advance(5.0);
    app().remoteControllerReceivedAction(nullptr, JVRemoteController::NewChapterAction);
    ASSERT_EQ(document->chapterManager().count(), 2);
    EXPECT_EQ(corrected->timeStamp(), 3636.5);
    EXPECT_EQ(document->selectedChapter(), document->chapterManager().lastChapter());
    editor = resumedEditor(window, QStringLiteral("1:0"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->cursorPosition(), 3);
    QTest::keyClicks(editor, QStringLiteral("0:37"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(jvtest::waitUntil([&] { return corrected->timeStamp() == 3637.0; }));
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Change Time"));
}

// A co-host's selection or removal while the host types a title: what was typed is in the
// chapter at once, the command's selection holds (and the status display names it), and the
// host types on where they were. The window's own key only hands the typing in.
TEST_F(LiveShowTest, ARemoteSelectionOrRemovalLeavesTheHostTypingWhereItWas)
{
    QUdpSocket controller;
    const quint16 port = static_cast<quint16>(app().oscController()->inPort());
    ASSERT_GT(port, 0);
    QUdpSocket display;
    ASSERT_TRUE(display.bind(QHostAddress::LocalHost, 0));
    OscManager &outputs = app().oscController()->manager();
    outputs.setOutputs({QStringLiteral("127.0.0.1:%1").arg(display.localPort())});
    const auto noOutputs = qScopeGuard([&] { outputs.setOutputs({}); });

    struct Case
    {
        // Sent while the host types in "News", the second of Intro, News, Weather, Outro; none
        // for the window's own Alt+Down.
        const char *oscAddress;
        QStringList chaptersAfter;
        QString selectedAfter;
    };
    const Case cases[] = {
        {"/jv/selectNextChapter",
         {"Intro", "News desk", "Weather", "Outro"},
         QStringLiteral("Weather")},
        {"/jv/selectPreviousChapter",
         {"Intro", "News desk", "Weather", "Outro"},
         QStringLiteral("Intro")},
        // The selection goes to the new last chapter, away from the host's.
        {"/jv/removeLastChapter", {"Intro", "News desk", "Weather"}, QStringLiteral("Weather")},
        {nullptr, {"Intro", "News desk", "Weather", "Outro"}, QStringLiteral("Weather")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.oscAddress ? c.oscAddress : "Alt+Down");
        const auto document = documents().newDocument();
        document->templateViewController().importFromStrings(
            {QStringLiteral("- Intro\n- News\n- Weather\n- Outro")});
        JVChapterDocumentWindow *window = focus(document);
        ASSERT_TRUE(window);
        QTableView *table = window->tableView();
        window->recordAction()->trigger();
        for (int k = 0; k < 4; ++k) {
            clock.advance(5.0);
            window->addAction()->trigger();
        }
        QTest::keyClick(openEditor(window), Qt::Key_Escape);
        document->selectRow(1);
        const JVChapterPtr typedInto = document->selectedChapter();
        document->editCurrentTitle();
        QLineEdit *editor = openEditor(window);
        ASSERT_TRUE(editor);
        editor->end(false);
        QTest::keyClicks(editor, QStringLiteral(" desk"));
        // Only what the command sends counts.
        selectedTitlesReceived(display);

        if (c.oscAddress) {
            controller.writeDatagram(commandDatagram(c.oscAddress), QHostAddress::LocalHost, port);
        } else {
            QTest::keySequence(editor, QKeySequence(Qt::ALT | Qt::Key_Down));
        }
        ASSERT_TRUE(jvtest::waitUntil(
            [&] { return selectedTitlesReceived(display).contains(c.selectedAfter); }));
        EXPECT_EQ(jvtest::titlesOf(document->chapterManager()), c.chaptersAfter);
        const JVChapterPtr selectedAfter = document->selectedChapter();
        ASSERT_TRUE(selectedAfter);
        EXPECT_EQ(selectedAfter->title(), c.selectedAfter);
        if (!c.oscAddress) {
            QCoreApplication::processEvents();
            EXPECT_FALSE(editorIsOpen(table));
            window->recordAction()->trigger();
            jvtest::closeAllDocuments(documents());
            continue;
        }
        editor = openEditor(window);
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->text(), QStringLiteral("News desk"));
        EXPECT_EQ(editor->cursorPosition(), 9);
        EXPECT_FALSE(editor->hasSelectedText());
        EXPECT_EQ(document->selectedChapter(), selectedAfter);
        // Also once the view has caught up with the command (a queued update).
        QCoreApplication::processEvents();
        QTest::keyClicks(editor, QStringLiteral(" live"));
        // On to the same chapter's link, as always.
        QTest::keyClick(editor, Qt::Key_Tab);
        QLineEdit *link = openEditor(table, editor);
        ASSERT_TRUE(link);
        EXPECT_EQ(typedInto->title(), QStringLiteral("News desk live"));
        QTest::keyClicks(link, QStringLiteral("https://example.org/news"));
        QTest::keyClick(link, Qt::Key_Return);
        EXPECT_TRUE(jvtest::waitUntil(
            [&] { return typedInto->link() == QStringLiteral("https://example.org/news"); }));
        window->recordAction()->trigger();
        jvtest::closeAllDocuments(documents());
    }
}

// The host types the running order into the drawer while the show runs, and a co-host's
// button takes the first template: typing into another template goes on there; typing into the
// template taken goes on in the title of the chapter it became. No chapter title opens, so the
// host's next keys never land in one.
TEST_F(LiveShowTest, ARemoteChapterLeavesTheHostTypingInTheDrawer)
{
    struct Case
    {
        const char *name;
        int typedRow;
        QString typedTitle;
        QStringList templatesAfter;
        QStringList chaptersAfter;
    };
    const Case cases[] = {
        {"another template",
         1,
         QStringLiteral("Sports"),
         {QStringLiteral("Sports")},
         {QStringLiteral("Intro")}},
        {"the template taken",
         0,
         QStringLiteral("Sports"),
         {QStringLiteral("News")},
         {QStringLiteral("Sports")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = documents().newDocument();
        document->templateViewController().importFromStrings({QStringLiteral("- Intro\n- News")});
        JVChapterDocumentWindow *window = focus(document);
        ASSERT_TRUE(window);
        window->setDrawerOpen(true);
        window->recordAction()->trigger();
        QTableView *drawer = window->drawer()->tableView();
        ASSERT_TRUE(jvtest::waitUntil([&] { return drawer->isVisible(); }));
        window->drawer()->beginEditingCell(QStringLiteral("title"), c.typedRow);
        QLineEdit *editor = openEditor(drawer);
        ASSERT_TRUE(editor);
        editor->selectAll();
        QTest::keyClicks(editor, c.typedTitle.left(3));

        clock.advance(5.0);
        app().remoteControllerReceivedAction(nullptr, JVRemoteController::NewChapterAction);
        ASSERT_EQ(document->chapterManager().count(), 1);
        QTableView *goesOn = c.typedRow == 0 ? window->tableView() : drawer;
        ASSERT_TRUE(jvtest::waitUntil([&] {
            QLineEdit *open = openEditor(goesOn);
            return open && open->text() == c.typedTitle.left(3) && open->cursorPosition() == 3 &&
                   !open->hasSelectedText();
        }));
        if (c.typedRow != 0) {
            EXPECT_FALSE(editorIsOpen(window->tableView())) << "no chapter title opened";
        }
        editor = openEditor(goesOn);
        QTest::keyClicks(editor, c.typedTitle.mid(3));
        QTest::keyClick(editor, Qt::Key_Return);

        JVChapterManager &templates = document->templateViewController().chapterManager();
        EXPECT_TRUE(jvtest::waitUntil([&] {
            return jvtest::titlesOf(templates) == c.templatesAfter &&
                   jvtest::titlesOf(document->chapterManager()) == c.chaptersAfter;
        })) << jvtest::titlesOf(templates).join(", ").toStdString()
            << " | " << jvtest::titlesOf(document->chapterManager()).join(", ").toStdString();
        window->recordAction()->trigger();
        jvtest::closeAllDocuments(documents());
    }
}

// In the compact window, where the host works while the recording program has the screen,
// a new chapter's title is typed in the window itself, with the same keeping of the typing as
// in the table; the document's window behind opens no cell.
TEST_F(LiveShowTest, TheCompactWindowTakesTheTitleBeingTyped)
{
    const auto document = documents().newDocument();
    document->templateViewController().importFromStrings(
        {QStringLiteral("- Intro\n- News\n- Guest")});
    JVChapterDocumentWindow *window = focus(document);
    ASSERT_TRUE(window);
    window->setCompactMode(true);
    JVCompactWindow *compact = window->compactWindow();
    ASSERT_TRUE(compact);
    QApplication::setActiveWindow(compact);
    ASSERT_TRUE(jvtest::waitUntil([&] { return compact->isActiveWindow(); }));
    QLineEdit *field = compact->typingField();
    const auto tableIsTyping = [&] {
        for (QLineEdit *editor : window->tableView()->viewport()->findChildren<QLineEdit *>()) {
            if (editor->isVisible())
                return true;
        }
        return false;
    };

    compact->recordButton()->click();
    compact->addButton()->click();
    const JVChapterPtr intro = document->chapterManager().lastChapter();
    ASSERT_TRUE(field->isVisible());
    EXPECT_EQ(field->selectedText(), QStringLiteral("Intro"));
    EXPECT_FALSE(compact->chapterLabel()->isVisible());
    QTest::keyClicks(field, QStringLiteral("Opening"));

    // A chapter from a hotkey or OSC hands the typing in and leaves it where it was.
    clock.advance(5.0);
    app().remoteControllerReceivedAction(nullptr, JVRemoteController::NewChapterAction);
    ASSERT_EQ(document->chapterManager().count(), 2);
    EXPECT_EQ(intro->title(), QStringLiteral("Opening"));
    EXPECT_EQ(field->text(), QStringLiteral("Opening"));
    EXPECT_EQ(field->cursorPosition(), 7);
    QTest::keyClicks(field, QStringLiteral("s"));

    // The window's own Add hands it in and opens the new chapter's title.
    clock.advance(5.0);
    compact->addButton()->click();
    ASSERT_EQ(document->chapterManager().count(), 3);
    EXPECT_EQ(intro->title(), QStringLiteral("Openings"));
    EXPECT_EQ(document->chapterManager().chapterAtIndex(1)->title(), QStringLiteral("News"));
    EXPECT_EQ(field->text(), QStringLiteral("Guest"));
    QTest::keyClicks(field, QStringLiteral("Talk"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(field->isVisible());
    EXPECT_TRUE(compact->chapterLabel()->isVisible());
    EXPECT_EQ(document->chapterManager().lastChapter()->title(), QStringLiteral("Guest"));

    clock.advance(5.0);
    compact->addButton()->click();
    ASSERT_TRUE(field->isVisible());
    EXPECT_TRUE(field->text().isEmpty());
    QTest::keyClicks(field, QStringLiteral("Outro"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(document->chapterManager().lastChapter()->title(), QStringLiteral("Outro"));
    EXPECT_EQ(compact->chapterLabel()->toolTip(), QStringLiteral("Outro"));
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Change Title"));
    EXPECT_FALSE(tableIsTyping());
    // The link is typed there too; the window has the keys of both.
    QTest::keySequence(compact, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    ASSERT_TRUE(field->isVisible());
    QTest::keyClicks(field, QStringLiteral("https://example.org/outro"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(document->chapterManager().lastChapter()->link(),
              QStringLiteral("https://example.org/outro"));
    EXPECT_EQ(document->chapterManager().lastChapter()->title(), QStringLiteral("Outro"));
    EXPECT_FALSE(tableIsTyping());

    // Undo hands the typing in as a step of its own and takes that step back.
    clock.advance(5.0);
    compact->addButton()->click();
    // The host types in a later event than the click's.
    QCoreApplication::processEvents();
    QTest::keyClicks(field, QStringLiteral("Gone"));
    document->undo();
    EXPECT_EQ(document->chapterManager().count(), 5);
    EXPECT_TRUE(document->chapterManager().lastChapter()->title().isEmpty());
    EXPECT_FALSE(field->isVisible());
    // A chapter that an undo takes away takes an open title with it.
    compact->setFocus();
    document->editCurrentTitle();
    ASSERT_TRUE(field->isVisible());
    document->undo();
    EXPECT_EQ(document->chapterManager().count(), 4);
    EXPECT_FALSE(field->isVisible());

    // Leaving the mode keeps what was typed.
    QTest::keySequence(compact, QKeySequence(Qt::CTRL | Qt::Key_E));
    ASSERT_TRUE(field->isVisible());
    QTest::keyClicks(field, QStringLiteral("Credits"));
    window->setCompactMode(false);
    EXPECT_EQ(document->chapterManager().lastChapter()->title(), QStringLiteral("Credits"));
}

// Save, export and close hand in what is being typed first.
TEST_F(LiveShowTest, SavingWritesTheTitleBeingTyped)
{
    const auto document = fileDocument(QStringLiteral("Episode.jelvane"));
    ASSERT_TRUE(document);
    ASSERT_NO_FATAL_FAILURE(startTypingInANewChapter(document, QStringLiteral("Still typing")));

    ASSERT_TRUE(documents().saveDocument(*document));
    EXPECT_EQ(titlesInFile(document->filePath()), QStringList{QStringLiteral("Still typing")});
}

// Ended from outside (the session logging out, a kill), the program pauses the show and
// writes what changed since the last autosave, the title being typed included.
TEST_F(LiveShowTest, EndedBySignalItPausesAndWritesWhatWasNotSavedYet)
{
    const auto document = fileDocument(QStringLiteral("Episode.jelvane"));
    ASSERT_TRUE(document);
    ASSERT_NO_FATAL_FAILURE(
        startTypingInANewChapter(document, QStringLiteral("Typed as the end came")));

    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(jvtest::waitUntil([&] { return documents().documents().isEmpty(); }));
    EXPECT_FALSE(document->isRecording());
    EXPECT_EQ(titlesInFile(document->filePath()),
              QStringList{QStringLiteral("Typed as the end came")});
}

// Ended from outside while its file cannot be written (the drive gone), the program still
// ends: the document is kept in the autosave folder, and the next start brings it back.
TEST_F(LiveShowTest, EndedBySignalAnUnwritableDocumentIsKeptForTheNextStart)
{
    const QString folder = dir.filePath(QStringLiteral("Drive"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto document = jvtest::openEmptyDocumentFile(documents(), folder + "/Episode.jelvane");
    ASSERT_TRUE(document);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_NO_FATAL_FAILURE(startTypingInANewChapter(document, QStringLiteral("Unsaved")));

    // Asked by the host, the window stays and says why.
    app().pauseAllAndTerminate();
    EXPECT_EQ(documents().documents(), QList{document});

    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(jvtest::waitUntil([&] { return documents().documents().isEmpty(); }));
    const QStringList kept = QDir(JVDocumentController::autosaveDirectory())
                                 .entryList({QStringLiteral("Episode (kept)-*.jelvane")});
    ASSERT_EQ(kept.size(), 1);
    documents().restoreAutosavedDocuments();
    ASSERT_EQ(documents().documents().size(), 1);
    JVChapterManager &restored = documents().documents().first()->chapterManager();
    ASSERT_EQ(restored.count(), 1);
    EXPECT_EQ(restored.lastChapter()->title(), QStringLiteral("Unsaved"));
}

// One write after a batch of edits, then none: an idle document's file is left alone, so a
// file put back by a backup tool stays as it is.
TEST_F(LiveShowTest, AnIdleDocumentIsNeverRewritten)
{
    const auto document = fileDocument(QStringLiteral("Idle.jelvane"));
    ASSERT_TRUE(document);
    JVChapterDocumentWindow *window = focus(document);
    QSignalSpy writes(&documents(), &JVDocumentController::documentWritten);

    // A template edit is an edit: it is saved like one.
    document->templateViewController().importFromStrings({QStringLiteral("- Intro\n- News")});
    EXPECT_TRUE(document->isDocumentEdited());
    QAbstractItemModel *templates = window->drawer()->tableView()->model();
    templates->setData(templates->index(1, 0), QStringLiteral("Weather"), Qt::EditRole);
    ASSERT_TRUE(jvtest::waitUntil([&] { return writes.size() >= 1; }));
    EXPECT_FALSE(document->isDocumentEdited());

    jvtest::runEventLoopFor(3 * JVDocumentController::autosaveDelayMs);
    EXPECT_EQ(writes.size(), 1);

    JVChapterDocument reread;
    QByteArray bytes;
    ASSERT_TRUE(TextFile::readAll(document->filePath(), &bytes, nullptr));
    ASSERT_TRUE(reread.readDocumentData(bytes, nullptr));
    EXPECT_EQ(reread.templateViewController().chapterManager().chapterAtIndex(1)->title(),
              QStringLiteral("Weather"));

    // Recording without chapters changes the clock only when it starts and stops.
    window->recordAction()->trigger();
    ASSERT_TRUE(jvtest::waitUntil([&] { return writes.size() == 2; }));
    jvtest::runEventLoopFor(3 * JVDocumentController::autosaveDelayMs);
    EXPECT_EQ(writes.size(), 2);
}

// A write that fails is said in the window, without a dialog in the middle of the show; it is
// tried again at the next change or at Retry, and the window keeps what could not be written.
TEST_F(LiveShowTest, AFailedAutosaveShowsABarAndKeepsTheWindowOpen)
{
    const QString folder = dir.filePath(QStringLiteral("Shows"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Episode.jelvane");
    {
        JVChapterDocument empty;
        ASSERT_TRUE(TextFile::writeAtomically(path, empty.documentData(), nullptr));
    }
    const auto document = documents().openDocument(path);
    ASSERT_TRUE(document);
    JVChapterDocumentWindow *window = focus(document);
    QSignalSpy writes(&documents(), &JVDocumentController::documentWritten);

    // Meanwhile a crash must not take what only the window holds.
    const auto keptCopies = [] {
        QStringList kept;
        const QDir autosaves(JVDocumentController::autosaveDirectory());
        for (const QString &name : autosaves.entryList({QStringLiteral("Episode (kept)-*")}))
            kept << titlesInFile(autosaves.filePath(name));
        return kept;
    };

    // The folder goes away under the open document (an unplugged drive).
    ASSERT_TRUE(QDir(folder).removeRecursively());
    window->recordAction()->trigger();
    window->addAction()->trigger();
    document->setChapterTitle(document->chapterManager().lastChapter(), QStringLiteral("Unsaved"));
    ASSERT_TRUE(jvtest::waitUntil([&] { return window->isShowingSaveProblem(); }));
    EXPECT_TRUE(window->saveProblemLabel()->text().contains(QStringLiteral("Episode.jelvane")));
    EXPECT_TRUE(document->isDocumentEdited());
    ASSERT_TRUE(jvtest::waitUntil([&] { return keptCopies() == QStringList{"Unsaved"}; }));
    EXPECT_TRUE(window->saveAsButton()->isVisibleTo(window));

    // Closing would lose the change: refused, and the window says why; before the question
    // whether to pause, so the show's clock goes on.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(document->isRecording());
    window->recordAction()->trigger();
    EXPECT_FALSE(window->close());
    EXPECT_EQ(documents().documents().size(), 1);
    EXPECT_TRUE(window->saveProblemLabel()->text().contains(QStringLiteral("stays open")));

    ASSERT_TRUE(QDir().mkpath(folder));
    window->retryButton()->click();
    ASSERT_TRUE(jvtest::waitUntil([&] { return !window->isShowingSaveProblem(); }));
    EXPECT_EQ(titlesInFile(path), QStringList{"Unsaved"});
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(writes.size(), 1);
    EXPECT_TRUE(keptCopies().isEmpty());
}

// Remote commands go to the episode whose window was active last, also while another program
// (here: another window) has the focus; the empty document of the start makes way for the
// first file opened.
TEST_F(LiveShowTest, RemoteCommandsFollowTheWindowActiveLast)
{
    app().applicationDidFinishLaunching({});
    ASSERT_EQ(documents().documents().size(), 1);
    const auto startup = documents().documents().first();
    const auto episode = fileDocument(QStringLiteral("Episode 42.jelvane"));
    ASSERT_TRUE(episode);
    EXPECT_EQ(documents().documents(), QList{episode});

    const auto notes = documents().newDocument();
    notes->templateViewController().importFromStrings({QStringLiteral("- kept")});
    const auto other = fileDocument(QStringLiteral("Other.jelvane"));
    EXPECT_EQ(documents().documents().size(), 3);

    QWidget daw;
    daw.show();
    // The OSC status goes with the commands: it is pushed again whenever their target changes.
    QSignalSpy targetChanges(&documents(), &JVDocumentController::currentDocumentChanged);
    for (const auto &target : {episode, other, episode}) {
        targetChanges.clear();
        focus(target);
        EXPECT_EQ(targetChanges.size(), 1);
        QApplication::setActiveWindow(&daw);
        ASSERT_TRUE(jvtest::waitUntil([&] { return QApplication::activeWindow() == &daw; }));
        EXPECT_EQ(app().currentOrLastDocument(), target);
        app().remoteControllerReceivedAction(nullptr, JVRemoteController::ToggleRecordingAction);
        EXPECT_TRUE(target->isRecording());
        app().remoteControllerReceivedAction(nullptr, JVRemoteController::ToggleRecordingAction);
        EXPECT_FALSE(target->isRecording());
    }
    EXPECT_FALSE(notes->isRecording());
}

// Ctrl+E opens the title with its whole text selected, also on a chapter that a remote command
// brought in: what the host types replaces the template's title rather than lengthening it.
TEST_F(LiveShowTest, EditTitleSelectsTheWholeTitleAfterARemoteChapter)
{
    const auto document = documents().newDocument();
    JVChapterDocumentWindow *window = focus(document);
    document->templateViewController().importFromStrings(
        {QStringLiteral("- Alpha\n- Bravo\n- Charlie")});
    window->recordAction()->trigger();
    for (const char *topic : {"Alpha", "Bravo", "Charlie"}) {
        SCOPED_TRACE(topic);
        clock.advance(5.0);
        app().remoteControllerReceivedAction(nullptr, JVRemoteController::NewChapterAction);
        // The title the chapter opened, its cursor moved by the host.
        QLineEdit *opened = openEditor(window);
        ASSERT_TRUE(opened);
        opened->end(false);
        // Ctrl+E is the window's, not the line edit's end of line (as Qt's X11 keys have it).
        QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_E, Qt::ControlModifier);
        QApplication::sendEvent(opened, &override);
        EXPECT_FALSE(override.isAccepted());
        QTest::keyClick(window, Qt::Key_E, Qt::ControlModifier);
        QLineEdit *editor = openEditor(window);
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->selectedText(), QString::fromLatin1(topic));
        QTest::keyClicks(editor, QStringLiteral("Typed"));
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_TRUE(jvtest::waitUntil([&] {
            return document->chapterManager().lastChapter()->title() == QStringLiteral("Typed");
        }));
    }
}

// The document's models keep their contract through a live show.
TEST_F(LiveShowTest, TemplateModelStaysConsistentWhileChaptersAreTaken)
{
    const auto document = documents().newDocument();
    QAbstractItemModelTester templates(document->templateViewController().model(),
                                       QAbstractItemModelTester::FailureReportingMode::Fatal);
    JVChapterDocumentWindow *window = focus(document);
    document->templateViewController().importFromStrings({QStringLiteral("- One\n- Two\n- Three")});
    window->recordAction()->trigger();
    for (int i = 0; i < 3; ++i) {
        clock.advance(3.0);
        window->addAction()->trigger();
    }
    EXPECT_EQ(document->templateViewController().chapterManager().count(), 0);
    document->undo();
    EXPECT_EQ(document->templateViewController().chapterManager().count(), 1);
}

} // namespace

int main(int argc, char **argv)
{
    // Test discovery and manual runs come without the tests' environment: stay off any display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Autosaves and settings go to folders of the test's own, never the user's.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    UserDefaults::setStandardFile(home.filePath(QStringLiteral("settings.ini")));
    // Nothing of the test is announced on a network; commands come in on a port of its own.
    JVSettingsManager::setOSCAcceptFromNetwork(false);
    const bool loopChosen = EventLoop::chooseQtsOwn();
    JVApplication app(argc, argv, {0, QStringList()});
    EventLoop::forgetChoice(loopChosen);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
