// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/UserDefaults.h"
#include "preferences/JVPreferencesWindow.h"
#include "preferences/JVRecorderPreferencesPane.h"
#include "recorder/JVObsPassword.h"
#include "settings/JVSettingsManager.h"

#include "TestWait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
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

// In the preferences window, the pane takes the room of the chosen recorder's fields: with
// None, nothing but the choice and the state, with no gap where fields would be.
TEST(RecorderPaneTest, TheWindowFitsTheChosenRecordersFields)
{
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    JVSettingsManager::registerDefaults();
    auto *pane = new JVRecorderPreferencesPane(nullptr);
    JVPreferencesWindow window{{pane}};
    window.show();
    pane->kindBox()->setCurrentIndex(0);
    const int noneHeight = window.height();
    // Below the choice come the check box and the state, then only empty room.
    EXPECT_LT(pane->mirrorBox()->geometry().top() - pane->kindBox()->geometry().bottom(),
              3 * pane->kindBox()->height());
    pane->kindBox()->setCurrentIndex(1);
    const int obsHeight = window.height();
    EXPECT_GT(obsHeight, noneHeight + 3 * pane->kindBox()->height());
    EXPECT_TRUE(pane->obsPasswordEdit()->isVisible());
    pane->kindBox()->setCurrentIndex(0);
    EXPECT_EQ(window.height(), noneHeight);
    // A page that is not shown asks for no room, also not for its height at the window's width
    // (which an X11 window takes as its least height).
    EXPECT_LT(window.layout()->totalHeightForWidth(window.width()), obsHeight);
    pane->kindBox()->setCurrentIndex(2);
    EXPECT_LT(window.height(), obsHeight);
    EXPECT_LT(window.layout()->totalHeightForWidth(window.width()), obsHeight);
}

} // namespace
