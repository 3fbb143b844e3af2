// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The fake notification server of fake_notification_server.py, started and driven from a
// test on the private bus of `dbus-run-session`.

#include "TestWait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <ostream>

// Readable failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
inline const QString kTestInterface = QStringLiteral("org.jelvane.Test");

inline bool serverOnBus()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value();
}

// Hears the server's "Synced" marks on the connection that the code under test uses too.
class SyncListener : public QObject
{
    Q_OBJECT

public:
    SyncListener()
    {
        QDBusConnection::sessionBus().connect(
            QString(), kPath, kTestInterface, QStringLiteral("Synced"), this, SLOT(synced(uint)));
    }
    ~SyncListener() override
    {
        QDBusConnection::sessionBus().disconnect(
            QString(), kPath, kTestInterface, QStringLiteral("Synced"), this, SLOT(synced(uint)));
    }

    uint lastSerial() const { return m_lastSerial; }

public slots:
    void synced(uint serial) { m_lastSerial = std::max(m_lastSerial, serial); }

private:
    uint m_lastSerial = 0;
};

class FakeServer
{
public:
    FakeServer() = default;
    FakeServer(const FakeServer &) = delete;
    FakeServer &operator=(const FakeServer &) = delete;
    ~FakeServer() { stop(); }

    // Returns once the server is on the bus and this process has handled its arrival (and
    // the leaving of the one before).
    bool start(const QString &capabilities, int capabilitiesDelayMs = 0)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(JELVANE_TEST_PYTHON),
                        {QStringLiteral(JELVANE_FAKE_NOTIFICATION_SERVER),
                         QStringLiteral("--capabilities=") + capabilities,
                         QStringLiteral("--capabilities-delay-ms=%1").arg(capabilitiesDelayMs),
                         QStringLiteral("--exit-on-stdin-eof")});
        if (!m_process.waitForStarted(jvtest::kDefaultDeadlineMs))
            return false;
        return jvtest::waitUntil(
                   [this] { return serverOnBus() || m_process.state() == QProcess::NotRunning; }) &&
               serverOnBus() && sync();
    }

    // Waits until the name is free again, so that the next server can take it.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(jvtest::kDefaultDeadlineMs);
        jvtest::waitUntil([] { return !serverOnBus(); });
    }

    // Returns once this process has handled every signal that the server emitted before (the
    // bus keeps the signals of one sender in order), and the owner changes of the name that
    // the bus announced before the server could speak.
    bool sync()
    {
        const uint serial = ++m_syncSerial;
        call(QStringLiteral("EmitSynced"), {serial});
        return jvtest::waitUntil([&] { return m_syncs.lastSerial() >= serial; });
    }

    QJsonArray notifyCalls() const
    {
        const QDBusMessage answer = call(QStringLiteral("NotifyCalls"), {});
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
            return {};
        return QJsonDocument::fromJson(answer.arguments().constFirst().toString().toUtf8()).array();
    }

    // The last Notify call, waiting for it to arrive; empty when count calls never came.
    QJsonObject waitForNotify(qsizetype count = 1) const
    {
        QJsonArray calls;
        jvtest::waitUntil([&] {
            calls = notifyCalls();
            return calls.size() >= count;
        });
        return calls.size() >= count ? calls.at(count - 1).toObject() : QJsonObject();
    }

    void emitReply(uint id, const QString &text) const
    {
        call(QStringLiteral("EmitReply"), {id, text});
    }
    void emitClosed(uint id, uint reason) const
    {
        call(QStringLiteral("EmitClosed"), {id, reason});
    }
    void emitAction(uint id, const QString &key) const
    {
        call(QStringLiteral("EmitAction"), {id, key});
    }
    // Signals about the next notification that go out before the server answers with its id:
    // "reply:TEXT", "other:TEXT" (a reply to another program's notification) or "closed".
    void emitBeforeNextAnswer(const QStringList &events) const
    {
        call(QStringLiteral("EmitBeforeNextAnswer"), {events});
    }

private:
    QDBusMessage call(const QString &method, const QVariantList &arguments) const
    {
        auto message = QDBusMessage::createMethodCall(kService, kPath, kTestInterface, method);
        message.setArguments(arguments);
        // Blocking without an event loop: signals that come meanwhile wait their turn.
        return QDBusConnection::sessionBus().call(
            message, QDBus::Block, jvtest::kDefaultDeadlineMs);
    }

    QProcess m_process;
    SyncListener m_syncs;
    uint m_syncSerial = 0;
};

inline uint idOf(const QJsonObject &call)
{
    return uint(call.value(QStringLiteral("id")).toInt());
}
