// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/UserDefaults.h"
#include "preferences/JVRecorderPreferencesPane.h"
#include "recorder/JVObsPassword.h"
#include "settings/JVSettingsManager.h"

#include "TestWait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace {

// The pane writes what is chosen to the settings at once, says how to set the recorder up with
// the ports it shows, and where the password is kept (no secret service here: this run only).
TEST(RecorderPaneTest, ChoicesGoToTheSettingsAndTheHintsFollowThem)
{
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    JVSettingsManager::registerDefaults();
    JVRecorderPreferencesPane pane(nullptr);
    EXPECT_EQ(pane.kindBox()->currentIndex(), 0);
    EXPECT_EQ(pane.stateLabel()->text(),
              QStringLiteral("The clock runs on its own; Start starts it."));
    EXPECT_TRUE(pane.mirrorBox()->isChecked());
    EXPECT_FALSE(pane.mirrorBox()->isEnabled());

    pane.kindBox()->setCurrentIndex(2);
    EXPECT_EQ(JVSettingsManager::recorder().kind, QStringLiteral("reaper"));
    pane.reaperListenPortBox()->setValue(9100);
    emit pane.reaperListenPortBox()->editingFinished();
    EXPECT_EQ(JVSettingsManager::recorder().reaperListenPort, 9100);
    EXPECT_TRUE(pane.setupLabel()->text().contains(QStringLiteral("device port 9100")));
    EXPECT_TRUE(pane.setupLabel()->text().contains(QStringLiteral("local listen port 8000")));

    pane.kindBox()->setCurrentIndex(3);
    EXPECT_EQ(JVSettingsManager::recorder().kind, QStringLiteral("ardour"));
    EXPECT_TRUE(pane.setupLabel()->text().contains(QStringLiteral("3819")));

    pane.kindBox()->setCurrentIndex(1);
    EXPECT_EQ(JVSettingsManager::recorder().obsPort, 4455);
    EXPECT_EQ(JVSettingsManager::recorder().obsHost, QStringLiteral("localhost"));
    pane.obsPasswordEdit()->setText(QStringLiteral("hunter2"));
    emit pane.obsPasswordEdit()->editingFinished();
    ASSERT_TRUE(jvtest::waitUntil(
        [] { return JVObsPassword::shared().storage() == JVObsPassword::Storage::ThisRunOnly; }));
    EXPECT_EQ(JVObsPassword::shared().password(), QStringLiteral("hunter2"));
    EXPECT_TRUE(pane.passwordNote()->text().contains(QStringLiteral("this run only")));
    // Never in the settings file.
    EXPECT_FALSE(UserDefaults::standardUserDefaults()
                     .objectForKey(QStringLiteral("JVRecorderOBSPasswordSetting"))
                     .isValid());

    pane.mirrorBox()->setChecked(false);
    EXPECT_FALSE(JVSettingsManager::recorderMirrorChapters());
}

} // namespace
