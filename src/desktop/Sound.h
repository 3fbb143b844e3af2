// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

class QSoundEffect;

// Plays a short sound on an output device and reports its end, also when it cannot play at
// all, so that whoever waits for it (the recording clock) is never left waiting.
class Sound : public QObject
{
    Q_OBJECT

public:
    using Finished = std::function<void()>;

    // The application's start sound.
    static QUrl startSoundSource();
    // A sound whose end is never reported is given up after this long.
    static constexpr int giveUpAfterMs = 10000;

    explicit Sound(const QUrl &source = startSoundSource(), QObject *parent = nullptr);
    // A sound still playing stops; its finished callback is dropped uncalled.
    ~Sound() override;

    // Plays on the output whose id is deviceId, on the default output when there is none or no
    // such device. Calls finished once, from the event loop, when the sound has ended or
    // cannot play (no output, no sound server, source not loadable). Playing again before
    // that ends the earlier playback first and calls its finished at once.
    void play(const std::optional<QString> &deviceId, Finished finished);
    bool isPlaying() const { return static_cast<bool>(m_finished); }

    // Plays the start sound with a Sound that deletes itself once finished was called.
    static void playStartSound(const std::optional<QString> &deviceId, Finished finished);

private:
    void finishLater();
    void finish();
    void dropEffect();

    QUrl m_source;
    QSoundEffect *m_effect = nullptr;
    QTimer m_giveUp;
    Finished m_finished;
    // Tells a queued finish from an earlier playback apart from the current one.
    quint64 m_playback = 0;
};
