// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/JVPreferencesWindow.h"
#include "core/UserDefaults.h"
#include "preferences/JVAboutViewController.h"
#include "preferences/JVGeneralPrefsViewController.h"
#include "settings/JVSettingsManager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

class JVPreferencesWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        UserDefaults::setStandardFile(dir.filePath(QStringLiteral("settings.ini")));
        JVSettingsManager::registerDefaults(13.0);
        window.resize(640, 400);
    }

    QAction *actionAt(int position) const { return window.toolbar()->actions().at(position); }

    QTemporaryDir dir;
    JVGeneralPrefsViewController *general =
        new JVGeneralPrefsViewController([] { return QList<QVariantMap>(); });
    JVPreferencePane *shortcuts = JVPreferencesWindow::placeholderPane(
        QStringLiteral("ShortcutPreferences"),
        QStringLiteral("Shortcuts"),
        QApplication::style()->standardIcon(QStyle::SP_DesktopIcon));
    JVAboutViewController *about = new JVAboutViewController;
    JVPreferencesWindow window{{general, shortcuts, JVPreferencesWindow::FlexibleSpace, about}};
};

TEST_F(JVPreferencesWindowTest, ToolbarListsThePanesWithTheSpaceBeforeAbout)
{
    window.show();
    ASSERT_EQ(window.toolbar()->actions().size(), 4);
    EXPECT_EQ(actionAt(0)->text(), "General");
    EXPECT_EQ(actionAt(1)->text(), "Shortcuts");
    EXPECT_EQ(actionAt(3)->text(), "About");
    // The space takes up the room, so About sits at the far end.
    const QWidget *aboutButton = window.toolbar()->widgetForAction(actionAt(3));
    const QWidget *shortcutsButton = window.toolbar()->widgetForAction(actionAt(1));
    EXPECT_GT(aboutButton->geometry().left() - shortcutsButton->geometry().right(),
              window.width() / 2);
}

TEST_F(JVPreferencesWindowTest, OpensOnTheFirstPane)
{
    window.show();
    EXPECT_EQ(window.indexOfSelectedPane(), 0);
    EXPECT_TRUE(general->isVisible());
    EXPECT_TRUE(actionAt(0)->isChecked());
}

TEST_F(JVPreferencesWindowTest, SelectingPositionThreeShowsAbout)
{
    window.makeKeyAndOrderFront();
    window.selectPaneAtIndex(3);
    EXPECT_EQ(window.selectedPane(), about);
    EXPECT_TRUE(about->isVisible());
    EXPECT_FALSE(general->isVisible());
    EXPECT_TRUE(actionAt(3)->isChecked());
    EXPECT_FALSE(actionAt(0)->isChecked());
    EXPECT_EQ(window.windowTitle(), "About");
}

TEST_F(JVPreferencesWindowTest, SpaceAndPositionsOutOfRangeSelectNothing)
{
    window.show();
    window.selectPaneAtIndex(1);
    for (const int position : {2, 4, -1}) {
        window.selectPaneAtIndex(position);
        EXPECT_EQ(window.indexOfSelectedPane(), 1) << position;
        EXPECT_TRUE(shortcuts->isVisible()) << position;
    }
}

TEST_F(JVPreferencesWindowTest, ToolbarItemSelectsItsPane)
{
    window.show();
    actionAt(3)->trigger();
    EXPECT_EQ(window.selectedPane(), about);
    actionAt(0)->trigger();
    EXPECT_EQ(window.selectedPane(), general);
}

TEST_F(JVPreferencesWindowTest, GeneralPaneRefreshesWhenShownAgain)
{
    window.show();
    window.hide();
    JVSettingsManager::setPlaySoundBeforeRecording(true);
    window.makeKeyAndOrderFront();
    EXPECT_TRUE(general->playSoundButton()->isChecked());

    window.selectPaneAtIndex(3);
    JVSettingsManager::setPlaySoundBeforeRecording(false);
    window.selectPaneAtIndex(0);
    EXPECT_FALSE(general->playSoundButton()->isChecked());
}

} // namespace
