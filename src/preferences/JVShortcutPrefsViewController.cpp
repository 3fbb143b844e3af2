// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/JVShortcutPrefsViewController.h"

#include "desktop/HotkeyRegistry.h"
#include "icons/JVIcons.h"
#include "preferences/JVShortcutRecorder.h"
#include "remote/JVHotkeyController.h"
#include "remote/JVKeyCombo.h"
#include "remote/JVRemoteActions.h"
#include "settings/JVSettingsManager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

// Builds one row per remote action, with a label, a recorder and a state text, and writes what is
// recorded to the settings. A finished recording goes to shortcutRecorderDidEndRecording(), which
// asks holderOf() whether another command has the combination and then saves it, removes the
// stored one or puts the old one back; updateHotkeyStates() then shows what the hotkey registry
// reports. The constructor leaves the recorders and the checkbox unfilled, and paneWillShow()
// loads them. m_rows follows the order of JVRemoteActions::all(), and the accessors named after
// commands rely on it by fixed position.
JVShortcutPrefsViewController::JVShortcutPrefsViewController(QWidget *parent)
    : JVPreferencePane(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    grid->setColumnStretch(1, 1);

    int index = 0;
    for (const JVRemoteAction &action : JVRemoteActions::all()) {
        auto *recorder = new JVShortcutRecorder(this);
        auto *label = new QLabel(action.translatedShortcutLabel(), this);
        // A mnemonic in the label's text, if it has one, moves the focus to the recorder.
        label->setBuddy(recorder);
        auto *state = new QLabel(this);
        grid->addWidget(label, index, 0, Qt::AlignRight);
        grid->addWidget(recorder, index, 1);
        grid->addWidget(state, index, 2);
        // The signal carries no argument, so the lambda captures its recorder; the slot finds the
        // row by that pointer.
        connect(recorder, &JVShortcutRecorder::recordingFinished, this, [this, recorder] {
            shortcutRecorderDidEndRecording(recorder);
        });
        // The settings key is what ties a row to its stored shortcut and, through
        // JVHotkeyController, to its registry entry.
        m_rows.append({action.settingsKey, recorder, state});
        ++index;
    }
    layout->addLayout(grid);

    m_conflictLabel = new QLabel(this);
    m_conflictLabel->setObjectName(QStringLiteral("shortcutConflict"));
    m_conflictLabel->setWordWrap(true);
    m_conflictLabel->setVisible(false);
    layout->addWidget(m_conflictLabel);

    m_globalButton =
        new QCheckBox(tr("Use these shortcuts as global hotkeys, also while another program "
                         "is in front"),
                      this);
    // clicked, not toggled: only the user's click acts, never a refresh.
    connect(m_globalButton,
            &QCheckBox::clicked,
            this,
            &JVShortcutPrefsViewController::globalSettingDidChange);
    layout->addWidget(m_globalButton);

    m_unavailableLabel = new QLabel(tr("Global hotkeys are not available in this session: they "
                                       "need an X11 desktop. The shortcuts still work in "
                                       "Jelvane's menus."),
                                    this);
    m_unavailableLabel->setWordWrap(true);
    m_unavailableLabel->setVisible(false);
    layout->addWidget(m_unavailableLabel);

    // Sits above the final stretch, so sections added later line up under the shortcuts in the
    // order they are added.
    m_sections = new QVBoxLayout;
    layout->addLayout(m_sections);
    layout->addStretch(1);

    // Changes made elsewhere (the checkbox's setting drives the application's controller)
    // settle first; the states are read once the notification has gone round.
    const auto later = [this] {
        // A zero timer fires on a later pass of the event loop, and not at all if the pane is
        // destroyed before then.
        QTimer::singleShot(0, this, &JVShortcutPrefsViewController::updateHotkeyStates);
    };
    JVSettingsManager *settings = JVSettingsManager::instance();
    connect(settings, &JVSettingsManager::keyComboChanged, this, later);
    connect(settings, &JVSettingsManager::globalHotkeysChanged, this, later);
}

// The number here and in the five accessors below is the action's position in
// JVRemoteActions::all(). Reordering that list makes them return another command's recorder, and
// at() needs the row to exist.
JVShortcutRecorder *JVShortcutPrefsViewController::toggleControl() const
{
    return m_rows.at(0).recorder;
}

JVShortcutRecorder *JVShortcutPrefsViewController::createChapterControl() const
{
    return m_rows.at(1).recorder;
}

JVShortcutRecorder *JVShortcutPrefsViewController::removeControl() const
{
    return m_rows.at(2).recorder;
}

JVShortcutRecorder *JVShortcutPrefsViewController::removeLastControl() const
{
    return m_rows.at(3).recorder;
}

JVShortcutRecorder *JVShortcutPrefsViewController::selectLastControl() const
{
    return m_rows.at(4).recorder;
}

JVShortcutRecorder *JVShortcutPrefsViewController::selectNextControl() const
{
    return m_rows.at(5).recorder;
}

QCheckBox *JVShortcutPrefsViewController::globalButton() const
{
    return m_globalButton;
}

// The row is not checked: at() requires it to be from 0 to the number of rows less one.
QLabel *JVShortcutPrefsViewController::hotkeyStateLabel(int row) const
{
    return m_rows.at(row).state;
}

QLabel *JVShortcutPrefsViewController::unavailableLabel() const
{
    return m_unavailableLabel;
}

QString JVShortcutPrefsViewController::identifier() const
{
    return QStringLiteral("ShortcutPreferences");
}

QIcon JVShortcutPrefsViewController::toolbarItemImage() const
{
    return JVIcons::symbolic(QStringLiteral("shortcuts"));
}

QString JVShortcutPrefsViewController::toolbarItemLabel() const
{
    return tr("Shortcuts");
}

void JVShortcutPrefsViewController::paneWillShow()
{
    // setKeyCombo() emits no recordingFinished, so loading the stored shortcuts does not write
    // them back.
    for (const Row &row : std::as_const(m_rows))
        row.recorder->setKeyCombo(JVSettingsManager::keyComboForKey(row.key));
    m_globalButton->setChecked(JVSettingsManager::globalHotkeys());
    updateHotkeyStates();
}

// Looks in two places: first the stored shortcuts of the other rows, then the actions of the open
// program's top-level windows. The title comes back without its mnemonic mark, so "&Save" is
// reported as "Save"; a row with no known action is named by its settings key.
QString JVShortcutPrefsViewController::holderOf(const QVariantMap &keyCombo,
                                                const QString &settingsKey) const
{
    for (const Row &row : std::as_const(m_rows)) {
        // The row's own key is skipped, so recording the same combination again is no conflict. A
        // row with no shortcut stored compares unequal to any combination.
        if (row.key != settingsKey && JVSettingsManager::keyComboForKey(row.key) == keyCombo) {
            const JVRemoteAction *action = JVRemoteActions::forSettingsKey(row.key);
            return action ? action->translatedMenuTitle().remove(QLatin1Char('&')) : row.key;
        }
    }
    // A combination that has no Qt key sequence cannot be compared with the menus, so it counts as
    // free there.
    const std::optional<QKeySequence> sequence = JVKeyCombo::keySequence(keyCombo);
    if (!sequence || sequence->isEmpty())
        return {};
    // The menus' own keys (Save, Undo...): the chapter commands' items carry the keys compared
    // above and are left out.
    QStringList chapterTitles;
    // Chapter commands are told apart by title alone, so the mark must be removed here just as it
    // is from the menu items below.
    for (const JVRemoteAction &action : JVRemoteActions::all())
        chapterTitles << action.translatedMenuTitle().remove(QLatin1Char('&'));
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // findChildren() searches at every depth, so actions owned by menus inside a window are
        // found too.
        for (const QAction *action : window->findChildren<QAction *>()) {
            QString title = action->text();
            title.remove(QLatin1Char('&'));
            // An action without a title could not be named in the message, so it is passed over.
            if (title.isEmpty() || chapterTitles.contains(title))
                continue;
            if (action->shortcuts().contains(*sequence))
                return title;
        }
    }
    return {};
}

void JVShortcutPrefsViewController::shortcutRecorderDidEndRecording(JVShortcutRecorder *recorder)
{
    // A new recording takes away the refusal shown for the one before.
    m_conflictLabel->setVisible(false);
    for (const Row &row : std::as_const(m_rows)) {
        if (row.recorder != recorder)
            continue;
        if (const std::optional<QVariantMap> keyCombo = recorder->keyCombo()) {
            // The recorder already holds the new combination while the settings still hold the old
            // one, which is why a refusal can restore it from there. If Save has Ctrl+S and the
            // user records it here, the holder is "Save", nothing is written and the field goes
            // back.
            const QString holder = holderOf(*keyCombo, row.key);
            if (!holder.isEmpty()) {
                // One key, one command: the field goes back to what it held.
                recorder->setKeyCombo(JVSettingsManager::keyComboForKey(row.key));
                m_conflictLabel->setText(
                    tr("%1 is already the shortcut of \u201c%2\u201d. Choose another key, or "
                       "clear that shortcut first.")
                        .arg(JVKeyCombo::keySequence(*keyCombo)
                                 .value_or(QKeySequence())
                                 .toString(QKeySequence::NativeText),
                             holder));
                m_conflictLabel->setVisible(true);
                break;
            }
            JVSettingsManager::setKeyComboForKey(*keyCombo, row.key);
        } else {
            // A recorder with no combination was cleared, so the stored entry is removed and not
            // replaced by an empty one.
            JVSettingsManager::removeKeyComboForKey(row.key);
        }
        break;
    }
    // Reached after a saved, a cleared and a refused recording alike.
    updateHotkeyStates();
}

void JVShortcutPrefsViewController::globalSettingDidChange()
{
    JVSettingsManager::setGlobalHotkeys(m_globalButton->checkState() == Qt::Checked);
    updateHotkeyStates();
}

// Setting the parent hands ownership to the pane, so the caller must not delete the section
// afterwards.
void JVShortcutPrefsViewController::addRemoteSection(QWidget *section)
{
    section->setParent(this);
    m_sections->addWidget(section);
}

void JVShortcutPrefsViewController::updateHotkeyStates()
{
    const HotkeyRegistry &registry = HotkeyRegistry::shared();
    const bool available = registry.isAvailable();
    m_unavailableLabel->setVisible(!available);
    // False when the session cannot have hotkeys or the user has them off; each state label then
    // ends up empty.
    const bool on = available && JVSettingsManager::globalHotkeys();
    for (const Row &row : std::as_const(m_rows)) {
        QString text;
        // The registry goes by action identifier, not by settings key, so the key is translated
        // first.
        const auto hotkey =
            registry.hotkeyWithIdentifier(JVHotkeyController::actionForSettingsKey(row.key));
        // A message needs the switch on, an entry in the registry and a stored shortcut. If one is
        // missing the text stays empty.
        if (on && hotkey && JVSettingsManager::keyComboForKey(row.key)) {
            switch (hotkey->status) {
            case HotkeyRegistry::Status::TakenByAnotherProgram:
                text = tr("Taken by another program");
                break;
            case HotkeyRegistry::Status::UnknownKey:
                text = tr("No such key on this keyboard");
                break;
            // These two leave the label blank. They are listed in place of a default so that a
            // compiler can warn when a new status is not handled.
            case HotkeyRegistry::Status::Registered:
            case HotkeyRegistry::Status::Unavailable:
                break;
            }
        }
        // Set even when empty, to wipe a message that no longer holds.
        row.state->setText(text);
    }
}
