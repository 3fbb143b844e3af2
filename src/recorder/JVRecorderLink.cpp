// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder/JVRecorderLink.h"

#include "core/JVLogging.h"

#include <QStringList>

#include <cmath>

namespace {

// Keeps the connection and transport state of a recorder link and turns changes into signals.
// setState() and setTransport() drop repeats and store the new value before emitting, so a slot
// that asks the link already reads the new state. describeState() builds its text from what is
// stored.
constexpr double kLongestRecordingSeconds = 7 * 24 * 3600.0;

} // namespace

bool JVRecorderLink::isPlausiblePosition(double seconds)
{
    // The upper bound is exclusive: 604800 seconds is rejected.
    return std::isfinite(seconds) && seconds >= 0.0 && seconds < kLongestRecordingSeconds;
}

QString JVRecorderLink::describeState() const
{
    switch (m_state) {
    case State::Idle:
        return tr("Not connected");
    case State::Connecting:
        return m_stateMessage.isEmpty() ? tr("Connecting to %1\u2026").arg(recorderName())
                                        : m_stateMessage;
    case State::Connected: {
        // A known version replaces the recorder's name in the text.
        QString text = m_version.isEmpty() ? tr("Connected to %1").arg(recorderName())
                                           : tr("Connected to %1").arg(m_version);
        QStringList offers;
        if (m_features.testFlag(Feature::Chapters))
            offers << tr("chapters in the recording");
        // Named markers hide plain ones, so a link with both flags lists markers once.
        if (m_features.testFlag(Feature::NamedMarkers))
            offers << tr("named markers");
        else if (m_features.testFlag(Feature::Markers))
            offers << tr("markers");
        if (m_features.testFlag(Feature::FileSplits))
            offers << tr("file splits");
        if (!offers.isEmpty())
            text += QStringLiteral("; ") + offers.join(QStringLiteral(", "));
        else if (recorderName() == QLatin1String("OBS"))
            text += tr("; no chapters (needs OBS 30.2 or later)");
        return text;
    }
    case State::Unreachable:
    case State::Lost:
    case State::Refused:
        return m_stateMessage;
    }
    return {};
}

void JVRecorderLink::setState(State state, const QString &message)
{
    // The same state with a different message still counts as a change and is emitted.
    if (m_state == state && m_stateMessage == message)
        return;
    m_state = state;
    m_stateMessage = message;
    qCInfo(lcRecorder) << recorderName() << static_cast<int>(state) << message;
    emit stateChanged(state, message);
}

void JVRecorderLink::setTransport(Transport transport, double position)
{
    const Transport before = m_transport;
    if (before == transport)
        return;
    m_transport = transport;
    switch (transport) {
    case Transport::Recording:
        // Only a start from Stopped carries the position; Paused to Recording emits resumed() and
        // drops it.
        if (before == Transport::Paused)
            emit resumed();
        else
            emit started(position);
        break;
    case Transport::Paused:
        emit paused();
        break;
    case Transport::Stopped:
        emit stopped();
        break;
    }
}
