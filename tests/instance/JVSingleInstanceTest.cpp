// SPDX-License-Identifier: GPL-3.0-or-later
// Real jelvane processes in a private home, each observed from outside: through the OSC status
// it sends to a loopback receiver, the recent documents in its settings file, and the files in
// the autosave folder.

#include "TestWait.h"
#include "document/JVChapterDocument.h"
#include "model/JVChapter.h"
#include "model/JVChapterManager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QUuid>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

const QStringList kRunningOrder = {"Intro", "News", "Interview", "Listener Mail", "Outro"};
// A launch that hands over ends within the hand-over time; this allows for a slow machine.
constexpr int kHandOverEndsWithinMs = 20000 * jvtest::kSlowdown;

bool finished(QProcess &process, int deadlineMs = jvtest::kDefaultDeadlineMs)
{
    return jvtest::waitUntil([&] { return process.state() == QProcess::NotRunning; }, deadlineMs);
}

void signalProcess(QProcess &process, int signal)
{
    ASSERT_GT(process.processId(), 0);
    ASSERT_EQ(::kill(pid_t(process.processId()), signal), 0);
}

// Chapter titles of a document file; empty when it cannot be read.
QStringList titlesIn(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    JVChapterDocument document;
    if (!document.readDocumentData(file.readAll(), nullptr))
        return {};
    QStringList titles;
    for (const auto &chapter : document.chapterManager().allChapters())
        titles << chapter->title();
    return titles;
}

QByteArray oscString(const QByteArray &text)
{
    QByteArray padded = text;
    padded.append('\0');
    while (padded.size() % 4)
        padded.append('\0');
    return padded;
}

// The latest value of each status address a process sends: strings as they are, T and F.
class StatusReceiver
{
public:
    StatusReceiver() { m_socket.bind(QHostAddress::LocalHost, 0); }

    QString output() const { return QStringLiteral("127.0.0.1:%1").arg(m_socket.localPort()); }

    std::optional<QString> latest(const QByteArray &address)
    {
        drain();
        const auto found = m_latest.constFind(address);
        return found == m_latest.cend() ? std::nullopt : std::optional<QString>(*found);
    }

    bool waitFor(const QByteArray &address, const QString &value)
    {
        return jvtest::waitUntil([&] { return latest(address) == value; });
    }

private:
    void drain()
    {
        while (m_socket.hasPendingDatagrams()) {
            QByteArray packet(int(m_socket.pendingDatagramSize()), '\0');
            m_socket.readDatagram(packet.data(), packet.size());
            parse(packet);
        }
    }

    static qsizetype paddedEnd(const QByteArray &packet, qsizetype from)
    {
        const qsizetype nul = packet.indexOf('\0', from);
        return nul < 0 ? -1 : (nul + 4) & ~qsizetype(3);
    }

    void parse(const QByteArray &packet)
    {
        if (!packet.startsWith('/'))
            return;
        const qsizetype tagsAt = paddedEnd(packet, 0);
        if (tagsAt < 0 || tagsAt >= packet.size() || packet.at(tagsAt) != ',')
            return;
        const QByteArray address(packet.constData());
        const qsizetype argsAt = paddedEnd(packet, tagsAt);
        const char tag = tagsAt + 1 < packet.size() ? packet.at(tagsAt + 1) : '\0';
        if (tag == 's' && argsAt > 0 && argsAt < packet.size())
            m_latest[address] = QString::fromUtf8(packet.constData() + argsAt);
        else if (tag == 'T' || tag == 'F')
            m_latest[address] = QString(QLatin1Char(tag));
    }

    QUdpSocket m_socket;
    QHash<QByteArray, QString> m_latest;
};

// A session bus of the test's own, from dbus-run-session; it ends when its stdin closes.
class PrivateBus
{
public:
    PrivateBus()
    {
        m_process.start(
            QStringLiteral(JELVANE_DBUS_RUN_SESSION),
            {QStringLiteral("--config-file=" JELVANE_BUS_CONFIG),
             QStringLiteral("--"),
             QStringLiteral("sh"),
             QStringLiteral("-c"),
             QStringLiteral("echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null")});
        jvtest::waitUntil(
            [&] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; });
        m_address = QString::fromUtf8(m_process.readLine().trimmed());
    }
    ~PrivateBus()
    {
        m_process.closeWriteChannel();
        if (!finished(m_process)) {
            m_process.kill();
            finished(m_process);
        }
    }
    QString address() const { return m_address; }

private:
    QProcess m_process;
    QString m_address;
};

enum class Transport { SessionBus, LockFile };

void PrintTo(Transport transport, std::ostream *out)
{
    *out << (transport == Transport::SessionBus ? "session bus" : "lock file");
}

std::string transportName(const ::testing::TestParamInfo<Transport> &info)
{
    return info.param == Transport::SessionBus ? "SessionBus" : "LockFile";
}

// One user's home, shared by every process of a test; a process may get a bus of its own.
class SingleInstanceTest : public ::testing::TestWithParam<Transport>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        for (const char *name : {"home", "config", "data", "runtime", "elsewhere"})
            ASSERT_TRUE(QDir().mkpath(path(name)));
        QFile::setPermissions(path("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile pulse(path("pulse-client.conf"));
        ASSERT_TRUE(pulse.open(QIODevice::WriteOnly));
        pulse.write("autospawn = no\n");
        if (GetParam() == Transport::SessionBus) {
            m_bus = std::make_unique<PrivateBus>();
            ASSERT_FALSE(m_bus->address().isEmpty()) << "no private session bus";
        }
    }

    void TearDown() override
    {
        for (const auto &process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                ::kill(pid_t(process->processId()), SIGCONT);
                process->kill();
                finished(*process);
            }
        }
    }

    QString path(const QString &name) const { return m_root.filePath(name); }
    QString autosaveFolder() const { return path("data/Jelvane/Autosave"); }
    QString busAddress() const { return m_bus ? m_bus->address() : QString(); }

    QStringList autosaveFiles() const
    {
        return QDir(autosaveFolder()).entryList({"*.jelvane"}, QDir::Files, QDir::Name);
    }

    QStringList recentDocuments(const QString &configHome = QString()) const
    {
        QSettings settings((configHome.isEmpty() ? path("config") : configHome) +
                               "/Jelvane/Jelvane.ini",
                           QSettings::IniFormat);
        return settings.value("RecentDocuments").toStringList();
    }

    QProcess &launch(const QStringList &arguments,
                     const QString &bus,
                     const QString &workingDirectory = QString(),
                     const QString &configHome = QString())
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DBUS_SESSION_BUS_ADDRESS",
                                 "DISPLAY",
                                 "WAYLAND_DISPLAY",
                                 "PULSE_SERVER",
                                 "XDG_CACHE_HOME"})
            environment.remove(name);
        environment.insert("HOME", path("home"));
        environment.insert("XDG_CONFIG_HOME", configHome.isEmpty() ? path("config") : configHome);
        environment.insert("XDG_DATA_HOME", path("data"));
        environment.insert("XDG_RUNTIME_DIR", path("runtime"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("PULSE_CLIENTCONFIG", path("pulse-client.conf"));
        if (!bus.isEmpty())
            environment.insert("DBUS_SESSION_BUS_ADDRESS", bus);
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(workingDirectory.isEmpty() ? path("home") : workingDirectory);
        process->start(QStringLiteral(JELVANE_BINARY), arguments);
        process->closeWriteChannel();
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

    // A full instance with its OSC port and status output; ready once its first status is in.
    QProcess &launchInstance(StatusReceiver &status,
                             quint16 oscPort,
                             const QString &bus,
                             const QStringList &documents = {},
                             const QString &configHome = QString())
    {
        QProcess &process = launch(
            QStringList{"--osc-port", QString::number(oscPort), "--osc-output", status.output()} +
                documents,
            bus,
            QString(),
            configHome);
        EXPECT_TRUE(jvtest::waitUntil([&] {
            return status.latest("/jv/lastChapterTitle").has_value() ||
                   process.state() == QProcess::NotRunning;
        })) << "no status from the instance";
        EXPECT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().data();
        return process;
    }

    // A launch that must hand over: it ends, with status 0, well within the deadline. Returns
    // what it said on standard error.
    QByteArray expectHandedOver(const QStringList &arguments,
                                const QString &workingDirectory = QString())
    {
        QProcess &later = launch(arguments, busAddress(), workingDirectory);
        EXPECT_TRUE(finished(later, kHandOverEndsWithinMs)) << "the later launch kept running";
        const QByteArray errors = later.readAllStandardError();
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later.exitCode(), 0) << errors.data();
        return errors;
    }

    // Untitled work left in the autosave folder: the running order as templates, no chapters.
    QString prepareUntitledWork()
    {
        QFile order(path("order.txt"));
        EXPECT_TRUE(order.open(QIODevice::WriteOnly));
        for (const QString &title : kRunningOrder)
            order.write("- " + title.toUtf8() + "\n");
        order.close();
        QDir().mkpath(autosaveFolder());
        const QString file =
            QDir(autosaveFolder())
                .filePath("Untitled-" + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                          ".jelvane");
        EXPECT_EQ(QProcess::execute(QStringLiteral(JELVANE_BINARY),
                                    {"new", "--templates", path("order.txt"), file}),
                  0);
        return file;
    }

    QString newDocument(const QString &file)
    {
        EXPECT_EQ(QProcess::execute(QStringLiteral(JELVANE_BINARY), {"new", file}), 0);
        return file;
    }

    static quint16 freeUdpPort()
    {
        QUdpSocket socket;
        socket.bind(QHostAddress::LocalHost, 0);
        return socket.localPort();
    }

    static void send(quint16 port, const QByteArray &address)
    {
        float one = 1.0f;
        quint32 bits;
        std::memcpy(&bits, &one, sizeof bits);
        QByteArray packet = oscString(address) + oscString(",f");
        packet.resize(packet.size() + 4);
        qToBigEndian(bits, packet.data() + packet.size() - 4);
        QUdpSocket socket;
        socket.writeDatagram(packet, QHostAddress::LocalHost, port);
    }

    // Starts the clock (which stamps the first template) and stamps the rest, one at a time.
    static void recordTheRunningOrder(StatusReceiver &status, quint16 oscPort)
    {
        send(oscPort, "/jv/toggleRecording");
        ASSERT_TRUE(status.waitFor("/jv/lastChapterTitle", kRunningOrder.first()));
        for (const QString &title : kRunningOrder.mid(1)) {
            send(oscPort, "/jv/newChapter");
            ASSERT_TRUE(status.waitFor("/jv/lastChapterTitle", title)) << title.toStdString();
        }
    }

    QTemporaryDir m_root;
    std::unique_ptr<PrivateBus> m_bus;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_P(SingleInstanceTest, LaterLaunchesHandOverAndTheUntitledWorkOutlivesACrash)
{
    const QString untitled = prepareUntitledWork();
    StatusReceiver status;
    const quint16 oscPort = freeUdpPort();
    QProcess &first = launchInstance(status, oscPort, busAddress());
    recordTheRunningOrder(status, oscPort);
    ASSERT_TRUE(jvtest::waitUntil([&] { return titlesIn(untitled) == kRunningOrder; }));

    // A double-click on a document during the show, from another folder and by a relative path.
    const QString episode = newDocument(path("elsewhere/episode.jelvane"));
    EXPECT_FALSE(expectHandedOver({"episode.jelvane"}, path("elsewhere")).contains("not applied"));
    EXPECT_TRUE(jvtest::waitUntil([&] { return recentDocuments().contains(episode); }));
    // From the application menu: the running one comes forward, nothing else starts.
    expectHandedOver({});
    EXPECT_EQ(first.state(), QProcess::Running);

    signalProcess(first, SIGKILL);
    ASSERT_TRUE(finished(first));
    EXPECT_EQ(titlesIn(untitled), kRunningOrder);
    EXPECT_EQ(autosaveFiles(), QStringList{QFileInfo(untitled).fileName()});

    // The crashed one's locks are stale: the next launch takes them and gets the work back.
    StatusReceiver restartedStatus;
    const quint16 restartedPort = freeUdpPort();
    QProcess &restarted = launchInstance(restartedStatus, restartedPort, busAddress());
    // A selection change makes it send the status of the document it restored.
    send(restartedPort, "/jv/selectNextChapter");
    EXPECT_TRUE(restartedStatus.waitFor("/jv/lastChapterTitle", kRunningOrder.last()));
    // Options for a run of its own are not taken over, and the launch says so.
    const QString other = newDocument(path("elsewhere/other.jelvane"));
    const QByteArray errors = expectHandedOver(
        {"--osc-port", QString::number(freeUdpPort()), "--osc-output", "127.0.0.1:9", other});
    EXPECT_TRUE(errors.contains("keeps its own settings; not applied: --osc-port, --osc-output"))
        << errors.data();
    EXPECT_TRUE(jvtest::waitUntil([&] { return recentDocuments().contains(other); }));
    EXPECT_FALSE(restarted.readAllStandardError().contains("not reopened"));
}

TEST_P(SingleInstanceTest, AnInstanceThatDoesNotAnswerIsNotWaitedForNorGivenTheDocumentLate)
{
    const QString untitled = prepareUntitledWork();
    StatusReceiver status;
    QProcess &first = launchInstance(status, freeUdpPort(), busAddress());
    const QString late = newDocument(path("elsewhere/late.jelvane"));
    const QString after = newDocument(path("elsewhere/after.jelvane"));

    signalProcess(first, SIGSTOP);
    // Settings of its own, so that its recent documents do not mix with the first's.
    StatusReceiver guestStatus;
    QProcess &guest =
        launchInstance(guestStatus, freeUdpPort(), busAddress(), {late}, path("guest-config"));
    QByteArray guestErrors;
    ASSERT_TRUE(jvtest::waitUntil([&] {
        guestErrors += guest.readAllStandardError();
        return guestErrors.contains("did not answer");
    }));
    EXPECT_EQ(guest.state(), QProcess::Running);
    EXPECT_EQ(recentDocuments(path("guest-config")), QStringList{late});

    // Woken, the first sees the stale request and drops it; the next one it takes, in order.
    signalProcess(first, SIGCONT);
    expectHandedOver({after});
    EXPECT_TRUE(jvtest::waitUntil([&] { return recentDocuments().contains(after); }));
    EXPECT_FALSE(recentDocuments().contains(late));
    EXPECT_EQ(titlesIn(untitled), QStringList());
}

// Ended by a logout while the alert of a document that could not be opened is up at launch,
// before the program's event loop runs: it ends, and opens nothing more.
TEST_P(SingleInstanceTest, EndedDuringAnAlertAtLaunchItEnds)
{
    StatusReceiver status;
    QProcess &first = launchInstance(
        status, freeUdpPort(), busAddress(), {path("missing.jelvane"), path("next.jelvane")});
    newDocument(path("next.jelvane"));
    signalProcess(first, SIGTERM);
    ASSERT_TRUE(finished(first)) << "still running after SIGTERM";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(recentDocuments().contains(path("next.jelvane")));
}

INSTANTIATE_TEST_SUITE_P(Transports,
                         SingleInstanceTest,
                         ::testing::Values(Transport::SessionBus, Transport::LockFile),
                         transportName);

class OtherSessionTest : public SingleInstanceTest
{
};

// Two login sessions of one user, each with its own bus, share the home and its autosaves.
TEST_P(OtherSessionTest, LeavesTheUntitledWorkOfTheFirstAlone)
{
    const QString untitled = prepareUntitledWork();
    StatusReceiver status;
    const quint16 oscPort = freeUdpPort();
    QProcess &first = launchInstance(status, oscPort, busAddress());
    recordTheRunningOrder(status, oscPort);
    ASSERT_TRUE(jvtest::waitUntil([&] { return titlesIn(untitled) == kRunningOrder; }));

    // A lock held for a whole show is old: its age alone must not make it stale.
    const QString lock = QDir(autosaveFolder()).filePath("instance.lock");
    ASSERT_TRUE(QFile::exists(lock));
    QFile lockFile(lock);
    ASSERT_TRUE(lockFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(lockFile.setFileTime(QDateTime::currentDateTime().addSecs(-3 * 3600),
                                     QFileDevice::FileModificationTime));
    lockFile.close();

    PrivateBus otherBus;
    ASSERT_FALSE(otherBus.address().isEmpty());
    StatusReceiver otherStatus;
    const quint16 otherPort = freeUdpPort();
    QProcess &other = launchInstance(otherStatus, otherPort, otherBus.address());
    QByteArray otherErrors;
    ASSERT_TRUE(jvtest::waitUntil([&] {
        otherErrors += other.readAllStandardError();
        return otherErrors.contains("not reopened");
    }));
    EXPECT_EQ(otherStatus.latest("/jv/lastChapterTitle"), QString());

    // Its own untitled work goes into a file of its own.
    send(otherPort, "/jv/toggleRecording");
    EXPECT_TRUE(otherStatus.waitFor("/jv/isRecording", "T"));
    EXPECT_TRUE(jvtest::waitUntil([&] { return autosaveFiles().size() == 2; }));
    signalProcess(other, SIGTERM);
    ASSERT_TRUE(finished(other));

    signalProcess(first, SIGKILL);
    ASSERT_TRUE(finished(first));
    EXPECT_EQ(titlesIn(untitled), kRunningOrder);
}

INSTANTIATE_TEST_SUITE_P(Bus,
                         OtherSessionTest,
                         ::testing::Values(Transport::SessionBus),
                         transportName);

} // namespace
