// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/JVExportPanels.h"
#include "export/JVExporter.h"
#include "model/JVChapterManager.h"

#include <QByteArray>
#include <QString>

#include <memory>

// The exporters that write a new file chosen in a save panel. The flow lives here once; a
// format adds its extension, its option and the rendering of its file, which is a pure
// function of Content so that the command line and the tests can call it directly.
class JVSavePanelExporter : public JVExporter
{
public:
    // What a file is made of, gathered when the panel is confirmed.
    struct Content
    {
        // Every chapter in ascending time, as allChapters gives them; each format selects.
        JVChapterManager::ChapterList chapters;
        double duration = 0.0; // seconds
        QString projectName;   // the chosen file's name without the format's extension
        bool optionOn = false; // the checkbox; always off for a format without one
        // The document's file name without its extension; empty for an untitled document
        // (or none), whose "Untitled" names no show.
        QString documentName;
    };

    // Without the dot.
    virtual QString fileExtension() const = 0;
    // The checkbox's title; empty for a format without an option.
    virtual QString optionTitle() const { return QString(); }
    // The whole file: UTF-8, no byte-order mark.
    virtual QByteArray fileData(const Content &content) const = 0;
    // What the platform the format is made for would refuse in this file, one line each;
    // nothing for most formats.
    virtual QStringList problemsIn(const Content &content) const;

    void exportChapters(std::shared_ptr<JVChapterDocument> document,
                        JVExportPanels &panels) override;
    std::optional<QByteArray> newFileData(JVChapterDocument *document,
                                          const QString &targetPath,
                                          bool optionOn) const override;
    QStringList problems(JVChapterDocument *document) const override;

    // The panel's name field: the display name without its last extension, or "Untitled"
    // without a document, then the format's extension.
    QString suggestedFileName(const JVChapterDocument *document) const;
    // "Show 1.2.draft" gives "Show 1.2"; a name without a dot, or whose only dot leads it,
    // is kept whole.
    static QString removingLastExtension(const QString &fileName);
    // The document's chapters and duration at this moment (none and 0 without a document);
    // the project name comes from the target's file name.
    Content contentOf(JVChapterDocument *document, const QString &targetPath, bool optionOn) const;
    // The file name without the format's extension; a name without it is kept whole, dots and
    // all ("Show 1.2" stays "Show 1.2").
    QString projectNameOf(const QString &targetPath) const;

protected:
    // The completion may run after the exporter that began the panel is gone, so it keeps a
    // copy of its own.
    virtual std::unique_ptr<JVSavePanelExporter> clone() const = 0;
    // Called after every write attempt, successful or not.
    virtual void didWriteFile(const QString &path, JVExportPanels &panels) const;

private:
    void finishExport(JVChapterDocument *document,
                      const JVExportPanels::SavePanelResult &result,
                      JVExportPanels &panels) const;
    void writeFile(const QString &path, const QByteArray &data, JVExportPanels &panels) const;
};
