// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/JVChapterDocument.h"

#include "core/MonotonicClock.h"
#include "document/JVChapterTableModel.h"
#include "document/JVDocumentEnvironment.h"
#include "settings/JVSettingsManager.h"

#include <QTimer>

#include <algorithm>

// Keeps the document's clock as a stored duration plus a start time, and drives each start and
// stop of a recording together with its undo step. While the clock runs, the reading comes from
// the clock source if one is set, otherwise from the monotonic time elapsed since the start.
// Starts pass through startRecordingUndoably() and stops through stopRecordingUndoably(), which
// register no step for the start or stop; the wrappers around them do. A start may first wait for
// a sound, and m_startSoundPending blocks a second start meanwhile.
double JVChapterDocument::currentDuration() const
{
    // A zero start time means stopped: the stored duration is the reading, and a clock source is
    // not asked.
    if (m_startTime == 0.0)
        return m_duration;
    if (m_clockSource)
        return m_clockSource();
    if (m_stampingTheStart)
        return m_duration;
    return m_duration + (MonotonicClock::now() - m_startTime);
}

JVChapterDocument::WaitedCommand::WaitedCommand(JVChapterDocument &document, double seconds)
    : m_document(document)
    , m_previous(document.m_commandWaited)
{
    // Zero, negative and NaN waits all become 0. The previous value returns when the scope ends,
    // so scopes can nest.
    m_document.m_commandWaited = seconds > 0.0 ? seconds : 0.0;
}

JVChapterDocument::WaitedCommand::~WaitedCommand()
{
    m_document.m_commandWaited = m_previous;
}

JVChapterDocument::ChapterStamp JVChapterDocument::commandStamp() const
{
    const double reading = currentDuration();
    double waited = m_commandWaited;
    if (waited > 0.0 && isRecording() && !m_stampingTheStart)
        // A command that waited out the start counts from the start.
        waited = std::min(waited, std::max(0.0, MonotonicClock::now() - m_startTime));
    else
        waited = 0.0;
    PlistDate date = PlistDate::now();
    date.secondsSinceReferenceDate -= waited;
    return {reading - waited, date};
}

void JVChapterDocument::setClockSource(ClockSource source)
{
    // Bank the old clock's reading before the switch. If a source reading 42 s is removed during a
    // recording, the count goes on from 42.
    if (isRecording()) {
        m_duration = currentDuration();
        m_startTime = MonotonicClock::now();
    }
    m_clockSource = std::move(source);
    m_shownReading = 0.0;
}

void JVChapterDocument::startFollowedRecording(bool automaticChapter)
{
    if (isRecording() || m_startSoundPending)
        return;
    // startRecordingUndoably() reads this flag, so it is set before the call and cleared after it,
    // or later starts would lose their automatic chapter.
    m_automaticChapterSuppressed = !automaticChapter;
    startRecording(MonotonicClock::now());
    m_automaticChapterSuppressed = false;
    emit statusChanged();
}

void JVChapterDocument::stopFollowedRecording(double position)
{
    if (!isRecording()) {
        // Paused already: the recorder's word on where it stands is the last one.
        if (m_duration != position) {
            m_duration = position;
            updateDisplay();
        }
        return;
    }
    const double original = m_duration;
    stopRecording(original, position, m_startTime);
    emit statusChanged();
}

void JVChapterDocument::continueRecording(double reading)
{
    if (isRecording() || m_startSoundPending)
        return;
    m_duration = reading;
    m_automaticChapterSuppressed = true;
    // Called directly, so continuing leaves no undo step.
    startRecordingUndoably(MonotonicClock::now());
    m_automaticChapterSuppressed = false;
    updateDisplay();
    emit statusChanged();
}

void JVChapterDocument::setRecorderStatus(const QString &status, const QString &notice)
{
    if (m_recorderStatus == status && m_recorderNotice == notice)
        return;
    m_recorderStatus = status;
    m_recorderNotice = notice;
    emit recorderStatusChanged();
}

void JVChapterDocument::toggleRecording()
{
    if (isRecording()) {
        // The undo step needs the duration from before this run, so it is saved before the reading
        // overwrites it.
        const double original = m_duration;
        m_duration = currentDuration();
        stopRecording(original, m_duration, m_startTime);
    } else if (m_startSoundPending) {
        // The clock starts when the sound ends; a second press must not start a second run.
    } else if (JVSettingsManager::playSoundBeforeRecording()) {
        beginSoundBeforeStart();
    } else {
        startRecording(MonotonicClock::now());
    }
    emit statusChanged();
}

void JVChapterDocument::beginSoundBeforeStart()
{
    // Set before the sound is requested, since soundDidFinishPlaying() ignores a call that finds
    // it false.
    m_startSoundPending = true;
    // A sound that cannot play, or never reports its end, must not keep the show from starting.
    if (!m_startSoundTimeout) {
        m_startSoundTimeout = std::make_unique<QTimer>();
        m_startSoundTimeout->setSingleShot(true);
        QObject::connect(
            m_startSoundTimeout.get(), &QTimer::timeout, [this] { soundDidFinishPlaying(); });
    }
    m_startSoundTimeout->start(m_startSoundTimeoutMs);

    // The callback may outlive the document, so it checks this token before touching any member.
    std::weak_ptr<bool> alive = m_alive;
    JVDocumentEnvironment::current().playStartSound(JVSettingsManager::audioOutputDevice(),
                                                    [this, alive] {
                                                        const auto a = alive.lock();
                                                        if (a && *a)
                                                            soundDidFinishPlaying();
                                                    });
}

void JVChapterDocument::soundDidFinishPlaying()
{
    // Whichever comes first, the sound's end or the time-out, starts the clock; once.
    if (!m_startSoundPending)
        return;
    m_startSoundPending = false;
    if (m_startSoundTimeout)
        m_startSoundTimeout->stop();
    startRecording(MonotonicClock::now());
    emit statusChanged();
}

// Redo passes the same start time again, so the clock also counts the time spent undone: started
// at 1000, undone at 1005 and redone at 1010, it has run 10 s.
void JVChapterDocument::startRecording(double time)
{
    startRecordingUndoably(time);
    registerUndo([this, time] { undoStartRecording(time); }, QStringLiteral("Start Recording"));
}

void JVChapterDocument::startRecordingUndoably(double time)
{
    m_startTime = time;
    m_shownReading = 0.0;
    if (m_displayTimer)
        m_displayTimer->stop();
    m_displayTimer = std::make_unique<QTimer>();
    m_displayTimer->setInterval(100);
    QObject::connect(m_displayTimer.get(), &QTimer::timeout, [this] { updateDisplay(); });
    m_displayTimer->start();
    // The chapter of the start lies where the clock started, not the microseconds later that
    // taking a template costs (a first chapter at 0.00003 s shows as -00:00:00.499 after a
    // move by -500 ms). A recorder's position is its own word, so a followed clock is asked.
    if (JVSettingsManager::createNewChapterOnStart() && !m_automaticChapterSuppressed) {
        if (m_duration == 0.0 || JVSettingsManager::createNewChapterAfterPause()) {
            m_stampingTheStart = true;
            // Adds nothing while an undo or redo is running, so replaying a start does not create
            // a second chapter.
            addChapterAtCurrentTime();
            m_stampingTheStart = false;
        }
    }
    setRecordItem(true);
    emit recordingChanged(true);
}

void JVChapterDocument::stopRecording(double originalDuration, double newDuration, double startTime)
{
    // Stored before the start time is zeroed, because currentDuration() then falls back to it.
    m_duration = newDuration;
    stopRecordingUndoably();
    registerUndo([=, this] { undoStopRecording(originalDuration, newDuration, startTime); },
                 QStringLiteral("Stop Recording"));
}

void JVChapterDocument::stopRecordingUndoably()
{
    if (m_displayTimer) {
        m_displayTimer->stop();
        m_displayTimer.reset();
    }
    m_startTime = 0.0;
    setRecordItem(false);
    emit recordingChanged(false);
    updateDisplay();
}

void JVChapterDocument::undoStartRecording(double time)
{
    m_startTime = 0.0;
    stopRecordingUndoably();
    registerUndo([this, time] { startRecording(time); }, QStringLiteral("Start Recording"));
}

// Resumes as if the stop never happened: with 60 s stored, a start at 1000 and a stop at 1005,
// undoing at 1010 reads 70 s on the document's own clock.
void JVChapterDocument::undoStopRecording(double originalDuration,
                                          double newDuration,
                                          double startTime)
{
    m_duration = originalDuration;
    startRecordingUndoably(startTime);
    registerUndo([=, this] { stopRecording(originalDuration, newDuration, startTime); },
                 QStringLiteral("Start Recording"));
}
