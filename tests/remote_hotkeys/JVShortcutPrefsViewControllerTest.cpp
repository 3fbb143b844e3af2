// SPDX-License-Identifier: GPL-3.0-or-later
#include "HotkeyTestSupport.h"

#include "core/UserDefaults.h"
#include "preferences/JVShortcutPrefsViewController.h"
#include "preferences/JVShortcutRecorder.h"
#include "remote/JVRemoteActions.h"
#include "settings/JVSettingsManager.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace StoredKey;

// Drives the shortcut pane with simulated keys and clicks and compares three things: what the
// recorders show, what the settings hold and how many changes were announced. The members are
// constructed before SetUp runs, so the pane exists before the settings file is chosen and reads
// the stored values when it is told that it will show.
class JVShortcutPrefsViewControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        UserDefaults::setStandardFile(dir.filePath(QStringLiteral("settings.ini")));
        JVSettingsManager::registerDefaults();
        // Must come last: it fills the pane from the settings file and the defaults set just
        // above.
        pane.paneWillShow();
    }

    // The recorders are in the order of JVRemoteActions::allKeyComboKeys(), so one row number
    // serves for both lists. A change to either order has to be made in both.
    QList<JVShortcutRecorder *> recorders() const
    {
        return {pane.toggleControl(),
                pane.createChapterControl(),
                pane.removeControl(),
                pane.removeLastControl(),
                pane.selectLastControl(),
                pane.selectNextControl()};
    }

    // Every stored key combo, by key, so that a test sees writes to the wrong key too.
    static QVariantMap storedCombos()
    {
        QVariantMap stored;
        for (const QString &key : JVRemoteActions::allKeyComboKeys()) {
            // A key without a value is left out, so an empty map means that none of the six is
            // stored.
            if (const auto combo = JVSettingsManager::keyComboForKey(key))
                stored.insert(key, *combo);
        }
        return stored;
    }

    // Gives each test a settings file of its own, so no shortcut is carried over from one test to
    // the next.
    QTemporaryDir dir;
    JVShortcutPrefsViewController pane;
    int shortcutsChanged = 0;
    // Counts from the fixture's start; the connection goes with the fixture.
    QObject counter;
    // The settings object outlives the fixture. With counter as the context object Qt drops the
    // connection when counter is destroyed; otherwise the lambda would be left with a dangling
    // this.
    QMetaObject::Connection observation = QObject::connect(JVSettingsManager::instance(),
                                                           &JVSettingsManager::keyComboChanged,
                                                           &counter,
                                                           [this] { ++shortcutsChanged; });
};

TEST_F(JVShortcutPrefsViewControllerTest, AnswersThePreferencesWindow)
{
    // The identifier and the label are compared literally, so renaming either one fails here.
    EXPECT_EQ(pane.identifier(), "ShortcutPreferences");
    EXPECT_EQ(pane.toolbarItemLabel(), "Shortcuts");
    EXPECT_FALSE(pane.toolbarItemImage().isNull());
}

TEST_F(JVShortcutPrefsViewControllerTest, FreshInstallShowsSixEmptyRecordersAndTheSwitchOff)
{
    for (JVShortcutRecorder *recorder : recorders()) {
        ASSERT_NE(recorder, nullptr);
        // The value and the displayed sequence are checked separately, because a recorder could
        // show nothing and still hold a combination.
        EXPECT_FALSE(recorder->keyCombo());
        EXPECT_TRUE(recorder->keySequence().isEmpty());
    }
    EXPECT_FALSE(pane.globalButton()->isChecked());
}

TEST_F(JVShortcutPrefsViewControllerTest, RecordingStoresUnderThatRecordersKeyOnly)
{
    const QStringList keys = JVRemoteActions::allKeyComboKeys();
    const QList<JVShortcutRecorder *> all = recorders();
    for (int row = 0; row < all.size(); ++row) {
        // The key goes straight to the recorder, without a click or focus first. Qt's Ctrl is
        // stored as command and Alt as option.
        QTest::keyClick(all.at(row), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        // The whole map is compared, so a value written under a second or a wrong key fails too.
        EXPECT_EQ(storedCombos(), QVariantMap({{keys.at(row), keyCombo(K, command | option)}}))
            << "row " << row;
        EXPECT_EQ(all.at(row)->keySequence(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K));
        // Frees the combination for the next row, which would otherwise be refused as already
        // taken by this one.
        JVSettingsManager::removeKeyComboForKey(keys.at(row));
    }
    // Each row announces one store and one removal, so six rows make 12.
    EXPECT_EQ(shortcutsChanged, 2 * all.size());
}

TEST_F(JVShortcutPrefsViewControllerTest, RecordsModifiersAndShiftedSymbolsInTheStoredForm)
{
    JVShortcutRecorder *recorder = pane.createChapterControl();
    // Reads the settings anew at each call, so each check sees the result of the key press just
    // before it.
    const auto stored = [] {
        return JVSettingsManager::keyComboForKey(JVSettingsManager::NewChapterKeyCombo);
    };
    // Qt's Meta, the Super key, is stored as control, while Qt's Ctrl is stored as command.
    QTest::keyClick(recorder, Qt::Key_K, Qt::MetaModifier | Qt::ShiftModifier);
    EXPECT_EQ(stored(), keyCombo(K, control | shift));
    // On X11, Shift+1 arrives as "!".
    QTest::keyClick(recorder, Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier);
    // The symbol is traced back to the key that types it: Ctrl+Shift+! is stored as the key for 1
    // with command and shift.
    EXPECT_EQ(stored(), keyCombo(One, command | shift));
    // A function key needs no modifier.
    QTest::keyClick(recorder, Qt::Key_F5);
    // Each recording replaces the one before, and here the stored flags are 0.
    EXPECT_EQ(stored(), keyCombo(F5, 0));
}

TEST_F(JVShortcutPrefsViewControllerTest, RefusesKeysThatWouldTakeAwayTyping)
{
    JVShortcutRecorder *recorder = pane.removeControl();
    // A plain letter and a letter with Shift alone are ordinary typing, so neither may become a
    // shortcut.
    QTest::keyClick(recorder, Qt::Key_K);
    QTest::keyClick(recorder, Qt::Key_K, Qt::ShiftModifier);
    // Modifiers alone are only the start of a combination.
    QTest::keyClick(recorder, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(storedCombos().isEmpty());
    // Nothing was announced either, so a refused key is not stored for a moment and then taken
    // back.
    EXPECT_EQ(shortcutsChanged, 0);
    EXPECT_FALSE(recorder->keyCombo());
}

TEST_F(JVShortcutPrefsViewControllerTest, ClearingRemovesTheKeyInsteadOfStoringAnEmptyValue)
{
    JVSettingsManager::setKeyComboForKey(keyCombo(K, command),
                                         JVSettingsManager::RemoveLastChapterKeyCombo);
    JVSettingsManager::setKeyComboForKey(keyCombo(L, command),
                                         JVSettingsManager::SelectNextChapterKeyCombo);
    // The pane does not follow the settings while it is open. Without this call the recorders
    // would still be empty and there would be nothing to clear.
    pane.paneWillShow();
    // The two stores above were counted too; from here the count covers clearing alone.
    shortcutsChanged = 0;

    ASSERT_TRUE(pane.removeLastControl()->clearAction()->isVisible());
    pane.removeLastControl()->clearAction()->trigger();
    EXPECT_FALSE(JVSettingsManager::keyComboForKey(JVSettingsManager::RemoveLastChapterKeyCombo));
    // Looks past the settings manager at the raw entry: an empty value left in the file could read
    // as no shortcut there and still be stored.
    EXPECT_FALSE(UserDefaults::standardUserDefaults()
                     .objectForKey(JVSettingsManager::RemoveLastChapterKeyCombo)
                     .isValid());
    EXPECT_FALSE(pane.removeLastControl()->keyCombo());
    EXPECT_TRUE(pane.removeLastControl()->keySequence().isEmpty());
    EXPECT_EQ(shortcutsChanged, 1);

    // Backspace clears too.
    QTest::keyClick(pane.selectNextControl(), Qt::Key_Backspace);
    EXPECT_TRUE(storedCombos().isEmpty());
    EXPECT_EQ(shortcutsChanged, 2);
}

TEST_F(JVShortcutPrefsViewControllerTest, EscapeGivesUpTheRecordingAndKeepsTheStoredValue)
{
    JVSettingsManager::setKeyComboForKey(keyCombo(K, command),
                                         JVSettingsManager::ToggleRecordingKeyCombo);
    pane.paneWillShow();
    shortcutsChanged = 0;
    // Escape reaches the recorder like any other key but must be neither recorded nor treated as
    // clearing.
    QTest::keyClick(pane.toggleControl(), Qt::Key_Escape);
    EXPECT_EQ(shortcutsChanged, 0);
    // Both the value and the display have to return to the stored Ctrl+K.
    EXPECT_EQ(pane.toggleControl()->keyCombo(), keyCombo(K, command));
    EXPECT_EQ(pane.toggleControl()->keySequence(), QKeySequence(Qt::CTRL | Qt::Key_K));
}

TEST_F(JVShortcutPrefsViewControllerTest, WillAppearShowsWhatIsStoredNow)
{
    // The store keeps entries the application does not read; so does the recorder.
    QVariantMap stored = keyCombo(K, command | option);
    // An extra entry, there to prove that the dictionary passes through the recorder unchanged.
    stored.insert(QStringLiteral("characters"), QStringLiteral("k"));
    JVSettingsManager::setKeyComboForKey(stored, JVSettingsManager::NewChapterKeyCombo);
    JVSettingsManager::setGlobalHotkeys(true);
    // Storing alone does not refresh the pane; that happens when it is about to show.
    EXPECT_FALSE(pane.createChapterControl()->keyCombo());

    pane.paneWillShow();
    EXPECT_EQ(pane.createChapterControl()->keyCombo(), stored);
    EXPECT_EQ(pane.createChapterControl()->keySequence(),
              QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K));
    EXPECT_FALSE(pane.toggleControl()->keyCombo());
    EXPECT_TRUE(pane.globalButton()->isChecked());
    // Showing is no recording: nothing is written back.
    EXPECT_EQ(shortcutsChanged, 1);

    JVSettingsManager::removeKeyComboForKey(JVSettingsManager::NewChapterKeyCombo);
    JVSettingsManager::setGlobalHotkeys(false);
    // Showing has to empty a recorder and uncheck the box as well, not just fill in values that
    // are present.
    pane.paneWillShow();
    EXPECT_FALSE(pane.createChapterControl()->keyCombo());
    EXPECT_FALSE(pane.globalButton()->isChecked());
}

TEST_F(JVShortcutPrefsViewControllerTest, CheckboxSwitchesGlobalHotkeys)
{
    int changes = 0;
    QObject counter;
    // The local counter is the context object and is destroyed before changes, so the lambda
    // cannot run with a dangling reference.
    QObject::connect(JVSettingsManager::instance(),
                     &JVSettingsManager::globalHotkeysChanged,
                     &counter,
                     [&] { ++changes; });
    QTest::mouseClick(pane.globalButton(), Qt::LeftButton);
    EXPECT_TRUE(JVSettingsManager::globalHotkeys());
    QTest::mouseClick(pane.globalButton(), Qt::LeftButton);
    EXPECT_FALSE(JVSettingsManager::globalHotkeys());
    // Each click changes the setting once and is announced once, with no echo from the box being
    // updated.
    EXPECT_EQ(changes, 2);
}

TEST_F(JVShortcutPrefsViewControllerTest, SaysThatThisSessionHasNoGlobalHotkeys)
{
    // Offscreen is a session without X11.
    EXPECT_TRUE(pane.unavailableLabel()->isVisibleTo(&pane));
    EXPECT_FALSE(pane.unavailableLabel()->text().isEmpty());
    // The rows stay blank, so the reason is given once for the pane and not repeated for each
    // shortcut.
    for (int row = 0; row < 6; ++row)
        EXPECT_TRUE(pane.hotkeyStateLabel(row)->text().isEmpty());
}

TEST_F(JVShortcutPrefsViewControllerTest, TakesARemoteSectionUnderTheShortcuts)
{
    // Created without a parent; the pane takes it in as a child and from then on deletes it.
    auto *section = new QLabel(QStringLiteral("OSC"));
    pane.addRemoteSection(section);
    EXPECT_EQ(section->parentWidget(), &pane);
    pane.resize(600, 500);
    // Needed for both checks below: a child is visible only once its window is shown, and the
    // layout then gives it its final place.
    pane.show();
    EXPECT_TRUE(section->isVisible());
    EXPECT_GT(section->geometry().top(), pane.globalButton()->geometry().bottom());
}

} // namespace

namespace {

TEST_F(JVShortcutPrefsViewControllerTest, AKeyThatAnotherCommandHasIsRefusedByName)
{
    const QStringList keys = JVRemoteActions::allKeyComboKeys();
    // Gives the first row the key that the third row will then ask for.
    QTest::keyClick(pane.toggleControl(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(pane.conflictLabel()->isVisibleTo(&pane));

    // The same key for another chapter command: refused, and the field shows what it had.
    QTest::keyClick(pane.removeControl(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    // The first row keeps its key and nothing is stored for the third.
    EXPECT_EQ(storedCombos(), QVariantMap({{keys.at(0), keyCombo(K, command | option)}}));
    EXPECT_FALSE(pane.removeControl()->keyCombo());
    EXPECT_TRUE(pane.conflictLabel()->isVisibleTo(&pane));
    const JVRemoteAction &toggle = JVRemoteActions::all().at(0);
    // The message names the command without the access key marker, so the & is taken out of the
    // title before comparing.
    EXPECT_TRUE(pane.conflictLabel()->text().contains(
        toggle.translatedMenuTitle().remove(QLatin1Char('&'))))
        << pane.conflictLabel()->text().toStdString();

    // A key of a window's menu, such as Save.
    QWidget window;
    auto *save = new QAction(QStringLiteral("&Save"), &window);
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    window.addAction(save);
    QTest::keyClick(pane.removeControl(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(pane.removeControl()->keyCombo());
    // The menu item is named as the user reads it: "&Save" appears as Save, in curly quotes.
    EXPECT_TRUE(pane.conflictLabel()->text().contains(QStringLiteral("\u201cSave\u201d")))
        << pane.conflictLabel()->text().toStdString();

    // The chapter commands' own menu items (titles with access keys) carry the keys compared
    // above: a key one of them shows is no clash with a menu.
    auto *chapterItem = new QAction(toggle.translatedMenuTitle(), &window);
    // Apart from its shortcut, the title is all that marks this item as a chapter command. Under a
    // foreign title the same Ctrl+Alt+L would be refused like Save.
    chapterItem->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L));
    window.addAction(chapterItem);
    QTest::keyClick(pane.removeControl(), Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
    // An accepted key also takes down the message left by the refusal before it.
    EXPECT_EQ(pane.removeControl()->keyCombo(), keyCombo(L, command | option));
    EXPECT_FALSE(pane.conflictLabel()->isVisibleTo(&pane));

    // A free key goes in, and the message goes.
    QTest::keyClick(pane.removeControl(), Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(pane.removeControl()->keyCombo(), keyCombo(J, command | option));
    EXPECT_FALSE(pane.conflictLabel()->isVisibleTo(&pane));
}

} // namespace
