// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/UserNotifications.h"

#include "core/JVLogging.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kInlineReply = QStringLiteral("inline-reply");

// Long enough for a server that is being started on demand, short enough that waiting
// notifications do not pile up behind a server that never answers.
constexpr int kCallTimeoutMs = 10000;

// Only servers with "body-markup" interpret the body; the others show it as it is.
QString escapedMarkup(const QString &text)
{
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

// Takes the answer to one call. Qt hands it over in the order messages arrive, as it does
// signals; a QDBusPendingCallWatcher made once the call is sent can see its answer only after
// signals that came later, the reply to the notification among them.
class CallAnswer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const QDBusMessage &answer)>;

    CallAnswer(Handler handler, QObject *parent)
        : QObject(parent)
        , m_handler(std::move(handler))
    {}

public slots:
    void answered(const QDBusMessage &answer) { finish(answer); }
    void failed(const QDBusError &error) { finish(QDBusMessage::createError(error)); }

private:
    void finish(const QDBusMessage &answer)
    {
        deleteLater();
        if (const Handler handler = std::exchange(m_handler, {}))
            handler(answer);
    }

    Handler m_handler;
};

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

QDBusConnection UserNotifications::existingSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return QDBusConnection::sessionBus();
    // The per-user bus of systemd, which libdbus would also find.
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty()) {
        const QString socket = runtimeDir + QStringLiteral("/bus");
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
    if (!m_bus.isConnected()) {
        qCDebug(lcDesktop) << "no session bus: the notification is not shown";
        return;
    }
    if (m_capabilities) {
        send(notification);
        return;
    }
    m_waiting.push_back(notification);
    requestCapabilities();
}

void UserNotifications::call(const QDBusMessage &message,
                             std::function<void(const QDBusMessage &)> answered)
{
    auto *answer = new CallAnswer(std::move(answered), this);
    if (!m_bus.callWithCallback(message,
                                answer,
                                SLOT(answered(QDBusMessage)),
                                SLOT(failed(QDBusError)),
                                kCallTimeoutMs))
        answer->failed(m_bus.lastError());
}

void UserNotifications::requestCapabilities()
{
    if (m_capabilitiesPending)
        return;
    m_capabilitiesPending = true;
    const quint64 generation = m_serverGeneration;
    call(QDBusMessage::createMethodCall(
             kService, kPath, kInterface, QStringLiteral("GetCapabilities")),
         [this, generation](const QDBusMessage &answer) {
             m_capabilitiesPending = false;
             if (generation != m_serverGeneration) {
                 // The server changed meanwhile: ask the new one.
                 if (!m_waiting.empty())
                     requestCapabilities();
                 return;
             }
             if (answer.type() != QDBusMessage::ReplyMessage ||
                 answer.signature() != QStringLiteral("as")) {
                 // No server: what was delivered meanwhile is dropped, the next delivery
                 // asks again.
                 qCDebug(lcDesktop) << "no notification server answers:" << answer.errorMessage();
                 m_waiting.clear();
                 return;
             }
             m_capabilities = answer.arguments().constFirst().toStringList();
             const auto waiting = std::exchange(m_waiting, {});
             for (const Notification &notification : waiting)
                 send(notification);
         });
}

void UserNotifications::send(const Notification &notification)
{
    const bool replyable = m_capabilities->contains(kInlineReply);
    QStringList bodyLines;
    if (!notification.subtitle.isEmpty())
        bodyLines << notification.subtitle;
    if (!notification.informativeText.isEmpty())
        bodyLines << notification.informativeText;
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
    message << QStringLiteral("Jelvane") << uint(0) << QStringLiteral("jelvane")
            << notification.title << body << actions << hints << int(-1);
    const quint64 generation = m_serverGeneration;
    const QVariantMap userInfo = replyable ? notification.userInfo : QVariantMap();
    ++m_notifiesInFlight;
    call(message, [this, generation, replyable, userInfo](const QDBusMessage &answer) {
        // One of a former server's will never be replied to.
        if (generation == m_serverGeneration)
            notifyAnswered(answer, replyable, userInfo);
    });
}

void UserNotifications::notifyAnswered(const QDBusMessage &answer,
                                       bool replyable,
                                       const QVariantMap &userInfo)
{
    --m_notifiesInFlight;
    const bool shown =
        answer.type() == QDBusMessage::ReplyMessage && answer.signature() == QStringLiteral("u");
    const uint id = shown ? answer.arguments().constFirst().toUInt() : 0;
    // What came for this id before its answer belongs to it; the rest to other programs once
    // no answer is outstanding.
    std::vector<EarlySignal> early;
    if (shown) {
        const auto own =
            std::stable_partition(m_earlySignals.begin(),
                                  m_earlySignals.end(),
                                  [id](const EarlySignal &signal) { return signal.id != id; });
        early.assign(own, m_earlySignals.end());
        m_earlySignals.erase(own, m_earlySignals.end());
    }
    if (m_notifiesInFlight == 0)
        m_earlySignals.clear();
    // A plain notification cannot be replied to.
    if (!shown || !replyable)
        return;

    const auto closed = std::find_if(
        early.cbegin(), early.cend(), [](const EarlySignal &signal) { return !signal.replyText; });
    if (closed == early.cend())
        m_replyable.insert(id, userInfo);
    for (auto signal = early.cbegin(); signal != closed; ++signal)
        emit replied(userInfo, *signal->replyText);
}

void UserNotifications::serverChanged()
{
    ++m_serverGeneration;
    m_capabilities.reset();
    m_replyable.clear();
    m_notifiesInFlight = 0;
    m_earlySignals.clear();
}

void UserNotifications::onNotificationReplied(uint id, const QString &text)
{
    const auto found = m_replyable.constFind(id);
    if (found == m_replyable.constEnd()) {
        // Ours, if the server's answer with its id is still on the way; otherwise another
        // program's, whose notifications are replied to on the same signal.
        if (m_notifiesInFlight > 0)
            m_earlySignals.push_back({id, text});
        return;
    }
    const QVariantMap userInfo = found.value();
    emit replied(userInfo, text);
}

void UserNotifications::onNotificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason)
    if (!m_replyable.remove(id) && m_notifiesInFlight > 0)
        m_earlySignals.push_back({id, std::nullopt});
}

#include "UserNotifications.moc"
