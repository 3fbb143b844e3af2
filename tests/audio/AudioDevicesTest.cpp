// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioTestSupport.h"

#include "desktop/AudioDevices.h"

namespace {

// Checks the listing of output devices under each of the two sound server setups; a test whose
// setup is not the current one skips itself.
TEST(AudioDevicesWithPulseAudio, ListsTheSinksInOrderAndNoInputs)
{
    JV_REQUIRE_SOUND_SERVER("pulseaudio");
    const QList<QVariantMap> expected = {
        {{"id", "a"}, {"name", "A"}},
        {{"id", "b"}, {"name", "B"}},
    };
    EXPECT_EQ(AudioDevices::outputDevices(), expected);
}

TEST(AudioDevicesWithoutSoundServer, ListsNothing)
{
    JV_REQUIRE_SOUND_SERVER("none");
    EXPECT_TRUE(AudioDevices::outputDevices().isEmpty());
}

} // namespace
