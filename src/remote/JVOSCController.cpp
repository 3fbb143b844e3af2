// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/JVOSCController.h"

#include "desktop/SystemLog.h"
#include "document/JVChapterDocument.h"
#include "model/JVTimeText.h"
#include "remote/JVRemoteActions.h"
#include "settings/JVSettingsManager.h"

#include <QCoreApplication>

#include <syslog.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

// Receivers match these addresses as text, so a display set up for one hears nothing more from it
// once it is renamed.
const QString kIsRecording = QStringLiteral("/jv/isRecording");
const QString kLastChapterTitle = QStringLiteral("/jv/lastChapterTitle");
const QString kSelectedChapterTitle = QStringLiteral("/jv/selectedChapterTitle");
const QString kCurrentTime = QStringLiteral("/jv/currentTime");
const QString kCurrentChapterDuration = QStringLiteral("/jv/currentChapterDuration");
const QString kRecorderLinked = QStringLiteral("/jv/recorderLinked");

} // namespace

// The order matters: handlers are installed before applySettings() opens the port, so no message
// arrives unhandled, and the settings signals are connected after that first pass. Signals emitted
// during construction reach no listener yet, so the owner has to read inPort() and
// receivingProblem() itself afterwards.
JVOSCController::JVOSCController(JVRemoteControllerDelegate *delegate,
                                 CurrentDocument currentDocument,
                                 Overrides overrides,
                                 QObject *parent)
    : QObject(parent)
    , JVRemoteController(delegate)
    , m_manager(std::make_unique<OscManager>())
    , m_currentDocument(std::move(currentDocument))
    , m_overrides(std::move(overrides))
{
    m_manager->setMessageHandler(
        [this](const OscIncomingMessage &message) { oscMessageReceived(message); });
    // The handler merely posts the work, which then runs from this object's event loop and not
    // inside the manager's call. Qt discards a post still waiting when this object is destroyed.
    m_manager->setOutputsHandler([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                pushToResolvedOutputs();
                emit outputsChanged();
            },
            Qt::QueuedConnection);
    });
    m_manager->announceOnNetwork(oscPortLabel());
    m_portRetry.setInterval(portRetryIntervalMs);
    connect(&m_portRetry, &QTimer::timeout, this, [this] {
        // The timer is started only after applySettings() has set m_openedPort, so the
        // dereferences hold. With 9000 wanted and 9001 bound, a try that ends on 9001 again stays
        // silent; one that gets 9000 stops the timer and emits.
        const int before = m_manager->receivingPort();
        m_manager->openReceivingPort(*m_openedPort);
        if (m_manager->receivingPort() == *m_openedPort)
            m_portRetry.stop();
        // Checked after the possible stop: an inactive timer here means the wanted port was won.
        if (m_manager->receivingPort() != before || !m_portRetry.isActive())
            emit receivingPortChanged();
    });
    applySettings();

    m_displayTimer.setInterval(displayTimerIntervalMs);
    connect(&m_displayTimer, &QTimer::timeout, this, &JVOSCController::sendTime);
    m_displayTimer.start();

    JVSettingsManager *settings = JVSettingsManager::instance();
    connect(settings, &JVSettingsManager::oscPortChanged, this, &JVOSCController::applySettings);
    connect(settings, &JVSettingsManager::oscOutputsChanged, this, &JVOSCController::applySettings);
    connect(settings,
            &JVSettingsManager::oscAcceptFromNetworkChanged,
            this,
            &JVOSCController::applySettings);
}

JVOSCController::~JVOSCController()
{
    m_displayTimer.stop();
    // Closes the port first: no message may come in while the rest goes away.
    m_manager.reset();
}

// The match is exact, including case. "/jv/newChapter" gives the new chapter identifier; an
// address outside the action table gives nothing.
std::optional<QString> JVOSCController::actionForOSCKey(const QString &address)
{
    if (const JVRemoteAction *action = JVRemoteActions::forOscAddress(address))
        return action->identifier;
    return std::nullopt;
}

void JVOSCController::oscMessageReceived(const OscIncomingMessage &message)
{
    const std::optional<QString> action = actionForOSCKey(message.address);
    if (!action)
        return;
    // A button that sends 1 when pressed and 0 when released acts once, on the press. A message
    // without a value does nothing.
    if (!(message.value && *message.value > 0.0f))
        return;

    // Without a delegate the message ends here, before anything is logged or pushed.
    JVRemoteControllerDelegate *target = delegate();
    if (!target)
        return;
    // The lines go to the log first; the log's thread is woken once the command has run and
    // its status is out, so that the hand-over costs the remote display nothing.
    SystemLog &log = SystemLog::shared();
    log.write(LOG_INFO, QByteArrayLiteral("JVOSCController::oscMessageReceived"), false);
    log.write(LOG_INFO, "m: " + message.description.toUtf8(), false);
    // The delegate can read this through actionWaited() only during the call below; it goes back
    // to 0 so that a later action doesn't inherit it.
    m_actionWaited = message.waited;
    target->remoteControllerReceivedAction(this, *action);
    m_actionWaited = 0.0;
    // The status of this command leaves before anything else (painting) runs.
    flushStatusPush();
    log.wake();
}

void JVOSCController::scheduleStatusPush()
{
    // Every change of one command arrives here, often several times: one push goes out when the
    // command is done (flushStatusPush), or else as the next thing the event loop does.
    if (m_statusPushPending)
        return;
    m_statusPushPending = true;
    // The queued call can't be withdrawn. If flushStatusPush() has already run by then, it finds
    // the pending flag cleared and returns.
    QMetaObject::invokeMethod(this, &JVOSCController::flushStatusPush, Qt::QueuedConnection);
}

void JVOSCController::flushStatusPush()
{
    if (!m_statusPushPending)
        return;
    m_statusPushPending = false;
    const Status status = currentStatus();
    // An empty m_settledStatus never equals a status, so without a settled push the status always
    // goes out. After one, it goes out only if something such as a title has changed since.
    const bool alreadySent = m_settledStatus == status;
    // Cleared even when nothing is sent, since the comparison is valid for one command only.
    m_settledStatus.reset();
    if (!alreadySent)
        sendStatus(status);
}

// Scheduling again even if nothing else changes makes sure that flushStatusPush() runs and clears
// m_settledStatus. The pending flag has to be lowered first, or scheduleStatusPush() would return
// early.
void JVOSCController::pushSettledStatus()
{
    const Status status = currentStatus();
    sendStatus(status);
    m_settledStatus = status;
    // The rest of the command is compared with this when it is done.
    m_statusPushPending = false;
    scheduleStatusPush();
}

void JVOSCController::pushToResolvedOutputs()
{
    // An output given by name is sent to once its name resolved: then it learns the state.
    const std::vector<OscOutputStatus> statuses = m_manager->outputStatuses();
    const auto resolving = std::count_if(statuses.begin(), statuses.end(), [](const auto &status) {
        return status.state == OscOutputStatus::State::Resolving;
    });
    // A drop from 2 to 1 means that a name was settled or its output removed, and schedules a push
    // to every output. A rise, as from 0 to 1, sends nothing.
    if (resolving < m_resolvingOutputs)
        scheduleStatusPush();
    m_resolvingOutputs = resolving;
}

// Sends at once and leaves the pending and settled state alone, so a push already scheduled still
// follows.
void JVOSCController::sendUpdatesStatusInformation()
{
    sendStatus(currentStatus());
}

// With no document, recording is false and both titles are empty. Each callback is tested first
// because calling an empty std::function throws.
JVOSCController::Status JVOSCController::currentStatus() const
{
    const std::shared_ptr<JVChapterDocument> document =
        m_currentDocument ? m_currentDocument() : nullptr;
    Status status;
    status.recording = document && document->isRecording();
    if (document) {
        if (const JVChapterPtr last = document->chapterManager().lastChapter())
            status.lastTitle = last->title();
        if (const JVChapterPtr selected = document->selectedChapter())
            status.selectedTitle = selected->title();
    }
    status.recorderLinked = m_recorderLinked && m_recorderLinked();
    return status;
}

// An idle document produces four messages, a recording one six, because sendTime() adds its two
// only while recording.
void JVOSCController::sendStatus(const Status &status)
{
    sendMessageToAllOutputs(kIsRecording, {status.recording});
    sendMessageToAllOutputs(kLastChapterTitle, {status.lastTitle});
    sendMessageToAllOutputs(kSelectedChapterTitle, {status.selectedTitle});
    sendMessageToAllOutputs(kRecorderLinked, {status.recorderLinked});
    sendTime();
}

void JVOSCController::sendTime()
{
    const std::shared_ptr<JVChapterDocument> document =
        m_currentDocument ? m_currentDocument() : nullptr;
    if (!document || !document->isRecording())
        return;
    // Read once for both texts, so the total and the chapter time describe the same moment.
    const double t = document->currentDuration();

    QString timeText;
    JVTimeText::appendHoursMinutesSeconds(timeText, JVTimeText::truncatedUnsigned(t));
    QString chapterDuration;
    JVChapterManager &chapters = document->chapterManager();
    // Without chapters the duration is still sent, as an empty text.
    if (chapters.count() > 0) {
        if (const JVChapterPtr last = chapters.lastChapter())
            chapterDuration = last->durationToTimestamp(t);
    }
    sendMessageToAllOutputs(kCurrentTime, {timeText});
    sendMessageToAllOutputs(kCurrentChapterDuration, {chapterDuration});
}

void JVOSCController::sendMessageToAllOutputs(const QString &address,
                                              const std::vector<OscArgument> &args)
{
    // The lock is taken for each message, not for a whole status, so the outputs may change
    // between two messages of one push.
    std::shared_lock lock(m_manager->outputsLock());
    m_manager->sendToOutputsLocked(address, args);
}

QString JVOSCController::receivingProblem() const
{
    // No problem is reported before the first opening, when port 0 left the choice to the system,
    // or when the wanted port is the bound one.
    if (!m_openedPort || *m_openedPort <= 0 || m_manager->receivingPort() == *m_openedPort)
        return {};
    const QString why = m_manager->receivingPortError();
    if (m_manager->receivingPort() <= 0)
        return tr("OSC is not receiving. %1").arg(why);
    return tr("%1. Controllers set to port %2 get no answer: Jelvane receives on port %3 until "
              "that port is free, and tries it again every few seconds.")
        .arg(why)
        .arg(*m_openedPort)
        .arg(m_manager->receivingPort());
}

// All three settings signals lead here, so each part finds out for itself whether its value
// changed. With an override of 9000 over a stored 8000, a change of outputs keeps 9000; storing
// 8500 drops the override and opens 8500.
void JVOSCController::applySettings()
{
    const int portSetting = JVSettingsManager::oscPort();
    const QStringList outputsSetting = JVSettingsManager::oscOutputs();
    // The user changing a setting during the run takes over from the command line.
    if (m_seenPortSetting && *m_seenPortSetting != portSetting)
        m_overrides.port.reset();
    if (m_seenOutputsSetting && *m_seenOutputsSetting != outputsSetting)
        m_overrides.outputs.reset();
    m_seenPortSetting = portSetting;
    m_seenOutputsSetting = outputsSetting;

    m_manager->setAcceptFromNetwork(JVSettingsManager::oscAcceptFromNetwork());

    const int port = m_overrides.port.value_or(portSetting);
    // Compares with the port asked for, not the one bound. While a substitute is in use, other
    // settings changes therefore don't reopen it; the retry timer does that.
    if (!m_openedPort || *m_openedPort != port) {
        m_manager->openReceivingPort(port);
        m_openedPort = port;
        // Port 0 accepts whatever the system gives, so it never starts the retries.
        if (port > 0 && m_manager->receivingPort() != port)
            m_portRetry.start();
        else
            m_portRetry.stop();
        emit receivingPortChanged();
    }

    const QStringList outputs = m_overrides.outputs.value_or(outputsSetting);
    if (!m_activeOutputs || *m_activeOutputs != outputs) {
        // Has to be read before m_activeOutputs is assigned below. It is false for the first pass
        // in the constructor, which therefore schedules no push.
        const bool duringTheRun = m_activeOutputs.has_value();
        m_manager->setOutputs(outputs);
        m_activeOutputs = outputs;
        // A display that joins mid-show learns the state now, not at the next change.
        if (duringTheRun)
            scheduleStatusPush();
    }
}
