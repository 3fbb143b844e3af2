// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/JVExporter.h"

#include "core/TextFile.h"
#include "export/JVAudacityExporter.h"
#include "export/JVAuphonicExporter.h"
#include "export/JVCueSheetExporter.h"
#include "export/JVExportPanels.h"
#include "export/JVExporterRegistry.h"
#include "export/JVFFMetadataExporter.h"
#include "export/JVFinalCutExporter.h"
#include "export/JVHindenburgExporter.h"
#include "export/JVJSONExporter.h"
#include "export/JVMarkdownExporter.h"
#include "export/JVPodcastChaptersExporter.h"
#include "export/JVSimpleChaptersExporter.h"
#include "export/JVTagsExporter.h"
#include "export/JVWebVTTExporter.h"
#include "export/JVYouTubeExporter.h"

#include <QDir>

#include <algorithm>

// Supplies the do-nothing defaults of an export format, the process-wide list of formats and the
// file writing they share. Each registration adds a record with a format's name, command-line
// word, menu section and factory to a single registry, from which allExporters() returns a sorted
// copy. registerBuiltInExporters() has to run before the built-in formats show up there.
void JVExporter::exportChapters(std::shared_ptr<JVChapterDocument>, JVExportPanels &) {}

std::optional<QByteArray> JVExporter::newFileData(JVChapterDocument *, const QString &, bool) const
{
    // No value means that the format cannot produce a new file, which differs from an empty file.
    return std::nullopt;
}

QStringList JVExporter::problems(JVChapterDocument *) const
{
    return QStringList();
}

void JVExporter::registerExporterClass(Class exporterClass)
{
    JVExporterRegistry::processRegistry().registerExporterClass(std::move(exporterClass));
}

QList<JVExporter::Class> JVExporter::allExporters()
{
    return JVExporterRegistry::processRegistry().allExporters();
}

void JVExporter::registerBuiltInExporters()
{
    // Explicit rather than self-registering statics, which a static library drops at link time.
    static const bool registered = [] {
        // The order of these calls does not set the menu order, since the list is sorted when it
        // is read.
        registerExporter<JVSimpleChaptersExporter>();
        registerExporter<JVYouTubeExporter>();
        registerExporter<JVAuphonicExporter>();
        registerExporter<JVMarkdownExporter>();
        registerExporter<JVTagsExporter>();
        registerExporter<JVJSONExporter>();
        registerExporter<JVFinalCutExporter>();
        registerExporter<JVHindenburgExporter>();
        registerExporter<JVPodcastChaptersExporter>();
        registerExporter<JVAudacityExporter>();
        registerExporter<JVWebVTTExporter>();
        registerExporter<JVFFMetadataExporter>();
        registerExporter<JVCueSheetExporter>();
        // The value itself is meaningless; initialising the static runs the registrations once,
        // however often the function is called. A second run would list every format twice, as the
        // registry accepts duplicates.
        return true;
    }();
    Q_UNUSED(registered);
}

bool JVExporter::writeFileReportingFailure(const QString &path,
                                           const QByteArray &bytes,
                                           JVExportPanels &panels)
{
    QString reason;
    if (TextFile::writeAtomically(path, bytes, &reason))
        return true;
    // Both values go into a single arg() call, so a path that itself contains "%2" is not filled
    // with the reason.
    panels.showAlert(QStringLiteral("The export could not be saved."),
                     QStringLiteral("The file \u201C%1\u201D could not be written: %2")
                         .arg(QDir::toNativeSeparators(path), reason));
    return false;
}

JVExporterRegistry &JVExporterRegistry::processRegistry()
{
    // Created on first use, so a registration made during static initialisation finds it ready.
    static JVExporterRegistry registry;
    return registry;
}

void JVExporterRegistry::registerExporterClass(JVExporter::Class exporterClass)
{
    m_classes.append(std::move(exporterClass));
}

QList<JVExporter::Class> JVExporterRegistry::allExporters() const
{
    // Sorting a copy leaves the registration order intact, and formats with equal section and name
    // keep that order because the sort is stable.
    QList<JVExporter::Class> sorted = m_classes;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        // The section outranks the name: "Zeta" in section 0 comes before "Alpha" in section 1.
        if (a.menuSection != b.menuSection)
            return a.menuSection < b.menuSection;
        // The comparison goes by character code, not by locale, so "Zeta" precedes "alpha" on
        // every system.
        return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
    });
    return sorted;
}
