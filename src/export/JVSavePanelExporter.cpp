// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/JVSavePanelExporter.h"

#include "document/JVChapterDocument.h"

#include <QFileInfo>

void JVSavePanelExporter::exportChapters(std::shared_ptr<JVChapterDocument> document,
                                         JVExportPanels &panels)
{
    JVExportPanels::SavePanelRequest request;
    request.allowedFileType = fileExtension();
    request.suggestedName = suggestedFileName(document.get());
    request.optionTitle = optionTitle();

    std::shared_ptr<const JVSavePanelExporter> exporter = clone();
    JVExportPanels *const panelsPointer = &panels;
    // The document is held until the panel is answered: one closed meanwhile is exported as
    // it was at closing.
    panels.beginSavePanel(
        request,
        [exporter, document, panelsPointer](const JVExportPanels::SavePanelResult &result) {
            if (!result.ok)
                return;
            exporter->finishExport(document.get(), result, *panelsPointer);
        });
}

void JVSavePanelExporter::finishExport(JVChapterDocument *document,
                                       const JVExportPanels::SavePanelResult &result,
                                       JVExportPanels &panels) const
{
    const bool optionOn = !optionTitle().isEmpty() && result.optionOn;
    // Read now, not when the panel opened: chapters set meanwhile belong in the file.
    const QByteArray data = fileData(contentOf(document, result.path, optionOn));
    writeFileReportingFailure(result.path, data, panels);
    didWriteFile(result.path, panels);
}

std::optional<QByteArray> JVSavePanelExporter::newFileData(JVChapterDocument *document,
                                                           const QString &targetPath,
                                                           bool optionOn) const
{
    return fileData(contentOf(document, targetPath, optionOn && !optionTitle().isEmpty()));
}

void JVSavePanelExporter::didWriteFile(const QString &, JVExportPanels &) const {}

QString JVSavePanelExporter::suggestedFileName(const JVChapterDocument *document) const
{
    const QString base =
        document ? removingLastExtension(document->displayName()) : QStringLiteral("Untitled");
    return base + QLatin1Char('.') + fileExtension();
}

QString JVSavePanelExporter::removingLastExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return fileName;
    return fileName.left(dot);
}

JVSavePanelExporter::Content JVSavePanelExporter::contentOf(JVChapterDocument *document,
                                                            const QString &targetPath,
                                                            bool optionOn)
{
    Content content;
    if (document) {
        content.chapters = document->chapterManager().allChapters();
        content.duration = document->duration();
    }
    content.projectName = removingLastExtension(QFileInfo(targetPath).fileName());
    content.optionOn = optionOn;
    return content;
}
