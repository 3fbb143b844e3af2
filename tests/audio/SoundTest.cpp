#include "AudioTestSupport.h"

#include "platform/Sound.h"

#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QSet>

namespace {

// Bounds for the waits; a real end may come a second or two after the sound.
constexpr int promptMs = 1000;

QStringList pactlLines(const QStringList &arguments)
{
    QProcess pactl;
    pactl.start(QStringLiteral(JELVANE_PACTL), arguments);
    if (!pactl.waitForFinished(3000))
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
    for (const PlayCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The stream of the case before must be gone, or it would count for this one.
        ASSERT_LT(runEventsUntil([] { return sinksInUse().isEmpty(); }, 3000), 3000);
        Sound sound;
        int finished = 0;
        QSet<QString> used;
        sound.play(c.deviceId, [&] { ++finished; });
        const qint64 took = runEventsUntil([&] { return finished > 0; },
                                           Sound::giveUpAfterMs + 2000,
                                           [&] { used += sinksInUse(); });
        EXPECT_EQ(finished, 1);
        EXPECT_LT(took, Sound::giveUpAfterMs) << "the end came from the sound, not the give-up";
        EXPECT_EQ(used, QSet<QString>{indexes.value(c.expectedSink)});
        runEventsUntil([] { return false; }, 200);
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
    EXPECT_LT(runEventsUntil([&] { return finished > 0; }, promptMs), promptMs);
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
    runEventsUntil([&] { return order.size() > 1; }, Sound::giveUpAfterMs + 2000);
    runEventsUntil([] { return false; }, 200);
    EXPECT_EQ(order, (QStringList{"first", "second"}));
}

TEST(SoundWithPulseAudio, StartSoundCleansUpAfterItself)
{
    JV_REQUIRE_SOUND_SERVER("pulseaudio");
    int finished = 0;
    Sound::playStartSound(QStringLiteral("a"), [&] { ++finished; });
    runEventsUntil([&] { return finished > 0; }, Sound::giveUpAfterMs + 2000);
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
        EXPECT_LT(runEventsUntil([&] { return finished > 0; }, promptMs), promptMs);
        EXPECT_EQ(finished, 1);
    }
}

} // namespace
