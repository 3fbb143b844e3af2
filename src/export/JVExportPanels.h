// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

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
        QString title;           // the panel's title, after the action: "Export YouTube"
        QString formatName;      // the format as the menu names it, for the file type list
        QString directory;       // the document's folder; empty for an untitled document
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
    virtual void beginOpenPanel(const QString &title,
                                const QString &allowedFileType,
                                std::function<void(const OpenPanelResult &)> completion) = 0;
    virtual void showAlert(const QString &messageText, const QString &informativeText) = 0;
    // Modeless: asks whether to write a file although it breaks the rules listed, one per
    // line; the completion gets true for "Export Anyway", false for "Cancel".
    virtual void beginProblemsConfirmation(const QString &messageText,
                                           const QStringList &problems,
                                           std::function<void(bool proceed)> completion) = 0;
    virtual void openInTextEditor(const QString &path) = 0;

    // A typed name keeps the format's extension: one not ending with it (in any case) gets it
    // added, also when it holds a dot of its own ("Show 1.2" gives "Show 1.2.psc").
    static QString pathWithExtension(const QString &path, const QString &extension)
    {
        const QString suffix = QLatin1Char('.') + extension;
        if (extension.isEmpty() || path.endsWith(suffix, Qt::CaseInsensitive))
            return path;
        return path + suffix;
    }
};
