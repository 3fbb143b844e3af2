// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/MonotonicClock.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWebSocket>
#include <QWebSocketServer>

// An obs-websocket 5 server on loopback, written from the protocol's description: Hello with
// the authentication challenge, Identify checked (4009 on a wrong password, 4010 on another
// rpcVersion), the recording requests and the events they cause, CreateRecordChapter with its
// failure codes, file splits and a duration that the test controls through the (injected)
// monotonic clock: a rate (drift) and jumps.
class ObsStandIn : public QObject
{
public:
    // If this is empty when a client connects, Hello carries no challenge, and Identify then
    // passes without a look at its authentication string.
    QString password = QStringLiteral("supersecretpassword");
    QString salt = QStringLiteral("lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI=");
    QString challenge = QStringLiteral("+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY=");
    QString obsVersion = QStringLiteral("30.2.2");
    QString webSocketVersion = QStringLiteral("5.5.2");
    // Sent in Hello, and Identify must name the same number. A client that leaves it out reads as
    // 0 and is closed with 4010.
    int rpcVersion = 1;
    // When false, GetVersion leaves the chapter and split requests out of its list, and
    // CreateRecordChapter is answered with 204 like an unknown request.
    bool chapters = true;
    // Hybrid MP4 or not: what CreateRecordChapter answers while recording.
    bool chapterFormat = true;
    // Whether a split starts the new file's duration at 0.
    bool splitRestartsCount = false;
    // Seconds of duration per second of the clock. During a recording, change it through
    // setRate(): a direct write would also rescale the time already run since m_since.
    double rate = 1.0;
    QStringList chapterNames;
    // Counts a request even when its answer is held back.
    int statusRequests = 0;
    // Successful Identifies so far. It does not go down on a disconnect, so a client that came
    // back once makes it 2.
    int identified = 0;

    ObsStandIn()
        : m_server(QStringLiteral("obs stand-in"), QWebSocketServer::NonSecureMode)
    {
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] { accept(); });
    }

    // Port 0 lets the system pick a free one, which port() then tells. To come back at the same
    // address after stopListening(), pass that number here.
    bool listen(quint16 port = 0)
    {
        m_server.setSupportedSubprotocols({QStringLiteral("obswebsocket.json")});
        return m_server.listen(QHostAddress::LocalHost, port);
    }
    // Refuses new connections only; clients already connected stay until dropClients().
    void stopListening() { m_server.close(); }
    quint16 port() const { return m_server.serverPort(); }
    // abort() skips the closing handshake, so the client sees a lost connection and no close code.
    // Sockets that are gone have left null entries in the list.
    void dropClients()
    {
        for (const QPointer<QWebSocket> &client : std::as_const(m_clients)) {
            if (client)
                client->abort();
        }
    }

    // In seconds: what was counted up to m_since, plus the clock time since then at the current
    // rate. With m_base 10, m_since 5 s ago and a rate of 1.01 it is 15.05. While paused the clock
    // is not read, so the value stands still.
    double duration() const
    {
        if (!m_active)
            return 0.0;
        return m_paused ? m_base : m_base + (MonotonicClock::now() - m_since) * rate;
    }
    bool active() const { return m_active; }
    bool paused() const { return m_paused; }

    void start()
    {
        m_active = true;
        m_paused = false;
        m_base = 0.0;
        m_since = MonotonicClock::now();
        // STARTING says outputActive false although m_active is already true: the flag in an event
        // is the caller's, not the member's.
        state(QStringLiteral("OBS_WEBSOCKET_OUTPUT_STARTING"), false);
        state(QStringLiteral("OBS_WEBSOCKET_OUTPUT_STARTED"), true);
    }
    void pause()
    {
        // Must come before m_paused is set: a paused duration() returns the old m_base, and the
        // time since m_since would be lost.
        m_base = duration();
        m_paused = true;
        state(QStringLiteral("OBS_WEBSOCKET_OUTPUT_PAUSED"), false);
    }
    void resume()
    {
        // Counting goes on from m_base as pause() left it; without a new m_since the length of the
        // pause would be added.
        m_since = MonotonicClock::now();
        m_paused = false;
        state(QStringLiteral("OBS_WEBSOCKET_OUTPUT_RESUMED"), true);
    }
    void stop()
    {
        // No request is handled between the two events, as that needs the event loop. A client
        // that asks for the status on STOPPING is therefore told that the recording is inactive.
        state(QStringLiteral("OBS_WEBSOCKET_OUTPUT_STOPPING"), false);
        m_active = false;
        m_paused = false;
        state(QStringLiteral("OBS_WEBSOCKET_OUTPUT_STOPPED"), false);
    }
    void setRate(double r)
    {
        // Banks the time so far at the old rate. After 10 s at 1.0, setRate(2.0) gives 20 five
        // seconds later; without this it would give 30.
        m_base = duration();
        m_since = MonotonicClock::now();
        rate = r;
    }
    void jump(double seconds)
    {
        // A negative value moves the duration back. m_since has to move along, or the time before
        // the jump would count twice: at 10 s, jump(3) would give 23 instead of 13.
        m_base = duration() + seconds;
        m_since = MonotonicClock::now();
    }
    void split()
    {
        // Otherwise the duration runs on across the files, and the event is the only sign of the
        // split.
        if (splitRestartsCount) {
            m_base = 0.0;
            m_since = MonotonicClock::now();
        }
        broadcast({{QStringLiteral("eventType"), QStringLiteral("RecordFileChanged")},
                   {QStringLiteral("eventIntent"), 64},
                   {QStringLiteral("eventData"),
                    QJsonObject{{QStringLiteral("newOutputPath"),
                                 QStringLiteral("/home/u/Videos/part2.mp4")}}}});
    }
    // The server goes on listening, so a client can connect again at once unless stopListening()
    // is called too.
    void exitStarted()
    {
        broadcast({{QStringLiteral("eventType"), QStringLiteral("ExitStarted")},
                   {QStringLiteral("eventIntent"), 1}});
        dropClients();
    }

private:
    // Base64 of the raw SHA-256 digest, not of its hex form. Salt and challenge go in as the text
    // they are sent as, without decoding them first.
    static QString h(const QString &s)
    {
        return QString::fromLatin1(
            QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Sha256).toBase64());
    }
    static void send(QWebSocket *client, int op, const QJsonObject &d)
    {
        client->sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("op"), op}, {QStringLiteral("d"), d}})
                .toJson(QJsonDocument::Compact)));
    }
    // Clients that have not passed Identify get no events. Which events a client subscribed to is
    // not looked at.
    void broadcast(const QJsonObject &event)
    {
        for (const QPointer<QWebSocket> &client : std::as_const(m_identified)) {
            if (client)
                send(client, 5, event);
        }
    }
    void state(const QString &name, bool outputActive)
    {
        broadcast({{QStringLiteral("eventType"), QStringLiteral("RecordStateChanged")},
                   {QStringLiteral("eventIntent"), 64},
                   {QStringLiteral("eventData"),
                    QJsonObject{{QStringLiteral("outputActive"), outputActive},
                                {QStringLiteral("outputState"), name},
                                {QStringLiteral("outputPath"), QJsonValue()}}}});
    }
    void accept()
    {
        // One newConnection signal may stand for several waiting sockets, so all are taken.
        while (QWebSocket *client = m_server.nextPendingConnection()) {
            // The socket comes as a child of m_server; from here on it belongs to this object.
            client->setParent(this);
            m_clients.append(client);
            connect(client,
                    &QWebSocket::textMessageReceived,
                    this,
                    [this, client](const QString &t) { received(client, t); });
            // Deleted later, as the signal comes from within the socket's own code. The QPointers
            // in the lists turn null then, which is why the loops over them test each entry.
            connect(client, &QWebSocket::disconnected, client, &QObject::deleteLater);
            QJsonObject hello{{QStringLiteral("obsStudioVersion"), obsVersion},
                              {QStringLiteral("obsWebSocketVersion"), webSocketVersion},
                              {QStringLiteral("rpcVersion"), rpcVersion}};
            if (!password.isEmpty()) {
                hello.insert(QStringLiteral("authentication"),
                             QJsonObject{{QStringLiteral("challenge"), challenge},
                                         {QStringLiteral("salt"), salt}});
            }
            send(client, 0, hello);
        }
    }
    void received(QWebSocket *client, const QString &text)
    {
        // Text that is not a JSON object gives an empty one, so op becomes -1: closed with 4007
        // before Identify, ignored after it.
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        const int op = message.value(QStringLiteral("op")).toInt(-1);
        const QJsonObject d = message.value(QStringLiteral("d")).toObject();
        if (!m_identified.contains(client)) {
            if (op != 1) {
                // The cast is needed because CloseCode has no enumerators for the protocol's own
                // codes from 4000 up.
                client->close(static_cast<QWebSocketProtocol::CloseCode>(4007), {});
                return;
            }
            // Checked before the password: a client that is wrong in both gets 4010.
            if (d.value(QStringLiteral("rpcVersion")).toInt() != rpcVersion) {
                client->close(static_cast<QWebSocketProtocol::CloseCode>(4010),
                              QStringLiteral("Unsupported rpc version."));
                return;
            }
            if (!password.isEmpty() && d.value(QStringLiteral("authentication")).toString() !=
                                           h(h(password + salt) + challenge)) {
                client->close(static_cast<QWebSocketProtocol::CloseCode>(4009),
                              QStringLiteral("Authentication failed."));
                return;
            }
            m_identified.append(client);
            ++identified;
            send(client, 2, {{QStringLiteral("negotiatedRpcVersion"), 1}});
            return;
        }
        // After Identify only requests count; anything else, a second Identify included, gets no
        // answer.
        if (op != 6)
            return;
        const QString type = d.value(QStringLiteral("requestType")).toString();
        // Success unless a branch below replaces it.
        QJsonObject status{{QStringLiteral("result"), true}, {QStringLiteral("code"), 100}};
        QJsonObject data;
        if (type == QLatin1String("GetVersion")) {
            QJsonArray requests{QStringLiteral("GetVersion"),
                                QStringLiteral("GetRecordStatus"),
                                QStringLiteral("StartRecord")};
            if (chapters) {
                requests.append(QStringLiteral("CreateRecordChapter"));
                requests.append(QStringLiteral("SplitRecordFile"));
            }
            data = {{QStringLiteral("obsVersion"), obsVersion},
                    {QStringLiteral("obsWebSocketVersion"), webSocketVersion},
                    {QStringLiteral("rpcVersion"), 1},
                    {QStringLiteral("availableRequests"), requests}};
        } else if (type == QLatin1String("GetRecordStatus")) {
            ++statusRequests;
            // Whole milliseconds, as a number: 12.3456 s is sent as 12346.
            data = {{QStringLiteral("outputActive"), m_active},
                    {QStringLiteral("outputPaused"), m_paused},
                    {QStringLiteral("outputDuration"), std::round(duration() * 1000.0)},
                    {QStringLiteral("outputBytes"), 1000}};
        } else if (type == QLatin1String("CreateRecordChapter") && chapters) {
            // The order decides the code: without a recording it is 501 whatever the format, and
            // 702 needs an active one that is paused or in the wrong format.
            if (!m_active) {
                status = {{QStringLiteral("result"), false}, {QStringLiteral("code"), 501}};
            } else if (m_paused || !chapterFormat) {
                status = {{QStringLiteral("result"), false},
                          {QStringLiteral("code"), 702},
                          {QStringLiteral("comment"),
                           QStringLiteral("Verify that the output being used supports chapter "
                                          "markers.")}};
            } else {
                // A request without a name still succeeds and adds an empty string.
                chapterNames << d.value(QStringLiteral("requestData"))
                                    .toObject()
                                    .value(QStringLiteral("chapterName"))
                                    .toString();
            }
        } else {
            status = {{QStringLiteral("result"), false}, {QStringLiteral("code"), 204}};
        }
        // The id goes back as it came, so a client can match answers that arrive out of order.
        QJsonObject response{{QStringLiteral("requestType"), type},
                             {QStringLiteral("requestId"), d.value(QStringLiteral("requestId"))},
                             {QStringLiteral("requestStatus"), status}};
        if (!data.isEmpty())
            response.insert(QStringLiteral("responseData"), data);
        // The answer is already built, so it keeps the values from the time of the request: one
        // held across a pause() still says that the recording is not paused.
        if (holdStatusAnswers && type == QLatin1String("GetRecordStatus")) {
            m_held.append({client, response});
            return;
        }
        send(client, 7, response);
    }

public:
    // Status answers kept back (as OBS's request thread can answer after an event it sent).
    bool holdStatusAnswers = false;
    int heldAnswers() const { return static_cast<int>(m_held.size()); }
    // Sends in the order of the requests and drops answers whose client is gone. holdStatusAnswers
    // stays as it is, so later answers are held again while it is true.
    void releaseStatusAnswers()
    {
        for (const auto &[client, response] : std::as_const(m_held)) {
            if (client)
                send(client, 7, response);
        }
        m_held.clear();
    }

private:
    QList<std::pair<QPointer<QWebSocket>, QJsonObject>> m_held;

    QWebSocketServer m_server;
    QList<QPointer<QWebSocket>> m_clients;
    QList<QPointer<QWebSocket>> m_identified;
    bool m_active = false;
    bool m_paused = false;
    // Seconds counted up to m_since, or the whole duration while paused.
    double m_base = 0.0;
    // Reading of MonotonicClock from which the running part is counted; of no meaning while
    // paused.
    double m_since = 0.0;
};
