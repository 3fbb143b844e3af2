// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recorder/JVOscRecorderLink.h"

// Ardour's OSC surface: registers for the transport, the position as time and the heartbeat
// (and again whenever Ardour has gone quiet, as a restarted Ardour forgets its surfaces); named
// markers with "/add_marker".
class JVArdourLink : public JVOscRecorderLink
{
    Q_OBJECT

public:
    static constexpr int defaultPort = 3819;
    // Master section with the transport (16), heartbeat (8) and the time (2048, in ms).
    static constexpr int feedback = 16 + 8 + 2048;

    JVArdourLink(const QString &host, int port, QObject *parent = nullptr);

    QString recorderName() const override { return QStringLiteral("Ardour"); }
    bool startsNewFileEachRecording() const override { return false; }
    QString setupHint() const override;
    void addMarker(const QString &title) override;

    // "HH:MM:SS.mmm" as seconds; negative when it is not that.
    static double parseTime(const QString &text);

protected:
    void received(const OscIncomingMessage &message) override;
    void keepAlive() override;
    bool expectsTraffic() const override { return true; }

private:
    void updateTransport();

    bool m_play = false;
    bool m_recordEnabled = false;
};
