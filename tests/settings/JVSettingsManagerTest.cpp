// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/JVSettingsManager.h"
#include "core/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks the settings accessors against a settings file in a temporary directory. SetUp points the
// process-wide standard store at that file and then registers the defaults, so a read with nothing
// stored falls back to what was registered. The tests go through the static functions of
// JVSettingsManager and drop down to UserDefaults where they need to plant a raw string, drop a
// stored value or see what reached the file. Posts are counted by connecting to the manager's
// signals for the length of one action.
class JVSettingsManagerTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so no stored value carries over. A failed
    // ASSERT here also keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        UserDefaults::setStandardFile(dir.filePath("settings.ini"));
        JVSettingsManager::registerDefaults(11.0);
    }

    // The lambda is connected without a context object, so Qt calls it directly inside the emit
    // and the count is complete once action returns. It holds a reference to the local counter, so
    // it must be disconnected before the function returns.
    template<typename Signal>
    static int countPosts(Signal signal, const std::function<void()> &action)
    {
        int posts = 0;
        const QMetaObject::Connection counting =
            QObject::connect(JVSettingsManager::instance(), signal, [&] { ++posts; });
        action();
        QObject::disconnect(counting);
        return posts;
    }

    QTemporaryDir dir;
};

TEST_F(JVSettingsManagerTest, EmptyStoreAnswersTheRegisteredDefaults)
{
    EXPECT_TRUE(JVSettingsManager::createNewChapterOnStart());
    EXPECT_FALSE(JVSettingsManager::createNewChapterAfterPause());
    EXPECT_FALSE(JVSettingsManager::playSoundBeforeRecording());
    EXPECT_FALSE(JVSettingsManager::globalHotkeys());
    EXPECT_FALSE(JVSettingsManager::showAbsoluteTime());
    EXPECT_FALSE(JVSettingsManager::showQuickEdit());
    EXPECT_EQ(JVSettingsManager::fontSize(), 11.0);
    // An empty optional tells "never chosen" apart from a stored value; the device and the key
    // combos have no registered default.
    EXPECT_FALSE(JVSettingsManager::audioOutputDevice().has_value());
    for (const QString &key : {JVSettingsManager::ToggleRecordingKeyCombo,
                               JVSettingsManager::NewChapterKeyCombo,
                               JVSettingsManager::RemoveSelectedChapterKeyCombo,
                               JVSettingsManager::RemoveLastChapterKeyCombo,
                               JVSettingsManager::SelectLastChapterKeyCombo,
                               JVSettingsManager::SelectNextChapterKeyCombo})
        EXPECT_FALSE(JVSettingsManager::keyComboForKey(key).has_value()) << key.toStdString();
}

// A settings file edited by hand can hold any size; the table gets one it can show: within the
// preferences' range, else the system's size.
TEST_F(JVSettingsManagerTest, AStoredFontSizeIsReadWithinTheRangeOffered)
{
    // Small positive sizes are raised, 2 becoming 4, but zero and negative ones are not: they
    // answer 11, the size given to registerDefaults, just as inf, nan and plain words do.
    const struct
    {
        const char *stored;
        double read;
    } cases[] = {
        {"18.5", 18.5},
        {"1e30", 144.0},
        {"inf", 11.0},
        {"nan", 11.0},
        {"-5", 11.0},
        {"0", 11.0},
        {"abc", 11.0},
        {"2", 4.0},
    };
    for (const auto &c : cases) {
        // Written past setFontSize, as text, so that the reading side alone has to cope with the
        // value.
        UserDefaults::standardUserDefaults().setObjectForKey(QString::fromLatin1(c.stored),
                                                             JVSettingsManager::FontSizeSetting);
        EXPECT_EQ(JVSettingsManager::fontSize(), c.read) << c.stored;
    }
}

TEST_F(JVSettingsManagerTest, StoredValuesWinAndPersistWithoutTheDefaults)
{
    JVSettingsManager::setCreateNewChapterOnStart(false);
    JVSettingsManager::setShowQuickEdit(true);
    JVSettingsManager::setFontSize(12.3);
    JVSettingsManager::setAudioOutputDevice(QStringLiteral("alsa_output.usb"));
    JVSettingsManager::setKeyComboForKey({{"keyCode", 40}, {"modifierFlags", 0x120000}},
                                         JVSettingsManager::NewChapterKeyCombo);
    EXPECT_FALSE(JVSettingsManager::createNewChapterOnStart());
    // The size passes through a float: 12.3 comes back as about 12.3000002, so comparing with the
    // double 12.3 would fail.
    EXPECT_EQ(JVSettingsManager::fontSize(), static_cast<double>(12.3f));

    // A fresh store over the same file sees the stored values but none of the registered ones.
    UserDefaults reopened(dir.filePath("settings.ini"));
    EXPECT_FALSE(reopened.boolForKey(JVSettingsManager::NewChapterOnStartSetting));
    EXPECT_TRUE(reopened.boolForKey(JVSettingsManager::ShowQuickEditSetting));
    // Global hotkeys were registered but not set in this test, so an invalid value here shows that
    // registering writes nothing to the file.
    EXPECT_FALSE(reopened.objectForKey(JVSettingsManager::GlobalHotkeysSetting).isValid());
    EXPECT_EQ(reopened.objectForKey(JVSettingsManager::AudioOutputDeviceSetting).toString(),
              QStringLiteral("alsa_output.usb"));
    const QVariantMap combo = reopened.objectForKey(JVSettingsManager::NewChapterKeyCombo).toMap();
    // toInt takes a number or its text, so the check does not depend on which of the two the store
    // hands back.
    EXPECT_EQ(combo.value("keyCode").toInt(), 40);
    EXPECT_EQ(combo.value("modifierFlags").toInt(), 0x120000);

    // Removing the stored value lets the registered default answer again.
    UserDefaults::standardUserDefaults().removeObjectForKey(
        JVSettingsManager::NewChapterOnStartSetting);
    EXPECT_TRUE(JVSettingsManager::createNewChapterOnStart());
}

TEST_F(JVSettingsManagerTest, SettersPostTheirNotificationEveryTime)
{
    using S = JVSettingsManager;
    // The second call stores the same value again and still posts: setters do not compare with the
    // old value.
    EXPECT_EQ(countPosts(&S::showAbsoluteTimeChanged,
                         [] {
                             S::setShowAbsoluteTime(false);
                             S::setShowAbsoluteTime(false);
                         }),
              2);
    EXPECT_EQ(countPosts(&S::fontSizeChanged, [] { S::setFontSize(14); }), 1);
    EXPECT_EQ(countPosts(&S::globalHotkeysChanged, [] { S::setGlobalHotkeys(true); }), 1);
    // One post for storing and two for removing, the last for a combo that this test never stored.
    EXPECT_EQ(countPosts(&S::keyComboChanged,
                         [] {
                             S::setKeyComboForKey({{"keyCode", 1}}, S::ToggleRecordingKeyCombo);
                             S::removeKeyComboForKey(S::ToggleRecordingKeyCombo);
                             S::removeKeyComboForKey(S::SelectNextChapterKeyCombo);
                         }),
              3);
    // Other setters must not post the font size's signal.
    EXPECT_EQ(countPosts(&S::fontSizeChanged,
                         [] {
                             S::setCreateNewChapterOnStart(true);
                             S::setCreateNewChapterAfterPause(true);
                             S::setPlaySoundBeforeRecording(true);
                             S::setShowQuickEdit(true);
                             S::setAudioOutputDevice("x");
                         }),
              0);
    EXPECT_FALSE(S::keyComboForKey(S::ToggleRecordingKeyCombo).has_value());
}

} // namespace
