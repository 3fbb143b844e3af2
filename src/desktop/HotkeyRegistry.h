// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The process-wide set of system-wide hotkeys: each one fires while any program is in front.
// One backend file implements this header; CMake picks it. Main thread only; handlers run on
// the main thread, from the event loop.
class HotkeyRegistry
{
public:
    enum class Status {
        Registered,
        TakenByAnotherProgram,
        // This session has no way to grab keys (no X11 connection: offscreen, Wayland).
        Unavailable,
        // The keyboard has no key for the combination's keysym.
        UnknownKey,
    };

    // The X11 core modifier masks a combination can name. Alt is Mod1 and Super is Mod4 on
    // the keymaps X servers ship; the lock modifiers never count.
    static constexpr quint16 ShiftMask = 0x01;
    static constexpr quint16 ControlMask = 0x04;
    static constexpr quint16 Mod1Mask = 0x08;
    static constexpr quint16 Mod4Mask = 0x40;
    static constexpr quint16 AllModifiersMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

    // A key by its X keysym, which the desktop portal also names keys by, and the X11 core
    // modifier mask above. A keysym of 0 is no key.
    struct KeyCombination
    {
        quint32 keysym = 0;
        quint16 modifiers = 0;
        friend bool operator==(const KeyCombination &, const KeyCombination &) = default;
    };

    struct Hotkey
    {
        QString identifier;
        KeyCombination combination;
        Status status = Status::Unavailable;
    };

    using Handler = std::function<void(const Hotkey &hotkey)>;

    static HotkeyRegistry &shared();

    ~HotkeyRegistry();
    HotkeyRegistry(const HotkeyRegistry &) = delete;
    HotkeyRegistry &operator=(const HotkeyRegistry &) = delete;

    // Whether hotkeys can be registered in this session at all.
    bool isAvailable() const;

    // Replaces a hotkey of the same identifier. The hotkey stays listed whatever the answer,
    // so that its state can be shown.
    Status
    registerHotkey(const QString &identifier, const KeyCombination &combination, Handler handler);
    QList<Hotkey> registeredHotkeys() const;
    std::optional<Hotkey> hotkeyWithIdentifier(const QString &identifier) const;
    void unregisterHotkey(const QString &identifier);
    void unregisterAll();

    // While paused (a shortcut is being recorded) no combination is held, so that its keys
    // reach the recorder instead of firing; states are still learnt for new hotkeys, and
    // every hotkey is taken again on resuming. Pauses nest.
    void pause();
    void resume();

private:
    HotkeyRegistry();
    struct Private;
    std::unique_ptr<Private> d;
};
