// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/JVApplication.h"
#include "app/JVDesktopDialogs.h"
#include "app/JVDocumentController.h"
#include "core/EventLoop.h"
#include "core/MonotonicClock.h"
#include "core/UserDefaults.h"
#include "document/JVChapterDocument.h"
#include "settings/JVSettingsManager.h"
#include "views/JVChapterDocumentWindow.h"

#include "FakeNotificationServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The new-chapter notification through the whole application: a document adds a chapter while
// another program has the focus, the reply typed into the notification comes back over the
// private bus of `dbus-run-session` and becomes the chapter's title.

namespace {

// The application's own desktop, with the focus in another program. Offscreen windows take
// the focus when shown and Qt has no public call to give it back, so only that answer is
// replaced; the notification still goes out through the application's notification centre.
class BehindAnotherProgram : public JVDocumentEnvironment
{
public:
    explicit BehindAnotherProgram(JVDesktopDialogs &desktop)
        : m_desktop(desktop)
    {}
    bool isOptionKeyHeld() const override { return m_desktop.isOptionKeyHeld(); }
    bool isApplicationActive() const override { return false; }
    void deliverNewChapterNotification(const QString &title,
                                       const QString &subtitle,
                                       const QString &informativeText,
                                       const QString &chapterUuid) override
    {
        m_desktop.deliverNewChapterNotification(title, subtitle, informativeText, chapterUuid);
    }

private:
    JVDesktopDialogs &m_desktop;
};

class ApplicationNotificationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("JELVANE_TEST_PRIVATE_BUS") != QStringLiteral("1"))
            GTEST_SKIP() << "needs the private bus that the CTest command starts";
        ASSERT_FALSE(serverOnBus()) << "a notification server is already on the bus";
        ASSERT_TRUE(server.start(QStringLiteral("body,actions,inline-reply")));

        JVSettingsManager::setShowQuickEdit(true);
        JVSettingsManager::setCreateNewChapterOnStart(false);
        JVSettingsManager::setPlaySoundBeforeRecording(false);
        document = app().documentController().newDocument();
        ASSERT_TRUE(document);
        // The window comes up, as it would before anyone presses a button.
        JVChapterDocumentWindow *window =
            app().documentController().windowForDocument(document.get());
        ASSERT_TRUE(window);
        ASSERT_TRUE(jvtest::waitUntil([window] { return window->isActiveWindow(); }));
        QObject::connect(&document->undoManager(),
                         &UndoManager::changed,
                         &stepWatch,
                         [this](UndoManager::Change change) {
                             if (change == UndoManager::Change::Done)
                                 closedSteps << document->undoManager().undoActionName();
                         });
        JVDocumentEnvironment::install(&behind);
        document->toggleRecording();
        ASSERT_TRUE(document->isRecording());
    }

    void TearDown() override
    {
        if (document && document->isRecording())
            document->toggleRecording();
        JVDocumentEnvironment::install(&app().dialogs());
    }

    static JVApplication &app() { return *JVApplication::sharedApplication(); }

    // The event loop closes a step once control returns to it.
    bool waitForClosedStep(const QString &name)
    {
        return jvtest::waitUntil([&] { return closedSteps.contains(name); });
    }

    // Adds a blank chapter at the clock's time and returns the notification sent for it.
    QJsonObject addChapter(qsizetype notificationCount)
    {
        document->addChapterAtCurrentTime();
        return server.waitForNotify(notificationCount);
    }

    ManualMonotonicClock clock{1000.0};
    BehindAnotherProgram behind{app().dialogs()};
    FakeServer server;
    std::shared_ptr<JVChapterDocument> document;
    QObject stepWatch;
    QStringList closedSteps;
};

TEST_F(ApplicationNotificationsTest, ReplySetsTheChapterTitleAsOneUndoableStep)
{
    clock.advance(62.5);
    const QJsonObject call = addChapter(1);
    ASSERT_FALSE(call.isEmpty()) << "no notification for the new chapter";
    ASSERT_EQ(document->chapterManager().count(), 1);
    const JVChapterPtr chapter = document->chapterManager().lastChapter();
    EXPECT_EQ(call.value("summary").toString(), "New Chapter Added");
    EXPECT_EQ(call.value("body").toString(), "00:01:02.500\nPress Reply to quickly set a title");
    EXPECT_EQ(call.value("actions").toArray(), QJsonArray({"inline-reply", "Reply"}));
    EXPECT_EQ(chapter->title(), "");

    server.emitReply(idOf(call), QStringLiteral("Intro"));
    ASSERT_TRUE(jvtest::waitUntil([&] { return chapter->title() == QStringLiteral("Intro"); }))
        << "the reply never became the title";
    ASSERT_TRUE(waitForClosedStep(QStringLiteral("Change Title")));
    UndoManager &undo = document->undoManager();
    EXPECT_EQ(undo.undoActionName(), "Change Title");

    document->undo();
    EXPECT_EQ(chapter->title(), "");
    // Only the title went: the chapter itself is still there.
    ASSERT_EQ(document->chapterManager().count(), 1);
    EXPECT_EQ(document->chapterManager().lastChapter(), chapter);
    EXPECT_EQ(undo.redoActionName(), "Change Title");
}

TEST_F(ApplicationNotificationsTest, ClicksAndRepliesForDeletedChaptersChangeNothing)
{
    clock.advance(10.0);
    const QJsonObject first = addChapter(1);
    ASSERT_FALSE(first.isEmpty());
    const JVChapterPtr deleted = document->chapterManager().lastChapter();

    // Clicking the notification itself is no reply.
    server.emitAction(idOf(first), QStringLiteral("default"));
    ASSERT_TRUE(server.sync());
    document->removeLastChapter();
    // A step of its own, not one with the chapter added next.
    ASSERT_TRUE(waitForClosedStep(QStringLiteral("Delete Chapter")));
    ASSERT_EQ(document->chapterManager().count(), 0);
    server.emitReply(idOf(first), QStringLiteral("Ghost"));

    clock.advance(10.0);
    const QJsonObject second = addChapter(2);
    ASSERT_FALSE(second.isEmpty());
    const JVChapterPtr kept = document->chapterManager().lastChapter();
    ASSERT_NE(kept, deleted);
    // The server's signals arrive in order: once this reply is in, the others were handled.
    server.emitReply(idOf(second), QStringLiteral("Kept"));
    ASSERT_TRUE(jvtest::waitUntil([&] { return kept->title() == QStringLiteral("Kept"); }));
    ASSERT_TRUE(waitForClosedStep(QStringLiteral("Change Title")));

    EXPECT_EQ(deleted->title(), "");
    ASSERT_EQ(document->chapterManager().count(), 1);
    EXPECT_EQ(document->chapterManager().lastChapter(), kept);
    // No step for the click or the late reply between the new chapter and its title.
    document->undo();
    EXPECT_EQ(kept->title(), "");
    EXPECT_EQ(document->undoManager().undoActionName(), "Create Chapter");
    document->undo();
    EXPECT_EQ(document->chapterManager().count(), 0);
    EXPECT_EQ(document->undoManager().undoActionName(), "Delete Chapter");
    document->undo();
    ASSERT_EQ(document->chapterManager().count(), 1);
    EXPECT_EQ(deleted->title(), "");
}

} // namespace

int main(int argc, char **argv)
{
    // Test discovery and manual runs come without the tests' environment: stay off any display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Outside the private bus the tests skip; the application must not reach the user's bus.
    if (qEnvironmentVariable("JELVANE_TEST_PRIVATE_BUS") != QStringLiteral("1")) {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("XDG_RUNTIME_DIR");
    }
    // Autosaves and settings go to folders of the test's own, never the user's.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    UserDefaults::setStandardFile(home.filePath(QStringLiteral("settings.ini")));
    const bool loopChosen = EventLoop::chooseQtsOwn();
    JVApplication app(argc, argv);
    EventLoop::forgetChoice(loopChosen);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
