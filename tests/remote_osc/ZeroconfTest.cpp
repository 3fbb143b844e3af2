// SPDX-License-Identifier: GPL-3.0-or-later
// The receiving port announced and other OSC services found through a real Avahi daemon, on
// the private system bus that run_with_avahi.sh sets up. Avahi's own command-line tools stand
// for the other programs on the network.
#include "OscTestSupport.h"

#include "osc/ZeroconfServices.h"
#include "preferences/JVOSCPreferencesWidget.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QListWidget>
#include <QProcess>

#include <unistd.h>

namespace {

const QString kIsRecording = QStringLiteral("/jv/isRecording");

class AvahiDaemon
{
public:
    bool start()
    {
        m_process.setProgram(QStringLiteral("avahi-daemon"));
        // The switches let the daemon run without root rights. It is not told to go into the
        // background, so it stays a child of this process and stop() can end it.
        m_process.setArguments({QStringLiteral("--no-drop-root"),
                                QStringLiteral("--no-chroot"),
                                QStringLiteral("--no-rlimits"),
                                QStringLiteral("--no-proc-title"),
                                QStringLiteral("-f"),
                                qEnvironmentVariable("JELVANE_TEST_AVAHI_CONF")});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        // A started process is not yet a usable daemon. Waiting for its name on the bus means that
        // callers can use Avahi as soon as this returns true.
        return waitUntil(
            [] {
                return QDBusConnection::systemBus().interface()->isServiceRegistered(
                    QStringLiteral("org.freedesktop.Avahi"));
            },
            10000);
    }

    void stop()
    {
        // Makes a second stop harmless: the destructor calls this again after a test has stopped
        // the daemon itself. start() may follow to run it again with the same object.
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        m_process.waitForFinished(10000);
    }

    ~AvahiDaemon() { stop(); }

private:
    QProcess m_process;
};

// Another program's service, announced with avahi-publish for as long as it lives.
class Publisher
{
public:
    Publisher(const QString &name, quint16 port)
    {
        // The constructor waits for the process only, not for the announcement. Tests have to poll
        // browse() or discovered() before they rely on the service.
        m_process.start(
            QStringLiteral("avahi-publish"),
            {QStringLiteral("-s"), name, QStringLiteral("_osc._udp"), QString::number(port)});
        m_process.waitForStarted(5000);
    }
    ~Publisher() { stop(); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};

// avahi-browse -p writes bytes outside letters and digits as \DDD (decimal).
QString unescapeParsable(const QByteArray &field)
{
    // Bytes are collected first and decoded at the end, because one UTF-8 character may be spread
    // over several escapes.
    QByteArray bytes;
    for (qsizetype k = 0; k < field.size(); ++k) {
        // The bound makes sure that three characters follow the backslash. In "Studio\032Desk" the
        // digits are read as decimal 32, a space, and the loop then moves past all four
        // characters.
        if (field[k] == '\\' && k + 3 < field.size()) {
            bytes.append(static_cast<char>(field.mid(k + 1, 3).toInt()));
            k += 3;
        } else {
            bytes.append(field[k]);
        }
    }
    return QString::fromUtf8(bytes);
}

// What avahi-browse, an independent client of the daemon, resolves: "name;port" lines.
QStringList browse()
{
    QProcess process;
    // The t option makes the tool exit once it has listed what is there, which the wait below
    // relies on; r resolves each service, p gives the parsable form and k keeps the raw service
    // type. This blocks without running our event loop, so the controller handles no events
    // meanwhile.
    process.start(QStringLiteral("avahi-browse"),
                  {QStringLiteral("-rtpk"), QStringLiteral("_osc._udp")});
    process.waitForFinished(15000);
    QStringList found;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(';');
        // Only lines starting with "=" are resolved services. Field 3 is the name and field 8 the
        // port, so at least nine fields are needed.
        if (fields.size() >= 9 && fields[0] == "=")
            found << QStringLiteral("%1;%2").arg(unescapeParsable(fields[3]),
                                                 QString::fromUtf8(fields[8]));
    }
    // The same service is listed once for each interface and protocol it is seen on. Without this,
    // the test that counts entries could see several for one announcement.
    found.removeDuplicates();
    return found;
}

// Picks out the outputs that carry a discovered name and returns copies, so a test can keep them
// while the manager's list changes.
std::vector<OscOutputStatus> discovered(const JVOSCController &controller)
{
    std::vector<OscOutputStatus> result;
    for (const OscOutputStatus &status : controller.manager().outputStatuses()) {
        if (!status.discoveredName.isEmpty())
            result.push_back(status);
    }
    return result;
}

class ZeroconfTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test here touches a bus
        // without the script's daemon configuration.
        if (qEnvironmentVariableIsEmpty("JELVANE_TEST_AVAHI_CONF"))
            GTEST_SKIP() << "runs through run_with_avahi.sh";
        UserDefaults::setStandardFile(settingsDir.filePath(QStringLiteral("settings.ini")));
        JVSettingsManager::registerDefaults();
        JVSettingsManager::setOSCPort(0);
        // With no stored outputs, whatever a test finds in the output list at first came from the
        // network.
        JVSettingsManager::setOSCOutputs({});
        ASSERT_TRUE(daemon.start()) << "avahi-daemon did not come up on the test bus";
    }

    std::unique_ptr<JVOSCController> makeController()
    {
        // There is no delegate and never a current document, which is enough here: the status
        // still goes out, with isRecording false.
        auto controller = std::make_unique<JVOSCController>(nullptr, [] { return nullptr; });
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return
        // void.
        EXPECT_GT(controller->inPort(), 0);
        return controller;
    }

    // Compares the start of the text, so the messages beginning "Not announced" do not match.
    static bool announced(const JVOSCController &controller)
    {
        return controller.manager().announcementText().startsWith(
            QStringLiteral("Announced on the network"));
    }

    QTemporaryDir settingsDir;
    AvahiDaemon daemon;
};

TEST_F(ZeroconfTest, ReceivingPortIsAnnouncedAndNotTakenForAnOutput)
{
    auto controller = makeController();
    ASSERT_TRUE(waitUntil([&] { return announced(*controller); }, 15000))
        << controller->manager().announcementText().toStdString();
    EXPECT_EQ(controller->manager().announcementText(),
              QStringLiteral("Announced on the network as \"Jelvane\" (_osc._udp, port %1).")
                  .arg(controller->inPort()));
    // The text is only the controller's own view; this asks the daemon through a separate program.
    EXPECT_TRUE(browse().contains(QStringLiteral("Jelvane;%1").arg(controller->inPort())));
    // Our own service comes back through our own browser; it must not become an output.
    pumpFor(1500);
    EXPECT_TRUE(discovered(*controller).empty());

    // Shut to other computers: there is nothing to announce to them.
    JVSettingsManager::setOSCAcceptFromNetwork(false);
    // Checked without a wait, so the text has to change within the setter call. The withdrawal
    // itself passes through the daemon and is polled for below.
    EXPECT_EQ(
        controller->manager().announcementText(),
        QStringLiteral("Not announced on the network: OSC is accepted from this computer only."));
    EXPECT_TRUE(waitUntil(
        [&] { return !browse().contains(QStringLiteral("Jelvane;%1").arg(controller->inPort())); },
        15000));
    JVSettingsManager::setOSCAcceptFromNetwork(true);
    ASSERT_TRUE(waitUntil([&] { return announced(*controller); }, 15000));

    // A new receiving port is announced in place of the old one, also after several changes
    // in a row whose replies cross.
    const int before = controller->inPort();
    // Port 0 asks for a new free port each time. No event loop runs between the calls, so the
    // daemon's replies to all three are handled afterwards.
    for (int k = 0; k < 3; ++k)
        controller->manager().openReceivingPort(0);
    const int after = controller->manager().receivingPort();
    ASSERT_NE(after, before);
    EXPECT_TRUE(waitUntil([&] { return announced(*controller); }, 15000))
        << controller->manager().announcementText().toStdString();
    EXPECT_TRUE(waitUntil(
        [&] { return browse().contains(QStringLiteral("Jelvane;%1").arg(after)); }, 15000));
    // One entry means that the earlier ports were withdrawn. The filter includes the semicolon, so
    // a renamed "Jelvane #2" would not be counted.
    EXPECT_EQ(browse().filter(QStringLiteral("Jelvane;")).size(), 1);
}

TEST_F(ZeroconfTest, ServiceOnTheNetworkReceivesTheStatusUntilItLeaves)
{
    OutputReceiver desk;
    const quint16 port = desk.entry().section(QLatin1Char(':'), 1).toUShort();
    auto controller = makeController();
    // Published after the controller exists, so the service has to be noticed while browsing is
    // under way. The test with the restarted daemon uses the opposite order.
    auto publisher = std::make_unique<Publisher>(QStringLiteral("Studio Desk"), port);

    ASSERT_TRUE(waitUntil([&] { return discovered(*controller).size() == 1; }, 15000));
    const OscOutputStatus status = discovered(*controller).front();
    EXPECT_EQ(status.discoveredName, QStringLiteral("Studio Desk"));
    EXPECT_EQ(status.state, OscOutputStatus::State::Ready);
    EXPECT_EQ(status.resolvedAddress, QStringLiteral("127.0.0.1:%1").arg(port));

    controller->sendUpdatesStatusInformation();
    // The mark is still 0, so a status sent on discovery would satisfy this as well as the one
    // just requested.
    EXPECT_TRUE(desk.expect(kIsRecording, false));

    // The preferences list it, marked as found, and it cannot be removed by hand.
    JVOSCPreferencesWidget widget(controller.get());
    auto *list = widget.findChild<QListWidget *>(QStringLiteral("outputsList"));
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(
        list->item(0)->text().startsWith(QStringLiteral("Studio Desk (found on the network)")))
        << list->item(0)->text().toStdString();
    EXPECT_TRUE(widget.findChild<QLabel *>(QStringLiteral("announcementLabel"))
                    ->text()
                    .contains(QStringLiteral("Jelvane")));

    // Also set by hand: each message arrives once.
    JVSettingsManager::setOSCOutputs({desk.entry()});
    // Gives messages caused by the settings change time to arrive, so that they fall before the
    // mark and are not counted.
    pumpFor(100);
    const qsizetype mark = desk.messages.size();
    controller->sendUpdatesStatusInformation();
    pumpFor(300);
    // The stored entry and the discovered service lead to the same address, so a count of 2 would
    // mean that it was served once for each.
    EXPECT_EQ(desk.countOf(kIsRecording, mark), 1);
    // The stored entry has to go before the service leaves, or the desk would still be an output
    // by hand and the silence checked below could not be expected.
    JVSettingsManager::setOSCOutputs({});

    publisher->stop();
    ASSERT_TRUE(waitUntil([&] { return discovered(*controller).empty(); }, 15000));
    const qsizetype afterLeaving = desk.messages.size();
    controller->sendUpdatesStatusInformation();
    pumpFor(300);
    // Compares the total number of messages, so a message to any address would fail the test, not
    // just isRecording.
    EXPECT_EQ(desk.messages.size(), afterLeaving);
}

TEST_F(ZeroconfTest, TakenNameMovesToTheDaemonsAlternative)
{
    Publisher other(QStringLiteral("Jelvane"), 9);
    // The name has to be taken before our controller asks for it; otherwise the other program
    // could be the one that has to give way.
    ASSERT_TRUE(waitUntil([] { return browse().contains(QStringLiteral("Jelvane;9")); }, 15000));
    auto controller = makeController();
    ASSERT_TRUE(waitUntil([&] { return announced(*controller); }, 15000))
        << controller->manager().announcementText().toStdString();
    // The quotes are part of the match, so the whole name is compared and not just its beginning.
    EXPECT_TRUE(controller->manager().announcementText().contains(QStringLiteral("\"Jelvane #2\"")))
        << controller->manager().announcementText().toStdString();
    // Here the unescaping matters: the tool prints the name as "Jelvane\032\0352", where 32 is the
    // space, 35 is the "#" and the last 2 stands for itself.
    EXPECT_TRUE(browse().contains(QStringLiteral("Jelvane #2;%1").arg(controller->inPort())));
    // The other "Jelvane" is some other program's, so it is an output.
    EXPECT_TRUE(waitUntil([&] { return discovered(*controller).size() == 1; }, 15000));
}

TEST_F(ZeroconfTest, DaemonThatGoesAndComesBackIsFollowed)
{
    OutputReceiver desk;
    const quint16 port = desk.entry().section(QLatin1Char(':'), 1).toUShort();
    Publisher publisher(QStringLiteral("Studio Desk"), port);
    auto controller = makeController();
    // The announcement and the discovery arrive independently, so both are awaited before the
    // daemon is stopped.
    ASSERT_TRUE(waitUntil(
        [&] { return announced(*controller) && !discovered(*controller).empty(); }, 15000));

    daemon.stop();
    // The controller learns of the loss through its event loop, which this wait keeps running.
    ASSERT_TRUE(waitUntil([&] { return discovered(*controller).empty(); }, 15000));
    EXPECT_EQ(controller->manager().announcementText(),
              QStringLiteral("Not announced on the network: no Avahi daemon is running."));
    controller->sendUpdatesStatusInformation();
    // A short timeout, since silence is expected. The mark is still 0, so this also requires that
    // no such message reached the desk before the daemon stopped.
    EXPECT_FALSE(desk.expect(kIsRecording, false, 300));

    // The controller is kept across the restart, so it has to announce its port again by itself.
    ASSERT_TRUE(daemon.start());
    EXPECT_TRUE(waitUntil([&] { return announced(*controller); }, 15000))
        << controller->manager().announcementText().toStdString();
    EXPECT_TRUE(browse().contains(QStringLiteral("Jelvane;%1").arg(controller->inPort())));
}

// Uses no fixture, so it runs without the script and without a daemon.
TEST(ZeroconfWithoutDaemon, NothingIsAnnouncedAndNothingFails)
{
    // A bus nobody listens on, as on a computer without a system bus.
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/jelvane-test-bus"), QStringLiteral("none"));
    ZeroconfServices services(QStringLiteral("_osc._udp"), none);
    services.publish(QStringLiteral("Jelvane"), 9051);
    // Leaves time for a late reply or error to change the state before it is checked.
    pumpFor(100);
    EXPECT_EQ(services.state(), ZeroconfServices::State::Unavailable);
    EXPECT_TRUE(services.services().empty());
    // The same text as after a daemon has stopped: a missing bus and a missing daemon are reported
    // alike.
    EXPECT_EQ(services.stateText(),
              QStringLiteral("Not announced on the network: no Avahi daemon is running."));
}

} // namespace
