// SPDX-License-Identifier: GPL-3.0-or-later
#include "HotkeyTestSupport.h"

#include "core/UserDefaults.h"
#include "desktop/HotkeyRegistry.h"
#include "remote/JVHotkeyController.h"
#include "remote/JVKeyCombo.h"
#include "remote/JVRemoteActions.h"
#include "settings/JVSettingsManager.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Status = HotkeyRegistry::Status;

// Offscreen there is no X11 connection: the registry lists hotkeys as Unavailable, which
// is all that the controller's bookkeeping needs.
class JVHotkeyControllerTest : public ::testing::Test
{
protected:
    // The settings and the registry are both process-wide, so each test starts by pointing the
    // settings at a file of its own and emptying the registry. The file has to be chosen before
    // the defaults are registered and before a test stores anything.
    void SetUp() override
    {
        // A failed assertion here makes GoogleTest skip the test body, so no test goes on to write
        // settings without its own directory.
        ASSERT_TRUE(dir.isValid());
        UserDefaults::setStandardFile(dir.filePath(QStringLiteral("settings.ini")));
        JVSettingsManager::registerDefaults();
        registry().unregisterAll();
    }
    // The registry outlives the fixture, so entries are dropped here as well. Controllers are
    // locals of the test bodies and are already destroyed by now.
    void TearDown() override { registry().unregisterAll(); }

    static HotkeyRegistry &registry() { return HotkeyRegistry::shared(); }

    // The registry's own order is kept, so a comparison with this list checks the order of
    // registration as well as which hotkeys are there.
    static QStringList registeredIdentifiers()
    {
        QStringList identifiers;
        for (const HotkeyRegistry::Hotkey &hotkey : registry().registeredHotkeys())
            identifiers.append(hotkey.identifier);
        return identifiers;
    }

    // There is one directory per test, deleted together with the files in it when the fixture
    // goes.
    QTemporaryDir dir;
    // The controllers get a pointer to this object. As a member of the fixture it outlives each
    // controller a test body creates.
    RecordingDelegate delegate;
};

TEST(JVHotkeyControllerModifiers, ConvertsTheFourFlagsAndDropsEveryOtherBit)
{
    using namespace StoredKey;
    // Three modifier flags that have no counterpart in the hotkey mask and must vanish from the
    // result.
    constexpr unsigned capsLock = 0x10000, numericPad = 0x200000, function = 0x800000;
    const struct
    {
        const char *name;
        unsigned flags;
        // The expected mask is the sum of the single ones: all four give 0x100 + 0x200 + 0x800 +
        // 0x1000 = 0x1B00.
        unsigned mask;
    } cases[] = {
        {"none", 0, 0},
        {"command", command, 0x100},
        {"shift", shift, 0x200},
        {"option", option, 0x800},
        {"control", control, 0x1000},
        {"command and shift", command | shift, 0x300},
        {"all four", command | shift | option | control, 0x1B00},
        {"caps lock, numeric pad, function dropped",
         command | shift | capsLock | numericPad | function,
         0x300},
        {"only foreign bits", capsLock | numericPad | function | 0xFFFF, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(JVKeyCombo::hotkeyModifierMask(c.flags), c.mask) << c.name;
    // Written as a plain number, so that the stored bit values themselves are pinned and not just
    // the named constants: the two bits of 0x120000 come out as 0x100 and 0x200.
    EXPECT_EQ(JVKeyCombo::hotkeyModifierMask(0x120000), 0x300u);
}

TEST(JVHotkeyControllerActions, KeyComboKeysComeInTheirFixedOrder)
{
    // The order matters beyond this test: the controller registers hotkeys in it, and other tests
    // pair keys with actions or recorders by position.
    const QStringList expected{"JVToggleRecordingKeyCombo",
                               "JVNewChapterKeyCombo",
                               "JVRemoveSelectedChapterKeyCombo",
                               "JVRemoveLastChapterKeyCombo",
                               "JVSelectLastChapterKeyCombo",
                               "JVSelectNextChapterKeyCombo"};
    EXPECT_EQ(JVRemoteActions::allKeyComboKeys(), expected);
    // Asked a second time, since a call must neither reorder nor extend the list.
    EXPECT_EQ(JVRemoteActions::allKeyComboKeys(), expected);
}

TEST(JVHotkeyControllerActions, MapsEachKeyComboKeyToItsActionAndAnythingElseToEmpty)
{
    // Keys and actions are paired by index, so the list of actions below has to stay in the order
    // of the keys.
    const QStringList keys = JVRemoteActions::allKeyComboKeys();
    const QStringList actions{
        JVRemoteController::ToggleRecordingAction,
        JVRemoteController::NewChapterAction,
        JVRemoteController::DeleteSelectedChapterAction,
        JVRemoteController::DeleteLastChapterAction,
        JVRemoteController::SelectLastAction,
        JVRemoteController::SelectNextAction,
    };
    // Fatal, because the loop reads both lists with the same index and at() must not run past the
    // end.
    ASSERT_EQ(keys.size(), actions.size());
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(JVHotkeyController::actionForSettingsKey(keys.at(i)), actions.at(i))
            << keys.at(i).toStdString();
    // Another setting's key, a null string and a key in the wrong case all give an empty action;
    // the last shows that the match is case-sensitive.
    EXPECT_EQ(JVHotkeyController::actionForSettingsKey(QStringLiteral("JVFontSizeSetting")), "");
    EXPECT_EQ(JVHotkeyController::actionForSettingsKey(QString()), "");
    EXPECT_EQ(JVHotkeyController::actionForSettingsKey(QStringLiteral("jvnewchapterkeycombo")), "");
}

TEST_F(JVHotkeyControllerTest, NoStoredShortcutsLeavesNoHotkeyEvenOneRegisteredBefore)
{
    // Setup clears the whole process's hotkeys, also ones it did not make.
    registry().registerHotkey(QStringLiteral("Stray"), {0x6b, 0x0c}, {});
    // Constructing the controller is the step under test; it has to clear the stray hotkey
    // although nothing is stored.
    const JVHotkeyController controller(&delegate);
    EXPECT_TRUE(registry().registeredHotkeys().isEmpty());
}

TEST_F(JVHotkeyControllerTest, RegisteredSetFollowsEveryStoreAndRemoval)
{
    using namespace StoredKey;
    // The later row is stored first, so the expectation below can tell row order from storing
    // order.
    JVSettingsManager::setKeyComboForKey(keyCombo(K, command | option),
                                         JVSettingsManager::RemoveLastChapterKeyCombo);
    JVSettingsManager::setKeyComboForKey(keyCombo(J, command | option),
                                         JVSettingsManager::ToggleRecordingKeyCombo);
    // Both shortcuts are stored before the controller exists, so its constructor has to read them.
    const JVHotkeyController controller(&delegate);
    // Row order, not the order of storing.
    EXPECT_EQ(registeredIdentifiers(),
              QStringList({JVRemoteController::ToggleRecordingAction,
                           JVRemoteController::DeleteLastChapterAction}));

    // From here on nothing is called on the controller. It must notice each change in the settings
    // by itself, and before the setter returns, since the test does not run the event loop.
    JVSettingsManager::setKeyComboForKey(keyCombo(L, command),
                                         JVSettingsManager::SelectNextChapterKeyCombo);
    EXPECT_EQ(registeredIdentifiers(),
              QStringList({JVRemoteController::ToggleRecordingAction,
                           JVRemoteController::DeleteLastChapterAction,
                           JVRemoteController::SelectNextAction}));

    // Removing one shortcut must take away its hotkey and leave the other two in their order.
    JVSettingsManager::removeKeyComboForKey(JVSettingsManager::ToggleRecordingKeyCombo);
    EXPECT_EQ(registeredIdentifiers(),
              QStringList({JVRemoteController::DeleteLastChapterAction,
                           JVRemoteController::SelectNextAction}));

    // The loop goes over all six keys although only two are still stored, so removing a key that
    // has no value is covered as well.
    for (const QString &key : JVRemoteActions::allKeyComboKeys())
        JVSettingsManager::removeKeyComboForKey(key);
    EXPECT_TRUE(registeredIdentifiers().isEmpty());
}

TEST_F(JVHotkeyControllerTest, RegistersTheStoredKeyAndModifiersInX11Terms)
{
    using namespace StoredKey;
    JVSettingsManager::setKeyComboForKey(keyCombo(K, command | option),
                                         JVSettingsManager::NewChapterKeyCombo);
    JVSettingsManager::setKeyComboForKey(keyCombo(F5, control | shift),
                                         JVSettingsManager::SelectLastChapterKeyCombo);
    const JVHotkeyController controller(&delegate);

    const auto newChapter = registry().hotkeyWithIdentifier(JVRemoteController::NewChapterAction);
    // Fatal, since the lines below dereference the result.
    ASSERT_TRUE(newChapter);
    // A letter is registered with the keysym of its lower-case form: 0x6b for k, where capital K
    // would be 0x4b.
    EXPECT_EQ(newChapter->combination.keysym, 0x6bu); // XK_k
    // Stored command becomes Control and stored option becomes Mod1, which is usually Alt.
    EXPECT_EQ(newChapter->combination.modifiers,
              JVKeyCombo::x11ControlMask | JVKeyCombo::x11Mod1Mask);
    // No X11 here: listed, but not grabbed.
    EXPECT_EQ(newChapter->status, Status::Unavailable);
    EXPECT_FALSE(registry().isAvailable());

    const auto selectLast = registry().hotkeyWithIdentifier(JVRemoteController::SelectLastAction);
    ASSERT_TRUE(selectLast);
    EXPECT_EQ(selectLast->combination.keysym, 0xffc2u); // XK_F5
    // The stored control flag does not become X11's Control but Mod4, usually Super; shift stays
    // Shift.
    EXPECT_EQ(selectLast->combination.modifiers,
              JVKeyCombo::x11Mod4Mask | JVKeyCombo::x11ShiftMask);
}

// A settings file edited by hand may hold a key the preferences would refuse: a plain letter,
// or one with Shift alone, grabbed system-wide, would be taken from the typing in every
// program. It is not grabbed; a plain function key and a letter with Ctrl, Alt or Super are.
TEST_F(JVHotkeyControllerTest, AStoredKeyThatWouldTakeTypingIsNotGrabbed)
{
    using namespace StoredKey;
    JVSettingsManager::setKeyComboForKey(keyCombo(K, 0), JVSettingsManager::NewChapterKeyCombo);
    JVSettingsManager::setKeyComboForKey(keyCombo(J, shift),
                                         JVSettingsManager::ToggleRecordingKeyCombo);
    // This dictionary has a key code and no modifier flags at all. It counts as a key without
    // modifiers and is refused like the plain K above.
    JVSettingsManager::setKeyComboForKey({{QStringLiteral("keyCode"), L}},
                                         JVSettingsManager::RemoveLastChapterKeyCombo);
    JVSettingsManager::setKeyComboForKey(keyCombo(F5, 0),
                                         JVSettingsManager::SelectLastChapterKeyCombo);
    JVSettingsManager::setKeyComboForKey(keyCombo(L, control),
                                         JVSettingsManager::SelectNextChapterKeyCombo);
    const JVHotkeyController controller(&delegate);
    // The three refused shortcuts are missing from the list altogether, which differs from an
    // unknown key code: that one is listed with a status of its own.
    EXPECT_EQ(
        registeredIdentifiers(),
        QStringList({JVRemoteController::SelectLastAction, JVRemoteController::SelectNextAction}));
}

TEST_F(JVHotkeyControllerTest, KeyCodeOutsideTheTableIsListedAsUnknownKey)
{
    // 0x47 is the keypad's Clear key; a dictionary without "keyCode" reads it as 0, the A key.
    JVSettingsManager::setKeyComboForKey(keyCombo(0x47, StoredKey::command),
                                         JVSettingsManager::NewChapterKeyCombo);
    JVSettingsManager::setKeyComboForKey({{QStringLiteral("modifierFlags"), StoredKey::command}},
                                         JVSettingsManager::ToggleRecordingKeyCombo);
    const JVHotkeyController controller(&delegate);

    const auto unknown = registry().hotkeyWithIdentifier(JVRemoteController::NewChapterAction);
    ASSERT_TRUE(unknown);
    // A code with no known key keeps its place in the list and has keysym 0, so the failure stays
    // visible to whoever reads the registry.
    EXPECT_EQ(unknown->status, Status::UnknownKey);
    EXPECT_EQ(unknown->combination.keysym, 0u);
    const auto noKeyCode =
        registry().hotkeyWithIdentifier(JVRemoteController::ToggleRecordingAction);
    ASSERT_TRUE(noKeyCode);
    EXPECT_EQ(noKeyCode->combination.keysym, 0x61u); // XK_a
}

TEST_F(JVHotkeyControllerTest, HotkeyActionHandsTheIdentifierToTheDelegate)
{
    JVHotkeyController controller(&delegate);
    // Called directly with a hand-made hotkey, because offscreen no key is grabbed and none can be
    // pressed.
    controller.hotkeyAction(
        {JVRemoteController::DeleteLastChapterAction, {0x6b, 0x0c}, Status::Registered});
    ASSERT_EQ(delegate.calls.size(), 1);
    // The delegate also learns which controller sent the action.
    EXPECT_EQ(delegate.calls.at(0).controller, &controller);
    EXPECT_EQ(delegate.calls.at(0).action, JVRemoteController::DeleteLastChapterAction);

    // Without a delegate the action has nowhere to go: the call must return quietly, and the count
    // stays at 1.
    controller.setDelegate(nullptr);
    controller.hotkeyAction({JVRemoteController::NewChapterAction, {}, Status::Registered});
    EXPECT_EQ(delegate.calls.size(), 1);
}

TEST_F(JVHotkeyControllerTest, StopsFollowingTheShortcutsWhenDestroyed)
{
    {
        // The controller lives for this block alone and is destroyed at the closing brace.
        const JVHotkeyController controller(&delegate);
    }
    // The change is announced after the controller is gone. A connection left behind would
    // register the hotkey or call into a destroyed object.
    JVSettingsManager::setKeyComboForKey(keyCombo(StoredKey::K, StoredKey::command),
                                         JVSettingsManager::NewChapterKeyCombo);
    EXPECT_TRUE(registry().registeredHotkeys().isEmpty());
}

TEST(HotkeyRegistryOffscreen, RegisteringAnIdentifierAgainReplacesIt)
{
    // This test does not use the fixture, so it empties the shared registry itself, at the start
    // and again at the end.
    HotkeyRegistry &registry = HotkeyRegistry::shared();
    registry.unregisterAll();
    registry.registerHotkey(QStringLiteral("a"), {0x6b, 0x04}, {});
    registry.registerHotkey(QStringLiteral("b"), {0x6c, 0x04}, {});
    registry.registerHotkey(QStringLiteral("a"), {0x6d, 0x08}, {});
    const QList<HotkeyRegistry::Hotkey> hotkeys = registry.registeredHotkeys();
    ASSERT_EQ(hotkeys.size(), 2);
    // Replacing moves the entry to the end: after a, b, a the order is b, a, and a holds the later
    // combination {0x6d, 0x08}.
    EXPECT_EQ(hotkeys.at(1).identifier, "a");
    EXPECT_EQ(hotkeys.at(1).combination, (HotkeyRegistry::KeyCombination{0x6d, 0x08}));
    registry.unregisterHotkey(QStringLiteral("b"));
    ASSERT_EQ(registry.registeredHotkeys().size(), 1);
    registry.unregisterAll();
    EXPECT_TRUE(registry.registeredHotkeys().isEmpty());
}

} // namespace
