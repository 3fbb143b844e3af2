// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

// What the export flow needs from the desktop: file panels, an alert and a text viewer. The
// window plugs in Qt's dialogs, the command line and the tests answer directly.
class JVExportPanels
{
public:
    struct SavePanelRequest
    {
        QString allowedFileType; // the extension without the dot
        QString suggestedName;   // the name field's initial text
        QString optionTitle;     // the accessory checkbox's title; empty for none
    };
    struct SavePanelResult
    {
        bool ok = false;
        QString path;
        bool optionOn = false;
    };
    struct OpenPanelResult
    {
        bool ok = false;
        QString path;
    };

    virtual ~JVExportPanels() = default;

    // Modeless: the completion may run later, once.
    virtual void beginSavePanel(const SavePanelRequest &request,
                                std::function<void(const SavePanelResult &)> completion) = 0;
    virtual void beginOpenPanel(const QString &allowedFileType,
                                std::function<void(const OpenPanelResult &)> completion) = 0;
    virtual void showAlert(const QString &messageText, const QString &informativeText) = 0;
    virtual void openInTextEditor(const QString &path) = 0;
};
