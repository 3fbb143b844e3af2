// SPDX-License-Identifier: GPL-3.0-or-later
#include "OscTestSupport.h"

#include "osc/OscManager.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkInterface>
#include <QTimer>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

namespace {

const QByteArray kNewChapter = "/jv/newChapter";

QByteArray command(const QByteArray &address = kNewChapter)
{
    return osc::message(address, {osc::f(1.0f)});
}

// Numbered, so that order and losses show.
QByteArray numbered(int k)
{
    return osc::message("/n", {osc::i(k)});
}

// Bundles nested `depth` deep around one command.
QByteArray nested(int depth)
{
    QByteArray packet = command();
    for (int k = 0; k < depth; ++k)
        packet = osc::bundle(1, {packet});
    return packet;
}

QByteArray withSize(QByteArray bundle, qsizetype at, quint32 size)
{
    bundle.replace(at, 4, osc::be32(size));
    return bundle;
}

sockaddr_in loopbackAddress(quint16 port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return to;
}

struct DatagramCase
{
    const char *name;
    QByteArray datagram;
    // The addresses that come out, in order; none for a refused datagram.
    QStringList addresses;
};

// Headers of a bundle: 8 bytes of tag, 8 of time tag; the first element's size follows.
constexpr qsizetype kFirstSize = 16;

std::vector<DatagramCase> acceptedCases()
{
    QList<QByteArray> full;
    for (int k = 0; k < OscManager::maxMessagesPerDatagram; ++k)
        full << command();
    return {
        {"message", command(), {"/jv/newChapter"}},
        {"bundle a day ahead",
         osc::bundle(osc::timeTagIn(86400), {command("/a"), command("/b")}),
         {"/a", "/b"}},
        {"bundle long past", osc::bundle(osc::timeTagIn(-86400), {command("/a")}), {"/a"}},
        {"nested bundles",
         osc::bundle(osc::timeTagIn(5),
                     {command("/a"), osc::bundle(1, {command("/b")}), command("/c")}),
         {"/a", "/b", "/c"}},
        {"nested as deep as allowed", nested(OscManager::maxBundleDepth), {"/jv/newChapter"}},
        {"empty bundle", osc::bundle(1, {}), {}},
        {"as many messages as allowed",
         osc::bundle(1, full),
         QStringList(full.size(), "/jv/newChapter")},
    };
}

std::vector<DatagramCase> refusedCases()
{
    const QByteArray good = osc::bundle(1, {command("/a"), command("/b")});
    QList<QByteArray> tooMany;
    for (int k = 0; k <= OscManager::maxMessagesPerDatagram; ++k)
        tooMany << command();
    return {
        {"empty datagram", QByteArray(), {}},
        {"address without a slash", command("jv/newChapter"), {}},
        {"address without its end", QByteArray("/jv/newChapter"), {}},
        {"padding that is not zero", command().replace(15, 1, "x"), {}},
        {"no type tags", osc::padded(kNewChapter), {}},
        {"float declared, none carried", command().chopped(4), {}},
        {"nested deeper than allowed", nested(OscManager::maxBundleDepth + 1), {}},
        {"more messages than allowed", osc::bundle(1, tooMany), {}},
        {"bundle header cut short", osc::padded("#bundle") + osc::be32(0), {}},
        {"bundle tag alone", osc::padded("#bundle"), {}},
        {"element size past the end", withSize(good, kFirstSize, 4096), {}},
        {"element size of 2^32 - 1", withSize(good, kFirstSize, 0xffffffffu), {}},
        {"element size of zero", withSize(good, kFirstSize, 0), {}},
        {"element size not a multiple of four", withSize(good, kFirstSize, 21), {}},
        {"last element cut short", good.chopped(4), {}},
        {"stray bytes after the last element", good + QByteArray(2, '\0'), {}},
        {"size with no element", good + osc::be32(8), {}},
        // A good message ahead of a bad one must not run either: the datagram counts whole.
        {"good message, then a broken one",
         osc::bundle(1, {command("/a"), osc::message("/b", {{'s', "abcd"}})}),
         {}},
        {"nested bundle that is broken",
         osc::bundle(1, {command("/a"), withSize(osc::bundle(1, {command()}), kFirstSize, 400)}),
         {}},
        {"bundle tag of another case",
         osc::padded("#Bundle") + osc::be64(1) + osc::be32(24) + command(),
         {}},
    };
}

QStringList addressesOf(const std::vector<OscIncomingMessage> &messages)
{
    QStringList list;
    for (const OscIncomingMessage &message : messages)
        list << message.address;
    return list;
}

TEST(OscDatagrams, MessagesAndBundlesDecodeWholeOrNotAtAll)
{
    for (const DatagramCase &c : acceptedCases()) {
        std::vector<OscIncomingMessage> messages;
        EXPECT_TRUE(OscManager::decodeDatagram(
            c.datagram.constData(), c.datagram.size(), QStringLiteral("127.0.0.1:9"), messages))
            << c.name;
        EXPECT_EQ(addressesOf(messages), c.addresses) << c.name;
    }
    for (const DatagramCase &c : refusedCases()) {
        // What was there before stays, and nothing is added.
        std::vector<OscIncomingMessage> messages(1);
        EXPECT_FALSE(OscManager::decodeDatagram(
            c.datagram.constData(), c.datagram.size(), QStringLiteral("127.0.0.1:9"), messages))
            << c.name;
        EXPECT_EQ(messages.size(), 1u) << c.name;
    }
}

TEST(OscDatagrams, DescriptionNamesAddressTypesValueAndSender)
{
    const QByteArray datagram = osc::bundle(
        osc::timeTagIn(60), {osc::message("/jv/newChapter", {osc::d(2.5), osc::s("x")})});
    std::vector<OscIncomingMessage> messages;
    ASSERT_TRUE(OscManager::decodeDatagram(
        datagram.constData(), datagram.size(), QStringLiteral("10.1.2.3:4567"), messages));
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_TRUE(messages[0].value);
    EXPECT_EQ(*messages[0].value, 2.5f);
    EXPECT_EQ(messages[0].description, QStringLiteral("/jv/newChapter ,ds 2.5 from 10.1.2.3:4567"));
}

// A receiving manager on a free port, noting each message with the event-loop turn it came in.
class OscReceiving : public ::testing::Test
{
protected:
    struct Arrival
    {
        OscIncomingMessage message;
        quint64 turn = 0;
    };

    void SetUp() override
    {
        QObject::connect(&turnTimer, &QTimer::timeout, [this] { ++turn; });
        openManager();
    }

    void openManager()
    {
        manager = std::make_unique<OscManager>();
        manager->setMessageHandler([this](const OscIncomingMessage &message) {
            arrivals.push_back({message, turn});
            if (onMessage)
                onMessage(message);
        });
        port = static_cast<quint16>(manager->openReceivingPort(0));
        ASSERT_GT(port, 0);
    }

    // A zero timer fires once in each turn of the event loop that it gets.
    void countTurns() { turnTimer.start(0); }

    void send(const QByteArray &datagram)
    {
        sender.writeDatagram(datagram, QHostAddress::LocalHost, port);
    }

    QStringList addresses() const
    {
        QStringList list;
        for (const Arrival &arrival : arrivals)
            list << arrival.message.address;
        return list;
    }

    // Sends an end mark and waits for it: everything sent before it has been read by then.
    bool markAndWait(const QByteArray &address = "/end")
    {
        send(command(address));
        return jvtest::waitUntil(
            [&] { return addresses().contains(QString::fromLatin1(address)); });
    }

    // The socket the manager reads, found among this process's descriptors by its port.
    int managerSocket() const
    {
        for (int fd = 0; fd < 4096; ++fd) {
            sockaddr_in address{};
            socklen_t length = sizeof address;
            int type = 0;
            socklen_t typeLength = sizeof type;
            if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0 &&
                address.sin_family == AF_INET && ntohs(address.sin_port) == port &&
                getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_DGRAM)
                return fd;
        }
        return -1;
    }

    static qint64 residentBytes()
    {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return 0;
        return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
    }

    std::unique_ptr<OscManager> manager;
    quint16 port = 0;
    std::vector<Arrival> arrivals;
    std::function<void(const OscIncomingMessage &)> onMessage;
    quint64 turn = 0;
    QTimer turnTimer;
    QUdpSocket sender;
};

TEST_F(OscReceiving, BundleForTomorrowRunsAtOnceAndBeforeWhatFollows)
{
    send(osc::bundle(osc::timeTagIn(86400), {command("/a"), command("/b")}));
    send(command("/after"));
    ASSERT_TRUE(jvtest::waitUntil([&] { return arrivals.size() == 3; }));
    EXPECT_EQ(addresses(), (QStringList{"/a", "/b", "/after"}));
    EXPECT_TRUE(arrivals[0].message.description.contains(QStringLiteral("from 127.0.0.1:")))
        << arrivals[0].message.description.toStdString();
}

// Over the socket too, a refused datagram leaves nothing behind, not even its good parts.
TEST_F(OscReceiving, MalformedDatagramsHaveNoEffect)
{
    for (const DatagramCase &c : refusedCases())
        send(c.datagram);
    for (const DatagramCase &c : acceptedCases())
        send(c.datagram);
    ASSERT_TRUE(markAndWait());
    QStringList expected;
    for (const DatagramCase &c : acceptedCases())
        expected += c.addresses;
    expected << "/end";
    EXPECT_EQ(addresses().join(' ').toStdString(), expected.join(' ').toStdString());
}

// Only this computer may send while the network is shut out. 127.0.0.2 would still be this
// computer, so the refused sender is the machine's own address on a network interface.
TEST_F(OscReceiving, SenderOffLoopbackIsRefusedWhileTheNetworkIsShutOut)
{
    QHostAddress own;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
            own = address;
            break;
        }
    }
    if (own.isNull())
        GTEST_SKIP() << "this machine has no IPv4 address besides loopback to send from";
    QUdpSocket outside;
    ASSERT_TRUE(outside.bind(own, 0));

    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepting from the network" : "this computer only");
        arrivals.clear();
        manager->setAcceptFromNetwork(accept);
        // Due at once, due soon, and a plain message: none may run later either.
        outside.writeDatagram(osc::bundle(1, {command("/outside/bundle")}), own, port);
        outside.writeDatagram(
            osc::bundle(osc::timeTagIn(1), {command("/outside/soon")}), own, port);
        outside.writeDatagram(command("/outside/message"), own, port);
        ASSERT_TRUE(markAndWait());
        if (accept) {
            EXPECT_EQ(
                addresses(),
                (QStringList{"/outside/bundle", "/outside/soon", "/outside/message", "/end"}));
            EXPECT_TRUE(arrivals[0].message.description.contains(
                QStringLiteral("from %1:").arg(own.toString())));
        } else {
            jvtest::runEventLoopFor(1500);
            ASSERT_TRUE(markAndWait("/end2"));
            EXPECT_EQ(addresses(), (QStringList{"/end", "/end2"}));
        }
    }
}

// A main thread that was busy finds a backlog in the socket's buffer: it is read a share per turn,
// with the event loop getting control in between, and none of it is lost or reordered in here.
TEST_F(OscReceiving, BacklogIsReadAShareAtATime)
{
    constexpr int sent = 10000;
    for (int k = 0; k < sent; ++k)
        send(numbered(k));
    // The kernel keeps what fits, how much depends on the machine, and drops the rest. All of
    // it is in before the loop runs, so a socket with nothing left to read means all was read.
    const int fd = managerSocket();
    ASSERT_GE(fd, 0);
    countTurns();
    const quint64 firstTurn = turn;
    ASSERT_TRUE(jvtest::waitUntil([&] {
        pollfd readable{fd, POLLIN, 0};
        return !arrivals.empty() && poll(&readable, 1, 0) == 0;
    }));
    ASSERT_TRUE(markAndWait());
    turnTimer.stop();
    const qsizetype heard = static_cast<qsizetype>(arrivals.size()) - 1;
    ASSERT_GT(heard, OscManager::maxDatagramsPerTurn)
        << "the socket's buffer held too little to show a backlog";
    EXPECT_LE(heard, sent);

    std::map<quint64, int> perTurn;
    qint32 previous = -1;
    for (qsizetype k = 0; k < heard; ++k) {
        ++perTurn[arrivals[k].turn];
        ASSERT_TRUE(arrivals[k].message.value);
        const auto number = static_cast<qint32>(*arrivals[k].message.value);
        EXPECT_GT(number, previous);
        previous = number;
    }
    for (const auto &[at, count] : perTurn)
        EXPECT_LE(count, OscManager::maxDatagramsPerTurn) << "turn " << at - firstTurn;
    EXPECT_GE(perTurn.size(),
              static_cast<std::size_t>((heard + OscManager::maxDatagramsPerTurn - 1) /
                                       OscManager::maxDatagramsPerTurn));
}

// Bundles full of messages are bounded per turn as well, not only datagrams.
TEST_F(OscReceiving, FullBundlesAreReadAFewPerTurn)
{
    QList<QByteArray> many;
    for (int k = 0; k < OscManager::maxMessagesPerDatagram; ++k)
        many << command();
    const QByteArray full = osc::bundle(1, many);
    constexpr int bundles = 20;
    for (int k = 0; k < bundles; ++k)
        send(full);
    countTurns();
    ASSERT_TRUE(markAndWait());
    turnTimer.stop();
    std::map<quint64, int> perTurn;
    for (const Arrival &arrival : arrivals)
        ++perTurn[arrival.turn];
    for (const auto &[at, count] : perTurn)
        EXPECT_LE(count, OscManager::maxDatagramsPerTurn + OscManager::maxMessagesPerDatagram);
    EXPECT_EQ(arrivals.size(), static_cast<std::size_t>(bundles * many.size() + 1));
}

// The share per turn costs a lone command nothing: it runs in the very turn that finds it.
TEST_F(OscReceiving, LoneCommandRunsInTheTurnThatFindsIt)
{
    const int fd = managerSocket();
    ASSERT_GE(fd, 0);
    for (int k = 0; k < 20; ++k) {
        arrivals.clear();
        send(command());
        // Waits without the event loop, which would read the datagram while being watched.
        pollfd readable{fd, POLLIN, 0};
        ASSERT_EQ(poll(&readable, 1, jvtest::kDefaultDeadlineMs), 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(arrivals.size(), 1u) << "command " << k;
    }
}

// A command read at once waited for nothing; one left in the socket while the thread was busy
// knows how long it lay there, from the system's arrival stamp.
TEST_F(OscReceiving, ACommandKnowsHowLongItWaitedInTheSocket)
{
    const int fd = managerSocket();
    ASSERT_GE(fd, 0);
    for (const int busyMs : {0, 1500}) {
        arrivals.clear();
        send(command());
        pollfd readable{fd, POLLIN, 0};
        ASSERT_EQ(poll(&readable, 1, jvtest::kDefaultDeadlineMs), 1);
        // The thread busy with something else, as with a long save.
        std::this_thread::sleep_for(std::chrono::milliseconds(busyMs));
        QCoreApplication::processEvents();
        ASSERT_EQ(arrivals.size(), 1u) << busyMs;
        const double waited = arrivals[0].message.waited;
        EXPECT_GE(waited, busyMs / 1000.0) << busyMs;
        // A busy machine may add its share, never seconds more.
        EXPECT_LT(waited, busyMs / 1000.0 + 1.0) << busyMs;
    }
}

// A sender on another thread that fills the socket faster than the commands are handled: the
// socket never empties, and yet the loop's timers go on firing.
TEST_F(OscReceiving, TimersKeepFiringWhileTheSocketNeverEmpties)
{
    // Each command costs the handler some work, as a document's would.
    onMessage = [](const OscIncomingMessage &) {
        QElapsedTimer busy;
        busy.start();
        while (busy.nsecsElapsed() < 50000) {
        }
    };
    constexpr int wantedTicks = 20;
    std::atomic<int> ticks{0};
    std::atomic<bool> stoppedByTicks{false};
    std::thread flood([&, port = port] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in to = loopbackAddress(port);
        const QByteArray packet = command();
        // Bounded: stops by itself even when the loop never gets a tick.
        for (int k = 0; k < 2000000; ++k) {
            if (ticks.load() >= wantedTicks) {
                stoppedByTicks = true;
                break;
            }
            sendto(fd,
                   packet.constData(),
                   static_cast<std::size_t>(packet.size()),
                   0,
                   reinterpret_cast<const sockaddr *>(&to),
                   sizeof to);
        }
        close(fd);
    });
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        flood.join();
        joined = true;
    });
    EXPECT_TRUE(jvtest::waitUntil([&] { return joined.load(); }));
    joiner.join();
    tick.stop();
    EXPECT_TRUE(stoppedByTicks) << "the timer ticked " << ticks.load() << " times in the flood";
    EXPECT_GT(arrivals.size(), static_cast<std::size_t>(OscManager::maxDatagramsPerTurn));
}

// Bundles for tomorrow, 60 KB each, and junk, from a thread as fast as it can send: nothing is
// kept for later, so memory stays where it was.
TEST_F(OscReceiving, FloodOfFutureBundlesKeepsMemoryFlat)
{
    const qint64 before = residentBytes();
    std::atomic<bool> done{false};
    std::thread flood([&, port = port] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in to = loopbackAddress(port);
        const QByteArray tomorrow =
            osc::bundle(osc::timeTagIn(86400),
                        {osc::message(kNewChapter, {osc::blob(QByteArray(60000, 'x'))})});
        const QByteArray junk = osc::padded("#bundle") + osc::be64(1) + osc::be32(0xffffff00u);
        for (int k = 0; k < 8000; ++k) {
            const QByteArray &packet = k % 4 == 3 ? junk : tomorrow;
            sendto(fd,
                   packet.constData(),
                   static_cast<std::size_t>(packet.size()),
                   0,
                   reinterpret_cast<const sockaddr *>(&to),
                   sizeof to);
        }
        close(fd);
        done = true;
    });
    const bool finished = jvtest::waitUntil([&] { return done.load(); });
    flood.join();
    ASSERT_TRUE(finished);
    // A full socket drops what comes next, the marker too: let the manager empty it first.
    const int fd = managerSocket();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(jvtest::waitUntil([&] {
        pollfd readable{fd, POLLIN, 0};
        return poll(&readable, 1, 0) == 0;
    }));
    ASSERT_TRUE(markAndWait());
    EXPECT_GT(arrivals.size(), 1u);
    // The address sanitizer keeps freed memory in quarantine; there only the leak check tells.
    if (!jvtest::kAddressSanitizer) {
        EXPECT_LT(residentBytes() - before, 16 * 1024 * 1024);
    }
}

// A handler that closes the port, opens another or lets the manager go ends the batch there.
TEST_F(OscReceiving, HandlerMayEndTheReceivingMidBatch)
{
    enum class Action { Close, Reopen, Destroy };
    for (const Action action : {Action::Close, Action::Reopen, Action::Destroy}) {
        SCOPED_TRACE(static_cast<int>(action));
        openManager();
        arrivals.clear();
        onMessage = [&](const OscIncomingMessage &) {
            onMessage = nullptr;
            if (action == Action::Close)
                manager->closeReceivingPort();
            else if (action == Action::Reopen)
                port = static_cast<quint16>(manager->openReceivingPort(0));
            else
                manager.reset();
        };
        const quint16 old = port;
        for (int k = 0; k < 5; ++k)
            sender.writeDatagram(numbered(k), QHostAddress::LocalHost, old);
        send(osc::bundle(1, {numbered(5), numbered(6)}));
        ASSERT_TRUE(jvtest::waitUntil([&] { return !arrivals.empty(); }));
        jvtest::runEventLoopFor(200);
        EXPECT_EQ(arrivals.size(), 1u);
        if (action == Action::Reopen) {
            ASSERT_NE(port, old);
            EXPECT_TRUE(markAndWait());
        }
        if (action == Action::Close) {
            EXPECT_EQ(manager->receivingPort(), 0);
        }
    }
}

// Needs a name this machine resolves to loopback; a fresh system without /etc/hosts has none.
TEST(OscOutputNames, NamedOutputResolvesInTheBackground)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    bool loopback = false;
    if (getaddrinfo("localhost", "9", &hints, &found) == 0) {
        for (const addrinfo *ai = found; ai; ai = ai->ai_next) {
            const auto *v4 = reinterpret_cast<const sockaddr_in *>(ai->ai_addr);
            loopback = loopback || ntohl(v4->sin_addr.s_addr) == INADDR_LOOPBACK;
        }
        freeaddrinfo(found);
    }
    if (!loopback)
        GTEST_SKIP() << "\"localhost\" does not resolve to 127.0.0.1 here (no /etc/hosts entry)";

    OutputReceiver output;
    OscManager manager;
    std::atomic<int> announced{0};
    // What the list said when it was first announced, still inside setOutputs(): the resolver
    // starts only after it, and may be done by the time setOutputs() returns.
    std::optional<OscOutputStatus::State> firstState;
    manager.setOutputsHandler([&] {
        if (announced++ == 0)
            firstState = manager.outputStatuses().at(0).state;
    });
    manager.setOutputs({output.entry().replace("127.0.0.1", "localhost")});
    // Always through the background, never on the caller's time.
    EXPECT_EQ(firstState, OscOutputStatus::State::Resolving);
    ASSERT_TRUE(jvtest::waitUntil(
        [&] { return manager.outputStatuses().at(0).state == OscOutputStatus::State::Ready; }));
    EXPECT_EQ(manager.outputStatuses().at(0).resolvedAddress, output.entry());
    EXPECT_GE(announced, 2);
    manager.send(QStringLiteral("/jv/isRecording"), {false});
    EXPECT_TRUE(output.expect(QStringLiteral("/jv/isRecording"), false));
}

// An output shown ready gets what is sent; one that nothing reaches says why. liblo without
// IPv6 (Debian 12's) once showed an IPv6 output ready and dropped every message.
TEST(OscOutputs, ReadyMeansTheMessagesArrive)
{
    OutputReceiver v4;
    OutputReceiver v6{QHostAddress(QHostAddress::LocalHostIPv6)};
    struct Case
    {
        const char *name;
        OutputReceiver *receiver;
        QString entry;
    };
    const Case cases[] = {
        {"IPv4", &v4, v4.entry()},
        {"IPv4 mapped into IPv6", &v4, QStringLiteral("[::ffff:127.0.0.1]:%1").arg(v4.port())},
        {"IPv6", &v6, v6.entry()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OscManager manager;
        manager.setOutputs({c.entry});
        const auto status = [&] {
            return manager.outputStatuses().at(0);
        };
        ASSERT_NE(status().state, OscOutputStatus::State::Resolving);
        const qsizetype before = c.receiver->messages.size();
        manager.send(QStringLiteral("/jv/isRecording"), {true});
        if (status().state == OscOutputStatus::State::Ready) {
            // Without IPv6 on this machine there is no receiver, and the output must say so.
            EXPECT_TRUE(c.receiver->isBound() &&
                        waitUntil([&] { return c.receiver->messages.size() > before; }, 5000))
                << "shown ready, nothing arrived";
        } else {
            EXPECT_EQ(status().state, OscOutputStatus::State::Unresolved);
            EXPECT_TRUE(status().error.contains(QStringLiteral("IPv6")))
                << status().error.toStdString();
        }
    }
    EXPECT_EQ(v4.countOf(QStringLiteral("/jv/isRecording")), 2);
}

// A send the system refuses shows on the output with the reason, and is announced; a later send
// that gets through makes it ready again.
TEST(OscOutputs, FailingSendShowsWhyUntilOneGetsThrough)
{
    OutputReceiver receiver;
    // Broadcast on loopback, refused to a socket that did not ask for broadcasts.
    const QString broadcast = QStringLiteral("127.255.255.255:%1").arg(receiver.port());
    const QString oversized(70000, QLatin1Char('x'));
    struct Case
    {
        const char *name;
        QString entry;
        QString firstArgument;
        QString reason;
        bool recovers;
    };
    // The refused address last: a system that lets it out skips only that case.
    const Case cases[] = {
        {"message beyond UDP's size",
         receiver.entry(),
         oversized,
         QStringLiteral("maximum message size"),
         true},
        {"refused address",
         broadcast,
         QStringLiteral("t"),
         QStringLiteral("Permission denied"),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.recovers) {
            // A plain socket, as liblo's: Qt's ask for broadcasts.
            const int fd = socket(AF_INET, SOCK_DGRAM, 0);
            ASSERT_GE(fd, 0);
            sockaddr_in to = loopbackAddress(9);
            to.sin_addr.s_addr = htonl(0x7fffffff);
            const ssize_t sent =
                sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
            close(fd);
            if (sent >= 0)
                GTEST_SKIP() << "this system lets a loopback broadcast out unasked";
        }
        OscManager manager;
        std::atomic<int> announced{0};
        manager.setOutputsHandler([&] { ++announced; });
        manager.setOutputs({c.entry});
        const auto status = [&] {
            return manager.outputStatuses().at(0);
        };
        ASSERT_EQ(status().state, OscOutputStatus::State::Ready);
        const int settled = announced;

        manager.send(QStringLiteral("/jv/lastChapterTitle"), {c.firstArgument});
        EXPECT_EQ(status().state, OscOutputStatus::State::Unresolved);
        EXPECT_TRUE(status().error.startsWith(QStringLiteral("sending failed: ")));
        EXPECT_TRUE(status().error.contains(c.reason)) << status().error.toStdString();
        ASSERT_TRUE(waitUntil([&] { return announced > settled; }));
        // Failing again the same way is no news.
        manager.send(QStringLiteral("/jv/lastChapterTitle"), {c.firstArgument});
        pumpFor(50);
        EXPECT_EQ(announced, settled + 1);

        const qsizetype before = receiver.messages.size();
        manager.send(QStringLiteral("/jv/isRecording"), {true});
        if (c.recovers) {
            EXPECT_EQ(status().state, OscOutputStatus::State::Ready);
            EXPECT_TRUE(status().error.isEmpty());
            EXPECT_TRUE(waitUntil([&] { return announced > settled + 1; }));
            EXPECT_TRUE(waitUntil([&] { return receiver.messages.size() > before; }, 5000));
        } else {
            EXPECT_EQ(status().state, OscOutputStatus::State::Unresolved);
        }
    }
}

} // namespace
