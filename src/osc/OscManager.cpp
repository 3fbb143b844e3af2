// SPDX-License-Identifier: GPL-3.0-or-later
#include "osc/OscManager.h"

#include "core/JVLogging.h"
#include "osc/ZeroconfServices.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <lo/lo.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

namespace {

// liblo reports through a handler without user data; only the thread that opens a port listens.
thread_local QString *t_openError = nullptr;

// The text goes to whichever QString the opening thread has put in t_openError; with none set, the
// report is dropped. The steps build on each other: message first, then the place in brackets, and
// for 9904 a plain sentence that replaces both.
void libloError(int number, const char *message, const char *where)
{
    if (!t_openError)
        return;
    *t_openError = QString::fromUtf8(message ? message : "error");
    if (where && *where)
        *t_openError += QStringLiteral(" (%1)").arg(QString::fromUtf8(where));
    if (number == 9904)
        *t_openError = QStringLiteral("the port is in use");
}

// liblo's argument pointers point into the datagram and need not be aligned for 8-byte types.
template<typename T>
T readArgument(const lo_arg *arg)
{
    // Copying the bytes into a local gives the value a properly aligned home; dereferencing the
    // pointer as a double or 64-bit integer could be a misaligned read.
    T value;
    std::memcpy(&value, static_cast<const void *>(arg), sizeof value);
    return value;
}

// Both infinities end at the limits too, so 1e300 becomes FLT_MAX. NaN fails both comparisons and
// passes through the cast as NaN.
float toFloat(double value)
{
    // Out of float range is undefined as a plain conversion; anything that large is large.
    if (value > FLT_MAX)
        return FLT_MAX;
    if (value < -FLT_MAX)
        return -FLT_MAX;
    return static_cast<float>(value);
}

// The order of the checks matters: the count and type string are tested first, then T and F, and
// the argument pointer after those, because a boolean is valid without one. Integers beyond 24
// bits are rounded to the nearest floats around them.
std::optional<float> firstValue(lo_message message)
{
    const int argc = lo_message_get_argc(message);
    const char *types = lo_message_get_types(message);
    lo_arg **argv = lo_message_get_argv(message);
    if (argc < 1 || !types || !types[0])
        return std::nullopt;
    // T and F carry no data bytes, so liblo may give them no argument pointer.
    if (types[0] == LO_TRUE)
        return 1.0f;
    if (types[0] == LO_FALSE)
        return 0.0f;
    if (!argv || !argv[0])
        return std::nullopt;
    switch (types[0]) {
    case LO_FLOAT:
        return readArgument<float>(argv[0]);
    case LO_DOUBLE:
        return toFloat(readArgument<double>(argv[0]));
    case LO_INT32:
        return static_cast<float>(readArgument<std::int32_t>(argv[0]));
    case LO_INT64:
        return static_cast<float>(readArgument<std::int64_t>(argv[0]));
    default:
        return std::nullopt;
    }
}

// A string argument gives a text and no value, a number gives a value and no text, so at most one
// of firstValue() and firstText() answers for a given message.
std::optional<QString> firstText(lo_message message)
{
    const int argc = lo_message_get_argc(message);
    const char *types = lo_message_get_types(message);
    lo_arg **argv = lo_message_get_argv(message);
    if (argc < 1 || !types || (types[0] != LO_STRING && types[0] != LO_SYMBOL) || !argv || !argv[0])
        return std::nullopt;
    // liblo has checked that the string ends inside the datagram.
    return QString::fromUtf8(&argv[0]->s);
}

QString describe(const char *path,
                 lo_message message,
                 const std::optional<float> &value,
                 const QString &sender)
{
    const char *types = lo_message_get_types(message);
    // A datagram may carry thousands of type tags; the log needs the first few.
    QString text = QString::fromUtf8(path) + QStringLiteral(" ,") +
                   QString::fromUtf8(types ? types : "").left(16);
    if (value) {
        // As QString::number would write it, at a fraction of its cost.
        char number[32];
        std::snprintf(number, sizeof number, " %g", static_cast<double>(*value));
        text += QLatin1String(number);
    }
    text += QStringLiteral(" from ") + (sender.isEmpty() ? QStringLiteral("?:?") : sender);
    return text;
}

// The length of the OSC string at data with its padding, or 0 unless it ends inside size and is
// padded with zeros to a multiple of four.
std::size_t oscStringLength(const char *data, std::size_t size)
{
    // The search stops at size, so text without a terminator inside the datagram is refused rather
    // than read past its end.
    const void *nul = std::memchr(data, '\0', size);
    if (!nul)
        return 0;
    const std::size_t end = static_cast<std::size_t>(static_cast<const char *>(nul) - data);
    // Rounds up past the terminator, which needs at least one byte: with end 3 the length is 4,
    // and with end 4 it is 8, since a full group of four is followed by four zeros.
    const std::size_t length = end / 4 * 4 + 4;
    if (length > size)
        return 0;
    for (std::size_t k = end; k < length; ++k) {
        if (data[k] != '\0')
            return 0;
    }
    return length;
}

// As an array, sizeof counts the terminating zero: 8 bytes for the tag, which makes the bundle
// header 16 bytes long. A pointer here would give the size of a pointer instead.
constexpr char kBundleTag[] = "#bundle";
// The tag with its terminating zero, then the 64-bit time tag.
constexpr std::size_t kBundleHeader = sizeof kBundleTag + 8;

// Walks one datagram recursively: element() tells bundles from messages, bundle() calls element()
// for each part, and message() appends to the shared list. The first false goes all the way up and
// ends the walk, leaving in the list whatever was decoded before it, so the caller has to discard
// the list on failure. The references must outlive the decoder.
struct DatagramDecoder
{
    const QString &sender;
    std::vector<OscIncomingMessage> &messages;
    std::size_t limit;

    bool element(const char *data, std::size_t size, int depth)
    {
        // The size is compared first so that memcmp stays inside the data. Shorter data goes to
        // message(), which refuses it unless it starts with a slash.
        if (size >= sizeof kBundleTag && std::memcmp(data, kBundleTag, sizeof kBundleTag) == 0)
            return bundle(data, size, depth + 1);
        return message(data, size);
    }

    // The time tag is not looked at: whatever it says, the messages count now. Holding them for
    // later would keep a queue that any sender could grow.
    bool bundle(const char *data, std::size_t size, int depth)
    {
        // The outermost bundle has depth 1, because element() starts at 0 and adds one. With a
        // limit of 8, eight nested bundles pass and a ninth is refused.
        if (depth > OscManager::maxBundleDepth || size < kBundleHeader)
            return false;
        // A bundle of exactly 16 bytes has no elements: the loop is skipped and it counts as valid
        // with no messages.
        std::size_t pos = kBundleHeader;
        while (pos < size) {
            if (size - pos < 4)
                return false;
            // The length is a big-endian 32-bit number at an address with no promised alignment,
            // hence the copy before ntohl().
            std::uint32_t length = 0;
            std::memcpy(&length, data + pos, 4);
            length = ntohl(length);
            pos += 4;
            // pos is at most size here, so the subtraction cannot wrap. Comparing the length with
            // what is left, instead of adding it to pos, keeps a huge length such as 0xFFFFFFFC
            // from overflowing. Refusing zero also keeps out empty elements.
            if (length == 0 || length % 4 != 0 || length > size - pos)
                return false;
            if (!element(data + pos, length, depth))
                return false;
            pos += length;
        }
        return true;
    }

    bool message(const char *data, std::size_t size)
    {
        // A checked terminator is what allows data to be used as a plain C string further down,
        // for the address and the description.
        if (size == 0 || data[0] != '/' || oscStringLength(data, size) == 0)
            return false;
        // The list is shared by all nesting levels, so the limit covers the whole datagram: with
        // 32, the 33rd message makes the decoding fail.
        if (messages.size() >= limit)
            return false;
        int result = 0;
        // liblo validates the type tags and every argument against the size, on its own copy.
        lo_message decoded = lo_message_deserialise(const_cast<char *>(data), size, &result);
        if (!decoded)
            return false;
        OscIncomingMessage incoming;
        incoming.address = QString::fromUtf8(data);
        incoming.value = firstValue(decoded);
        incoming.text = firstText(decoded);
        incoming.description = describe(data, decoded, incoming.value, sender);
        // Address, value, text and description are copies by now; the argument pointers inside the
        // decoded message end with this call.
        lo_message_free(decoded);
        messages.push_back(std::move(incoming));
        return true;
    }
};

// A datagram's sender, numeric: the host alone, and "host:port" for the description. False for
// an address of no known family. Formatted here rather than by getnameinfo, which costs every
// command more than the rest of its decoding.
bool senderOf(const sockaddr_storage &from,
              socklen_t length,
              char (&host)[NI_MAXHOST],
              QString &text)
{
    unsigned port = 0;
    if (from.ss_family == AF_INET && length >= sizeof(sockaddr_in)) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(from);
        if (!inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host))
            return false;
        port = ntohs(v4.sin_port);
    } else if (from.ss_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(from);
        if (!inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host))
            return false;
        // A link-local sender names its interface, as getnameinfo would.
        if (v6.sin6_scope_id != 0) {
            const std::size_t used = std::strlen(host);
            char name[IF_NAMESIZE] = {};
            if (if_indextoname(v6.sin6_scope_id, name))
                std::snprintf(host + used, sizeof host - used, "%%%s", name);
            else
                std::snprintf(host + used, sizeof host - used, "%%%u", v6.sin6_scope_id);
        }
        port = ntohs(v6.sin6_port);
    } else {
        return false;
    }
    text = QString::fromLatin1(host) + QLatin1Char(':') + QString::number(port);
    return true;
}

// Exactly one of the two is filled, so callers take an empty numericHost as failure.
struct Resolved
{
    QString numericHost;
    QString error;
};

// Turns a host into numeric text. With numericOnly, getaddrinfo() accepts address literals and
// does no lookup, so it returns quickly and can be called with the output lock held; without it
// the call may block on the name server and belongs on a background thread.
Resolved resolve(const QString &host, quint16 port, bool numericOnly)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    if (numericOnly)
        hints.ai_flags = AI_NUMERICHOST;
    addrinfo *list = nullptr;
    const QByteArray hostBytes = host.toUtf8();
    const QByteArray portBytes = QByteArray::number(port);
    const int rc = getaddrinfo(hostBytes.constData(), portBytes.constData(), &hints, &list);
    if (rc != 0 || !list) {
        if (list)
            freeaddrinfo(list);
        return {{},
                QStringLiteral("cannot resolve host: %1").arg(QString::fromUtf8(gai_strerror(rc)))};
    }
    // The receiving side of most studio gear is IPv4; take that when the name has both.
    const addrinfo *chosen = list;
    for (const addrinfo *ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET) {
            chosen = ai;
            break;
        }
    }
    char numeric[NI_MAXHOST] = {};
    const int nrc = getnameinfo(
        chosen->ai_addr, chosen->ai_addrlen, numeric, sizeof numeric, nullptr, 0, NI_NUMERICHOST);
    // chosen points into this list, so it can be freed only after getnameinfo() has read the
    // address.
    freeaddrinfo(list);
    if (nrc != 0)
        return {
            {},
            QStringLiteral("cannot resolve host: %1").arg(QString::fromUtf8(gai_strerror(nrc)))};
    return {QString::fromUtf8(numeric), {}};
}

// Why liblo cannot send to IPv6 addresses here, empty when it can. liblo sends to what its own
// resolver finds, and a liblo built without IPv6 finds nothing for an IPv6 address, numeric or
// not; tried once, towards a socket of our own on loopback, where the datagram harms nobody.
QString ipv6Refusal()
{
    static const QString refusal = [] {
        const QString noSystem = QStringLiteral(
            "cannot send to IPv6 addresses: this computer has no IPv6; use an IPv4 address");
        const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return noSystem;
        sockaddr_in6 local{};
        local.sin6_family = AF_INET6;
        local.sin6_addr = in6addr_loopback;
        socklen_t length = sizeof local;
        QString result = noSystem;
        if (bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0) {
            const QByteArray port = QByteArray::number(ntohs(local.sin6_port));
            lo_address probe = lo_address_new("::1", port.constData());
            lo_message message = lo_message_new();
            const bool sent =
                probe && message && lo_send_message(probe, "/jelvane/probe", message) >= 0;
            if (message)
                lo_message_free(message);
            if (probe)
                lo_address_free(probe);
            result = sent ? QString()
                          : QStringLiteral("cannot send to IPv6 addresses: the OSC library here "
                                           "has no IPv6 support; use an IPv4 address");
        }
        close(fd);
        return result;
    }();
    return refusal;
}

// Why a numeric host cannot be sent to, empty when it can. IPv4 mapped into IPv6 goes out as
// IPv4.
QString hostRefusal(const QString &numericHost)
{
    const QByteArray text = numericHost.section(QLatin1Char('%'), 0, 0).toLatin1();
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) != 1 || IN6_IS_ADDR_V4MAPPED(&v6))
        return QString();
    return ipv6Refusal();
}

} // namespace

namespace {

// The longest wait an arrival stamp is believed for: the stamp is of the wall clock, and a
// larger figure is more likely the clock set forward meanwhile than a thread that stood still.
constexpr double kLongestBelievedWait = 30.0;

// Seconds from a datagram's arrival stamp (wall clock) to now; 0 without a believable stamp.
double waitedSince(const msghdr &header)
{
    for (cmsghdr *control = CMSG_FIRSTHDR(&header); control;
         control = CMSG_NXTHDR(const_cast<msghdr *>(&header), control)) {
        if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_TIMESTAMPNS)
            continue;
        timespec arrived{};
        std::memcpy(&arrived, CMSG_DATA(control), sizeof arrived);
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const double waited = static_cast<double>(now.tv_sec - arrived.tv_sec) +
                              static_cast<double>(now.tv_nsec - arrived.tv_nsec) / 1e9;
        return waited > 0.0 && waited <= kLongestBelievedWait ? waited : 0.0;
    }
    return 0.0;
}

} // namespace

struct OscManager::Outputs
{
    // Owns its address without a destructor: a move copies the raw pointer and frees nothing.
    // Whoever takes a Port out of a list has to free the address, as clear() and
    // removeDiscovered() do.
    struct Port
    {
        OscOutputStatus status;
        lo_address address = nullptr;
        // Name, type and domain of a discovered service.
        QString key;
    };

    ~Outputs()
    {
        clear(ports);
        clear(discovered);
    }

    static void clear(std::vector<Port> &list)
    {
        for (Port &port : list) {
            if (port.address)
                lo_address_free(port.address);
        }
        list.clear();
    }

    // A service found on the network that is also set by hand gets each message once.
    bool isAlsoSet(const Port &found) const
    {
        return std::any_of(ports.begin(), ports.end(), [&](const Port &port) {
            return port.address && port.status.resolvedAddress == found.status.resolvedAddress;
        });
    }

    void makeReady(Port &port, const QString &numericHost, quint16 portNumber)
    {
        if (const QString refusal = hostRefusal(numericHost); !refusal.isEmpty()) {
            port.status.state = OscOutputStatus::State::Unresolved;
            port.status.error = refusal;
            return;
        }
        port.address = lo_address_new(numericHost.toUtf8().constData(),
                                      QByteArray::number(portNumber).constData());
        if (port.address) {
            port.status.state = OscOutputStatus::State::Ready;
            port.status.resolvedAddress =
                numericHost.contains(QLatin1Char(':'))
                    ? QStringLiteral("[%1]:%2").arg(numericHost).arg(portNumber)
                    : QStringLiteral("%1:%2").arg(numericHost).arg(portNumber);
            port.status.error.clear();
        } else {
            port.status.state = OscOutputStatus::State::Unresolved;
            port.status.error = QStringLiteral("cannot use this address");
        }
    }

    // Call it without holding lock: a handler that asks for outputStatuses() takes that lock
    // itself. handlerMutex is not recursive, so the handler must not call setOutputsHandler() or
    // setOutputs() on its own thread, as both take it again.
    void announce()
    {
        std::lock_guard guard(handlerMutex);
        if (handler)
            handler();
    }

    // What a send to the port answered. Runs under the read lock, so the status changes under
    // statusMutex; true when it changed. A port that fails is still sent to, and is ready again
    // once a send gets through (the network came back).
    bool noteSend(Port &port, int result)
    {
        std::lock_guard guard(statusMutex);
        OscOutputStatus &status = port.status;
        if (result >= 0) {
            if (status.state == OscOutputStatus::State::Ready)
                return false;
            status.state = OscOutputStatus::State::Ready;
            status.error.clear();
            qCInfo(lcOsc) << "output" << status.entry << "receives again";
            return true;
        }
        const char *why = lo_address_errstr(port.address);
        const QString error = QStringLiteral("sending failed: %1")
                                  .arg(QString::fromUtf8(why ? why : "unknown error"));
        if (status.state == OscOutputStatus::State::Unresolved && status.error == error)
            return false;
        status.state = OscOutputStatus::State::Unresolved;
        status.error = error;
        qCWarning(lcOsc) << "output" << status.entry << error;
        return true;
    }

    // A change seen under the read lock is announced later, on the application's thread: the
    // handler may read the statuses, which takes the lock again.
    static void announceLater(const std::shared_ptr<Outputs> &outputs)
    {
        QCoreApplication *application = QCoreApplication::instance();
        if (!application || outputs->announcePending.exchange(true))
            return;
        QMetaObject::invokeMethod(
            application,
            [weak = std::weak_ptr<Outputs>(outputs)] {
                if (const std::shared_ptr<Outputs> alive = weak.lock()) {
                    alive->announcePending.store(false);
                    alive->announce();
                }
            },
            Qt::QueuedConnection);
    }

    mutable std::shared_mutex lock;
    // Guards the statuses where senders change them under the read lock.
    std::mutex statusMutex;
    std::atomic<bool> announcePending{false};
    std::vector<Port> ports;
    std::vector<Port> discovered;
    // Goes up with each setOutputs() and once in the destructor. A resolving thread keeps the
    // number it started with and gives up when the two differ.
    quint64 generation = 0;
    // Held while the handler runs, so that clearing it waits for a call in progress.
    std::mutex handlerMutex;
    OutputsHandler handler;
};

struct OscManager::Receiver
{
    ~Receiver()
    {
        // The notifier goes before the socket it watches.
        notifier.reset();
        if (server)
            lo_server_free(server);
    }

    // liblo's server only holds the socket: datagrams are read here, so nothing ever waits in
    // liblo's queue of bundles for later.
    lo_server server = nullptr;
    // Borrowed from the server, which closes it when freed.
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    // The largest UDP payload, and one byte to tell a longer one.
    std::vector<char> buffer = std::vector<char>(65536);
};

OscManager::OscManager()
    : m_outputs(std::make_shared<Outputs>())
{}

OscManager::~OscManager()
{
    // Withdrawn first: nothing found on the network may arrive while the rest goes away.
    m_zeroconf.reset();
    m_receiver.reset();
    {
        // Taking the mutex waits for a handler call running on another thread; after this block a
        // late announce() finds no handler.
        std::lock_guard guard(m_outputs->handlerMutex);
        m_outputs->handler = nullptr;
    }
    std::unique_lock lock(m_outputs->lock);
    // A resolving thread may still be waiting for its answer. It has its own share of Outputs,
    // sees the changed number under the lock and returns without touching the list.
    ++m_outputs->generation;
}

void OscManager::setMessageHandler(MessageHandler handler)
{
    m_messageHandler = std::move(handler);
}

void OscManager::setOutputsHandler(OutputsHandler handler)
{
    std::lock_guard guard(m_outputs->handlerMutex);
    m_outputs->handler = std::move(handler);
}

int OscManager::openReceivingPort(int port)
{
    const int bound = openPort(port);
    updateAnnouncement();
    return bound;
}

int OscManager::openPort(int port)
{
    m_requestedPort = port;
    m_portError.clear();
    if (m_receiver && port != 0 && port == m_boundPort)
        return m_boundPort;

    auto open = [](int number, QString *error) -> lo_server {
        t_openError = error;
        const QByteArray text = QByteArray::number(number);
        lo_server server = lo_server_new(text.constData(), libloError);
        t_openError = nullptr;
        return server;
    };

    QString error;
    lo_server server = nullptr;
    if (port >= 0 && port <= 65535) {
        server = open(port, &error);
    } else {
        error = QStringLiteral("not a port number");
    }
    if (!server && port != 0) {
        m_portError = QStringLiteral("Port %1 cannot be used: %2").arg(port).arg(error);
        qCWarning(lcOsc) << m_portError;
        // The port that works stays: the controllers set to it go on working.
        if (m_receiver)
            return m_boundPort;
        QString fallbackError;
        server = open(0, &fallbackError);
    } else if (!server) {
        m_portError = QStringLiteral("No port can be opened: %1").arg(error);
        qCWarning(lcOsc) << m_portError;
        if (m_receiver)
            return m_boundPort;
    }
    m_receiver.reset();
    m_boundPort = 0;
    if (!server)
        return 0;
    auto receiver = std::make_shared<Receiver>();
    receiver->server = server;
    receiver->fd = lo_server_get_socket_fd(server);
    // Each datagram brings the time it arrived: a command that waited out a busy moment of the
    // main thread is stamped when it came, not when it was read.
    const int on = 1;
    setsockopt(receiver->fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);

    // liblo answers 0 for a port the system chose; the socket knows.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int bound = 0;
    if (getsockname(receiver->fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        if (address.ss_family == AF_INET)
            bound = ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
        else if (address.ss_family == AF_INET6)
            bound = ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port);
    }

    receiver->notifier = std::make_unique<QSocketNotifier>(receiver->fd, QSocketNotifier::Read);
    QObject::connect(receiver->notifier.get(),
                     &QSocketNotifier::activated,
                     receiver->notifier.get(),
                     [this] { readDatagrams(); });
    m_boundPort = bound;
    m_receiver = std::move(receiver);
    return bound;
}

void OscManager::closeReceivingPort()
{
    m_receiver.reset();
    m_boundPort = 0;
    updateAnnouncement();
}

void OscManager::setAcceptFromNetwork(bool accept)
{
    m_acceptFromNetwork.store(accept);
    updateAnnouncement();
}

void OscManager::updateAnnouncement()
{
    if (!m_zeroconf)
        return;
    // Port 0 is passed on when nothing is bound or when network senders are refused, so each
    // change to either has to come through here.
    const bool offered = m_acceptFromNetwork.load() && m_boundPort > 0;
    m_zeroconf->publish(m_announcedName, offered ? static_cast<quint16>(m_boundPort) : 0);
}

void OscManager::announceOnNetwork(const QString &name)
{
    m_announcedName = name;
    m_zeroconf = std::make_unique<ZeroconfServices>(QStringLiteral("_osc._udp"));
    // The service object is the context of its own connections: resetting m_zeroconf cuts the
    // callbacks that capture this.
    QObject *context = m_zeroconf.get();
    QObject::connect(m_zeroconf.get(),
                     &ZeroconfServices::serviceFound,
                     context,
                     [this](const ZeroconfService &service) { addDiscovered(service); });
    QObject::connect(m_zeroconf.get(),
                     &ZeroconfServices::serviceLost,
                     context,
                     [this](const QString &key) { removeDiscovered(key); });
    QObject::connect(m_zeroconf.get(), &ZeroconfServices::stateChanged, context, [this] {
        m_outputs->announce();
    });
    // Covers a port that is already open; one opened later is announced by openReceivingPort().
    updateAnnouncement();
}

QString OscManager::announcementText() const
{
    if (!m_zeroconf)
        return QString();
    if (!m_acceptFromNetwork.load())
        return QStringLiteral(
            "Not announced on the network: OSC is accepted from this computer only.");
    return m_zeroconf->stateText();
}

void OscManager::addDiscovered(const ZeroconfService &service)
{
    {
        std::unique_lock lock(m_outputs->lock);
        Outputs::Port port;
        port.key = service.key;
        port.status.discoveredName = service.name;
        port.status.entry = QStringLiteral("%1:%2").arg(service.host).arg(service.port);
        // The address is expected in numeric form, so this does no lookup and the exclusive lock
        // is held briefly. The entry above shows the host name, while messages go to this address.
        const Resolved numeric = resolve(service.address, service.port, true);
        if (numeric.numericHost.isEmpty() || service.port == 0) {
            port.status.state = OscOutputStatus::State::Unresolved;
            port.status.error = QStringLiteral("the network gave no usable address");
        } else {
            m_outputs->makeReady(port, numeric.numericHost, service.port);
        }
        m_outputs->discovered.push_back(std::move(port));
    }
    // The lock is released by the inner block first, because the handler may read the statuses.
    m_outputs->announce();
}

void OscManager::removeDiscovered(const QString &key)
{
    {
        std::unique_lock lock(m_outputs->lock);
        auto &list = m_outputs->discovered;
        // Goes through the whole list, so a key that was added more than once loses all its
        // entries. erase() returns the next element, hence no increment in that branch.
        for (auto it = list.begin(); it != list.end();) {
            if (it->key == key) {
                if (it->address)
                    lo_address_free(it->address);
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
    m_outputs->announce();
}

void OscManager::readDatagrams()
{
    // A handler may close or reopen the port or let the manager go: once this receiver is gone,
    // nothing here is touched again. The handler is copied for the same reason.
    const std::weak_ptr<Receiver> watched = m_receiver;
    const MessageHandler handler = m_messageHandler;
    std::vector<OscIncomingMessage> messages;
    int handed = 0;
    for (int datagrams = 0; datagrams < maxDatagramsPerTurn && handed < maxDatagramsPerTurn;
         ++datagrams) {
        messages.clear();
        {
            const std::shared_ptr<Receiver> receiver = watched.lock();
            if (!receiver)
                return;
            sockaddr_storage from{};
            iovec data{receiver->buffer.data(), receiver->buffer.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
            msghdr header{};
            header.msg_name = &from;
            header.msg_namelen = sizeof from;
            header.msg_iov = &data;
            header.msg_iovlen = 1;
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            const ssize_t size = recvmsg(receiver->fd, &header, MSG_DONTWAIT | MSG_TRUNC);
            if (size < 0) {
                if (errno == EINTR)
                    continue;
                // Drained (or an error the socket reports once); the notifier calls again.
                return;
            }
            if (static_cast<std::size_t>(size) >= receiver->buffer.size()) {
                qCDebug(lcOsc) << "a datagram too large for OSC was dropped";
                continue;
            }
            // The sender is judged per datagram, before anything in it is looked at.
            char host[NI_MAXHOST] = {};
            QString sender;
            if (!senderOf(from, header.msg_namelen, host, sender))
                continue;
            if (!m_acceptFromNetwork.load() && !isLoopbackHost(host)) {
                qCDebug(lcOsc) << "refused a datagram from" << sender << "(this computer only)";
                continue;
            }
            if (!handler ||
                !decodeDatagram(
                    receiver->buffer.data(), static_cast<std::size_t>(size), sender, messages)) {
                qCDebug(lcOsc) << "refused a datagram from" << sender << "that is not OSC";
                continue;
            }
            const double waited = waitedSince(header);
            for (OscIncomingMessage &message : messages)
                message.waited = waited;
        }
        for (const OscIncomingMessage &message : messages) {
            handler(message);
            if (watched.expired())
                return;
        }
        handed += static_cast<int>(messages.size());
    }
}

bool OscManager::decodeDatagram(const char *data,
                                std::size_t size,
                                const QString &sender,
                                std::vector<OscIncomingMessage> &messages)
{
    if (!data)
        return false;
    // Decoding into a separate list keeps the caller's untouched on failure, even if the last of
    // several messages is the bad one. On success the new messages are appended to what the caller
    // had.
    std::vector<OscIncomingMessage> decoded;
    DatagramDecoder decoder{sender, decoded, static_cast<std::size_t>(maxMessagesPerDatagram)};
    if (!decoder.element(data, size, 0))
        return false;
    std::move(decoded.begin(), decoded.end(), std::back_inserter(messages));
    return true;
}

void OscManager::setOutputs(const QStringList &entries)
{
    // The index is the entry's place in the ports list. It stays right as long as the generation
    // is unchanged, because that list is replaced nowhere but in setOutputs().
    struct Pending
    {
        std::size_t index;
        QString host;
        quint16 port;
    };
    std::vector<Pending> pending;
    quint64 generation = 0;
    {
        std::unique_lock lock(m_outputs->lock);
        // Raised under the same lock that replaces the list, so a thread resolving for the old
        // list cannot write into the new one.
        generation = ++m_outputs->generation;
        Outputs::clear(m_outputs->ports);
        for (const QString &entry : entries) {
            Outputs::Port port;
            port.status.entry = entry;
            const std::optional<Endpoint> endpoint = parseOutput(entry);
            if (!endpoint) {
                port.status.state = OscOutputStatus::State::Invalid;
                port.status.error = QStringLiteral("not host:port with a port from 1 to 65535");
            } else if (const Resolved numeric = resolve(endpoint->host, endpoint->port, true);
                       !numeric.numericHost.isEmpty()) {
                m_outputs->makeReady(port, numeric.numericHost, endpoint->port);
            } else {
                port.status.state = OscOutputStatus::State::Resolving;
                // The size before push_back() is the index this entry is about to get.
                pending.push_back({m_outputs->ports.size(), endpoint->host, endpoint->port});
            }
            m_outputs->ports.push_back(std::move(port));
        }
    }
    m_outputs->announce();
    if (pending.empty())
        return;

    // Names wait for the name server on a thread of their own; the shared list outlives the
    // manager if the answer comes late, and a newer list makes the answer void.
    std::thread([outputs = m_outputs, generation, pending = std::move(pending)] {
        for (const Pending &item : pending) {
            // Done without the lock, so sending and status reads go on while a name server is
            // slow. The names are taken in turn, so a slow one delays those after it.
            const Resolved result = resolve(item.host, item.port, false);
            {
                std::unique_lock lock(outputs->lock);
                // Checked again for each name, under the lock that also covers the write. Without
                // it the index could point at another entry or past the end.
                if (outputs->generation != generation)
                    return;
                Outputs::Port &port = outputs->ports.at(item.index);
                if (result.numericHost.isEmpty()) {
                    port.status.state = OscOutputStatus::State::Unresolved;
                    port.status.error = result.error;
                } else {
                    outputs->makeReady(port, result.numericHost, item.port);
                }
            }
            outputs->announce();
        }
    }).detach();
}

std::vector<OscOutputStatus> OscManager::outputStatuses() const
{
    std::shared_lock lock(m_outputs->lock);
    std::lock_guard guard(m_outputs->statusMutex);
    std::vector<OscOutputStatus> result;
    result.reserve(m_outputs->ports.size() + m_outputs->discovered.size());
    for (const Outputs::Port &port : m_outputs->ports)
        result.push_back(port.status);
    for (const Outputs::Port &port : m_outputs->discovered)
        result.push_back(port.status);
    return result;
}

// The mutex belongs to the shared output state, so the reference is good for as long as the
// manager exists.
std::shared_mutex &OscManager::outputsLock() const
{
    return m_outputs->lock;
}

void OscManager::sendToOutputsLocked(const QString &address,
                                     const std::vector<OscArgument> &args) const
{
    if (m_outputs->ports.empty() && m_outputs->discovered.empty())
        return;
    lo_message message = lo_message_new();
    if (!message)
        return;
    for (const OscArgument &arg : args) {
        if (const bool *flag = std::get_if<bool>(&arg)) {
            if (*flag)
                lo_message_add_true(message);
            else
                lo_message_add_false(message);
        } else {
            lo_message_add_string(message, std::get<QString>(arg).toUtf8().constData());
        }
    }
    const QByteArray path = address.toUtf8();
    Outputs &outputs = *m_outputs;
    bool changed = false;
    for (Outputs::Port &port : outputs.ports) {
        // A port that cannot be reached is its own affair; the others still get the message.
        if (port.address)
            changed |=
                outputs.noteSend(port, lo_send_message(port.address, path.constData(), message));
    }
    for (Outputs::Port &port : outputs.discovered) {
        if (port.address && !outputs.isAlsoSet(port))
            changed |=
                outputs.noteSend(port, lo_send_message(port.address, path.constData(), message));
    }
    lo_message_free(message);
    if (changed)
        Outputs::announceLater(m_outputs);
}

void OscManager::send(const QString &address, const std::vector<OscArgument> &args) const
{
    // std::shared_mutex must not be locked twice by one thread: a caller that already holds
    // outputsLock() has to use sendToOutputsLocked() instead.
    std::shared_lock lock(m_outputs->lock);
    sendToOutputsLocked(address, args);
}

std::optional<OscManager::Endpoint> OscManager::parseOutput(const QString &entry)
{
    const QString text = entry.trimmed();
    QString host;
    QString portText;
    if (text.startsWith(QLatin1Char('['))) {
        // For [::1]:9000 the bracket is at 4, so the host is the 3 characters from 1, "::1", and
        // the port text starts at 6.
        const qsizetype close = text.indexOf(QStringLiteral("]:"));
        if (close < 0)
            return std::nullopt;
        host = text.mid(1, close - 1);
        portText = text.mid(close + 2);
    } else {
        // The last colon splits the text, so ::1:9000 would give the host "::1"; the check below
        // then refuses it for the colon left in the host.
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return std::nullopt;
        host = text.left(colon);
        portText = text.mid(colon + 1);
        // An unbracketed IPv6 address leaves its port ambiguous.
        if (host.contains(QLatin1Char(':')))
            return std::nullopt;
    }
    bool ok = false;
    // An empty or non-numeric port clears ok, and the wider uint lets 70000 be seen as out of
    // range before the cast to 16 bits.
    const uint port = portText.toUInt(&ok);
    if (host.isEmpty() || !ok || port < 1 || port > 65535 || host.contains(QLatin1Char(' ')))
        return std::nullopt;
    return Endpoint{host, static_cast<quint16>(port)};
}

bool OscManager::isLoopbackHost(std::string_view host)
{
    // inet_pton() does not accept a zone suffix, so fe80::1%eth0 is cut to fe80::1. Without a
    // percent sign the whole text is kept.
    std::string text(host.substr(0, host.find('%')));
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    // Text that is no numeric address ends here, "localhost" included: names are not looked up.
    return false;
}
