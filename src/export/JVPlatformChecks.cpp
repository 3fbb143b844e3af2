// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/JVPlatformChecks.h"

#include "export/JVExportFormatting.h"
#include "export/JVYouTubeExporter.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdint>

namespace {

using JVPlatformChecks::Platform;

constexpr int kMinimumChapters = 3;
constexpr std::int64_t kYouTubeMinimumSeconds = 10;
constexpr std::int64_t kSpotifyRecommendedSeconds = 30;
constexpr qsizetype kSpotifyRecommendedTitleLength = 40;

// Keeps the sign, so that times before zero stay recognisable, and cuts toward zero: -0.5 s gives
// -500, 1.2345 s gives 1234.
std::int64_t signedMilliseconds(double seconds)
{
    return JVExportFormatting::saturatedInt64(std::trunc(seconds * 1000.0));
}

// The stamp the description shows: YouTube's own form, hh:mm:ss for the podcast apps.
QString stampText(Platform platform, const JVChapter &chapter)
{
    // The forms below are used only for times from zero on.
    if (chapter.timeStamp() < 0.0)
        return chapter.timeString();
    if (platform == Platform::YouTube)
        return JVYouTubeExporter::timeStringForChapter(chapter);
    QString text;
    JVTimeText::appendHoursMinutesSeconds(
        text, JVExportFormatting::wholeMilliseconds(chapter.timeStamp()) / 1000);
    return text;
}

QString zeroStamp(Platform platform)
{
    return platform == Platform::YouTube ? QStringLiteral("00:00") : QStringLiteral("00:00:00");
}

bool hasEmoji(const QString &title)
{
    for (const char32_t c : title.toUcs4()) {
        // Whole ranges of symbols count, so a plain check mark (U+2713) is found too. U+FE0F asks
        // for the emoji form of the character before it, which catches characters outside these
        // ranges. The title is taken as UTF-32 because code points from 0x1F000 up are surrogate
        // pairs in a QString.
        if ((c >= 0x2600 && c <= 0x27BF) || (c >= 0x2B00 && c <= 0x2BFF) ||
            (c >= 0x1F000 && c <= 0x1FAFF) || c == 0xFE0F)
            return true;
    }
    return false;
}

bool hasHtml(const QString &title)
{
    // Finds tags such as "<b>", "</p>" and "<br />" and references such as "&amp;" and "&#39;". "a
    // < b" and "R&D" pass, as a tag needs a letter right after the bracket and a reference needs
    // its semicolon.
    static const QRegularExpression markup(
        QStringLiteral("</?[A-Za-z][A-Za-z0-9]*(\\s[^<>]*)?/?>|&(#[0-9]+|#[xX][0-9A-Fa-f]+|"
                       "[A-Za-z][A-Za-z0-9]*);"));
    return markup.match(title).hasMatch();
}

QString countText(qsizetype count)
{
    if (count == 0)
        return QStringLiteral("no chapters");
    if (count == 1)
        return QStringLiteral("1 chapter");
    return QStringLiteral("%1 chapters").arg(count);
}

} // namespace

QList<Platform> JVPlatformChecks::allPlatforms()
{
    return {Platform::YouTube, Platform::Spotify, Platform::ApplePodcasts};
}

QString JVPlatformChecks::platformName(Platform platform)
{
    // There is no default case, so a compiler that checks enum switches can point out a platform
    // added without a name.
    switch (platform) {
    case Platform::YouTube:
        return QStringLiteral("YouTube");
    case Platform::Spotify:
        return QStringLiteral("Spotify");
    case Platform::ApplePodcasts:
        return QStringLiteral("Apple Podcasts");
    }
    return QString();
}

QString JVPlatformChecks::commandLineWord(Platform platform)
{
    switch (platform) {
    case Platform::YouTube:
        return QStringLiteral("youtube");
    case Platform::Spotify:
        return QStringLiteral("spotify");
    case Platform::ApplePodcasts:
        return QStringLiteral("apple");
    }
    return QString();
}

// The reverse of commandLineWord(), by trying each entry of allPlatforms(); a platform left out of
// that list cannot be found here. The comparison is exact, so "YouTube" with capitals gives
// nothing.
std::optional<Platform> JVPlatformChecks::platformForWord(const QString &word)
{
    for (const Platform platform : allPlatforms()) {
        if (commandLineWord(platform) == word)
            return platform;
    }
    return std::nullopt;
}

// Gives one message per finding, the chapter count first and then chapter by chapter; an empty
// list means that no check found anything. The chapters must be in ascending time, since lengths
// come from neighbouring entries.
QStringList JVPlatformChecks::problems(Platform platform,
                                       const JVChapterManager::ChapterList &chapters,
                                       double duration)
{
    const JVChapterManager::ChapterList listed = JVExportFormatting::enabledChapters(chapters);
    const QString platformText = platformName(platform);
    QStringList found;
    // `what` arrives with its "%1" still open, and the stamp is filled in here. The outer call
    // fills its four places in one pass, so a "%1" inside a title stays as it is. The chapter
    // number counts enabled chapters only.
    const auto report = [&](qsizetype index, const QString &what) {
        const JVChapter &chapter = *listed.at(index);
        found << QStringLiteral("%1: chapter %2 \"%3\" %4")
                     .arg(platformText,
                          QString::number(index + 1),
                          JVExportFormatting::singleLine(chapter.title()),
                          what.arg(stampText(platform, chapter)));
    };

    // Does not end the checks: the chapters that are there are still looked at.
    if (listed.size() < kMinimumChapters)
        found << QStringLiteral("%1: %2; at least %3 are needed")
                     .arg(
                         platformText, countText(listed.size()), QString::number(kMinimumChapters));

    // Whole seconds, as the description shows them.
    const auto secondsOf = [&](qsizetype index) {
        // Each time is cut to seconds before any subtraction, so lengths agree with the stamps on
        // show. Chapters at 10.9 s and 20.1 s count as 10 s apart, although only 9.2 s lie between
        // them.
        return signedMilliseconds(listed.at(index)->timeStamp()) / 1000;
    };
    const std::int64_t durationMs = signedMilliseconds(duration);
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const JVChapter &chapter = *listed.at(i);
        // A chapter before zero gets this one message and none of the checks below.
        if (chapter.timeStamp() < 0.0) {
            report(i, QStringLiteral("starts at %1, before ") + zeroStamp(platform));
            continue;
        }
        const std::int64_t start = secondsOf(i);
        // Compared in whole seconds, so a first chapter at 0.9 s still counts as starting at zero.
        if (i == 0 && start != 0)
            report(i,
                   QStringLiteral("starts at %1; the first chapter must start at ") +
                       zeroStamp(platform));

        // A chapter lasts until the next; the last until the recording ends, when that is known.
        std::optional<std::int64_t> length;
        // Stays unset for the last chapter when the duration is zero or not past its start, and
        // the length checks are then skipped. The test is in milliseconds: a start at 100.2 s and
        // an end at 100.7 s give a length of 0 s, not an unknown one.
        if (i + 1 < listed.size())
            length = secondsOf(i + 1) - start;
        else if (durationMs > signedMilliseconds(chapter.timeStamp()))
            length = durationMs / 1000 - start;
        // Passing "%1" as the first argument puts that marker back into the text, where report()
        // needs it for the stamp.
        if (platform == Platform::YouTube && length && *length < kYouTubeMinimumSeconds)
            report(i,
                   QStringLiteral("at %1 lasts %2 s; every chapter must last at least %3 s")
                       .arg(QLatin1String("%1"),
                            QString::number(*length),
                            QString::number(kYouTubeMinimumSeconds)));
        // Apple Podcasts has only the checks on chapter count and start times; everything from
        // here on is for Spotify.
        if (platform != Platform::Spotify)
            continue;
        // The previous chapter must not be before zero, because -0.5 s is cut to second 0 and
        // would seem to match a start at zero. `i` is the previous chapter's number as the user
        // counts. This message replaces the one about length for the same chapter.
        if (i > 0 && listed.at(i - 1)->timeStamp() >= 0.0 && secondsOf(i - 1) == start)
            report(i,
                   QStringLiteral("at %1 starts in the same second as chapter %2; chapters must "
                                  "be in chronological order")
                       .arg(QLatin1String("%1"), QString::number(i)));
        else if (length && *length < kSpotifyRecommendedSeconds)
            report(i,
                   QStringLiteral("at %1 lasts %2 s; Spotify recommends at least %3 s")
                       .arg(QLatin1String("%1"),
                            QString::number(*length),
                            QString::number(kSpotifyRecommendedSeconds)));
        if (hasHtml(chapter.title()))
            report(i, QStringLiteral("at %1 has HTML in its title; titles must be plain text"));
        if (hasEmoji(chapter.title()))
            report(i, QStringLiteral("at %1 has an emoji in its title; titles must be plain text"));
        // Counted in code points, so an emoji that takes two UTF-16 units counts once. A title of
        // 39 passes, one of 40 is reported.
        const qsizetype length32 = chapter.title().toUcs4().size();
        if (length32 >= kSpotifyRecommendedTitleLength)
            report(i,
                   QStringLiteral("at %1 has a title of %2 characters; Spotify recommends fewer "
                                  "than %3")
                       .arg(QLatin1String("%1"),
                            QString::number(length32),
                            QString::number(kSpotifyRecommendedTitleLength)));
    }
    return found;
}
