// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/JVSavePanelExporter.h"

#include "document/JVChapterDocument.h"

#include <QFileInfo>

// Runs the export of one file in steps, each starting in the callback of the one before: the save
// panel, then gathering and rendering in finishExport, then a confirmation if problemsIn finds
// something, then the write. newFileData and problems reach the same contentOf, fileData and
// problemsIn without a panel, so both routes render alike. The panels object is captured by plain
// pointer, so it must outlive both callbacks; the exporter and the document are held by shared
// pointers.
void JVSavePanelExporter::exportChapters(std::shared_ptr<JVChapterDocument> document,
                                         JVExportPanels &panels)
{
    JVExportPanels::SavePanelRequest request;
    request.allowedFileType = fileExtension();
    request.suggestedName = suggestedFileName(document.get());
    request.optionTitle = optionTitle();
    request.title = QStringLiteral("Export %1").arg(name());
    request.formatName = name();
    // Without a file path the request keeps its default directory.
    if (document && !document->filePath().isEmpty())
        request.directory = QFileInfo(document->filePath()).absolutePath();

    std::shared_ptr<const JVSavePanelExporter> exporter = clone();
    JVExportPanels *const panelsPointer = &panels;
    // The document is held until the panel is answered: one closed meanwhile is exported as
    // it was at closing.
    panels.beginSavePanel(
        request,
        [exporter, document, panelsPointer](const JVExportPanels::SavePanelResult &result) {
            // A dismissed panel ends the export here, with nothing rendered or written.
            if (!result.ok)
                return;
            exporter->finishExport(document.get(), result, *panelsPointer);
        });
}

void JVSavePanelExporter::finishExport(JVChapterDocument *document,
                                       const JVExportPanels::SavePanelResult &result,
                                       JVExportPanels &panels) const
{
    // A format without an option title gets false here whatever the panel reports, which keeps the
    // promise made for Content::optionOn.
    const bool optionOn = !optionTitle().isEmpty() && result.optionOn;
    // Read now, not when the panel opened: chapters set meanwhile belong in the file.
    const Content content = contentOf(document, result.path, optionOn);
    const QByteArray data = fileData(content);
    const QStringList found = problemsIn(content);
    if (found.isEmpty()) {
        writeFile(result.path, data, panels);
        return;
    }
    // The file written is the one the list describes, whatever changes while it is read.
    std::shared_ptr<const JVSavePanelExporter> exporter = clone();
    // Only the rendered bytes and the path go into this callback, not the document, so the
    // document may be released while the question is open.
    JVExportPanels *const panelsPointer = &panels;
    const QString path = result.path;
    panels.beginProblemsConfirmation(
        QStringLiteral("%1 will not show these chapters as chapters.").arg(name()),
        found,
        [exporter, path, data, panelsPointer](bool proceed) {
            // Declining leaves the target path untouched, and didWriteFile isn't called either.
            if (proceed)
                exporter->writeFile(path, data, *panelsPointer);
        });
}

void JVSavePanelExporter::writeFile(const QString &path,
                                    const QByteArray &data,
                                    JVExportPanels &panels) const
{
    // The order matters to overrides of didWriteFile: the write has been attempted by the time
    // they get the path.
    writeFileReportingFailure(path, data, panels);
    didWriteFile(path, panels);
}

QStringList JVSavePanelExporter::problemsIn(const Content &) const
{
    return QStringList();
}

// Checks the document before a target is chosen, so the suggested name stands in for the path and
// the option counts as off. The check therefore sees the same chapters and duration as an export
// made now.
QStringList JVSavePanelExporter::problems(JVChapterDocument *document) const
{
    return problemsIn(contentOf(document, suggestedFileName(document), false));
}

std::optional<QByteArray> JVSavePanelExporter::newFileData(JVChapterDocument *document,
                                                           const QString &targetPath,
                                                           bool optionOn) const
{
    // Standard output has no name: the one the panel would suggest stands in.
    const QString target = targetPath.isEmpty() ? suggestedFileName(document) : targetPath;
    // As in finishExport, the option counts only for a format that has one.
    return fileData(contentOf(document, target, optionOn && !optionTitle().isEmpty()));
}

void JVSavePanelExporter::didWriteFile(const QString &, JVExportPanels &) const {}

// A document shown as "Show.mp3" gives "Show.psc" for a format whose extension is "psc".
QString JVSavePanelExporter::suggestedFileName(const JVChapterDocument *document) const
{
    const QString base =
        document ? removingLastExtension(document->displayName()) : QStringLiteral("Untitled");
    return base + QLatin1Char('.') + fileExtension();
}

QString JVSavePanelExporter::removingLastExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Covers both -1, no dot at all, and 0, a leading dot as in ".hidden", where cutting would
    // leave an empty name.
    if (dot <= 0)
        return fileName;
    return fileName.left(dot);
}

JVSavePanelExporter::Content JVSavePanelExporter::contentOf(JVChapterDocument *document,
                                                            const QString &targetPath,
                                                            bool optionOn) const
{
    Content content;
    if (document) {
        content.chapters = document->chapterManager().allChapters();
        content.duration = document->duration();
        // The name stays empty unless the document has a file, so a format can test it to leave a
        // title out.
        if (!document->filePath().isEmpty())
            content.documentName = removingLastExtension(document->displayName());
    }
    content.projectName = projectNameOf(targetPath);
    content.optionOn = optionOn;
    return content;
}

QString JVSavePanelExporter::projectNameOf(const QString &targetPath) const
{
    const QString fileName = QFileInfo(targetPath).fileName();
    const QString suffix = QLatin1Char('.') + fileExtension();
    // The size test keeps a file called just ".psc" from ending up with an empty project name. The
    // comparison ignores case, so "Show.PSC" gives "Show".
    if (fileName.size() > suffix.size() && fileName.endsWith(suffix, Qt::CaseInsensitive))
        return fileName.chopped(suffix.size());
    return fileName;
}
