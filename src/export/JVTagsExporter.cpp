// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/JVTagsExporter.h"

#include "export/JVExportFormatting.h"

QByteArray JVTagsExporter::fileData(const Content &content) const
{
    // The separator after the last title stays: tag fields take the text as it is.
    QString text;
    for (const auto &chapter : JVExportFormatting::enabledChapters(content.chapters))
        text += chapter->title() + QLatin1String(", ");
    return text.toUtf8();
}
