// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <vector>

class QDBusMessage;
class QDBusServiceWatcher;

// A service of the browsed type that some other program announces on the local network.
struct ZeroconfService
{
    // Name, type and domain: one service, whatever interfaces it is seen on.
    QString key;
    QString name;
    // The announced host name ("studio-desk.local") and the numeric address it resolved to.
    QString host;
    QString address;
    quint16 port = 0;
};
Q_DECLARE_METATYPE(ZeroconfService)

// DNS-SD over the Avahi daemon (org.freedesktop.Avahi on the system bus): announces one service
// of a type under a name, and browses for the others of that type. Where no daemon runs,
// nothing is announced or found and nothing fails; a daemon that comes later is taken up, one
// that goes away takes its services with it. Main thread only.
class ZeroconfServices : public QObject
{
    Q_OBJECT

public:
    enum class State {
        // No system bus, or no Avahi daemon on it.
        Unavailable,
        // Waiting for the daemon or the network to take the name.
        Registering,
        Announced,
        // The daemon refused the service; stateText() says why.
        Failed,
        // Nothing to announce (no port).
        Withdrawn,
    };

    // type: "_osc._udp"; bus: the system bus, unless a test brings its own.
    explicit ZeroconfServices(QString type,
                              QDBusConnection bus = QDBusConnection::systemBus(),
                              QObject *parent = nullptr);
    ~ZeroconfServices() override;

    // Announces the UDP port under the name (taking the daemon's alternative, "Name #2", when the
    // name is taken on the network); port 0 withdraws the announcement.
    void publish(const QString &name, quint16 port);

    State state() const { return m_state; }
    // For the preferences: where the announcement stands, in a sentence.
    QString stateText() const;

    // The resolved services of other programs.
    std::vector<ZeroconfService> services() const;

signals:
    void stateChanged();
    void serviceFound(const ZeroconfService &service);
    void serviceLost(const QString &key);

private slots:
    void onServerStateChanged(int state, const QString &error);
    void onGroupStateChanged(const QDBusMessage &message);
    void onItemNew(const QDBusMessage &message);
    void onItemRemove(const QDBusMessage &message);

private:
    struct Browsed
    {
        // (interface, protocol) pairs the service is seen on.
        QSet<QPair<int, int>> seenOn;
        bool resolving = false;
        bool resolved = false;
        QString domain;
        ZeroconfService service;
    };

    void daemonAppeared();
    void daemonVanished();
    void serverRunning();
    void announce();
    void resetGroup();
    void takeAlternativeName();
    void refused(const QDBusMessage &error);
    void resolve(const QString &key, int interface, int protocol, int addressProtocol);
    void setState(State state, const QString &detail = {});

    QDBusConnection m_bus;
    QString m_type;
    QDBusServiceWatcher *m_watcher = nullptr;
    // Replies from before the daemon last came or went are void.
    quint64 m_generation = 0;
    bool m_daemonRunning = false;
    bool m_browsing = false;
    QString m_groupPath;
    bool m_groupPending = false;
    // Counts the group's resets and fillings; a reply to an earlier one is void.
    quint64 m_attempt = 0;

    QString m_wantedName;
    QString m_publishedName;
    QString m_candidateName;
    quint16 m_port = 0;
    State m_state = State::Unavailable;
    QString m_detail;

    QMap<QString, Browsed> m_browsed;
};
