// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/JVPreferencesWindow.h"
#include "core/UserDefaults.h"
#include "preferences/JVAboutViewController.h"
#include "preferences/JVGeneralPrefsViewController.h"
#include "preferences/JVRecorderPreferencesPane.h"
#include "settings/JVSettingsManager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLayout>
#include <QSpacerItem>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

// The tests drive a real preferences window whose toolbar holds General at 0, Shortcuts at 1, a
// flexible space at 2 and About at 3. The panes and the window are members, so they exist before
// SetUp points the settings at a temporary file. Tests then pick a pane by position, toolbar
// action or key, and check which one is selected or visible. Positions count the space, which is
// why expected values jump from 1 to 3.
class JVPreferencesWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // GoogleTest builds a new fixture for each test, so each gets a settings file of its own
        // in a new directory.
        UserDefaults::setStandardFile(dir.filePath(QStringLiteral("settings.ini")));
        JVSettingsManager::registerDefaults(13.0);
        window.resize(640, 400);
    }

    QAction *actionAt(int position) const { return window.toolbar()->actions().at(position); }

    // Members are destroyed in reverse order, so the window is gone before this directory is
    // removed.
    QTemporaryDir dir;
    JVGeneralPrefsViewController *general =
        new JVGeneralPrefsViewController([] { return QList<QVariantMap>(); });
    JVPreferencePane *shortcuts = JVPreferencesWindow::placeholderPane(
        QStringLiteral("ShortcutPreferences"),
        QStringLiteral("Shortcuts"),
        QApplication::style()->standardIcon(QStyle::SP_DesktopIcon));
    JVAboutViewController *about = new JVAboutViewController;
    // Must stay below the three panes: members are initialised in the order they are declared, and
    // this list reads their pointers.
    JVPreferencesWindow window{{general, shortcuts, JVPreferencesWindow::FlexibleSpace, about}};
};

TEST_F(JVPreferencesWindowTest, ToolbarListsThePanesWithTheSpaceBeforeAbout)
{
    // The toolbar is laid out once the window is shown; the button geometry compared below depends
    // on that.
    window.show();
    // An assertion that ends the test, as QList::at() below needs positions that exist.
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
    // A widget counts as visible only when its window is shown too, so show() has to come first.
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
    // Starts away from the first pane, so that a wrong position falling back to 0 would be
    // noticed.
    window.selectPaneAtIndex(1);
    // The space itself, one past the last position, and one before the first.
    for (const int position : {2, 4, -1}) {
        window.selectPaneAtIndex(position);
        EXPECT_EQ(window.indexOfSelectedPane(), 1) << position;
        EXPECT_TRUE(shortcuts->isVisible()) << position;
    }
}

// Keys go to the pane shown: a switch of the pane left keeps no focus, so Space there flips
// nothing the host cannot see.
TEST_F(JVPreferencesWindowTest, TheFocusLeavesAPaneThatIsHidden)
{
    window.show();
    QCheckBox *box = general->findChild<QCheckBox *>();
    ASSERT_TRUE(box);
    box->setFocus();
    ASSERT_EQ(window.focusWidget(), box);
    const bool before = box->isChecked();
    window.selectPaneAtIndex(3);
    EXPECT_NE(window.focusWidget(), box);
    // The window may have no focus widget at all; then there is nothing for the key to reach.
    if (QWidget *focused = window.focusWidget()) {
        EXPECT_TRUE(focused->isVisibleTo(&window));
        // Space toggles a focused check box, so a focus left behind would change the state
        // compared below.
        QTest::keyClick(focused, Qt::Key_Space);
    }
    EXPECT_EQ(box->isChecked(), before);
}

TEST_F(JVPreferencesWindowTest, ToolbarItemSelectsItsPane)
{
    window.show();
    actionAt(3)->trigger();
    EXPECT_EQ(window.selectedPane(), about);
    actionAt(0)->trigger();
    EXPECT_EQ(window.selectedPane(), general);
}

TEST_F(JVPreferencesWindowTest, KeysStepThroughThePanesRoundTheEndsAndClose)
{
    window.show();
    // Window shortcuts only reach an active window.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The space between Shortcuts and About is no stop.
    const std::pair<QKeySequence, QList<int>> cases[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), {1, 3, 0, 1}},
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), {1, 3, 0, 1}},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), {3, 1, 0, 3}},
    };
    // Forward from 0 the steps give 1, then 3 past the space, then 0 round the end, then 1 again.
    // Backward they give 3, 1, 0 and 3.
    for (const auto &[key, visited] : cases) {
        SCOPED_TRACE(key.toString().toStdString());
        window.selectPaneAtIndex(0);
        for (const int expected : visited) {
            QTest::keySequence(&window, key);
            EXPECT_EQ(window.indexOfSelectedPane(), expected);
        }
    }
    // Ctrl+Shift+Tab, in each form a keyboard may report it.
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::ControlModifier | Qt::ShiftModifier, Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        window.selectPaneAtIndex(0);
        QTest::keyClick(&window, Qt::Key_Backtab, modifiers);
        // One step back from 0 wraps to 3; a key taken as a step forward would give 1.
        EXPECT_EQ(window.indexOfSelectedPane(), 3);
    }
    window.selectPaneAtIndex(0);
    QTest::keyClick(&window, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window.indexOfSelectedPane(), 3);

    // Ctrl+W closes it, as it closes a document's window.
    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(JVPreferencesWindowTest, GeneralPaneRefreshesWhenShownAgain)
{
    window.show();
    window.hide();
    // Changed while the window is hidden, so the button can only be right if the pane reads the
    // setting again when shown.
    JVSettingsManager::setPlaySoundBeforeRecording(true);
    window.makeKeyAndOrderFront();
    EXPECT_TRUE(general->playSoundButton()->isChecked());

    // The same for a pane that was hidden by a switch while the window stayed open.
    window.selectPaneAtIndex(3);
    JVSettingsManager::setPlaySoundBeforeRecording(false);
    window.selectPaneAtIndex(0);
    EXPECT_FALSE(general->playSoundButton()->isChecked());
}

} // namespace

namespace {

TEST_F(JVPreferencesWindowTest, TheWindowTakesTheSizeOfThePaneItShows)
{
    // A pane whose content asks for much room, as the Shortcuts pane does.
    shortcuts->layout()->addItem(
        new QSpacerItem(10, 700, QSizePolicy::Minimum, QSizePolicy::Fixed));
    window.show();
    window.selectPaneAtIndex(0);
    const int generalHeight = window.height();
    EXPECT_LT(generalHeight, 700);
    // Compact: no more than a little room beyond what its content asks for.
    EXPECT_LE(generalHeight, window.sizeHint().height() + 1);
    window.selectPaneAtIndex(1);
    EXPECT_GE(window.height(), 700);
    // Going back must shrink the window again, not only let it grow for the taller pane.
    window.selectPaneAtIndex(0);
    EXPECT_EQ(window.height(), generalHeight);
}

// The darkest and the lightest pixel an icon paints.
std::pair<int, int> inkRange(const QIcon &icon)
{
    const QImage image = icon.pixmap(QSize(32, 32)).toImage();
    // The range starts inverted, so the first painted pixel sets both ends.
    int darkest = 255, lightest = 0, painted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            // Faint pixels, such as softened edges, are left out, since their colour says little
            // about the ink.
            if (colour.alpha() < 200)
                continue;
            ++painted;
            darkest = std::min(darkest, colour.lightness());
            lightest = std::max(lightest, colour.lightness());
        }
    }
    // With 20 painted pixels or fewer the icon counts as empty, told by -1, which no real
    // lightness can be.
    return painted > 20 ? std::pair{darkest, lightest} : std::pair{-1, -1};
}

TEST_F(JVPreferencesWindowTest, PaneIconsAreJelvanesOwnAndFollowTheDarkPalette)
{
    // The palette belongs to the whole application, so it is kept here and put back after the
    // loop.
    const QPalette original = QApplication::palette();
    JVRecorderPreferencesPane recorder(nullptr);
    for (JVPreferencePane *pane : QList<JVPreferencePane *>{general, about, &recorder}) {
        SCOPED_TRACE(pane->identifier().toStdString());
        // Fetched once, before either palette is set: the same icon object has to paint
        // differently after each change.
        const QIcon icon = pane->toolbarItemImage();
        ASSERT_FALSE(icon.isNull());
        QPalette light = original;
        light.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
        QApplication::setPalette(light);
        const auto [lightDarkest, lightLightest] = inkRange(icon);
        // Checked first, because the -1 of an empty icon would pass the upper limit below.
        ASSERT_GE(lightDarkest, 0) << "the icon paints nothing";
        // The text colour has a lightness of 32, so even the lightest ink must stay under 80.
        EXPECT_LT(lightLightest, 80);

        QPalette dark = original;
        dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        QApplication::setPalette(dark);
        const auto [darkDarkest, darkLightest] = inkRange(icon);
        // Here the text colour has a lightness of 238, and the darkest ink must be above 180. An
        // icon that kept its light-palette ink, below 80, fails, as does an empty one with -1.
        EXPECT_GT(darkDarkest, 180) << "drawn in the dark palette's text colour";
    }
    QApplication::setPalette(original);
}

} // namespace
