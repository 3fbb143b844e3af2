// SPDX-License-Identifier: GPL-3.0-or-later
// Global hotkeys against a real X server: run by run_under_xvfb.sh, which first starts this
// program in "grab" mode as another client that holds one combination and has the focus.

#include "HotkeyTestSupport.h"
#include "TestWait.h"
#include "core/EventLoop.h"

#include "core/UserDefaults.h"
#include "desktop/HotkeyRegistry.h"
#include "preferences/JVShortcutPrefsViewController.h"
#include "preferences/JVShortcutRecorder.h"
#include "remote/JVHotkeyController.h"
#include "remote/JVKeyCombo.h"
#include "settings/JVSettingsManager.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace StoredKey;
using Status = HotkeyRegistry::Status;

// What the other client holds: Ctrl+Alt+J.
const QVariantMap takenCombo = keyCombo(J, command | option);
// Typed as ctrl+alt+k: the stored command flag answers to Ctrl here, and option to Alt.
const QVariantMap pressedCombo = keyCombo(K, command | option);
// Ctrl+Alt+L, which no test types; it only serves to see whether its grab is held.
const QVariantMap otherCombo = keyCombo(L, command | option);
// A key grab matches the exact modifier state, lock keys included, so a hotkey needs further grabs
// to work with Caps Lock on. Asking for a combination with this mask shows whether such a variant
// is held.
constexpr quint16 capsLockMask = XCB_MOD_MASK_LOCK;
// The tests' own combination, pressed after the keys under test (Ctrl+Alt+1).
const QVariantMap markCombo = keyCombo(One, command | option);
// Must name the same keys as markCombo, or press() waits until its deadline and fails.
const QString markKeys = QStringLiteral("ctrl+alt+1");

// Grabs the combination on the root window from a connection of its own, as another program
// would. The connection is closed (and the grab dropped) with the returned handle.
struct ForeignGrab
{
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    bool granted = false;
    // xcb_connect() returns an object even when it fails, and that one has to be disconnected as
    // well.
    ~ForeignGrab()
    {
        if (connection)
            xcb_disconnect(connection);
    }
};

// Used as a probe, the handle is a temporary: it dies at the end of the statement, so a granted
// grab is gone again before the next check. granted also stays false when there is no connection
// or no key for the combination, not just when the server refuses.
std::unique_ptr<ForeignGrab> grabFromAnotherClient(const QVariantMap &combo, quint16 extra = 0)
{
    auto grab = std::make_unique<ForeignGrab>();
    grab->connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(grab->connection))
        return grab;
    grab->root = xcb_setup_roots_iterator(xcb_get_setup(grab->connection)).data->root;
    // The controller's own translation, so that the probe asks for the same keysym and modifiers
    // that the registry is given.
    const HotkeyRegistry::KeyCombination translated = JVHotkeyController::keyCombination(combo);
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(grab->connection);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, translated.keysym);
    // Several keycodes can give one keysym; the first is taken. Keycode 0 stands for none, and in
    // a grab it would mean any key, hence the early return below.
    const xcb_keycode_t keycode = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    if (!keycode)
        return grab;
    // The check waits for the server's answer, and no error means that the grab is in place. The
    // server refuses a combination that another client has grabbed, but lets one client repeat its
    // own grab, which is why the probe needs a separate connection.
    xcb_generic_error_t *error =
        xcb_request_check(grab->connection,
                          xcb_grab_key_checked(grab->connection,
                                               0,
                                               grab->root,
                                               translated.modifiers | extra,
                                               keycode,
                                               XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
    grab->granted = !error;
    std::free(error);
    return grab;
}

// The other program: holds the taken combination and a focused window of its own, printing
// the window's id once both are in place; runs until it is killed.
int runGrabber()
{
    // Kept in a local for the whole function: the combination stays taken as long as this process
    // runs.
    const std::unique_ptr<ForeignGrab> grab = grabFromAnotherClient(takenCombo);
    if (!grab->granted) {
        std::fprintf(stderr, "could not grab the combination\n");
        return 1;
    }
    xcb_connection_t *c = grab->connection;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    // Without STRUCTURE_NOTIFY the MapNotify that the loop below waits for would never come.
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS;
    xcb_create_window(c,
                      XCB_COPY_FROM_PARENT,
                      window,
                      screen->root,
                      0,
                      0,
                      300,
                      200,
                      0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual,
                      XCB_CW_EVENT_MASK,
                      &events);
    xcb_map_window(c, window);
    xcb_flush(c);
    // The focus can only go to a window that is viewable, and mapping takes effect some time after
    // the request. The mask strips the bit that marks events sent by another client.
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped)
            break;
    }
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    // Setting the focus gives no reply, so the server is asked who has it. Requests of one
    // connection are handled in order, so the answer already reflects the one above.
    xcb_get_input_focus_reply_t *focus =
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool focused = focus && focus->focus == window;
    std::free(focus);
    if (!focused) {
        std::fprintf(stderr, "could not take the focus\n");
        return 1;
    }
    std::printf("%u\n", window);
    // Into a pipe or file, stdout is buffered in blocks, and as this process does not end by
    // itself the reader would not get the line.
    std::fflush(stdout);
    // Reads and drops events to keep the connection, and with it the grab and the focused window,
    // alive. The loop ends only when the connection breaks.
    while (xcb_generic_event_t *event = xcb_wait_for_event(c))
        std::free(event);
    return 0;
}

// Gives back what the tool printed, trimmed. When it cannot be started or hangs, the text returned
// is no window id, so the focus check in press() fails on it. The wait does not run the
// application's event loop: hotkeys pressed here are delivered later, in waitUntil().
QString xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(jvtest::kDefaultDeadlineMs)) {
        process.kill();
        process.waitForFinished(1000);
        return QStringLiteral("(xdotool did not finish)");
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Each test stores its combinations first and then makes the controller, which registers them with
// the shared registry. The registry outlives the single test, the settings file does not.
class HotkeysX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        UserDefaults::setStandardFile(dir.filePath(QStringLiteral("settings.ini")));
        JVSettingsManager::registerDefaults();
        ASSERT_TRUE(registry().isAvailable()) << "no X11 connection";
    }

    void TearDown() override
    {
        // The registry is shared by all tests of this process, so a grab left here would still be
        // held in the next one.
        controller.reset();
        registry().unregisterAll();
    }

    static HotkeyRegistry &registry() { return HotkeyRegistry::shared(); }

    void store(const QVariantMap &combo, const QString &key)
    {
        JVSettingsManager::setKeyComboForKey(combo, key);
    }

    // Presses while the other program's window has the focus, then a combination of the
    // test's own: presses are handled in order, so once that one is in, so is every delivery
    // of the keys before it.
    void press(const QString &keys)
    {
        // With the focus elsewhere, a delivered press would not show that the hotkey works
        // globally. A failed ASSERT in this helper leaves only the helper; the test itself goes
        // on.
        ASSERT_EQ(xdotool({QStringLiteral("getwindowfocus")}),
                  qEnvironmentVariable("JV_FOCUSED_WINDOW"));
        const QString mark = QStringLiteral("test mark");
        bool marked = false;
        // Registered beside the hotkeys under test, with a callback of its own, so the mark does
        // not show up in delegate.calls.
        ASSERT_EQ(
            registry().registerHotkey(mark,
                                      JVHotkeyController::keyCombination(markCombo),
                                      [&marked](const HotkeyRegistry::Hotkey &) { marked = true; }),
            Status::Registered);
        xdotool({QStringLiteral("key"), keys});
        // A second run, started after the first has ended, so the mark is pressed last.
        xdotool({QStringLiteral("key"), markKeys});
        const bool handled = jvtest::waitUntil([&marked] { return marked; });
        // Before the ASSERT, which returns on failure: the callback refers to a local variable and
        // must not outlive this call.
        registry().unregisterHotkey(mark);
        ASSERT_TRUE(handled) << "the presses never arrived";
    }

    QTemporaryDir dir;
    RecordingDelegate delegate;
    // Declared after the delegate it is given, so it is destroyed first.
    std::unique_ptr<JVHotkeyController> controller;
};

TEST_F(HotkeysX11Test, PressDeliversTheActionOnTheMainThreadWhileAnotherWindowHasTheFocus)
{
    store(pressedCombo, JVSettingsManager::RemoveLastChapterKeyCombo);
    controller = std::make_unique<JVHotkeyController>(&delegate);
    // The registry knows a hotkey by its action, while the settings know it by another key; this
    // lookup also shows that the two were matched.
    const auto hotkey =
        registry().hotkeyWithIdentifier(JVRemoteController::DeleteLastChapterAction);
    ASSERT_TRUE(hotkey);
    ASSERT_EQ(hotkey->status, Status::Registered);

    press(QStringLiteral("ctrl+alt+k"));
    ASSERT_EQ(delegate.calls.size(), 1);
    EXPECT_EQ(delegate.calls.at(0).action, JVRemoteController::DeleteLastChapterAction);
    EXPECT_EQ(delegate.calls.at(0).controller, controller.get());
    // The delegate may touch widgets only if it is called on the application's thread.
    EXPECT_EQ(delegate.calls.at(0).thread, qApp->thread());

    // Another modifier set is another combination.
    press(QStringLiteral("ctrl+k"));
    // press() has seen its mark by now, so an unchanged count means that nothing was fired, not
    // that it is still on its way.
    EXPECT_EQ(delegate.calls.size(), 1);
}

TEST_F(HotkeysX11Test, PressStillFiresWithCapsLockOrNumLockOn)
{
    store(pressedCombo, JVSettingsManager::NewChapterKeyCombo);
    controller = std::make_unique<JVHotkeyController>(&delegate);
    for (const QString &lock : {QStringLiteral("Caps_Lock"), QStringLiteral("Num_Lock")}) {
        // A tap switches the lock on, and the same tap after the press switches it off. This
        // happens before the check, so each round has just one lock on, even after a failure.
        xdotool({QStringLiteral("key"), lock});
        const qsizetype before = delegate.calls.size();
        press(QStringLiteral("ctrl+alt+k"));
        xdotool({QStringLiteral("key"), lock});
        EXPECT_EQ(delegate.calls.size(), before + 1) << lock.toStdString();
    }
    xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock"), QStringLiteral("Num_Lock")});
    press(QStringLiteral("ctrl+alt+k"));
    xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock"), QStringLiteral("Num_Lock")});
    // One call from each round of the loop and one from the press with both locks on.
    EXPECT_EQ(delegate.calls.size(), 3) << "both locks";
}

TEST_F(HotkeysX11Test, CombinationHeldByAnotherProgramIsReportedAndShownInThePane)
{
    store(pressedCombo, JVSettingsManager::ToggleRecordingKeyCombo);
    store(takenCombo, JVSettingsManager::NewChapterKeyCombo);
    JVSettingsManager::setGlobalHotkeys(true);
    controller = std::make_unique<JVHotkeyController>(&delegate);
    // One refused combination must not keep the others from being registered.
    EXPECT_EQ(registry().hotkeyWithIdentifier(JVRemoteController::ToggleRecordingAction)->status,
              Status::Registered);
    EXPECT_EQ(registry().hotkeyWithIdentifier(JVRemoteController::NewChapterAction)->status,
              Status::TakenByAnotherProgram);

    JVShortcutPrefsViewController pane;
    pane.paneWillShow();
    // The pane itself is never shown, so isVisible() would be false in any case; isVisibleTo()
    // tells whether the label would appear with it.
    EXPECT_FALSE(pane.unavailableLabel()->isVisibleTo(&pane));
    // Row 1 is the new chapter command, whose combination the other program holds; row 0 is the
    // toggle, which got its own and so has nothing to report.
    EXPECT_EQ(pane.hotkeyStateLabel(1)->text(), "Taken by another program");
    EXPECT_EQ(pane.hotkeyStateLabel(0)->text(), "");

    // A refused grab must not have kept any lock variant that it got before the refusal.
    EXPECT_TRUE(grabFromAnotherClient(takenCombo, capsLockMask)->granted);
}

TEST_F(HotkeysX11Test, RemovingAShortcutOrDroppingTheControllerReleasesTheGrabs)
{
    store(pressedCombo, JVSettingsManager::ToggleRecordingKeyCombo);
    store(otherCombo, JVSettingsManager::SelectNextChapterKeyCombo);
    controller = std::make_unique<JVHotkeyController>(&delegate);
    // First shows that all four grabs are held; only then does a granted probe further down prove
    // a release.
    for (const quint16 lock : {quint16(0), capsLockMask}) {
        EXPECT_FALSE(grabFromAnotherClient(pressedCombo, lock)->granted);
        EXPECT_FALSE(grabFromAnotherClient(otherCombo, lock)->granted);
    }

    // Changing the setting is enough: the running controller follows it and gives up this grab,
    // while the other combination stays held.
    JVSettingsManager::removeKeyComboForKey(JVSettingsManager::SelectNextChapterKeyCombo);
    EXPECT_TRUE(grabFromAnotherClient(otherCombo)->granted);
    EXPECT_TRUE(grabFromAnotherClient(otherCombo, capsLockMask)->granted);
    EXPECT_FALSE(grabFromAnotherClient(pressedCombo)->granted);

    // As the application does when global hotkeys are switched off.
    controller.reset();
    registry().unregisterAll();
    EXPECT_TRUE(grabFromAnotherClient(pressedCombo)->granted);
    EXPECT_TRUE(grabFromAnotherClient(pressedCombo, capsLockMask)->granted);
}

TEST_F(HotkeysX11Test, TwoActionsOnOneCombinationKeepTheGrabUntilBothAreGone)
{
    store(pressedCombo, JVSettingsManager::SelectLastChapterKeyCombo);
    store(pressedCombo, JVSettingsManager::SelectNextChapterKeyCombo);
    controller = std::make_unique<JVHotkeyController>(&delegate);
    press(QStringLiteral("ctrl+alt+k"));
    // The first in row order takes the press, once.
    ASSERT_EQ(delegate.calls.size(), 1);
    EXPECT_EQ(delegate.calls.at(0).action, JVRemoteController::SelectLastAction);

    JVSettingsManager::removeKeyComboForKey(JVSettingsManager::SelectLastChapterKeyCombo);
    // The second action was registered all along, so it takes over without a new controller.
    press(QStringLiteral("ctrl+alt+k"));
    ASSERT_EQ(delegate.calls.size(), 2);
    EXPECT_EQ(delegate.calls.at(1).action, JVRemoteController::SelectNextAction);

    // Whichever goes first, the other keeps the combination.
    controller.reset();
    registry().unregisterAll();
    const HotkeyRegistry::KeyCombination combination =
        JVHotkeyController::keyCombination(pressedCombo);
    // Both orders of removal: the grab belongs to the combination, not to the hotkey that came
    // first or last. The callbacks are empty, as no key is pressed here.
    for (const char *first : {"a", "b"}) {
        ASSERT_EQ(registry().registerHotkey(QStringLiteral("a"), combination, {}),
                  Status::Registered);
        // The program's own second use of a combination counts as registered, not as taken.
        ASSERT_EQ(registry().registerHotkey(QStringLiteral("b"), combination, {}),
                  Status::Registered);
        registry().unregisterHotkey(QString::fromLatin1(first));
        EXPECT_FALSE(grabFromAnotherClient(pressedCombo)->granted) << first;
        EXPECT_FALSE(grabFromAnotherClient(pressedCombo, capsLockMask)->granted) << first;
        // Removes the one that is left, so the next probe shows that the grab goes with the last
        // user.
        registry().unregisterAll();
        EXPECT_TRUE(grabFromAnotherClient(pressedCombo)->granted) << first;
    }
}

TEST_F(HotkeysX11Test, RecorderWithTheFocusRecordsACombinationInUseInsteadOfFiringIt)
{
    store(pressedCombo, JVSettingsManager::ToggleRecordingKeyCombo);
    JVSettingsManager::setGlobalHotkeys(true);
    controller = std::make_unique<JVHotkeyController>(&delegate);
    const QString helperWindow = qEnvironmentVariable("JV_FOCUSED_WINDOW");
    {
        // The block ends the pane before the last press, which needs the other program's window in
        // focus.
        JVShortcutPrefsViewController pane;
        pane.paneWillShow();
        pane.show();
        ASSERT_TRUE(jvtest::waitUntil(
            [&pane] { return pane.windowHandle() && pane.windowHandle()->isExposed(); }));
        pane.activateWindow();
        ASSERT_TRUE(jvtest::waitUntil([&pane] { return pane.isActiveWindow(); }));
        // The toggle's own recorder: a key another command has would be refused.
        JVShortcutRecorder *recorder = pane.toggleControl();
        // The combination typed below is the one already stored, so comparing the setting alone
        // would pass even if nothing was recorded. The change signal is what shows that it was.
        int recordings = 0;
        QObject::connect(JVSettingsManager::instance(),
                         &JVSettingsManager::keyComboChanged,
                         &pane,
                         [&recordings](const QString &key) {
                             if (key == JVSettingsManager::ToggleRecordingKeyCombo)
                                 ++recordings;
                         });
        recorder->setFocus();
        ASSERT_TRUE(recorder->hasFocus());

        // A grabbed key goes to the client that holds the grab. That the recorder gets this press
        // shows that the grab was let go while it has the focus.
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")});
        ASSERT_TRUE(jvtest::waitUntil([&] { return recordings > 0; }));
        EXPECT_EQ(JVSettingsManager::keyComboForKey(JVSettingsManager::ToggleRecordingKeyCombo),
                  pressedCombo);

        // Leaving the recorder takes the hotkeys again. The focus change comes after the
        // press: once it is handled, a hotkey fired by the press would have been too.
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), helperWindow});
        ASSERT_TRUE(jvtest::waitUntil([recorder] { return !recorder->hasFocus(); }));
        EXPECT_TRUE(delegate.calls.isEmpty());
    }
    // The same keys fire again, exactly once: the grab is back and the earlier press was not kept
    // for later.
    press(QStringLiteral("ctrl+alt+k"));
    ASSERT_EQ(delegate.calls.size(), 1);
    EXPECT_EQ(delegate.calls.at(0).action, JVRemoteController::ToggleRecordingAction);
}

} // namespace

int main(int argc, char **argv)
{
    // Decided before any Qt object exists: the helper speaks plain xcb and needs no application.
    if (argc > 1 && std::strcmp(argv[1], "grab") == 0)
        return runGrabber();
    // Only the real X server will do; discovery and stray runs without one skip.
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Has to come before QApplication, which ends the program when the xcb platform finds no
    // display.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "no DISPLAY\n");
        return 77;
    }
    const bool loopChosen = EventLoop::chooseQtsOwn();
    QApplication app(argc, argv);
    EventLoop::forgetChoice(loopChosen);
    // Covers the time before the first SetUp(), so that nothing reads or writes the user's own
    // settings; each test then switches to a file of its own.
    QTemporaryDir settingsDir;
    UserDefaults::setStandardFile(settingsDir.filePath(QStringLiteral("settings.ini")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
