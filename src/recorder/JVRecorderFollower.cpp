// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder/JVRecorderFollower.h"

#include "core/JVLogging.h"
#include "core/MonotonicClock.h"
#include "document/JVChapterDocument.h"
#include "document/JVChapterTableModel.h"

#include <algorithm>
#include <cmath>

namespace {

// A chapter further than this from the recorder's position was not just set (an undo, a paste).
constexpr double kJustSetSeconds = 1.0;
// A file whose count starts below the split by this much restarted the count at 0.
constexpr double kRestartedCountSeconds = 0.5;
// A recording the link finds under way at this position or later was not just started.
constexpr double kUnderWaySeconds = 1.0;
// How far a document's own clock may have run ahead of the recording it followed (its clock ran
// on by itself while the link was away).
constexpr double kRunAheadSeconds = 2.0;
// A report this far behind the followed position is another recording (OBS counts each
// recording's duration on, also across pauses; a correction is milliseconds).
constexpr double kOtherRecordingSeconds = 2.0;

} // namespace

// Keeps a chapter document's clock in step with an external recorder. Signals from the link drive
// m_position, the estimate of the recorder's own count; the followed document reads it, less
// m_offset, through the clock source that follow() installs. Starts, pauses, splits and late
// reports start or stop the document's recording, and chapters set during it go back to the
// recorder as markers. The document is held weakly, so it can disappear at any time, and each
// handler locks it anew. Failed links are reopened after growing delays.
JVRecorderFollower::JVRecorderFollower(CurrentDocument currentDocument,
                                       NewDocument newDocument,
                                       QObject *parent)
    : QObject(parent)
    , m_currentDocument(std::move(currentDocument))
    , m_newDocument(std::move(newDocument))
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (m_link)
            m_link->open();
    });
}

JVRecorderFollower::~JVRecorderFollower()
{
    // The document may live on, and its clock source and chapter connection refer to this object.
    unfollow();
}

void JVRecorderFollower::setRetryDelays(int initialMs, int maximumMs)
{
    m_initialRetryMs = initialMs;
    m_maximumRetryMs = maximumMs;
    m_nextRetryMs = initialMs;
}

void JVRecorderFollower::setLink(std::unique_ptr<JVRecorderLink> link)
{
    // A retry left over from the old link would otherwise open the new one a second time.
    m_retry.stop();
    // The clock keeps its reading and runs on by itself.
    unfollow();
    m_link = std::move(link);
    m_nextRetryMs = m_initialRetryMs;
    m_markerRefusal.clear();
    if (m_link) {
        JVRecorderLink *l = m_link.get();
        connect(l, &JVRecorderLink::stateChanged, this, &JVRecorderFollower::linkStateChanged);
        connect(l, &JVRecorderLink::started, this, &JVRecorderFollower::started);
        connect(l, &JVRecorderLink::paused, this, &JVRecorderFollower::paused);
        connect(l, &JVRecorderLink::resumed, this, &JVRecorderFollower::resumed);
        connect(l, &JVRecorderLink::stopped, this, &JVRecorderFollower::stopped);
        connect(l, &JVRecorderLink::positionReported, this, &JVRecorderFollower::positionReported);
        connect(l, &JVRecorderLink::fileChanged, this, &JVRecorderFollower::fileChanged);
        connect(l, &JVRecorderLink::markerRefused, this, [this](const QString &message) {
            qCWarning(lcRecorder) << message;
            if (!m_markerRefusal.isEmpty())
                return;
            m_markerRefusal = message;
            emit statusChanged();
        });
        // Opened after all signals are connected, so that a state set within open() is not missed.
        m_link->open();
    }
    emit statusChanged();
}

void JVRecorderFollower::expectRecordingIn(const std::shared_ptr<JVChapterDocument> &document,
                                           const QString &recorderName)
{
    if (!m_followed.expired())
        return;
    m_lastFollowed = document;
    m_lastFollowedRecorder = recorderName;
}

bool JVRecorderFollower::isLinked() const
{
    return m_link && m_link->state() == JVRecorderLink::State::Connected;
}

double JVRecorderFollower::position(double t) const
{
    // The offset is the recorder's count at which this document begins: a count of 3605 with an
    // offset of 3600 reads as 5 seconds.
    return m_position.at(t) - m_offset;
}

QString JVRecorderFollower::statusFor(const JVChapterDocument *document) const
{
    if (!m_link)
        return {};
    if (!isLinked())
        return tr("not following");
    const QString name = m_link->recorderName();
    if (document && document == m_followed.lock().get()) {
        switch (m_link->transport()) {
        case JVRecorderLink::Transport::Recording:
            return tr("%1 \u25cf REC").arg(name);
        case JVRecorderLink::Transport::Paused:
            return tr("%1 paused").arg(name);
        case JVRecorderLink::Transport::Stopped:
            return tr("%1 stopped").arg(name);
        }
    }
    return tr("%1 ready").arg(name);
}

bool JVRecorderFollower::holdsRecording(const JVChapterDocument &document)
{
    // Any one of these is enough, so a document with just a chapter in it is not reused either.
    return document.isRecording() || document.currentDuration() != 0.0 ||
           document.chapterManager().count() > 0;
}

void JVRecorderFollower::linkStateChanged(JVRecorderLink::State state)
{
    switch (state) {
    case JVRecorderLink::State::Connected:
        // Once connected, the next loss starts again from the shortest delay.
        m_nextRetryMs = m_initialRetryMs;
        break;
    case JVRecorderLink::State::Unreachable:
    case JVRecorderLink::State::Lost:
        scheduleRetry();
        break;
    // Refused gets no retry, as trying again would not change a wrong password or a taken port.
    default:
        break;
    }
    emit statusChanged();
}

void JVRecorderFollower::scheduleRetry()
{
    m_retry.start(m_nextRetryMs);
    // With delays of 1000 and 5000 ms the waits are 1000, 2000, 4000, then 5000 each time.
    m_nextRetryMs = std::min(m_nextRetryMs * 2, m_maximumRetryMs);
}

void JVRecorderFollower::follow(const std::shared_ptr<JVChapterDocument> &document, double offset)
{
    // Following the same document again changes just its offset; a second connection would send
    // each marker twice.
    if (document.get() != m_followed.lock().get()) {
        unfollow();
        m_followed = document;
        JVChapterDocument *d = document.get();
        m_chapterConnection = connect(
            d->chapterModel(),
            &QAbstractItemModel::rowsInserted,
            this,
            [this, d](const QModelIndex &, int first, int last) { chapterAdded(d, first, last); });
    }
    m_offset = offset;
    m_offsetUnconfirmed = false;
    // The lambda uses this object, so it must be taken back with unfollow() before the object
    // goes.
    document->setClockSource([this] { return position(MonotonicClock::now()); });
}

void JVRecorderFollower::unfollow()
{
    disconnect(m_chapterConnection);
    if (const auto document = m_followed.lock())
        document->setClockSource(nullptr);
    if (!m_followed.expired()) {
        m_lastFollowed = m_followed;
        m_lastFollowedRecorder = m_link ? m_link->recorderName() : QString();
    }
    m_followed.reset();
    m_offset = 0.0;
}

void JVRecorderFollower::started(double position)
{
    const double now = MonotonicClock::now();
    std::shared_ptr<JVChapterDocument> target = m_followed.lock();
    if (target && target->isRecording() && target->hasClockSource()) {
        // Already running in step (seen in a report first): the next report corrects.
        return;
    }
    m_markerRefusal.clear();
    bool automaticChapter = true;
    const auto previous = m_lastFollowed.lock();
    if (m_link->startsNewFileEachRecording() && !target && previous &&
        m_lastFollowedRecorder == m_link->recorderName() && position >= kUnderWaySeconds &&
        previous->currentDuration() <= position + kRunAheadSeconds) {
        // The link was replaced (new settings after a refusal, or a new start of the program)
        // while the recording this document followed went on: it goes on in the document, with
        // no chapter of a start.
        target = previous;
        automaticChapter = false;
    } else if (m_link->startsNewFileEachRecording()) {
        // One document per file: a document that holds another recording's times stays as it
        // is, and the show goes on in a new one.
        target = m_currentDocument ? m_currentDocument() : nullptr;
        if (target && holdsRecording(*target)) {
            if (target->isRecording())
                target->toggleRecording();
            target = m_newDocument ? m_newDocument(target, false) : nullptr;
        }
    } else if (!target) {
        target = m_currentDocument ? m_currentDocument() : nullptr;
    }
    if (!target)
        return;
    m_position.reset(position, now, true);
    follow(target, 0.0);
    target->startFollowedRecording(automaticChapter);
    emit statusChanged();
}

void JVRecorderFollower::paused()
{
    const double now = MonotonicClock::now();
    // Frozen first, so the time handed to the document is the one the clock goes on showing.
    m_position.setRunning(false, now);
    if (const auto document = m_followed.lock())
        document->stopFollowedRecording(position(now));
    emit statusChanged();
}

void JVRecorderFollower::resumed()
{
    const double now = MonotonicClock::now();
    const auto document = m_followed.lock();
    if (!document) {
        // With no document to go on with, a resume counts as a start from the current estimate.
        started(m_position.at(now));
        return;
    }
    m_position.setRunning(true, now);
    document->startFollowedRecording();
    emit statusChanged();
}

void JVRecorderFollower::stopped()
{
    paused();
}

void JVRecorderFollower::positionReported(double seconds,
                                          double at,
                                          JVRecorderLink::Transport transport)
{
    const auto document = m_followed.lock();
    bool countRestarted = false;
    if (m_offsetUnconfirmed && transport == JVRecorderLink::Transport::Recording) {
        m_offsetUnconfirmed = false;
        if (seconds + kRestartedCountSeconds < m_offset) {
            m_offset = 0.0;
            countRestarted = true;
        }
    }
    switch (transport) {
    case JVRecorderLink::Transport::Recording:
        if (document && m_link->startsNewFileEachRecording() && m_position.isRunning() &&
            !countRestarted && seconds + kOtherRecordingSeconds < m_position.at(at)) {
            // The recorder began another recording while the link was away: the document
            // keeps the one it holds, and the new one goes on in a document of its own.
            if (document->isRecording())
                document->stopFollowedRecording(position(at));
            unfollow();
            m_lastFollowed.reset();
            started(seconds);
            return;
        }
        if (!m_position.isRunning())
            m_position.reset(seconds, at, true);
        else
            m_position.report(seconds, at);
        // A clock the host paused here stays paused: only the recorder's own start, pause and
        // resume (the transport signals) run it, so a report never stamps a chapter of a start.
        break;
    case JVRecorderLink::Transport::Paused:
        m_position.reset(seconds, at, false);
        if (document)
            document->stopFollowedRecording(position(at));
        break;
    case JVRecorderLink::Transport::Stopped:
        // A stopped output reports 0: the clock keeps where the recording ended.
        m_position.setRunning(false, at);
        if (document && document->isRecording())
            document->stopFollowedRecording(position(at));
        break;
    }
}

void JVRecorderFollower::fileChanged()
{
    const auto previous = m_followed.lock();
    if (!previous || !previous->isRecording() || !m_newDocument)
        return;
    // Read once, so that the old document ends and the new one begins at the same instant, with no
    // gap or overlap.
    const double split = m_position.at(MonotonicClock::now());
    // The split is in the recorder's count and the document needs its own time: a split at 1500
    // with an offset of 600 ends it at 900.
    previous->stopFollowedRecording(split - m_offset);
    const auto next = m_newDocument(previous, true);
    if (!next)
        return;
    // follow() clears m_offsetUnconfirmed, so the flag has to be set after this call.
    follow(next, split);
    // Whether the recorder counts the new file from 0 or on from the split shows in its next
    // report.
    m_offsetUnconfirmed = true;
    next->startFollowedRecording(false);
    emit statusChanged();
}

void JVRecorderFollower::chapterAdded(JVChapterDocument *document, int first, int last)
{
    if (!m_mirroring || !isLinked() || !document->isRecording())
        return;
    // Undo and redo also insert rows, but those chapters were not set just now.
    if (document->undoManager().isUndoing() || document->undoManager().isRedoing())
        return;
    // Chapter times are in the document's own time, so the offset must be taken off here as well.
    const double now = position(MonotonicClock::now());
    for (int row = first; row <= last; ++row) {
        const JVChapterPtr chapter = document->chapterManager().chapterAtIndex(row);
        // At position 42.0 a chapter at 41.8 is sent on as a marker, while one pasted at 10.0 is
        // not, since the recorder could just mark where it stands now.
        if (chapter && std::abs(chapter->timeStamp() - now) < kJustSetSeconds)
            m_link->addMarker(chapter->title());
    }
}
