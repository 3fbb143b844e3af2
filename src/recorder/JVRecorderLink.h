// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFlags>
#include <QObject>
#include <QString>

// A connection to the program that records the show (OBS Studio, REAPER, Ardour): how it
// stands, what the recorder's transport does and where it stands, and the markers sent to it.
// Positions are seconds in what the recorder writes; local times are MonotonicClock seconds.
class JVRecorderLink : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Idle,
        Connecting,
        Connected,
        // Not there (yet): tried again with a growing delay.
        Unreachable,
        // Went away after being connected: tried again with a growing delay.
        Lost,
        // Said no (wrong password, protocol version, session ended): not tried again until the
        // settings change.
        Refused,
    };
    enum class Transport { Stopped, Recording, Paused };
    enum class Feature {
        Position = 1,
        // Chapters written into the recording itself (OBS Hybrid MP4).
        Chapters = 2,
        // Markers on the recorder's timeline (REAPER, Ardour); named ones carry the title.
        Markers = 4,
        NamedMarkers = 8,
        FileSplits = 16,
    };
    Q_DECLARE_FLAGS(Features, Feature)

    using QObject::QObject;

    // "OBS", "REAPER", "Ardour".
    virtual QString recorderName() const = 0;
    // True when every recording is a file of its own starting at 0 (OBS); false when positions
    // are places on one timeline that later takes share (a DAW session).
    virtual bool startsNewFileEachRecording() const = 0;
    // How the user sets the recorder up for this link, in one line.
    virtual QString setupHint() const = 0;
    virtual void open() = 0;
    virtual void close() = 0;
    // A marker or chapter at the recorder's current position.
    virtual void addMarker(const QString &title) = 0;
    // Asks for the position now, where the recorder answers questions (OBS).
    virtual void requestPosition() {}

    State state() const { return m_state; }
    QString stateMessage() const { return m_stateMessage; }
    Features features() const { return m_features; }
    // What the recorder says it is, e.g. "OBS 30.2.2 / obs-websocket 5.5.2"; empty until known.
    QString recorderVersion() const { return m_version; }
    Transport transport() const { return m_transport; }
    // "Connected to OBS 30.2.2 / obs-websocket 5.5.2; chapters in the file, file splits".
    QString describeState() const;

signals:
    void stateChanged(JVRecorderLink::State state, const QString &message);
    // A recording began at this position (0 for a new file).
    void started(double position);
    void paused();
    void resumed();
    void stopped();
    // The recorder stood at `seconds` at local time `at`, its transport as given.
    void positionReported(double seconds, double at, JVRecorderLink::Transport transport);
    // The recorder went on in a new file (a split); the position goes on as it reports it.
    void fileChanged(const QString &path);
    // A marker or chapter was refused; the message says why.
    void markerRefused(const QString &message);

protected:
    // A position a recorder can stand at: finite, not negative, short of a week. Anything else
    // (a NaN from a broken surface, a wild count) is dropped before it can reach a chapter.
    static bool isPlausiblePosition(double seconds);
    void setState(State state, const QString &message = {});
    void setFeatures(Features features) { m_features = features; }
    void setRecorderVersion(const QString &version) { m_version = version; }
    // Emits the transport signals for a change.
    void setTransport(Transport transport, double position);

private:
    State m_state = State::Idle;
    QString m_stateMessage;
    Features m_features;
    QString m_version;
    Transport m_transport = Transport::Stopped;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(JVRecorderLink::Features)
