// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/JVMarkdownExporter.h"

#include "export/JVExportFormatting.h"

using JVExportFormatting::twoDigits;

QString JVMarkdownExporter::timeStringForChapter(const JVChapter &chapter)
{
    const std::uint64_t ms = JVExportFormatting::absoluteWholeMilliseconds(chapter.timeStamp());
    // Only minutes and seconds wrap at 60; hours take the whole quotient. 3723456 ms gives 1, 2
    // and 3, so "01:02:03", and the 456 ms are dropped.
    return twoDigits(ms / 3600000) + QLatin1Char(':') + twoDigits((ms / 60000) % 60) +
           QLatin1Char(':') + twoDigits((ms / 1000) % 60);
}

// One line per enabled chapter; without any, the result is empty.
QByteArray JVMarkdownExporter::fileData(const Content &content) const
{
    QString text;
    for (const auto &chapter : JVExportFormatting::enabledChapters(content.chapters)) {
        const QString item = chapter->link().isEmpty()
                                 ? chapter->title()
                                 : QLatin1Char('[') + chapter->title() + QLatin1String("](") +
                                       chapter->link() + QLatin1Char(')');
        text += QLatin1String("*   ");
        // The time stands outside the link's brackets, as in "*   01:02:03 – [Title](link)".
        if (content.optionOn)
            text += timeStringForChapter(*chapter) + QStringLiteral(" \u2013 ");
        text += item + QLatin1Char('\n');
    }
    return text.toUtf8();
}
