// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/Sound.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QSoundEffect>

#include <utility>

// The sound lives in a static library, whose resource initialiser the linker would drop.
static void initSoundResources()
{
    Q_INIT_RESOURCE(sounds);
}

namespace {

QAudioDevice outputFor(const std::optional<QString> &deviceId)
{
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    if (deviceId) {
        for (const QAudioDevice &device : outputs) {
            if (QString::fromUtf8(device.id()) == *deviceId)
                return device;
        }
    }
    if (outputs.isEmpty())
        return {};
    const QAudioDevice fallback = QMediaDevices::defaultAudioOutput();
    return fallback.isNull() ? outputs.first() : fallback;
}

} // namespace

QUrl Sound::startSoundSource()
{
    return QUrl(QStringLiteral("qrc:/sounds/beep.wav"));
}

Sound::Sound(const QUrl &source, QObject *parent)
    : QObject(parent)
    , m_source(source)
{
    initSoundResources();
    m_giveUp.setSingleShot(true);
    connect(&m_giveUp, &QTimer::timeout, this, &Sound::finish);
}

Sound::~Sound()
{
    m_finished = {};
    dropEffect();
}

void Sound::play(const std::optional<QString> &deviceId, Finished finished)
{
    finish();
    m_finished = std::move(finished);
    ++m_playback;

    const QAudioDevice device = outputFor(deviceId);
    if (device.isNull()) {
        // Without a server QSoundEffect plays into nothing and ends only seconds later.
        finishLater();
        return;
    }
    m_effect = new QSoundEffect(device, this);
    connect(m_effect, &QSoundEffect::playingChanged, this, [this] {
        if (!m_effect->isPlaying())
            finishLater();
    });
    // An unreadable source goes to Error and never stops "playing".
    connect(m_effect, &QSoundEffect::statusChanged, this, [this] {
        if (m_effect->status() == QSoundEffect::Error)
            finishLater();
    });
    m_giveUp.start(giveUpAfterMs);
    m_effect->setSource(m_source);
    m_effect->play();
}

void Sound::playStartSound(const std::optional<QString> &deviceId, Finished finished)
{
    // Owned by the application so that a sound still playing at exit is freed with it.
    auto *sound = new Sound(startSoundSource(), QCoreApplication::instance());
    sound->play(deviceId, [sound, finished = std::move(finished)] {
        sound->deleteLater();
        if (finished)
            finished();
    });
}

void Sound::finishLater()
{
    QTimer::singleShot(0, this, [this, playback = m_playback] {
        if (playback == m_playback)
            finish();
    });
}

void Sound::finish()
{
    m_giveUp.stop();
    dropEffect();
    if (!m_finished)
        return;
    const Finished finished = std::exchange(m_finished, {});
    finished();
}

void Sound::dropEffect()
{
    if (!m_effect)
        return;
    // Disconnected first: stopping emits playingChanged, which must not end the next playback.
    m_effect->disconnect(this);
    m_effect->stop();
    m_effect->deleteLater();
    m_effect = nullptr;
}
