// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/JVApplication.h"
#include "app/JVDocumentController.h"
#include "app/JVRunningClocks.h"
#include "core/EventLoop.h"
#include "core/MonotonicClock.h"
#include "core/TextFile.h"
#include "core/UserDefaults.h"
#include "document/JVChapterDocument.h"
#include "osc/OscManager.h"
#include "recorder/JVObsLink.h"
#include "recorder/JVObsPassword.h"
#include "recorder/JVOscRecorderLink.h"
#include "recorder/JVRecorderFollower.h"
#include "remote/JVRemoteController.h"
#include "settings/JVSettingsManager.h"
#include "templates/JVTemplatesViewController.h"
#include "views/JVChapterDocumentWindow.h"
#include "views/JVMessageBar.h"

#include "AppTestSupport.h"
#include "ObsStandIn.h"
#include "TestWait.h"

#include <QDir>
#include <QHostInfo>
#include <QLabel>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

// Following a recorder through the whole application: stand-ins for OBS (obs-websocket 5),
// REAPER and Ardour (OSC) on loopback drive the clock of the document remote commands act on.
// Time is injected: the stand-ins' durations and the clock read the same manual clock.

namespace {

JVApplication &app()
{
    return *JVApplication::sharedApplication();
}

JVDocumentController &documents()
{
    return app().documentController();
}

JVRecorderFollower &follower()
{
    return *app().recorderFollower();
}

// The link's state, Idle while there is none yet (the password still being read).
JVRecorderLink::State linkState()
{
    JVRecorderLink *link = follower().link();
    return link ? link->state() : JVRecorderLink::State::Idle;
}

QString linkMessage()
{
    JVRecorderLink *link = follower().link();
    return link ? link->stateMessage() : QString();
}

JVChapterDocumentWindow *windowOf(const std::shared_ptr<JVChapterDocument> &document)
{
    return documents().windowForDocument(document.get());
}

QByteArray floatMessage(const char *address, float value)
{
    QByteArray out(address);
    do {
        out.append('\0');
    } while (out.size() % 4 != 0);
    out.append(",f\0\0", 4);
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits = qToBigEndian(bits);
    out.append(reinterpret_cast<const char *>(&bits), sizeof bits);
    return out;
}

QByteArray stringMessage(const char *address, const QString &value)
{
    QByteArray out = JVOscRecorderLink::encode(QString::fromLatin1(address), {value});
    return out;
}

// Messages in one datagram, as a bundle to be taken at once.
QByteArray bundleOf(const QList<QByteArray> &messages)
{
    QByteArray out("#bundle", 8);
    out.append(QByteArray(7, '\0')).append('\1');
    for (const QByteArray &message : messages) {
        const quint32 size = qToBigEndian(static_cast<quint32>(message.size()));
        out.append(reinterpret_cast<const char *>(&size), sizeof size).append(message);
    }
    return out;
}

// Ardour's "/position/time": "HH:MM:SS.mmm".
QString ardourTime(double seconds)
{
    const int ms = static_cast<int>(std::lround(seconds * 1000.0));
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

int freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// Receives OSC on loopback and keeps every message.
struct OscInbox
{
    QUdpSocket socket;
    std::vector<OscIncomingMessage> messages;
    OscInbox()
    {
        socket.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = socket.receiveDatagram();
                OscManager::decodeDatagram(
                    d.data().constData(),
                    static_cast<std::size_t>(d.data().size()),
                    QStringLiteral("%1:%2").arg(d.senderAddress().toString()).arg(d.senderPort()),
                    messages);
                lastSenderPort = d.senderPort();
            }
        });
    }
    int port() const { return socket.localPort(); }
    quint16 lastSenderPort = 0;
    std::optional<OscIncomingMessage> last(const QString &address) const
    {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
            if (it->address == address)
                return *it;
        }
        return std::nullopt;
    }
    int count(const QString &address) const
    {
        return static_cast<int>(std::count_if(
            messages.begin(), messages.end(), [&](const auto &m) { return m.address == address; }));
    }
};

// REAPER or Ardour as far as the clock goes: where each says it stands, that it records, and a
// word that is neither. Ardour answers the port Jelvane registered from; REAPER sends to the
// port it is set to.
struct DawStandIn
{
    explicit DawStandIn(bool isArdour)
        : ardour(isArdour)
    {}

    void follow()
    {
        JVSettingsManager::RecorderSettings settings;
        if (ardour) {
            settings.kind = QStringLiteral("ardour");
            settings.ardourHost = QStringLiteral("127.0.0.1");
            settings.ardourPort = inbox.port();
        } else {
            settings.kind = QStringLiteral("reaper");
            settings.reaperListenPort = listen;
            settings.reaperPort = inbox.port();
        }
        JVSettingsManager::setRecorder(settings);
    }
    int registrations() const { return inbox.count(QStringLiteral("/set_surface")); }
    // The messages in one datagram.
    void send(const QList<QByteArray> &messages)
    {
        const QByteArray datagram = messages.size() == 1 ? messages.first() : bundleOf(messages);
        if (ardour)
            inbox.socket.writeDatagram(datagram, QHostAddress::LocalHost, inbox.lastSenderPort);
        else
            out.writeDatagram(datagram, QHostAddress::LocalHost, static_cast<quint16>(listen));
    }
    QByteArray position(double seconds) const
    {
        return ardour ? stringMessage("/position/time", ardourTime(seconds))
                      : floatMessage("/time", static_cast<float>(seconds));
    }
    QList<QByteArray> recording() const
    {
        if (ardour)
            return {floatMessage("/rec_enable_toggle", 1.0f),
                    floatMessage("/transport_play", 1.0f)};
        return {floatMessage("/record", 1.0f), floatMessage("/play", 1.0f)};
    }
    QByteArray hello() const
    {
        return ardour ? floatMessage("/heartbeat", 1.0f) : floatMessage("/stop", 1.0f);
    }

    bool ardour;
    OscInbox inbox;
    int listen = freeUdpPort();
    QUdpSocket out;
};

class FollowRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        JVSettingsManager::setCreateNewChapterOnStart(false);
        JVSettingsManager::setPlaySoundBeforeRecording(false);
        JVSettingsManager::setRecorderMirrorChapters(true);
        follower().setRetryDelays(30, 120);
        QObject::connect(
            &follower(), &JVRecorderFollower::statusChanged, &follower(), [this] { watchLink(); });
        document = documents().newDocument();
        windowOf(document)->show();
    }

    void TearDown() override
    {
        JVSettingsManager::RecorderSettings none;
        JVSettingsManager::setRecorder(none);
        QObject::disconnect(&follower(), &JVRecorderFollower::statusChanged, &follower(), nullptr);
        jvtest::closeAllDocuments(documents());
    }

    // Counts the link's reports, and keeps the OBS poll from running on real time: the test
    // asks for each report itself, at the manual clock's moments.
    void watchLink()
    {
        JVRecorderLink *link = follower().link();
        if (!link || link == watched)
            return;
        watched = link;
        if (auto *obs = qobject_cast<JVObsLink *>(link))
            obs->setPollIntervalMs(3600 * 1000);
        QObject::connect(link, &JVRecorderLink::positionReported, link, [this] { ++reports; });
    }

    void followObs(const QString &password = QStringLiteral("supersecretpassword"))
    {
        ASSERT_TRUE(obs.listen());
        JVObsPassword::shared().setPassword(password);
        JVSettingsManager::RecorderSettings settings;
        settings.kind = QStringLiteral("obs");
        settings.obsHost = QStringLiteral("127.0.0.1");
        settings.obsPort = obs.port();
        JVSettingsManager::setRecorder(settings);
        watchLink();
    }

    // OBS followed and recording into the document, which holds a running order of three.
    void recordObsShow()
    {
        followObs();
        ASSERT_TRUE(linked());
        document->templateViewController().importFromStrings(
            {QStringLiteral("- Intro\n- News\n- Outro")});
        obs.start();
        ASSERT_TRUE(jvtest::waitUntil([&] { return document->isRecording(); }));
    }

    bool linked()
    {
        return jvtest::waitUntil([] { return follower().isLinked(); });
    }
    // The link for the settings, once the password is read.
    bool hasLink()
    {
        return jvtest::waitUntil([] { return follower().link() != nullptr; });
    }

    // One report from the recorder, asked for now; none left on the way, so that no answer
    // comes in after the clock moved on.
    bool poll()
    {
        const int before = reports;
        follower().link()->requestPosition();
        auto *obsLink = qobject_cast<JVObsLink *>(follower().link());
        return jvtest::waitUntil(
            [&] { return reports > before && (!obsLink || obsLink->unansweredPolls() == 0); });
    }

    // Runs the clocks on in steps, with a report each second as the OBS link asks for.
    void runFor(double seconds, double step = 0.25)
    {
        const int steps = static_cast<int>(std::lround(seconds / step));
        const int perSecond = static_cast<int>(std::lround(1.0 / step));
        for (int i = 1; i <= steps; ++i) {
            clock.advance(step);
            if (i % perSecond == 0) {
                ASSERT_TRUE(poll());
            }
        }
    }

    QString label(const std::shared_ptr<JVChapterDocument> &d)
    {
        return windowOf(d)->recorderLabel()->text();
    }

    ManualMonotonicClock clock{5000.0};
    ObsStandIn obs;
    std::shared_ptr<JVChapterDocument> document;
    JVRecorderLink *watched = nullptr;
    int reports = 0;
};

// The whole show: ten minutes with OBS's clock running 0.1 % fast and a jump, chapters from the
// window, a hotkey and OSC, each within 20 ms of OBS's duration at that moment; OBS receives
// every chapter with its title; the clock on screen never runs backwards.
TEST_F(FollowRecorderTest, ObsLeadsTheClockWithin20msOverTenMinutesWithDrift)
{
    followObs();
    ASSERT_TRUE(linked());
    EXPECT_EQ(label(document), QStringLiteral("OBS ready"));
    document->templateViewController().importFromStrings(
        {QStringLiteral("- One\n- Two\n- Three\n- Four\n- Five\n- Six\n- Seven\n- Eight\n- Nine")});

    obs.rate = 1.001;
    obs.start();
    ASSERT_TRUE(jvtest::waitUntil([&] { return document->isRecording(); }));
    EXPECT_EQ(label(document), QStringLiteral("OBS \u25cf REC"));

    QUdpSocket sender;
    const int oscPort = app().oscController()->inPort();
    QLabel *clockLabel = windowOf(document)->clockLabel();
    QString shown = clockLabel->text();
    double worst = 0.0;
    int stamped = 0;
    for (int minute = 0; minute < 10; ++minute) {
        for (int half = 0; half < 2; ++half) {
            runFor(29.0);
            // Between two reports, at an odd moment.
            clock.advance(0.37);
            const double truth = obs.duration();
            const qsizetype before = document->chapterManager().count();
            switch (stamped % 3) {
            case 0:
                windowOf(document)->addAction()->trigger();
                break;
            case 1:
                app().remoteControllerReceivedAction(nullptr, JVRemoteController::NewChapterAction);
                break;
            case 2:
                sender.writeDatagram(floatMessage("/jv/newChapter", 1.0f),
                                     QHostAddress::LocalHost,
                                     static_cast<quint16>(oscPort));
                break;
            }
            ASSERT_TRUE(jvtest::waitUntil(
                [&] { return document->chapterManager().count() == before + 1; }));
            ++stamped;
            const double error =
                std::abs(document->chapterManager().lastChapter()->timeStamp() - truth);
            worst = std::max(worst, error);
            EXPECT_LT(error, 0.020) << "chapter " << stamped << " at " << truth;
            clock.advance(0.63);
            ASSERT_TRUE(poll());
            document->updateDisplay();
            EXPECT_GE(clockLabel->text(), shown);
            shown = clockLabel->text();
        }
        if (minute == 4)
            obs.jump(1.5);
    }
    EXPECT_EQ(stamped, 20);
    // Without following, the drift alone would have put the last chapter 0.6 s off.
    EXPECT_LT(worst, 0.020);
    ASSERT_TRUE(jvtest::waitUntil([&] { return obs.chapterNames.size() == 20; }));
    EXPECT_EQ(obs.chapterNames.first(), QStringLiteral("One"));
    EXPECT_EQ(obs.chapterNames.at(8), QStringLiteral("Nine"));
    EXPECT_TRUE(document->recorderNotice().isEmpty());
}

// Start, pause, resume and stop in OBS run the clock through the document's own commands: the
// automatic chapter applies, no start sound plays; a second recording goes to a new document
// that takes over the templates left.
TEST_F(FollowRecorderTest, ObsTransportDrivesTheClockAndANewRecordingGetsANewDocument)
{
    JVSettingsManager::setCreateNewChapterOnStart(true);
    JVSettingsManager::setPlaySoundBeforeRecording(true);
    ASSERT_NO_FATAL_FAILURE(recordObsShow());
    EXPECT_FALSE(document->isPlayingStartSound());
    ASSERT_EQ(document->chapterManager().count(), 1);
    EXPECT_EQ(document->chapterManager().lastChapter()->title(), QStringLiteral("Intro"));
    EXPECT_NEAR(document->chapterManager().lastChapter()->timeStamp(), 0.0, 0.020);

    runFor(10.0);
    obs.pause();
    ASSERT_TRUE(jvtest::waitUntil([&] { return !document->isRecording(); }));
    ASSERT_TRUE(poll());
    EXPECT_EQ(label(document), QStringLiteral("OBS paused"));
    clock.advance(20.0);
    EXPECT_NEAR(document->currentDuration(), 10.0, 0.020);
    obs.resume();
    ASSERT_TRUE(jvtest::waitUntil([&] { return document->isRecording(); }));
    runFor(5.0);
    app().remoteControllerReceivedAction(nullptr, JVRemoteController::NewChapterAction);
    EXPECT_NEAR(document->chapterManager().lastChapter()->timeStamp(), 15.0, 0.020);
    obs.stop();
    ASSERT_TRUE(jvtest::waitUntil([&] { return !document->isRecording(); }));
    EXPECT_NEAR(document->currentDuration(), 15.0, 0.020);
    EXPECT_EQ(label(document), QStringLiteral("OBS stopped"));
    // The stopped output reports 0; the document keeps where its recording ended.
    ASSERT_TRUE(poll());
    EXPECT_NEAR(document->currentDuration(), 15.0, 0.020);

    const qsizetype before = documents().documents().size();
    obs.start();
    ASSERT_TRUE(jvtest::waitUntil([&] { return documents().documents().size() == before + 1; }));
    const std::shared_ptr<JVChapterDocument> next = follower().followedDocument();
    ASSERT_TRUE(next && next != document);
    EXPECT_TRUE(next->isRecording());
    EXPECT_FALSE(document->isRecording());
    // The first document is as it was; the new one starts with the template left.
    EXPECT_EQ(document->chapterManager().count(), 2);
    EXPECT_EQ(document->templateViewController().chapterManager().count(), 0);
    ASSERT_EQ(next->chapterManager().count(), 1);
    EXPECT_EQ(next->chapterManager().lastChapter()->title(), QStringLiteral("Outro"));
    EXPECT_NEAR(next->chapterManager().lastChapter()->timeStamp(), 0.0, 0.020);
}

// What a recorder says it stands at is taken only when it can be so: a NaN, an infinity, a
// negative or a wild count (from a broken surface, or any program on the machine) never
// reaches the clock or a chapter; the next sound report is taken as before.
TEST_F(FollowRecorderTest, ImpossiblePositionsNeverReachTheClock)
{
    // As REAPER's float and as Ardour's time text.
    const std::pair<float, const char *> impossible[] = {
        {std::nanf(""), "nan"},
        {INFINITY, "inf"},
        {-5.0f, "-00:00:05.000"},
        {1.0e12f, "277777777:46:40.000"},
    };
    for (const bool ardour : {false, true}) {
        SCOPED_TRACE(ardour ? "Ardour" : "REAPER");
        JVSettingsManager::setRecorder({});
        jvtest::closeAllDocuments(documents());
        document = documents().newDocument();
        windowOf(document)->show();
        DawStandIn daw(ardour);
        daw.follow();
        if (ardour) {
            ASSERT_TRUE(jvtest::waitUntil([&] { return daw.registrations() > 0; }));
        }
        double position = 62.5;
        daw.send({daw.position(position)});
        ASSERT_TRUE(linked());
        daw.send(daw.recording());
        ASSERT_TRUE(jvtest::waitUntil([&] { return document->isRecording(); }));
        for (const auto &[badFloat, badText] : impossible) {
            SCOPED_TRACE(badText);
            // The wild report, then a sound one, in one datagram: once the sound one is in,
            // both were read.
            clock.advance(0.25);
            position += 0.25;
            const int before = reports;
            daw.send({ardour ? stringMessage("/position/time", QString::fromLatin1(badText))
                             : floatMessage("/time", badFloat),
                      daw.position(position)});
            ASSERT_TRUE(jvtest::waitUntil([&] { return reports > before; }));
            EXPECT_EQ(reports, before + 1);
            EXPECT_NEAR(document->currentDuration(), position, 0.020);
        }
        app().remoteControllerReceivedAction(nullptr, JVRemoteController::NewChapterAction);
        EXPECT_NEAR(document->chapterManager().lastChapter()->timeStamp(), position, 0.020);
    }

    // OBS answering with a duration of weeks: the answer is passed over, the clock runs on.
    JVSettingsManager::setRecorder({});
    jvtest::closeAllDocuments(documents());
    document = documents().newDocument();
    windowOf(document)->show();
    followObs();
    ASSERT_TRUE(linked());
    obs.start();
    ASSERT_TRUE(jvtest::waitUntil([&] { return document->isRecording(); }));
    runFor(10.0);
    obs.jump(1.0e7);
    const int before = reports;
    follower().link()->requestPosition();
    auto *obsLink = qobject_cast<JVObsLink *>(follower().link());
    ASSERT_TRUE(jvtest::waitUntil([&] { return obsLink->unansweredPolls() == 0; }));
    EXPECT_EQ(reports, before);
    EXPECT_NEAR(document->currentDuration(), 10.0, 0.020);
    obs.jump(-1.0e7);
    runFor(2.0);
    EXPECT_NEAR(document->currentDuration(), obs.duration(), 0.020);
}

// While OBS records, a pause of the clock by the host holds: OBS's reports do not start it
// again (which stamped a chapter of the resume, taking a template, each time); the recorder's
// own pause and resume still run it. A jump back of the recorder shows on the clock at once.
TEST_F(FollowRecorderTest, TheHostsPauseHoldsAndAJumpBackOfTheRecorderShows)
{
    JVSettingsManager::setCreateNewChapterOnStart(true);
    JVSettingsManager::setCreateNewChapterAfterPause(true);
    ASSERT_NO_FATAL_FAILURE(recordObsShow());
    ASSERT_EQ(document->chapterManager().count(), 1);
    runFor(10.0);

    document->toggleRecording();
    EXPECT_FALSE(document->isRecording());
    runFor(5.0);
    EXPECT_FALSE(document->isRecording());
    EXPECT_EQ(document->chapterManager().count(), 1);
    EXPECT_EQ(obs.chapterNames.size(), 1);

    obs.pause();
    ASSERT_TRUE(poll());
    EXPECT_NEAR(document->currentDuration(), 15.0, 0.020);
    obs.resume();
    ASSERT_TRUE(jvtest::waitUntil([&] { return document->isRecording(); }));
    EXPECT_EQ(document->chapterManager().count(), 2);
    runFor(5.0);

    QLabel *clockLabel = windowOf(document)->clockLabel();
    document->updateDisplay();
    EXPECT_EQ(clockLabel->text(), QStringLiteral("00:00:20.0"));
    obs.jump(-1.5);
    ASSERT_TRUE(poll());
    document->updateDisplay();
    EXPECT_EQ(clockLabel->text(), QStringLiteral("00:00:18.5"));
    JVSettingsManager::setCreateNewChapterAfterPause(false);
}

// A recording under way when the link comes goes on in the document that holds it: after the
// link was replaced (new settings, as after a refusal) the show goes on where it was, with no
// new document and no chapter of a start. A recording that OBS began while the link was away
// gets a document of its own; the one that ended keeps its times.
TEST_F(FollowRecorderTest, ARecordingUnderWayGoesOnInTheDocumentThatHoldsIt)
{
    JVSettingsManager::setCreateNewChapterOnStart(true);
    ASSERT_NO_FATAL_FAILURE(recordObsShow());
    runFor(10.0);
    const qsizetype documentCount = documents().documents().size();

    JVSettingsManager::RecorderSettings settings = JVSettingsManager::recorder();
    JVSettingsManager::setRecorder({});
    clock.advance(3.0);
    JVSettingsManager::setRecorder(settings);
    watchLink();
    ASSERT_TRUE(linked());
    ASSERT_TRUE(jvtest::waitUntil([&] { return follower().followedDocument() == document; }));
    ASSERT_TRUE(poll());
    EXPECT_EQ(documents().documents().size(), documentCount);
    EXPECT_TRUE(document->isRecording());
    EXPECT_EQ(document->chapterManager().count(), 1) << "no chapter of a start";
    EXPECT_EQ(document->templateViewController().chapterManager().count(), 2);
    EXPECT_NEAR(document->currentDuration(), obs.duration(), 0.020);

    const quint16 port = obs.port();
    obs.stopListening();
    obs.dropClients();
    ASSERT_TRUE(
        jvtest::waitUntil([&] { return label(document) == QStringLiteral("not following"); }));
    obs.stop();
    obs.start();
    clock.advance(4.0);
    const double held = document->currentDuration();
    ASSERT_TRUE(obs.listen(port));
    ASSERT_TRUE(linked());
    ASSERT_TRUE(poll());
    ASSERT_TRUE(
        jvtest::waitUntil([&] { return documents().documents().size() == documentCount + 1; }));
    const std::shared_ptr<JVChapterDocument> next = follower().followedDocument();
    ASSERT_TRUE(next && next != document);
    EXPECT_TRUE(next->isRecording());
    EXPECT_NEAR(next->currentDuration(), obs.duration(), 0.020);
    EXPECT_FALSE(document->isRecording());
    EXPECT_NEAR(document->currentDuration(), held, 0.020);
}

// Jelvane ended (a crash) while its document followed an OBS recording that went on: when the
// document comes back, the recording, found under way once OBS is linked again, goes on in it,
// with no question about the clock, no new document and no chapter of a start.
TEST_F(FollowRecorderTest, AfterACrashTheRecordingGoesOnInTheDocumentThatFollowedIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Show.jelvane"));
    {
        JVChapterDocument saved;
        auto intro = JVChapter::create();
        intro->setTitle(QStringLiteral("Intro"));
        saved.chapterManager().addChapter(intro);
        saved.setDuration(20.0);
        ASSERT_TRUE(TextFile::writeAtomically(path, saved.documentData(), nullptr));
    }
    JVRunningClocks::Record left = JVRunningClocks::recordOfRun(path, 0.0, clock.now() - 20.0);
    left.processId = 0;
    left.recorder = QStringLiteral("OBS");
    ASSERT_TRUE(JVRunningClocks::write(left, nullptr));
    obs.start();
    clock.advance(30.0);

    followObs();
    const auto restored = documents().openDocument(path);
    ASSERT_TRUE(restored);
    const qsizetype documentCount = documents().documents().size();
    ASSERT_TRUE(linked());
    ASSERT_TRUE(jvtest::waitUntil([&] { return follower().followedDocument() == restored; }));
    ASSERT_TRUE(poll());
    EXPECT_TRUE(restored->isRecording());
    EXPECT_NEAR(restored->currentDuration(), obs.duration(), 0.020);
    EXPECT_EQ(restored->chapterManager().count(), 1);
    EXPECT_EQ(documents().documents().size(), documentCount);
}

// An answer to a question asked before OBS stopped tells of the recording before the stop: it
// starts no recording (it opened a new document for one) and does not run the stopped clock.
TEST_F(FollowRecorderTest, AnAnswerFromBeforeAStopDoesNotRestartTheClock)
{
    ASSERT_NO_FATAL_FAILURE(recordObsShow());
    runFor(5.0);
    obs.holdStatusAnswers = true;
    follower().link()->requestPosition();
    ASSERT_TRUE(jvtest::waitUntil([&] { return obs.heldAnswers() == 1; }));
    int starts = 0;
    QObject::connect(document.get(), &JVChapterDocument::recordingChanged, [&](bool on) {
        if (on)
            ++starts;
    });
    const qsizetype documentCount = documents().documents().size();
    obs.stop();
    ASSERT_TRUE(jvtest::waitUntil([&] { return !document->isRecording(); }));
    obs.holdStatusAnswers = false;
    obs.releaseStatusAnswers();
    ASSERT_TRUE(poll());
    EXPECT_EQ(starts, 0);
    EXPECT_FALSE(document->isRecording());
    EXPECT_EQ(documents().documents().size(), documentCount) << "no new recording was started";
    EXPECT_EQ(follower().followedDocument(), document);
}

// A split (RecordFileChanged): the file that ended keeps its chapters, the new file's document
// begins inside the running chapter at 0 and counts in the new file's time, whether OBS counts
// the new file from 0 or on from the split.
TEST_F(FollowRecorderTest, ObsFileSplitGivesEachFileItsOwnTimes)
{
    followObs();
    ASSERT_TRUE(linked());
    for (const bool restarts : {false, true}) {
        SCOPED_TRACE(restarts ? "count restarts" : "count goes on");
        obs.splitRestartsCount = restarts;
        obs.start();
        ASSERT_TRUE(jvtest::waitUntil([&] {
            return follower().followedDocument() && follower().followedDocument()->isRecording();
        }));
        const auto first = follower().followedDocument();
        runFor(3.0);
        app().remoteControllerReceivedAction(nullptr, JVRemoteController::NewChapterAction);
        first->setChapterTitle(first->chapterManager().lastChapter(), QStringLiteral("Talk"));
        runFor(60.0);
        obs.split();
        ASSERT_TRUE(jvtest::waitUntil([&] { return follower().followedDocument() != first; }));
        const auto second = follower().followedDocument();
        ASSERT_TRUE(poll());
        EXPECT_FALSE(first->isRecording());
        EXPECT_NEAR(first->currentDuration(), 63.0, 0.020);
        ASSERT_EQ(second->chapterManager().count(), 1);
        EXPECT_EQ(second->chapterManager().lastChapter()->title(), QStringLiteral("Talk"));
        EXPECT_EQ(second->chapterManager().lastChapter()->timeStamp(), 0.0);
        runFor(7.0);
        clock.advance(0.5);
        app().remoteControllerReceivedAction(nullptr, JVRemoteController::NewChapterAction);
        EXPECT_NEAR(second->chapterManager().lastChapter()->timeStamp(), 7.5, 0.020);
        obs.stop();
        ASSERT_TRUE(jvtest::waitUntil([&] { return !second->isRecording(); }));
    }
}

// OBS without chapter support in its output: the window says so once, not at every chapter.
TEST_F(FollowRecorderTest, ObsRefusingChaptersIsSaidOnce)
{
    obs.chapterFormat = false;
    followObs();
    ASSERT_TRUE(linked());
    obs.start();
    ASSERT_TRUE(jvtest::waitUntil([&] { return document->isRecording(); }));
    int notices = 0;
    QObject::connect(document.get(), &JVChapterDocument::recorderStatusChanged, [&] {
        if (!document->recorderNotice().isEmpty())
            ++notices;
    });
    for (int i = 0; i < 3; ++i) {
        runFor(2.0);
        app().remoteControllerReceivedAction(nullptr, JVRemoteController::NewChapterAction);
        ASSERT_TRUE(poll());
    }
    ASSERT_TRUE(jvtest::waitUntil([&] { return !document->recorderNotice().isEmpty(); }));
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(document->recorderNotice().contains(QStringLiteral("702")));
    EXPECT_TRUE(document->recorderNotice().contains(QStringLiteral("chapter markers")));
    EXPECT_EQ(windowOf(document)->recorderLabel()->toolTip(), document->recorderNotice());
    // Said in the window, not only in a tooltip the host would have to hover over.
    EXPECT_TRUE(windowOf(document)->recorderNoticeBar()->isVisible());
    EXPECT_EQ(windowOf(document)->recorderNoticeBar()->text(), document->recorderNotice());
    EXPECT_TRUE(obs.chapterNames.isEmpty());

    // Mirroring off: nothing goes to OBS at all.
    JVSettingsManager::setRecorderMirrorChapters(false);
    obs.chapterFormat = true;
    app().remoteControllerReceivedAction(nullptr, JVRemoteController::NewChapterAction);
    ASSERT_TRUE(poll());
    EXPECT_TRUE(obs.chapterNames.isEmpty());
}

// Wrong password, another protocol version and nobody listening each have their own message;
// without a secret service the password is kept for this run only, and the pane would say so.
TEST_F(FollowRecorderTest, ObsRefusalsHaveTheirOwnMessages)
{
    followObs(QStringLiteral("wrong"));
    ASSERT_TRUE(jvtest::waitUntil([] { return linkState() == JVRecorderLink::State::Refused; }));
    EXPECT_EQ(linkMessage(), QStringLiteral("OBS refused the password"));
    EXPECT_EQ(JVObsPassword::shared().storage(), JVObsPassword::Storage::ThisRunOnly);
    EXPECT_TRUE(JVObsPassword::shared().storageText().contains(QStringLiteral("this run only")));
    EXPECT_EQ(label(document), QStringLiteral("not following"));

    obs.rpcVersion = 2;
    JVObsPassword::shared().setPassword(QStringLiteral("supersecretpassword"));
    ASSERT_TRUE(jvtest::waitUntil(
        [] { return linkMessage().contains(QStringLiteral("protocol version")); }));
    EXPECT_EQ(linkState(), JVRecorderLink::State::Refused);

    JVSettingsManager::RecorderSettings settings = JVSettingsManager::recorder();
    settings.obsPort = freeUdpPort();
    JVSettingsManager::setRecorder(settings);
    ASSERT_TRUE(
        jvtest::waitUntil([] { return linkState() == JVRecorderLink::State::Unreachable; }));
    EXPECT_TRUE(linkMessage().startsWith(QStringLiteral("OBS is not reachable")));
}

// OBS going away mid-recording: the clock runs on, the window says it no longer follows, the
// OSC status says so, and following resumes with a correction when OBS is back.
TEST_F(FollowRecorderTest, ALostLinkIsSurvivedAndFollowingResumes)
{
    OscInbox status;
    JVSettingsManager::setOSCOutputs({QStringLiteral("127.0.0.1:%1").arg(status.port())});
    followObs();
    ASSERT_TRUE(linked());
    obs.start();
    ASSERT_TRUE(jvtest::waitUntil([&] { return document->isRecording(); }));
    ASSERT_TRUE(jvtest::waitUntil([&] {
        const auto m = status.last(QStringLiteral("/jv/recorderLinked"));
        return m && m->value == 1.0f;
    }));
    runFor(30.0);

    const quint16 port = obs.port();
    obs.stopListening();
    obs.dropClients();
    ASSERT_TRUE(
        jvtest::waitUntil([&] { return label(document) == QStringLiteral("not following"); }));
    ASSERT_TRUE(jvtest::waitUntil([&] {
        const auto m = status.last(QStringLiteral("/jv/recorderLinked"));
        return m && m->value == 0.0f;
    }));
    EXPECT_TRUE(document->isRecording());
    clock.advance(10.0);
    EXPECT_NEAR(document->currentDuration(), 40.0, 0.020);

    // Back, and a little ahead of where the clock ran on to.
    obs.jump(0.3);
    ASSERT_TRUE(obs.listen(port));
    ASSERT_TRUE(linked());
    EXPECT_EQ(label(document), QStringLiteral("OBS \u25cf REC"));
    ASSERT_TRUE(poll());
    app().remoteControllerReceivedAction(nullptr, JVRemoteController::NewChapterAction);
    EXPECT_NEAR(document->chapterManager().lastChapter()->timeStamp(), obs.duration(), 0.020);
    ASSERT_TRUE(jvtest::waitUntil([&] {
        const auto m = status.last(QStringLiteral("/jv/recorderLinked"));
        return m && m->value == 1.0f;
    }));
    JVSettingsManager::setOSCOutputs({});
}

// REAPER's feedback drives the clock; chapters become markers through the insert-marker action.
TEST_F(FollowRecorderTest, ReaperFeedbackDrivesTheClockAndChaptersBecomeMarkers)
{
    OscInbox reaper;
    const int listen = freeUdpPort();
    JVSettingsManager::RecorderSettings settings;
    settings.kind = QStringLiteral("reaper");
    settings.reaperListenPort = listen;
    settings.reaperPort = reaper.port();
    JVSettingsManager::setRecorder(settings);
    watchLink();
    QUdpSocket out;
    const auto send = [&](const QByteArray &message) {
        out.writeDatagram(message, QHostAddress::LocalHost, static_cast<quint16>(listen));
    };
    double position = 62.5;
    double since = clock.now();
    const auto reaperTime = [&] {
        return position + (clock.now() - since);
    };
    ASSERT_TRUE(hasLink());
    ASSERT_TRUE(
        jvtest::waitUntil([&] { return linkState() == JVRecorderLink::State::Connecting; }));
    send(floatMessage("/time", static_cast<float>(position)));
    ASSERT_TRUE(linked());

    send(floatMessage("/record", 1.0f));
    send(floatMessage("/play", 1.0f));
    ASSERT_TRUE(jvtest::waitUntil([&] { return document->isRecording(); }));
    EXPECT_EQ(label(document), QStringLiteral("REAPER \u25cf REC"));

    // Another computer cannot stop the show: only the recorder's own address is heard. The
    // machine's address on a network interface stands in for it; what it sends comes before
    // the next report of the position.
    QHostAddress own;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
            own = address;
            break;
        }
    }
    if (!own.isNull()) {
        QUdpSocket outside;
        ASSERT_TRUE(outside.bind(own, 0));
        outside.writeDatagram(
            floatMessage("/stop", 1.0f), QHostAddress::LocalHost, static_cast<quint16>(listen));
        outside.writeDatagram(
            floatMessage("/record", 0.0f), QHostAddress::LocalHost, static_cast<quint16>(listen));
        const int before = reports;
        send(floatMessage("/time", static_cast<float>(reaperTime())));
        ASSERT_TRUE(jvtest::waitUntil([&] { return reports > before; }));
        EXPECT_TRUE(document->isRecording());
    }
    for (int i = 0; i < 40; ++i) {
        clock.advance(0.25);
        const int before = reports;
        send(floatMessage("/time", static_cast<float>(reaperTime())));
        ASSERT_TRUE(jvtest::waitUntil([&] { return reports > before; }));
    }
    clock.advance(0.1);
    windowOf(document)->addAction()->trigger();
    EXPECT_NEAR(document->chapterManager().lastChapter()->timeStamp(), reaperTime(), 0.020);
    ASSERT_TRUE(jvtest::waitUntil([&] { return reaper.count(QStringLiteral("/action")) == 1; }));
    EXPECT_EQ(reaper.last(QStringLiteral("/action"))->value, 40157.0f);

    send(floatMessage("/pause", 1.0f));
    ASSERT_TRUE(jvtest::waitUntil([&] { return !document->isRecording(); }));
    EXPECT_EQ(label(document), QStringLiteral("REAPER paused"));
    position = reaperTime();
    send(floatMessage("/pause", 0.0f));
    since = clock.now();
    ASSERT_TRUE(jvtest::waitUntil([&] { return document->isRecording(); }));
    send(floatMessage("/stop", 1.0f));
    send(floatMessage("/record", 0.0f));
    ASSERT_TRUE(jvtest::waitUntil([&] { return !document->isRecording(); }));
    // A DAW's takes share one timeline: the next take goes on in the same document.
    send(floatMessage("/record", 1.0f));
    send(floatMessage("/play", 1.0f));
    ASSERT_TRUE(jvtest::waitUntil([&] { return document->isRecording(); }));
    EXPECT_EQ(follower().followedDocument(), document);
}

// Ardour: Jelvane registers for feedback, follows the transport and the time, names markers
// after the chapters, and registers again when Ardour went quiet and comes back.
TEST_F(FollowRecorderTest, ArdourIsFollowedAndGetsNamedMarkers)
{
    OscInbox ardour;
    JVSettingsManager::RecorderSettings settings;
    settings.kind = QStringLiteral("ardour");
    settings.ardourHost = QStringLiteral("127.0.0.1");
    settings.ardourPort = ardour.port();
    JVSettingsManager::setRecorder(settings);
    watchLink();
    ASSERT_TRUE(
        jvtest::waitUntil([&] { return ardour.count(QStringLiteral("/set_surface")) > 0; }));
    QUdpSocket &out = ardour.socket;
    const quint16 reply = ardour.lastSenderPort;
    const auto send = [&](const QByteArray &message) {
        out.writeDatagram(message, QHostAddress::LocalHost, reply);
    };
    send(floatMessage("/heartbeat", 1.0f));
    send(stringMessage("/position/time", ardourTime(0.0)));
    ASSERT_TRUE(linked());
    send(floatMessage("/rec_enable_toggle", 1.0f));
    send(floatMessage("/transport_play", 1.0f));
    ASSERT_TRUE(jvtest::waitUntil([&] { return document->isRecording(); }));
    const double start = clock.now();
    for (int i = 0; i < 20; ++i) {
        clock.advance(0.1);
        const int before = reports;
        send(stringMessage("/position/time", ardourTime(clock.now() - start)));
        ASSERT_TRUE(jvtest::waitUntil([&] { return reports > before; }));
    }
    document->templateViewController().importFromStrings({QStringLiteral("- Intro")});
    clock.advance(0.05);
    app().remoteControllerReceivedAction(nullptr, JVRemoteController::NewChapterAction);
    EXPECT_NEAR(document->chapterManager().lastChapter()->timeStamp(), 2.05, 0.020);
    ASSERT_TRUE(
        jvtest::waitUntil([&] { return ardour.count(QStringLiteral("/add_marker")) == 1; }));
    EXPECT_EQ(ardour.last(QStringLiteral("/add_marker"))->text, QStringLiteral("Intro"));

    // Quiet for longer than the link waits: lost, the clock runs on; then Ardour is back.
    const int registrations = ardour.count(QStringLiteral("/set_surface"));
    clock.advance(JVOscRecorderLink::silenceTimeout + 1.0);
    ASSERT_TRUE(
        jvtest::waitUntil([&] { return label(document) == QStringLiteral("not following"); }));
    EXPECT_TRUE(document->isRecording());
    // Registered again once the link was opened again, from the same port: Ardour keeps every
    // port that registered, and would send to more and more of them.
    ASSERT_TRUE(jvtest::waitUntil([&] {
        return ardour.count(QStringLiteral("/set_surface")) >= registrations + 2 &&
               linkState() == JVRecorderLink::State::Connecting;
    }));
    const quint16 again = ardour.lastSenderPort;
    EXPECT_EQ(again, reply);
    out.writeDatagram(floatMessage("/heartbeat", 0.0f), QHostAddress::LocalHost, again);
    ASSERT_TRUE(linked());
    out.writeDatagram(floatMessage("/transport_stop", 1.0f), QHostAddress::LocalHost, again);
    ASSERT_TRUE(jvtest::waitUntil([&] { return !document->isRecording(); }));
}

// A recorder named by a host name is looked up in the background, and then followed.
TEST_F(FollowRecorderTest, ARecorderByNameIsLookedUpAndFollowed)
{
    // The machine's own name goes to the name service ("localhost" never does); only where it
    // names this machine's loopback, as the stand-in listens there.
    const QString name = QHostInfo::localHostName();
    const QList<QHostAddress> addresses = QHostInfo::fromName(name).addresses();
    if (addresses.isEmpty() || addresses.first() != QHostAddress(QHostAddress::LocalHost))
        GTEST_SKIP() << "the machine's name does not resolve to 127.0.0.1 here";
    OscInbox ardour;
    JVSettingsManager::RecorderSettings settings;
    settings.kind = QStringLiteral("ardour");
    settings.ardourHost = name;
    settings.ardourPort = ardour.port();
    JVSettingsManager::setRecorder(settings);
    ASSERT_TRUE(
        jvtest::waitUntil([&] { return ardour.count(QStringLiteral("/set_surface")) > 0; }));
}

// A DAW's start of recording puts the clock and the first chapter where the DAW says it stands
// in this connection. What the link knew before (0 for a new link, or the last word before it
// reconnected) is not used while the DAW's first report may still come; when none comes, the
// start goes ahead after a short wait from what was known, run on by the time waited.
TEST_F(FollowRecorderTest, DawStartUsesAPositionReportedInThisConnection)
{
    JVSettingsManager::setCreateNewChapterOnStart(true);
    struct Case
    {
        const char *name;
        bool ardour;
        // Reported in an earlier connection, in this one before the start, and after it.
        std::optional<double> before, known, first;
        double chapter;
    };
    const Case cases[] = {
        {"REAPER, no position yet", false, {}, {}, 62.6, 62.6},
        {"Ardour, no position yet", true, {}, {}, 62.6, 62.6},
        {"Ardour, a position before it reconnected", true, 30.0, {}, 62.6, 62.6},
        {"REAPER, a position in this connection", false, {}, 62.5, {}, 62.5},
        {"Ardour, a position in this connection", true, {}, 62.5, {}, 62.5},
        {"REAPER, no position comes", false, {}, {}, {}, 0.1},
        {"Ardour, no position comes after one before", true, 30.0, {}, {}, 30.1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JVSettingsManager::setRecorder({});
        jvtest::closeAllDocuments(documents());
        document = documents().newDocument();
        windowOf(document)->show();
        DawStandIn daw(c.ardour);
        daw.follow();
        auto *link = qobject_cast<JVOscRecorderLink *>(follower().link());
        ASSERT_TRUE(link);
        // Long enough that the checks below come well inside it.
        link->setPositionWaitMs(1000);
        if (c.ardour) {
            ASSERT_TRUE(jvtest::waitUntil([&] { return daw.registrations() > 0; }));
        }
        if (c.before) {
            daw.send({daw.hello(), daw.position(*c.before)});
            ASSERT_TRUE(linked());
            // Quiet for longer than the link waits: lost (registering again from the old port),
            // then opened again (registering from a new one).
            const int registrations = daw.registrations();
            clock.advance(JVOscRecorderLink::silenceTimeout + 1.0);
            ASSERT_TRUE(jvtest::waitUntil([&] {
                return linkState() == JVRecorderLink::State::Connecting &&
                       daw.registrations() >= registrations + 2;
            }));
        }

        QList<QByteArray> opening;
        if (c.known)
            opening << daw.position(*c.known);
        opening << daw.recording();
        // The connection's first datagram: once linked, all of it has been read.
        daw.send(opening);
        ASSERT_TRUE(linked());
        if (!c.known) {
            ASSERT_FALSE(document->isRecording()) << "started before the DAW said where it is";
            clock.advance(0.1);
            if (c.first)
                daw.send({daw.position(*c.first)});
        }
        ASSERT_TRUE(jvtest::waitUntil([&] { return document->isRecording(); }));
        ASSERT_EQ(document->chapterManager().count(), 1);
        EXPECT_NEAR(document->chapterManager().lastChapter()->timeStamp(), c.chapter, 0.020);
        EXPECT_NEAR(document->currentDuration(), c.chapter, 0.020);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No secret service: the password is kept for this run only.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("JELVANE_OBS_PASSWORD");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    UserDefaults::setStandardFile(home.filePath(QStringLiteral("settings.ini")));
    JVSettingsManager::setOSCAcceptFromNetwork(false);
    const bool loopChosen = EventLoop::chooseQtsOwn();
    JVApplication app(argc, argv, {0, QStringList()});
    EventLoop::forgetChoice(loopChosen);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
