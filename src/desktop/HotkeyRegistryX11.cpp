// SPDX-License-Identifier: GPL-3.0-or-later
// Global hotkeys as passive key grabs on the X11 root window, over Qt's own xcb connection.

#include "desktop/HotkeyRegistry.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr quint32 numLockKeysym = 0xff7f; // XK_Num_Lock
// The combination's masks are X11's own: they go to the grabs unchanged.
static_assert(HotkeyRegistry::ShiftMask == XCB_MOD_MASK_SHIFT &&
              HotkeyRegistry::ControlMask == XCB_MOD_MASK_CONTROL &&
              HotkeyRegistry::Mod1Mask == XCB_MOD_MASK_1 &&
              HotkeyRegistry::Mod4Mask == XCB_MOD_MASK_4);
constexpr quint16 comboModifiers = HotkeyRegistry::AllModifiersMask;

xcb_connection_t *x11Connection()
{
    if (!qGuiApp)
        return nullptr;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t *connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

struct KeySymbols
{
    explicit KeySymbols(xcb_connection_t *connection)
        : symbols(xcb_key_symbols_alloc(connection))
    {}
    ~KeySymbols() { xcb_key_symbols_free(symbols); }
    KeySymbols(const KeySymbols &) = delete;
    KeySymbols &operator=(const KeySymbols &) = delete;

    std::vector<xcb_keycode_t> keycodes(quint32 keysym) const
    {
        std::vector<xcb_keycode_t> result;
        if (!symbols)
            return result;
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
        for (const xcb_keycode_t *code = codes; code && *code != XCB_NO_SYMBOL; ++code)
            result.push_back(*code);
        std::free(codes);
        return result;
    }

    xcb_key_symbols_t *symbols;
};

// NumLock sits on whichever ModN the keymap gives it; 0 when it has none.
quint16 numLockMask(xcb_connection_t *connection, const KeySymbols &symbols)
{
    const std::vector<xcb_keycode_t> numLock = symbols.keycodes(numLockKeysym);
    xcb_get_modifier_mapping_reply_t *reply =
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (!reply)
        return 0;
    quint16 mask = 0;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8 && !mask; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code && std::find(numLock.begin(), numLock.end(), code) != numLock.end()) {
                mask = quint16(1u << modifier);
                break;
            }
        }
    }
    std::free(reply);
    return mask;
}

} // namespace

struct HotkeyRegistry::Private : QAbstractNativeEventFilter
{
    struct Entry
    {
        Hotkey hotkey;
        Handler handler;
        // What was grabbed, kept so that the release matches the grab exactly.
        xcb_connection_t *connection = nullptr;
        xcb_window_t root = 0;
        xcb_keycode_t keycode = 0;
        std::vector<quint16> grabbedModifiers;
    };

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override;
    void installFilter();
    Status grab(Entry &entry, xcb_connection_t *connection);
    void release(Entry &entry);
    void ungrab(Entry &entry);
    void dispatch(const QString &identifier);
    bool sharesGrab(const Entry &entry, const Entry &other) const
    {
        return &entry != &other && other.hotkey.status == Status::Registered &&
               other.connection == entry.connection && other.keycode == entry.keycode &&
               other.hotkey.combination.modifiers == entry.hotkey.combination.modifiers;
    }

    // In registration order, which decides who gets a press that two hotkeys share.
    std::vector<Entry> entries;
    QPointer<QCoreApplication> filteredApplication;
    int pauses = 0;
};

bool HotkeyRegistry::Private::nativeEventFilter(const QByteArray &eventType,
                                                void *message,
                                                qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
    const quint16 modifiers = press->state & comboModifiers;
    for (const Entry &entry : entries) {
        if (entry.hotkey.status != Status::Registered || entry.root != press->event ||
            entry.keycode != press->detail || entry.hotkey.combination.modifiers != modifiers)
            continue;
        // Handlers may change the registry; they run from the event loop, not from inside
        // Qt's event processing.
        const QString identifier = entry.hotkey.identifier;
        QMetaObject::invokeMethod(
            qApp,
            [identifier] { HotkeyRegistry::shared().d->dispatch(identifier); },
            Qt::QueuedConnection);
        return true;
    }
    return false;
}

void HotkeyRegistry::Private::installFilter()
{
    if (filteredApplication == QCoreApplication::instance())
        return;
    filteredApplication = QCoreApplication::instance();
    filteredApplication->installNativeEventFilter(this);
}

HotkeyRegistry::Status HotkeyRegistry::Private::grab(Entry &entry, xcb_connection_t *connection)
{
    const KeySymbols symbols(connection);
    const std::vector<xcb_keycode_t> keycodes = symbols.keycodes(entry.hotkey.combination.keysym);
    if (keycodes.empty())
        return Status::UnknownKey;

    entry.connection = connection;
    entry.root = rootWindow(connection);
    entry.keycode = keycodes.front();
    // This program holds the grab already for another hotkey; X would let it through, and
    // releasing either one later must not drop the other's grab.
    for (const Entry &other : entries) {
        if (sharesGrab(entry, other))
            return Status::Registered;
    }

    // A grab matches the modifier state exactly, so CapsLock or NumLock being on would hide
    // the hotkey: grab every combination of the two.
    const quint16 numLock = numLockMask(connection, symbols);
    std::vector<quint16> variants{0, XCB_MOD_MASK_LOCK};
    if (numLock)
        variants.insert(variants.end(), {numLock, quint16(numLock | XCB_MOD_MASK_LOCK)});

    const quint16 modifiers = entry.hotkey.combination.modifiers;
    std::vector<xcb_void_cookie_t> cookies;
    for (const quint16 lock : variants) {
        cookies.push_back(xcb_grab_key_checked(connection,
                                               // Not to our own windows either: a press
                                               // there must not also fire its menu item.
                                               0,
                                               entry.root,
                                               modifiers | lock,
                                               entry.keycode,
                                               XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
    }
    bool taken = false;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookies[i])) {
            // BadAccess: another client grabbed it first. Anything else counts the same way:
            // the combination cannot be ours.
            taken = true;
            std::free(error);
        } else {
            entry.grabbedModifiers.push_back(quint16(modifiers | variants[i]));
        }
    }
    if (taken) {
        release(entry);
        return Status::TakenByAnotherProgram;
    }
    return Status::Registered;
}

void HotkeyRegistry::Private::release(Entry &entry)
{
    if (entry.grabbedModifiers.empty() || entry.connection != x11Connection())
        return;
    for (Entry &other : entries) {
        if (sharesGrab(entry, other)) {
            // Another hotkey relies on this grab: hand it over instead of dropping it.
            other.grabbedModifiers.swap(entry.grabbedModifiers);
            return;
        }
    }
    ungrab(entry);
}

void HotkeyRegistry::Private::ungrab(Entry &entry)
{
    if (entry.grabbedModifiers.empty() || entry.connection != x11Connection())
        return;
    for (const quint16 modifiers : entry.grabbedModifiers)
        xcb_ungrab_key(entry.connection, entry.keycode, entry.root, modifiers);
    entry.grabbedModifiers.clear();
    xcb_flush(entry.connection);
}

void HotkeyRegistry::Private::dispatch(const QString &identifier)
{
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry &entry) {
        return entry.hotkey.identifier == identifier;
    });
    if (it == entries.end() || it->hotkey.status != Status::Registered || !it->handler)
        return;
    // Copies: the handler may unregister this very hotkey.
    const Hotkey hotkey = it->hotkey;
    const Handler handler = it->handler;
    handler(hotkey);
}

HotkeyRegistry &HotkeyRegistry::shared()
{
    static HotkeyRegistry registry;
    return registry;
}

HotkeyRegistry::HotkeyRegistry()
    : d(std::make_unique<Private>())
{}

// Nothing is ungrabbed here: at exit Qt's connection may already be gone, and the server drops
// a client's grabs with it.
HotkeyRegistry::~HotkeyRegistry() = default;

bool HotkeyRegistry::isAvailable() const
{
    return x11Connection() != nullptr;
}

HotkeyRegistry::Status HotkeyRegistry::registerHotkey(const QString &identifier,
                                                      const KeyCombination &combination,
                                                      Handler handler)
{
    Q_ASSERT(!qApp || QThread::currentThread() == qApp->thread());
    unregisterHotkey(identifier);

    Private::Entry entry;
    entry.hotkey = {identifier, combination, Status::Unavailable};
    entry.handler = std::move(handler);
    xcb_connection_t *connection = x11Connection();
    if (combination.keysym == 0) {
        entry.hotkey.status = Status::UnknownKey;
    } else if (connection) {
        d->installFilter();
        entry.hotkey.status = d->grab(entry, connection);
        // Grabbed only to learn whether it can be; resuming takes it for good.
        if (d->pauses > 0)
            d->ungrab(entry);
    }
    d->entries.push_back(std::move(entry));
    return d->entries.back().hotkey.status;
}

QList<HotkeyRegistry::Hotkey> HotkeyRegistry::registeredHotkeys() const
{
    QList<Hotkey> hotkeys;
    for (const Private::Entry &entry : d->entries)
        hotkeys.append(entry.hotkey);
    return hotkeys;
}

std::optional<HotkeyRegistry::Hotkey>
HotkeyRegistry::hotkeyWithIdentifier(const QString &identifier) const
{
    for (const Private::Entry &entry : d->entries) {
        if (entry.hotkey.identifier == identifier)
            return entry.hotkey;
    }
    return std::nullopt;
}

void HotkeyRegistry::unregisterHotkey(const QString &identifier)
{
    const auto it = std::find_if(d->entries.begin(), d->entries.end(), [&](const auto &entry) {
        return entry.hotkey.identifier == identifier;
    });
    if (it == d->entries.end())
        return;
    d->release(*it);
    d->entries.erase(it);
}

void HotkeyRegistry::unregisterAll()
{
    while (!d->entries.empty())
        unregisterHotkey(d->entries.front().hotkey.identifier);
}

void HotkeyRegistry::pause()
{
    if (d->pauses++ > 0)
        return;
    for (Private::Entry &entry : d->entries)
        d->ungrab(entry);
}

void HotkeyRegistry::resume()
{
    if (d->pauses == 0 || --d->pauses > 0)
        return;
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    d->installFilter();
    // From scratch, in registration order: no stale state may count as a grab already held.
    for (Private::Entry &entry : d->entries) {
        if (entry.hotkey.combination.keysym != 0)
            entry.hotkey.status = Status::Unavailable;
    }
    for (Private::Entry &entry : d->entries) {
        if (entry.hotkey.combination.keysym != 0)
            entry.hotkey.status = d->grab(entry, connection);
    }
}
