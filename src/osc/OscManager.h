// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <variant>
#include <vector>

class ZeroconfServices;
struct ZeroconfService;

// One message as it arrived, reduced to what a receiver may rely on; nothing in it points back
// into the datagram.
struct OscIncomingMessage
{
    QString address;
    // The first argument as a 32-bit float: f, d, i, h read as numbers, T as 1 and F as 0.
    // Absent for no argument or any other type.
    std::optional<float> value;
    // The first argument when it is a string (s or S); absent otherwise.
    std::optional<QString> text;
    // Address, type tags, first argument and sender, for logs.
    QString description;
    // Seconds the datagram lay in the socket before it was read (the main thread was busy), as
    // the system's arrival stamp tells; 0 when it tells nothing sensible.
    double waited = 0.0;
};

// An argument of an outgoing message: an OSC string or an OSC boolean (T/F, no data bytes).
using OscArgument = std::variant<QString, bool>;

// Where one "host:port" output stands; the preferences show it beside the entry.
struct OscOutputStatus
{
    // Unresolved: nothing reaches it, the error says why (the name did not resolve, the address
    // cannot be sent to here, or the latest send to it failed).
    enum class State { Resolving, Ready, Invalid, Unresolved };
    QString entry;
    State state = State::Invalid;
    // The numeric address messages go to, once resolved.
    QString resolvedAddress;
    // Why the output does not receive anything (empty when ready or still resolving).
    QString error;
    // The name a discovered output is announced under on the network; empty for the ones set.
    QString discoveredName;
};

// The OSC library stand-in over liblo: one receiving UDP port read on the main event loop, and a
// list of outputs under a read/write lock. Incoming messages go to the message handler on the
// main thread, in the loop turn in which their datagram is read; sending is meant for one
// thread (the main thread).
class OscManager
{
public:
    // Work done per event-loop turn, so that a flood never holds up the window: the rest waits
    // in the socket's buffer and the next turn reads on. A turn reads no further datagram once
    // it has handed over this many messages.
    static constexpr int maxDatagramsPerTurn = 32;
    // A datagram holding more messages, or bundles nested deeper, is refused whole.
    static constexpr int maxMessagesPerDatagram = 32;
    static constexpr int maxBundleDepth = 8;

    using MessageHandler = std::function<void(const OscIncomingMessage &)>;
    // Called on any thread whenever an output's status changes (a name finished resolving, a
    // service came or went on the network, a send failed or got through again) or the
    // announcement's state changes. A change a send made is told from the event loop later.
    using OutputsHandler = std::function<void()>;

    OscManager();
    ~OscManager();
    OscManager(const OscManager &) = delete;
    OscManager &operator=(const OscManager &) = delete;

    // Set before opening the port; not changed while it is open. Called on the main thread. It
    // may close or reopen the port or destroy the manager; what was not yet read is then dropped.
    void setMessageHandler(MessageHandler handler);
    void setOutputsHandler(OutputsHandler handler);

    // Main thread. Opens the receiving port (0: the system chooses) on IPv4, closing any open one.
    // When the port cannot be had, the error says why and the system's choice is opened instead,
    // so that the program always receives somewhere. Returns the bound port, 0 when nothing could
    // open.
    int openReceivingPort(int port);
    void closeReceivingPort();
    int receivingPort() const { return m_boundPort; }
    // The port that was asked for, and why it is not the bound one (empty when it is).
    int requestedPort() const { return m_requestedPort; }
    QString receivingPortError() const { return m_portError; }

    // Off: only senders on this computer (loopback addresses) are heard, and the port is not
    // announced on the network, where nobody could use it.
    void setAcceptFromNetwork(bool accept);
    bool acceptsFromNetwork() const { return m_acceptFromNetwork.load(); }

    // Announces the receiving port on the local network as an "_osc._udp" service under this
    // name, and adds the other "_osc._udp" services found there to the outputs, where an Avahi
    // daemon runs. Main thread; called once, before the port opens.
    void announceOnNetwork(const QString &name);
    // Where the announcement stands, for the preferences; empty when not asked for.
    QString announcementText() const;

    // Replaces the outputs set by hand; discovered ones stay. Numeric addresses are settled at
    // once; names resolve in the background, so a slow or missing name server never holds up the
    // caller.
    void setOutputs(const QStringList &entries);
    std::vector<OscOutputStatus> outputStatuses() const;

    // The read lock that keeps the output list still while a message goes out to each output.
    std::shared_mutex &outputsLock() const;
    // The outputs set by hand, then the discovered ones. Sends to every output with an address
    // in list order, each address once; the caller holds outputsLock() for reading. An output
    // the send fails for shows as unresolved with the reason, until a send gets through.
    void sendToOutputsLocked(const QString &address, const std::vector<OscArgument> &args) const;
    // Takes the read lock itself.
    void send(const QString &address, const std::vector<OscArgument> &args) const;

    // "host:port", or "[v6 address]:port"; the port is 1-65535.
    struct Endpoint
    {
        QString host;
        quint16 port = 0;
    };
    static std::optional<Endpoint> parseOutput(const QString &entry);
    // A numeric sender address of this computer: 127.0.0.0/8, ::1, or either mapped to IPv6.
    static bool isLoopbackHost(std::string_view host);

    // One datagram: a message, or a bundle (nested ones too) whose messages all count at once,
    // whatever their time tag. All or nothing: when any part is malformed, nested too deep or
    // beyond maxMessagesPerDatagram, the answer is false and no message is added. The sender
    // ("host:port") ends each description.
    static bool decodeDatagram(const char *data,
                               std::size_t size,
                               const QString &sender,
                               std::vector<OscIncomingMessage> &messages);

private:
    struct Outputs;
    struct Receiver;
    void addDiscovered(const ZeroconfService &service);
    void updateAnnouncement();
    void removeDiscovered(const QString &key);

    // Whenever the socket has datagrams; at most one turn's share.
    void readDatagrams();
    int openPort(int port);

    std::shared_ptr<Outputs> m_outputs;
    // Shared only so that a read in progress can tell when a handler closed the port.
    std::shared_ptr<Receiver> m_receiver;
    std::unique_ptr<ZeroconfServices> m_zeroconf;
    QString m_announcedName;
    MessageHandler m_messageHandler;
    std::atomic<bool> m_acceptFromNetwork{true};
    int m_boundPort = 0;
    int m_requestedPort = 0;
    QString m_portError;
};
