// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/HotkeyRegistry.h"

#include <QKeySequence>
#include <QVariantMap>

#include <optional>

// The stored form of one shortcut: "keyCode", the layout-independent key position, and
// "modifierFlags" in the stored modifier bits. Translation to Qt and to the hotkey backend
// lives here: one table of keys, one of modifiers.
namespace JVKeyCombo {

constexpr unsigned shiftFlag = 1u << 17;
constexpr unsigned controlFlag = 1u << 18; // the Super (Meta) key
constexpr unsigned optionFlag = 1u << 19;  // Alt
constexpr unsigned commandFlag = 1u << 20; // Ctrl

// The Qt key at a stored key position, or nothing for a position not in the table.
std::optional<Qt::Key> qtKeyForKeyCode(unsigned keyCode);
std::optional<unsigned> keyCodeForQtKey(Qt::Key key);
Qt::KeyboardModifiers qtModifiers(unsigned modifierFlags);
unsigned modifierFlags(Qt::KeyboardModifiers modifiers);
// The Qt modifiers a shortcut can hold; others (keypad, group switch) are not part of it.
Qt::KeyboardModifiers qtShortcutModifiers();
// Without Ctrl, Alt or Super (Shift alone does not count) a shortcut would take a key away from
// typing, everywhere once it is a global hotkey; function keys are the exception.
bool takesKeyFromTyping(Qt::Key key, Qt::KeyboardModifiers modifiers);
// The same for a stored combination; a key code the table does not know counts as a key.
bool takesKeyFromTyping(const QVariantMap &keyCombo);

// The menu key equivalent of a stored combination; nothing without a known key code.
std::optional<QKeySequence> keySequence(const QVariantMap &keyCombo);
QVariantMap keyComboForKeySequence(const QKeySequence &sequence);
// A recorded key press. Shifted symbols count as their key ("!" with Shift is Shift+1, as on
// the US layout); empty for a key not in the table.
QVariantMap keyComboForKeyPress(Qt::Key key, Qt::KeyboardModifiers modifiers);

// The modifier bits of a registered hotkey, in the hotkey library's own layout.
constexpr unsigned hotkeyCommandBit = 0x100;
constexpr unsigned hotkeyShiftBit = 0x200;
constexpr unsigned hotkeyOptionBit = 0x800;
constexpr unsigned hotkeyControlBit = 0x1000;

// X11 core modifier masks, as the hotkey registry takes them.
constexpr quint16 x11ShiftMask = HotkeyRegistry::ShiftMask;
constexpr quint16 x11ControlMask = HotkeyRegistry::ControlMask;
constexpr quint16 x11Mod1Mask = HotkeyRegistry::Mod1Mask;
constexpr quint16 x11Mod4Mask = HotkeyRegistry::Mod4Mask;

// Stored modifier flags as a hotkey modifier mask; other bits are dropped.
unsigned hotkeyModifierMask(unsigned modifierFlags);
// The X keysym at a stored key position, or nothing for a position not in the table.
std::optional<quint32> x11KeysymForKeyCode(unsigned keyCode);
// The X11 modifiers of a hotkey modifier mask: command is Ctrl, control is Super.
quint16 x11Modifiers(unsigned hotkeyModifierMask);
// Stored modifier flags straight to X11 masks.
quint16 x11ModifiersForFlags(unsigned modifierFlags);

} // namespace JVKeyCombo
