/*
 * Sends desktop notifications over the session bus and hands back the replies users type into
 * them. What a server can do decides how a notification is built, so deliver() queues until
 * requestCapabilities() has an answer, and send() then works from it. Each accepted notification
 * that can be replied to is remembered under the id the server gave it; the reply and close
 * signals look that id up. A generation counter, raised when the server's bus name changes owner,
 * marks answers from a former server as stale. Without a bus connection deliver() does nothing.
 */
#include "platform/UserNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFileInfo>

#include <unistd.h>

#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// Used twice: looked up among the server's capabilities and sent as the key of the reply action.
const QString kInlineReply = QStringLiteral("inline-reply");

// Long enough for a server that is being started on demand, short enough that waiting
// notifications do not pile up behind a server that never answers.
constexpr int kCallTimeoutMs = 10000;

// Only servers with "body-markup" interpret the body; the others show it as it is.
QString escapedMarkup(const QString &text)
{
    // One pass over the input, so an ampersand written by one replacement is never escaped again:
    // "R&B <live>" becomes "R&amp;B &lt;live&gt;".
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            escaped += QStringLiteral("&amp;");
        else if (c == u'<')
            escaped += QStringLiteral("&lt;");
        else if (c == u'>')
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

UserNotifications::UserNotifications(QObject *parent)
    : UserNotifications(existingSessionBus(), parent)
{}

UserNotifications::UserNotifications(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    if (!m_bus.isConnected())
        return;
    // Fires when the name gains, loses or changes its owner, so a server that starts, quits or
    // restarts goes through serverChanged().
    auto *watcher =
        new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher,
            &QDBusServiceWatcher::serviceOwnerChanged,
            this,
            &UserNotifications::serverChanged);
    // Naming the service makes Qt accept these signals only from the name's current owner.
    m_bus.connect(kService,
                  kPath,
                  kInterface,
                  QStringLiteral("NotificationReplied"),
                  this,
                  SLOT(onNotificationReplied(uint, QString)));
    m_bus.connect(kService,
                  kPath,
                  kInterface,
                  QStringLiteral("NotificationClosed"),
                  this,
                  SLOT(onNotificationClosed(uint, uint)));
}

UserNotifications::~UserNotifications()
{
    if (!m_bus.isConnected())
        return;
    // The arguments must match those of the constructor, or the connection is not found and stays
    // in place.
    m_bus.disconnect(kService,
                     kPath,
                     kInterface,
                     QStringLiteral("NotificationReplied"),
                     this,
                     SLOT(onNotificationReplied(uint, QString)));
    m_bus.disconnect(kService,
                     kPath,
                     kInterface,
                     QStringLiteral("NotificationClosed"),
                     this,
                     SLOT(onNotificationClosed(uint, uint)));
}

// Finds a bus that already runs. Asking for the session bus with no address set could make libdbus
// launch a new one, so that call is made only when the variable is filled.
QDBusConnection UserNotifications::existingSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return QDBusConnection::sessionBus();
    // The per-user bus of systemd, which libdbus would also find.
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty()) {
        const QString socket = runtimeDir + QStringLiteral("/bus");
        // A runtime directory of /run/user/1000 gives unix:path=/run/user/1000/bus. The socket
        // must belong to the current user, otherwise the result is a disconnected bus.
        if (const QFileInfo info(socket); info.exists() && info.ownerId() == ::getuid())
            return QDBusConnection::connectToBus(QStringLiteral("unix:path=") + socket,
                                                 QStringLiteral("jelvane-user-bus"));
    }
    // Never opened, so disconnected.
    return QDBusConnection(QStringLiteral("jelvane-no-bus"));
}

bool UserNotifications::hasBus() const
{
    return m_bus.isConnected();
}

void UserNotifications::deliver(const Notification &notification)
{
    if (!m_bus.isConnected())
        return;
    // Tests whether an answer is there, not what it holds: a server that lists no capabilities is
    // still sent to directly.
    if (m_capabilities) {
        send(notification);
        return;
    }
    m_waiting.push_back(notification);
    requestCapabilities();
}

void UserNotifications::requestCapabilities()
{
    // One query at a time; notifications delivered while it runs only join the queue.
    if (m_capabilitiesPending)
        return;
    m_capabilitiesPending = true;
    const auto message = QDBusMessage::createMethodCall(
        kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallTimeoutMs), this);
    // The query itself may start the server. The owner change then moves the generation from 0 to
    // 1, the answer carrying 0 is discarded, and a second query goes out with 1.
    const quint64 generation = m_serverGeneration;
    connect(watcher,
            &QDBusPendingCallWatcher::finished,
            this,
            [this, generation](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                // Must come before the branches below, as requestCapabilities() would otherwise
                // return at once and leave the queue stuck.
                m_capabilitiesPending = false;
                if (generation != m_serverGeneration) {
                    // The server changed meanwhile: ask the new one.
                    if (!m_waiting.empty())
                        requestCapabilities();
                    return;
                }
                const QDBusPendingReply<QStringList> reply = *call;
                if (reply.isError()) {
                    // No server: what was delivered meanwhile is dropped, the next delivery
                    // asks again.
                    m_waiting.clear();
                    return;
                }
                // Set before the loop, because send() reads the capabilities without checking for
                // them. The queue goes out in the order of delivery.
                m_capabilities = reply.value();
                const auto waiting = std::exchange(m_waiting, {});
                for (const Notification &notification : waiting)
                    send(notification);
            });
}

// Requires known capabilities. The id needed to match a later reply arrives only with the server's
// answer, so the bookkeeping happens in the callback.
void UserNotifications::send(const Notification &notification)
{
    const bool replyable = m_capabilities->contains(kInlineReply);
    QStringList bodyLines;
    if (!notification.subtitle.isEmpty())
        bodyLines << notification.subtitle;
    if (!notification.informativeText.isEmpty())
        bodyLines << notification.informativeText;
    // Joining a list leaves no stray line break when the subtitle or the text is empty. Escaping
    // follows, on the finished body.
    QString body = bodyLines.join(u'\n');
    if (m_capabilities->contains(QStringLiteral("body-markup")))
        body = escapedMarkup(body);

    QStringList actions;
    QVariantMap hints;
    if (replyable) {
        actions << kInlineReply << tr("Reply");
        hints.insert(QStringLiteral("x-kde-reply-placeholder-text"), notification.replyPlaceholder);
    }

    auto message =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The D-Bus signature is built from these argument types, hence the explicit uint and int. Id
    // 0 asks for a new notification instead of replacing one, and -1 leaves the display time to
    // the server.
    message << QStringLiteral("Jelvane") << uint(0) << QStringLiteral("jelvane")
            << notification.title << body << actions << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallTimeoutMs), this);
    const quint64 generation = m_serverGeneration;
    const QVariantMap userInfo = replyable ? notification.userInfo : QVariantMap();
    connect(watcher,
            &QDBusPendingCallWatcher::finished,
            this,
            [this, generation, replyable, userInfo](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                const QDBusPendingReply<uint> reply = *call;
                // A plain notification cannot be replied to; one of a former server's never
                // will be.
                if (!replyable || reply.isError() || generation != m_serverGeneration)
                    return;
                m_replyable.insert(reply.value(), userInfo);
            });
}

// Ids mean something only to the server that issued them, and a new one may issue the same numbers
// again. The waiting queue is kept, since the callback of the running query asks again for it.
void UserNotifications::serverChanged()
{
    ++m_serverGeneration;
    m_capabilities.reset();
    m_replyable.clear();
}

void UserNotifications::onNotificationReplied(uint id, const QString &text)
{
    const auto found = m_replyable.constFind(id);
    // Other applications' notifications are replied to on the same signal.
    if (found == m_replyable.constEnd())
        return;
    // Copied out of the map, so the receiver's data stays valid even if the entry is removed while
    // the signal is being handled. The entry itself remains until the notification closes or the
    // server changes.
    const QVariantMap userInfo = found.value();
    emit replied(userInfo, text);
}

// Forgets the notification whatever the reason, so a reply arriving after this is ignored.
// Removing an id that was never stored does nothing.
void UserNotifications::onNotificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason)
    m_replyable.remove(id);
}
