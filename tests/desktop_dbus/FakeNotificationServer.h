#pragma once

// The fake notification server of fake_notification_server.py, started and driven from a
// test on the private bus of `dbus-run-session`.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <ostream>

// Readable failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Spins the event loop until done() holds, for at most timeoutMs.
template<typename Predicate>
bool waitUntil(Predicate done, int timeoutMs = 3000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

inline void spin(int ms)
{
    waitUntil([] { return false; }, ms);
}

inline bool serverOnBus()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value();
}

class FakeServer
{
public:
    FakeServer() = default;
    FakeServer(const FakeServer &) = delete;
    FakeServer &operator=(const FakeServer &) = delete;
    ~FakeServer() { stop(); }

    bool start(const QString &capabilities, int capabilitiesDelayMs = 0)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(JELVANE_TEST_PYTHON),
                        {QStringLiteral(JELVANE_FAKE_NOTIFICATION_SERVER),
                         QStringLiteral("--capabilities=") + capabilities,
                         QStringLiteral("--capabilities-delay-ms=%1").arg(capabilitiesDelayMs),
                         QStringLiteral("--exit-on-stdin-eof")});
        if (!m_process.waitForStarted(3000))
            return false;
        return waitUntil(
                   [this] { return serverOnBus() || m_process.state() == QProcess::NotRunning; }) &&
               serverOnBus();
    }

    // Waits until the name is free again, so that the next server can take it.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(3000);
        waitUntil([] { return !serverOnBus(); });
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
        waitUntil([&] {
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

private:
    QDBusMessage call(const QString &method, const QVariantList &arguments) const
    {
        auto message = QDBusMessage::createMethodCall(
            kService, kPath, QStringLiteral("org.jelvane.Test"), method);
        message.setArguments(arguments);
        // Blocking without an event loop: signals that come meanwhile wait their turn.
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 3000);
    }

    QProcess m_process;
};

inline uint idOf(const QJsonObject &call)
{
    return uint(call.value(QStringLiteral("id")).toInt());
}
