#pragma once

#include <QKeySequence>
#include <QVariantMap>

#include <optional>

// The stored form of one shortcut: "keyCode", the layout-independent key position, and
// "modifierFlags" in the stored modifier bits. Translation to Qt lives here, in one table.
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

// The menu key equivalent of a stored combination; nothing without a known key code.
std::optional<QKeySequence> keySequence(const QVariantMap &keyCombo);
QVariantMap keyComboForKeySequence(const QKeySequence &sequence);

} // namespace JVKeyCombo
