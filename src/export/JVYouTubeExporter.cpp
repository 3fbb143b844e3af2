// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/JVYouTubeExporter.h"

#include "export/JVExportFormatting.h"
#include "export/JVPlatformChecks.h"

using JVExportFormatting::twoDigits;

// Cuts to whole seconds rather than rounding: 3725999 ms gives "01:02:05".
QString JVYouTubeExporter::timeStringForChapter(const JVChapter &chapter)
{
    const std::uint64_t ms = JVExportFormatting::absoluteWholeMilliseconds(chapter.timeStamp());
    const QString minutesAndSeconds =
        twoDigits((ms / 60000) % 60) + QLatin1Char(':') + twoDigits((ms / 1000) % 60);
    // 3599999 ms is the last one below an hour and gives "59:59"; 3600000 gives "01:00:00".
    if (ms > 3599999)
        return twoDigits(ms / 3600000) + QLatin1Char(':') + minutesAndSeconds;
    return minutesAndSeconds;
}

QByteArray JVYouTubeExporter::fileData(const Content &content) const
{
    QString text;
    for (const auto &chapter : JVExportFormatting::enabledChapters(content.chapters)) {
        text += timeStringForChapter(*chapter) + QLatin1Char(' ') + chapter->title();
        if (!chapter->link().isEmpty())
            text += QLatin1String(" <") + chapter->link() + QLatin1Char('>');
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}

// Runs after a failed write too, so the path may not hold the new text.
void JVYouTubeExporter::didWriteFile(const QString &path, JVExportPanels &panels) const
{
    panels.openInTextEditor(path);
}

// Passes the whole chapter list, as the check itself considers just the enabled ones. A non-empty
// result makes finishExport ask before it writes.
QStringList JVYouTubeExporter::problemsIn(const Content &content) const
{
    return JVPlatformChecks::problems(
        JVPlatformChecks::Platform::YouTube, content.chapters, content.duration);
}
