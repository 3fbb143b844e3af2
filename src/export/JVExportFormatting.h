// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/JVChapterManager.h"
#include "model/JVTimeText.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// Number and text pieces shared by several formats. Every conversion saturates, so a
// nonsensical time stamp (huge, infinite, NaN) gives a nonsensical number, never undefined
// behaviour.
namespace JVExportFormatting {

inline JVChapterManager::ChapterList enabledChapters(const JVChapterManager::ChapterList &chapters)
{
    JVChapterManager::ChapterList enabled;
    for (const auto &chapter : chapters) {
        if (chapter->enabled())
            enabled.append(chapter);
    }
    return enabled;
}

// |seconds| in whole milliseconds, truncated.
inline std::uint64_t absoluteWholeMilliseconds(double seconds)
{
    return JVTimeText::truncatedUnsigned(std::fabs(seconds) * 1000.0);
}

// A value already made whole (trunc, floor), held at the 32-bit limits.
inline std::int32_t saturatedInt32(double whole)
{
    if (std::isnan(whole))
        return 0;
    if (whole <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (whole >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(whole);
}

inline std::int64_t saturatedInt64(double whole)
{
    if (std::isnan(whole))
        return 0;
    if (whole < -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    if (whole >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(whole);
}

// What the hardware does for a double beyond float's range, without relying on it.
inline float toFloat(double value)
{
    if (value > static_cast<double>(std::numeric_limits<float>::max()))
        return std::numeric_limits<float>::infinity();
    if (value < -static_cast<double>(std::numeric_limits<float>::max()))
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// "%02ld": at least two digits, more in full.
inline QString twoDigits(std::uint64_t value)
{
    return JVTimeText::padded(value, 2);
}

// The enabled chapters a timeline can hold: those at zero or later.
inline JVChapterManager::ChapterList
enabledChaptersFromZero(const JVChapterManager::ChapterList &chapters)
{
    JVChapterManager::ChapterList result;
    for (const auto &chapter : chapters) {
        if (chapter->enabled() && chapter->timeStamp() >= 0.0)
            result.append(chapter);
    }
    return result;
}

// Whole milliseconds of a time at zero or later, truncated as every time text is.
inline std::uint64_t wholeMilliseconds(double seconds)
{
    return JVTimeText::truncatedUnsigned(seconds * 1000.0);
}

// Seconds of whole milliseconds as the shortest plain decimal: "0", "12.5", "62.25".
inline QString secondsText(std::uint64_t ms)
{
    QString text = QString::number(ms / 1000);
    std::uint64_t fraction = ms % 1000;
    if (fraction == 0)
        return text;
    int digits = 3;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    text += QLatin1Char('.');
    JVTimeText::appendPadded(text, fraction, digits);
    return text;
}

// "HH:MM:SS.mmm", the hours in full.
inline QString clockText(std::uint64_t ms)
{
    QString text;
    JVTimeText::appendHoursMinutesSeconds(text, ms / 1000);
    text += QLatin1Char('.');
    JVTimeText::appendPadded(text, ms % 1000, 3);
    return text;
}

// One line of text: line breaks (CR LF counting as one) and tabs become blanks, for the
// formats whose lines and fields they would end.
inline QString singleLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            continue;
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar(0x2028) || c == QChar(0x2029))
            line += QLatin1Char(' ');
        else
            line += c;
    }
    return line;
}

struct TimedChapter
{
    JVChapterPtr chapter;
    std::uint64_t startMs;
    std::uint64_t endMs;
};

// The enabled chapters from zero, each lasting until the next one starts and the last until
// the end of the recording (no time at all when the recording ends before it).
inline QList<TimedChapter> timedChapters(const JVChapterManager::ChapterList &chapters,
                                         double duration)
{
    QList<TimedChapter> timed;
    for (const auto &chapter : enabledChaptersFromZero(chapters)) {
        const std::uint64_t start = wholeMilliseconds(chapter->timeStamp());
        if (!timed.isEmpty())
            timed.last().endMs = start;
        timed.append({chapter, start, start});
    }
    if (!timed.isEmpty())
        timed.last().endMs = std::max(timed.last().startMs, wholeMilliseconds(duration));
    return timed;
}

} // namespace JVExportFormatting
