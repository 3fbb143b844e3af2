// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <array>

class JVChapterDocument;

// The six remote actions in their one order: the Chapters menu, the shortcut pane, the hotkey
// registration and the OSC addresses all read this table, so a row never drifts from its
// neighbours' columns.
struct JVRemoteAction
{
    QString identifier;  // what hotkeys and OSC hand to the delegate
    QString settingsKey; // where its key combo is stored
    QString oscAddress;
    const char *menuTitle;     // untranslated, in the JVRemoteActions context, with its access key
    const char *shortcutLabel; // the shortcut pane's label, same context
    void (JVChapterDocument::*command)();

    QString translatedMenuTitle() const;
    QString translatedShortcutLabel() const;
};

namespace JVRemoteActions {

constexpr int count = 6;
const std::array<JVRemoteAction, count> &all();
// The row of an identifier, a settings key or an OSC address; null for anything else.
const JVRemoteAction *forIdentifier(const QString &identifier);
const JVRemoteAction *forSettingsKey(const QString &key);
const JVRemoteAction *forOscAddress(const QString &address);
// The menu item tag of a row is its position from 1, the tag the item carries.
int menuTag(const JVRemoteAction &action);
const JVRemoteAction *forMenuTag(int tag);
// The six key-combo setting keys in row order.
QStringList allKeyComboKeys();

} // namespace JVRemoteActions
