// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioTestSupport.h"

#include "desktop/Sound.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>
#include <functional>

namespace {

// How long an event wait took; negative when what it waited for never came.
qint64 msUntil(const std::function<bool()> &condition)
{
    QElapsedTimer clock;
    clock.start();
    return jvtest::waitUntil(condition) ? clock.elapsed() : -1;
}

QStringList pactlLines(const QStringList &arguments)
{
    QProcess pactl;
    pactl.start(QStringLiteral(JELVANE_PACTL), arguments);
    if (!pactl.waitForFinished(jvtest::kDefaultDeadlineMs))
        return {};
    return QString::fromUtf8(pactl.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Sink index (as text) by sink name.
QMap<QString, QString> sinkIndexes()
{
    QMap<QString, QString> indexes;
    for (const QString &line : pactlLines({"list", "short", "sinks"})) {
        const QStringList fields = line.split('\t');
        if (fields.size() > 1)
            indexes.insert(fields.at(1), fields.at(0));
    }
    return indexes;
}

// The sinks that streams are playing on right now.
QSet<QString> sinksInUse()
{
    QSet<QString> sinks;
    for (const QString &line : pactlLines({"list", "short", "sink-inputs"})) {
        const QStringList fields = line.split('\t');
        if (fields.size() > 1)
            sinks.insert(fields.at(1));
    }
    return sinks;
}

// A tone long enough to be seen playing by pactl, which a busy machine runs slowly: the start
// beep may be over between two looks.
QUrl longTone(const QTemporaryDir &dir)
{
    constexpr int rate = 22050;
    constexpr int samples = rate * 2;
    const auto le = [](QByteArray &out, quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    QByteArray wav("RIFF");
    le(wav, 36 + samples * 2, 4);
    wav += "WAVEfmt ";
    le(wav, 16, 4);
    le(wav, 1, 2); // PCM
    le(wav, 1, 2); // mono
    le(wav, rate, 4);
    le(wav, rate * 2, 4);
    le(wav, 2, 2);
    le(wav, 16, 2);
    wav += "data";
    le(wav, samples * 2, 4);
    for (int i = 0; i < samples; ++i)
        le(wav, static_cast<quint16>(static_cast<qint16>(8000 * std::sin(i * 0.125))), 2);
    QFile file(dir.filePath(QStringLiteral("tone.wav")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size());
    return QUrl::fromLocalFile(file.fileName());
}

struct PlayCase
{
    const char *name;
    std::optional<QString> deviceId;
    const char *expectedSink;
};

TEST(SoundWithPulseAudio, PlaysOnTheChosenSinkAndReportsTheEndOnce)
{
    JV_REQUIRE_SOUND_SERVER("pulseaudio");
    // The default sink is b; a is the first.
    const PlayCase cases[] = {
        {"chosen first sink", QStringLiteral("a"), "a"},
        {"chosen default sink", QStringLiteral("b"), "b"},
        {"no choice", std::nullopt, "b"},
        {"unplugged choice", QStringLiteral("usb-headset"), "b"},
    };
    const QMap<QString, QString> indexes = sinkIndexes();
    ASSERT_TRUE(indexes.contains("a") && indexes.contains("b"));
    const QTemporaryDir dir;
    const QUrl tone = longTone(dir);
    for (const PlayCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The stream of the case before must be gone, or it would count for this one.
        ASSERT_TRUE(jvtest::waitUntil([] { return sinksInUse().isEmpty(); }));
        Sound sound(tone);
        int finished = 0;
        QSet<QString> used;
        sound.play(c.deviceId, [&] { ++finished; });
        const qint64 took = msUntil([&] {
            used += sinksInUse();
            return finished > 0;
        });
        ASSERT_GE(took, 0) << "no end reported";
        EXPECT_EQ(finished, 1);
        EXPECT_LT(took, Sound::giveUpAfterMs) << "the end came from the sound, not the give-up";
        EXPECT_EQ(used, QSet<QString>{indexes.value(c.expectedSink)});
        jvtest::runEventLoopFor(200);
        EXPECT_EQ(finished, 1) << "finished is called once";
        EXPECT_FALSE(sound.isPlaying());
    }
}

TEST(SoundWithPulseAudio, UnloadableSourceFinishesPromptly)
{
    JV_REQUIRE_SOUND_SERVER("pulseaudio");
    Sound sound(QUrl(QStringLiteral("qrc:/sounds/missing.wav")));
    int finished = 0;
    sound.play(QStringLiteral("a"), [&] { ++finished; });
    const qint64 took = msUntil([&] { return finished > 0; });
    ASSERT_GE(took, 0) << "no end reported";
    EXPECT_LT(took, Sound::giveUpAfterMs) << "the end came from the give-up";
    EXPECT_EQ(finished, 1);
}

TEST(SoundWithPulseAudio, PlayingAgainEndsTheEarlierPlaybackFirst)
{
    JV_REQUIRE_SOUND_SERVER("pulseaudio");
    Sound sound;
    QStringList order;
    sound.play(QStringLiteral("a"), [&] { order << "first"; });
    sound.play(QStringLiteral("b"), [&] { order << "second"; });
    EXPECT_EQ(order, QStringList{"first"});
    ASSERT_TRUE(jvtest::waitUntil([&] { return order.size() > 1; }));
    jvtest::runEventLoopFor(200);
    EXPECT_EQ(order, (QStringList{"first", "second"}));
}

TEST(SoundWithPulseAudio, StartSoundCleansUpAfterItself)
{
    JV_REQUIRE_SOUND_SERVER("pulseaudio");
    // What earlier tests dropped outside any event loop (the sound effect's own parts) is
    // deleted only on request, and until then holds up the deletions that follow.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int finished = 0;
    Sound::playStartSound(QStringLiteral("a"), [&] { ++finished; });
    ASSERT_TRUE(jvtest::waitUntil([&] { return finished > 0; }));
    EXPECT_EQ(finished, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(QCoreApplication::instance()->findChildren<Sound *>().isEmpty());
}

TEST(SoundWithoutSoundServer, StillReportsTheEndPromptly)
{
    JV_REQUIRE_SOUND_SERVER("none");
    // The clock waits for this call: without it a show could not start.
    for (const std::optional<QString> &deviceId :
         {std::optional<QString>(), std::optional<QString>("a")}) {
        SCOPED_TRACE(deviceId.value_or("default").toStdString());
        Sound sound;
        int finished = 0;
        sound.play(deviceId, [&] { ++finished; });
        EXPECT_EQ(finished, 0) << "reported from the event loop, not from inside play";
        const qint64 took = msUntil([&] { return finished > 0; });
        ASSERT_GE(took, 0) << "no end reported";
        EXPECT_LT(took, Sound::giveUpAfterMs) << "the end came from the give-up";
        EXPECT_EQ(finished, 1);
    }
}

} // namespace
