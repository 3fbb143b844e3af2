// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/HotkeyRegistry.h"
#include "remote/JVRemoteController.h"
#include <QMetaObject>

#include <QString>

// Turns the stored shortcuts into global hotkeys and hands their presses to the delegate.
// Exists only while global hotkeys are on. Its owner unregisters every hotkey of the registry
// when it drops the controller, since the hotkeys' handlers point at it.
class JVHotkeyController : public JVRemoteController
{
public:
    explicit JVHotkeyController(JVRemoteControllerDelegate *delegate);
    ~JVHotkeyController() override;

    // Unregisters every hotkey of the process, then registers the stored shortcuts in the
    // order of the key-combo keys. Refusals are left to the registry's list of states.
    void setupHotkeys();
    void hotkeyAction(const HotkeyRegistry::Hotkey &hotkey);

    // The action of a key-combo setting key; "" for any other key.
    static QString actionForSettingsKey(const QString &key);
    // The registry's form of a stored key-combo dictionary; keysym 0 for an unknown key code.
    static HotkeyRegistry::KeyCombination keyCombination(const QVariantMap &keyCombo);

private:
    QMetaObject::Connection m_shortcutsConnection;
};
