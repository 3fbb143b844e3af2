// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/JVAudacityExporter.h"

#include "export/JVExportFormatting.h"

QByteArray JVAudacityExporter::fileData(const Content &content) const
{
    QString text;
    for (const auto &chapter : JVExportFormatting::enabledChaptersFromZero(content.chapters)) {
        // Six decimals, as Audacity writes its own labels; start and end equal: a point.
        const std::uint64_t ms = JVExportFormatting::wholeMilliseconds(chapter->timeStamp());
        QString seconds = QString::number(ms / 1000) + QLatin1Char('.');
        JVTimeText::appendPadded(seconds, ms % 1000, 3);
        seconds += QLatin1String("000");
        text += seconds + QLatin1Char('\t') + seconds + QLatin1Char('\t') +
                JVExportFormatting::singleLine(chapter->title()) + QLatin1Char('\n');
    }
    return text.toUtf8();
}
