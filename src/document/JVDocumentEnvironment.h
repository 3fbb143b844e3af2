// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>
#include <optional>

// What documents need of the desktop beyond their window: the current event's modifiers,
// whether the application is active, the alerts and prompt, the new-chapter notification and
// the start sound. The application installs its own; without one, documents run headless.
class JVDocumentEnvironment
{
public:
    virtual ~JVDocumentEnvironment() = default;

    static JVDocumentEnvironment &current();
    // Not owned; null restores the headless environment.
    static void install(JVDocumentEnvironment *environment);

    virtual bool isOptionKeyHeld() const { return false; }
    // A command from a remote control (OSC, a global hotkey) is being carried out.
    virtual bool isRemoteCommand() const { return false; }
    virtual bool isApplicationActive() const { return false; }
    virtual void runAlert(const QString &messageText, const QString &informativeText)
    {
        Q_UNUSED(messageText)
        Q_UNUSED(informativeText)
    }
    // The text typed into the move prompt, or nothing for "Cancel".
    virtual std::optional<QString> runMovePrompt() { return std::nullopt; }
    virtual void deliverNewChapterNotification(const QString &title,
                                               const QString &subtitle,
                                               const QString &informativeText,
                                               const QString &chapterUuid)
    {
        Q_UNUSED(title)
        Q_UNUSED(subtitle)
        Q_UNUSED(informativeText)
        Q_UNUSED(chapterUuid)
    }
    // Plays the start sound and calls finished when it ends. May never call it (no device);
    // the document starts the clock after a time-out then.
    virtual void playStartSound(const std::optional<QString> &deviceId,
                                std::function<void()> finished)
    {
        Q_UNUSED(deviceId)
        finished();
    }
};
