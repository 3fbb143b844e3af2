// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/JVSettingsManager.h"

#include <QString>

#include <memory>
#include <optional>

class JVRecorderLink;

// Which recorder to follow and where: from the settings, or for one run from
// "--follow obs[:HOST:PORT] | reaper[:LISTEN_PORT:REAPER_PORT] | ardour[:HOST:PORT]".
namespace JVRecorderSetup {

using Settings = JVSettingsManager::RecorderSettings;

// The recorder named in the text, with the default host and ports for what it leaves out;
// nullopt and a message for anything else.
std::optional<Settings> parseFollow(const QString &text, QString *error);
// The link for these settings; none for "none".
std::unique_ptr<JVRecorderLink> createLink(const Settings &settings, const QString &obsPassword);

} // namespace JVRecorderSetup
