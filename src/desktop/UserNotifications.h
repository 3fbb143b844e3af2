// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

class QDBusMessage;

// Desktop notifications through org.freedesktop.Notifications, with a reply field where the
// server offers one ("inline-reply"). Every bus call is asynchronous, so a slow server never
// stalls the window; without a bus or a server, notifications are dropped quietly.
class UserNotifications : public QObject
{
    Q_OBJECT

public:
    struct Notification
    {
        QString title;
        QString subtitle;
        QString informativeText;
        QString replyPlaceholder;
        // Kept here, never sent; handed back with the reply.
        QVariantMap userInfo;
    };

    // On the session bus, if one is already running.
    explicit UserNotifications(QObject *parent = nullptr);
    explicit UserNotifications(const QDBusConnection &bus, QObject *parent = nullptr);
    ~UserNotifications() override;

    // The session bus named by the environment, or a disconnected connection. libdbus would
    // autolaunch a bus when none is named, which leaves stray daemons behind.
    static QDBusConnection existingSessionBus();

    // Whether there is a bus at all; the server may still be missing.
    bool hasBus() const;
    void deliver(const Notification &notification);

signals:
    void replied(const QVariantMap &userInfo, const QString &text);

private slots:
    void onNotificationReplied(uint id, const QString &text);
    void onNotificationClosed(uint id, uint reason);

private:
    // A signal about a notification whose id the server's answer has not brought yet.
    struct EarlySignal
    {
        uint id = 0;
        // The reply's text; none for a close.
        std::optional<QString> replyText;
    };

    void call(const QDBusMessage &message, std::function<void(const QDBusMessage &)> answered);
    void requestCapabilities();
    void send(const Notification &notification);
    void notifyAnswered(const QDBusMessage &answer, bool replyable, const QVariantMap &userInfo);
    void serverChanged();

    QDBusConnection m_bus;
    // Unknown until the current server has answered.
    std::optional<QStringList> m_capabilities;
    bool m_capabilitiesPending = false;
    // Bumped whenever the name changes owner, so that late answers of the old server are
    // not taken for the new one's.
    quint64 m_serverGeneration = 0;
    // Delivered before the capabilities were known.
    std::vector<Notification> m_waiting;
    // Notifications that can still be replied to, by the server's id.
    QHash<uint, QVariantMap> m_replyable;
    // Notify calls to the current server that have not been answered.
    int m_notifiesInFlight = 0;
    // Kept while a Notify call is unanswered, in the order they came.
    std::vector<EarlySignal> m_earlySignals;
};
