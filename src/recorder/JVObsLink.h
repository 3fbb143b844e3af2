// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recorder/JVRecorderLink.h"

#include <QHash>
#include <QJsonObject>
#include <QTimer>
#include <QWebSocket>

// OBS Studio through obs-websocket 5 (JSON over a WebSocket): identifies with the password,
// follows the recording's state and file splits from events, polls the recorded duration about
// once a second, and writes chapters with CreateRecordChapter where OBS offers it (5.5 on).
class JVObsLink : public JVRecorderLink
{
    Q_OBJECT

public:
    static constexpr int defaultPort = 4455;
    static constexpr int defaultPollIntervalMs = 1000;
    // A poll left unanswered this long (seconds) counts as a lost link.
    static constexpr double answerTimeout = 3.0;
    // General (1) | Outputs (64): ExitStarted, RecordStateChanged, RecordFileChanged.
    static constexpr int eventSubscriptions = 65;

    JVObsLink(const QString &host, int port, const QString &password, QObject *parent = nullptr);
    ~JVObsLink() override;

    QString recorderName() const override { return QStringLiteral("OBS"); }
    bool startsNewFileEachRecording() const override { return true; }
    QString setupHint() const override;
    void open() override;
    void close() override;
    void addMarker(const QString &title) override;
    void requestPosition() override;

    void setPollIntervalMs(int ms) { m_poll.setInterval(ms); }
    // Status polls sent and not yet answered.
    int unansweredPolls() const { return static_cast<int>(m_statusPolls.size()); }
    // The authentication string for a Hello's salt and challenge.
    static QString
    authentication(const QString &password, const QString &salt, const QString &challenge);

private:
    void textReceived(const QString &text);
    void hello(const QJsonObject &d);
    void response(const QJsonObject &d);
    void handleObsEvent(const QJsonObject &d);
    void disconnected();
    void sendRequest(const QString &type, const QJsonObject &data = {});
    void checkAnswers();

    QString m_host;
    int m_port;
    QString m_password;
    QWebSocket m_socket;
    QTimer m_poll;
    QTimer m_watchdog;
    bool m_identified = false;
    bool m_closing = false;
    bool m_lostPending = false;
    quint64 m_nextRequest = 0;
    // Status polls on the way: request id -> local time sent.
    QHash<QString, double> m_statusPolls;
    bool m_refusalReported = false;
};
