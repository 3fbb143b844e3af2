// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recorder/JVOscRecorderLink.h"

// REAPER's OSC surface with the default pattern: its position from "/time", its transport from
// "/record", "/play", "/pause" and "/stop", and markers through the action "Markers: Insert
// marker at current position".
class JVReaperLink : public JVOscRecorderLink
{
    Q_OBJECT

public:
    static constexpr int defaultListenPort = 9000;
    static constexpr int defaultReaperPort = 8000;
    static constexpr int insertMarkerAction = 40157;

    JVReaperLink(int listenPort, int reaperPort, QObject *parent = nullptr);

    QString recorderName() const override { return QStringLiteral("REAPER"); }
    bool startsNewFileEachRecording() const override { return false; }
    QString setupHint() const override;
    void addMarker(const QString &title) override;

protected:
    void received(const OscIncomingMessage &message) override;
    bool expectsTraffic() const override { return m_record || m_play; }

private:
    void updateTransport();

    bool m_record = false;
    bool m_play = false;
    bool m_pause = false;
};
