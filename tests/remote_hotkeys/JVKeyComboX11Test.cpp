// SPDX-License-Identifier: GPL-3.0-or-later
#include "HotkeyTestSupport.h"

#include "remote/JVKeyCombo.h"

#include <gtest/gtest.h>

namespace {

// Walks all 128 key codes and holds the two lookups against each other. A code known to only one
// of them could be recorded but not registered, or the reverse.
TEST(JVKeyComboX11, EveryKeyPositionHasAQtKeyAndAKeysymOrNeither)
{
    int known = 0;
    for (unsigned code = 0; code < 0x80; ++code) {
        const auto qtKey = JVKeyCombo::qtKeyForKeyCode(code);
        const auto keysym = JVKeyCombo::x11KeysymForKeyCode(code);
        ASSERT_EQ(qtKey.has_value(), keysym.has_value()) << "key code " << code;
        if (!qtKey)
            continue;
        ++known;
        // Printable keys: the keysym is the unshifted Latin-1 character of the Qt key.
        if (*qtKey >= 0x21 && *qtKey <= 0x7e) {
            // Qt names letter keys by their capitals: Key_K is 0x4b, and its lower case gives the
            // keysym 0x6b. Digits and punctuation pass through toLower() unchanged.
            EXPECT_EQ(*keysym, unsigned(QChar(*qtKey).toLower().unicode())) << "key code " << code;
        }
    }
    // The comparison above accepts a code that both lookups lack, so only this total notices a key
    // lost from both.
    EXPECT_EQ(known, 76);
}

TEST(JVKeyComboX11, KeysOutsideTheCharactersHaveTheirXKeysyms)
{
    const struct
    {
        unsigned code;
        quint32 keysym;
    } cases[] = {
        {0x24, 0xff0d}, // Return
        {0x30, 0xff09}, // Tab
        {0x31, 0x0020}, // space
        {0x33, 0xff08}, // BackSpace
        {0x35, 0xff1b}, // Escape
        {0x7A, 0xffbe}, // F1
        {0x71, 0xffcc}, // F15
        {0x73, 0xff50}, // Home
        {0x74, 0xff55}, // Page_Up
        {0x79, 0xff56}, // Page_Down
        {0x75, 0xffff}, // Delete
        {0x7B, 0xff51}, // Left
        {0x7E, 0xff52}, // Up
    };
    // The lookup returns an optional; an empty one compares unequal to the keysym, so a missing
    // key fails here without a separate check.
    for (const auto &c : cases)
        EXPECT_EQ(JVKeyCombo::x11KeysymForKeyCode(c.code), c.keysym) << "key code " << c.code;
    // No keysym at all, rather than 0 or a neighbour's value.
    EXPECT_FALSE(JVKeyCombo::x11KeysymForKeyCode(0x47));
}

TEST(JVKeyComboX11, HotkeyMaskBitsBecomeX11Modifiers)
{
    EXPECT_EQ(JVKeyCombo::x11Modifiers(JVKeyCombo::hotkeyCommandBit), 0x04); // Ctrl
    EXPECT_EQ(JVKeyCombo::x11Modifiers(JVKeyCombo::hotkeyShiftBit), 0x01);
    EXPECT_EQ(JVKeyCombo::x11Modifiers(JVKeyCombo::hotkeyOptionBit), 0x08);  // Alt
    EXPECT_EQ(JVKeyCombo::x11Modifiers(JVKeyCombo::hotkeyControlBit), 0x40); // Super
    // All four bits at once: 0x04 + 0x01 + 0x08 + 0x40 = 0x4d.
    EXPECT_EQ(JVKeyCombo::x11Modifiers(0x1B00), 0x4d);
    // Bits that are none of the four add nothing.
    EXPECT_EQ(JVKeyCombo::x11Modifiers(0x00ff), 0);
}

TEST(JVKeyComboX11, KeyPressTakesShiftedSymbolsAsTheirKeys)
{
    using namespace StoredKey;
    const struct
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // An empty map is the expected result for a press that makes no combination. A shifted
        // symbol is traced back to its key only while Shift is held, hence the two rows for "!".
        QVariantMap expected;
    } cases[] = {
        {"ctrl+alt+k",
         Qt::Key_K,
         Qt::ControlModifier | Qt::AltModifier,
         keyCombo(K, command | option)},
        {"super+shift+k",
         Qt::Key_K,
         Qt::MetaModifier | Qt::ShiftModifier,
         keyCombo(K, control | shift)},
        {"ctrl+shift+! is ctrl+shift+1",
         Qt::Key_Exclam,
         Qt::ControlModifier | Qt::ShiftModifier,
         keyCombo(One, command | shift)},
        {"! without shift is no key", Qt::Key_Exclam, Qt::ControlModifier, {}},
        {"keypad clear", Qt::Key_Clear, Qt::ControlModifier, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(JVKeyCombo::keyComboForKeyPress(c.key, c.modifiers), c.expected) << c.name;
}

} // namespace
