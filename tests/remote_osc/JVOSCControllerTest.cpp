// SPDX-License-Identifier: GPL-3.0-or-later
#include "OscTestSupport.h"
#include "document/JVChapterTableModel.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <limits>
#include <random>
#include <thread>

namespace {

// The addresses of the outgoing status, declared in the order in which a push sends them. A push
// always has the first four; the two times are added while a recording runs.
const QString kIsRecording = QStringLiteral("/jv/isRecording");
const QString kLast = QStringLiteral("/jv/lastChapterTitle");
const QString kSelected = QStringLiteral("/jv/selectedChapterTitle");
const QString kRecorderLinked = QStringLiteral("/jv/recorderLinked");
const QString kTime = QStringLiteral("/jv/currentTime");
const QString kDuration = QStringLiteral("/jv/currentChapterDuration");

TEST(OscAddressSpace, ActionsAreFoundByExactAddressOnly)
{
    // An address has to match letter for letter: another case, a trailing slash, a missing leading
    // slash and a wildcard all find nothing. The address for the previous chapter leads to
    // SelectLastAction, and selectLastChapter is no address at all.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"/jv/toggleRecording", JVRemoteController::ToggleRecordingAction},
        {"/jv/newChapter", JVRemoteController::NewChapterAction},
        {"/jv/removeChapter", JVRemoteController::DeleteSelectedChapterAction},
        {"/jv/removeLastChapter", JVRemoteController::DeleteLastChapterAction},
        {"/jv/selectPreviousChapter", JVRemoteController::SelectLastAction},
        {"/jv/selectNextChapter", JVRemoteController::SelectNextAction},
        {"/jv/NewChapter", std::nullopt},
        {"/jv/newchapter", std::nullopt},
        {"/jv/newChapter/", std::nullopt},
        {"jv/newChapter", std::nullopt},
        {"/jv/*", std::nullopt},
        {"/jv/selectLastChapter", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[address, action] : cases)
        EXPECT_EQ(JVOSCController::actionForOSCKey(QString::fromLatin1(address)), action)
            << address;
}

// The six commands end to end: each one changes the document and the status that follows
// shows it.
TEST_F(OscTest, SixCommandsDriveTheDocumentAndTheStatusFollows)
{
    // New chapters take their titles from these templates in turn, which is how the steps below
    // can tell them apart.
    addTemplates({"Intro", "News", "Outro"});
    struct Step
    {
        const char *command;
        QString address;
        QVariant value;
        // The number of chapters once the step's status has arrived.
        qsizetype chapters;
    };
    // The steps build on each other and cannot be reordered. After two chapters News is selected,
    // so removeChapter deletes News and Intro becomes the last title. The next chapter is Outro
    // and not News again: deleting a chapter does not give its template back.
    const Step steps[] = {
        {"/jv/toggleRecording", kIsRecording, true, 0},
        {"/jv/newChapter", kLast, QStringLiteral("Intro"), 1},
        {"/jv/newChapter", kLast, QStringLiteral("News"), 2},
        {"/jv/selectPreviousChapter", kSelected, QStringLiteral("Intro"), 2},
        {"/jv/selectNextChapter", kSelected, QStringLiteral("News"), 2},
        {"/jv/removeChapter", kLast, QStringLiteral("Intro"), 1},
        {"/jv/newChapter", kLast, QStringLiteral("Outro"), 2},
        {"/jv/removeLastChapter", kLast, QStringLiteral("Intro"), 1},
        {"/jv/removeLastChapter", kLast, QString(), 0},
        {"/jv/toggleRecording", kIsRecording, false, 0},
    };
    for (const Step &step : steps) {
        // Gives each command its own recording time, so two chapters never share one.
        clock.advance(10.0);
        send(osc::message(step.command, {osc::f(1.0f)}));
        // Waits for the message to arrive. The count below is read after that, when the command
        // has been carried out.
        EXPECT_TRUE(output.expect(step.address, step.value))
            << step.command << " should lead to " << step.address.toStdString();
        EXPECT_EQ(document->chapterManager().count(), step.chapters) << step.command;
    }
    EXPECT_FALSE(document->isRecording());
}

TEST_F(OscTest, NumbersAndTrueTrigger)
{
    startRecording();
    // Any number above zero counts as a press, whatever its type or size, and so does the tag for
    // true, which carries no data.
    const std::pair<const char *, osc::Arg> cases[] = {
        {"float 1", osc::f(1.0f)},
        {"small float", osc::f(0.001f)},
        {"double", osc::d(2.0)},
        {"huge double", osc::d(1e300)},
        {"int", osc::i(1)},
        {"int64", osc::h(5)},
        {"true", osc::T()},
    };
    for (const auto &[name, arg] : cases) {
        // Counted afresh for each case, so one that fails does not bring down those after it.
        const qsizetype before = document->chapterManager().count();
        send(osc::message("/jv/newChapter", {arg}));
        EXPECT_TRUE(waitUntil([&] { return document->chapterManager().count() == before + 1; }))
            << name;
        clock.advance(1.0);
    }
    // Two presses of 1 are two chapters: no repeat suppression.
    const qsizetype before = document->chapterManager().count();
    // The two messages are identical and the clock does not move between them, which is what a
    // filter for repeats would catch.
    send(osc::message("/jv/newChapter", {osc::f(1.0f)}));
    send(osc::message("/jv/newChapter", {osc::f(1.0f)}));
    EXPECT_TRUE(waitUntil([&] { return document->chapterManager().count() == before + 2; }));
}

// Everything here must be dropped; a valid command sent last proves that all of it was seen.
TEST_F(OscTest, ZeroNegativeNaNTextMissingAndWrongAddressesTriggerNothing)
{
    startRecording();
    addChapters({"A", "B", "C", "D", "E"});
    // The middle one of five rows, so that a previous, next or remove command slipping through
    // would change the selection or the count.
    document->selectRow(2);
    // NaN compares false with everything, so a test for greater than zero drops it, while one for
    // not being zero or less would let it pass.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const QByteArray all[] = {"/jv/toggleRecording",
                              "/jv/newChapter",
                              "/jv/removeChapter",
                              "/jv/removeLastChapter",
                              "/jv/selectPreviousChapter",
                              "/jv/selectNextChapter"};
    QList<QByteArray> packets;
    for (const QByteArray &address : all) {
        // Sixteen packets for each of the six addresses. The double 1e-60 is positive but becomes
        // 0 as a float, and it must be dropped. With the text "1" in front, a valid 1.0 in second
        // place must not trigger either.
        packets << osc::message(address, {osc::f(0.0f)}) << osc::message(address, {osc::f(-1.0f)})
                << osc::message(address, {osc::f(nan)}) << osc::message(address, {osc::f(-0.0f)})
                << osc::message(address, {osc::d(-0.5)}) << osc::message(address, {osc::d(1e-60)})
                << osc::message(address, {osc::i(0)}) << osc::message(address, {osc::h(-3)})
                << osc::message(address, {osc::F()}) << osc::message(address, {osc::s("1")})
                << osc::message(address, {osc::s("1"), osc::f(1.0f)}) << osc::message(address)
                << osc::padded(address) << osc::message(address + "/", {osc::f(1.0f)})
                << osc::message(address.toUpper(), {osc::f(1.0f)})
                // Declares a float and carries none.
                << osc::message(address, {osc::f(1.0f)}).chopped(4);
    }
    // Eight more: a wrong case, address patterns that OSC would allow, a doubled slash and three
    // packets that are no OSC message, the last one empty. Together 6 × 16 + 8 = 104 packets.
    packets << osc::message("/jv/NewChapter", {osc::f(1.0f)})
            << osc::message("/jv/*", {osc::f(1.0f)}) << osc::message("/jv/new*", {osc::f(1.0f)})
            << osc::message("/*/newChapter", {osc::f(1.0f)})
            << osc::message("//jv/newChapter", {osc::f(1.0f)}) << QByteArray("garbage")
            << QByteArray(1, '\0') << QByteArray();
    for (const QByteArray &packet : packets)
        send(packet);
    // The one valid command, sent from the same helper after all the others; its action marks the
    // end of the wait.
    send(osc::message("/jv/selectNextChapter", {osc::f(1.0f)}));

    ASSERT_TRUE(waitUntil([&] { return !delegate.actions.isEmpty(); }));
    // Leaves time for an action that arrives late, which would then show up as a second entry in
    // the list.
    pumpFor(100);
    EXPECT_EQ(delegate.actions, QStringList{JVRemoteController::SelectNextAction});
    EXPECT_TRUE(document->isRecording());
    EXPECT_EQ(document->chapterManager().count(), 5);
    // Row 2 was selected, and the one valid command moved it to row 3.
    EXPECT_EQ(document->selectedRow(), 3);
}

TEST_F(OscTest, OscsendIsHeard)
{
    // The other tests build their packets with the suite's own helpers. This one takes them from
    // an independent program, so an error shared by helper and parser cannot hide.
    const QString oscsend = QStandardPaths::findExecutable(QStringLiteral("oscsend"));
    if (oscsend.isEmpty())
        GTEST_SKIP() << "oscsend is not installed";
    // Each case is an address, a type tag and, except for T, a value.
    const QStringList cases[] = {
        {QStringLiteral("/jv/toggleRecording"), QStringLiteral("f"), QStringLiteral("1.0")},
        {QStringLiteral("/jv/newChapter"), QStringLiteral("i"), QStringLiteral("1")},
        {QStringLiteral("/jv/newChapter"), QStringLiteral("T")},
    };
    for (const QStringList &args : cases) {
        const qsizetype before = delegate.actions.size();
        QProcess process;
        // The port is asked of the controller, since it need not be the one in the settings.
        process.start(
            oscsend,
            QStringList{QStringLiteral("127.0.0.1"), QString::number(controller->inPort())} + args);
        ASSERT_TRUE(process.waitForFinished(10000)) << args.join(' ').toStdString();
        EXPECT_EQ(process.exitCode(), 0);
        // An exit code of 0 says merely that the packet was sent; UDP confirms no delivery, so the
        // action is awaited separately.
        EXPECT_TRUE(waitUntil([&] { return delegate.actions.size() == before + 1; }))
            << args.join(' ').toStdString();
        clock.advance(1.0);
    }
    EXPECT_TRUE(document->isRecording());
    // One toggle and two new chapters were sent, by float, int and true.
    EXPECT_EQ(document->chapterManager().count(), 2);
}

TEST_F(OscTest, StatusCarriesTitlesTimesAndTheSelection)
{
    startRecording();
    addTemplates({"Intro", "Last"});
    // Recording time is the clock minus 500, so the chapters begin at 3590 and 3600 seconds.
    for (const double t : {3590.0, 3600.0}) {
        clock.set(500.0 + t);
        document->addChapterAtCurrentTime();
        document->undoManager().closeGroup();
    }
    ASSERT_EQ(document->chapterManager().count(), 2);
    // At 3725.9 seconds the fraction is cut off and not rounded: 3725 = 3600 + 2 × 60 + 5 gives
    // 01:02:05. The second chapter began at 3600, so it has lasted 125.9 seconds, shown as
    // 00:02:05.
    clock.set(500.0 + 3725.9);
    document->selectRow(1);

    controller->sendUpdatesStatusInformation();
    // The duration is the last message of a push, so once it is here the whole push is.
    ASSERT_TRUE(output.expect(kDuration, QStringLiteral("00:02:05")));
    // The mark stands just behind the message that was found, so the six before it are this push.
    const QList<osc::Received> push = output.messages.mid(output.mark - 6, 6);
    const QList<std::pair<QString, QVariant>> expected = {
        {kIsRecording, true},
        {kLast, QStringLiteral("Last")},
        {kSelected, QStringLiteral("Last")},
        {kRecorderLinked, false},
        {kTime, QStringLiteral("01:02:05")},
        {kDuration, QStringLiteral("00:02:05")},
    };
    // Fatal, because the loop indexes both lists.
    ASSERT_EQ(push.size(), expected.size());
    for (qsizetype k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(push[k].address, expected[k].first) << k;
        EXPECT_EQ(push[k].value, expected[k].second) << k;
    }

    // Hours are not wrapped.
    clock.set(500.0 + 100 * 3600.0 + 0.5);
    // 360000.5 seconds are exactly 100 hours and a cut-off half second.
    controller->sendTime();
    EXPECT_TRUE(output.expect(kTime, QStringLiteral("100:00:00")));
}

// A remote press waits for its status: it leaves once the chapter is in the list, before the
// views learn of it, and the rest of the command sends it again only if it changed.
TEST_F(OscTest, ANewChaptersStatusLeavesBeforeTheViewsLearnOfItAndOnce)
{
    startRecording();
    addTemplates({"Intro", "News"});
    // The start sends a status of its own. It is awaited and drained, and the mark is moved behind
    // it, so that the counts below see the new chapter's messages alone.
    ASSERT_TRUE(output.expect(kIsRecording, true));
    jvtest::runEventLoopFor(50);
    output.drain();
    output.mark = output.messages.size();
    const qsizetype before = output.mark;

    // One entry for each insertion, telling whether the status had already arrived at that moment.
    std::vector<bool> outBeforeInsert;
    // Views learn of a new row through this signal, so the slot looks at the output at the very
    // point where their work begins.
    QObject::connect(
        document->chapterModel(), &QAbstractItemModel::rowsInserted, document.get(), [&] {
            // Running the event loop here would let a status queued for later go out and hide a
            // late one, so the check reads just what has already been sent.
            outBeforeInsert.push_back(
                output.expectWithoutEventLoop(kLast, QStringLiteral("Intro")) &&
                output.expectWithoutEventLoop(kSelected, QStringLiteral("Intro")));
        });
    clock.advance(10.0);
    send(osc::message("/jv/newChapter", {osc::f(1.0f)}));
    ASSERT_TRUE(jvtest::waitUntil([&] { return document->chapterManager().count() == 1; }));
    // One entry that is true: there was one insertion, and the status was out before it.
    EXPECT_EQ(outBeforeInsert, std::vector<bool>{true});
    // Long enough for the rest of the command to send a second status, if it were going to.
    jvtest::runEventLoopFor(200);
    EXPECT_EQ(output.countOf(kLast, before), 1);
    EXPECT_EQ(output.countOf(kSelected, before), 1);
    EXPECT_EQ(output.countOf(kIsRecording, before), 1);

    // The command is over: a later push says it all again, even unchanged.
    output.drain();
    output.mark = output.messages.size();
    // Scheduling alone would wait for its turn; the flush sends the push now.
    controller->scheduleStatusPush();
    controller->flushStatusPush();
    EXPECT_TRUE(output.expect(kLast, QStringLiteral("Intro")));
}

TEST_F(OscTest, EmptyDocumentAndNoDocumentSendEmptyTexts)
{
    const qsizetype from = output.messages.size();
    controller->sendUpdatesStatusInformation();
    // From here the controller finds no document. The push still sends its four messages with
    // empty values, while sendTime() sends nothing.
    currentDocument = false;
    controller->sendUpdatesStatusInformation();
    controller->sendTime();
    currentDocument = true;
    startRecording();
    // The start pushed too; its time messages carry "" as the chapter duration.
    ASSERT_TRUE(output.expect(kDuration, QString()));
    const QList<osc::Received> got = output.since(from);
    // At least 14 and not exactly, since the running timer may add further time messages while the
    // test waits.
    ASSERT_GE(got.size(), 14);
    // Three pushes in a row: four messages for the stopped, empty document, four without a
    // document, and six once recording has started. The time is then 00:00:00, while the duration
    // is empty because there is no chapter to measure.
    const QList<std::pair<QString, QVariant>> expected = {
        {kIsRecording, false},
        {kLast, QString()},
        {kSelected, QString()},
        {kRecorderLinked, false},
        {kIsRecording, false},
        {kLast, QString()},
        {kSelected, QString()},
        {kRecorderLinked, false},
        {kIsRecording, true},
        {kLast, QString()},
        {kSelected, QString()},
        {kRecorderLinked, false},
        {kTime, QStringLiteral("00:00:00")},
        {kDuration, QString()},
    };
    for (qsizetype k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(got[k].address, expected[k].first) << k;
        EXPECT_EQ(got[k].value, expected[k].second) << k;
    }
}

TEST_F(OscTest, TimeGoesOutOnceASecondWhileRecordingAndNeverWhileStopped)
{
    qsizetype from = output.messages.size();
    // Two and a half seconds of real time, enough for a timer with a period of one second to show
    // itself if it ran while stopped.
    pumpFor(2500);
    EXPECT_EQ(output.countOf(kTime, from), 0);
    EXPECT_EQ(output.countOf(kDuration, from), 0);

    // The start's own status push ends with the two time messages; the timer's come after.
    output.mark = output.messages.size();
    startRecording();
    ASSERT_TRUE(output.expect(kDuration, QString()));
    // Counting begins behind the start's own push, whose two time messages would otherwise pass
    // for ticks.
    from = output.mark;
    pumpFor(2500);
    const qsizetype ticks = output.countOf(kTime, from);
    // Two full seconds fit into 2.5; a third tick is allowed for, because the wait may run longer
    // than asked.
    EXPECT_GE(ticks, 2);
    EXPECT_LE(ticks, 3);
    // Time and duration go out in pairs, so both counts agree.
    EXPECT_EQ(output.countOf(kDuration, from), ticks);
}

TEST_F(OscTest, FloodOfJunkLeavesEverythingWorkingAndResponsive)
{
    startRecording();
    // The second number in statm is the resident memory in pages; the factor takes a page to be
    // 4096 bytes.
    auto residentBytes = [] {
        QFile statm(QStringLiteral("/proc/self/statm"));
        statm.open(QIODevice::ReadOnly);
        return statm.readAll().split(' ').value(1).toLongLong() * 4096;
    };
    const qint64 rssBefore = residentBytes();
    const quint16 port = static_cast<quint16>(controller->inPort());

    // Set by the sending thread and read by the main one, hence atomic.
    std::atomic<bool> done{false};
    std::thread flood([&] {
        // Created inside the thread, since a Qt socket has to be used in the thread it belongs to.
        QUdpSocket socket;
        // The fixed seed gives the same packets in each run, so a failure can be repeated.
        std::mt19937 random(12345);
        const QByteArray zero = osc::message("/jv/newChapter", {osc::f(0.0f)});
        const QByteArray manyTags = osc::message("/jv/newChapter", QList<osc::Arg>(2000, osc::F()));
        for (int k = 0; k < 20000; ++k) {
            QByteArray packet;
            // Out of five packets two are random bytes, one is a well-formed message with the
            // value 0 and one is that message cut short. The fifth has 2000 type tags, except when
            // k is 4, 1004, 2004 and so on: these 20 are 60000 slashes.
            switch (k % 5) {
            case 0:
            case 1: {
                packet.resize(1 + random() % 300);
                for (char &c : packet)
                    c = static_cast<char>(random());
                break;
            }
            case 2:
                packet = zero;
                break;
            case 3:
                // The remainder is smaller than the size, so at least one byte is missing, and the
                // packet may even be empty.
                packet = zero.left(random() % zero.size());
                break;
            default:
                packet = k % 1000 == 4 ? QByteArray(60000, '/') : manyTags;
            }
            socket.writeDatagram(packet, QHostAddress::LocalHost, port);
        }
        done = true;
    });

    // The main thread's event loop must keep turning during the flood.
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestGap = 0;
    QTimer tick;
    tick.setInterval(10);
    // restart() returns the milliseconds since the last tick and begins anew. A handler that
    // blocks the event loop therefore shows up as one long gap.
    QObject::connect(
        &tick, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    tick.start();
    // Keeps the event loop running while it waits, so packets are received during the flood and
    // not just after it.
    const bool finished = waitUntil([&] { return done.load(); }, 60000);
    // The thread uses locals of this test and must be joined before any return; the fatal
    // assertion therefore comes after this line.
    flood.join();
    // Lets the packets still waiting in the socket be handled before anything is measured.
    pumpFor(200);
    tick.stop();
    ASSERT_TRUE(finished);

    EXPECT_LT(longestGap, 500);
    // None of the 20000 packets is a valid press, so no action may have come of them.
    EXPECT_TRUE(delegate.actions.isEmpty());
    EXPECT_EQ(document->chapterManager().count(), 0);
    // The address sanitizer keeps freed memory in quarantine; there only the leak check tells.
    if (!jvtest::kAddressSanitizer) {
        // A limit of 16 MiB for the growth, which keeping the received packets would soon exceed.
        EXPECT_LT(residentBytes() - rssBefore, 16 * 1024 * 1024);
    }

    // Receiving must still work after the flood: one valid press makes the first chapter.
    send(osc::message("/jv/newChapter", {osc::f(1.0f)}));
    EXPECT_TRUE(waitUntil([&] { return document->chapterManager().count() == 1; }));
}

TEST_F(OscTest, OutputThatDoesNotResolveIsReportedAndTheOthersStillReceive)
{
    // In turn: a name that cannot resolve, since .invalid is reserved for that, a good entry, no
    // port, a port above 65535 and a port that is no number.
    const QStringList outputs = {QStringLiteral("nonexistent.invalid:9000"),
                                 output.entry(),
                                 QStringLiteral("no-port"),
                                 QStringLiteral("host:70000"),
                                 QStringLiteral("host:abc")};
    JVSettingsManager::setOSCOutputs(outputs);
    using State = OscOutputStatus::State;
    // The lookup of the name runs in the background, so its state is awaited, with a generous
    // limit for slow resolvers.
    ASSERT_TRUE(waitUntil(
        [&] { return controller->manager().outputStatuses().at(0).state != State::Resolving; },
        20000));
    const std::vector<OscOutputStatus> statuses = controller->manager().outputStatuses();
    // There is one status per entry, in the order of the setting, and invalid entries are kept.
    // The indexes below rely on that.
    ASSERT_EQ(statuses.size(), 5u);
    EXPECT_EQ(statuses[0].state, State::Unresolved);
    EXPECT_TRUE(statuses[0].error.startsWith(QStringLiteral("cannot resolve host")))
        << statuses[0].error.toStdString();
    EXPECT_EQ(statuses[1].state, State::Ready);
    // An entry that is already an address resolves to itself.
    EXPECT_EQ(statuses[1].resolvedAddress, output.entry());
    for (int k = 2; k < 5; ++k) {
        EXPECT_EQ(statuses[k].state, State::Invalid) << k;
        EXPECT_FALSE(statuses[k].error.isEmpty()) << k;
    }

    startRecording();
    // The good output receives although it stands behind a failed one in the list.
    EXPECT_TRUE(output.expect(kIsRecording, true));
}

// A display added during the show gets the whole state at once, without waiting for the next
// chapter or selection; one given by name gets it once the name has resolved.
TEST_F(OscTest, AnOutputAddedDuringTheShowGetsTheStatusAtOnce)
{
    startRecording();
    addChapters({"Intro", "News"});
    // Waits until the existing display has the final state, so nothing is left to change when the
    // new one joins.
    ASSERT_TRUE(output.expect(kLast, QStringLiteral("News")));

    // Each way turns a receiver into the entry that a user would type for it.
    const std::pair<const char *, std::function<QString(const OutputReceiver &)>> ways[] = {
        {"by its address",
         [](const OutputReceiver &display) {
             return display.entry();
         }},
        {"by name",
         [](const OutputReceiver &display) {
             return QStringLiteral("localhost:%1").arg(display.port());
         }},
    };
    for (const auto &[given, entryOf] : ways) {
        SCOPED_TRACE(given);
        // A new receiver for each way, on a port of its own, so it cannot have received anything
        // before it joined.
        OutputReceiver joined;
        // The first output stays in the list. Nothing in the document changes after this line, so
        // what the new display receives can come from its joining alone.
        JVSettingsManager::setOSCOutputs({output.entry(), entryOf(joined)});
        EXPECT_TRUE(joined.expect(kIsRecording, true));
        EXPECT_TRUE(joined.expect(kLast, QStringLiteral("News")));
        EXPECT_TRUE(joined.expect(kSelected, QStringLiteral("News")));
    }
}

TEST_F(OscTest, LoopbackIsHeardWhenOtherComputersAreShutOut)
{
    JVSettingsManager::setOSCAcceptFromNetwork(false);
    // The setting takes effect within the setter, without a restart.
    EXPECT_FALSE(controller->manager().acceptsFromNetwork());
    // Sent from this computer, so it has to pass although other senders are now shut out.
    send(osc::message("/jv/toggleRecording", {osc::f(1.0f)}));
    EXPECT_TRUE(output.expect(kIsRecording, true));
}

TEST(OscSenders, LoopbackAddressesAreRecognised)
{
    const std::pair<const char *, bool> cases[] = {
        {"127.0.0.1", true},
        {"127.12.0.9", true},
        {"::1", true},
        {"::ffff:127.0.0.1", true},
        {"192.168.1.20", false},
        {"10.0.0.1", false},
        {"128.0.0.1", false},
        {"::ffff:10.0.0.1", false},
        {"fe80::1", false},
        {"localhost", false},
        {"", false},
    };
    for (const auto &[host, loopback] : cases)
        EXPECT_EQ(OscManager::isLoopbackHost(host), loopback) << host;
}

TEST(OscOutputs, EntriesParseAsHostAndPort)
{
    struct Case
    {
        const char *entry;
        // A null host marks an entry that must be refused.
        const char *host;
        int port;
    };
    // Spaces around an entry are trimmed, spaces inside it are not allowed, and ports run from 1
    // to 65535. An IPv6 address needs its brackets: without them nobody can tell whether ::1:8000
    // ends in a port.
    const Case cases[] = {
        {"192.168.1.20:9000", "192.168.1.20", 9000},
        {" mixer.local:53000 ", "mixer.local", 53000},
        {"[::1]:8000", "::1", 8000},
        {"::1:8000", nullptr, 0},
        {"host:0", nullptr, 0},
        {"host:65536", nullptr, 0},
        {"host:", nullptr, 0},
        {":9000", nullptr, 0},
        {"host", nullptr, 0},
        {"two words:9000", nullptr, 0},
    };
    for (const Case &c : cases) {
        const auto endpoint = OscManager::parseOutput(QString::fromLatin1(c.entry));
        if (!c.host) {
            EXPECT_FALSE(endpoint) << c.entry;
            // A refused entry has no host or port to compare.
            continue;
        }
        ASSERT_TRUE(endpoint) << c.entry;
        EXPECT_EQ(endpoint->host, QString::fromLatin1(c.host));
        EXPECT_EQ(endpoint->port, c.port);
    }
}

TEST_F(OscTest, PortSettingReopensTheReceivingPort)
{
    quint16 freePort = 0;
    {
        // Binding to port 0 lets the system choose a free port. The probe closes at the end of the
        // block, which leaves that port for the controller.
        QUdpSocket probe;
        ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
        freePort = probe.localPort();
    }
    JVSettingsManager::setOSCPort(freePort);
    // Read without any wait, so the port has to be reopened by the time the setter returns.
    ASSERT_EQ(controller->inPort(), freePort);
    EXPECT_TRUE(controller->manager().receivingPortError().isEmpty());
    send(osc::message("/jv/toggleRecording", {osc::f(1.0f)}));
    EXPECT_TRUE(output.expect(kIsRecording, true));
}

TEST_F(OscTest, PortInUseIsReportedAndAnotherOneReceives)
{
    QUdpSocket squatter;
    // DontShareAddress keeps other sockets from binding the same port, so the controller's attempt
    // has to fail.
    ASSERT_TRUE(squatter.bind(QHostAddress::LocalHost, 0, QUdpSocket::DontShareAddress));
    JVSettingsManager::setOSCPort(squatter.localPort());
    // The controller is not left without a port: it listens on another one, and the message sent
    // below goes there.
    EXPECT_GT(controller->inPort(), 0);
    EXPECT_NE(controller->inPort(), squatter.localPort());
    EXPECT_TRUE(controller->manager().receivingPortError().contains(QStringLiteral("in use")))
        << controller->manager().receivingPortError().toStdString();
    send(osc::message("/jv/toggleRecording", {osc::f(1.0f)}));
    EXPECT_TRUE(output.expect(kIsRecording, true));
}

// Changing the port to one another program holds keeps the port that works, so the
// controllers set to it are not cut off mid-show; the wanted port is tried again and taken
// once it is free. Until then the problem is there to be shown.
TEST_F(OscTest, APortInUseKeepsTheWorkingOneAndIsTakenOnceFree)
{
    const int working = controller->inPort();
    auto squatter = std::make_unique<QUdpSocket>();
    ASSERT_TRUE(squatter->bind(QHostAddress::LocalHost, 0, QUdpSocket::DontShareAddress));
    const int wanted = squatter->localPort();
    // No problem may be reported beforehand, or the check further down would prove nothing.
    EXPECT_TRUE(controller->receivingProblem().isEmpty());
    JVSettingsManager::setOSCPort(wanted);
    EXPECT_EQ(controller->inPort(), working);
    const QString problem = controller->receivingProblem();
    // The text names both the port that was wanted and the one still in use.
    EXPECT_TRUE(problem.contains(QString::number(wanted)) &&
                problem.contains(QString::number(working)))
        << problem.toStdString();
    send(osc::message("/jv/toggleRecording", {osc::f(1.0f)}));
    // The port that was kept must really receive, not just be reported.
    EXPECT_TRUE(output.expect(kIsRecording, true));

    int changed = 0;
    QObject::connect(controller.get(), &JVOSCController::receivingPortChanged, [&] { ++changed; });
    // Releases the wanted port. Nothing is called on the controller after this, so it has to try
    // again by itself.
    squatter.reset();
    ASSERT_TRUE(jvtest::waitUntil([&] { return controller->inPort() == wanted; }));
    EXPECT_TRUE(controller->receivingProblem().isEmpty());
    EXPECT_GE(changed, 1);
    send(osc::message("/jv/toggleRecording", {osc::f(1.0f)}));
    // The second toggle stops the recording, which shows that the command came in through the new
    // port.
    EXPECT_TRUE(output.expect(kIsRecording, false));
}

// The command line's outputs stand in for the stored ones until the user edits those.
class OscOverrideTest : public OscTest
{
protected:
    JVOSCController::Overrides overrides() override { return {0, QStringList{second.entry()}}; }
    // With no stored outputs the override alone decides who receives at first.
    QStringList storedOutputs() override { return {}; }
    // Members are constructed before SetUp runs, so this receiver has its port by the time
    // overrides() asks for the entry.
    OutputReceiver second;
};

TEST_F(OscOverrideTest, OverridesHoldUntilTheSameSettingChanges)
{
    controller->sendUpdatesStatusInformation();
    // Without an override there would be no output at all, so this message proves that it is in
    // use.
    EXPECT_TRUE(second.expect(kIsRecording, false));
    EXPECT_TRUE(controller->areOutputsOverridden());

    // A change to a different OSC setting must leave the overridden outputs alone.
    JVSettingsManager::setOSCAcceptFromNetwork(false);
    EXPECT_TRUE(controller->areOutputsOverridden());

    // Storing outputs ends the override for good, and the stored list takes its place.
    JVSettingsManager::setOSCOutputs({output.entry()});
    EXPECT_FALSE(controller->areOutputsOverridden());
    startRecording();
    EXPECT_TRUE(output.expect(kIsRecording, true));
    pumpFor(50);
    // Counted from behind the message received earlier. The first output has its status by now,
    // and the wait gives a stray copy time to reach the second.
    EXPECT_EQ(second.countOf(kIsRecording, second.mark), 0);
}

} // namespace
