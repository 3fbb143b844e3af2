// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recorder/JVRecorderLink.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTimer>
#include <QUdpSocket>

#include <cstdint>
#include <variant>
#include <vector>

struct OscIncomingMessage;

// A DAW's OSC surface over UDP: one socket receives the feedback and sends the commands. The
// link counts as lost when nothing is heard for a few seconds while something should come.
class JVOscRecorderLink : public JVRecorderLink
{
    Q_OBJECT

public:
    using Argument = std::variant<std::int32_t, QString>;
    // Seconds of silence after which a link that should be talking counts as lost.
    static constexpr double silenceTimeout = 3.0;
    // How long a start of recording waits for the recorder's first position in a connection.
    static constexpr int defaultPositionWaitMs = 500;

    // listenPort 0: any free port (replies come back to the sender's port).
    JVOscRecorderLink(int listenPort,
                      const QString &host,
                      int recorderPort,
                      QObject *parent = nullptr);

    void open() override;
    void close() override;

    int boundPort() const { return m_socket.localPort(); }
    void setPositionWaitMs(int ms) { m_positionWait.setInterval(ms); }
    // One OSC 1.0 message: address, type tags, int32 and string arguments.
    static QByteArray encode(const QString &address, const std::vector<Argument> &arguments = {});

protected:
    void send(const QString &address, const std::vector<Argument> &arguments = {});
    // The recorder says it stands at `seconds`: reported on while recording or paused, and a
    // start waiting for a position goes ahead from it.
    void takePosition(double seconds);
    // The transport as the recorder's feedback now has it. Into recording before the recorder
    // said where it stands in this connection, the start waits for its first position: what was
    // known before (or the 0 of a new link) may be long out of date. When none comes within the
    // wait, it starts from the position known before, run on by the time waited.
    void takeTransport(Transport transport);
    virtual void received(const OscIncomingMessage &message) = 0;
    // Asked every second while open; what to send to keep or make the link.
    virtual void keepAlive() {}
    // Whether silence now means the recorder went away.
    virtual bool expectsTraffic() const = 0;
    // The local time (MonotonicClock) the current datagram came in.
    double receivedAt() const { return m_receivedAt; }
    QString host() const { return m_host; }
    int recorderPort() const { return m_recorderPort; }
    int listenPort() const { return m_listenPort; }

private:
    void openTo(const QHostAddress &address);
    void abortLookup();
    void readDatagrams();
    void tick();
    void stopWaitingForPosition();

    int m_listenPort;
    QString m_host;
    int m_recorderPort;
    QHostAddress m_address;
    int m_lookupId = -1;
    // The port the system chose for a link without a listening port of its own.
    int m_chosenPort = 0;
    QUdpSocket m_socket;
    QTimer m_tick;
    QTimer m_positionWait;
    double m_position = 0.0;
    // A position came since the recorder was last heard from anew (connected, or back after
    // silence).
    bool m_positionKnown = false;
    // A start into recording held for the first position, and when the recorder said it.
    bool m_startWaiting = false;
    double m_startSaidAt = 0.0;
    double m_lastHeard = 0.0;
    double m_receivedAt = 0.0;
    bool m_heard = false;
};
