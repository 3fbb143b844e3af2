// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/JVSimpleChaptersExporter.h"

#include "export/JVExportFormatting.h"
#include "export/JVXmlEscaping.h"

using JVXmlEscaping::xmlEncodeString;

// Builds the XML as text, one element per enabled chapter, with every value taken from a chapter
// passed through xmlEncodeString because it lands between double quotes. A line break in a title
// becomes a blank there, which keeps each element on one line. Without enabled chapters only the
// root element's two tags remain.
QByteArray JVSimpleChaptersExporter::fileData(const Content &content) const
{
    QString text = QStringLiteral(
        "<psc:chapters version=\"1.2\" xmlns:psc=\"http://podlove.org/simple-chapters\">\n");
    for (const auto &chapter : JVExportFormatting::enabledChapters(content.chapters)) {
        text += QLatin1String("<psc:chapter start=\"") + xmlEncodeString(chapter->timeString()) +
                QLatin1String("\" title=\"") + xmlEncodeString(chapter->title());
        // The form without href has a blank before "/>", the one with href has none.
        if (chapter->link().isEmpty())
            text += QLatin1String("\" />\n");
        else
            text += QLatin1String("\" href=\"") + xmlEncodeString(chapter->link()) +
                    QLatin1String("\"/>\n");
    }
    text += QLatin1String("</psc:chapters>\n");
    return text.toUtf8();
}
