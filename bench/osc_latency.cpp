// How fast a remote display learns of a chapter set over OSC, beside liblo's own echo round trip,
// and what the controller costs while a show records. Headless: no window, no painting.
#include "app/JVSettingsManager.h"
#include "document/JVChapterDocument.h"
#include "document/JVChapterDocumentView.h"
#include "model/JVDocumentChangeHook.h"
#include "platform/OscManager.h"
#include "platform/UserDefaults.h"
#include "remote/JVOSCController.h"
#include "templates/JVTemplatesViewController.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <lo/lo.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs a recording document and its OSC controller in this process, sends them UDP commands from a
// second thread and times each until the expected title comes back. The main thread meanwhile runs
// the Qt event loop. Every command is paired with an echo from a plain liblo server, through the
// same client socket, so the two figures can be compared. CPU shares come from the process's own
// usage counters, which is why liblo's idle cost is taken before anything else exists.
constexpr int kCommands = 1000;
// These leading rounds run in full but are left out of the figures. They still use up titles, so
// the template list has to cover kWarmUp + kCommands = 1050 chapters.
constexpr int kWarmUp = 50;

using Clock = std::chrono::steady_clock;

// Stands in for the window: it remembers the selected row and reports selection changes to the
// document, and the other calls do nothing. It holds a reference, so the document must outlive it.
class BenchView : public JVChapterDocumentView
{
public:
    explicit BenchView(JVChapterDocument &document)
        : m_document(document)
    {}
    void reloadTable() override
    {
        const qsizetype rows = m_document.numberOfRowsInTableView();
        // Keeps the selection on an existing row after the list shrinks: row 4 of 3 rows becomes
        // 2, and an empty list gives -1, no selection.
        if (selected >= rows)
            selected = rows - 1;
    }
    qsizetype selectedRow() const override { return selected; }
    void selectRow(qsizetype row) override
    {
        selected = row;
        m_document.tableViewSelectionDidChange();
    }
    void beginEditingCell(const QString &, qsizetype) override {}
    void setTimeText(const QString &, const QString &) override {}
    void setRecordItem(const QString &, const QString &) override {}
    void setAddItem(const QString &, const QString &) override {}
    void validateToolbarItems() override {}
    void setTableFont(double, double) override {}
    void setDrawerOpen(bool) override {}
    bool isDrawerOpen() const override { return false; }
    qsizetype selected = -1;

private:
    JVChapterDocument &m_document;
};

// Turns remote actions into the document's button presses. The document pointer is not owned and
// must be set before the first action, since even an unknown action uses it to close the undo
// group.
class Router : public JVRemoteControllerDelegate
{
public:
    void remoteControllerReceivedAction(JVRemoteController *, const QString &action) override
    {
        if (action == JVRemoteController::NewChapterAction)
            document->addChapterButtonPressed();
        else if (action == JVRemoteController::ToggleRecordingAction)
            document->recordButtonPressed();
        document->undoManager().closeGroup();
    }
    JVChapterDocument *document = nullptr;
};

// OSC strings end in at least one null byte and fill up to a multiple of four. ",f" takes 4 bytes,
// "/jv/newChapter" (14 characters) takes 16, and a text of exactly 4 characters takes 8.
std::string padded(std::string text)
{
    text.push_back('\0');
    while (text.size() % 4)
        text.push_back('\0');
    return text;
}

std::string newChapterPacket()
{
    const float one = 1.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &one, 4);
    // OSC numbers are big-endian, so the float's bits are swapped as an integer. The finished
    // packet is 16 + 4 + 4 = 24 bytes.
    bits = htonl(bits);
    std::string packet = padded("/jv/newChapter") + padded(",f");
    packet.append(reinterpret_cast<const char *>(&bits), 4);
    return packet;
}

// The address and, for a string argument, the string of one datagram.
std::pair<std::string, std::string> addressAndString(const char *data, std::size_t size)
{
    const std::string all(data, size);
    const std::size_t end = all.find('\0');
    if (end == std::string::npos)
        return {};
    std::string address = all.substr(0, end);
    // The type tags start after the padded address. For "/echo" with "pong" they are at 8, the
    // string at 12 and its closing null at 16.
    std::size_t pos = padded(address).size();
    // The null is compared as well, so only a message with exactly one string argument matches;
    // others return their address with an empty string.
    if (all.compare(pos, 3, ",s\0", 3) != 0)
        return {address, {}};
    pos += 4;
    const std::size_t stringEnd = all.find('\0', pos);
    return {address,
            stringEnd == std::string::npos ? std::string() : all.substr(pos, stringEnd - pos)};
}

// A single loopback socket both sends and receives, so it gets the echo server's replies to the
// sender as well as the controller's messages to its configured output.
struct Client
{
    Client()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
        socklen_t length = sizeof local;
        // Binding with port 0 lets the system choose a free port, which has to be read back before
        // it can be given out as an output address.
        getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length);
        port = ntohs(local.sin_port);
    }
    ~Client() { close(fd); }

    void sendTo(int toPort, const std::string &packet) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(toPort));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }

    // One datagram, or false after the timeout.
    bool receive(std::pair<std::string, std::string> &message, int timeoutMs) const
    {
        pollfd p{fd, POLLIN, 0};
        // A timeout gives 0 and an error gives -1; both count as no message.
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[2048];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        message = addressAndString(buffer, static_cast<std::size_t>(n));
        return true;
    }

    // Empties the socket without waiting, so that a late reply to an earlier command is not taken
    // for the answer to the next.
    void drain() const
    {
        std::pair<std::string, std::string> ignored;
        while (receive(ignored, 0)) {
        }
    }

    int fd = -1;
    int port = 0;
};

// Answers on liblo's own thread, straight to the sender. It is registered without a path or types,
// so it accepts the same newChapter packet the controller gets.
int echoHandler(const char *, const char *, lo_arg **, int, lo_message message, void *)
{
    lo_address source = lo_message_get_source(message);
    lo_send(source, "/echo", "s", "pong");
    return 0;
}

struct Figures
{
    double median = 0, p99 = 0, max = 0;
};

Figures figures(std::vector<double> microseconds)
{
    if (microseconds.empty())
        return {};
    std::sort(microseconds.begin(), microseconds.end());
    const std::size_t n = microseconds.size();
    // Nearest rank, rounded up: 1000 samples give (99000 + 99) / 100 - 1 = 989, the 990th
    // smallest, and a single sample gives index 0.
    const std::size_t p99 = std::min(n - 1, (n * 99 + 99) / 100 - 1);
    return {microseconds[n / 2], microseconds[p99], microseconds.back()};
}

double cpuSeconds()
{
    // RUSAGE_SELF adds up all threads of the process, so liblo's receiving threads are included.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// Keeps the event loop running for the given time so that timers fire as usual, then relates CPU
// time to elapsed time. 0.05 s of CPU over 10 s gives 0.5; several busy threads can pass 100.
double cpuShareOver(QCoreApplication &app, int ms)
{
    const double before = cpuSeconds();
    const auto start = Clock::now();
    QTimer::singleShot(ms, &app, &QCoreApplication::quit);
    app.exec();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return (cpuSeconds() - before) / wall * 100.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    // liblo's receiving thread before anything else runs: it wakes every 10 ms to poll.
    double libloIdle = 0.0;
    {
        OscManager idle;
        idle.openReceivingPort(0);
        const double before = cpuSeconds();
        // This thread sleeps, so what is measured is the receiving thread. The divisor below must
        // match these five seconds.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        libloIdle = (cpuSeconds() - before) / 5.0 * 100.0;
    }

    QTemporaryDir settingsDir;
    // The temporary file has to be in place before any setting is written, or the run would change
    // the user's own settings.
    UserDefaults::setStandardFile(settingsDir.filePath(QStringLiteral("settings.ini")));
    JVSettingsManager::registerDefaults();
    JVSettingsManager::setPlaySoundBeforeRecording(false);
    // The driver expects the first command to yield "Chapter 0000", so starting the recording must
    // not set a chapter of its own.
    JVSettingsManager::setCreateNewChapterOnStart(false);
    JVSettingsManager::setOSCPort(0);

    Client client;
    // The client comes before this because its port is only known once it is bound.
    JVSettingsManager::setOSCOutputs({QStringLiteral("127.0.0.1:%1").arg(client.port)});

    auto document = std::make_shared<JVChapterDocument>();
    BenchView view(*document);
    document->windowControllerDidLoadNib(&view);
    QString templates;
    // One template per command, numbered with four digits exactly as the driver builds its
    // expected titles.
    for (int k = 0; k < kWarmUp + kCommands; ++k)
        templates += QStringLiteral("- Chapter %1\n").arg(k, 4, 10, QLatin1Char('0'));
    document->templateViewController().importFromStrings({templates});

    Router router;
    router.document = document.get();
    // Declared after the document and the router, so it is destroyed before the two objects it
    // refers to.
    JVOSCController controller(&router, [&] { return document; });
    document->recordButtonPressed();
    document->undoManager().closeGroup();

    lo_server_thread echo = lo_server_thread_new("0", nullptr);
    sockaddr_in echoAddress{};
    socklen_t echoLength = sizeof echoAddress;
    getsockname(lo_server_get_socket_fd(lo_server_thread_get_server(echo)),
                reinterpret_cast<sockaddr *>(&echoAddress),
                &echoLength);
    const int echoPort = ntohs(echoAddress.sin_port);
    lo_server_thread_add_method(echo, nullptr, nullptr, echoHandler, nullptr);
    lo_server_thread_start(echo);

    std::printf("OSC latency over loopback, %d commands each (after %d warm-up), document "
                "recording, no window\n",
                kCommands,
                kWarmUp);
    int titleIndex = 0;
    // Commands and echoes alternate, so both see the same machine.
    auto run = [&](const char *label) {
        std::vector<double> echoTimes, commandTimes;
        int lost = 0;
        // The sender needs its own thread because this one has to stay in app.exec() while
        // commands are answered.
        std::thread driver([&] {
            const std::string packet = newChapterPacket();
            std::pair<std::string, std::string> message;
            for (int k = 0; k < kWarmUp + kCommands; ++k) {
                client.drain();
                auto t0 = Clock::now();
                client.sendTo(echoPort, packet);
                bool got = false;
                // Other datagrams are passed over. The 1000 ms limit applies to each wait, so it
                // starts again after every message received.
                while (client.receive(message, 1000)) {
                    if (message.first == "/echo") {
                        got = true;
                        break;
                    }
                }
                const double echoUs =
                    std::chrono::duration<double, std::micro>(Clock::now() - t0).count();

                client.drain();
                const std::string title = QStringLiteral("Chapter %1")
                                              .arg(titleIndex++, 4, 10, QLatin1Char('0'))
                                              .toStdString();
                t0 = Clock::now();
                client.sendTo(controller.inPort(), packet);
                bool seen = false;
                while (client.receive(message, 1000)) {
                    // The address alone is not enough: a status push may still carry an earlier
                    // chapter's title.
                    if (message.first == "/jv/lastChapterTitle" && message.second == title) {
                        seen = true;
                        break;
                    }
                }
                const double commandUs =
                    std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
                // Skipping here keeps warm-up rounds out of the lost count as well. Later on only
                // commands are counted as lost; a missing echo just leaves its series one sample
                // shorter.
                if (k < kWarmUp)
                    continue;
                if (got)
                    echoTimes.push_back(echoUs);
                if (seen)
                    commandTimes.push_back(commandUs);
                else
                    ++lost;
            }
            // Queued, because the loop belongs to the main thread and must be ended from there.
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        });
        app.exec();
        // The driver writes to the vectors and the counter without a lock, so they are read only
        // after it has ended.
        driver.join();

        const Figures bare = figures(echoTimes);
        const Figures command = figures(commandTimes);
        std::printf("%s\n", label);
        std::printf("  bare liblo echo round trip           median %7.1f us  p99 %7.1f us  max "
                    "%8.1f us\n",
                    bare.median,
                    bare.p99,
                    bare.max);
        std::printf("  newChapter -> lastChapterTitle       median %7.1f us  p99 %7.1f us  max "
                    "%8.1f us\n",
                    command.median,
                    command.p99,
                    command.max);
        std::printf("  ratio of medians %.2f; %lld chapters at the end; lost %d\n",
                    bare.median > 0 ? command.median / bare.median : 0.0,
                    static_cast<long long>(document->chapterManager().count()),
                    lost);
    };

    // Every document change pushes the status at once, as the application does.
    JVDocumentChangeHook::setHandler([&] { controller.sendUpdatesStatusInformation(); });
    run("status pushed on every document change:");
    // Stopped before the CPU measurement, so that its receiving thread does not add to the
    // controller's share.
    lo_server_thread_free(echo);

    // Idle cost while recording: the document's 0.1 s display timer (no window to paint), the
    // one-second time push to one output and liblo's receiving thread.
    const double recording = cpuShareOver(app, 10000);
    std::printf("CPU while recording for 10 s with the controller running (no window): %.3f%% "
                "of one core\n",
                recording);
    std::printf("  liblo's receiving thread alone, idle, measured first: %.3f%% of one core\n",
                libloIdle);

    // The handler refers to the controller and the document knows the view. Both are locals
    // destroyed before the document, so they are detached first.
    JVDocumentChangeHook::setHandler(nullptr);
    document->windowControllerDidLoadNib(nullptr);
    return 0;
}
