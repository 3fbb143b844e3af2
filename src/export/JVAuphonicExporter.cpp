// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/JVAuphonicExporter.h"

#include "export/JVExportFormatting.h"

// Builds one UTF-8 line per enabled chapter from its time string, a blank and its title; a link
// follows in angle brackets only when there is one.
QByteArray JVAuphonicExporter::fileData(const Content &content) const
{
    QString text;
    for (const auto &chapter : JVExportFormatting::enabledChapters(content.chapters)) {
        text += chapter->timeString() + QLatin1Char(' ') + chapter->title();
        if (!chapter->link().isEmpty())
            text += QLatin1String(" <") + chapter->link() + QLatin1Char('>');
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}
