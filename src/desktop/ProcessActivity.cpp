// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/ProcessActivity.h"

#include "core/JVLogging.h"
#include "desktop/UserNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QVariantMap>

namespace {
// Start-up must not wait on a bus that does not answer.
constexpr int kCallTimeoutMs = 1000;
} // namespace

ProcessActivity::~ProcessActivity()
{
    end();
}

// Tries the login manager first and the portal only when that gives no usable lock. Each call can
// block for up to 1000 ms, so when neither answers the two together take about two seconds, and
// m_holder stays None.
void ProcessActivity::begin(const QString &reason)
{
    // A repeated begin() must not overwrite m_portalRequest while its request is open: the path is
    // what end() needs to close it.
    end();
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                           QStringLiteral("/org/freedesktop/login1"),
                                           QStringLiteral("org.freedesktop.login1.Manager"),
                                           QStringLiteral("Inhibit"));
        call << QStringLiteral("sleep:idle") << QStringLiteral("Jelvane") << reason
             << QStringLiteral("block");
        const QDBusReply<QDBusUnixFileDescriptor> reply =
            system.call(call, QDBus::Block, kCallTimeoutMs);
        // A reply can have the right type and still carry no usable descriptor; that case goes on
        // to the portal too.
        if (reply.isValid() && reply.value().isValid()) {
            // m_lock shares the descriptor, which therefore stays open after the reply is
            // destroyed.
            m_lock = reply.value();
            m_holder = Holder::LoginManager;
            return;
        }
    }
    QDBusConnection session = UserNotifications::existingSessionBus();
    if (session.isConnected()) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                           QStringLiteral("/org/freedesktop/portal/desktop"),
                                           QStringLiteral("org.freedesktop.portal.Inhibit"),
                                           QStringLiteral("Inhibit"));
        constexpr uint kSuspend = 4;
        constexpr uint kIdle = 8;
        // Both flags are uint so that their sum, 12, travels as the unsigned D-Bus type the
        // portal's method takes; an int would not match its signature.
        call << QString() << (kSuspend | kIdle) << QVariantMap{{QStringLiteral("reason"), reason}};
        const QDBusReply<QDBusObjectPath> reply = session.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.isValid()) {
            m_portalRequest = reply.value().path();
            m_holder = Holder::Portal;
            return;
        }
    }
    qCInfo(lcDesktop) << "no inhibitor on this session: the machine may sleep while Jelvane runs";
}

// Harmless when nothing is held, so begin() and the destructor call it unconditionally. The
// portal's Close is sent without waiting for an answer, and its outcome is not checked.
void ProcessActivity::end()
{
    if (m_holder == Holder::Portal) {
        QDBusConnection session = UserNotifications::existingSessionBus();
        if (session.isConnected()) {
            session.asyncCall(
                QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                               m_portalRequest,
                                               QStringLiteral("org.freedesktop.portal.Request"),
                                               QStringLiteral("Close")));
        }
    }
    // Closing our copy of the descriptor releases the login manager's lock.
    m_lock = QDBusUnixFileDescriptor();
    m_portalRequest.clear();
    m_holder = Holder::None;
}
