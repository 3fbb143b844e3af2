// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "osc/OscManager.h"
#include "remote/JVRemoteController.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class JVChapterDocument;

// The OSC control surface: six commands in under "/jv/", the current document's status and
// times out to every output. Lives on the main thread, where the manager delivers messages.
class JVOSCController : public QObject, public JVRemoteController
{
    Q_OBJECT

public:
    // The document the status describes, asked afresh for every push (the application's current
    // or last document); may yield none.
    using CurrentDocument = std::function<std::shared_ptr<JVChapterDocument>()>;

    // For one run, in place of the stored port and outputs (command-line flags). An override
    // holds until the user changes that same setting during the run.
    struct Overrides
    {
        std::optional<int> port;
        std::optional<QStringList> outputs;
    };

    static constexpr int displayTimerIntervalMs = 1000;

    // Opens the receiving port and the outputs from the settings (or the overrides), starts the
    // one-second timer and follows the OSC settings from then on.
    JVOSCController(JVRemoteControllerDelegate *delegate,
                    CurrentDocument currentDocument,
                    Overrides overrides = {},
                    QObject *parent = nullptr);
    ~JVOSCController() override;

    static std::optional<QString> actionForOSCKey(const QString &address);
    // The base of the receiving port's name where it is announced on the network.
    static QString oscPortLabel() { return QStringLiteral("Jelvane"); }

    // The message callback.
    void oscMessageReceived(const OscIncomingMessage &message);
    void sendUpdatesStatusInformation();
    // A document changed: one status push for all the changes of this event.
    void scheduleStatusPush();
    // Sends the scheduled push now, if one is due and says something the settled push of this
    // command did not.
    void flushStatusPush();
    // A command's status is known before the command ends (a new chapter is in the list): it
    // goes out now, and the push that the rest of the command schedules only if it differs.
    void pushSettledStatus();
    void sendTime();
    void sendMessageToAllOutputs(const QString &address, const std::vector<OscArgument> &args);

    // Whether a recorder link leads the clock, sent as "/jv/recorderLinked" in every push.
    void setRecorderLinked(std::function<bool()> linked) { m_recorderLinked = std::move(linked); }

    // Re-reads the port, outputs and accept-from-network settings; reopens the port only when
    // the wanted one changed.
    void applySettings();

    OscManager &manager() { return *m_manager; }
    const OscManager &manager() const { return *m_manager; }
    // The bound receiving port (the system's choice when 0 was asked for).
    int inPort() const { return m_manager->receivingPort(); }
    QTimer &displayTimer() { return m_displayTimer; }
    bool isPortOverridden() const { return m_overrides.port.has_value(); }
    // What the host must know when the wanted port could not be had (controllers set to it get
    // no answer); empty while receiving on it.
    QString receivingProblem() const;
    static constexpr int portRetryIntervalMs = 5000;
    bool areOutputsOverridden() const { return m_overrides.outputs.has_value(); }

signals:
    void receivingPortChanged();
    // An output was added, removed or finished resolving.
    void outputsChanged();

private:
    struct Status
    {
        bool recording = false;
        QString lastTitle;
        QString selectedTitle;
        bool recorderLinked = false;
        bool operator==(const Status &) const = default;
    };
    Status currentStatus() const;
    void sendStatus(const Status &status);
    void pushToResolvedOutputs();

    std::unique_ptr<OscManager> m_manager;
    CurrentDocument m_currentDocument;
    std::function<bool()> m_recorderLinked;
    Overrides m_overrides;
    std::optional<int> m_seenPortSetting;
    std::optional<QStringList> m_seenOutputsSetting;
    std::optional<int> m_openedPort;
    std::optional<QStringList> m_activeOutputs;
    QTimer m_displayTimer;
    // Tries the wanted port again while another program holds it.
    QTimer m_portRetry;
    bool m_statusPushPending = false;
    // What the settled push of the command under way sent.
    std::optional<Status> m_settledStatus;
    // Outputs whose names were still resolving at the last look.
    qsizetype m_resolvingOutputs = 0;
};
