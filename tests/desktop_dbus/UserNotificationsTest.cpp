// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/UserNotifications.h"

#include "FakeNotificationServer.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// Runs on the private bus of `dbus-run-session`, against fake_notification_server.py.

namespace {

// The uuid travels only in the user info map, so it is how a test tells which notification a reply
// was matched to. The first two body strings are the subtitle and the informative text, which the
// client is expected to join with a line break into one body.
UserNotifications::Notification newChapterNotification(const QString &uuid)
{
    // The members are filled by position, so the order here has to follow the order of declaration
    // in the struct.
    return {QStringLiteral("New Chapter Added"),
            QStringLiteral("00:01:02.500"),
            QStringLiteral("Press Reply to quickly set a title"),
            QStringLiteral("Chapter title"),
            {{QStringLiteral("ChapterUUID"), uuid}}};
}

// Each test starts its own fake server and its own client. What the client sends is read back from
// the server as JSON, and what it hands back arrives through its replied signal. The fixture
// starts no server itself, because when one appears and with which capabilities is what several
// tests are about.
class UserNotificationsTest : public ::testing::Test
{
protected:
    // A skip or a failed assertion here also keeps the test body from running, so no test starts a
    // server on a bus that failed these checks.
    void SetUp() override
    {
        // A fake server on the user's own bus would stand in for their real one.
        if (qEnvironmentVariable("JELVANE_TEST_PRIVATE_BUS") != QStringLiteral("1"))
            GTEST_SKIP() << "needs the private bus that the CTest command starts";
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        // A server left over from an earlier test would answer in place of the one this test
        // starts, with other capabilities.
        ASSERT_FALSE(serverOnBus()) << "a notification server is already on the bus";
    }

    // Call this before anything can be answered; a reply emitted earlier is not recorded. The
    // connection ends with the client, which the tests keep as a local, so it never outlives the
    // fixture it writes to.
    void collectReplies(UserNotifications &notifications)
    {
        QObject::connect(&notifications,
                         &UserNotifications::replied,
                         [this](const QVariantMap &userInfo, const QString &text) {
                             replies.emplace_back(userInfo, text);
                         });
    }

    // The count is a lower bound: the wait ends as soon as that many replies are in. A test that
    // must rule out extra replies checks the exact size afterwards.
    bool waitForReplies(std::size_t count)
    {
        return jvtest::waitUntil([&] { return replies.size() >= count; });
    }

    // User info and typed text of each reply, in the order of arrival.
    std::vector<std::pair<QVariantMap, QString>> replies;
};

TEST_F(UserNotificationsTest, NotifiesWithReplyFieldAndHandsBackTheUserInfo)
{
    FakeServer server;
    ASSERT_TRUE(server.start(QStringLiteral("body,actions,inline-reply")));
    UserNotifications notifications;
    collectReplies(notifications);

    notifications.deliver(newChapterNotification(QStringLiteral("8C5E-1")));
    const QJsonObject call = server.waitForNotify();
    ASSERT_FALSE(call.isEmpty());
    EXPECT_EQ(call.value("app_name").toString(), "Jelvane");
    // Zero asks for a new notification instead of replacing one that is already shown.
    EXPECT_EQ(call.value("replaces_id").toInt(), 0);
    EXPECT_EQ(call.value("app_icon").toString(), "jelvane");
    EXPECT_EQ(call.value("summary").toString(), "New Chapter Added");
    EXPECT_EQ(call.value("body").toString(), "00:01:02.500\nPress Reply to quickly set a title");
    // Actions are a flat list of key and label pairs, so these two strings are one action.
    EXPECT_EQ(call.value("actions").toArray(), QJsonArray({"inline-reply", "Reply"}));
    EXPECT_EQ(call.value("hints").toObject().value("x-kde-reply-placeholder-text").toString(),
              "Chapter title");
    // The hint's type on the bus is checked apart from its value, as the JSON value alone would
    // not show what was sent.
    EXPECT_EQ(call.value("hint_types").toObject().value("x-kde-reply-placeholder-text").toString(),
              "String");
    // Minus one leaves the time on screen to the server.
    EXPECT_EQ(call.value("expire_timeout").toInt(), -1);

    // The ampersand and the angle brackets show that a reply is handed back as typed: escaping
    // applies to outgoing bodies only.
    server.emitReply(idOf(call), QStringLiteral("Intro & <welcome>"));
    ASSERT_TRUE(waitForReplies(1));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].first.value("ChapterUUID").toString(), "8C5E-1");
    // Only the entry passed to deliver comes back, with nothing added by the client.
    EXPECT_EQ(replies[0].first.size(), 1);
    EXPECT_EQ(replies[0].second, "Intro & <welcome>");
}

TEST_F(UserNotificationsTest, RepliesGoToTheNotificationTheyAnswer)
{
    FakeServer server;
    ASSERT_TRUE(server.start(QStringLiteral("body,inline-reply")));
    UserNotifications notifications;
    collectReplies(notifications);

    notifications.deliver(newChapterNotification(QStringLiteral("first")));
    notifications.deliver(newChapterNotification(QStringLiteral("second")));
    // Both notifications must be out before either is answered, so the wait is for the second
    // call; the first is then read from the server's list.
    const QJsonObject second = server.waitForNotify(2);
    ASSERT_FALSE(second.isEmpty());
    const QJsonObject first = server.notifyCalls().at(0).toObject();

    // Answered in the reverse order of delivery: a client that matched replies by order and not by
    // id would hand "Two" back with the user info of "first".
    server.emitReply(idOf(second), QStringLiteral("Two"));
    server.emitReply(idOf(first), QStringLiteral("One"));
    ASSERT_TRUE(waitForReplies(2));
    EXPECT_EQ(replies[0].first.value("ChapterUUID").toString(), "second");
    EXPECT_EQ(replies[0].second, "Two");
    EXPECT_EQ(replies[1].first.value("ChapterUUID").toString(), "first");
    EXPECT_EQ(replies[1].second, "One");
}

TEST_F(UserNotificationsTest, ServerWithoutInlineReplyGetsAPlainNotification)
{
    FakeServer server;
    // "actions" alone is not enough for a reply field; the client has to look for "inline-reply".
    ASSERT_TRUE(server.start(QStringLiteral("body,actions")));
    UserNotifications notifications;
    collectReplies(notifications);

    auto notification = newChapterNotification(QStringLiteral("plain"));
    notification.subtitle = QStringLiteral("<b>A & B</b>");
    notifications.deliver(notification);
    const QJsonObject call = server.waitForNotify();
    ASSERT_FALSE(call.isEmpty());
    EXPECT_EQ(call.value("summary").toString(), "New Chapter Added");
    EXPECT_TRUE(call.value("actions").toArray().isEmpty());
    EXPECT_FALSE(call.value("hints").toObject().contains("x-kde-reply-placeholder-text"));
    // Without "body-markup" the server shows the body as it is.
    EXPECT_EQ(call.value("body").toString(), "<b>A & B</b>\nPress Reply to quickly set a title");

    // Nothing was offered to reply to, so whatever comes is not ours.
    server.emitReply(idOf(call), QStringLiteral("stray"));
    // A reply that must not come cannot be waited for. The round trip lets the stray signal reach
    // the client first, so that the empty list means it was ignored.
    ASSERT_TRUE(server.sync());
    EXPECT_TRUE(replies.empty());
}

TEST_F(UserNotificationsTest, BodyIsEscapedForServersThatReadMarkup)
{
    FakeServer server;
    ASSERT_TRUE(server.start(QStringLiteral("body,body-markup,inline-reply")));
    UserNotifications notifications;

    auto notification = newChapterNotification(QStringLiteral("markup"));
    notification.subtitle = QStringLiteral("<b>A & B</b>");
    notifications.deliver(notification);
    const QJsonObject call = server.waitForNotify();
    ASSERT_FALSE(call.isEmpty());
    // Each special character is escaped exactly once. Replacing the ampersand after the brackets
    // would turn "<" into "&amp;lt;". The line break between the two parts stays as it is.
    EXPECT_EQ(call.value("body").toString(),
              "&lt;b&gt;A &amp; B&lt;/b&gt;\nPress Reply to quickly set a title");
    // The title is never markup.
    EXPECT_EQ(call.value("summary").toString(), "New Chapter Added");
}

TEST_F(UserNotificationsTest, IgnoresUnknownIdsClosedNotificationsAndClicks)
{
    FakeServer server;
    ASSERT_TRUE(server.start(QStringLiteral("body,inline-reply")));
    UserNotifications notifications;
    collectReplies(notifications);

    notifications.deliver(newChapterNotification(QStringLiteral("closed")));
    const QJsonObject closed = server.waitForNotify();
    ASSERT_FALSE(closed.isEmpty());
    // An id that this client was never given, as when another program's notification is answered
    // on the same server.
    server.emitReply(idOf(closed) + 100, QStringLiteral("someone else's"));
    server.emitAction(idOf(closed), QStringLiteral("default"));
    // The close has to go out before the reply below, since it is what makes that reply too late.
    server.emitClosed(idOf(closed), 2);
    server.emitReply(idOf(closed), QStringLiteral("too late"));

    // Signals from one sender arrive in order: once this reply is in, the others were seen.
    notifications.deliver(newChapterNotification(QStringLiteral("open")));
    const QJsonObject open = server.waitForNotify(2);
    ASSERT_FALSE(open.isEmpty());
    server.emitReply(idOf(open), QStringLiteral("in time"));
    ASSERT_TRUE(waitForReplies(1));
    // Two replies and a click came before this one; a single entry shows that none of them was
    // handed back, either for its own notification or for the open one.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].first.value("ChapterUUID").toString(), "open");
    EXPECT_EQ(replies[0].second, "in time");
}

// The client handles signals and the answer to its Notify call in the order they come; the
// server's id can still be on the way when the reply or the close for it is seen.
TEST_F(UserNotificationsTest, SignalsSeenBeforeTheIdOfTheirNotificationCount)
{
    struct Case
    {
        const char *name;
        // Signals that the fake server sends before it answers Notify, written as a kind and,
        // where there is one, a text after the colon.
        QStringList beforeAnswer;
        // The replies handed back, "later" being one that comes after the answer.
        QStringList expected;
    };
    // In "a reply, then closed" the early "Intro" counts, but the close ends the notification, so
    // "later" is dropped. In "closed, then a reply" both the early reply and "later" come after
    // the close, and nothing is handed back.
    const Case cases[] = {
        {"a reply", {"reply:Intro"}, {"Intro", "later"}},
        {"two replies", {"reply:One", "reply:Two"}, {"One", "Two", "later"}},
        {"another program's reply", {"other:not ours"}, {"later"}},
        {"a reply, then closed", {"reply:Intro", "closed"}, {"Intro"}},
        {"closed", {"closed"}, {}},
        {"closed, then a reply", {"closed", "reply:too late"}, {}},
    };
    FakeServer server;
    ASSERT_TRUE(server.start(QStringLiteral("body,inline-reply")));
    // The server lives through all cases and keeps its list of calls, so the count runs on: the
    // third case waits for the third call.
    qsizetype sent = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh client for each case, so that no id or early signal kept from the case before
        // can match.
        UserNotifications notifications;
        QStringList texts;
        QObject::connect(&notifications,
                         &UserNotifications::replied,
                         [&texts](const QVariantMap &userInfo, const QString &text) {
                             // An early reply must carry the right user info too, although the id
                             // that links the two was not known when it came in.
                             EXPECT_EQ(userInfo.value("ChapterUUID").toString(), "early");
                             texts << text;
                         });
        // This has to be set before deliver, because it applies to the next answer the server
        // gives.
        server.emitBeforeNextAnswer(c.beforeAnswer);
        notifications.deliver(newChapterNotification(QStringLiteral("early")));
        const QJsonObject call = server.waitForNotify(++sent);
        ASSERT_FALSE(call.isEmpty());
        // Sent in every case, also after a close, to show whether the notification still takes
        // replies once its id is known.
        server.emitReply(idOf(call), QStringLiteral("later"));
        // Some cases expect no reply at all, so the test waits for the round trip and not for a
        // number of replies.
        ASSERT_TRUE(server.sync());
        EXPECT_EQ(texts, c.expected);
    }
}

TEST_F(UserNotificationsTest, IgnoresRepliesFromOthersThanTheServer)
{
    FakeServer server;
    ASSERT_TRUE(server.start(QStringLiteral("body,inline-reply")));
    UserNotifications notifications;
    collectReplies(notifications);
    notifications.deliver(newChapterNotification(QStringLiteral("guarded")));
    const QJsonObject call = server.waitForNotify();
    ASSERT_FALSE(call.isEmpty());

    const QString impostorName = QStringLiteral("impostor");
    {
        // A second connection has a unique name of its own on the bus even within the same
        // process, and that sender name is all that sets its signal apart from the server's.
        QDBusConnection impostor = QDBusConnection::connectToBus(
            qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), impostorName);
        ASSERT_TRUE(impostor.isConnected());
        auto signal = QDBusMessage::createSignal(kPath,
                                                 QStringLiteral("org.freedesktop.Notifications"),
                                                 QStringLiteral("NotificationReplied"));
        // The id must go out as an unsigned integer: the argument types are part of the message,
        // and a plain int would give it another signature.
        signal << uint(idOf(call)) << QStringLiteral("forged");
        ASSERT_TRUE(impostor.send(signal));
        // A round trip on the same connection: the bus has routed the signal by its answer.
        ASSERT_TRUE(impostor.interface()->isServiceRegistered(kService).value());
    }
    // The handle above is gone by now, as its block has ended; a named connection closes only when
    // no handle refers to it any more.
    QDBusConnection::disconnectFromBus(impostorName);

    server.emitReply(idOf(call), QStringLiteral("genuine"));
    ASSERT_TRUE(waitForReplies(1));
    ASSERT_TRUE(server.sync());
    // The genuine reply was sent after the forged one, so a client that accepted both would have
    // two entries here, the forged one first.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].second, "genuine");
}

TEST_F(UserNotificationsTest, DeliverDoesNotWaitForASlowServer)
{
    FakeServer server;
    ASSERT_TRUE(server.start(QStringLiteral("body,inline-reply"), 1500));
    UserNotifications notifications;

    notifications.deliver(newChapterNotification(QStringLiteral("slow-1")));
    // A second delivery while the first still waits for the capabilities: both have to be kept,
    // not just the latest.
    notifications.deliver(newChapterNotification(QStringLiteral("slow-2")));
    // Had deliver waited for the capabilities, it would have sent the notifications too.
    EXPECT_TRUE(server.notifyCalls().isEmpty());

    const QJsonObject second = server.waitForNotify(2);
    ASSERT_FALSE(second.isEmpty());
    // The waiting notification is put together with the capabilities that came in later, so it
    // still gets its reply field.
    EXPECT_EQ(second.value("actions").toArray(), QJsonArray({"inline-reply", "Reply"}));
    // Neither lost nor sent twice.
    EXPECT_EQ(server.notifyCalls().size(), 2);
}

TEST_F(UserNotificationsTest, WithoutServerNothingIsDeliveredUntilOneComes)
{
    UserNotifications notifications;
    ASSERT_TRUE(notifications.hasBus());
    QElapsedTimer clock;
    clock.start();
    auto unheard = newChapterNotification(QStringLiteral("nobody listens"));
    // A subtitle of its own makes the body show which of the two notifications reached the server.
    unheard.subtitle = QStringLiteral("unheard");
    notifications.deliver(unheard);
    EXPECT_LT(clock.elapsed(), 500);
    // A round trip to the bus, which answered the query for the missing server before: its
    // failure is handled before the arrival of the server below.
    ASSERT_FALSE(serverOnBus());

    FakeServer server;
    ASSERT_TRUE(server.start(QStringLiteral("body,inline-reply")));
    notifications.deliver(newChapterNotification(QStringLiteral("heard")));
    const QJsonObject call = server.waitForNotify();
    ASSERT_FALSE(call.isEmpty());
    // The one that waited would have gone out first.
    EXPECT_EQ(call.value("body").toString(), "00:01:02.500\nPress Reply to quickly set a title");
    EXPECT_EQ(call.value("actions").toArray(), QJsonArray({"inline-reply", "Reply"}));
    // The notification from before the server came is dropped for good, not sent after the new
    // one.
    EXPECT_EQ(server.notifyCalls().size(), 1);
}

TEST_F(UserNotificationsTest, AsksANewServerForItsCapabilities)
{
    // The client outlives the first server, which goes at the end of the inner block and leaves
    // the bus name to the second.
    UserNotifications notifications;
    {
        FakeServer replying;
        ASSERT_TRUE(replying.start(QStringLiteral("body,inline-reply")));
        notifications.deliver(newChapterNotification(QStringLiteral("one")));
        const QJsonObject call = replying.waitForNotify();
        ASSERT_FALSE(call.isEmpty());
        EXPECT_FALSE(call.value("actions").toArray().isEmpty());
    }
    FakeServer plain;
    ASSERT_TRUE(plain.start(QStringLiteral("body")));
    notifications.deliver(newChapterNotification(QStringLiteral("two")));
    const QJsonObject call = plain.waitForNotify();
    ASSERT_FALSE(call.isEmpty());
    // Capabilities remembered from the first server would have put a reply action here.
    EXPECT_TRUE(call.value("actions").toArray().isEmpty());
}

// Restores one environment variable when it goes away.
class ScopedEnvironment
{
public:
    // The old state is read in the initialisers, before the body changes the variable. A null
    // value removes the variable, while an empty one that is not null sets it to an empty string.
    ScopedEnvironment(const char *name, const QByteArray &value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // A copy would restore the variable a second time, possibly over a later change.
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
    ~ScopedEnvironment()
    {
        // The flag is needed because qgetenv alone would not do for a plain restore: a variable
        // that was unset has to be removed again, not left set and empty.
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char *m_name;
    bool m_wasSet;
    QByteArray m_old;
};

TEST_F(UserNotificationsTest, WithoutBusAddressNoBusIsUsedOrStarted)
{
    // The process's session bus is open by now; a lookup that just took it would pass
    // hasBus() below.
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    // Declared before the client, so these are undone only after it is destroyed, and the client
    // sees the changed environment for its whole life.
    const ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", QByteArray());
    const ScopedEnvironment runtimeDir("XDG_RUNTIME_DIR", QByteArray());
    // What libdbus would autolaunch a bus for.
    const ScopedEnvironment display("DISPLAY", ":99");

    UserNotifications notifications;
    EXPECT_FALSE(notifications.hasBus());
    QElapsedTimer clock;
    clock.start();
    // Without a bus, deliver has to return at once and drop the notification.
    notifications.deliver(newChapterNotification(QStringLiteral("no bus")));
    EXPECT_LT(clock.elapsed(), 500);
}

} // namespace
