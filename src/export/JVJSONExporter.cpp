// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/JVJSONExporter.h"

#include "export/JVExportFormatting.h"
#include "export/JVJsonText.h"

#include <charconv>
#include <cmath>

namespace {

// The shortest plain decimal that reads back as the same float: 62.5, 3723.456, 20000.
// to_chars is used for its locale independence as much as for its shortness.
void appendJsonNumber(QByteArray &out, float value)
{
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    out.append(buffer, result.ptr - buffer);
}

} // namespace

QByteArray JVJSONExporter::fileData(const Content &content) const
{
    QByteArray out = "[";
    qint64 number = 1;
    for (const auto &chapter : JVExportFormatting::enabledChapters(content.chapters)) {
        // Whole milliseconds first, then single precision, as chapter readers have always
        // been given it.
        const std::int64_t ms =
            JVExportFormatting::saturatedInt64(std::trunc(chapter->timeStamp() * 1000.0));
        const float startTime = static_cast<float>(ms) / 1000.0f;
        if (number > 1)
            out += ',';
        out += "{\"chapter\":" + QByteArray::number(number) + ",\"start-time\":";
        appendJsonNumber(out, startTime);
        out += ",\"titles\":[{\"language\":\"und\",\"title\":";
        JVJsonText::appendString(out, chapter->title());
        out += "}]}";
        ++number;
    }
    out += ']';
    return out;
}
