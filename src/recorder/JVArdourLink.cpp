// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder/JVArdourLink.h"

#include "osc/OscManager.h"

#include <QRegularExpression>

// Follows Ardour over OSC. keepAlive() asks for feedback as long as the link is not connected, and
// received() turns the answers into positions and transport states for the base class. Play and
// record enable come in separate messages, so m_play and m_recordEnabled keep the latest of each
// and updateTransport() combines them.
JVArdourLink::JVArdourLink(const QString &host, int port, QObject *parent)
    : JVOscRecorderLink(0, host, port, parent)
{
    setFeatures(Feature::Position | Feature::Markers | Feature::NamedMarkers);
}

QString JVArdourLink::setupHint() const
{
    return tr("In Ardour: Preferences \u25b8 Control Surfaces \u25b8 enable OSC (port %1, reply "
              "port mode Auto) with a session open; Jelvane registers itself.")
        .arg(recorderPort());
}

// Gives seconds, or -1.0 for text it cannot read: "01:02:03.5" is 3600 + 120 + 3 + 0.5 = 3723.5.
double JVArdourLink::parseTime(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(-?)(\\d+):(\\d{2}):(\\d{2})(?:\\.(\\d{1,3}))?$"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return -1.0;
    // Padded to milliseconds, so "5" becomes 500 and "05" becomes 050.
    QString fraction = m.captured(5);
    while (fraction.size() < 3)
        fraction += QLatin1Char('0');
    const double seconds = m.captured(2).toDouble() * 3600.0 + m.captured(3).toDouble() * 60.0 +
                           m.captured(4).toDouble() + fraction.toDouble() / 1000.0;
    // A negative time matches the pattern but is reported as -1.0 like unreadable text, so
    // received() drops it.
    return m.captured(1).isEmpty() ? seconds : -1.0;
}

void JVArdourLink::keepAlive()
{
    // Until Ardour answers, and whenever it went quiet: bank 0, strip types 159, the feedback,
    // gain mode 0, pages 0, reply port 0 = back to this socket.
    if (state() != State::Connected)
        send(QStringLiteral("/set_surface"), {0, 159, feedback, 0, 0, 0, 0});
}

void JVArdourLink::addMarker(const QString &title)
{
    // An untitled marker is sent with no argument, not with an empty one.
    if (title.isEmpty())
        send(QStringLiteral("/add_marker"));
    else
        send(QStringLiteral("/add_marker"), {title});
}

void JVArdourLink::received(const OscIncomingMessage &message)
{
    const QString &address = message.address;
    // A message without a number counts as off.
    const bool on = message.value.value_or(0.0f) > 0.5f;
    if (address == QLatin1String("/position/time")) {
        const double seconds = message.text ? parseTime(*message.text) : -1.0;
        // A time that cannot be used leaves the last position standing.
        if (seconds >= 0)
            takePosition(seconds);
        return;
    }
    // Play sets the flag both ways, but a stop message counts only when on; stop with 0 changes
    // nothing.
    if (address == QLatin1String("/transport_play"))
        m_play = on;
    else if (address == QLatin1String("/transport_stop") && on)
        m_play = false;
    else if (address == QLatin1String("/rec_enable_toggle"))
        m_recordEnabled = on;
    else
        return;
    updateTransport();
}

void JVArdourLink::updateTransport()
{
    // Playing without record enable is passed on as Stopped; Recording needs both flags.
    takeTransport(m_play && m_recordEnabled ? Transport::Recording : Transport::Stopped);
}
