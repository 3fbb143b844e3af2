// SPDX-License-Identifier: GPL-3.0-or-later
// Times OSC round trips over loopback: "/jv/newChapter" f 1.0 to a target, until that target's
// "/jv/lastChapterTitle" names the chapter it set. Two targets, the application and the bare
// echo, each with its own reply port. Plain sockets and poll(), so that the probe itself adds
// as little as it can to either figure.
//
// Usage: osc_probe APP_PORT APP_REPLY_PORT ECHO_PORT ECHO_REPLY_PORT, then one command a line:
//   start                        toggle the application's recording, wait for its clock
//   isolated N SPACING_MS DEADLINE_S
//   backtoback N DEADLINE_S
// and it answers "sample SERIES TARGET K US", "lost SERIES TARGET K", "done ...". Titles are
// expected to end in a number that grows by one per chapter ("Bench 00042").
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kAnswerTimeout = std::chrono::seconds(2);

std::string padded(std::string text)
{
    text.push_back('\0');
    while (text.size() % 4)
        text.push_back('\0');
    return text;
}

std::string floatMessage(const std::string &address, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    bits = htonl(bits);
    std::string packet = padded(address) + padded(",f");
    packet.append(reinterpret_cast<const char *>(&bits), 4);
    return packet;
}

struct Message
{
    std::string address;
    std::string text; // the first argument when it is a string
};

Message parse(const char *data, std::size_t size)
{
    const std::string all(data, size);
    Message message;
    const std::size_t end = all.find('\0');
    if (end == std::string::npos)
        return message;
    message.address = all.substr(0, end);
    std::size_t pos = padded(message.address).size();
    const std::size_t tagsEnd = all.find('\0', pos);
    if (tagsEnd == std::string::npos)
        return message;
    const std::string tags = all.substr(pos, tagsEnd - pos);
    if (tags.compare(0, 2, ",s") != 0)
        return message;
    pos += padded(tags).size();
    const std::size_t textEnd = all.find('\0', pos);
    if (textEnd != std::string::npos)
        message.text = all.substr(pos, textEnd - pos);
    return message;
}

// The number a title ends with, or -1.
long titleNumber(const std::string &title)
{
    std::size_t begin = title.size();
    while (begin > 0 && title[begin - 1] >= '0' && title[begin - 1] <= '9')
        --begin;
    if (begin == title.size())
        return -1;
    return std::strtol(title.c_str() + begin, nullptr, 10);
}

class Target
{
public:
    Target(const char *name, int port, int replyPort)
        : m_name(name)
    {
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(static_cast<std::uint16_t>(port));
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<std::uint16_t>(replyPort));
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            std::fprintf(stderr, "osc_probe: cannot listen on port %d\n", replyPort);
            std::exit(1);
        }
    }
    ~Target() { close(m_fd); }
    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;

    const char *name() const { return m_name; }
    void expectAfter(long number) { m_next = number + 1; }

    void send(const std::string &packet) const
    {
        sendto(m_fd,
               packet.data(),
               packet.size(),
               0,
               reinterpret_cast<const sockaddr *>(&m_to),
               sizeof m_to);
    }

    // One datagram before the deadline.
    bool receive(Message &message, Clock::time_point deadline) const
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::max<long>(0, left.count()))) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        message = parse(buffer, static_cast<std::size_t>(n));
        return true;
    }

    void drain() const
    {
        Message ignored;
        while (receive(ignored, Clock::now())) {
        }
    }

    // Microseconds from sending a new chapter to the title that names it, or -1 when lost.
    // Titles of earlier chapters answered late are passed over.
    double newChapterRoundTrip()
    {
        static const std::string packet = floatMessage("/jv/newChapter", 1.0f);
        drain();
        const Clock::time_point start = Clock::now();
        send(packet);
        const Clock::time_point deadline = start + kAnswerTimeout;
        Message message;
        while (receive(message, deadline)) {
            if (message.address != "/jv/lastChapterTitle")
                continue;
            const long number = titleNumber(message.text);
            if (number >= m_next) {
                const Clock::time_point end = Clock::now();
                m_next = number + 1;
                return std::chrono::duration<double, std::micro>(end - start).count();
            }
        }
        ++m_next;
        return -1.0;
    }

    // Starts the clock; true once a time message shows it running.
    bool startRecording()
    {
        drain();
        send(floatMessage("/jv/toggleRecording", 1.0f));
        bool running = false;
        long last = -1;
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(15);
        Message message;
        while (receive(message, deadline)) {
            if (message.address == "/jv/lastChapterTitle")
                last = std::max(last, titleNumber(message.text));
            if (message.address == "/jv/currentTime" && !running) {
                running = true;
                // A chapter set on start comes in the same push; let it arrive.
                deadline = Clock::now() + std::chrono::milliseconds(300);
            }
        }
        expectAfter(last < 0 ? 0 : last);
        return running;
    }

private:
    const char *m_name;
    int m_fd = -1;
    sockaddr_in m_to{};
    long m_next = 1;
};

void report(const char *series, const Target &target, int k, double us)
{
    if (us < 0)
        std::printf("lost %s %s %d\n", series, target.name(), k);
    else
        std::printf("sample %s %s %d %.1f\n", series, target.name(), k, us);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: osc_probe APP_PORT APP_REPLY_PORT ECHO_PORT ECHO_REPLY_PORT\n");
        return 2;
    }
    Target app("app", std::atoi(argv[1]), std::atoi(argv[2]));
    Target echo("echo", std::atoi(argv[3]), std::atoi(argv[4]));
    std::printf("ready\n");
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "start") {
            std::printf(app.startRecording() ? "running\n" : "not-running\n");
        } else if (command == "isolated") {
            int n = 0, spacingMs = 100, deadlineS = 200;
            words >> n >> spacingMs >> deadlineS;
            // The two targets take turns half a spacing apart, so each command meets a quiet
            // target and both see the same machine.
            const auto spacing = std::chrono::milliseconds(spacingMs);
            const Clock::time_point cut = Clock::now() + std::chrono::seconds(deadlineS);
            Clock::time_point next = Clock::now();
            int k = 0;
            for (; k < n && Clock::now() < cut; ++k) {
                std::this_thread::sleep_until(next);
                report("isolated", app, k, app.newChapterRoundTrip());
                std::this_thread::sleep_until(next + spacing / 2);
                report("isolated", echo, k, echo.newChapterRoundTrip());
                next = std::max(next + spacing, Clock::now());
            }
            std::printf("done isolated sent=%d\n", k);
        } else if (command == "backtoback") {
            int n = 0, deadlineS = 100;
            words >> n >> deadlineS;
            for (Target *target : {&app, &echo}) {
                const Clock::time_point cut = Clock::now() + std::chrono::seconds(deadlineS);
                int k = 0;
                for (; k < n && Clock::now() < cut; ++k)
                    report("backtoback", *target, k, target->newChapterRoundTrip());
                std::printf("done backtoback %s sent=%d\n", target->name(), k);
            }
        } else if (!command.empty()) {
            std::printf("unknown %s\n", command.c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
