// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder/JVOscRecorderLink.h"

#include "core/JVLogging.h"
#include "core/MonotonicClock.h"
#include "osc/OscManager.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QtEndian>

#include <algorithm>

namespace {

// Carries a recorder link over OSC on one UDP socket and works out from datagrams alone whether
// the recorder is there. open() finds the address, openTo() binds the port and starts the tick,
// and readDatagrams() decodes what comes from the recorder and hands it to received() of the
// subclass. That is expected to call takePosition() and takeTransport(), which together hold a
// start of recording until a position is known. tick() watches for silence and calls keepAlive(),
// also after a loss, so the link can come back without being opened again.
void appendString(QByteArray &out, const QByteArray &text)
{
    out.append(text);
    out.append(static_cast<char>(0));
    // The terminating zero is there in any case, then zeros fill up to a multiple of 4: 3 bytes of
    // text take 4, but 4 bytes take 8. This counts on the buffer being aligned before the call,
    // which each part of a message keeps up.
    while (out.size() % 4 != 0)
        out.append(static_cast<char>(0));
}

} // namespace

JVOscRecorderLink::JVOscRecorderLink(int listenPort,
                                     const QString &host,
                                     int recorderPort,
                                     QObject *parent)
    : JVRecorderLink(parent)
    , m_listenPort(listenPort)
    , m_host(host)
    , m_recorderPort(recorderPort)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &JVOscRecorderLink::readDatagrams);
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &JVOscRecorderLink::tick);
    m_positionWait.setSingleShot(true);
    m_positionWait.setInterval(defaultPositionWaitMs);
    // No position came in time, so the last known one is run on by the wait: from 12.0, with 0.5 s
    // waited, recording starts at 12.5. The flag is cleared first, so a position arriving later
    // does not start it a second time.
    connect(&m_positionWait, &QTimer::timeout, this, [this] {
        m_startWaiting = false;
        const double waited = std::max(0.0, MonotonicClock::now() - m_startSaidAt);
        qCInfo(lcRecorder) << recorderName() << "said recording but no position; starting from"
                           << m_position << "and" << waited << "s waited";
        setTransport(Transport::Recording, m_position + waited);
    });
}

// The type tags must stand in the order of the arguments, as the receiver reads the values by
// them. "/add_marker" with the string "A" gives 12 bytes of address, 4 of tags (",s") and 4 of
// text, 20 in all.
QByteArray JVOscRecorderLink::encode(const QString &address, const std::vector<Argument> &arguments)
{
    QByteArray out;
    appendString(out, address.toUtf8());
    QByteArray tags(",");
    for (const Argument &argument : arguments)
        tags.append(std::holds_alternative<std::int32_t>(argument) ? 'i' : 's');
    appendString(out, tags);
    for (const Argument &argument : arguments) {
        if (const auto *number = std::get_if<std::int32_t>(&argument)) {
            // OSC numbers are big-endian, whatever the byte order of this machine.
            const quint32 bits = qToBigEndian(static_cast<quint32>(*number));
            out.append(reinterpret_cast<const char *>(&bits), sizeof bits);
        } else {
            appendString(out, std::get<QString>(argument).toUtf8());
        }
    }
    return out;
}

void JVOscRecorderLink::open()
{
    // Also serves as a retry: the socket must be unbound before it can be bound again, and a
    // lookup still running must not call openTo() for the earlier attempt.
    m_socket.close();
    m_heard = false;
    abortLookup();
    // QHostAddress reads numeric addresses and not names, so "localhost" is translated here and
    // needs no lookup.
    const QHostAddress literal(m_host == QLatin1String("localhost") ? QStringLiteral("127.0.0.1")
                                                                    : m_host);
    if (!literal.isNull()) {
        openTo(literal);
        return;
    }
    // A name is looked up in the background: a slow name service must not hold up the window
    // (and the chapter keys) in the middle of a show, at each retry.
    setState(State::Connecting,
             tr("Looking up \u201c%1\u201d for %2\u2026").arg(m_host, recorderName()));
    m_lookupId = QHostInfo::lookupHost(m_host, this, [this](const QHostInfo &info) {
        // The lookup is over, so abortLookup() must not use its id any more.
        m_lookupId = -1;
        for (const QHostAddress &candidate : info.addresses()) {
            // The socket is bound for IPv4, so other addresses of the host are passed over.
            if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
                openTo(candidate);
                return;
            }
        }
        setState(State::Refused,
                 tr("%1: the host \u201c%2\u201d is not known").arg(recorderName(), m_host));
    });
}

void JVOscRecorderLink::abortLookup()
{
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = -1;
}

void JVOscRecorderLink::openTo(const QHostAddress &address)
{
    m_address = address;
    // A port of the system's choice stays the same across retries: Ardour keeps every port
    // that registered and would send its feedback to more and more of them.
    const quint16 port = static_cast<quint16>(m_listenPort > 0 ? m_listenPort : m_chosenPort);
    bool bound = m_socket.bind(QHostAddress::AnyIPv4, port);
    // The port used before may have been taken by another program since. A port set by the user is
    // not replaced like this, because the recorder may be set to send there.
    if (!bound && m_listenPort == 0 && port != 0)
        bound = m_socket.bind(QHostAddress::AnyIPv4, 0);
    if (m_listenPort == 0 && bound)
        m_chosenPort = m_socket.localPort();
    if (!bound) {
        setState(State::Refused,
                 tr("UDP port %1 cannot be opened for %2's feedback: %3")
                     .arg(m_listenPort)
                     .arg(recorderName(), m_socket.errorString()));
        return;
    }
    setState(State::Connecting,
             tr("Waiting for %1 (listening on UDP port %2)\u2026")
                 .arg(recorderName())
                 .arg(m_socket.localPort()));
    m_lastHeard = MonotonicClock::now();
    // Not reached when binding failed, so no tick runs on a link without a socket.
    m_tick.start();
    // Sent at once; the first tick would come a second later.
    keepAlive();
}

void JVOscRecorderLink::close()
{
    abortLookup();
    m_tick.stop();
    stopWaitingForPosition();
    m_socket.close();
    setState(State::Idle);
}

void JVOscRecorderLink::send(const QString &address, const std::vector<Argument> &arguments)
{
    // Without a bound socket the message is dropped. Sending from the listening socket also gives
    // the recorder the right port to reply to.
    if (m_socket.state() != QAbstractSocket::BoundState)
        return;
    m_socket.writeDatagram(
        encode(address, arguments), m_address, static_cast<quint16>(m_recorderPort));
}

void JVOscRecorderLink::takePosition(double seconds)
{
    if (!isPlausiblePosition(seconds)) {
        qCWarning(lcRecorder) << recorderName() << "reported an impossible position" << seconds;
        return;
    }
    m_position = seconds;
    m_positionKnown = true;
    // The first position of a held start is not reported here, as the transport is not recording
    // yet; it goes along with setTransport() below.
    if (transport() == Transport::Recording || transport() == Transport::Paused)
        emit positionReported(seconds, receivedAt(), transport());
    if (m_startWaiting) {
        stopWaitingForPosition();
        setTransport(Transport::Recording, seconds);
    }
}

void JVOscRecorderLink::takeTransport(Transport next)
{
    // Only a change into recording can be held; with a position known, or for a stop or pause, the
    // change goes through directly.
    if (next == Transport::Recording && transport() != Transport::Recording && !m_positionKnown) {
        // Feedback that repeats the start must not begin the wait anew, or the recording could be
        // put off again and again.
        if (!m_startWaiting) {
            m_startWaiting = true;
            m_startSaidAt = receivedAt();
            m_positionWait.start();
        }
        return;
    }
    // A stop or pause during the wait cancels the held start, so the timer cannot begin a
    // recording that has ended.
    stopWaitingForPosition();
    setTransport(next, m_position);
}

void JVOscRecorderLink::stopWaitingForPosition()
{
    m_startWaiting = false;
    m_positionWait.stop();
}

void JVOscRecorderLink::readDatagrams()
{
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        // Only the recorder named in the settings may drive the clock.
        const QHostAddress sender = datagram.senderAddress();
        const bool fromRecorder = sender.isEqual(m_address, QHostAddress::ConvertV4MappedToIPv4) ||
                                  (sender.isLoopback() && m_address.isLoopback());
        if (!fromRecorder) {
            qCDebug(lcRecorder) << recorderName() << "ignored a datagram from" << sender.toString();
            continue;
        }
        const QByteArray data = datagram.data();
        std::vector<OscIncomingMessage> messages;
        if (!OscManager::decodeDatagram(data.constData(),
                                        static_cast<std::size_t>(data.size()),
                                        datagram.senderAddress().toString(),
                                        messages)) {
            qCDebug(lcRecorder) << recorderName() << "sent a datagram that is not OSC";
            continue;
        }
        // Set after decoding, so data that is not OSC is no sign of life. All messages of one
        // datagram share this time.
        m_receivedAt = MonotonicClock::now();
        m_lastHeard = m_receivedAt;
        // True for the first datagram after open() and for the first one after a silence that
        // tick() declared a loss.
        if (!m_heard || state() != State::Connected) {
            m_heard = true;
            // A connection begins: where the recorder stood before may be long out of date.
            m_positionKnown = false;
            setState(State::Connected);
        }
        // Handled after the state change, so a position in this very datagram counts for the new
        // connection.
        for (const OscIncomingMessage &message : messages)
            received(message);
    }
}

void JVOscRecorderLink::tick()
{
    // With the recorder last heard at 10.0, the first tick after 13.0 declares the loss. The state
    // is then no longer Connected, so later ticks do not report it again.
    if (state() == State::Connected && expectsTraffic() &&
        MonotonicClock::now() - m_lastHeard > silenceTimeout) {
        setState(State::Lost,
                 tr("%1 has sent nothing for %2 seconds")
                     .arg(recorderName())
                     .arg(static_cast<int>(silenceTimeout)));
    }
    keepAlive();
}
