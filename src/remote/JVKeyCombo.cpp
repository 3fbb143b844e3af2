// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/JVKeyCombo.h"

#include <X11/keysym.h>

#include <utility>

namespace JVKeyCombo {

namespace {

// Key positions of the stored form, as the US layout names them, with the X keysym that the
// key gives unshifted on that layout.
struct Key
{
    // The number is matched by value and never used as an index: the codes have gaps (0x0A and
    // 0x34 are absent) and follow no digit order, 0x16 being the 6 key and 0x17 the 5 key.
    unsigned code;
    Qt::Key qtKey;
    // Shift is carried by the modifier mask instead, so Shift+1 is XK_1 with the Shift mask, not
    // XK_exclam.
    quint32 keysym;
};

// Each code and each Qt key occurs once, so the two lookups below invert each other: 0x2D gives
// Qt::Key_N and Qt::Key_N gives 0x2D. The scans stop at the first match, so a second row with the
// same Qt key would never be reached from that key.
constexpr Key kKeys[] = {
    {0x00, Qt::Key_A, XK_a},
    {0x01, Qt::Key_S, XK_s},
    {0x02, Qt::Key_D, XK_d},
    {0x03, Qt::Key_F, XK_f},
    {0x04, Qt::Key_H, XK_h},
    {0x05, Qt::Key_G, XK_g},
    {0x06, Qt::Key_Z, XK_z},
    {0x07, Qt::Key_X, XK_x},
    {0x08, Qt::Key_C, XK_c},
    {0x09, Qt::Key_V, XK_v},
    {0x0B, Qt::Key_B, XK_b},
    {0x0C, Qt::Key_Q, XK_q},
    {0x0D, Qt::Key_W, XK_w},
    {0x0E, Qt::Key_E, XK_e},
    {0x0F, Qt::Key_R, XK_r},
    {0x10, Qt::Key_Y, XK_y},
    {0x11, Qt::Key_T, XK_t},
    {0x12, Qt::Key_1, XK_1},
    {0x13, Qt::Key_2, XK_2},
    {0x14, Qt::Key_3, XK_3},
    {0x15, Qt::Key_4, XK_4},
    {0x16, Qt::Key_6, XK_6},
    {0x17, Qt::Key_5, XK_5},
    {0x18, Qt::Key_Equal, XK_equal},
    {0x19, Qt::Key_9, XK_9},
    {0x1A, Qt::Key_7, XK_7},
    {0x1B, Qt::Key_Minus, XK_minus},
    {0x1C, Qt::Key_8, XK_8},
    {0x1D, Qt::Key_0, XK_0},
    {0x1E, Qt::Key_BracketRight, XK_bracketright},
    {0x1F, Qt::Key_O, XK_o},
    {0x20, Qt::Key_U, XK_u},
    {0x21, Qt::Key_BracketLeft, XK_bracketleft},
    {0x22, Qt::Key_I, XK_i},
    {0x23, Qt::Key_P, XK_p},
    {0x24, Qt::Key_Return, XK_Return},
    {0x25, Qt::Key_L, XK_l},
    {0x26, Qt::Key_J, XK_j},
    {0x27, Qt::Key_Apostrophe, XK_apostrophe},
    {0x28, Qt::Key_K, XK_k},
    {0x29, Qt::Key_Semicolon, XK_semicolon},
    {0x2A, Qt::Key_Backslash, XK_backslash},
    {0x2B, Qt::Key_Comma, XK_comma},
    {0x2C, Qt::Key_Slash, XK_slash},
    {0x2D, Qt::Key_N, XK_n},
    {0x2E, Qt::Key_M, XK_m},
    {0x2F, Qt::Key_Period, XK_period},
    {0x30, Qt::Key_Tab, XK_Tab},
    {0x31, Qt::Key_Space, XK_space},
    {0x32, Qt::Key_QuoteLeft, XK_grave},
    {0x33, Qt::Key_Backspace, XK_BackSpace},
    {0x35, Qt::Key_Escape, XK_Escape},
    {0x60, Qt::Key_F5, XK_F5},
    {0x61, Qt::Key_F6, XK_F6},
    {0x62, Qt::Key_F7, XK_F7},
    {0x63, Qt::Key_F3, XK_F3},
    {0x64, Qt::Key_F8, XK_F8},
    {0x65, Qt::Key_F9, XK_F9},
    {0x67, Qt::Key_F11, XK_F11},
    {0x69, Qt::Key_F13, XK_F13},
    {0x6B, Qt::Key_F14, XK_F14},
    {0x6D, Qt::Key_F10, XK_F10},
    {0x6F, Qt::Key_F12, XK_F12},
    {0x71, Qt::Key_F15, XK_F15},
    {0x73, Qt::Key_Home, XK_Home},
    {0x74, Qt::Key_PageUp, XK_Page_Up},
    {0x75, Qt::Key_Delete, XK_Delete},
    {0x76, Qt::Key_F4, XK_F4},
    {0x77, Qt::Key_End, XK_End},
    {0x78, Qt::Key_F2, XK_F2},
    {0x79, Qt::Key_PageDown, XK_Page_Down},
    {0x7A, Qt::Key_F1, XK_F1},
    {0x7B, Qt::Key_Left, XK_Left},
    {0x7C, Qt::Key_Right, XK_Right},
    {0x7D, Qt::Key_Down, XK_Down},
    {0x7E, Qt::Key_Up, XK_Up},
};

// Every modifier in each layout it passes through: the stored flag, Qt's modifier, the
// hotkey mask's bit and X11's mask. On Linux the stored command is Ctrl and control is Super.
struct Modifier
{
    unsigned flag;
    Qt::KeyboardModifier qtModifier;
    unsigned hotkeyBit;
    quint16 x11Mask;
};

// The stored flags, Qt modifiers and hotkey bits are each distinct, so a mask is translated row by
// row and can be turned back. For example, stored 0x120000 is 0x20000 (Shift) plus 0x100000
// (command), which becomes Shift and Ctrl in Qt and 0x200 | 0x100 = 0x300 as a hotkey mask.
constexpr Modifier kModifiers[] = {
    {shiftFlag, Qt::ShiftModifier, hotkeyShiftBit, x11ShiftMask},
    {controlFlag, Qt::MetaModifier, hotkeyControlBit, x11Mod4Mask},
    {optionFlag, Qt::AltModifier, hotkeyOptionBit, x11Mod1Mask},
    {commandFlag, Qt::ControlModifier, hotkeyCommandBit, x11ControlMask},
};

// What Shift turns the keys of the US layout into; Qt reports the symbol, not the key.
constexpr std::pair<Qt::Key, Qt::Key> kShiftedSymbols[] = {
    {Qt::Key_Exclam, Qt::Key_1},
    {Qt::Key_At, Qt::Key_2},
    {Qt::Key_NumberSign, Qt::Key_3},
    {Qt::Key_Dollar, Qt::Key_4},
    {Qt::Key_Percent, Qt::Key_5},
    {Qt::Key_AsciiCircum, Qt::Key_6},
    {Qt::Key_Ampersand, Qt::Key_7},
    {Qt::Key_Asterisk, Qt::Key_8},
    {Qt::Key_ParenLeft, Qt::Key_9},
    {Qt::Key_ParenRight, Qt::Key_0},
    {Qt::Key_Underscore, Qt::Key_Minus},
    {Qt::Key_Plus, Qt::Key_Equal},
    {Qt::Key_BraceLeft, Qt::Key_BracketLeft},
    {Qt::Key_BraceRight, Qt::Key_BracketRight},
    {Qt::Key_Bar, Qt::Key_Backslash},
    {Qt::Key_Colon, Qt::Key_Semicolon},
    {Qt::Key_QuoteDbl, Qt::Key_Apostrophe},
    {Qt::Key_Less, Qt::Key_Comma},
    {Qt::Key_Greater, Qt::Key_Period},
    {Qt::Key_Question, Qt::Key_Slash},
    {Qt::Key_AsciiTilde, Qt::Key_QuoteLeft},
    {Qt::Key_Backtab, Qt::Key_Tab},
};

} // namespace

std::optional<Qt::Key> qtKeyForKeyCode(unsigned keyCode)
{
    for (const Key &key : kKeys) {
        if (key.code == keyCode)
            return key.qtKey;
    }
    return std::nullopt;
}

// A shifted symbol such as Qt::Key_Exclam has no row and yields nothing here;
// keyComboForKeyPress() swaps it for its base key before calling.
std::optional<unsigned> keyCodeForQtKey(Qt::Key key)
{
    for (const Key &entry : kKeys) {
        if (entry.qtKey == key)
            return entry.code;
    }
    return std::nullopt;
}

Qt::KeyboardModifiers qtModifiers(unsigned flags)
{
    Qt::KeyboardModifiers modifiers;
    for (const Modifier &modifier : kModifiers) {
        if (flags & modifier.flag)
            modifiers |= modifier.qtModifier;
    }
    return modifiers;
}

// The reverse of qtModifiers(). Keypad and group-switch modifiers have no row and drop out, so the
// result holds nothing but the four stored flags.
unsigned modifierFlags(Qt::KeyboardModifiers modifiers)
{
    unsigned flags = 0;
    for (const Modifier &modifier : kModifiers) {
        if (modifiers & modifier.qtModifier)
            flags |= modifier.flag;
    }
    return flags;
}

// Built from the table, so a modifier added there also counts in takesKeyFromTyping().
Qt::KeyboardModifiers qtShortcutModifiers()
{
    Qt::KeyboardModifiers modifiers;
    for (const Modifier &modifier : kModifiers)
        modifiers |= modifier.qtModifier;
    return modifiers;
}

bool takesKeyFromTyping(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // The mask leaves Ctrl, Alt and Super; Shift and the keypad modifier are removed before the
    // test. Shift+A is therefore plain, while Ctrl+Shift+A is not.
    const bool plain = !(modifiers & qtShortcutModifiers() & ~Qt::ShiftModifier);
    // The range test relies on Qt numbering F1 to F35 without a break. F5 and Shift+F5 give false,
    // a bare Space gives true.
    return plain && !(key >= Qt::Key_F1 && key <= Qt::Key_F35);
}

bool takesKeyFromTyping(const QVariantMap &keyCombo)
{
    // Read as signed so that a negative number can be turned away before the cast to unsigned. A
    // missing or unreadable value reads as 0, the position of A.
    const int keyCode = keyCombo.value(QStringLiteral("keyCode")).toInt();
    const std::optional<Qt::Key> key =
        keyCode >= 0 ? qtKeyForKeyCode(static_cast<unsigned>(keyCode)) : std::nullopt;
    // Qt::Key_unknown lies outside F1 to F35, so an unlisted position gives true unless Ctrl, Alt
    // or Super is held.
    return takesKeyFromTyping(
        key.value_or(Qt::Key_unknown),
        qtModifiers(keyCombo.value(QStringLiteral("modifierFlags")).toUInt()));
}

unsigned hotkeyModifierMask(unsigned flags)
{
    unsigned mask = 0;
    for (const Modifier &modifier : kModifiers) {
        if (flags & modifier.flag)
            mask |= modifier.hotkeyBit;
    }
    return mask;
}

// Rejects what it can't show: a missing or non-numeric key code fails through ok, and a position
// without a row fails in the lookup. Missing modifier flags are accepted and read as 0. Key code
// 0x2D with flags 0x100000 gives Ctrl+N.
std::optional<QKeySequence> keySequence(const QVariantMap &keyCombo)
{
    bool ok = false;
    // The ok flag matters because a failed conversion returns 0, which would otherwise pass for
    // the A key.
    const unsigned keyCode = keyCombo.value(QStringLiteral("keyCode")).toUInt(&ok);
    if (!ok)
        return std::nullopt;
    const std::optional<Qt::Key> key = qtKeyForKeyCode(keyCode);
    if (!key)
        return std::nullopt;
    const unsigned flags = keyCombo.value(QStringLiteral("modifierFlags")).toUInt();
    return QKeySequence(QKeyCombination(qtModifiers(flags), *key));
}

QVariantMap keyComboForKeySequence(const QKeySequence &sequence)
{
    if (sequence.isEmpty())
        return {};
    // A QKeySequence can hold several chords in a row; the stored form has room for one, so the
    // first is kept and the rest are ignored.
    const QKeyCombination combination = sequence[0];
    // The key is looked up as it stands, without undoing Shift: a sequence holding "!" gives an
    // empty map, one holding Shift+1 is stored.
    const std::optional<unsigned> keyCode = keyCodeForQtKey(combination.key());
    if (!keyCode)
        return {};
    return {{QStringLiteral("keyCode"), *keyCode},
            {QStringLiteral("modifierFlags"), modifierFlags(combination.keyboardModifiers())}};
}

QVariantMap keyComboForKeyPress(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // Symbols are swapped only while Shift is down. A plus sign pressed without it, as on the
    // keypad, stays Qt::Key_Plus, finds no row and gives an empty map.
    if (modifiers & Qt::ShiftModifier) {
        for (const auto &[symbol, base] : kShiftedSymbols) {
            if (symbol == key) {
                key = base;
                break;
            }
        }
    }
    // Digits from the keypad arrive as the same Qt keys as the top row and the keypad modifier
    // isn't stored, so both record the same key code.
    const std::optional<unsigned> keyCode = keyCodeForQtKey(key);
    if (!keyCode)
        return {};
    // Shift stays in the flags after the swap, or the base key alone would be recorded: "!" with
    // Shift becomes key code 0x12 with flags 0x20000.
    return {{QStringLiteral("keyCode"), *keyCode},
            {QStringLiteral("modifierFlags"), modifierFlags(modifiers)}};
}

std::optional<quint32> x11KeysymForKeyCode(unsigned keyCode)
{
    for (const Key &key : kKeys) {
        if (key.code == keyCode)
            return key.keysym;
    }
    return std::nullopt;
}

// The parameter hides the function hotkeyModifierMask() within this body. It expects hotkey bits
// such as 0x100; stored flags must go through x11ModifiersForFlags().
quint16 x11Modifiers(unsigned hotkeyModifierMask)
{
    quint16 modifiers = 0;
    for (const Modifier &modifier : kModifiers) {
        if (hotkeyModifierMask & modifier.hotkeyBit)
            modifiers |= modifier.x11Mask;
    }
    return modifiers;
}

quint16 x11ModifiersForFlags(unsigned modifierFlags)
{
    // Goes by way of the hotkey mask, so both routes to X11 share one mapping and unknown stored
    // bits are dropped on the way.
    return x11Modifiers(hotkeyModifierMask(modifierFlags));
}

} // namespace JVKeyCombo
