// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/JVHotkeyController.h"

#include "app/JVSettingsManager.h"
#include "remote/JVKeyCombo.h"

#include <utility>

namespace {

// The rows of the key-combo keys and their actions, in the order of allKeyComboKeys().
const std::pair<QString, QString> &row(int index)
{
    static const std::pair<QString, QString> rows[] = {
        {JVSettingsManager::ToggleRecordingKeyCombo, JVRemoteController::ToggleRecordingAction},
        {JVSettingsManager::NewChapterKeyCombo, JVRemoteController::NewChapterAction},
        {JVSettingsManager::RemoveSelectedChapterKeyCombo,
         JVRemoteController::DeleteSelectedChapterAction},
        {JVSettingsManager::RemoveLastChapterKeyCombo, JVRemoteController::DeleteLastChapterAction},
        {JVSettingsManager::SelectLastChapterKeyCombo, JVRemoteController::SelectLastAction},
        {JVSettingsManager::SelectNextChapterKeyCombo, JVRemoteController::SelectNextAction},
    };
    return rows[index];
}

constexpr int rowCount = 6;

} // namespace

JVHotkeyController::JVHotkeyController(JVRemoteControllerDelegate *delegate)
    : JVRemoteController(delegate)
{
    setupHotkeys();
    m_shortcutsObservation = NotificationCenter::defaultCenter().addObserver(
        JVSettingsManager::ShortcutsDidChange, [this] { setupHotkeys(); });
}

JVHotkeyController::~JVHotkeyController() = default;

void JVHotkeyController::setupHotkeys()
{
    HotkeyRegistry &registry = HotkeyRegistry::shared();
    // Every hotkey of the process goes, not only ours: the stored set is the whole truth.
    registry.unregisterAll();
    for (const QString &key : JVSettingsManager::allKeyComboKeys()) {
        const std::optional<QVariantMap> keyCombo = JVSettingsManager::keyComboForKey(key);
        if (!keyCombo)
            continue;
        registry.registerHotkey(
            actionForSettingsKey(key),
            keyCombination(*keyCombo),
            [this](const HotkeyRegistry::Hotkey &hotkey) { hotkeyAction(hotkey); });
    }
}

void JVHotkeyController::hotkeyAction(const HotkeyRegistry::Hotkey &hotkey)
{
    deliver(hotkey.identifier);
}

QString JVHotkeyController::actionForSettingsKey(const QString &key)
{
    for (int index = 0; index < rowCount; ++index) {
        if (row(index).first == key)
            return row(index).second;
    }
    return QStringLiteral("");
}

unsigned JVHotkeyController::hotkeyModifierMask(unsigned modifierFlags)
{
    return ((modifierFlags >> 12) & JVKeyCombo::hotkeyCommandBit) |
           ((modifierFlags >> 8) & JVKeyCombo::hotkeyShiftBit) |
           ((modifierFlags >> 8) & JVKeyCombo::hotkeyOptionBit) |
           ((modifierFlags >> 6) & JVKeyCombo::hotkeyControlBit);
}

HotkeyRegistry::KeyCombination JVHotkeyController::keyCombination(const QVariantMap &keyCombo)
{
    // A missing entry reads as 0, like any absent number in the store.
    const int keyCode = keyCombo.value(QStringLiteral("keyCode")).toInt();
    const unsigned flags = keyCombo.value(QStringLiteral("modifierFlags")).toUInt();
    HotkeyRegistry::KeyCombination combination;
    if (keyCode >= 0)
        combination.keysym = JVKeyCombo::x11KeysymForKeyCode(unsigned(keyCode)).value_or(0);
    combination.modifiers = JVKeyCombo::x11Modifiers(hotkeyModifierMask(flags));
    return combination;
}
