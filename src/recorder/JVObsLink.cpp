// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder/JVObsLink.h"

#include "core/JVLogging.h"
#include "core/MonotonicClock.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QWebSocketHandshakeOptions>

namespace {

// Speaks the obs-websocket protocol as a client and turns its JSON messages into the link's state,
// transport, positions and chapter refusals. open() starts the socket, then textReceived() leads
// through the handshake: hello() sends the identification, op 2 sets m_identified and asks for the
// version, and response() takes that answer to set the features and start the timers. From then on
// polls noted in m_statusPolls bring the position, while handleObsEvent() takes changes of the
// recording at once and drops polls sent before them. disconnected() turns an unplanned end into a
// state; m_closing marks the planned ones.
QString sha256Base64(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toBase64());
}

// These lie in the range WebSocket leaves to applications (4000 to 4999), so Qt's own close code
// enum has no names for them and disconnected() compares plain integers.
enum CloseCode {
    AuthenticationFailed = 4009,
    UnsupportedRpcVersion = 4010,
    SessionInvalidated = 4011,
};

} // namespace

JVObsLink::JVObsLink(const QString &host, int port, const QString &password, QObject *parent)
    : JVRecorderLink(parent)
    , m_host(host)
    , m_port(port)
    , m_password(password)
{
    m_poll.setInterval(defaultPollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &JVObsLink::requestPosition);
    // Looking four times a second, the watchdog notices an overdue poll about a quarter of a
    // second late at worst: after some 3.25 s for a limit of 3 s.
    m_watchdog.setInterval(250);
    connect(&m_watchdog, &QTimer::timeout, this, &JVObsLink::checkAnswers);
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &JVObsLink::textReceived);
    connect(&m_socket, &QWebSocket::disconnected, this, &JVObsLink::disconnected);
}

JVObsLink::~JVObsLink()
{
    m_closing = true;
    // abort() can emit disconnected(); with the connections cut first, that slot does not run on
    // an object being destroyed.
    m_socket.disconnect(this);
    m_socket.abort();
}

QString JVObsLink::setupHint() const
{
    return tr("In OBS: Tools \u25b8 WebSocket Server Settings, enable the server (port %1) and "
              "copy its password here; chapters need OBS 30.2 and the Hybrid MP4 format.")
        .arg(m_port);
}

// Hashes twice: the first digest ties the password to the salt, the second ties that digest, as
// Base64 text, to this connection's challenge, so the password itself is not sent. The order of
// the joined parts and the Base64 step in between must match what OBS computes, or it refuses the
// login.
QString
JVObsLink::authentication(const QString &password, const QString &salt, const QString &challenge)
{
    return sha256Base64(sha256Base64(password + salt) + challenge);
}

void JVObsLink::open()
{
    // close() and a refused handshake leave this true; if it stayed so, disconnected() would
    // ignore a real loss of the new connection.
    m_closing = false;
    m_identified = false;
    m_statusPolls.clear();
    setState(State::Connecting, tr("Connecting to OBS at %1:%2\u2026").arg(m_host).arg(m_port));
    QWebSocketHandshakeOptions options;
    options.setSubprotocols({QStringLiteral("obswebsocket.json")});
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(m_host);
    url.setPort(m_port);
    m_socket.open(url, options);
}

void JVObsLink::close()
{
    m_closing = true;
    m_poll.stop();
    m_watchdog.stop();
    m_socket.close();
    setState(State::Idle);
}

void JVObsLink::sendRequest(const QString &type, const QJsonObject &data)
{
    // The counter runs on across reconnects, so a late answer cannot match a newer poll. If the
    // third request of this link is a status poll, its id is "GetRecordStatus-3".
    const QString id = QStringLiteral("%1-%2").arg(type).arg(++m_nextRequest);
    QJsonObject d{{QStringLiteral("requestType"), type}, {QStringLiteral("requestId"), id}};
    if (!data.isEmpty())
        d.insert(QStringLiteral("requestData"), data);
    // Noted just before sending: response() needs the time to place the answer, checkAnswers() to
    // see that it is overdue.
    if (type == QLatin1String("GetRecordStatus"))
        m_statusPolls.insert(id, MonotonicClock::now());
    const QJsonObject message{{QStringLiteral("op"), 6}, {QStringLiteral("d"), d}};
    m_socket.sendTextMessage(
        QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void JVObsLink::requestPosition()
{
    // Callers may ask at any time, but OBS takes requests only after the identification.
    if (m_identified)
        sendRequest(QStringLiteral("GetRecordStatus"));
}

void JVObsLink::addMarker(const QString &title)
{
    // A marker set before the identification is dropped, not kept for later.
    if (!m_identified)
        return;
    if (!features().testFlag(Feature::Chapters)) {
        // The flag is shared with response(), so a run of chapter keys gives one message,
        // whichever side refuses.
        if (!m_refusalReported) {
            m_refusalReported = true;
            emit markerRefused(tr("OBS %1 cannot write chapters (needs OBS 30.2 or later)")
                                   .arg(recorderVersion()));
        }
        return;
    }
    QJsonObject data;
    // Without a title the field is left out, which leaves the naming of the chapter to OBS.
    if (!title.isEmpty())
        data.insert(QStringLiteral("chapterName"), title);
    sendRequest(QStringLiteral("CreateRecordChapter"), data);
}

void JVObsLink::textReceived(const QString &text)
{
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QJsonObject d = message.value(QStringLiteral("d")).toObject();
    // The default of -1 matters: text that is not a JSON object, or has no op, would otherwise
    // read as 0 and be taken for a Hello.
    switch (message.value(QStringLiteral("op")).toInt(-1)) {
    case 0:
        hello(d);
        break;
    case 2:
        // Set before sending GetVersion, but the link does not count as connected until the answer
        // to that has told what this OBS can do.
        m_identified = true;
        sendRequest(QStringLiteral("GetVersion"));
        break;
    case 5:
        handleObsEvent(d);
        break;
    case 7:
        response(d);
        break;
    default:
        qCDebug(lcRecorder) << "OBS: ignored" << text.left(200);
    }
}

void JVObsLink::hello(const QJsonObject &d)
{
    setRecorderVersion(QStringLiteral("OBS %1 / obs-websocket %2")
                           .arg(d.value(QStringLiteral("obsStudioVersion")).toString(),
                                d.value(QStringLiteral("obsWebSocketVersion")).toString()));
    QJsonObject identify{{QStringLiteral("rpcVersion"), 1},
                         {QStringLiteral("eventSubscriptions"), eventSubscriptions}};
    const QJsonObject auth = d.value(QStringLiteral("authentication")).toObject();
    // OBS sends this object only when it wants a password; without it the identification goes out
    // with no authentication field, even if a password is set here.
    if (!auth.isEmpty()) {
        if (m_password.isEmpty()) {
            // The state is set before closing and m_closing keeps disconnected() from replacing
            // it, so the user reads the missing password as the cause and not an unreachable host.
            setState(State::Refused, tr("OBS asks for a password; none is set"));
            m_closing = true;
            m_socket.close();
            return;
        }
        identify.insert(QStringLiteral("authentication"),
                        authentication(m_password,
                                       auth.value(QStringLiteral("salt")).toString(),
                                       auth.value(QStringLiteral("challenge")).toString()));
    }
    const QJsonObject message{{QStringLiteral("op"), 1}, {QStringLiteral("d"), identify}};
    m_socket.sendTextMessage(
        QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void JVObsLink::response(const QJsonObject &d)
{
    const QString type = d.value(QStringLiteral("requestType")).toString();
    const QString id = d.value(QStringLiteral("requestId")).toString();
    const QJsonObject status = d.value(QStringLiteral("requestStatus")).toObject();
    const bool ok = status.value(QStringLiteral("result")).toBool();
    const QJsonObject data = d.value(QStringLiteral("responseData")).toObject();

    if (type == QLatin1String("GetVersion")) {
        // The position is taken as offered by any OBS that gets this far; chapters and splits
        // count only if their request is in the list, so no version numbers are compared.
        Features offered = Feature::Position;
        const QJsonArray requests = data.value(QStringLiteral("availableRequests")).toArray();
        if (requests.contains(QStringLiteral("CreateRecordChapter")))
            offered |= Feature::Chapters;
        if (requests.contains(QStringLiteral("SplitRecordFile")))
            offered |= Feature::FileSplits;
        setFeatures(offered);
        if (data.contains(QStringLiteral("obsVersion"))) {
            setRecorderVersion(
                QStringLiteral("OBS %1 / obs-websocket %2")
                    .arg(data.value(QStringLiteral("obsVersion")).toString(),
                         data.value(QStringLiteral("obsWebSocketVersion")).toString()));
        }
        // A new connection may be to another OBS, so a refusal may be told again.
        m_refusalReported = false;
        setState(State::Connected);
        // The timer first fires after a full interval; asking now brings the position, and a
        // recording already running, without that delay.
        requestPosition();
        m_poll.start();
        m_watchdog.start();
        return;
    }
    if (type == QLatin1String("GetRecordStatus")) {
        const auto sent = m_statusPolls.find(id);
        // Polls forgotten by handleObsEvent() or a reconnect end here: without the time of
        // sending, and with a possibly outdated state, their answer is of no use.
        if (sent == m_statusPolls.end())
            return;
        // The duration was read somewhere between asking and hearing back.
        const double at = (sent.value() + MonotonicClock::now()) / 2.0;
        // Removed before the result is looked at, since a failed answer is still an answer and
        // must not trip the watchdog.
        m_statusPolls.erase(sent);
        if (!ok)
            return;
        const bool active = data.value(QStringLiteral("outputActive")).toBool();
        const bool paused = data.value(QStringLiteral("outputPaused")).toBool();
        // OBS gives milliseconds: 12500 becomes 12.5 s. Asked at 100.00 and answered at 100.04,
        // that position is reported for the local time 100.02.
        const double seconds = data.value(QStringLiteral("outputDuration")).toDouble() / 1000.0;
        if (!isPlausiblePosition(seconds)) {
            qCWarning(lcRecorder) << "OBS reported an impossible duration" << seconds;
            return;
        }
        // Paused is tested first because a paused recording can still be reported as active.
        const Transport now =
            paused ? Transport::Paused : (active ? Transport::Recording : Transport::Stopped);
        // The position goes out before the transport, so a listener to both has the new position
        // when the change reaches it.
        emit positionReported(seconds, at, now);
        setTransport(now, seconds);
        return;
    }
    if (type == QLatin1String("CreateRecordChapter") && !ok) {
        // Once per connection: a refusal for one chapter holds for the next ones too.
        if (m_refusalReported)
            return;
        m_refusalReported = true;
        const int code = status.value(QStringLiteral("code")).toInt();
        QString why = status.value(QStringLiteral("comment")).toString();
        // For 501 the text here replaces the comment from OBS; for 702 a comment from OBS is kept
        // and the text only fills an empty one. Other codes show what OBS wrote.
        if (code == 501)
            why = tr("OBS is not recording");
        else if (code == 702 && why.isEmpty())
            why = tr("the recording cannot hold chapters");
        emit markerRefused(tr("OBS did not take the chapter (%1): %2").arg(code).arg(why));
    }
}

void JVObsLink::handleObsEvent(const QJsonObject &d)
{
    const QString type = d.value(QStringLiteral("eventType")).toString();
    const QJsonObject data = d.value(QStringLiteral("eventData")).toObject();
    if (type == QLatin1String("RecordStateChanged")) {
        const QString state = data.value(QStringLiteral("outputState")).toString();
        if (state == QLatin1String("OBS_WEBSOCKET_OUTPUT_STARTED")) {
            // Each new recording may report a refusal again, as its format may differ from the
            // last one's.
            m_refusalReported = false;
            setTransport(Transport::Recording, 0.0);
        } else if (state == QLatin1String("OBS_WEBSOCKET_OUTPUT_PAUSED")) {
            setTransport(Transport::Paused, 0.0);
        } else if (state == QLatin1String("OBS_WEBSOCKET_OUTPUT_RESUMED")) {
            setTransport(Transport::Recording, 0.0);
        } else if (state == QLatin1String("OBS_WEBSOCKET_OUTPUT_STOPPED")) {
            setTransport(Transport::Stopped, 0.0);
        } else {
            // States in between, such as starting or stopping, change nothing and leave the polls
            // on their way valid.
            return;
        }
        // An answer to a question asked before the change tells the old state: it would undo
        // the change for a moment (a stopped recording resumed, a chapter of that resume).
        m_statusPolls.clear();
        // Where the file stands right after the change.
        requestPosition();
    } else if (type == QLatin1String("RecordFileChanged")) {
        emit fileChanged(data.value(QStringLiteral("newOutputPath")).toString());
        requestPosition();
    } else if (type == QLatin1String("ExitStarted")) {
        // OBS announces its exit before the socket closes; disconnected() then says that OBS quit
        // instead of that the connection was lost.
        m_lostPending = true;
    }
}

void JVObsLink::checkAnswers()
{
    const double now = MonotonicClock::now();
    for (auto it = m_statusPolls.cbegin(); it != m_statusPolls.cend(); ++it) {
        if (now - it.value() > answerTimeout) {
            qCWarning(lcRecorder) << "OBS stopped answering";
            // abort() can run disconnected() at once, which clears the hash being walked here, so
            // the loop must be left without touching the iterator again.
            m_socket.abort();
            return;
        }
    }
}

void JVObsLink::disconnected()
{
    m_poll.stop();
    m_watchdog.stop();
    m_statusPolls.clear();
    // Kept before the reset, as it tells a lost connection from one that never came about.
    const bool wasIdentified = m_identified;
    m_identified = false;
    if (m_closing) {
        // Closed on purpose (here, or refused in the handshake): the state is set already.
        return;
    }
    const int code = static_cast<int>(m_socket.closeCode());
    const QString reason = m_socket.closeReason();
    // The close codes come before the test for an earlier identification: a session ended from the
    // OBS window was identified too, yet must show as refused and not as lost.
    if (code == AuthenticationFailed) {
        setState(State::Refused, tr("OBS refused the password"));
    } else if (code == UnsupportedRpcVersion) {
        setState(State::Refused,
                 tr("OBS speaks another protocol version (obs-websocket 5 is needed)"));
    } else if (code == SessionInvalidated) {
        setState(State::Refused, tr("OBS ended the connection from its window"));
    } else if (wasIdentified || m_lostPending) {
        setState(State::Lost,
                 m_lostPending ? tr("OBS quit") : tr("The connection to OBS was lost"));
    } else {
        // A connection that failed before any WebSocket close has no close reason, so the socket's
        // own error text stands in.
        const QString why = reason.isEmpty() ? m_socket.errorString() : reason;
        setState(State::Unreachable,
                 tr("OBS is not reachable at %1:%2 (%3)").arg(m_host).arg(m_port).arg(why));
    }
    m_lostPending = false;
}
