// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/JVPodcastChaptersExporter.h"

#include "export/JVExportFormatting.h"
#include "export/JVJsonText.h"

// Writes the chapters as JSON text by hand, appending piece by piece to one byte array. Titles and
// links go through JVJsonText, and start times through whole milliseconds before they become text.
// An empty document name, an empty link and an enabled state leave their keys out.
QByteArray JVPodcastChaptersExporter::fileData(const Content &content) const
{
    QByteArray out = "{\n  \"version\": \"1.2.0\",\n";
    if (!content.documentName.isEmpty()) {
        out += "  \"title\": ";
        JVJsonText::appendString(out, content.documentName);
        out += ",\n";
    }
    out += "  \"chapters\": [";
    bool first = true;
    for (const auto &chapter : content.chapters) {
        // A player's timeline starts at zero.
        if (!(chapter->timeStamp() >= 0.0))
            continue;
        // The separator goes before an entry, not after it, so a chapter skipped above leaves no
        // stray comma.
        out += first ? "\n" : ",\n";
        first = false;
        out += "    {\"startTime\": ";
        out += JVExportFormatting::secondsText(
                   JVExportFormatting::wholeMilliseconds(chapter->timeStamp()))
                   .toLatin1();
        out += ", \"title\": ";
        JVJsonText::appendString(out, chapter->title());
        if (!chapter->link().isEmpty()) {
            out += ", \"url\": ";
            JVJsonText::appendString(out, chapter->link());
        }
        if (!chapter->enabled())
            out += ", \"toc\": false";
        out += '}';
    }
    // With no chapter written the array closes on the same line, as "chapters": [].
    out += first ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}
