// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/JVHotkeyController.h"

#include "core/JVLogging.h"
#include "remote/JVKeyCombo.h"
#include "remote/JVRemoteActions.h"
#include "settings/JVSettingsManager.h"

// Registers the stored shortcuts at once and repeats the whole registration each time a key combo
// changes in the settings. A press travels from the registry through the handler to hotkeyAction,
// which delivers the action's identifier to the base class. Both the settings connection and the
// registered handlers capture this controller, but the destructor ends only the connection, so the
// handlers have to be unregistered separately.
JVHotkeyController::JVHotkeyController(JVRemoteControllerDelegate *delegate)
    : JVRemoteController(delegate)
{
    setupHotkeys();
    m_shortcutsConnection = QObject::connect(JVSettingsManager::instance(),
                                             &JVSettingsManager::keyComboChanged,
                                             [this] { setupHotkeys(); });
}

JVHotkeyController::~JVHotkeyController()
{
    // The connection was made to a lambda without a context object, so Qt does not end it along
    // with this controller; a later settings change would call into a destroyed object.
    QObject::disconnect(m_shortcutsConnection);
}

void JVHotkeyController::setupHotkeys()
{
    HotkeyRegistry &registry = HotkeyRegistry::shared();
    // Every hotkey of the process goes, not only ours: the stored set is the whole truth.
    registry.unregisterAll();
    for (const JVRemoteAction &action : JVRemoteActions::all()) {
        const std::optional<QVariantMap> keyCombo =
            JVSettingsManager::keyComboForKey(action.settingsKey);
        if (!keyCombo)
            continue;
        // A settings file edited by hand may hold a plain letter: grabbed system-wide, it would
        // be taken from the typing in every program, the recorder's among them.
        if (JVKeyCombo::takesKeyFromTyping(*keyCombo)) {
            qCWarning(lcDesktop) << "not a global hotkey, it would take a key from typing:"
                                 << action.settingsKey;
            continue;
        }
        registry.registerHotkey(
            action.identifier,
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
    const JVRemoteAction *action = JVRemoteActions::forSettingsKey(key);
    return action ? action->identifier : QStringLiteral("");
}

HotkeyRegistry::KeyCombination JVHotkeyController::keyCombination(const QVariantMap &keyCombo)
{
    // A missing entry reads as 0, like any absent number in the store.
    const int keyCode = keyCombo.value(QStringLiteral("keyCode")).toInt();
    const unsigned flags = keyCombo.value(QStringLiteral("modifierFlags")).toUInt();
    HotkeyRegistry::KeyCombination combination;
    // A negative code skips the lookup, since the cast would turn it into a large unsigned number.
    if (keyCode >= 0)
        combination.keysym = JVKeyCombo::x11KeysymForKeyCode(unsigned(keyCode)).value_or(0);
    combination.modifiers = JVKeyCombo::x11ModifiersForFlags(flags);
    return combination;
}
