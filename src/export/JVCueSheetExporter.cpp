// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/JVCueSheetExporter.h"

#include "export/JVExportFormatting.h"

namespace {

// A cue sheet string has no escape: a double quote inside would end it early.
QString quoted(const QString &text)
{
    QString line = JVExportFormatting::singleLine(text);
    line.replace(QLatin1Char('"'), QLatin1Char('\''));
    return QLatin1Char('"') + line + QLatin1Char('"');
}

// mm:ss:ff in frames of 1/75 s, rounded to the nearest frame, the minutes in full.
QString cueTime(std::uint64_t ms)
{
    // round(ms * 75 / 1000) = floor((3 ms + 20) / 40), taken apart so that it cannot overflow.
    const std::uint64_t frames = ms / 40 * 3 + (ms % 40 * 3 + 20) / 40;
    QString text;
    JVTimeText::appendPadded(text, frames / 4500, 2);
    text += QLatin1Char(':');
    JVTimeText::appendPadded(text, frames / 75 % 60, 2);
    text += QLatin1Char(':');
    JVTimeText::appendPadded(text, frames % 75, 2);
    return text;
}

// The most tracks a cue sheet numbers; players and burning programs refuse a sheet with more.
constexpr qsizetype kMostTracks = 99;

} // namespace

QStringList JVCueSheetExporter::problemsIn(const Content &content) const
{
    const auto tracks = JVExportFormatting::enabledChaptersFromZero(content.chapters);
    if (tracks.size() <= kMostTracks)
        return {};
    const JVChapterPtr first = tracks.at(kMostTracks);
    return {QStringLiteral("Chapter %1 \u201c%2\u201d at %3 and the %4 after it: a cue sheet "
                           "holds at most %5 tracks, and most players and burners refuse more.")
                .arg(kMostTracks + 1)
                .arg(first->title(), first->timeString())
                .arg(tracks.size() - kMostTracks - 1)
                .arg(kMostTracks)};
}

QByteArray JVCueSheetExporter::fileData(const Content &content) const
{
    QString text;
    if (!content.documentName.isEmpty())
        text += QLatin1String("TITLE ") + quoted(content.documentName) + QLatin1Char('\n');
    text += QLatin1String("FILE ") + quoted(content.projectName + QLatin1String(".mp3")) +
            QLatin1String(" MP3\n");
    std::uint64_t track = 1;
    for (const auto &chapter : JVExportFormatting::enabledChaptersFromZero(content.chapters)) {
        text += QLatin1String("  TRACK ") + JVExportFormatting::twoDigits(track++) +
                QLatin1String(" AUDIO\n    TITLE ") + quoted(chapter->title()) +
                QLatin1String("\n    INDEX 01 ") +
                cueTime(JVExportFormatting::wholeMilliseconds(chapter->timeStamp())) +
                QLatin1Char('\n');
    }
    return text.toUtf8();
}
