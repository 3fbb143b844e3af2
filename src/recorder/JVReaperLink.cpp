// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder/JVReaperLink.h"

#include "osc/OscManager.h"

// Folds REAPER's separate OSC messages into one transport state. received() hands position values
// straight to the base class, while each transport message updates one of three remembered flags,
// from which updateTransport() derives the state anew.
JVReaperLink::JVReaperLink(int listenPort, int reaperPort, QObject *parent)
    : JVOscRecorderLink(listenPort, QStringLiteral("127.0.0.1"), reaperPort, parent)
{
    setFeatures(Feature::Position | Feature::Markers);
}

QString JVReaperLink::setupHint() const
{
    // The ports cross over: REAPER's device port is the one this link listens on.
    return tr("In REAPER: Preferences \u25b8 Control/OSC/web \u25b8 Add \u25b8 OSC, "
              "\u201cConfigure "
              "device IP+local port\u201d, device IP 127.0.0.1, device port %1, local listen "
              "port %2, pattern Default.")
        .arg(listenPort())
        .arg(recorderPort());
}

void JVReaperLink::addMarker(const QString &)
{
    // The action puts an unnamed marker at the play position; REAPER has no name for it here.
    send(QStringLiteral("/action"), {insertMarkerAction});
}

void JVReaperLink::received(const OscIncomingMessage &message)
{
    const QString &address = message.address;
    // A message without a value counts as on; a value of 0 is off.
    const bool on = message.value.value_or(1.0f) > 0.5f;
    if (address == QLatin1String("/time")) {
        if (message.value)
            takePosition(static_cast<double>(*message.value));
        return;
    }
    if (address == QLatin1String("/record"))
        m_record = on;
    else if (address == QLatin1String("/play"))
        m_play = on;
    else if (address == QLatin1String("/pause"))
        m_pause = on;
    else if (address == QLatin1String("/stop") && on)
        m_play = m_pause = false;
    else
        return;
    updateTransport();
}

void JVReaperLink::updateTransport()
{
    // Playing without record stays Stopped, and pause outranks play: record, play and pause all on
    // give Paused.
    Transport next = Transport::Stopped;
    if (m_record && m_pause)
        next = Transport::Paused;
    else if (m_record && m_play)
        next = Transport::Recording;
    takeTransport(next);
}
