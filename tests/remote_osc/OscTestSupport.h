// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/MonotonicClock.h"
#include "core/UserDefaults.h"
#include "document/JVChapterDocument.h"
#include "remote/JVOSCController.h"
#include "settings/JVSettingsManager.h"
#include "templates/JVTemplatesViewController.h"

#include "../TestWait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <QVariant>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

// Hand-built OSC packets, so the tests do not lean on the library under test to encode them.
namespace osc {

// One argument as a type tag and its bytes, already big-endian and filled up to a multiple of
// four. message() only strings these together, so an Arg built by hand with 3 bytes of data would
// shift everything behind it. T and F carry their value in the tag alone and have no bytes.
struct Arg
{
    char tag;
    QByteArray data;
};

// The first zero is added before the length is looked at, because an OSC string needs its
// terminator even when the text already fills four bytes: "abc" becomes 4 bytes, "abcd" becomes 8,
// and an empty text becomes 4 zeros. parse() uses the same function to work out where the next
// field starts.
inline QByteArray padded(QByteArray text)
{
    text.append('\0');
    while (text.size() % 4)
        text.append('\0');
    return text;
}

inline QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

inline QByteArray be64(quint64 v)
{
    QByteArray b(8, '\0');
    qToBigEndian(v, b.data());
    return b;
}

inline Arg f(float v)
{
    // The bit pattern is copied, not the number converted: 1.0f has to go out as 3F 80 00 00,
    // where a cast to quint32 would send 00 00 00 01.
    quint32 bits;
    std::memcpy(&bits, &v, 4);
    return {'f', be32(bits)};
}
inline Arg d(double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    return {'d', be64(bits)};
}
inline Arg i(qint32 v)
{
    return {'i', be32(static_cast<quint32>(v))};
}
inline Arg h(qint64 v)
{
    return {'h', be64(static_cast<quint64>(v))};
}
inline Arg s(const QByteArray &v)
{
    return {'s', padded(v)};
}
inline Arg T()
{
    return {'T', {}};
}
inline Arg F()
{
    return {'F', {}};
}

// The tag string starts with its comma even without arguments, so an empty list still sends ",",
// padded to 4 bytes. With one argument, message("/a", {i(1)}) is "/a" in 4 bytes, ",i" in 4 and 00
// 00 00 01, 12 bytes in all.
inline QByteArray message(const QByteArray &address, const QList<Arg> &args = {})
{
    QByteArray tags(",");
    QByteArray data;
    for (const Arg &arg : args) {
        tags.append(arg.tag);
        data.append(arg.data);
    }
    return padded(address) + padded(tags) + data;
}

// An OSC time tag the given seconds from now; 1 means "at once".
inline quint64 timeTagIn(qint64 seconds)
{
    // OSC counts its seconds from 1900, as NTP does, while Qt counts them from 1970.
    constexpr qint64 from1900To1970 = 2208988800;
    // The upper 32 bits hold whole seconds and the lower 32 the fraction, which stays zero here.
    // The tag can therefore lie up to a second earlier than the exact moment asked for; negative
    // seconds give a time already past.
    return static_cast<quint64>(QDateTime::currentSecsSinceEpoch() + from1900To1970 + seconds)
           << 32;
}

// A bundle of elements (messages or bundles), each with its size in front.
inline QByteArray bundle(quint64 timeTag, const QList<QByteArray> &elements)
{
    // The header is 16 bytes: "#bundle" with its terminator makes 8, the time tag the other 8. An
    // element may itself come from bundle(), since only its bytes and their count matter here.
    QByteArray b = padded("#bundle") + be64(timeTag);
    for (const QByteArray &element : elements)
        b += be32(static_cast<quint32>(element.size())) + element;
    return b;
}

inline Arg blob(const QByteArray &v)
{
    // The count in front is the length before filling up, so the receiver can tell data from
    // filler. A blob has no terminator, so padded() would not do: 3 bytes give 4 + 3 + 1 = 8, and
    // 4 bytes also give 8, with nothing added.
    QByteArray data = be32(static_cast<quint32>(v.size())) + v;
    while (data.size() % 4)
        data.append('\0');
    return {'b', data};
}

// One received message with its single argument (bool or string), as the tests read it.
struct Received
{
    QString address;
    QVariant value;
};

inline std::optional<Received> parse(const QByteArray &datagram)
{
    // Without a zero there is no complete address, and a zero at the very start means an empty
    // one; both are refused.
    const qsizetype end = datagram.indexOf('\0');
    if (end <= 0)
        return std::nullopt;
    Received r;
    r.address = QString::fromUtf8(datagram.left(end));
    // Padding the address again gives the length it takes up in the packet: "/a" is 2 characters,
    // so the tags start at 4.
    qsizetype pos = padded(datagram.left(end)).size();
    // A packet that ends after its address makes this search return -1, and that is tested before
    // at(pos), which must not be called past the end.
    const qsizetype tagsEnd = datagram.indexOf('\0', pos);
    if (tagsEnd < 0 || datagram.at(pos) != ',')
        return std::nullopt;
    const QByteArray tags = datagram.mid(pos + 1, tagsEnd - pos - 1);
    pos += padded(datagram.mid(pos, tagsEnd - pos)).size();
    // Other tags, or more than one argument, become a text such as "<tags ff>". The message then
    // stays in the list and shows up in a failed comparison instead of vanishing.
    if (tags == "T")
        r.value = true;
    else if (tags == "F")
        r.value = false;
    else if (tags == "s")
        r.value = QString::fromUtf8(datagram.mid(pos, datagram.indexOf('\0', pos) - pos));
    else
        r.value = QStringLiteral("<tags %1>").arg(QString::fromLatin1(tags));
    return r;
}

} // namespace osc

// The shared waits under the names these tests have always used.
inline bool waitUntil(const std::function<bool()> &condition,
                      int timeoutMs = jvtest::kDefaultDeadlineMs)
{
    return jvtest::waitUntil(condition, timeoutMs);
}

inline void pumpFor(int ms)
{
    jvtest::runEventLoopFor(ms);
}

// An OSC receiver on loopback, standing for a remote display.
class OutputReceiver
{
public:
    explicit OutputReceiver(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
    {
        // Port 0 lets the system pick a free port, so several receivers can live side by side;
        // port() and entry() tell which one it was.
        m_bound = m_socket.bind(address, 0);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] { drain(); });
    }

    // False where this machine has no such address (IPv6 loopback switched off).
    bool isBound() const { return m_bound; }
    quint16 port() const { return m_socket.localPort(); }
    // "127.0.0.1:port", or "[::1]:port" for an IPv6 receiver.
    QString entry() const
    {
        const QHostAddress address = m_socket.localAddress();
        // The brackets keep the colons of an IPv6 address apart from the one before the port.
        const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QStringLiteral("[%1]").arg(address.toString())
                                 : address.toString();
        return QStringLiteral("%1:%2").arg(host).arg(m_socket.localPort());
    }

    void drain()
    {
        // Everything pending is read in one go, because QUdpSocket does not signal readyRead again
        // while an earlier datagram is left unread. Datagrams that parse() refuses are dropped.
        while (m_socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = m_socket.receiveDatagram();
            if (auto r = osc::parse(datagram.data()))
                messages.push_back(*r);
        }
    }

    // Waits for the message after the mark and moves the mark past it.
    bool expect(const QString &address, const QVariant &value, int timeoutMs = 5000)
    {
        return waitUntil(
            [&] {
                // Messages that do not match are passed over, and a match moves the mark past them
                // as well. With A, B, C received, expecting B leaves only C to be found, so
                // successive calls also check the order. After a timeout the mark stays where it
                // was.
                for (qsizetype k = mark; k < messages.size(); ++k) {
                    if (messages[k].address == address && messages[k].value == value) {
                        mark = k + 1;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
    }

    // Reads from an index without touching the mark, so it can be mixed freely with expect().
    QList<osc::Received> since(qsizetype from) const { return messages.mid(from); }

    // As expect(), without running the event loop (from inside a signal of the command).
    bool expectWithoutEventLoop(const QString &address, const QVariant &value, int timeoutMs = 5000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (true) {
            // With no event loop running, nothing else collects what has already arrived. The
            // deadline is tested only after the search, so even a timeout of 0 looks once.
            drain();
            for (qsizetype k = mark; k < messages.size(); ++k) {
                if (messages[k].address == address && messages[k].value == value) {
                    mark = k + 1;
                    return true;
                }
            }
            if (deadline.hasExpired())
                return false;
            // The remaining time can fall to 0 after the test above; the lower bound of 1 ms keeps
            // this a real wait.
            m_socket.waitForReadyRead(
                static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
        }
    }

    qsizetype countOf(const QString &address, qsizetype from = 0) const
    {
        qsizetype n = 0;
        for (qsizetype k = from; k < messages.size(); ++k)
            n += messages[k].address == address;
        return n;
    }

    QList<osc::Received> messages;
    qsizetype mark = 0;

private:
    QUdpSocket m_socket;
    bool m_bound = false;
};

// Routes actions to the document as the application does, and notes what arrived.
class RoutingDelegate : public JVRemoteControllerDelegate
{
public:
    void remoteControllerReceivedAction(JVRemoteController *, const QString &action) override
    {
        // Documents are main-thread objects; liblo's thread must never get this far.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            calledOffMainThread = true;
        // Noted before the document is looked at, so a test without a document can still check
        // which actions arrived.
        actions << action;
        if (!document)
            return;
        // SelectLastAction steps back to the previous chapter; it does not jump to the final one.
        if (action == JVRemoteController::ToggleRecordingAction)
            document->toggleRecording();
        else if (action == JVRemoteController::NewChapterAction)
            document->addChapterAtCurrentTime();
        else if (action == JVRemoteController::DeleteSelectedChapterAction)
            document->removeSelectedChapter();
        else if (action == JVRemoteController::DeleteLastChapterAction)
            document->removeLastChapter();
        else if (action == JVRemoteController::SelectLastAction)
            document->selectPreviousChapter();
        else if (action == JVRemoteController::SelectNextAction)
            document->selectNextChapter();
        // Ends the undo group after each action, so that two commands in a row are not merged into
        // one undo step.
        document->undoManager().closeGroup();
    }

    JVChapterDocument *document = nullptr;
    QStringList actions;
    // Atomic because the case it records is a write from another thread; TearDown() reads it on
    // the test's own.
    std::atomic<bool> calledOffMainThread{false};
};

// A recording document with the real controller, receiving on a free loopback port and sending
// its status to one output.
class OscTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before the other settings calls, so that what they store goes into the temporary
        // directory.
        UserDefaults::setStandardFile(settingsDir.filePath(QStringLiteral("settings.ini")));
        JVSettingsManager::registerDefaults();
        JVSettingsManager::setPlaySoundBeforeRecording(false);
        JVSettingsManager::setCreateNewChapterOnStart(false);
        JVSettingsManager::setOSCPort(0);
        JVSettingsManager::setOSCOutputs(storedOutputs());
        document = std::make_shared<JVChapterDocument>();
        delegate.document = document.get();
        // The document is asked for through a callback, so a test can clear currentDocument at any
        // time and the controller finds none from then on.
        controller = std::make_unique<JVOSCController>(
            &delegate, [this] { return currentDocument ? document : nullptr; }, overrides());
        // As the application listens to its documents.
        QObject::connect(document.get(),
                         &JVChapterDocument::statusChanged,
                         controller.get(),
                         &JVOSCController::scheduleStatusPush);
        QObject::connect(document.get(),
                         &JVChapterDocument::statusSettled,
                         controller.get(),
                         &JVOSCController::pushSettledStatus);
        // Port 0 would mean that nothing is being received. A fatal failure here keeps the test
        // body from running, though TearDown() still runs.
        ASSERT_GT(controller->inPort(), 0);
    }

    void TearDown() override
    {
        EXPECT_FALSE(delegate.calledOffMainThread);
        // The controller refers to the delegate and to this fixture, so it goes while both are
        // still whole.
        controller.reset();
    }

    // SetUp() calls these two, not a constructor, so the versions of a derived fixture take
    // effect. Both are read once, before the controller exists.
    virtual JVOSCController::Overrides overrides() { return {}; }
    virtual QStringList storedOutputs() { return {output.entry()}; }

    void send(const QByteArray &packet)
    {
        sender.writeDatagram(packet, QHostAddress::LocalHost, controller->inPort());
    }

    void addTemplates(const QStringList &titles)
    {
        QString text;
        for (const QString &title : titles)
            text += QStringLiteral("- ") + title + QLatin1Char('\n');
        document->templateViewController().importFromStrings({text});
    }

    // This toggles, so it must be called on a document that is not recording; otherwise it would
    // stop the recording and the assertion fails.
    void startRecording()
    {
        document->toggleRecording();
        document->undoManager().closeGroup();
        ASSERT_TRUE(document->isRecording());
    }

    // Chapters at 10, 20, ... seconds from the templates' titles.
    void addChapters(const QStringList &titles)
    {
        addTemplates(titles);
        for (qsizetype k = 0; k < titles.size(); ++k) {
            // The clock starts at 500 and is moved by hand. With the recording started at 500, the
            // third chapter falls at 530 - 500 = 30 seconds, however slow the machine is.
            clock.advance(10.0);
            document->addChapterAtCurrentTime();
            document->undoManager().closeGroup();
        }
    }

    // Declared first and so destroyed last: the directory with the settings file outlives the
    // document and the controller.
    QTemporaryDir settingsDir;
    ManualMonotonicClock clock{500.0};
    OutputReceiver output;
    QUdpSocket sender;
    std::shared_ptr<JVChapterDocument> document;
    RoutingDelegate delegate;
    bool currentDocument = true;
    std::unique_ptr<JVOSCController> controller;
};
