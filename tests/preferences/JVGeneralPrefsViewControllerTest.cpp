// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/JVGeneralPrefsViewController.h"
#include "core/UserDefaults.h"
#include "settings/JVSettingsManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Drives the general preferences pane through its own widgets and compares them with the values
// held by JVSettingsManager. Each test starts from a settings file in a temporary directory,
// stores some values, calls paneWillShow to load them into the widgets, then clicks or types and
// reads the settings back. Audio devices come from a list that the tests change between showing
// the pane and using it, as if hardware were plugged in or removed. This helper builds one entry
// of that list.
QVariantMap device(const QString &id, const QString &name)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}

class JVGeneralPrefsViewControllerTest : public ::testing::Test
{
protected:
    // Members are built before this runs, so the pane exists before the test's store does, and its
    // widgets are only meaningful after paneWillShow. The file has to be set before the defaults
    // are registered, so that settings calls work on the temporary store.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        UserDefaults::setStandardFile(dir.filePath(QStringLiteral("settings.ini")));
        JVSettingsManager::registerDefaults(13.0);
    }

    // Declared first and thus destroyed last, after the pane; the directory and the settings file
    // in it are removed then.
    QTemporaryDir dir;
    // Index and id both matter: the selector shows the names in this order, and the setting stores
    // the id.
    QList<QVariantMap> devices{
        device("a", "Speakers"), device("b", "Headset"), device("c", "HDMI")};
    // The callback returns a copy of the list as it is at the time of the call, so a test that
    // changes devices alters what the pane gets the next time it asks.
    JVGeneralPrefsViewController pane{[this] {
        return devices;
    }};
};

// Ties a check box to its setting. The box is found through a pointer to a member function and
// needs a pane, while the setting's two functions are static.
struct Switch
{
    const char *name;
    QCheckBox *(JVGeneralPrefsViewController::*button)() const;
    bool (*get)();
    void (*set)(bool);
};

// The position in this table counts: the rows of stored values in the next test are matched to it
// by index, so a new switch needs a further column and a higher loop limit there.
const Switch switches[] = {
    {"new chapter on start",
     &JVGeneralPrefsViewController::automaticChapterButton,
     &JVSettingsManager::createNewChapterOnStart,
     &JVSettingsManager::setCreateNewChapterOnStart},
    {"new chapter after pause",
     &JVGeneralPrefsViewController::automaticPauseButton,
     &JVSettingsManager::createNewChapterAfterPause,
     &JVSettingsManager::setCreateNewChapterAfterPause},
    {"sound before recording",
     &JVGeneralPrefsViewController::playSoundButton,
     &JVSettingsManager::playSoundBeforeRecording,
     &JVSettingsManager::setPlaySoundBeforeRecording},
    {"quick edit",
     &JVGeneralPrefsViewController::quickEditButton,
     &JVSettingsManager::showQuickEdit,
     &JVSettingsManager::setShowQuickEdit},
};

TEST_F(JVGeneralPrefsViewControllerTest, ViewWillAppearShowsTheStoredSwitches)
{
    // Each row differs from the registered defaults somewhere, so stale boxes would show.
    const bool rows[][4] = {{false, true, true, true}, {true, false, false, false}};
    for (const auto &row : rows) {
        // All four are stored before the pane is shown once, so the boxes are compared as a set
        // and not one at a time.
        for (int i = 0; i < 4; ++i)
            switches[i].set(row[i]);
        pane.paneWillShow();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ((pane.*switches[i].button)()->isChecked(), row[i]) << switches[i].name;
    }
}

// Setting and box both have to end at the opposite of what was stored, wherever the box stood
// before.
TEST_F(JVGeneralPrefsViewControllerTest, ClickFlipsTheStoredValueNotTheBoxState)
{
    for (const Switch &s : switches) {
        for (const bool stored : {false, true}) {
            SCOPED_TRACE(testing::Message() << s.name << ", stored " << stored);
            s.set(stored);
            pane.paneWillShow();
            QCheckBox *box = (pane.*s.button)();
            // A box out of step with the store (changed elsewhere) must not decide the result.
            box->setChecked(!stored);
            // With false stored, the box was forced on, so the click itself turns it off. The
            // handler must negate the stored value to true and then tick the box again. Acting on
            // the toggled signal would fail here, since setChecked sends it too and the setting
            // would flip twice.
            box->click();
            EXPECT_EQ(s.get(), !stored);
            EXPECT_EQ(box->isChecked(), !stored);
            // Box and setting agree by now, so the second click is the ordinary case and returns
            // both to the start.
            box->click();
            EXPECT_EQ(s.get(), stored);
            EXPECT_EQ(box->isChecked(), stored);
        }
    }
}

TEST_F(JVGeneralPrefsViewControllerTest, TypedFontSizeIsStoredAndAnnouncedOnce)
{
    int posts = 0;
    // Serves as the context of the connection. JVSettingsManager::instance() outlives the test,
    // and destroying this object cuts the link before posts, declared earlier, goes out of scope.
    QObject counter;
    QObject::connect(JVSettingsManager::instance(),
                     &JVSettingsManager::fontSizeChanged,
                     &counter,
                     [&] { ++posts; });

    JVSettingsManager::setFontSize(12.5);
    // Storing 12.5 may have announced a change itself, so counting starts again here.
    posts = 0;
    pane.paneWillShow();
    EXPECT_EQ(pane.fontsizeField()->value(), 12.5);
    EXPECT_EQ(posts, 0) << "showing the pane is no change";

    // The selected text is replaced by the first key; otherwise the digits would be added to the
    // 12.5 already shown.
    pane.fontsizeField()->selectAll();
    QTest::keyClicks(pane.fontsizeField(), QStringLiteral("18"));
    EXPECT_EQ(posts, 0) << "a half-typed size must not reach the documents";
    // Return completes the entry: only now is 18 stored, with a single announcement for both
    // digits.
    QTest::keyClick(pane.fontsizeField(), Qt::Key_Return);
    EXPECT_EQ(JVSettingsManager::fontSize(), 18.0);
    EXPECT_EQ(posts, 1);
}

TEST_F(JVGeneralPrefsViewControllerTest, OutputSelectorShowsTheStoredDeviceOrTheFirst)
{
    struct Row
    {
        const char *name;
        // An empty optional stands for a setting that was never stored, which differs from a
        // stored id that matches no device.
        std::optional<QString> stored;
        int selected;
    };
    const Row rows[] = {
        {"stored device present", QStringLiteral("b"), 1},
        {"last device", QStringLiteral("c"), 2},
        {"nothing stored", std::nullopt, 0},
        {"stored device unplugged", QStringLiteral("usb-headset"), 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one settings file, so the choice of the row before must go first, or
        // "nothing stored" would still find "c".
        UserDefaults::standardUserDefaults().removeObjectForKey(
            JVSettingsManager::AudioOutputDeviceSetting);
        if (row.stored)
            JVSettingsManager::setAudioOutputDevice(*row.stored);
        pane.paneWillShow();
        QComboBox *selector = pane.outputSelector();
        ASSERT_EQ(selector->count(), 3) << "the list is filled anew, not appended to";
        EXPECT_EQ(selector->itemText(0), "Speakers");
        EXPECT_EQ(selector->itemText(1), "Headset");
        EXPECT_EQ(selector->itemText(2), "HDMI");
        // Index 0 is also the fallback, so an unplugged device shows Speakers while its id stays
        // stored; it is selected again once the device is back in the list.
        EXPECT_EQ(selector->currentIndex(), row.selected);
        // Showing the pane never rewrites the choice, not even a gone device's.
        EXPECT_EQ(JVSettingsManager::audioOutputDevice(), row.stored);
    }
}

TEST_F(JVGeneralPrefsViewControllerTest, NoDevicesDisableTheSelectorAndSaySo)
{
    devices.clear();
    pane.paneWillShow();
    // The one entry is a notice and not a device, so it must never be taken for a choice.
    ASSERT_EQ(pane.outputSelector()->count(), 1);
    EXPECT_EQ(pane.outputSelector()->itemText(0), QStringLiteral("No audio output found"));
    EXPECT_FALSE(pane.outputSelector()->isEnabled());
    // The key press tries to pick something all the same; as the next check shows, no id may be
    // stored from it.
    QTest::keyClick(pane.outputSelector(), Qt::Key_Down);
    EXPECT_FALSE(JVSettingsManager::audioOutputDevice().has_value());

    // A device that arrives by the next showing makes the list usable again.
    devices = {device("a", "Speakers")};
    pane.paneWillShow();
    EXPECT_TRUE(pane.outputSelector()->isEnabled());
    EXPECT_EQ(pane.outputSelector()->itemText(0), QStringLiteral("Speakers"));
}

TEST_F(JVGeneralPrefsViewControllerTest, PickingAnOutputStoresItsId)
{
    pane.paneWillShow();
    // Nothing is stored, so the selector starts at index 0, and each Down key moves it one entry
    // on, the way a user picks: first to "b", then to "c".
    QTest::keyClick(pane.outputSelector(), Qt::Key_Down);
    EXPECT_EQ(JVSettingsManager::audioOutputDevice(), QStringLiteral("b"));
    QTest::keyClick(pane.outputSelector(), Qt::Key_Down);
    EXPECT_EQ(JVSettingsManager::audioOutputDevice(), QStringLiteral("c"));
}

TEST_F(JVGeneralPrefsViewControllerTest, OutputGoneSinceShowingStoresNothing)
{
    JVSettingsManager::setAudioOutputDevice(QStringLiteral("b"));
    pane.paneWillShow();
    // Takes HDMI away after the selector was filled, so it still lists three entries while the
    // callback now returns two.
    devices.removeLast();
    // Down moves from index 1 to 2, which the fresh list no longer has. The selector stays on the
    // entry, but the setting keeps "b".
    QTest::keyClick(pane.outputSelector(), Qt::Key_Down);
    EXPECT_EQ(pane.outputSelector()->currentIndex(), 2);
    EXPECT_EQ(JVSettingsManager::audioOutputDevice(), QStringLiteral("b"));
}

TEST_F(JVGeneralPrefsViewControllerTest, OutputIdIsTakenFromTheFreshList)
{
    pane.paneWillShow();
    // The devices were renumbered meanwhile: what sits at the chosen index now counts.
    devices = {device("x", "Speakers"), device("y", "Headset"), device("z", "HDMI")};
    // Down moves from index 0 to 1. The id is looked up in a newly fetched list, where index 1 is
    // "y"; an id remembered from the showing would have been "b".
    QTest::keyClick(pane.outputSelector(), Qt::Key_Down);
    EXPECT_EQ(JVSettingsManager::audioOutputDevice(), QStringLiteral("y"));
}

} // namespace
