// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/JVRemoteActions.h"

#include "document/JVChapterDocument.h"
#include "remote/JVRemoteController.h"
#include "settings/JVSettingsManager.h"

#include <QCoreApplication>

// Holds one fixed table that ties each remote action to its settings key, OSC address, texts and
// document command, and finds rows in it by text or by menu tag. The lookups return pointers into
// that table, which lives until the program ends, so callers neither own nor free them. Menu tags
// are derived from a row's place, so moving a row changes its tag but not its identifier. The
// texts are stored untranslated and looked up at each call, so they follow the translator
// installed at that moment.
QString JVRemoteAction::translatedMenuTitle() const
{
    return QCoreApplication::translate("JVRemoteActions", menuTitle);
}

QString JVRemoteAction::translatedShortcutLabel() const
{
    return QCoreApplication::translate("JVRemoteActions", shortcutLabel);
}

namespace JVRemoteActions {

// The count constant must match the rows. One row too many doesn't compile, while one too few
// leaves a last row with empty strings and null pointers, which translation or a call through its
// command would then use.
const std::array<JVRemoteAction, count> &all()
{
    // Built on first use: the identifiers and keys are themselves statics of other classes.
    static const std::array<JVRemoteAction, count> actions = {{
        {JVRemoteController::ToggleRecordingAction,
         JVSettingsManager::ToggleRecordingKeyCombo,
         QStringLiteral("/jv/toggleRecording"),
         QT_TRANSLATE_NOOP("JVRemoteActions", "&Start or Pause Recording"),
         QT_TRANSLATE_NOOP("JVRemoteActions", "Start or pause recording:"),
         &JVChapterDocument::toggleRecording},
        {JVRemoteController::NewChapterAction,
         JVSettingsManager::NewChapterKeyCombo,
         QStringLiteral("/jv/newChapter"),
         QT_TRANSLATE_NOOP("JVRemoteActions", "&Add Chapter"),
         QT_TRANSLATE_NOOP("JVRemoteActions", "New chapter:"),
         &JVChapterDocument::addChapterAtCurrentTime},
        {JVRemoteController::DeleteSelectedChapterAction,
         JVSettingsManager::RemoveSelectedChapterKeyCombo,
         QStringLiteral("/jv/removeChapter"),
         QT_TRANSLATE_NOOP("JVRemoteActions", "&Delete Selected Chapter"),
         QT_TRANSLATE_NOOP("JVRemoteActions", "Delete selected chapter:"),
         &JVChapterDocument::removeSelectedChapter},
        {JVRemoteController::DeleteLastChapterAction,
         JVSettingsManager::RemoveLastChapterKeyCombo,
         QStringLiteral("/jv/removeLastChapter"),
         QT_TRANSLATE_NOOP("JVRemoteActions", "Delete &Last Chapter"),
         QT_TRANSLATE_NOOP("JVRemoteActions", "Delete last chapter:"),
         &JVChapterDocument::removeLastChapter},
        // "Last" in the identifier and the key means the previous chapter.
        {JVRemoteController::SelectLastAction,
         JVSettingsManager::SelectLastChapterKeyCombo,
         QStringLiteral("/jv/selectPreviousChapter"),
         QT_TRANSLATE_NOOP("JVRemoteActions", "Select &Previous Chapter"),
         QT_TRANSLATE_NOOP("JVRemoteActions", "Select previous chapter:"),
         &JVChapterDocument::selectPreviousChapter},
        {JVRemoteController::SelectNextAction,
         JVSettingsManager::SelectNextChapterKeyCombo,
         QStringLiteral("/jv/selectNextChapter"),
         QT_TRANSLATE_NOOP("JVRemoteActions", "Select &Next Chapter"),
         QT_TRANSLATE_NOOP("JVRemoteActions", "Select next chapter:"),
         &JVChapterDocument::selectNextChapter},
    }};
    return actions;
}

namespace {

// Shared by the three text lookups. The first matching row wins, so a value repeated in a column
// would hide the later row.
template<typename Matches>
const JVRemoteAction *find(Matches matches)
{
    for (const JVRemoteAction &action : all()) {
        if (matches(action))
            return &action;
    }
    return nullptr;
}

} // namespace

const JVRemoteAction *forIdentifier(const QString &identifier)
{
    return find([&](const JVRemoteAction &action) { return action.identifier == identifier; });
}

const JVRemoteAction *forSettingsKey(const QString &key)
{
    return find([&](const JVRemoteAction &action) { return action.settingsKey == key; });
}

const JVRemoteAction *forOscAddress(const QString &address)
{
    return find([&](const JVRemoteAction &action) { return action.oscAddress == address; });
}

// The argument must be a reference to a row inside all(), not a copy, because the tag comes from
// the distance between addresses. The third row lies 2 past the start and gets tag 3.
int menuTag(const JVRemoteAction &action)
{
    return int(&action - all().data()) + 1;
}

const JVRemoteAction *forMenuTag(int tag)
{
    // The range is checked before the subtraction, so tag 0, negative tags and tags above the
    // count give null. Tag 3 leads back to index 2, the row that menuTag() numbered 3.
    return tag >= 1 && tag <= count ? &all()[std::size_t(tag - 1)] : nullptr;
}

// The list is built anew at each call, so a caller may change its copy without touching the table.
QStringList allKeyComboKeys()
{
    QStringList keys;
    for (const JVRemoteAction &action : all())
        keys.append(action.settingsKey);
    return keys;
}

} // namespace JVRemoteActions
